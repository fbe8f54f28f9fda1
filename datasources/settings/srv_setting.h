// The server half of a running reference setting: it walks the chain of references with a
// reference-value selector, drives the data sources of the selection forms that the client half
// opens for it, and decides when the choice is complete.
//
// Its commands come from the client half (command table ServerCommands): 1 set-up, 2 free,
// 8 action, 9 cancel, 10 state. What the client sends is checked before anything changes: a
// data-source id naming no source of the group, a field of the wrong kind or an address of the
// wrong class, a second set-up, an action before the set-up. Any failure of a command posts
// command 3 without fields (the setting ends without a choice) and passes on.
//
// It calls the client for a form (command 4) and to drop a data source (command 6) and waits for
// the answer as every synchronous call does, holding no read of the store open; meanwhile the
// transport serves the client's other requests. A command of this setting that arrives while one of its own is running is refused
// ("Настройка занята"), except the state (10) and the free (2), which is carried out once the
// running command has returned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "datasources/selector/ref_val_selector.h"
#include "datasources/settings/setting_exec.h"
#include "runtime/setting/custom_setting.h"

namespace kr {

class TCommandTable;
class TDSSrvGroup;
class TSrvDataSource;

class TServerSetting : public TCustomSetting {
 public:
  KR_CLASS(TServerSetting, TCustomSetting)

  explicit TServerSetting(plat::TComponent* owner = nullptr);
  ~TServerSetting() override;

  std::string GetPeerName() const override;
  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer) override;
  static const TCommandTable& ServerCommands();

  TDSSrvGroup* SrvGroup() const;
  // The server data source of the field being set; nil before the set-up or once it is gone.
  TSrvDataSource* DataSource() const;
  // The server data source of the record; nil while its form is not open or once it is gone.
  TSrvDataSource* SourceOf(const TSettingExecRec& record) const;
  const TOMAttrAddr* AttrAddr() const { return FAttr.get(); }
  TSettingExecRecs& Recs() { return FRecs; }
  TRefValSelector* Selector() const { return FSelector.get(); }
  // The selector started above level 1.
  bool Direction() const { return FDirection; }
  TSettingExecRec* Current() const { return FCurrent; }
  bool Started() const { return FStarted; }

  // --- the walk ---
  // Set-up: the field's data source, the options (invalid or none: the attribute's own), the
  // attribute, and the start attribute and value (either nil: none).
  void Start(int dataSourceId, std::unique_ptr<TSettingOptions> options,
             std::unique_ptr<TOMAttrAddr> attr, std::unique_ptr<TOMAttrAddr> startAttr,
             std::unique_ptr<TAtomValue> startValue);
  TSettingExecRec* CurrentLevelRec();
  void OpenLevel(TSettingExecRec& record);
  void OpenCurrentLevel() { OpenLevel(*CurrentLevelRec()); }
  void SendVisibility(TSettingExecRec& record);
  void RunAction(int kind);
  void Apply();
  bool StepDownAvail();
  void StepDown();
  bool StepUpAvail();
  void StepUp();
  void Back();
  // The state bits of command 10.
  std::uint8_t StateBits();
  // Command 3 with the object and the attribute; without both (nil): the setting ends without a
  // choice.
  void PostResult(const TOMDObjAddr* object, const TOMAttrAddr* attr);
  void EndWithoutChoice() { PostResult(nullptr, nullptr); }

 private:
  struct TFilterHook;
  // One step down (the selector's Select_*) or up (Up_*) the chain from the current level.
  bool StepAvail(bool down);
  void Step(bool down);
  void OnSetup(TObjMaker& request, TObjMaker* answer);
  void OnFree(TObjMaker& request, TObjMaker* answer);
  void OnAction(TObjMaker& request, TObjMaker* answer);
  void OnCancel(TObjMaker& request, TObjMaker* answer);
  void OnState(TObjMaker& request, TObjMaker* answer);
  void StartFromValue(const TOMAttrAddr& startAttr, const TAtomValue& startValue);
  // The class the record's step lists.
  std::unique_ptr<TOMTypeAddr> StepClass(const TSettingExecRec& record);
  void ConnectFilters(TSettingExecRec& record, TSrvDataSource& source);
  // Re-roots the selector on the setting data source's acting object; false without one.
  bool RootSelector();
  std::uint32_t UserNumber() const;

  int FDataSourceId = 0;
  std::unique_ptr<TOMAttrAddr> FAttr;
  TSettingExecRecs FRecs;
  std::unique_ptr<TRefValSelector> FSelector;
  bool FDirection = false;
  bool FStarted = false;
  TSettingExecRec* FCurrent = nullptr;
  int FBusy = 0;
  bool FFreePending = false;
  // The row checks installed on the data sources of the steps; they outlive the setting when it
  // goes first, and then let every row pass.
  std::vector<std::shared_ptr<TFilterHook>> FHooks;
};

// Makes the server half for the server session's command 3 (TSettingServices::MakeServer).
TCustomSetting* MakeServerSetting(plat::TComponent* owner, int number, TCustomTransport* transport,
                                  TObject* group);

}  // namespace kr
