/*
 * Answers typed questions about the engine's settings, with the section, key and default of a
 * setting written in its getter. A getter goes through Bool, Int or Str to ConfigValue, which
 * looks the text up, and the text is then converted; nothing is cached here, so each call repeats
 * both steps. A default stands in only for a missing setting, while a malformed boolean or integer
 * raises. Some folder getters also fall back on other settings or folders, and RollbackPath
 * depends on WorkPath. Without an installed configuration, the first getter called loads the ini
 * sources and can raise their errors.
 */
#include "foundation/config/global_info.h"

#include "foundation/config/app_config.h"
#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/sys_log.h"
#include "platform/numconv.h"

namespace kr {

namespace {

bool Bool(std::string_view section, std::string_view key, bool defaultValue) {
  return ConfigValueAsBool(ConfigValue(section, key), defaultValue);
}

// A present but unreadable number raises EConvertError naming the setting instead of giving the
// default: NetworkPort=abc does not become 11000. Hexadecimal is accepted after "$", so $2AF8
// reads as 11000.
std::int32_t Int(std::string_view section, std::string_view key, std::int32_t defaultValue) {
  return ConfigValueAsInt(ConfigValue(section, key), defaultValue);
}

// A key written with an empty text is not missing, because it still has a name. "AppVersion="
// therefore gives an empty string, not 1.0.0.
std::string Str(std::string_view section, std::string_view key,
                std::string_view defaultValue = {}) {
  return ConfigValueAsString(ConfigValue(section, key), defaultValue);
}

std::string AbsoluteUnlessEmpty(std::string_view path) {
  // An empty path stays empty, so that a caller can still tell an unset folder from a real one.
  return path.empty() ? std::string() : MakeAbsolutePath(path);
}

// Stricter than TryStrToInt: a sign, a blank or a "$" prefix is refused. Without the first test an
// empty text would pass, as the loop would find nothing wrong in it.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

TKRGlobalInfo& GlobalInfo() {
  static TKRGlobalInfo info;
  return info;
}

// The name is fixed and not read from the configuration; WorkPath falls back to a folder below
// this one.
std::string DataRootFolder() { return MakeAbsolutePath("krs"); }

// The upper limit comes before the lower one in the parameters; swapped, they would refuse nearly
// any value. Both limits are inclusive: with max 100 and min 1, the values 1 and 100 pass and 0
// raises. The default is checked as well, so one outside the range raises when the setting is
// missing.
std::int32_t ReadRangedSetting(std::string_view section, std::string_view key, std::int64_t max,
                               std::int64_t min, std::int32_t defaultValue) {
  const std::int32_t value = Int(section, key, defaultValue);
  if (value < min || value > max) {
    RaiseError("Error " + std::string(key) + ". Value must be  " + plat::IntToStr(min) + ".." +
               plat::IntToStr(max));
  }
  return value;
}

// [common]

std::string TKRGlobalInfo::AppIcon() const { return AbsoluteUnlessEmpty(Str("common", "AppIcon")); }
std::string TKRGlobalInfo::AppTitle() const { return Str("common", "AppTitle"); }
std::string TKRGlobalInfo::AppVersion() const { return Str("common", "AppVersion", "1.0.0"); }

void TKRGlobalInfo::DisplaySize(std::int32_t& width, std::int32_t& height) const {
  const std::string text = Str("common", "DisplaySize", "320x240");
  // For "640x480" the split is at index 3, giving "640" and "480". Only a small "x" separates, so
  // "640X480" takes the fallback, and so does "1x2x3", whose second part "2x3" is not all digits.
  const std::size_t x = text.find('x');
  if (x != std::string::npos) {
    const std::string_view w = std::string_view(text).substr(0, x);
    const std::string_view h = std::string_view(text).substr(x + 1);
    // Both numbers are parsed into locals first, so the caller never gets a new width with an old
    // height.
    std::int32_t a = 0;
    std::int32_t b = 0;
    // Digits too many for an integer count as malformed too: this getter never raises.
    if (AllDigits(w) && AllDigits(h) && plat::TryStrToInt(w, a) && plat::TryStrToInt(h, b)) {
      width = a;
      height = b;
      return;
    }
  }
  // A malformed setting gives the same size as a missing one, but also writes a log entry at each
  // call.
  width = 320;
  height = 240;
  TSysLog::WriteAs("krGlobal", "Ошибка в синтаксисе [Common] DisplaySize в конфигурационном файле");
}

std::string TKRGlobalInfo::ImageCaptureFolder() const {
  // Returned as written: unlike AppIcon, a relative folder is not made absolute here.
  return Str("common", "ImageCaptureFolder");
}
bool TKRGlobalInfo::LockSyncTime() const { return Bool("common", "LockSyncTime", false); }
std::string TKRGlobalInfo::LogInitAddr() const {
  return Str("common", "LogInitAddr", "127.0.0.1:10000");
}
std::string TKRGlobalInfo::ListenAddress() const { return Str("common", "ListenAddress"); }
std::int32_t TKRGlobalInfo::NetworkPort() const { return Int("common", "NetworkPort", 11000); }
std::int32_t TKRGlobalInfo::NetworkTimeout() const {
  return Int("common", "NetworkTimeout", 20000);
}
std::int32_t TKRGlobalInfo::Priority() const { return Int("common", "Priority", 0); }
std::string TKRGlobalInfo::ReportMail() const {
  return Str("common", "ReportMail", kDefaultReportMail);
}
std::int32_t TKRGlobalInfo::RollBackPointFrequency() const {
  return Int("common", "RollBackPointFrequency", 2000);
}

// [object_service]

std::int32_t TKRGlobalInfo::ArchiveDeep() const { return Int("object_service", "ArchiveDeep", 5); }
bool TKRGlobalInfo::CanMultiCut() const { return Bool("object_service", "CanMultiCut", false); }
bool TKRGlobalInfo::ClearTrans() const { return Bool("object_service", "ClearTrans", false); }
std::int32_t TKRGlobalInfo::CellTryCount() const {
  return Int("object_service", "CellTryCount", 3);
}
std::int32_t TKRGlobalInfo::CellTryPause() const {
  return Int("object_service", "CellTryPause", 400);
}
bool TKRGlobalInfo::ConvertPersonalToKRS2007() const {
  return Bool("object_service", "ConvertPersonalToKRS2007", false);
}
bool TKRGlobalInfo::Personal() const { return Bool("object_service", "Personal", false); }
std::int32_t TKRGlobalInfo::SimpleStoreKind() const {
  return Int("object_service", "SimpleStoreKind", 1);
}

// [blobs]

std::string TKRGlobalInfo::BlobsPath() const {
  return MakeAbsolutePath(Str("blobs", "path", "blobs"));
}
bool TKRGlobalInfo::BlobsLock() const { return Bool("blobs", "lock", false); }

// [clearing]

std::int32_t TKRGlobalInfo::ErrorsFilesLimit() const {
  // Settings are looked up without regard to letter case, so the lower-case key also finds
  // "ErrorsFilesLimit" in the file.
  return Int("clearing", "errorsfileslimit", 200);
}
std::int32_t TKRGlobalInfo::LogFilesSizeMax() const {
  // Read independently of LogFilesSizeTrunc, whose default of 2097152 is lower. Overriding one
  // leaves the other at its own default, so change them with both in view.
  return Int("clearing", "logfilessizemax", 3145728);
}
std::int32_t TKRGlobalInfo::LogFilesSizeTrunc() const {
  return Int("clearing", "logfilessizetrunc", 2097152);
}

// [debug]

bool TKRGlobalInfo::DebugActions() const { return Bool("debug", "actions", false); }
bool TKRGlobalInfo::DebugDomain() const { return Bool("debug", "domain", false); }
bool TKRGlobalInfo::UseScenarioDesigner() const {
  return Bool("debug", "UseScenarioDesigner", false);
}
// Switches like this one are looked up anew at each call, which builds the name and, without an
// installed configuration, takes the configuration lock. Code that asks in a tight loop should
// keep the answer in a local.
bool TKRGlobalInfo::LogDataModify() const { return Bool("debug", "LogDataModify", false); }
bool TKRGlobalInfo::LogDataModifySkipNum() const {
  return Bool("debug", "LogDataModifySkipNum", false);
}
bool TKRGlobalInfo::LogListDataModify() const { return Bool("debug", "LogListDataModify", false); }
bool TKRGlobalInfo::LogModifyBegin() const { return Bool("debug", "LogModifyBegin", false); }
std::int32_t TKRGlobalInfo::LogInFuncCalcTime() const {
  return Int("debug", "LogInFuncCalcTime", 0);
}

// [tweak]

std::int32_t TKRGlobalInfo::DSSyncFilterMaxTime() const {
  return Int("tweak", "DSSyncFilterMaxTime", 2000);
}

// [locker]

std::string TKRGlobalInfo::LockerErrorStr() const { return Str("locker", "errorstr"); }
std::int32_t TKRGlobalInfo::LockerEventAttr() const { return Int("locker", "eventattr", 0); }
std::int32_t TKRGlobalInfo::LockerEventClass() const { return Int("locker", "eventclass", 0); }
std::string TKRGlobalInfo::LockerLockDate() const { return Str("locker", "lockdate"); }
std::string TKRGlobalInfo::LockerLockDatePath() const { return Str("locker", "lockdatepath"); }

// [meta]

std::string TKRGlobalInfo::MetaPath() const {
  return MakeAbsolutePath(Str("meta", "path", "meta"));
}
bool TKRGlobalInfo::IdvLock() const { return Bool("meta", "Idvlock", false); }
// The one boolean here that is on by default; turning it off needs an explicit "false", "no", "n"
// or "0".
bool TKRGlobalInfo::IdvSavePosition() const { return Bool("meta", "IdvSavePosition", true); }
bool TKRGlobalInfo::DoSocketOptimization() const {
  return Bool("meta", "DoSocketOptimization", false);
}
// This folder and TransactionsFile are returned as written, so a caller that needs an absolute
// path must resolve them itself.
std::string TKRGlobalInfo::BackUpDir() const { return Str("meta", "BackUpDir"); }
std::string TKRGlobalInfo::TransactionsFile() const { return Str("meta", "TransactionsFile"); }
std::string TKRGlobalInfo::ServerUpdatePath() const {
  return MakeAbsolutePath(Str("meta", "ServerUpdatePath", "Client\\Update\\meta"));
}

// [reports]

std::int32_t TKRGlobalInfo::ReportFilesCount() const { return Int("reports", "filescount", 5); }

// [scenario]

std::string TKRGlobalInfo::ScenarioPath() const {
  return MakeAbsolutePath(Str("scenario", "path"));
}

// [standart_store]

std::int32_t TKRGlobalInfo::ClastersByBank() const {
  return Int("standart_store", "clastersbybank", 262144);
}
std::int32_t TKRGlobalInfo::ClasterSize() const { return Int("standart_store", "clastersize", 64); }
bool TKRGlobalInfo::NotArc() const { return Bool("standart_store", "notarc", false); }
std::int32_t TKRGlobalInfo::PointsLimit() const { return Int("standart_store", "pointslimit", 20); }
std::int32_t TKRGlobalInfo::PointsLimit2() const {
  return Int("standart_store", "pointslimit2", 100);
}

std::string TKRGlobalInfo::FullJournalPath() const {
  // The first key wins and rollback2path is asked only when its text is empty, whether the key is
  // missing or left blank. With both empty the result is empty, not a default folder.
  std::string text = Str("standart_store", "fulljournalpath");
  if (text.empty()) text = Str("standart_store", "rollback2path");
  return AbsoluteUnlessEmpty(text);
}

std::string TKRGlobalInfo::RollbackPath() const {
  std::string text = Str("standart_store", "rollbackpath");
  // The fallback is a sibling of the work folder: with workpath D:\data\work it is
  // D:\data\RollBack. Moving the work folder therefore moves this one too, unless rollbackpath is
  // set.
  if (text.empty()) text = JoinPath(ExtractFileDir(WorkPath()), "RollBack");
  return MakeAbsolutePath(text);
}

std::string TKRGlobalInfo::WorkPath() const {
  std::string text = Str("standart_store", "workpath");
  // Must not fall back on RollbackPath, which itself calls WorkPath; the two would then call each
  // other without end.
  if (text.empty()) text = JoinPath(DataRootFolder(), "WorkArea");
  return MakeAbsolutePath(text);
}

// [objtrash]

bool TKRGlobalInfo::TrashAutoClear() const { return Bool("objtrash", "autoclear", false); }
// The count is returned whether or not TrashAutoClear is on, so a caller has to ask for that
// switch separately.
std::int32_t TKRGlobalInfo::TrashClearMinimum() const {
  return Int("objtrash", "clearminimum", 200);
}
std::int32_t TKRGlobalInfo::TrashKeepMinimum() const {
  return Int("objtrash", "keepminimum", 1000);
}

}  // namespace kr
