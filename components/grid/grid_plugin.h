// The designer's grid tools: the plug-in's design actions that place a grid on the selected
// entity of a designer form (after the wizard "Размещение сетки" has chosen its list data source)
// and move the selected grid column one place to the left or right, the action mapper that offers
// them for the selected entity, and the property adapter of picture columns.
#pragma once

#include <vector>

#include "components/base/com_props.h"
#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TClDataSource;
class TClientSession;
class TDGrid;
class TDSListTree;
class TScenarioEntity;

inline constexpr const char* kPlaceGridAction = "PlaceGridAction";
inline constexpr const char* kColumnMoveLeftAction = "ColumnMoveLeft";
inline constexpr const char* kColumnMoveRightAction = "ColumnMoveRight";

// The wizard that chooses the data source of a new grid: one page with the list data sources
// offered; finishing (OK) is possible only while one is chosen, and the chosen one becomes the
// result.
class TGridPlaceDialog : public TKRMasterDialog {
 public:
  explicit TGridPlaceDialog(plat::TComponent* owner = nullptr);
  ~TGridPlaceDialog() override;

  // The candidates (not owned), shown when the page is shown.
  void SetDataSources(const std::vector<TClDataSource*>& sources) { FDataSources = sources; }
  const std::vector<TClDataSource*>& DataSources() const { return FDataSources; }

  TKRMasterPage* SourcePage() const { return FSourcePage; }
  TDSListTree* SourceTree() const { return FSourceTree; }
  // The source chosen in the tree; nil when none.
  TClDataSource* ChosenDataSource() const;
  // The source chosen when the wizard was finished; nil until then.
  TClDataSource* Result() const { return FResult; }

  // The source page first, then none.
  TKRMasterPage* NextPage() override;
  void ChangePage(TKRMasterPage* page) override;
  void ApplyValues() override;

 private:
  void UpdateFinish();

  std::vector<TClDataSource*> FDataSources;
  TKRMasterPage* FSourcePage = nullptr;  // owned by the dialog
  TDSListTree* FSourceTree = nullptr;    // child of the page
  TClDataSource* FResult = nullptr;
};

// The list data sources a grid placed on the entity may show: the own sources of the nearest
// entity up the tree that has any, only those in list mode.
std::vector<TClDataSource*> GridPlaceCandidates(TScenarioEntity* entity);

// Places a new grid on the session's selected entity: the wizard runs modally on the main panel
// at the selection's point; when it is finished, a grid owned by the entity and its child, over
// the chosen source, is built, placed at the point, shown and focused. Nil when nothing is
// selected or the wizard was cancelled; on a failure the grid is freed and the error passes on.
TDGrid* PlaceGrid(TClientSession& session);

// Moves the session's first selected grid column one place to the left (delta -1) or to the
// right (+1) among the grid's columns, the entity and its header column alike. Nothing in run
// mode, for another selection, or at the end it would move past; whether it moved.
bool MoveGridColumn(TClientSession& session, int delta);

class TGridPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TGridPlugin, TCoreClientPlugin)
  explicit TGridPlugin(plat::TComponent* owner = nullptr);
  ~TGridPlugin() override;

  // Makes the three design actions (client applications only).
  void AfterConstruction() override;
  // Registers them with the session.
  void SessionOpened() override;

  // Nil outside a client application.
  TDesignAction* PlaceAction() const { return FPlace; }
  TDesignAction* MoveLeftAction() const { return FMoveLeft; }
  TDesignAction* MoveRightAction() const { return FMoveRight; }

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TDesignAction* FPlace = nullptr;  // owned by the plug-in as components
  TDesignAction* FMoveLeft = nullptr;
  TDesignAction* FMoveRight = nullptr;
};

// Offers, unless a desktop is being designed: on a designer form or a decor panel the placing of
// a grid; on a grid column the two moves and the designer's text action; on a grid the
// designer's label action.
class TGridActionMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TGridActionMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// The picture column's property: the width of the border around a row's picture. The property
// is the designer's typed integer property (the components' typed-property hook); without the
// hook the adapter accepts nothing.
inline constexpr const char* kGridImageBorderPropUid = "73FD18C649E644C6BCD0694518A055EB";

class TDGridImagePropAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TDGridImagePropAdapter, comprops::TComPropAdapter)
  TDGridImagePropAdapter();

  // Makes the property once an entity is set.
  void EntityAssigned() override;
  // The column's ImageBorder into the property, and back.
  void ReadProp(comprops::TComPropCustom* prop) override;
  void WriteProp(comprops::TComPropCustom* prop) override;
  // Picture columns, while the typed-property hook is set.
  bool Accepts(TObject* object) const override;

  // The adapter's property; nil until made.
  comprops::TComPropCustom* BorderProp() const { return FBorder; }

 private:
  comprops::TComPropCustom* FBorder = nullptr;  // kept by the adapter or the list that took it
};

// The plug-in, the mapper and the grid's property panels (the module's start; repeatable).
void RegisterGridPluginClasses();
// The picture column's adapter in the property manager (repeatable).
void RegisterGridPropAdapters(comprops::TPropMan& manager);

}  // namespace kr
