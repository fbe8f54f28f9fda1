// Export schemes from any bytes: the bytes as a ".sde" file loaded into a scheme. A file that is
// no scheme is refused with an engine error and the scheme keeps what it held; a loaded scheme
// answers every record it counts (addresses of the right kinds, texts), saves, and loads again
// to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/exchange_module.h"
#include "exchange/export/export_scheme.h"
#include "fuzz_support.h"
#include "platform/engine_modules.h"
#include "platform/exception.h"

namespace {

std::vector<std::string> Describe(kr::TExportDataScheme& scheme) {
  std::vector<std::string> lines{scheme.Folder(), scheme.DriverFormat()};
  for (int r = 1; r <= scheme.ClassCount(); ++r) {
    const kr::TOMTypeAddr* type = scheme.ClassAddr(r);
    if (!type || dynamic_cast<const kr::TOMAttrAddr*>(type)) std::abort();
    lines.push_back(std::to_string(type->IDT) + ":" + scheme.TableName(r));
    for (int a = 1; a <= scheme.AttrCount(r); ++a) {
      const kr::TOMAttrAddr* attr = scheme.AttrAddr(r, a);
      if (!attr) std::abort();
      lines.push_back(std::to_string(attr->IDT) + "." + std::to_string(attr->IDA) + ":" +
                      scheme.ColumnName(r, a));
    }
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kr::plat::TEngineComposition::UpTo(kr::ExchangeModule()).RegisterClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = kr::fuzz::ProcessPath("export_scheme", ".sde");
  kr::fuzz::WriteFile(path, data, size);
  kr::TExportDataScheme scheme;
  scheme.AddClass(kr::TOMTypeAddr(7), "kept");
  const std::vector<std::string> before = Describe(scheme);
  try {
    scheme.Load(path);
  } catch (const kr::plat::Exception&) {
    if (Describe(scheme) != before) std::abort();
    return 0;
  }
  const std::vector<std::string> loaded = Describe(scheme);
  scheme.Save(path);
  kr::TExportDataScheme again;
  again.Load(path);
  if (Describe(again) != loaded) std::abort();
  return 0;
}
