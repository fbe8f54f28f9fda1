// The layered configuration: settings from the ini text kept in the engine registry (priority 1),
// "korvalenta.ini" (2) and "config.ini" (3) in the base folder, merged into one table keyed by
// "section\key" without regard to letter case. A value of a higher priority is never replaced by
// one of a lower priority, so config.ini wins over korvalenta.ini, which wins over the registry
// text, key by key.
//
// The process-wide configuration is loaded at the first ConfigValue and never reloaded; a load
// that raises leaves nothing loaded and the next lookup tries again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

namespace kr {

inline constexpr std::string_view kConfigFileName = "config.ini";
inline constexpr std::string_view kKorvalentaIniFileName = "korvalenta.ini";
// The first passwords of a server folder's built-in users, written at its first data start.
inline constexpr std::string_view kServerPasswordsFile = "server-passwords.txt";

// One setting: "section\key" as read, its text and the priority of its source.
struct TACValue {
  std::string Name;
  std::string Value;
  int Priority = 0;
};

// The settings by upper-cased name, owning them.
class TACValueList {
 public:
  // The value replaces a held one of the same name unless that one has a higher priority (at
  // equal priority the later one wins).
  void Add(std::unique_ptr<TACValue> value);
  const TACValue* Find(std::string_view name) const;
  std::size_t Count() const { return Values_.size(); }

 private:
  std::map<std::string, std::unique_ptr<TACValue>> Values_;
};

class TACSourceCustom {
 public:
  explicit TACSourceCustom(int priority) : Priority(priority) {}
  virtual ~TACSourceCustom();
  TACSourceCustom(const TACSourceCustom&) = delete;
  TACSourceCustom& operator=(const TACSourceCustom&) = delete;

  // Adds the source's settings to Target.
  virtual void Load() = 0;

  int Priority;
  TACValueList* Target = nullptr;
};

class TACSourceIniFileCustom : public TACSourceCustom {
 public:
  using TACSourceCustom::TACSourceCustom;

 protected:
  // Every key of every section, in the order the ini reader lists them.
  void ReadIni(plat::TCustomIniFile& ini);
};

// An ini file; a missing file contributes nothing. A UTF-8 file (a byte order mark, or well-formed
// UTF-8 beyond ASCII) has its text converted to 1251; any other is read as 1251 bytes. A file
// that is no ini text raises
// "Файл настроек "<file>" повреждён: строка <n>: <why>": a byte that is no text (a control
// character other than the tab), a "[" line without "]", a key line without a name or before the
// first section, or a line that is neither a section, a key, a comment (";" or "#") nor blank.
class TACSourceIniFile : public TACSourceIniFileCustom {
 public:
  TACSourceIniFile(std::string fileName, int priority)
      : TACSourceIniFileCustom(priority), FileName(std::move(fileName)) {}
  void Load() override;

  std::string FileName;
};

// The ini text kept in the engine registry; a closed registry contributes nothing.
class TACSourceRegIniFile : public TACSourceIniFileCustom {
 public:
  using TACSourceIniFileCustom::TACSourceIniFileCustom;
  void Load() override;
};

// An ini document over the text of the registry store "IniFile", value "Text" (a string value or
// a STR cell); a missing value gives an empty document. Only read.
class TKRIniFileOnReg : public plat::TMemIniFile {
 public:
  TKRIniFileOnReg();
};

class TAppConfig {
 public:
  TAppConfig();
  ~TAppConfig();
  TAppConfig(const TAppConfig&) = delete;
  TAppConfig& operator=(const TAppConfig&) = delete;

  // Appends a source (owned).
  void AddSource(std::unique_ptr<TACSourceCustom> source);
  // Starts from an empty table and loads every source in the order added.
  void Load();
  // The value of "section\key", or the shared missing value.
  const TACValue& Find(std::string_view key) const;
  const TACValueList& Values() const { return *Values_; }

 private:
  std::vector<std::unique_ptr<TACSourceCustom>> Sources_;
  std::unique_ptr<TACValueList> Values_;
  TACValue Missing_;
};

// The three sources of the engine with the two files in `folder` (not loaded yet).
std::unique_ptr<TAppConfig> MakeAppConfig(std::string_view folder);

// Drops the configuration loaded from the base folder, so that the next lookup loads it again.
void UnloadAppConfig();

// The value of section\key (the missing value when no source has it) in the installed
// configuration (TFoundationServices::Config); without one, in the configuration loaded from the
// base folder, loaded at the first lookup.
TACValue ConfigValue(std::string_view section, std::string_view key);
// True for the missing value (neither a name nor a text).
bool ConfigValueMissing(const TACValue& value);
// `настройка section\key = "text"`: the setting named in an error about its value.
std::string ConfigSettingText(const TACValue& value);
// The default when missing; else "true"/"yes"/"y"/"1" or "false"/"no"/"n"/"0" (any case, blanks
// around), anything else raises "константа не распознана: " and the setting (ConfigSettingText).
bool ConfigValueAsBool(const TACValue& value, bool defaultValue);
// The default when missing; else decimal, or hexadecimal after "$"; a bad text raises
// EConvertError "Неверное целое число: " and the setting.
std::int32_t ConfigValueAsInt(const TACValue& value, std::int32_t defaultValue);
std::string ConfigValueAsString(const TACValue& value, std::string_view defaultValue);

}  // namespace kr
