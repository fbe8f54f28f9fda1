// The form plug-in of designer forms and desktops: it answers the session's form-open requests
// for forms of type class (object and list forms) and desktops, and brings the designer's
// commands on forms: form properties, export and import of a form's file.
#pragma once

#include <cstdint>
#include <string>

#include "components/base/form_entity.h"
#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TClientSession;
class TDesignAction;

// Names of the plug-in's design actions.
inline constexpr const char* kFormPropAction = "FormProp";
inline constexpr const char* kFormExportAction = "FormExportAction";
inline constexpr const char* kFormImportAction = "FormImportAction";
// The scenario designer's standard actions that the mapper offers when they are registered.
inline constexpr const char* kVisualPropsAction = "VisualProps";
inline constexpr const char* kDeleteAction = "DeleteAction";

// The design-menu kinds in which the form commands are offered: 2, 3 and 4.
inline constexpr std::uint8_t kFormActionKinds = (1 << 2) | (1 << 3) | (1 << 4);

class TDesignFormPlugin : public TCustomFormPlugin {
 public:
  KR_CLASS(TDesignFormPlugin, TCustomFormPlugin)

  explicit TDesignFormPlugin(plat::TComponent* owner = nullptr);
  ~TDesignFormPlugin() override;

  TDesignAction* FormPropAction() const { return FFormProp; }
  TDesignAction* FormExportAction() const { return FFormExport; }
  TDesignAction* FormImportAction() const { return FFormImport; }

  // The base, then the actions registered with the session.
  void SessionOpened() override;
  // An object form, a list form or a desktop by the requested form's declaration; any other
  // kind of class form raises.
  TCustomFormEntity* CreateDefaultForm() override;
  // Only forms of type class and desktops; a desktop loaded in run mode is refreshed once.
  void LoadForm() override;

  // The action handlers.
  void ShowFormProps(TObject* sender);
  void ExportForm(TObject* sender);
  void ImportForm(TObject* sender);

 private:
  TClientSession* CurrentClientSession() const;

  TDesignAction* FFormProp = nullptr;  // owned as components of the plug-in
  TDesignAction* FFormExport = nullptr;
  TDesignAction* FFormImport = nullptr;
};

// Offers the form commands (and the scenario designer's visual properties and delete, when
// they are registered) for the selected entity, outside a designer desktop.
class TDesignFormActionMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TDesignFormActionMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// The form entity whose tree holds the entity (the entity itself when it is one); nil when none.
TCustomFormEntity* FormEntityOf(TCustomScenarioEntity* entity);

// Registers the designer forms' classes: the plug-in, the mapper, the form entities and the
// property panel.
void RegisterDesignFormClasses();

}  // namespace kr
