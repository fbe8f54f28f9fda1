// Data parts: the value provider a form entity owns to show and edit one value (an attribute of
// the current object of a data source, a variable, a formula ...). The entity never talks to the
// data source itself: it asks its part for the value and its text, hands typed text back to it
// and reacts to the part's events. TCustomDataPart is the base of all parts; TDPCustomText adds a
// display template and text entry for dates and times (completed from the old value); TDPAction
// is an action a part offers to its field (select, go to, clear ...).
//
// Concrete part classes are registered in the data-part class list (DataPartClassList); fields
// and property receivers store the class name and make the part again through that list.
//
// Stored record of a part (SaveToMaker / LoadFromMaker, a keyed record):
//   the published properties ("EditMode", "Template", a subclass's own) as named entries;
//   "Actions"   a packed cell tree whose root has one numbered child per action, 1..n in the
//               action list's order; each child is a keyed record of the action's published
//               properties ("Name", "Tag", "Category", "Selected"). Loading finds each child's
//               action by its "Name" and skips children naming no action of the part.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/class_list.h"
#include "platform/published.h"
#include "runtime/base/bases.h"
#include "ui/actions/kr_action.h"

namespace kr {

class TAtomValue;
class TAtomVal;
class TClDataSource;
class TClientSession;
class TCustomDataPart;
class TCustomVal;
class TOMDObjAddr;
class TType;

// The stored record key of the actions.
inline constexpr const char* kDataPartActionsKey = "Actions";

// Errors of the part base.
inline constexpr const char* kSortForbidden = "Сортировка запрещена";
inline constexpr const char* kModifyForbidden = "Не допустима модификация";
inline constexpr const char* kActionNameEmpty = "TDPAction.Name не заполнено";
inline constexpr const char* kActionNameMismatch =
    "TDPAction.Name при загрузке не совпало с родным";
inline constexpr const char* kBadValueKind = "Недопустимый тип значения";

// --- Edit mode ---------------------------------------------------------------------------------

// dpemAuto: the part's own editability test decides; dpemAlwaysOff: never editable;
// dpemAlwaysOn: treated as dpemAuto by the base.
enum TDPEditMode : std::uint8_t { dpemAuto = 0, dpemAlwaysOff = 1, dpemAlwaysOn = 2 };

// The member names, as the record stores them.
const plat::TEnumType& DPEditModeType();

// --- Events ------------------------------------------------------------------------------------

class TDPAction;

// What a field can show: the value physics byte, the atom value class and the value's type.
struct TDPValueType {
  std::uint8_t Physics = 0;
  TClass AtomClass = nullptr;
  TType* Type = nullptr;
};

using TDPNotifyEvent = std::function<void(TCustomDataPart* part)>;
using TDPSettingStartedEvent = std::function<void(TCustomDataPart* part, TDPAction* action)>;
using TDPSettingFinishedEvent =
    std::function<void(TCustomDataPart* part, TDPAction* action, bool success)>;
// Set by the owning field to its class's accepted-value test; unset accepts every type.
using TDPValueTypeFilter = std::function<bool(const TDPValueType& valueType)>;

// --- The part's action -------------------------------------------------------------------------

class TDPAction : public TKRAction {
 public:
  KR_CLASS(TDPAction, TKRAction)
  KR_PUBLISHED(TDPAction, plat::TPersistent,
               plat::StringProp<&TDPAction::GetName, &TDPAction::SetActionName>("Name"),
               plat::IntegerProp<&TDPAction::GetTagValue, &TDPAction::SetTagValue>("Tag", 0),
               plat::StringProp<&TDPAction::GetCategory, &TDPAction::SetCategory>("Category"),
               plat::BooleanProp<&TDPAction::FSelected, &TDPAction::FSelected>("Selected",
                                                                                false))

  explicit TDPAction(plat::TComponent* owner = nullptr);
  ~TDPAction() override;

  // The field offers the action (a button next to a text field, a drop-down menu item, the
  // action of an action button).
  bool Selected() const { return FSelected; }
  void SetSelected(bool value) { FSelected = value; }
  // Not stored: while such an action runs, its field locks its form's input until the part
  // signals the end through SettingFinished.
  bool LockForm() const { return FLockForm; }
  void SetLockForm(bool value) { FLockForm = value; }

  // The published properties; an empty name raises kActionNameEmpty.
  void SaveToMaker(TObjMaker& maker) override;
  // The published properties; a loaded name other than the one the action had raises
  // kActionNameMismatch (the other properties are loaded by then).
  void LoadFromMaker(TObjMaker& maker) override;

 private:
  std::string GetName() const { return Name(); }
  void SetActionName(const std::string& value) { SetName(value); }
  std::int32_t GetTagValue() const { return static_cast<std::int32_t>(Tag); }
  void SetTagValue(std::int32_t value) { Tag = value; }
  std::string GetCategory() const { return Category(); }

  bool FSelected = false;
  bool FLockForm = false;
};

// --- The part base -----------------------------------------------------------------------------

class TCustomDataPart : public TCoreComponent {
 public:
  KR_ROOT_CLASS(TCustomDataPart)
  KR_PUBLISHED(TCustomDataPart, plat::TPersistent,
               plat::EnumProp<&TCustomDataPart::FEditMode, &TCustomDataPart::SetEditMode>(
                   "EditMode", DPEditModeType(), dpemAuto))

  // Makes the action list (owned).
  explicit TCustomDataPart(plat::TComponent* owner = nullptr);
  // Leaves the data source's signals and frees the value holder.
  ~TCustomDataPart() override;

  // --- Virtual operations, in slot order ---
  // Whether the data source is sorted by this value; false.
  virtual bool IsSortKey();
  // False.
  virtual bool CanSort();
  // Raises kSortForbidden.
  virtual void SetSortKey(bool on);
  // False.
  virtual bool IsEditable();
  // Whether typing edits the value (else the default action runs); false.
  virtual bool IsDirectEdit();
  // A new empty value holder of the part's kind; nil when the part has none.
  virtual std::unique_ptr<TCustomVal> CreateVal() = 0;
  // Empty.
  virtual std::string GetValueText();
  // Nothing.
  virtual void SetValueText(const std::string& text);
  // Runs every time the value holder is fetched (GetVal), before it is returned; nothing.
  virtual void Recalculate();
  // Sets the value holder aside, EnsureModifying, then puts it back (freeing any holder made
  // meanwhile by a refresh that starting the modification caused).
  virtual void ApplyValue();
  // Empty.
  virtual std::string GetDisplayName();
  // Nothing.
  virtual void ListModeChanged();
  // Leaves every signal of the old source and follows the new source's change signal, which
  // calls DataSourceChanged. Also runs when the source is freed under the part, with no source
  // left and nil for the old one.
  virtual void BindDataSource(TClDataSource* oldSource);
  // Fire OnSettingStarted / OnSettingFinished.
  virtual void SettingStarted(TDPAction* action);
  virtual void SettingFinished(TDPAction* action, bool success);
  // Fires OnValueChanged.
  virtual void NotifyValueChanged();
  // Nothing.
  virtual void ResetCache();
  // Fires OnCaptionChanged.
  virtual void NotifyCaptionChanged();
  // Nothing.
  virtual void EditModeChanged();
  virtual void DataSourceChanged();
  virtual void OutFuncChanged();
  // The kind's caption in the list of data-part kinds; the class name. A class operation: it
  // depends on the class only.
  virtual std::string ClassCaption() const;
  // Empty.
  virtual std::string GetDescription();
  // The property-panel class (a TDataPartPropPanel descendant) of the part; nil for none.
  virtual TClass GetPropPanelClass();
  // The published properties, then "Actions".
  virtual void SaveToMaker(TObjMaker& maker);
  // Sets Loading (the owner clears it when the whole form is read), then the published
  // properties, then "Actions".
  virtual void LoadFromMaker(TObjMaker& maker);
  // Refreshes what the part sends to the server; nothing.
  virtual void UpdateContext();
  // Empty.
  virtual std::string GetTemplate();
  // Writes the value into the given object; nothing.
  virtual void SetValue(const TOMDObjAddr* object, TCustomVal* value);
  // Shows or hides the part's actions; nothing.
  virtual void UpdateActions();
  // False.
  virtual bool CanWrite();
  // Searches or filters the data source by the text; false.
  virtual bool FindText(const std::string& text);
  // False.
  virtual bool HasFilter();
  // Nothing.
  virtual void ClearFilter();
  // The class name.
  virtual std::string GetCaption();
  // UpdateActions.
  virtual void RefreshState();
  // UpdateActions.
  virtual void DataChanged();

  // --- The value ---
  // The holder (made by CreateVal when absent); when one exists Recalculate runs first. Nil when
  // CreateVal gave none.
  TCustomVal* GetVal();
  // The holder, made by CreateVal when absent, without Recalculate.
  TCustomVal* EnsureVal();
  // The holder as it is (nil before the first use).
  TCustomVal* Val() const { return FVal.get(); }
  // The atom inside the holder (GetVal) when it is a single-atom value; else nil.
  TAtomValue* GetAtomValue();
  // Frees the old holder, takes the new one, then ValueEdited.
  void SetVal(std::unique_ptr<TCustomVal> value);
  // ApplyValue, then OnValueApplied.
  void ValueEdited();
  // False in dpemAlwaysOff, else IsEditable.
  bool CanEdit();
  // Raises kModifyForbidden while the session is not in run mode (or there is none); with
  // AutoModify, begins a modification of the current object of a source that is not modifying.
  void EnsureModifying();

  // --- Properties ---
  std::int32_t Row() const { return FRow; }
  // A different row: ResetCache.
  void SetRow(std::int32_t row);
  TClDataSource* DataSource() const { return FDataSource; }
  // A different source: BindDataSource with the old one.
  void SetDataSource(TClDataSource* source);
  bool IsCurrentRow() const { return FIsCurrentRow; }
  void SetIsCurrentRow(bool value);
  bool ListMode() const { return FListMode; }
  // A different value: ListModeChanged.
  void SetListMode(bool value);
  TKRActionList* ActionList() const { return FActionList; }
  TClientSession* Session() const { return FSession; }
  void SetSession(TClientSession* session);
  TDPEditMode EditMode() const { return FEditMode; }
  // A different mode: EditModeChanged.
  void SetEditMode(TDPEditMode mode);
  bool Loading() const { return FLoading; }
  void SetLoading(bool value) { FLoading = value; }
  plat::TComponent* OwnerEntity() const { return FOwnerEntity; }
  void SetOwnerEntity(plat::TComponent* entity);
  bool ActionsHidden() const { return FActionsHidden; }
  // A different value: UpdateActions.
  void SetActionsHidden(bool value);
  TClass ValueClass() const { return FValueClass; }
  void SetValueClass(TClass valueClass) { FValueClass = valueClass; }
  TDPAction* DefaultAction() const { return FDefaultAction; }
  void SetDefaultAction(TDPAction* action) { FDefaultAction = action; }
  bool AutoModify() const { return FAutoModify; }
  void SetAutoModify(bool value) { FAutoModify = value; }
  // Whether the owning field can show values of the type; true without a filter.
  bool AcceptsValueType(const TDPValueType& valueType) const;

  // --- Events ---
  TDPSettingFinishedEvent OnSettingFinished;
  TDPSettingStartedEvent OnSettingStarted;
  TDPNotifyEvent OnValueChanged;
  TDPNotifyEvent OnCaptionChanged;
  // The data source signalled that the part's attribute is a required one left empty.
  TDPNotifyEvent OnRequiredField;
  TDPValueTypeFilter ValueTypeFilter;
  // After an edited value was handed to the data source.
  TDPNotifyEvent OnValueApplied;

  // --- Records ---
  // A new packed cell tree holding the part's record (the caller owns it).
  PCell SaveToCell();
  // Reads the record from a packed cell tree the caller keeps; a cell that is no sound tree
  // raises before anything is read.
  void LoadFromCell(PConstCell cell);
  // From another data part: its record written and read back into this part (only the stored
  // state is copied); any other source raises the invalid-cast error. Loading stays as it was;
  // outside loading OutFuncChanged follows.
  virtual void Assign(const TObject* source);

 protected:
  // A freed source is forgotten and unbound (BindDataSource); a subclass holding more of the
  // source drops it before calling this.
  void Notification(plat::TComponent* component, plat::TOperation operation) override;
  // Adds an action (owned by the part) to the action list.
  TDPAction* AddAction(TDPAction* action);
  // The holder put in place of the current one, which is freed; calls nothing else.
  void PutVal(std::unique_ptr<TCustomVal> value);

 private:
  void DataSourceSignal(TObject* sender, std::intptr_t parameter);
  void ForgetDataSource();

  std::int32_t FRow = 0;
  TClDataSource* FDataSource = nullptr;
  bool FIsCurrentRow = true;
  bool FListMode = false;
  TKRActionList* FActionList = nullptr;  // owned as a component
  TClientSession* FSession = nullptr;
  TDPEditMode FEditMode = dpemAuto;
  bool FLoading = false;
  plat::TComponent* FOwnerEntity = nullptr;
  bool FActionsHidden = false;
  std::unique_ptr<TCustomVal> FVal;
  TClass FValueClass = nullptr;
  TDPAction* FDefaultAction = nullptr;
  bool FAutoModify = true;
};

// --- Text parts --------------------------------------------------------------------------------

class TDPCustomText : public TCustomDataPart {
 public:
  KR_CLASS(TDPCustomText, TCustomDataPart)
  KR_PUBLISHED(TDPCustomText, TCustomDataPart,
               plat::StringProp<&TDPCustomText::FTemplate, &TDPCustomText::SetTemplate>(
                   "Template"))

  using TCustomDataPart::TCustomDataPart;

  const std::string& Template() const { return FTemplate; }
  // A different template: NotifyCaptionChanged.
  void SetTemplate(const std::string& value);

  // Template.
  std::string GetTemplate() override;
  // The text of the value holder (GetVal); empty without one.
  std::string GetValueText() override;
  // Parses the typed text into the value, then ValueEdited. A date, time or date-time value is
  // completed from the old value first (a time typed into a date-time keeps the date, a date
  // keeps the time) and parsed into a fresh holder; when that fails the old value stays. Without
  // a holder nothing happens.
  void SetValueText(const std::string& text) override;

 private:
  std::string FTemplate;
};

// The typed text completed from the old value (a date, time or date-time atom) as the text of
// the target kind (a date, time or date-time atom class): the date or the time the text does not
// give is taken from the old value when the old value has it. A text without a date or a time
// raises the parser's error; another old or target kind raises kBadValueKind.
std::string CompleteDateTimeText(const std::string& text, const TAtomValue* oldValue,
                                 TClass targetClass);

// --- Records ----------------------------------------------------------------------------------

// Points the maker at a packed record the caller keeps. A stored record is input: a cell that is
// no sound tree raises before anything reads it.
void OpenCheckedRecord(PConstCell cell, TObjMaker& maker);

// --- Copies and the class list -----------------------------------------------------------------

// A new part of the same class, without owner, assigned from the part; nil for nil. When the
// copy fails it is freed and the error passes on.
std::unique_ptr<TCustomDataPart> CloneDataPart(const TCustomDataPart* part);

// The data-part class list: only TCustomDataPart descendants may be registered.
TClassList& DataPartClassList();
void RegisterDataPartClasses(std::initializer_list<TClass> classes);
// A new part of the registered class of that name; a name the list does not hold raises the
// list's error.
std::unique_ptr<TCustomDataPart> CreateDataPart(const std::string& className);

// Registers the data-part base's panels (the module's start).
void RegisterDataPartBaseClasses();

// A value holder that shows nothing: missing, unset, or empty for its kind (a zero number, an
// empty text); what "hide zero values" hides.
bool ValueShowsNothing(TCustomVal* value);

}  // namespace kr
