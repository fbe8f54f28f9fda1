// Data-bound entity properties: a switch of a form entity (visible, unlocked, editable, its
// caption) that follows a value read by a receiver, a data part reading from the entity's data
// source. TDPProp is one such property, TDPPropList the list an entity owns, TDPListEntity the
// entity base that owns a list, stores it and tells its subclass when a property's value
// changed, and TDPListPropPanel the designer's panel that assigns receivers.
//
// Stored form of a property list, inside the entity record under "DPPropList" (always written,
// with an empty value when no property has a receiver):
//   record (NODE)   child n: the property at 1-based position n of the list; only properties
//                   with a receiver are written, so the numbers may have gaps
//   child n (NODE)  1: the property's UID (STR, 32 hexadecimal digits)
//                   2: the receiver's keyed record: "DataPartClass" (STR) the receiver's class
//                      name, "DataPart" (packed cell tree) the receiver's own record
// A child whose UID names no property of the list is skipped. The class name must name a class
// of the data-part class list.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/class_list.h"
#include "platform/datetime.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TClDataSource;
class TCustomDataPart;
class TDPPropList;
class TKRAction;
class TKRCustomTreeItem;
class TKRTree;

// --- The switches of data fields and buttons ---------------------------------------------------

// Identity, icon and caption of one data-bound property.
struct TDPPropDecl {
  const char* UID;
  const char* IconName;
  const char* Caption;
};

// The control is shown (true) or hidden.
inline constexpr TDPPropDecl kDPPropVisible{"5BEE8C83D7F44E1FAAE5F2473FE73DC9", "xeyes",
                                            "Видимость"};
// The control is enabled (true) or disabled.
inline constexpr TDPPropDecl kDPPropUnlocked{"9AD04765D2A14F1DB57823A08C5BBA03", "res>ok",
                                             "Разблокированность"};
// The value may be edited (true); false gives the read-only look and hides the editing actions.
inline constexpr TDPPropDecl kDPPropEditable{"B13D2BCC46FA44C8B093FE8640789461", "edit",
                                             "Редактируемость"};
// The text shown on a button.
inline constexpr TDPPropDecl kDPPropCaption{"40AC46044E40470C911DDACE6E1AD190", "caption",
                                            "Заголовок"};

// The entity record key of the property list.
inline constexpr const char* kDPPropListKey = "DPPropList";
// Keys of a receiver's record (also those of a data field's own data part).
inline constexpr const char* kDataPartClassKey = "DataPartClass";
inline constexpr const char* kDataPartKey = "DataPart";
// The name of the dialog in which the receivers panel edits one receiver.
inline constexpr const char* kEditDPPropDialogName = "EditDPPropDP";

// --- One property ------------------------------------------------------------------------------

class TDPProp : public TObject {
 public:
  TDPProp(std::string uid, std::string iconName, std::string caption);
  explicit TDPProp(const TDPPropDecl& decl);
  ~TDPProp() override;
  TDPProp(const TDPProp&) = delete;
  TDPProp& operator=(const TDPProp&) = delete;

  // Icon name, caption and UID, and a clone of the other's receiver (none when it has none).
  void Assign(const TDPProp& other);
  // A new property assigned from the given one (no list); nil for nil.
  static std::unique_ptr<TDPProp> CloneDPProp(const TDPProp* prop);

  const std::string& UID() const { return FUID; }
  const std::string& IconName() const { return FIconName; }
  const std::string& Caption() const { return FCaption; }
  TDPPropList* List() const { return FList; }
  // Sets the owner list (not owned) and binds the receiver.
  void SetList(TDPPropList* list);

  TCustomDataPart* Receiver() const { return FReceiver.get(); }
  bool HasReceiver() const { return FReceiver != nullptr; }
  // Frees the previous receiver and takes the new one (none allowed): its value changes reach
  // ReceiverChanged and it is bound to the list's data source.
  void SetReceiver(std::unique_ptr<TCustomDataPart> receiver);
  // The list's change callback with this property.
  void ReceiverChanged();

  // The receiver's atom as a logical value; the default without receiver, without a value, or
  // when the value is not a set logical atom.
  bool AsBoolean(bool defaultValue);
  // The receiver's date atom as a date-time; 0 for any other value or none.
  plat::TDateTime AsDateTime();
  // The number of a float or index atom; 0 for any other value or none.
  long double AsFloat();
  // The text of the receiver's value; empty without receiver or value.
  std::string AsText();

  // Reads a receiver from a keyed record: with "DataPartClass" a part of that class is made
  // ("Класс \"%s\" не зарегистрирован" for a name outside the data-part class list), made the
  // receiver, and "DataPart" read into it while it is loading; then OutFuncChanged. Without
  // "DataPartClass" nothing changes.
  void LoadReceiver(TObjMaker& maker);
  // Writes "DataPartClass" and "DataPart" into a keyed record; nothing without receiver.
  void SaveReceiver(TObjMaker& maker);

 private:
  friend class TDPPropList;
  // Gives the receiver the list's data source (and its entity and session).
  void BindReceiver();

  TDPPropList* FList = nullptr;
  std::string FIconName;
  std::string FCaption;
  std::string FUID;
  std::unique_ptr<TCustomDataPart> FReceiver;
};

// --- The list of an entity ---------------------------------------------------------------------

class TDPPropList : public plat::TComponent {
 public:
  using TChangeEvent = std::function<void(TDPProp* prop)>;

  // Owned by its entity as a component child; the callback hears of every property whose value
  // changed.
  explicit TDPPropList(plat::TComponent* owner = nullptr, TChangeEvent onChange = {});
  ~TDPPropList() override;

  // Appends the properties in order (the list owns them from then on) and sets their list.
  void AddProps(std::vector<std::unique_ptr<TDPProp>> props);
  // One property appended; the property stays the list's.
  TDPProp* AddProp(std::unique_ptr<TDPProp> prop);
  // The first property whose UID equals the text exactly; nil when none.
  TDPProp* FindByUID(std::string_view uid) const;
  int GetCount() const { return static_cast<int>(FProps.size()); }
  // 0-based; outside 0 .. GetCount - 1 raises the list's index error.
  TDPProp* GetProp(int index) const;

  // The entity that owns the list (its owner, when that is a scenario entity); nil otherwise.
  TScenarioEntity* Entity() const;
  TClDataSource* DataSource() const { return FDataSource; }
  // Stores the data source (not owned) and binds every receiver to it.
  void SetDataSource(TClDataSource* source);
  // Every receiver's UpdateContext.
  void UpdateContexts();
  // Every receiver stops loading and re-reads what it shows (OutFuncChanged).
  void ReloadValues();
  // The change callback, when one is set.
  void Notify(TDPProp* prop);

  // Reads the stored form from a packed cell tree that stays the caller's; nothing while the
  // list is empty or for nil. A cell that is no sound cell tree raises.
  void LoadFromCell(PConstCell record);
  // The stored form as a new packed cell tree; nil when no property has a receiver.
  PCell SaveToCell();

  TChangeEvent OnChange;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TClDataSource* FDataSource = nullptr;
  std::vector<std::unique_ptr<TDPProp>> FProps;
};

// --- The entity base ---------------------------------------------------------------------------

// The interface identifier of the property-list holder.
inline constexpr std::string_view kDPPropListHolderIID = "{E1BD1A5A-384B-4E32-BE58-6138579CA1F4}";

// What the receivers panel asks of an entity: its property list.
class IDPPropListHolder {
 public:
  virtual ~IDPPropListHolder() = default;
  virtual TDPPropList* GetPropList() = 0;
};

class TDPListEntity : public TScenarioEntity, public IDPPropListHolder {
 public:
  KR_CLASS(TDPListEntity, TScenarioEntity)

  // Makes the property list with PropChanged as its callback.
  explicit TDPListEntity(plat::TComponent* owner = nullptr);
  ~TDPListEntity() override;

  TDPPropList* GetPropList() override { return FPropList; }

  // --- Virtual operations introduced here ---
  // A property's value changed; subclasses apply it to their control. Empty here.
  virtual void PropChanged(TDPProp* prop) {}
  // The property panels the designer shows for the entity: TDPListPropPanel, then the user
  // actions panel while a class of that name is registered in the global class list.
  virtual void GetPropPanelClasses(std::vector<TClass>& classes);

  void ViewCreated() override;
  void ResolveLinks() override;
  void BindDataSource(TScenarioDataSource* oldSource) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;

 private:
  TDPPropList* FPropList = nullptr;  // owned as a component
};

// --- The designer's panel ----------------------------------------------------------------------

// "Список получателей свойств": one row per property of the edited entity with its receiver;
// "Изменить" edits the row's receiver in a dialog, "Очистить" removes it. Changes take effect at
// once; applying the panel adds nothing.
class TDPListPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TDPListPropPanel)

  explicit TDPListPropPanel(plat::TComponent* owner = nullptr);
  ~TDPListPropPanel() override;

  TKRTree* Tree() const { return FTree; }
  TKRAction* EditAction() const { return FEditAction; }
  TKRAction* ClearAction() const { return FClearAction; }
  // The property of the selected row; nil when none.
  TDPProp* SelectedProp() const;

  void EntityChanged() override;
  void LoadValues() override;

  // "Изменить": the receiver of the selected row edited in the "EditDPPropDP" dialog; OK makes
  // the dialog's part the receiver.
  void EditSelected();
  // "Очистить": the selected row's receiver removed.
  void ClearSelected();

 private:
  TDPPropList* PropList() const;
  // The row's receiver column.
  void ShowRow(TKRCustomTreeItem* item);
  void UpdateActions();

  TKRTree* FTree = nullptr;  // children of the panel
  TKRAction* FEditAction = nullptr;
  TKRAction* FClearAction = nullptr;
};

// Registers the receivers panel in the global class list (the module's start; repeatable).
void RegisterDPPropClasses();

}  // namespace kr
