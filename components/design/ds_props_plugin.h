// The data-source listing of the designer: the design action "ShowDSProps" opens the list of the
// data sources that the selected designer form or decor panel provides. The list dialog belongs to
// the scenario designer above this folder and is reached through the components' services part;
// while nobody fills that entry the action is neither registered nor offered.
#pragma once

#include <string_view>

#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TScenarioEntity;

inline constexpr const char* kShowDSPropsAction = "ShowDSProps";

class TDSPropsPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TDSPropsPlugin, TCoreClientPlugin)
  explicit TDSPropsPlugin(plat::TComponent* owner = nullptr);
  ~TDSPropsPlugin() override;

  // Makes the design action (client applications only).
  void AfterConstruction() override;
  // Registers the action with the session when the data-source list can be shown.
  void SessionOpened() override;

  // "Предоставляемые источники данных" for the design-menu kinds 2, 3 and 4; nil outside a
  // client application.
  TDesignAction* Action() const { return FAction; }

  // The data-source list of the session's selected entity, modal, parented to the main panel and
  // placed next to the action; nothing without a selection or without the list.
  void ShowDSProps();

 private:
  TDesignAction* FAction = nullptr;  // owned by the plug-in as a component
};

// Offers "ShowDSProps" while the selected entity is a designer form or a decor panel.
class TDSPropsActionMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TDSPropsActionMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// Whether the class is the named class or descends from it; false for nil. The decor panel lives
// in the scenario designer above this folder, so it is known here by name.
bool InheritsFromClassNamed(const TClassInfo* classInfo, std::string_view className);

}  // namespace kr
