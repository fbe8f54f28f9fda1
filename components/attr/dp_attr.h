// The attribute data part: shows and edits one attribute of the current object (or of a list
// row) of a client data source, an attribute of the source's class or one reached over a path of
// references, optionally passed through an outgoing function. It writes typed values, runs the
// selection of a referenced object ("setting"), clears, recalculates, opens the referenced
// object's form and filters the list by typed text. It is the data part of almost every field.
//
// Stored record, after the part base's (data_part.h):
//   "OutFunc" INT, "AutoApply" BOOL (absent: true), "EditMethod" (member name), "DirectEdit" BOOL,
//   "ApplyUnchanged" BOOL        the published properties, left out at their defaults
//   "AttrAddr", "EditRefAddr"    value cells (attribute addresses), only when set
//   "SelectOptions", "SelectDirectOptions"
//                                the setting-options records (setting_options.h), only when set;
//                                a damaged one is ignored (the part keeps no options then)
//   "OutFuncNearParam", "OutFuncFarParam"
//                                value cells, only when set
// Reading also accepts the older key "CanSelectRef" (BOOL): true gives dpaeFindAndSelect, false
// dpaeDirect; a record that also holds "EditMethod" keeps that.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/data/data_part.h"
#include "metadata/addr/om_addr.h"
#include "platform/published.h"

namespace kr {

class TAtomValue;
class TAttrSelectionContext;
class TClientSetting;
class TCustomValue;
class TDSFilter;
class TOMAttr;
class TSettingOptions;

// How the value is edited: typed (dpaeDirect), by selecting an object for the edit reference
// (dpaeSelect), or typed and then used to find the object to select (dpaeFindAndSelect).
enum TDPAEditMethod : std::uint8_t { dpaeDirect = 0, dpaeSelect = 1, dpaeFindAndSelect = 2 };

const plat::TEnumType& DPAEditMethodType();

// The log channel of the part's warnings.
inline constexpr const char* kDPAttrLogChannel = "DP_AttrPart";

// Messages and log lines.
inline constexpr const char* kSelectionRunning = "Процесс выбора уже запущен";
inline constexpr const char* kDirectSettingMissing = "Прямой сеттинг пока не реализован";
inline constexpr const char* kDirectClearMissing = "Прямая очистка пока не реализована";
inline constexpr const char* kNoObjectForm = "Не удалось получить форму объекта";
inline constexpr const char* kFilterTextOnly = "Фильтрация возможна только в текстовых полях";
inline constexpr const char* kSettingResetLog =
    "Внимание! Настройка сеттинга сброшена из-за изменения атрибута.";
inline constexpr const char* kBadSelectOptionsLog =
    "Внимание! Ошибка в настройке выбора атрибута \"%s\". Настройка сброшена!";

// Long jobs of the part.
inline constexpr const char* kApplyValueJobId = "A3B67F379A1A423A83C3931A33A69E1A";
inline constexpr const char* kApplyValueJobCaption = "Установка значения";
inline constexpr const char* kSelectObjectJobId = "ED7F7AB0FE5E4BE4921703EE22977670";
inline constexpr const char* kSelectObjectJobCaption = "Выбор объекта";
inline constexpr const char* kClearValueJobId = "6F3433B73E0D4263869BECBD34D5827C";
inline constexpr const char* kClearValueJobCaption = "Очистка значения";
inline constexpr const char* kRecalcJobId = "7C0A905B52AF4A568B2FA2AEAE0E19C9";
inline constexpr const char* kRecalcJobCaption = "Пересчет";

// The part's actions by name.
inline constexpr const char* kDPAttrSelect = "Select";
inline constexpr const char* kDPAttrGo = "Go";
inline constexpr const char* kDPAttrClear = "Clear";
inline constexpr const char* kDPAttrCalc = "Calc";
inline constexpr const char* kDPAttrCalcRef = "CalcRef";
inline constexpr const char* kDPAttrSelectDate = "SelectDate";

// Selection options that hold at least one step (nil holds none).
bool HoldsSelectionSteps(const TSettingOptions* options);

class TDPAttr : public TDPCustomText {
 public:
  KR_CLASS(TDPAttr, TDPCustomText)
  KR_PUBLISHED(TDPAttr, TDPCustomText,
               plat::IntegerProp<&TDPAttr::GetOutFunc, &TDPAttr::SetOutFunc>("OutFunc", 0),
               plat::BooleanProp<&TDPAttr::GetAutoApply, &TDPAttr::SetAutoApply>("AutoApply",
                                                                                 true),
               plat::EnumProp<&TDPAttr::GetEditMethod, &TDPAttr::SetEditMethod>(
                   "EditMethod", DPAEditMethodType(), dpaeDirect),
               plat::BooleanProp<&TDPAttr::GetDirectEdit, &TDPAttr::SetDirectEdit>("DirectEdit",
                                                                                   false),
               plat::BooleanProp<&TDPAttr::GetApplyUnchanged, &TDPAttr::SetApplyUnchanged>(
                   "ApplyUnchanged", false))

  // Makes the context and the six actions.
  explicit TDPAttr(plat::TComponent* owner = nullptr);
  // Releases a running selection (no finish handler reaches the freed part), takes the own
  // filter off the source.
  ~TDPAttr() override;

  // A part without owner showing the attribute.
  static std::unique_ptr<TDPAttr> CreateFor(const TOMAttrAddr& address);

  // --- Published properties ---
  // The attribute shown (kept in the context); nil when none.
  const TOMAttrAddr* GetAttrAddr() const;
  // Takes the address over. The element numbers of single-valued steps are cleared and the
  // context takes the address; unless Loading, the value class, the edit address and the
  // default action follow, the source is bound again, the caption changes, EditRefAddr becomes
  // the default edit reference and the actions are updated.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  // The reference changed when the user selects an object; nil when none.
  const TOMAttrAddr* GetEditRefAddr() const { return FEditRefAddr.get(); }
  // Takes the address over. Unless Loading, replacing one reference by a different one drops
  // SelectOptions (logged); then the edit address follows.
  void SetEditRefAddr(std::unique_ptr<TOMAttrAddr> address);
  // The outgoing function's index (0: none).
  std::int32_t GetOutFunc() const { return FOutFunc; }
  void SetOutFunc(std::int32_t index);
  bool GetAutoApply() const { return FAutoApply; }
  void SetAutoApply(bool value) { FAutoApply = value; }
  TDPAEditMethod GetEditMethod() const { return FEditMethod; }
  void SetEditMethod(TDPAEditMethod method);
  bool GetDirectEdit() const { return FDirectEdit; }
  // Also sets AutoModify to the opposite.
  void SetDirectEdit(bool value);
  bool GetApplyUnchanged() const { return FApplyUnchanged; }
  void SetApplyUnchanged(bool value) { FApplyUnchanged = value; }

  // The outgoing function's near and far parameter values (nil: none); setters take them over.
  const TCustomValue* GetOutFuncNearParam() const { return FNearParam.get(); }
  void SetOutFuncNearParam(std::unique_ptr<TCustomValue> value);
  const TCustomValue* GetOutFuncFarParam() const { return FFarParam.get(); }
  void SetOutFuncFarParam(std::unique_ptr<TCustomValue> value);

  // The stored selection steps for a selection without typed value, and for one with a typed
  // value (nil: none); setters take them over.
  TSettingOptions* GetSelectOptions() const { return FSelectOptions.get(); }
  void SetSelectOptions(std::unique_ptr<TSettingOptions> options);
  TSettingOptions* GetSelectDirectOptions() const { return FSelectDirectOptions.get(); }
  void SetSelectDirectOptions(std::unique_ptr<TSettingOptions> options);

  // --- State ---
  TAttrSelectionContext& Context() const { return *FContext; }
  // EditMethod selects (dpaeSelect, dpaeFindAndSelect) and EditRefAddr is valid.
  bool IsSelectBased() const;
  // The selection in progress; nil when idle.
  TClientSetting* RunningSetting() const { return FSetting; }
  // The own filter on the source (a typed text with "*"); nil when none.
  TDSFilter* OwnFilter() const { return FOwnFilter.get(); }
  // The actions, in list order.
  TDPAction* SelectActionItem() const { return FActSelect; }
  TDPAction* GoAction() const { return FActGo; }
  TDPAction* ClearAction() const { return FActClear; }
  TDPAction* CalcAction() const { return FActCalc; }
  TDPAction* CalcRefAction() const { return FActCalcRef; }
  TDPAction* SelectDateAction() const { return FActSelectDate; }

  // The reference that leads to the shown value (the caller owns it): for an address with a
  // path, the last reference step (the steps before it as its path); for a direct attribute
  // holding a single object of a user class, the attribute itself; otherwise nil.
  std::unique_ptr<TOMAttrAddr> DefaultEditRef() const;

  // --- Operations ---
  // The "Clear" action: clears EditRefAddr (select-based) or AttrAddr, inside a long job.
  void ClearValue();
  // Recalculates the attribute at the address on the server, inside a long job; then every
  // source of the session is checked and re-read.
  void Recalc(const TOMAttrAddr& address);
  // The "Go" action: opens the default object form of the referenced object's class, linked to
  // this source over EditRefAddr. The control is the form-open request's opening control.
  void GoToObjectForm(TObject* control);
  // The "SelectDate" action: the calendar next to the control; a chosen date is typed into the
  // part, OK without a date clears.
  void SelectDate(TObject* control);

  // --- The selection of a referenced object (defined with the selection settings) ---
  // The "Select" action: the selection settings in design mode; in run mode, with a valid
  // EditRefAddr, StartSelection without a value.
  void SelectAction(TObject* sender);
  // Starts a selection of an object for the reference, next to the control, with the typed value
  // (nil or empty: none). On failure SettingFinished (failure) runs and the error passes on.
  void StartSelection(const TOMAttrAddr& refAddr, TObject* control, const TAtomValue* typed);
  // The running setting's result signal: the parameter points to its TSettingResult, or is 0
  // when the selection ended without a choice.
  void SelectionFinished(TObject* sender, std::intptr_t parameter);
  // Drops the running selection: its finish handler no longer reaches the part and the setting
  // is released; nothing when none runs.
  void ReleaseSetting();

  // --- Overrides of the part base ---
  bool IsSortKey() override;
  bool CanSort() override;
  void SetSortKey(bool on) override;
  bool IsEditable() override;
  bool IsDirectEdit() override;
  std::unique_ptr<TCustomVal> CreateVal() override;
  void Recalculate() override;
  void ApplyValue() override;
  std::string GetDisplayName() override;
  void BindDataSource(TClDataSource* oldSource) override;
  void NotifyValueChanged() override;
  void ResetCache() override;
  void EditModeChanged() override;
  void DataSourceChanged() override;
  void OutFuncChanged() override;
  std::string ClassCaption() const override;
  std::string GetDescription() override;
  TClass GetPropPanelClass() override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void UpdateContext() override;
  std::string GetTemplate() override;
  void SetValue(const TOMDObjAddr* object, TCustomVal* value) override;
  void UpdateActions() override;
  bool CanWrite() override;
  bool FindText(const std::string& text) override;
  bool HasFilter() override;
  void ClearFilter() override;
  std::string GetCaption() override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  // The data source's signals.
  void RowsChangedHandler(TObject* sender, std::intptr_t parameter);
  void RequiredFieldHandler(TObject* sender, std::intptr_t parameter);
  // The facade of the attribute shown; nil without a valid address or metadata.
  TOMAttr* AttrFacade() const;
  // Value class, edit address and default action from the current properties.
  void UpdateValueClass();
  void UpdateEditAddr();
  void UpdateDefaultAction();
  // The address re-targeted onto the source's class when it differs.
  void RebaseOntoSource();
  // Drops selection options whose first class is not the source's class or an ancestor of it.
  void ValidateSelectOptions();
  // Takes the own filter off the source it is on and frees it.
  void DropOwnFilter();
  // The text with "*" as the own filter.
  void SetOwnFilter(const std::string& text);
  void ForgetLastRead();

  std::unique_ptr<TAttrSelectionContext> FContext;
  TDPAction* FActSelect = nullptr;
  TDPAction* FActGo = nullptr;
  TDPAction* FActClear = nullptr;
  TDPAction* FActCalc = nullptr;
  TDPAction* FActCalcRef = nullptr;
  TDPAction* FActSelectDate = nullptr;
  // The source's change count at the last read; -1: read again.
  std::int64_t FSeenVersion = -1;
  // The selection in progress (released through ReleaseSetting).
  TClientSetting* FSetting = nullptr;
  std::unique_ptr<TDSFilter> FOwnFilter;
  TClDataSource* FFilterSource = nullptr;  // the source the own filter was added to
  std::unique_ptr<TSettingOptions> FSelectOptions;
  std::unique_ptr<TSettingOptions> FSelectDirectOptions;
  // A copy of the value as last read from the current row; nil when none is kept.
  std::unique_ptr<TCustomVal> FLastRead;

  std::unique_ptr<TOMAttrAddr> FEditRefAddr;
  std::int32_t FOutFunc = 0;
  bool FAutoApply = true;
  TDPAEditMethod FEditMethod = dpaeDirect;
  bool FDirectEdit = false;
  bool FApplyUnchanged = false;
  std::unique_ptr<TCustomValue> FNearParam;
  std::unique_ptr<TCustomValue> FFarParam;
};

// Registers the attribute part in the data-part class list (the module's start; repeatable).
void RegisterDPAttrClasses();

}  // namespace kr
