// The place-entity wizard: the designer chooses attributes of a form's data source (or of classes
// reached from it) and the system creates a fitting entity for each: a data field of one of the
// registered field classes, a class panel that shows a referenced object, a grid over a list
// attribute, a table of a page report or a vertical list of a text report.
//
// Small "view" objects decide which kinds of entity fit an attribute and create them; the wizard
// "Размещение сущности" offers them; the plug-in "Компоненты объектной модели" holds the design
// actions "PlaceAction" and "SEPropsAction" and its mapper offers them.
//
// The class panel is the scenario designer's decoration panel, made by its class name through
// the entity class list; the report items come from the reporting module through the components'
// services part. While either is missing, the view that needs it accepts nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/data/data_field.h"
#include "components/data/data_part.h"
#include "metadata/addr/om_addr.h"
#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TClDataSource;
class TClientSession;
class TDSSelectCombo;
class TKRCheckBox;
class TKRSpacer;
class TKRTree;
class TOMAttr;
class TOMTreeManager;
class TOMTypeHierarchyTreeManager;
class TScenarioEntity;

inline constexpr const char* kPlaceEntityAction = "PlaceAction";
inline constexpr const char* kEntityPropsAction = "SEPropsAction";
// The scenario designer's decoration actions the mapper offers, in that order.
inline constexpr const char* kCreatePanelAction = "CreatePanelAction";
inline constexpr const char* kCreateImageAction = "CreateImageAction";
inline constexpr const char* kCreateShapeAction = "CreateShapeAction";
// The class name of the decoration panel a class panel is.
inline constexpr const char* kDecorPanelClass = "TDecorPanel";

// Messages.
inline constexpr const char* kNoPlaceDataSource = "Нет источника данных";
inline constexpr const char* kNoSuitableField =
    "Не удалось найти поле ввода/вывода подходящего типа";
inline constexpr const char* kPanelWithFunction =
    "Создание панели с поддержкой функии выхода пока не поддерживается";
inline constexpr const char* kTableWithFunction =
    "Создание таблицы с поддержкой функии выхода пока не поддерживается";
inline constexpr const char* kElementOfNonArray = "IDE <> 0 and Struct <> vsArray";
inline constexpr const char* kNoFunctionItem = "[Нет функции]";

// The design changes the session records.
inline constexpr const char* kPlaceEntityChange = "Размещение сущности";
inline constexpr const char* kEntityPropsChange = "Свойства сущности";

// The value a view is asked to accept: the value physics byte, the atom value class (object
// references: the address value class) and the value's type.
using TPlaceValueKind = TDPValueType;

// What a view gets to create an entity. Nothing is owned.
struct TPlaceRecord {
  // The data source chosen in the wizard.
  TClDataSource* Master = nullptr;
  // The entity that receives the new entity.
  TScenarioEntity* Parent = nullptr;
  const TOMAttrAddr* AttrAddr = nullptr;
  // The class chosen on the wizard's second page; nil when none.
  const TOMTypeAddr* RefinedClass = nullptr;
  // The outgoing functional applied to the attribute (0: none).
  std::int32_t OutFunc = 0;
};

// --- Views -----------------------------------------------------------------------------------

class TPlaceAttrView : public TObject {
 public:
  KR_ROOT_CLASS(TPlaceAttrView)
  ~TPlaceAttrView() override = default;

  // The caption and image shown in the field-type list.
  virtual std::string GetCaption() const = 0;
  virtual std::string GetImageName() const = 0;
  virtual bool AcceptsValueKind(const TPlaceValueKind& value) const = 0;
  // Whether the view's entity may be placed on the parent.
  virtual bool CanPlaceIn(TCustomScenarioEntity* parent) const = 0;
  // A new entity under the record's parent, its view built (not yet placed or shown). A step
  // that fails frees what was made and passes the error on.
  virtual TScenarioEntity* CreateEntity(const TPlaceRecord& record) = 0;
  // The sort key of the field-type list (ascending).
  virtual int GetOrder() const { return 2; }
};

// A data field of one registered field class, with an attribute part.
class TDFView : public TPlaceAttrView {
 public:
  KR_CLASS(TDFView, TPlaceAttrView)
  // Nil for a class that is no field class or cannot be made.
  static std::unique_ptr<TDFView> Create(TClass fieldClass);

  TClass FieldClass() const { return FFieldClass; }

  std::string GetCaption() const override;
  std::string GetImageName() const override;
  bool AcceptsValueKind(const TPlaceValueKind& value) const override;
  bool CanPlaceIn(TCustomScenarioEntity* parent) const override;
  TScenarioEntity* CreateEntity(const TPlaceRecord& record) override;
  int GetOrder() const override;

 private:
  TDFView(TClass fieldClass, TFieldSample sample);

  TClass FFieldClass;
  TFieldSample FSample;  // answers the class operations
};

// The decoration panel showing a referenced object through a data source of its own.
class TDFClassPanel : public TPlaceAttrView {
 public:
  KR_CLASS(TDFClassPanel, TPlaceAttrView)
  std::string GetCaption() const override { return "Панель класса"; }
  std::string GetImageName() const override { return "panel:classes"; }
  // The object-address class, while the decoration panel's class is registered.
  bool AcceptsValueKind(const TPlaceValueKind& value) const override;
  bool CanPlaceIn(TCustomScenarioEntity* parent) const override;
  TScenarioEntity* CreateEntity(const TPlaceRecord& record) override;
};

// A grid over a list attribute on a designer form.
class TDFGrid : public TPlaceAttrView {
 public:
  KR_CLASS(TDFGrid, TPlaceAttrView)
  std::string GetCaption() const override { return "Таблица"; }
  std::string GetImageName() const override { return "grid"; }
  bool AcceptsValueKind(const TPlaceValueKind& value) const override;
  bool CanPlaceIn(TCustomScenarioEntity* parent) const override;
  TScenarioEntity* CreateEntity(const TPlaceRecord& record) override;
};

// A table of a page report, with a header, a line and a footer panel.
class TDFReportGrid : public TPlaceAttrView {
 public:
  KR_CLASS(TDFReportGrid, TPlaceAttrView)
  std::string GetCaption() const override { return "Отчетная таблица"; }
  std::string GetImageName() const override { return "grid"; }
  // A list, while the reporting module makes report items.
  bool AcceptsValueKind(const TPlaceValueKind& value) const override;
  bool CanPlaceIn(TCustomScenarioEntity* parent) const override;
  TScenarioEntity* CreateEntity(const TPlaceRecord& record) override;
};

// A vertical list of a text report.
class TDFRepTextVertTable : public TPlaceAttrView {
 public:
  KR_CLASS(TDFRepTextVertTable, TPlaceAttrView)
  std::string GetCaption() const override { return "Вертикальный список"; }
  std::string GetImageName() const override { return "grid"; }
  bool AcceptsValueKind(const TPlaceValueKind& value) const override;
  bool CanPlaceIn(TCustomScenarioEntity* parent) const override;
  TScenarioEntity* CreateEntity(const TPlaceRecord& record) override;
};

using TPlaceViewList = std::vector<std::unique_ptr<TPlaceAttrView>>;

// The views in the wizard's order: one TDFView per data-field class in list order, then the
// class panel, the grid, the report table and the vertical list.
TPlaceViewList MakePlaceViews();

// The views that can show the attribute (element: the address names one element of a list
// attribute; "IDE <> 0 and Struct <> vsArray" when the attribute is no array) on the parent,
// after the outgoing functional (0: none), sorted by GetOrder. Empty when the attribute has no
// value class (or the functional gives none).
std::vector<TPlaceAttrView*> SuitableViews(const std::vector<TPlaceAttrView*>& views,
                                           const TOMAttrAddr& attribute, bool element,
                                           TCustomScenarioEntity* parent, std::int32_t outFunc);

// --- The wizard ------------------------------------------------------------------------------

class TOMDesignPlaceEntityDialog : public TKRMasterDialog {
 public:
  explicit TOMDesignPlaceEntityDialog(plat::TComponent* owner = nullptr);
  ~TOMDesignPlaceEntityDialog() override;

  // What the wizard offers (not owned): the data sources, the one chosen first, the entity that
  // will hold the new entities and the views.
  void SetDataSources(const std::vector<TClDataSource*>& sources) { FDataSources = sources; }
  void SetChosenSource(TClDataSource* source) { FChosenSource = source; }
  void SetParentEntity(TScenarioEntity* parent) { FParentEntity = parent; }
  void SetViews(const std::vector<TPlaceAttrView*>& views) { FViews = views; }

  // --- The controls ---
  TDSSelectCombo* SourceCombo() const { return FSourceCombo; }
  TKRTree* AttrTree() const { return FAttrTree; }
  TKRTree* FuncList() const { return FFuncList; }
  TKRTree* TypeList() const { return FTypeList; }
  TKRTree* ClassTree() const { return FClassTree; }
  TKRCheckBox* MoreCheck() const { return FMoreCheck; }
  TOMTreeManager* AttrManager() const { return FAttrManager; }
  TKRMasterPage* AttrPage() const { return FAttrPage; }
  TKRMasterPage* ClassPage() const { return FClassPage; }

  // --- The choice ---
  TClDataSource* ChosenSource() const { return FChosenSource; }
  // Copies of the chosen attribute addresses in the order chosen.
  std::vector<std::unique_ptr<TOMAttrAddr>> ChosenAttrs();
  std::int32_t ChosenFunc() const { return FChosenFunc; }
  // The view of the chosen field type; nil when none is chosen (after OK: the one kept then).
  TPlaceAttrView* ChosenView() const;
  // A copy of the class chosen on the second page; nil when none.
  std::unique_ptr<TOMTypeAddr> RefinedClass() const;
  // Exactly one attribute is chosen and its type is a user class with descendants.
  bool NeedsRefinement();

  // --- The master dialog ---
  TKRMasterPage* NextPage() override;
  // Entering the second page fills its class tree.
  void ChangePage(TKRMasterPage* page) override;
  void LoadValues() override;
  void ApplyValues() override;
  void UpdateOK();

 private:
  void MoreChanged();
  void RebuildAttrTree();
  void SourceChanged();
  void AttrsChanged();
  void FuncChanged();
  void FillFuncList();
  void FillTypeList();
  void EnterClassPage();
  // A double click or Enter in a list finishes while finishing is enabled.
  void ListConfirmed();
  bool ItemSelectable(TKRCustomTreeItem* item);

  std::vector<TClDataSource*> FDataSources;
  TClDataSource* FChosenSource = nullptr;
  TScenarioEntity* FParentEntity = nullptr;
  std::vector<TPlaceAttrView*> FViews;
  std::int32_t FChosenFunc = 0;
  TPlaceAttrView* FOkView = nullptr;  // the view kept by OK
  bool FOkDone = false;
  bool FFilling = false;

  TKRMasterPage* FAttrPage = nullptr;  // owned by the dialog
  TKRMasterPage* FClassPage = nullptr;
  TDSSelectCombo* FSourceCombo = nullptr;  // children of the pages
  TKRTree* FAttrTree = nullptr;
  TKRTree* FFuncList = nullptr;
  TKRSpacer* FFuncSplitter = nullptr;
  TKRTree* FTypeList = nullptr;
  TKRTree* FClassTree = nullptr;
  TKRCheckBox* FMoreCheck = nullptr;
  TOMTreeManager* FAttrManager = nullptr;  // owned by the dialog as components
  TOMTypeHierarchyTreeManager* FClassManager = nullptr;
};

// Places entities for attributes on the session's selected entity through the wizard; "Нет
// источника данных" when neither it nor a parent offers a data source. The entities placed, in
// order (none when cancelled); the last one has the focus.
std::vector<TScenarioEntity*> PlaceEntity(TClientSession& session);

// The entity properties dialog of the session's selected entity (through the components'
// services); nothing without one.
void ShowSelectedEntityProps(TClientSession& session);

// --- The plug-in and its mapper ----------------------------------------------------------------

class TDesignOMEntityPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TDesignOMEntityPlugin, TCoreClientPlugin)
  explicit TDesignOMEntityPlugin(plat::TComponent* owner = nullptr);
  ~TDesignOMEntityPlugin() override;

  // Makes the design actions (client applications only).
  void AfterConstruction() override;
  // Registers "PlaceAction", and "SEPropsAction" while the properties dialog can be shown.
  void SessionOpened() override;

  // Nil outside a client application.
  TDesignAction* PlaceAction() const { return FPlace; }
  TDesignAction* PropsAction() const { return FProps; }

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TDesignAction* FPlace = nullptr;  // owned by the plug-in as components
  TDesignAction* FProps = nullptr;
};

class TDOMEActionMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TDOMEActionMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// The property panel classes the designer shows for the entity (none for an entity without
// any).
std::vector<TClass> EntityPropPanelClasses(TScenarioEntity* entity);

// The plug-in and its mapper (the module's start; repeatable).
void RegisterPlaceEntityClasses();

}  // namespace kr
