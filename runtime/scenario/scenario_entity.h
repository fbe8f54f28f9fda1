// Scenario entities: a form or desktop is a tree of entities. Each entity is a node with a parent
// and children, an optional control bound through a TControlInterface, optional data sources
// (its own ones, and a reference to one of its form's directory), an edit order among its
// siblings, a link to siblings that follow it when its control moves, a unique name in its form
// and user actions. The tree is stored as an entity tree record (entity_tree_record.h).
//
// The data sources and the client session lie above this file's reach; entities meet them
// through the small interfaces below, which the data-source layer (TCustomDataSource, TDSDirectory)
// and the client session (TClientSession) implement. Until those exist a session makes no data
// source and entity records without data sources load and save.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/class_list.h"
#include "foundation/containers/signals.h"
#include "platform/gui/types.h"
#include "platform/handle_table.h"
#include "runtime/base/bases.h"

namespace kr {

class TConfigStore;
class TCustomValue;
class TControlInterface;
class TKRActionList;
class TKRCustomAction;
class TKRCustomPanel;
class TKRImage;
class TCustomScenarioEntity;
class TScenarioEntity;
class TScenarioSelection;
struct TKRClickRec;

// --- What entities need of the layers above ----------------------------------------------------

// One data source as entities see it; the data-source layer's TCustomDataSource derives from it.
class TScenarioDataSource : public TCoreComponent {
 public:
  using TCoreComponent::TCoreComponent;

  // Fired when the source's selection or state changes.
  virtual TSignal& ChangeSignal() = 0;
  // The source's index in its directory (0 = none).
  virtual int DirectoryIndex() const = 0;
  virtual void SetLoading(bool loading) = 0;
  // Re-reads the links to its masters once a loaded tree is complete.
  virtual void RefreshLinks() = 0;
  // The source's stored form inside its form's entity record.
  virtual void SaveToRecord(TObjMaker& maker) = 0;
  virtual void LoadFromRecord(TObjMaker& maker) = 0;
  // Links the source to a master source of the same session over the attribute address (nil:
  // none); the client session links every source of a form this way. Nothing here. Defined
  // here, not in the entity's source, so that the server's data sources take none of the
  // entity's client code with them.
  virtual void LinkToMaster(TScenarioDataSource* /*master*/, const TCustomValue* /*attrAddress*/) {}
  // What a clipboard copy finds it by: name, class address (a new value cell the caller owns)
  // and the list flag.
  virtual std::string DataSourceName() const = 0;
  virtual PCell ClassAddressCell() const = 0;
  virtual bool IsListSource() const = 0;
  // The caption shown in design captions.
  virtual std::string DataSourceCaption() const = 0;
};

// The data-source directory of a form; the data-source layer's TDSDirectory derives from it.
class TScenarioDSDirectory : public TObject {
 public:
  // Registers the source (given a fresh index when asked).
  virtual void RegisterDataSource(TScenarioDataSource* source, bool freshIndex) = 0;
  virtual int DataSourceCount() const = 0;
  virtual TScenarioDataSource* DataSourceAt(int index) const = 0;
  // The source with that directory index; nil when none.
  virtual TScenarioDataSource* FindByIndex(int index) const = 0;
  // The source with that name, class address (a value cell, compared as stored) and list flag.
  virtual TScenarioDataSource* FindByReference(const std::string& name, PConstCell classAddress,
                                               bool list) const = 0;
};

// What an entity needs of its client session; TClientSession implements it.
class IEntitySession {
 public:
  virtual ~IEntitySession() = default;
  // The component that owns loaded roots when the caller names no owner.
  virtual plat::TComponent* EntityOwner() = 0;
  virtual std::string EntityUserName() const = 0;
  // Run mode: neither design flag of the session is set.
  virtual bool IsRunMode() const = 0;
  virtual TSignal& ModeChangedSignal() = 0;
  virtual TScenarioSelection* Selection() = 0;
  // The designer clicked the entity (point and second point in screen coordinates).
  virtual void SelectEntity(TScenarioEntity* entity, plat::TPoint point,
                            plat::TPoint secondPoint) = 0;
  // A new client data source of the session (the caller owns it).
  virtual std::unique_ptr<TScenarioDataSource> CreateDataSource() = 0;
  // The error notice of a tree that loaded with errors.
  virtual void ShowLoadNotice(const std::string& text) = 0;
};

// A user action that works on a data source (the data-source action interface): the entity
// hands it its data-source reference and itself.
class IDataSourceAction {
 public:
  virtual ~IDataSourceAction() = default;
  virtual void SetActionDataSource(TScenarioDataSource* source) = 0;
  virtual void SetActionEntity(TCustomScenarioEntity* entity) = 0;
};

// A user action that stands for the actions of another entity of the same form (the action
// reference, TKRActionEntityRef): executing it runs, through its resolver, every action of the
// entity named EntityName whose caption equals ActionName.
class IEntityRefAction {
 public:
  virtual ~IEntityRefAction() = default;
  virtual std::string RefEntityName() const = 0;
  virtual std::string RefActionName() const = 0;
  virtual void SetResolver(TCustomScenarioEntity* resolver) = 0;
};

// --- Entity state and option bits ---------------------------------------------------------------

constexpr std::uint8_t kEntityLoading = 0x01;
constexpr std::uint8_t kEntityClipboard = 0x02;
constexpr std::uint8_t kEntityViewBuilt = 0x04;
constexpr std::uint8_t kEntityShownAsForm = 0x08;
constexpr std::uint8_t kEntityForm = 0x10;

constexpr std::uint8_t kEntityFollowDataSource = 0x02;
constexpr std::uint8_t kEntityKeepGuid = 0x04;

// Kinds of the change signal.
constexpr std::intptr_t kChildAdded = 0;
constexpr std::intptr_t kChildRemoved = 1;
constexpr std::intptr_t kChildOrderChanged = 2;

// --- The link --------------------------------------------------------------------------------

// Sibling entities that follow a master's moves: the slave's SlaveID names its master's MasterID.
class TScenarioEntityLink : public TCoreComponent {
 public:
  KR_PUBLISHED(TScenarioEntityLink, plat::TPersistent,
               plat::IntegerProp<&TScenarioEntityLink::FSlaveID, &TScenarioEntityLink::FSlaveID>(
                   "SlaveID", 0),
               plat::IntegerProp<&TScenarioEntityLink::FMasterID,
                                 &TScenarioEntityLink::FMasterID>("MasterID", 0))

  explicit TScenarioEntityLink(TCustomScenarioEntity* entity);
  ~TScenarioEntityLink() override;

  TCustomScenarioEntity* Entity() const { return FEntity; }
  std::int32_t SlaveID() const { return FSlaveID; }
  std::int32_t MasterID() const { return FMasterID; }
  void SetSlaveID(std::int32_t value);
  void SetMasterID(std::int32_t value);

  bool HasMaster() const { return FMasterID != 0; }
  // 1 + the highest MasterID among the siblings (this entity included); 1 when none.
  std::int32_t NextMasterID() const;
  void EnsureMasterID();
  // This entity follows the other one from now on.
  void LinkTo(TCustomScenarioEntity* other);
  TCustomScenarioEntity* FindSibling(std::int32_t id) const;
  // The resolved master; nil when none.
  TCustomScenarioEntity* Master();
  // The slaves, resolved on first need.
  int GetLinkedCount();
  TCustomScenarioEntity* GetLinked(int index);
  // Finds master and slaves among the siblings (once; again after a change of the ids).
  void Resolve();
  // A freed entity leaves the link: forgotten as master, taken out of the slaves.
  void EntityFreed(TCustomScenarioEntity* entity);

 private:
  friend class TCustomScenarioEntity;
  void Unresolve();

  TCustomScenarioEntity* FEntity;
  TCustomScenarioEntity* FMaster = nullptr;
  // Slaves that the link follows; not owned here (entities are owned as components).
  std::vector<TCustomScenarioEntity*> FSlaves;
  bool FMasterResolved = false;
  bool FSlavesResolved = false;
  std::int32_t FSlaveID = 0;
  std::int32_t FMasterID = 0;
};

// --- The entity base ---------------------------------------------------------------------------

class TCustomScenarioEntity : public TCoreComponent {
 public:
  KR_ROOT_CLASS(TCustomScenarioEntity)
  KR_PUBLISHED(TCustomScenarioEntity, plat::TPersistent,
               plat::BooleanProp<&TCustomScenarioEntity::FEditStop,
                                 &TCustomScenarioEntity::FEditStop>("EditStop", false),
               // Always stored: a loaded entity without it would take the next free order.
               plat::IntegerProp<&TCustomScenarioEntity::FEditOrder,
                                 &TCustomScenarioEntity::SetEditOrder>("EditOrder"))

  explicit TCustomScenarioEntity(plat::TComponent* owner = nullptr);
  ~TCustomScenarioEntity() override;

  // --- Tree ---
  TCustomScenarioEntity* ParentEntity() const { return FParent; }
  // Leaves the old parent (siblings renumbered) and joins the new one at the end, with EditOrder
  // set to NextEditOrder. Nothing when unchanged.
  void SetParentEntity(TCustomScenarioEntity* parent);
  int GetChildCount() const { return static_cast<int>(FChildren.size()); }
  TCustomScenarioEntity* GetChild(int index) const;
  // -1 without a parent.
  int GetIndex() const;
  void SetIndex(int index);
  // The nearest entity up the tree, this one included, that owns a data-source directory.
  TCustomScenarioEntity* FindDirectoryOwner();
  // Frees every child entity.
  void FreeChildren();

  // --- Names ---
  const std::string& IdentName() const { return FIdentName; }
  // "Сущность с таким именем уже существует" when another entity of the form has the name.
  void SetIdentName(const std::string& name);
  // The entity of the form (depth first, root first) whose name equals exactly; nil when none
  // or when no entity up the tree owns a directory.
  TCustomScenarioEntity* FindByName(const std::string& name);

  // --- Control ---
  TControlInterface* ControlInterface() const { return FControlInterface.get(); }
  // "Компонент уже назначен" when one is bound already.
  void SetControl(TObject* control);
  TObject* GetControl() const;
  // The entity recorded in a control; nil when none.
  static TCustomScenarioEntity* FindByControl(TObject* control);
  // The panel hosting the children of the parent entity's control.
  TKRCustomPanel* GetParentClientPanel() const;
  const plat::TRect& LastBounds() const { return FLastBounds; }

  // --- Data sources ---
  TScenarioDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TScenarioDataSource* source);
  // A source from GetDataSource, registered in the directory and appended to the own list.
  TScenarioDataSource* AddDataSource(bool freshIndex);
  int OwnDataSourceCount() const { return static_cast<int>(FOwnDataSources.size()); }
  TScenarioDataSource* OwnDataSource(int index) const;
  // Takes an own source out of the list and hands it over (it stays in its directory until it
  // is freed); nil when it is none of the own sources.
  std::unique_ptr<TScenarioDataSource> ExtractDataSource(TScenarioDataSource* source);
  // ownOnly: the own sources of the nearest entity up the tree that has any; else every source
  // of the directory.
  std::vector<TScenarioDataSource*> GetDataSources(bool ownOnly);
  // The directory of the nearest owner (cached).
  TScenarioDSDirectory* GetDirectory();
  TScenarioDSDirectory* OwnDirectory() const { return FOwnDirectory.get(); }
  void SetDirectory(std::unique_ptr<TScenarioDSDirectory> directory);
  // The own data-source reference, else the nearest parent's.
  TScenarioDataSource* FindDataSourceRef() const;
  int DSIndex() const { return FDSIndex; }

  // --- Flags ---
  std::uint8_t Options() const { return FOptions; }
  void SetOptions(std::uint8_t value);
  std::uint8_t State() const { return FState; }
  void SetState(std::uint8_t value);
  void SetStateBits(std::uint8_t bits, bool on);
  bool IsLoading() const { return (FState & kEntityLoading) != 0; }
  bool DesignSelected() const { return FSelected != 0; }
  void SetDesignSelected(bool value);
  bool ShowWhenResolved() const { return FShowWhenResolved != 0; }
  void SetShowWhenResolved(bool value) { FShowWhenResolved = value ? 1 : 0; }

  // --- Edit order ---
  bool EditStop() const { return FEditStop; }
  void SetEditStop(bool value) { FEditStop = value; }
  std::int32_t EditOrder() const { return FEditOrder; }
  // Unless loading, the sibling that had the value takes the old one.
  void SetEditOrder(std::int32_t value);
  // 1 + the highest EditOrder among the parent's children in the edit order; 1 when none.
  std::int32_t NextEditOrder() const;
  // The children sorted by EditOrder get 0, 1, 2, ...
  void RenumberEditOrder();
  std::vector<TCustomScenarioEntity*> GetSortedChildren(bool editOrderOnly) const;
  // The subtree's entities in the edit order, depth first, each level sorted by EditOrder.
  std::vector<TCustomScenarioEntity*> ListEditOrder() const;
  TCustomScenarioEntity* FindFirstEditStop() const;

  // --- Link, signals, actions ---
  TScenarioEntityLink& Link() const { return *FLink; }
  // Fired with (child, kind of change) as the sender and the parameter.
  TSignal& ChangeSignal() { return *FChangeSignal; }
  TKRActionList& EntityActions() const { return *FEntityActions; }
  TKRActionList& UserActions() const { return *FUserActions; }
  void BindUserActions();
  void PublishUserActions();
  // Runs every entity action, whose caption equals the reference's action name, of the entity
  // the reference names.
  void ResolveEntityRef(IEntityRefAction* reference);

  // The first non-zero container kind of this entity and its ancestors; 0 when none.
  int GetDesignMenuKind() const;

  // Makes the control interface once, CreateView, sets the built bit, ViewCreated.
  virtual void BuildView();
  // FreeChildren, DestroyView, frees the control interface, clears the built bit.
  void TearDownView();
  bool ViewBuilt() const { return (FState & kEntityViewBuilt) != 0; }

  // --- Virtual operations ---
  virtual void CreateView() {}
  virtual void DestroyView();
  virtual void ViewCreated() {}
  virtual void ResolveLinks();
  virtual void BindControl();
  virtual void BindDataSource(TScenarioDataSource* oldSource);
  virtual void DataSourceChanged() {}
  virtual void SelectionChanged() {}
  virtual std::unique_ptr<TScenarioDataSource> GetDataSource() { return nullptr; }
  virtual void OptionsChanged(std::uint8_t changed);
  virtual void LoadFromMaker(TObjMaker& maker);
  virtual void SaveToMaker(TObjMaker& maker);
  virtual bool IsInEditOrder() const { return false; }
  virtual void ApplyEditOrder();
  virtual void FlagsChanged(std::uint8_t changed);
  virtual void ChildChanged(TCustomScenarioEntity* child, std::intptr_t kind);
  virtual int GetContainerKind() const { return 0; }
  virtual void LoadConfig(TConfigStore& store) {}
  virtual void SaveConfig(TConfigStore& store) {}
  virtual bool RequestFromOwner(const std::string& text);
  virtual void ShowView();
  // Frees the entity (through FreeEntity).
  virtual void Release();
  // What must run while the whole object still stands, before its destructors (a destructor no
  // longer reaches a descendant's overrides). Empty here.
  virtual void BeforeDestruction() {}
  virtual void DataChanged() {}
  virtual int GetItemKind() const { return 0; }

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  friend class TScenarioEntityLink;
  void RemoveChild(TCustomScenarioEntity* child);
  void AddChild(TCustomScenarioEntity* child);
  void RenumberChildren();
  void ControlBoundsChanged(TObject* sender, std::intptr_t parameter);
  void DataSourceChangedHandler(TObject* sender, std::intptr_t parameter);
  void ConnectDataSource(TScenarioDataSource* source, bool connect);
  void ReadUserActions(TObjMaker& maker);
  void UnpublishUserActions();
  void UserActionsChanged();
  TScenarioDSDirectory* NearestDirectory();
  void CollectEditOrder(std::vector<TCustomScenarioEntity*>& list) const;

  TCustomScenarioEntity* FParent = nullptr;
  std::vector<TCustomScenarioEntity*> FChildren;
  TScenarioDataSource* FDataSource = nullptr;
  std::uint8_t FSelected = 0;
  std::unique_ptr<TControlInterface> FControlInterface;
  std::unique_ptr<TScenarioDSDirectory> FOwnDirectory;
  std::vector<std::unique_ptr<TScenarioDataSource>> FOwnDataSources;
  TScenarioEntityLink* FLink;  // owned as a component
  plat::TRect FLastBounds;
  std::uint8_t FState = 0;
  TSignal* FChangeSignal;  // owned as a component
  std::uint8_t FOptions = 0;
  std::int32_t FDSIndex = 0;
  bool FEditStop = false;
  std::int32_t FEditOrder = 0;
  std::uint8_t FShowWhenResolved = 1;
  TCellHolder FClipboardRef;  // the "CB_DataSource" record, kept until ResolveLinks
  std::string FIdentName;
  TKRActionList* FEntityActions;  // owned as components
  TKRActionList* FUserActions;
  std::vector<TKRCustomAction*> FPublishedActions;
  bool FUserActionsCallbackOff = false;
  // Set while FreeChildren runs: the children leave one by one without renumbering the rest.
  bool FFreeingChildren = false;
};

// --- The client-side entity ------------------------------------------------------------------

class TScenarioEntity : public TCustomScenarioEntity {
 public:
  KR_CLASS(TScenarioEntity, TCustomScenarioEntity)
  KR_PUBLISHED(TScenarioEntity, TCustomScenarioEntity,
               plat::StringProp<&TScenarioEntity::FUserHint, &TScenarioEntity::SetUserHint>(
                   "UserHint"))

  explicit TScenarioEntity(plat::TComponent* owner = nullptr);
  ~TScenarioEntity() override;
  // Saves the per-user settings (option bit 2, a GUID and run mode).
  void BeforeDestruction() override;

  // The own session, else the nearest parent's.
  IEntitySession* GetSession() const;
  void SetSession(IEntitySession* session) { FSession = session; }
  TScenarioEntity* GetParentScenarioEntity() const;
  TScenarioEntity* GetScenarioChild(int index) const;
  bool IsDescendantOf(const TCustomScenarioEntity* entity) const;
  TScenarioEntity* FindEntityOfClass(TClass entityClass);
  TKRImage* Image() const { return FImage.get(); }
  void SetImage(std::unique_ptr<TKRImage> image);
  const std::string& UserHint() const { return FUserHint; }
  void SetUserHint(const std::string& text);
  std::string GetHintText();
  void FocusControl();
  const TGUID& Guid() const { return FGuid; }
  void SetGuid(const TGUID& guid) { FGuid = guid; }
  // A new GUID when none is set and the session is not in run mode.
  void EnsureGuid();
  // The store "<user name>_<GUID as 32 hexadecimal digits>".
  std::unique_ptr<TConfigStore> SettingsStore();
  // Run mode of the session (true without a session).
  bool IsRunMode() const;

  // --- Virtual operations ---
  virtual void RefreshView();
  virtual std::string GetDisplayName() { return ClassType().ClassName(); }
  virtual std::string GetDesignCaption();
  virtual TKRImage* GetImage() { return nullptr; }
  virtual void UserHintChanged() {}
  virtual std::string GetDefaultHint() { return {}; }
  virtual std::string GetKindCaption() { return ClassType().ClassName(); }
  // Whether a designer's click on the chosen entity's control is the entity's own (it acts on it
  // in design mode, as a script button opens its script) rather than a call for the design menu.
  // None here.
  virtual bool TakesDesignClick(const TKRClickRec& click) { return false; }

  void CreateView() override;
  void DestroyView() override;
  void BuildView() override;
  void BindControl() override;
  void BindDataSource(TScenarioDataSource* oldSource) override;
  void SelectionChanged() override;
  std::unique_ptr<TScenarioDataSource> GetDataSource() override;
  void ResolveLinks() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;

 private:
  void ModeChanged(TObject* sender, std::intptr_t parameter);
  void ControlNotified(TObject* sender, std::intptr_t parameter);
  void ClearHintInRunMode();

  IEntitySession* FSession = nullptr;
  std::unique_ptr<TKRImage> FImage;
  std::string FUserHint;
  TGUID FGuid;
};

// --- The designer's selection ------------------------------------------------------------------

class TScenarioSelection : public plat::TComponent {
 public:
  explicit TScenarioSelection(plat::TComponent* owner = nullptr);
  ~TScenarioSelection() override;

  plat::TPoint Point;
  plat::TPoint SecondPoint;

  TScenarioEntity* Selected() const { return FSelected; }
  // An entity whose free has begun (IsEntityGoing) selects nothing and is not added.
  void SetSelected(TScenarioEntity* entity);
  void AddEntity(TScenarioEntity* entity);
  void RemoveEntity(TScenarioEntity* entity);
  int GetCount() const;
  TScenarioEntity* GetItem(int index) const;
  // Iteration from the last item to the first: StartIteration, then NextItem until nil.
  void StartIteration();
  TScenarioEntity* NextItem();
  TSignal& ChangeSignal() { return *FChangeSignal; }
  // The entity's free has begun: it and every entity under it leave the selection now, not when
  // their memory goes, so that nothing reading the selection meanwhile meets them half-destroyed.
  void LetGo(const TCustomScenarioEntity* entity);

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  static void DeferredChange(void* handle);
  static void DeferredDeselect(void* handle);
  void AnnounceChange();
  void DeselectOtherForms();
  // Drops the entities `gone` answers for, the selected one included (the first left is selected
  // then), and announces a change when there was one.
  void Drop(const std::function<bool(const TScenarioEntity*)>& gone);

  TScenarioEntity* FSelected = nullptr;
  std::unique_ptr<std::vector<TScenarioEntity*>> FList;
  TSignal* FChangeSignal;  // owned as a component
  int FIteration = -1;
  plat::TObjectHandle<TScenarioSelection> FHandle{this};
};

// Frees an entity with its subtree: BeforeDestruction first, then the destructor. Entities are
// freed this way (Release, FreeChildren and a parent's destructor do so) so that per-user
// settings are written.
void FreeEntity(TCustomScenarioEntity* entity);
// Whether the entity, or an entity above it, is being freed on this thread: from the end of its
// BeforeDestruction under FreeEntity (from its destructor when it is deleted otherwise) until its
// memory goes. Such an entity is half-destroyed and must not be worked on.
bool IsEntityGoing(const TCustomScenarioEntity* entity);
// Whether some entity is being freed on this thread now.
bool EntityFreeInProgress();

// The entity class list: descendants of TCustomScenarioEntity, found by the names records carry.
TClassList& ScenarioEntityClassList();
// Registers entity classes (the start routine of the modules that bring them).
void RegisterScenarioEntityClasses(std::initializer_list<TClass> classes);

}  // namespace kr
