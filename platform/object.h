// The root of the object classes: every class that an owning container frees "as an object"
// derives from it, so one virtual destructor frees any of them.
#pragma once

namespace kr::plat {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject();
};

}  // namespace kr::plat
