// What the object-model display needs of a data source. Data sources lie above the runtime; the
// data-source base implements this interface so that icons, captions and controls can show a
// data source like any other object-model entity without knowing its class.
#pragma once

#include <string>

#include "metadata/addr/om_addr.h"

namespace kr {

class TDataSourceDisplay {
 public:
  // Inline, so that a data source on the server takes none of the display's code with it.
  virtual ~TDataSourceDisplay() = default;
  // The data source's own name, else its class caption.
  virtual std::string DisplayName() const = 0;
  // The class of the objects it shows; nil or invalid when it has none.
  virtual const TOMTypeAddr* DisplayClassAddr() const = 0;
  // The data source shows a list of objects rather than one object.
  virtual bool IsList() const = 0;
};

}  // namespace kr
