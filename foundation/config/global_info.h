// The engine's settings, one typed getter per key. Every getter looks its key up afresh in the
// layered configuration (app_config.h) with its default; nothing is cached. Sections and keys are
// matched without regard to letter case. A malformed Boolean or integer value raises at its getter
// each time it is read. Path settings are made absolute against the base folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kr {

// The default feedback address of ReportMail.
inline constexpr std::string_view kDefaultReportMail = "support@korvalenta.ru";

class TKRGlobalInfo {
 public:
  // [common]
  std::string AppIcon() const;  // empty when unset
  std::string AppTitle() const;
  std::string AppVersion() const;
  // "width x height" as "1024x768"; a malformed text gives 320 x 240 and one log line.
  void DisplaySize(std::int32_t& width, std::int32_t& height) const;
  std::string ImageCaptureFolder() const;
  bool LockSyncTime() const;
  std::string LogInitAddr() const;
  // The address the server program listens on (a dotted address or a host name); empty when
  // unset: every address of the machine.
  std::string ListenAddress() const;
  std::int32_t NetworkPort() const;
  std::int32_t NetworkTimeout() const;
  std::int32_t Priority() const;
  std::string ReportMail() const;
  std::int32_t RollBackPointFrequency() const;

  // [object_service]
  std::int32_t ArchiveDeep() const;
  bool CanMultiCut() const;
  bool ClearTrans() const;
  std::int32_t CellTryCount() const;
  std::int32_t CellTryPause() const;
  // Not a key: always 3.
  std::int32_t ObjectServiceConstant() const { return 3; }
  bool ConvertPersonalToKRS2007() const;
  bool Personal() const;
  std::int32_t SimpleStoreKind() const;

  // [blobs]
  std::string BlobsPath() const;
  bool BlobsLock() const;

  // [clearing]
  std::int32_t ErrorsFilesLimit() const;
  std::int32_t LogFilesSizeMax() const;
  std::int32_t LogFilesSizeTrunc() const;

  // [debug]
  bool DebugActions() const;
  bool DebugDomain() const;
  bool UseScenarioDesigner() const;
  bool LogDataModify() const;
  bool LogDataModifySkipNum() const;
  bool LogListDataModify() const;
  bool LogModifyBegin() const;
  std::int32_t LogInFuncCalcTime() const;

  // [tweak]
  std::int32_t DSSyncFilterMaxTime() const;

  // [locker]
  std::string LockerErrorStr() const;
  std::int32_t LockerEventAttr() const;
  std::int32_t LockerEventClass() const;
  std::string LockerLockDate() const;
  std::string LockerLockDatePath() const;

  // [meta]
  std::string MetaPath() const;
  bool IdvLock() const;
  bool IdvSavePosition() const;
  bool DoSocketOptimization() const;
  std::string BackUpDir() const;
  std::string TransactionsFile() const;
  std::string ServerUpdatePath() const;

  // [reports]
  std::int32_t ReportFilesCount() const;

  // [scenario]
  std::string ScenarioPath() const;  // the base folder when unset

  // [standart_store]
  std::int32_t ClastersByBank() const;
  std::int32_t ClasterSize() const;
  bool NotArc() const;
  std::int32_t PointsLimit() const;
  std::int32_t PointsLimit2() const;
  // fulljournalpath, else rollback2path; empty when neither is set.
  std::string FullJournalPath() const;
  // rollbackpath, else "RollBack" beside the work area.
  std::string RollbackPath() const;
  // workpath, else "WorkArea" in the data root folder.
  std::string WorkPath() const;

  // [objtrash]
  bool TrashAutoClear() const;
  std::int32_t TrashClearMinimum() const;
  std::int32_t TrashKeepMinimum() const;
};

TKRGlobalInfo& GlobalInfo();

// "krs" in the base folder.
std::string DataRootFolder();

// The integer setting (with its default) when min <= value <= max; otherwise raises
// "Error " + key + ". Value must be  " + min + ".." + max.
std::int32_t ReadRangedSetting(std::string_view section, std::string_view key, std::int64_t max,
                               std::int64_t min, std::int32_t defaultValue);

}  // namespace kr
