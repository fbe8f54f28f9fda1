#include "foundation/config/app_config.h"

#include <mutex>

#include "foundation/base/foundation_services.h"
#include "foundation/registry/config_store.h"
#include "foundation/text/conversions.h"
#include "foundation/files/engine_paths.h"
#include "foundation/registry/registry.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/numconv.h"

namespace kr {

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

bool ConfigValueAsBool(const TACValue& value, bool defaultValue) {
  return ConfigValueMissing(value) ? defaultValue : TextToBool(value.Value);
}

std::int32_t ConfigValueAsInt(const TACValue& value, std::int32_t defaultValue) {
  return ConfigValueMissing(value) ? defaultValue : plat::StrToInt(value.Value);
}

std::string ConfigValueAsString(const TACValue& value, std::string_view defaultValue) {
  return ConfigValueMissing(value) ? std::string(defaultValue) : value.Value;
}

}  // namespace kr
