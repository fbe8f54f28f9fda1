// Property templates: named sets of property values that a designer applies to the selected
// entities in one step. Every entity has the property "Шаблон свойств" (TTemplatePropAdapter)
// whose value is the set of all its current property values; a template picks some of them
// ("used") and has a name. The plug-in keeps the templates across sessions in the configuration
// store and the tool-bar editor offers them in a combo box; choosing one writes its used values
// into every selected entity through the ordinary property adapters.
//
// Stored form (value "Templates" of the configuration store "TPropTemplatePlugin"), one cell tree:
//   root NODE: child i (1..N) = template i, a NODE of exactly two children:
//     child 1  NODE, child j (1..M) = value j, a NODE of exactly three children:
//                child 1  STR   the property's UID
//                child 2  the value cell as the property produced it (empty for no cell; never a
//                         NODE)
//                child 3  BOOL  used (True stored as -1)
//     child 2  STR   the template's name
// A tree without a root, or with a root of no children, is an empty list. The value cell of
// "Шаблон свойств" is one template record (its two children) as a tree of its own. Both are read
// as input: any other kind or count raises "Повреждена запись шаблонов свойств: ..." and changes
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/base/com_props.h"
#include "foundation/cells/cell.h"
#include "foundation/containers/obj_list.h"
#include "foundation/containers/signals.h"
#include "runtime/session/client_plugins.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRButton;
class TKRComboBox;
class TKRPopupMenu;
class TKRTree;
class TKRTreeItem;
class TKREdit;
class TObjMaker;

// The identity of "Шаблон свойств".
inline constexpr const char* kTemplatePropUid = "98E993575A8542CC8E87D90B6BF3CAAF";
inline constexpr const char* kTemplatePropCaption = "Шаблон свойств";
inline constexpr const char* kTemplatePropCategory = "Общие";
// Where the plug-in keeps its list.
inline constexpr const char* kTemplateStoreName = "TPropTemplatePlugin";
inline constexpr const char* kTemplateStoreValue = "Templates";
// The first item of the tool's combo box: no template.
inline constexpr const char* kNoTemplateText = "[ Не по шаблону ]";

// --- Values and templates ------------------------------------------------------------------------

// One stored property value.
class TPropValue : public TObject {
 public:
  TPropValue();
  // The property's UID and its value cell; not used.
  explicit TPropValue(const comprops::TComPropCustom& prop);
  // A copy: UID, a copy of the cell, used.
  TPropValue(const TPropValue& other);
  TPropValue& operator=(const TPropValue&) = delete;
  ~TPropValue() override;

  std::string Uid;
  bool Used = false;
  // The value cell, owned; nil when the property gave none.
  PConstCell Cell() const { return FCell.get(); }
  void SetCell(TCellHolder cell) { FCell = std::move(cell); }

  // The three children of the maker's current node (see the stored form); a damaged record
  // raises and leaves the value as it was.
  void Load(TObjMaker& maker);
  void Save(TObjMaker& maker) const;

 private:
  TCellHolder FCell;
};

// One template: a name and values in insertion order; of several values of one UID only the
// first is looked at.
class TComValues : public TObject {
 public:
  TComValues();
  ~TComValues() override;
  TComValues(const TComValues&) = delete;
  TComValues& operator=(const TComValues&) = delete;

  std::string Name;

  int Count() const { return static_cast<int>(FValues.size()); }
  TPropValue* Value(int index) const { return FValues.at(static_cast<std::size_t>(index)).get(); }
  // Appends the value and answers it.
  TPropValue* Add(std::unique_ptr<TPropValue> value);
  // Appends a value made from the property (not used).
  TPropValue* AddFrom(const comprops::TComPropCustom& prop);
  // Removes and frees every value.
  void Clear() { FValues.clear(); }

  // Name and copies of all values; the old values are dropped.
  void Assign(const TComValues& other);
  // A new template assigned from this one; nil gives nil.
  static std::unique_ptr<TComValues> Clone(const TComValues* values);
  // The first value of the UID; nil when none.
  TPropValue* Find(const std::string& uid) const;
  // Every used value of the template has a value of its UID in values with the same cell
  // (a template without used values matches anything).
  static bool Matches(const TComValues& templ, const TComValues& values);

  // The record at the maker's current node: child 1 the values, child 2 the name. A damaged
  // record raises and leaves the template as it was.
  void Load(TObjMaker& maker);
  void Save(TObjMaker& maker) const;
  // The record as a new packed cell tree (the caller owns it).
  TCellHolder SaveToCell() const;
  // The record from a cell tree; a cell that is no well-formed tree raises.
  void LoadFromCell(PConstCell cell);

 private:
  std::vector<std::unique_ptr<TPropValue>> FValues;
};

// The template list; it owns its templates.
class TTemplateList : public TObjList {
 public:
  TTemplateList();
  ~TTemplateList() override;

  TComValues* Template(int index) const;
  // Appends the template and answers it.
  TComValues* Add(std::unique_ptr<TComValues> templ);
  // Removes the template at the index and frees it.
  void DeleteTemplate(int index) { Delete(index); }
  // Cleared, then a clone of every template of the other list, in order.
  void Assign(const TTemplateList& other);
  // Cleared, then one template per child of the root, in child order; a damaged tree raises and
  // leaves the list as it was.
  void LoadFromCell(PConstCell cell);
  // A new packed tree with one child per template, in list order.
  TCellHolder SaveToCell() const;
};

// --- The property and its adapter ----------------------------------------------------------------

class TCPropTemplate : public comprops::TComPropCustom {
 public:
  KR_CLASS(TCPropTemplate, comprops::TComPropCustom)
  TCPropTemplate();
  TCPropTemplate(std::string uid, std::string category, std::string icon = {},
                 std::string caption = {});
  ~TCPropTemplate() override;

  // The template, owned; nil until set.
  TComValues* Values() const { return FValues.get(); }
  // Takes the template (nil allowed) and refreshes the editors, every time.
  void SetValues(std::unique_ptr<TComValues> values);
  // Takes the template without refreshing: an editor's write of the user's choice.
  void WriteValues(std::unique_ptr<TComValues> values) { FValues = std::move(values); }

  // None: the property list shows no editor for a template.
  comprops::TListPropEditor* CreateListEditor(plat::TComponent* owner) override;
  comprops::TTBPropEditor* CreateBarEditor(plat::TComponent* owner) override;
  // SetValues(a clone of the other's template); another class raises.
  void AssignValue(const comprops::TComPropCustom& other) override;
  // The template record as a new tree; nil without a template.
  TCellHolder GetValueCell() const override;
  // Nil: no template; else a template loaded from the record (a damaged one raises and the
  // value stays).
  void SetValueCell(PConstCell cell) override;

 private:
  std::unique_ptr<TComValues> FValues;
};

// Accepts every entity; one property "Шаблон свойств". Reading collects the values of all the
// entity's other properties (none used); writing applies the used values of the template.
class TTemplatePropAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TTemplatePropAdapter, comprops::TComPropAdapter)
  TTemplatePropAdapter();

  TCPropTemplate* TemplateProp() const { return FProp; }

  void ReadProp(comprops::TComPropCustom* prop) override;
  // Every used value of the template whose UID the entity has goes into that property and its
  // adapter writes it; a value that does not fit its property raises the property's conversion
  // error and the values after it are not applied.
  void WriteProp(comprops::TComPropCustom* prop) override;
  bool Accepts(TObject* object) const override { return true; }

 private:
  TCPropTemplate* FProp = nullptr;  // kept by the adapter or the list that took it
};

// Collects the values of every property of the entity that the manager offers, apart from
// templates, read from the entity; nothing without a manager.
std::unique_ptr<TComValues> CollectEntityValues(comprops::TPropMan* manager, TObject* entity);
// Applies the template's used values to the entity's properties (see WriteProp).
void ApplyEntityValues(comprops::TPropMan* manager, TObject* entity, const TComValues& values);

// --- The plug-in ---------------------------------------------------------------------------------

class TPropTemplatePlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TPropTemplatePlugin, TCoreClientPlugin)
  // Empty list; becomes the single instance.
  explicit TPropTemplatePlugin(plat::TComponent* owner = nullptr);
  ~TPropTemplatePlugin() override;

  // The single instance; nil when none lives.
  static TPropTemplatePlugin* Instance();

  TTemplateList& Templates() { return FTemplates; }
  // Fired by NotifyChanged.
  TSignal& ChangedSignal() { return *FChanged; }
  void NotifyChanged();

  // Loads the stored list when the store holds one. A damaged stored list is written to the
  // client's log and leaves the list empty; it is then kept in the store until the list is
  // changed, so that closing the session does not replace it by the empty list.
  void SessionOpened() override;
  // Saves the list (the store writes only when the value differs).
  void SessionClosing() override;

  // The list from the store (a missing value leaves it as it is); a damaged value raises.
  void LoadTemplates();
  void SaveTemplates();
  // The error of the last load; empty after a good one.
  const std::string& LoadError() const { return FLoadError; }

 private:
  TTemplateList FTemplates;
  std::unique_ptr<TSignal> FChanged;
  std::string FLoadError;
  bool FChangedSinceLoad = false;
};

// --- The tool-bar editor -------------------------------------------------------------------------

// A combo box of the plug-in's templates with a button for the template dialogs.
class TTemplateTBEditor : public comprops::TTBPropEditor {
 public:
  explicit TTemplateTBEditor(plat::TComponent* owner = nullptr);
  ~TTemplateTBEditor() override;

  TKRComboBox* Combo() const { return FCombo; }
  TKRButton* EditButton() const { return FEditButton; }
  TKRPopupMenu* Menu() const { return FMenu; }
  TKRAction* AddAction() const { return FAddAction; }
  TKRAction* ListAction() const { return FListAction; }

  // "[ Не по шаблону ]", then one item per template of the plug-in's list (data: position + 1).
  void Fill();
  // The first item whose template matches the property's template; else the first item.
  void ShowValue() override;
  void UpdateState() override;
  plat::TControl* GetControl() override;

  // "Добавить шаблон": a clone of the property's template, named in the edit dialog, appended.
  void AddTemplate();
  // "Редактировать список шаблонов": the plug-in's list edited as a copy in the list dialog.
  void EditTemplateList();

 private:
  void Picked();
  void PopupMenu();
  void PluginChanged(TObject* sender, std::intptr_t parameter);

  TKRComboBox* FCombo = nullptr;
  TKRButton* FEditButton = nullptr;
  TKRPopupMenu* FMenu = nullptr;
  TKRAction* FAddAction = nullptr;
  TKRAction* FListAction = nullptr;
  std::unique_ptr<TSignalConnections> FConnections;
  bool FShowing = false;
};

// --- The dialogs ---------------------------------------------------------------------------------

// Edits one template given to it (not owned): its name and which values are used.
class TTemplateEditDialog : public TKRPropDialog {
 public:
  explicit TTemplateEditDialog(plat::TComponent* owner = nullptr);
  ~TTemplateEditDialog() override;

  void SetTemplate(TComValues* templ) { FTemplate = templ; }
  TComValues* Template() const { return FTemplate; }

  TKREdit* NameEdit() const { return FName; }
  TKRTree* AvailableList() const { return FAvailable; }
  TKRTree* SelectedList() const { return FSelected; }
  TKRAction* SelectAction() const { return FSelectAction; }
  TKRAction* UnselectAction() const { return FUnselectAction; }
  TKRButton* SelectButton() const { return FSelectButton; }
  TKRButton* UnselectButton() const { return FUnselectButton; }

  // Fills the lists and the name (on first show).
  void LoadValues() override;
  // The template's name := the edit's text.
  void ApplyValues() override;

  // The text an item of the value shows: the display caption of the registered property of its
  // UID, else the UID itself.
  std::string ValueCaption(const TPropValue& value) const;

 private:
  void Fill();
  void MoveSelected(bool select);
  void UpdateActions();

  TComValues* FTemplate = nullptr;
  TKREdit* FName = nullptr;
  TKRTree* FAvailable = nullptr;
  TKRTree* FSelected = nullptr;
  TKRAction* FSelectAction = nullptr;
  TKRAction* FUnselectAction = nullptr;
  TKRButton* FSelectButton = nullptr;
  TKRButton* FUnselectButton = nullptr;
  std::unique_ptr<comprops::TPropList> FAllProps;
};

// Edits a template list given to it (not owned), with a source template for new ones.
class TTemplListDialog : public TKRPropDialog {
 public:
  explicit TTemplListDialog(plat::TComponent* owner = nullptr);
  ~TTemplListDialog() override;

  void SetList(TTemplateList* list) { FList = list; }
  // The dialog keeps a copy; nil gives new templates without values.
  void SetSource(const TComValues* source) { FSource = TComValues::Clone(source); }

  TKRTree* NamesList() const { return FNames; }
  TKRAction* CreateAction() const { return FCreateAction; }
  TKRAction* EditAction() const { return FEditAction; }
  TKRAction* DeleteAction() const { return FDeleteAction; }
  // The tool bar's buttons of the three actions, in that order.
  TKRButton* ActionButton(int index) const { return FButtons.at(static_cast<std::size_t>(index)); }

  void LoadValues() override;

  void CreateTemplate();
  void EditTemplate();
  void DeleteTemplate();

 private:
  void Fill();
  void UpdateActions();
  // The selected item and its template's position; nil when nothing is selected.
  TKRTreeItem* SelectedItem(int& position) const;

  TTemplateList* FList = nullptr;
  std::unique_ptr<TComValues> FSource;
  TKRTree* FNames = nullptr;
  TKRAction* FCreateAction = nullptr;
  TKRAction* FEditAction = nullptr;
  TKRAction* FDeleteAction = nullptr;
  std::vector<TKRButton*> FButtons;
};

// The adapter with the global property manager and the plug-in in the client plug-in class list
// (repeatable).
void RegisterTemplatePropAdapter(comprops::TPropMan& manager);
void RegisterTemplatePluginClasses();

}  // namespace kr
