// Ini text of any bytes: parsing never fails, every key listed reads back, and the text written
// out parses to the same document.
#include "platform/ini_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kr::plat::TMemIniFile ini("");
  ini.SetText(text);
  for (const std::string& section : ini.ReadSections()) {
    for (const std::string& key : ini.ReadSection(section)) {
      if (!ini.ValueExists(section, key)) std::abort();
      ini.ReadInteger(section, key, 0);
      ini.ReadFloat(section, key, 0);
      ini.ReadDateTime(section, key, 0);
    }
    ini.ReadSectionValues(section);
  }
  const std::string written = ini.GetText();
  kr::plat::TMemIniFile again("");
  again.SetText(written);
  if (again.GetText() != written) std::abort();

  // A value written under the first section and key reads back unchanged.
  const auto sections = ini.ReadSections();
  if (!sections.empty()) {
    const auto keys = ini.ReadSection(sections.front());
    const std::string key = keys.empty() ? "k" : keys.front();
    const std::string value = text.substr(0, 16).find_first_of("\r\n") == std::string_view::npos
                                  ? std::string(text.substr(0, 16))
                                  : std::string("v");
    try {
      ini.WriteString(sections.front(), key, value);
      if (ini.ReadString(sections.front(), key, "") != value) std::abort();
    } catch (const kr::plat::EIniFileException&) {
      // a section name holding "]" cannot be written
    }
  }
  return 0;
}
