// The item templates of the data tree: a label puts one fixed text node into its level; a
// data-source list puts the objects of a data source into its level, one node per object. Below
// each node list a list template keeps a group with its own data source, a copy of the
// template's whose master links are bound to the objects of the ancestor nodes, so that every
// branch shows the objects that belong to its parent; with a recursive reference the template
// nests its own objects under each other. Selecting a node moves the template's data source to
// the node's object; the list template creates, edits and deletes objects through object forms.
//
// Label record, after the template base's: "Text" STR.
// List record, after the template base's:
//   "DSIndex"        INT, the directory index of the template's data source (0: none)
//   "DeleteEnabled"  BOOL
//   "FormLoadOpts"   the form load options' record; only when present and not all at defaults
//   "RecursiveRef"   the attribute address as a value cell; only when set
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/trees/tree_custom.h"
#include "components/trees/tree_fields.h"
#include "foundation/containers/obj_list.h"
#include "platform/handle_table.h"

namespace kr {

class TClDataSource;
class TClientSetting;
class TDPTreeItemDSListCustom;
class TDSListGroup;
class TDSListGroups;
class TDSSelectCombo;
class TFormLoadOptions;
class TKRAction;
class TKRCheckBox;
class TKRCustomTreeItem;
class TKREdit;
class TKRTreeItemList;
class TOMAttrAddr;
class TOMDObjAddr;
class TSCModalFormCaller;
class TSignalConnections;

// Stored keys.
inline constexpr const char* kLabelTextKey = "Text";
inline constexpr const char* kDSListIndexKey = "DSIndex";
inline constexpr const char* kDSListDeleteKey = "DeleteEnabled";
inline constexpr const char* kDSListFormOptsKey = "FormLoadOpts";
inline constexpr const char* kDSListRecursiveKey = "RecursiveRef";

// Class captions and images.
inline constexpr const char* kLabelClassCaption = "Текстовая метка";
inline constexpr const char* kLabelClassImage = "caption";
inline constexpr const char* kDSListClassCaption = "Список объектов";
inline constexpr const char* kDSListClassImage = "scroll";

// The design node of a list template.
inline constexpr const char* kDSListDesignText = "Список \"%s\"";
inline constexpr const char* kDSListDesignImage = "list";

// The list template's actions.
inline constexpr const char* kDSListSelectCaption = "Выбрать";
inline constexpr const char* kDSListSelectImage = "res>ok";
inline constexpr const char* kDSListCreateInsideCaption = "Создать внутри";
inline constexpr const char* kDSListCreateHereCaption = "Создать в этом списке";
inline constexpr const char* kDSListCreateImage = "new";
inline constexpr const char* kDSListModifyCaption = "Изменить";
inline constexpr const char* kDSListModifyImage = "edit";
inline constexpr const char* kDSListDeleteCaption = "Удалить";
inline constexpr const char* kDSListDeleteImage = "res>cancel";
inline constexpr const char* kDSListPropsCaption = "Свойства";
inline constexpr const char* kDSListPropsImage = "view";
// The create captions after the data source.
inline constexpr const char* kDSListCreateClassCaption = "Создать \"%s\"";
inline constexpr const char* kDSListCreateHereClassCaption = "Создать \"%s\" в этом списке";
// The delete question.
inline constexpr const char* kDSListDeleteTitle = "Удаление";
inline constexpr const char* kDSListDeleteQuestion = "Продолжить ?";
// The debug text.
inline constexpr const char* kDSListDebugText = "%s, DS=%s, Lv=%d";

// A group's data source reads all its rows.
inline constexpr std::int32_t kDSListAllRows = 2147483647;

// --- Label ----------------------------------------------------------------------------------------

class TDPTreeItemLabel : public TDPTreeItemCustom {
 public:
  KR_CLASS(TDPTreeItemLabel, TDPTreeItemCustom)
  explicit TDPTreeItemLabel(plat::TComponent* owner = nullptr);
  ~TDPTreeItemLabel() override;

  const std::string& Text() const { return FText; }
  void SetText(const std::string& value) { FText = value; }

  void Assign(const TObject* source) override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;
  // One node with the text, unless one of this template is in the list already.
  void BuildItems(TKRTreeItemList* list) override;
  void ShowItem(TKRCustomTreeItem* node) override;
  // "Свойства метки" placed at the target.
  bool EditProps(TObject* target) override;
  std::string ClassCaption() const override;
  std::string ClassImageName() const override;

 private:
  std::string FText;
};

// --- Object records and groups -------------------------------------------------------------------

// The record every node of a list template carries (owned by its node).
class TDSListItemRec : public TDPTreeNodeRec {
 public:
  // Joins the group's records (nil: none).
  TDSListItemRec(TDSListGroup* group, std::unique_ptr<TOMDObjAddr> objAddr);
  // Leaves its group's records.
  ~TDSListItemRec() override;

  TDSListGroup* Group() const { return FGroup; }
  const TOMDObjAddr* ObjAddr() const { return FObjAddr.get(); }
  // The check stamp and the children-built flag are the node record base's (tree_custom.h).

 private:
  friend class TDSListGroup;
  TDSListGroup* FGroup;
  std::unique_ptr<TOMDObjAddr> FObjAddr;
};

// The objects of one template below one node list: the list's items are the records of its
// nodes (not owned).
class TDSListGroup : public TObjList {
 public:
  TDSListGroup(TDPTreeItemDSListCustom* itemTemplate, TKRTreeItemList* nodeList);
  // The records forget it, it leaves every collection holding it, its data source (leaving the
  // form's directory and the entity's data-source list) and its field copies are freed.
  ~TDSListGroup() override;

  TDPTreeItemDSListCustom* Template() const { return FTemplate; }
  TKRTreeItemList* NodeList() const { return FNodeList; }
  // Owned; nil once freed elsewhere.
  TClDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TClDataSource* source);
  // The copies of the template's fields, each bound to the group's data source.
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TDPItemField* Field(int index) const { return FFields.at(static_cast<std::size_t>(index)).get(); }
  void AddField(std::unique_ptr<TDPItemField> field);

 private:
  friend class TDSListGroups;
  friend class TDSListItemRec;
  // Frees the data source (it leaves the directory and the entity first).
  void DropDataSource();
  void SourceFreed(TObject* sender, std::intptr_t parameter);

  TDPTreeItemDSListCustom* FTemplate;
  TKRTreeItemList* FNodeList;
  TClDataSource* FDataSource = nullptr;
  std::vector<std::unique_ptr<TDPItemField>> FFields;
  std::vector<TDSListGroups*> FCollections;
  std::unique_ptr<TSignalConnections> FConnections;
};

// A collection of groups: owning (a node list's: freed with the list) or not (a template's).
class TDSListGroups : public TObjList {
 public:
  explicit TDSListGroups(bool owning);
  // Its groups forget it; an owning collection frees them.
  ~TDSListGroups() override;

  TDSListGroup* Group(int index) const { return static_cast<TDSListGroup*>(Get(index)); }
  void AddGroup(TDSListGroup* group);
  // The group of the template; nil when none.
  TDSListGroup* FindTemplate(const TDPTreeItemDSListCustom* itemTemplate) const;
  // The group whose data source is the source; nil when none.
  TDSListGroup* FindSource(const TClDataSource* source) const;
  // Frees every group (also for a collection that does not own them).
  void FreeGroups();

 private:
  friend class TDSListGroup;
  // Takes the group out without freeing it.
  void Forget(TDSListGroup* group);

  bool FOwning;
};

// The group collection of a node list, made and attached to the list when missing.
TDSListGroups* NodeListGroups(TKRTreeItemList* list, bool make);

// --- Data-source list ----------------------------------------------------------------------------

class TDPTreeItemDSListCustom : public TDPTreeItemCustom {
 public:
  KR_CLASS(TDPTreeItemDSListCustom, TDPTreeItemCustom)
  explicit TDPTreeItemDSListCustom(plat::TComponent* owner = nullptr);
  // Frees its groups (with their data sources), the form caller and the options.
  ~TDPTreeItemDSListCustom() override;

  // --- Stored settings ---
  std::int32_t DSIndex() const { return FDSIndex; }
  void SetDSIndex(std::int32_t value) { FDSIndex = value; }
  bool DeleteEnabled() const { return FDeleteEnabled; }
  void SetDeleteEnabled(bool value) { FDeleteEnabled = value; }
  TFormLoadOptions* FormLoadOptions() const { return FFormOptions.get(); }
  void SetFormLoadOptions(std::unique_ptr<TFormLoadOptions> options);
  // Made from the data source's class when missing; nil without a class.
  TFormLoadOptions* EnsureFormLoadOptions();
  const TOMAttrAddr* RecursiveRef() const { return FRecursiveRef.get(); }
  void SetRecursiveRef(std::unique_ptr<TOMAttrAddr> address);

  // --- Data source ---
  // Resolved from the index on first need (the form's directory entry as a client data source).
  TClDataSource* ResolveDataSource();
  TClDataSource* DataSource() const { return FDataSource; }
  // Leaves the previous source, follows the new one's first rows, takes its directory index
  // (0 for none) and runs UpdateActions.
  void SetDataSource(TClDataSource* source);

  // --- State ---
  TKRAction* SelectAction() const { return FSelectAction; }
  TKRAction* CreateInsideAction() const { return FCreateInsideAction; }
  TKRAction* CreateHereAction() const { return FCreateHereAction; }
  TKRAction* ModifyAction() const { return FModifyAction; }
  TKRAction* DeleteAction() const { return FDeleteAction; }
  TKRAction* PropsAction() const { return FPropsAction; }
  TSCModalFormCaller* FormCaller() const { return FFormCaller.get(); }
  // The template's groups (not owned).
  TDSListGroups& Groups() const { return *FGroups; }
  bool Ready() const { return FReady; }
  TKRTreeItemList* LastNodeList() const { return FLastNodeList; }
  bool Recursion() const { return FRecursion; }

  // --- Groups ---
  // The list's group of this template, made (with its data source and field copies) when
  // missing.
  TDSListGroup* EnsureGroup(TKRTreeItemList* list);
  // A new client data source of the entity for a group under the owner node (nil: the top
  // level), registered in the form's directory and the entity's data-source list, with the
  // template's settings and its master links bound to the ancestor nodes' objects. On an error
  // it is freed and the error passed on.
  TClDataSource* MakeGroupDataSource(TKRCustomTreeItem* ownerNode);
  // The fill of the group whose data source sent the rows.
  void FillGroup(TClDataSource* source);
  // Whether the node carries a record of one of this template's groups.
  bool IsOwnNode(const TKRCustomTreeItem* node) const;
  // The object of the node's record; nil when none.
  static const TOMDObjAddr* NodeObject(const TKRCustomTreeItem* node);
  // The action visibility for the selected node (nil: none).
  void UpdateActionVisibility(TKRCustomTreeItem* selected);

  // --- Object operations (the actions' handlers) ---
  void SelectObject();
  // Inside the selected node (here false) or beside it (true).
  void CreateObject(bool here);
  void ModifyObject();
  void DeleteObject();

  // --- Virtual operations introduced here, in slot order ---
  // A new node under the parent; nil here.
  virtual TKRCustomTreeItem* CreateTreeItem(TObject* parent);
  // After a node's fields were shown from the row of the group's data source; nothing here.
  virtual void RowUpdated(TKRCustomTreeItem* node, std::int32_t rowIndex) {}
  // The captions of the two create actions.
  virtual void UpdateActions();
  // After a group was made; nothing here.
  virtual void GroupCreated(TDSListGroup* group) {}

  // --- Template operations ---
  void Assign(const TObject* source) override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void FieldsChanged() override;
  void AddMenuItems(TKRPopupMenu* menu) override;
  void AddActions(TKRActionList* list) override;
  void SelectionChanged(TKRCustomTreeItem* node) override;
  void ResetSource() override;
  TClDataSource* GetDataSource() override;
  bool HasData(TKRTreeItemList* list) override;
  std::string GetDebugText() override;
  void BuildItems(TKRTreeItemList* list) override;
  void ShowItem(TKRCustomTreeItem* node) override;
  bool HasChildTemplates() override;
  void ItemSelected(TKRCustomTreeItem* node) override;
  // "Свойства списка объектов" placed at the target.
  bool EditProps(TObject* target) override;
  std::string ClassCaption() const override;
  std::string ClassImageName() const override;
  TKRCustomAction* GetDefaultAction() override;
  void ExpandItem(TKRCustomTreeItem* node) override;
  void CheckChildren(TKRCustomTreeItem* node) override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  // Follows the source's change signal until its next rows arrive (FirstRows).
  void ArmFirstRows();
  void FirstRows(TObject* sender, std::intptr_t parameter);
  void GroupRows(TObject* sender, std::intptr_t parameter);
  // Design mode: groups and the ready state dropped.
  void DropGroups();
  // The form caller for a create or modify run; nil while one is open.
  TSCModalFormCaller* StartFormCaller(std::uint8_t mode);
  // Frees the finished form caller (a deferred call; the template by handle).
  static void ReleaseFormCaller(void* handle);
  // The list is the tree control's top level or a child list of one of its nodes.
  bool IsLiveList(const TKRTreeItemList* list) const;
  // The client setting of the entity's form; nil when none.
  TClientSetting* ClientSetting() const;

  std::int32_t FDSIndex = 0;
  bool FDeleteEnabled = false;
  std::unique_ptr<TFormLoadOptions> FFormOptions;
  std::unique_ptr<TOMAttrAddr> FRecursiveRef;
  TClDataSource* FDataSource = nullptr;
  TKRAction* FSelectAction = nullptr;  // owned as components of the template
  TKRAction* FCreateInsideAction = nullptr;
  TKRAction* FCreateHereAction = nullptr;
  TKRAction* FModifyAction = nullptr;
  TKRAction* FDeleteAction = nullptr;
  TKRAction* FPropsAction = nullptr;
  std::unique_ptr<TSCModalFormCaller> FFormCaller;
  std::unique_ptr<TDSListGroups> FGroups;
  bool FReady = false;
  TKRTreeItemList* FLastNodeList = nullptr;
  bool FRecursion = false;
  std::unique_ptr<TSignalConnections> FSourceConnection;
  std::unique_ptr<TSignalConnections> FGroupConnections;
  plat::TObjectHandle<TDPTreeItemDSListCustom> FHandle{this};
};

class TDPTreeItemDSList : public TDPTreeItemDSListCustom {
 public:
  KR_CLASS(TDPTreeItemDSList, TDPTreeItemDSListCustom)
  using TDPTreeItemDSListCustom::TDPTreeItemDSListCustom;

  // A TKRTreeItem.
  TKRCustomTreeItem* CreateTreeItem(TObject* parent) override;
};

// Registers the template classes in the global class list (the module's start).
void RegisterTreeItemClasses();

}  // namespace kr
