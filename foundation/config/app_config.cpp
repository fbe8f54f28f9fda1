#include "foundation/config/app_config.h"

#include <mutex>

#include "foundation/base/errors.h"
#include "foundation/base/foundation_services.h"
#include "foundation/registry/config_store.h"
#include "foundation/text/conversions.h"
#include "foundation/files/engine_paths.h"
#include "foundation/registry/registry.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/file.h"
#include "platform/numconv.h"

namespace kr {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Why a line of a configuration file is no ini line; empty for a sound one. `inSection` follows
// the section lines as the ini reader does.
std::string ConfigLineFault(std::string_view line, bool& inSection) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::string_view text = line.substr(first);
  // Comments: ";" as the ini reader knows it, and "#" as many hand-written files have them.
  if (text.front() == ';' || text.front() == '#') return {};
  if (text.front() == '[') {
    if (text.find(']') == std::string_view::npos) return "нет \"]\" в имени секции";
    inSection = true;
    return {};
  }
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return "не секция, не ключ и не комментарий";
  if (eq == 0) return "нет имени ключа";
  if (!inSection) return "ключ вне секции";
  return {};
}

// A configuration file that is no ini text raises with the file and its first bad line: first a
// byte that is no text (a control character other than the tab and the line ends), then a line
// that is neither a section, a key of a section, a comment nor blank. Read as it is, such a file
// would silently count as no settings at all.
void CheckConfigText(const std::string& fileName, std::string_view text) {
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  const auto fail = [&fileName](int line, const std::string& why) {
    RaiseErrorFmt("Файл настроек \"%s\" повреждён: строка %d: %s",
                  {fileName, static_cast<std::int32_t>(line), why});
  };
  int line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n' || (byte == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++line;
    } else if ((byte < 0x20 && byte != '\t' && byte != '\r') || byte == 0x7F) {
      fail(line, "недопустимый байт $" + plat::IntToHex(static_cast<int>(byte), 2));
    }
  }
  bool inSection = false;
  std::size_t pos = 0;
  for (line = 1; pos < text.size(); ++line) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string why = ConfigLineFault(text.substr(pos, end - pos), inSection);
    if (!why.empty()) fail(line, why);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
}

// Whether the text is UTF-8 with at least one character beyond ASCII. The repository's and most
// editors' files are UTF-8, the engine's values are 1251: such a file's values are converted, or
// a Cyrillic value (a desktop's name) would never match. Cyrillic 1251 text is never well-formed
// UTF-8 (its letters are all lead bytes), so a 1251 file is read as it is.
bool IsUtf8Text(std::string_view text) {
  bool beyondAscii = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    const char32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    beyondAscii = true;
    i += length;
  }
  return beyondAscii;
}

}  // namespace

// --- The table and the sources ---------------------------------------------------------------

void TACValueList::Add(std::unique_ptr<TACValue> value) {
  std::string key = plat::AnsiUpperCase(value->Name);
  std::unique_ptr<TACValue>& held = Values_[std::move(key)];
  if (held && held->Priority > value->Priority) return;
  held = std::move(value);
}

const TACValue* TACValueList::Find(std::string_view name) const {
  const auto it = Values_.find(plat::AnsiUpperCase(name));
  return it == Values_.end() ? nullptr : it->second.get();
}

TACSourceCustom::~TACSourceCustom() = default;

void TACSourceIniFileCustom::ReadIni(plat::TCustomIniFile& ini) {
  for (const std::string& section : ini.ReadSections()) {
    for (const std::string& key : ini.ReadSection(section)) {
      auto value = std::make_unique<TACValue>();
      value->Name = section + "\\" + key;
      value->Value = ini.ReadString(section, key, "");
      value->Priority = Priority;
      Target->Add(std::move(value));
    }
  }
}

void TACSourceIniFile::Load() {
  if (!plat::FileExists(FileName)) return;
  plat::TMemIniFile ini(FileName);
  const std::string text = ini.GetText();
  CheckConfigText(FileName, text);
  std::string_view body = text;
  const bool bom = body.substr(0, kUtf8Bom.size()) == kUtf8Bom;
  if (bom) body.remove_prefix(kUtf8Bom.size());
  if (bom || IsUtf8Text(body)) ini.SetText(plat::Utf8ToAnsi(body));
  ReadIni(ini);
}

void TACSourceRegIniFile::Load() {
  if (!IsRegistryOpen()) return;
  TKRIniFileOnReg ini;
  ReadIni(ini);
}

TKRIniFileOnReg::TKRIniFileOnReg() : plat::TMemIniFile(std::string()) {
  TConfigStore store("IniFile");
  SetText(CellToString(store.ReadCell("Text")));
}

// --- TAppConfig ------------------------------------------------------------------------------

TAppConfig::TAppConfig() : Values_(std::make_unique<TACValueList>()) {}

TAppConfig::~TAppConfig() = default;

void TAppConfig::AddSource(std::unique_ptr<TACSourceCustom> source) {
  Sources_.push_back(std::move(source));
}

void TAppConfig::Load() {
  Values_ = std::make_unique<TACValueList>();
  for (const auto& source : Sources_) {
    source->Target = Values_.get();
    source->Load();
  }
}

const TACValue& TAppConfig::Find(std::string_view key) const {
  const TACValue* value = Values_->Find(key);
  return value != nullptr ? *value : Missing_;
}

std::unique_ptr<TAppConfig> MakeAppConfig(std::string_view folder) {
  auto config = std::make_unique<TAppConfig>();
  config->AddSource(std::make_unique<TACSourceRegIniFile>(1));
  config->AddSource(
      std::make_unique<TACSourceIniFile>(JoinPath(folder, kKorvalentaIniFileName), 2));
  config->AddSource(std::make_unique<TACSourceIniFile>(JoinPath(folder, kConfigFileName), 3));
  return config;
}

// --- The process-wide configuration ----------------------------------------------------------

namespace {

// The load at the first lookup is made under a lock, so that two threads that look first never
// load twice; lookups after it only read the table.
struct TConfigModule {
  std::mutex Lock;
  std::unique_ptr<TAppConfig> Config;
};

TConfigModule& ConfigModule() {
  static TConfigModule module;
  return module;
}

}  // namespace

void UnloadAppConfig() {
  TConfigModule& m = ConfigModule();
  std::lock_guard<std::mutex> guard(m.Lock);
  m.Config.reset();
}

TACValue ConfigValue(std::string_view section, std::string_view key) {
  std::string name(section);
  name += '\\';
  name += key;
  if (const TAppConfig* installed = FoundationServices().Config.get()) return installed->Find(name);
  TConfigModule& m = ConfigModule();
  std::lock_guard<std::mutex> guard(m.Lock);
  if (!m.Config) {
    // A load that raises leaves nothing loaded; the next lookup starts again.
    std::unique_ptr<TAppConfig> config = MakeAppConfig(BaseFolder());
    config->Load();
    m.Config = std::move(config);
  }
  return m.Config->Find(name);
}

bool ConfigValueMissing(const TACValue& value) { return value.Name.empty() && value.Value.empty(); }

std::string ConfigSettingText(const TACValue& value) {
  return "настройка " + value.Name + " = \"" + value.Value + "\"";
}

bool ConfigValueAsBool(const TACValue& value, bool defaultValue) {
  if (ConfigValueMissing(value)) return defaultValue;
  try {
    return TextToBool(value.Value);
  } catch (const EKRException& error) {
    RaiseError(error.Message + ": " + ConfigSettingText(value));
  }
}

std::int32_t ConfigValueAsInt(const TACValue& value, std::int32_t defaultValue) {
  if (ConfigValueMissing(value)) return defaultValue;
  std::int32_t result = 0;
  if (!plat::TryStrToInt(value.Value, result)) {
    throw plat::EConvertError("Неверное целое число: " + ConfigSettingText(value));
  }
  return result;
}

std::string ConfigValueAsString(const TACValue& value, std::string_view defaultValue) {
  return ConfigValueMissing(value) ? std::string(defaultValue) : value.Value;
}

}  // namespace kr
