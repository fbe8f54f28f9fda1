// The designer's entry to the selection settings of a field: the design action
// "RefSettingAction" opens them for the data part of the field selected in the designer, offered
// while that field's part is an attribute part that selects its reference.
#pragma once

#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TDPAttr;
class TScenarioEntity;

inline constexpr const char* kRefSettingAction = "RefSettingAction";

class TDPAttrPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TDPAttrPlugin, TCoreClientPlugin)
  explicit TDPAttrPlugin(plat::TComponent* owner = nullptr);
  ~TDPAttrPlugin() override;

  // Makes the design action (client applications only).
  void AfterConstruction() override;
  // Registers the action with the session.
  void SessionOpened() override;

  // "Сценарий выбора ссылки" for designer forms; nil outside a client application.
  TDesignAction* Action() const { return FAction; }

  // The selection settings of the selected field's part; nothing when the selection is no such
  // field.
  void EditSelectedField();

 private:
  TDesignAction* FAction = nullptr;  // owned by the plug-in as a component
};

// Offers "RefSettingAction" while the selected entity is an editable data field whose data part
// is a select-based attribute part.
class TDPAttrActionMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TDPAttrActionMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// The select-based attribute part of the entity when it is an editable data field; nil
// otherwise.
TDPAttr* SelectingAttrPartOf(TScenarioEntity* entity);

// Registers the plug-in and its mapper (the module's start; repeatable).
void RegisterDPAttrPluginClasses();

}  // namespace kr
