// A tool that stands for one of the program's tools, known by its GUID, while a test writes or
// reads the session's stored tool bars outside the program: a stored placement names its tool
// only by the GUID.
#pragma once

#include <string>

#include "runtime/client/toolbar_manager.h"

namespace kr::test {

class TStandInTool : public TSCTBTool {
 public:
  explicit TStandInTool(const std::string& guid) { FGUID = guid; }
  std::string GetCaption() const override { return {}; }
  std::string GetCategory() const override { return {}; }
  void CreateLinkControl(TToolLink&) override {}
};

}  // namespace kr::test
