// The designer's placing of a variable field: the design action "PlaceVarAction" asks, in the
// dialog "Размещение переменной", for a data source, one of its scenario variables and a field
// class that can show the variable's type, then creates that field under the selected entity with
// a variable part bound to the chosen variable.
#pragma once

#include <memory>
#include <vector>

#include "foundation/containers/class_list.h"
#include "metadata/addr/om_addr.h"
#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TClDataSource;
class TClientSession;
class TDSSelectCombo;
class TKRTree;
class TScenarioEntity;

inline constexpr const char* kPlaceVarAction = "PlaceVarAction";
inline constexpr const char* kNoDataSource = "Нет источника данных";

class TVarPlaceDialog : public TKRPropDialog {
 public:
  explicit TVarPlaceDialog(plat::TComponent* owner = nullptr);
  ~TVarPlaceDialog() override;

  // What the dialog offers (not owned): the data sources, the one chosen first (nil: the first
  // of them) and the entity that will hold the field.
  void SetDataSources(const std::vector<TClDataSource*>& sources) { FDataSources = sources; }
  void SetPreselected(TClDataSource* source) { FPreselected = source; }
  void SetTargetEntity(TScenarioEntity* entity) { FTarget = entity; }

  TDSSelectCombo* SourceCombo() const { return FSourceCombo; }
  TKRTree* VarList() const { return FVarList; }
  TKRTree* FieldTypeList() const { return FTypeList; }

  // The choice; nil when none.
  TClDataSource* SelectedDataSource() const;
  const TOMVarAddr* SelectedVar() const;
  TClass SelectedFieldClass() const;

  // Fills the combo and the lists.
  void LoadValues() override;

 private:
  void SourceChanged();
  void VarChanged();
  void UpdateOK();
  // A double click or Enter in a list means OK when OK is enabled.
  void ListConfirmed();

  std::vector<TClDataSource*> FDataSources;
  TClDataSource* FPreselected = nullptr;
  TScenarioEntity* FTarget = nullptr;
  TDSSelectCombo* FSourceCombo = nullptr;  // children of the dialog
  TKRTree* FVarList = nullptr;
  TKRTree* FTypeList = nullptr;
};

class TVarsPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TVarsPlugin, TCoreClientPlugin)
  explicit TVarsPlugin(plat::TComponent* owner = nullptr);
  ~TVarsPlugin() override;

  // Makes the design action (client applications only).
  void AfterConstruction() override;
  // Registers the action with the session.
  void SessionOpened() override;

  // "Разместить переменную"; nil outside a client application.
  TDesignAction* Action() const { return FAction; }

 private:
  TDesignAction* FAction = nullptr;  // owned by the plug-in as a component
};

// Offers "PlaceVarAction" while the selected entity has an item kind and the data-source
// directory around it holds a data source.
class TVarsActionMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TVarsActionMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// Places a variable field on the session's selected entity through the dialog; "Нет источника
// данных" when the entity has no data source. The new field (nil when cancelled).
TScenarioEntity* PlaceVar(TClientSession& session);

void RegisterVarsPluginClasses();

// The variable, calculated and list-value parts with their panels, the plug-in and its mapper
// (the module's start; repeatable).
void RegisterVarPartsClasses();

}  // namespace kr
