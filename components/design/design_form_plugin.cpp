/*
 * Opens class forms and desktops for the session and runs the design commands on the form that
 * holds the selected entity. The plug-in creates three actions, hands them to the session when it
 * opens, and the mapper later looks them up by name in the session's action list, so nothing can
 * be offered before that registration. Each handler starts from the session's selection and climbs
 * to the enclosing form entity. Export saves the form before it passes on the address, while
 * import replaces the stored resource, frees the open form and opens it again.
 */
#include "components/design/design_form_plugin.h"

#include <mutex>

#include "components/base/components_services.h"
#include "components/design/design_forms.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "metadata/addr/om_addr.h"
#include "platform/engine_services.h"
#include "platform/format.h"
#include "platform/gui/hooks.h"
#include "platform/gui/input.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/form_files.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

namespace {

// Screen rectangle of what ran the action: its control when it is a panel, else the cursor.
plat::TRect NearRect(TObject* sender) {
  // An action is traced back to the object that triggered it, when it knows one. A panel 200 wide
  // and 24 high at screen point (100, 50) gives {100, 50, 300, 74}; without a panel the result is
  // an empty rectangle at the cursor.
  TObject* source = sender;
  if (auto* action = dynamic_cast<TKRCustomAction*>(sender); action && action->SourceObject()) {
    source = action->SourceObject();
  }
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(source)) {
    const plat::TPoint origin = panel->ClientToScreen({0, 0});
    return {origin.X, origin.Y, origin.X + panel->Width(), origin.Y + panel->Height()};
  }
  const plat::TPoint point = plat::GetCursorPos();
  return {point.X, point.Y, point.X, point.Y};
}

TCustomFormEntity* SelectedFormEntity(TClientSession* session) {
  if (!session || !session->Selection()) return nullptr;
  return FormEntityOf(session->Selection()->Selected());
}

}  // namespace

// The climb starts at the entity itself and stops at the nearest form above it. A null entity
// skips the loop and gives nil, so callers may pass an empty selection.
TCustomFormEntity* FormEntityOf(TCustomScenarioEntity* entity) {
  for (TCustomScenarioEntity* item = entity; item; item = item->ParentEntity()) {
    if (auto* form = dynamic_cast<TCustomFormEntity*>(item)) return form;
  }
  return nullptr;
}

// --- TDesignFormPlugin ---------------------------------------------------------------------------

TDesignFormPlugin::TDesignFormPlugin(plat::TComponent* owner) : TCustomFormPlugin(owner) {
  FFormProp = new TDesignAction(this, 0, [this](TObject* sender) { ShowFormProps(sender); },
                                "form::::view", "", "Свойства формы", kFormPropAction,
                                kFormActionKinds);
  FFormExport = new TDesignAction(this, 0, [this](TObject* sender) { ExportForm(sender); },
                                  "form::::arrows\\place", "", "Экспорт формы", kFormExportAction,
                                  kFormActionKinds);
  FFormImport = new TDesignAction(this, 0, [this](TObject* sender) { ImportForm(sender); },
                                  "form::::arrows\\reference", "", "Импорт формы",
                                  kFormImportAction, kFormActionKinds);
}

TDesignFormPlugin::~TDesignFormPlugin() = default;

// Looked up afresh on each call and nil when there is no application or its session is of another
// kind, so callers have to test the result.
TClientSession* TDesignFormPlugin::CurrentClientSession() const {
  TClientApplication* application = GetClientApplication();
  return application ? dynamic_cast<TClientSession*>(application->GetClientSession()) : nullptr;
}

void TDesignFormPlugin::SessionOpened() {
  TCustomFormPlugin::SessionOpened();
  if (TClientSession* session = CurrentClientSession()) {
    session->RegisterActions({FFormProp, FFormImport, FFormExport});
  }
}

TCustomFormEntity* TDesignFormPlugin::CreateDefaultForm() {
  // Both the request and the declaration are needed, because the first gives the owner and the
  // second the kind of form. A form type that is neither desktop nor class gives nil, while a
  // class form of an unexpected kind raises.
  TFormLoadParams* request = CurrentRequest();
  TFormDecl* decl = FindFormDecl(RequestFormAddr());
  if (!request || !decl) return nullptr;
  plat::TComponent* owner = request->Parent;
  if (decl->FormType == ftDesktop) return new TDesignDesktop(owner);
  if (decl->FormType == ftClass) {
    if (decl->FormKind == fkObject) return new TDesignObjectForm(owner);
    if (decl->FormKind == fkList) return new TDesignListForm(owner);
    RaiseError(plat::Format("Форма \"%s\" класса не является ни формой объекта, ни формой списка",
                      {decl->Name}));
  }
  return nullptr;
}

void TDesignFormPlugin::LoadForm() {
  TFormDecl* decl = FindFormDecl(RequestFormAddr());
  // Other form types leave before the base loading starts, so this plug-in does nothing with them.
  if (!decl || (decl->FormType != ftClass && decl->FormType != ftDesktop)) return;
  TCustomFormPlugin::LoadForm();
  TFormLoadParams* request = CurrentRequest();
  // The entity is taken from the request after the base loading has run. RefreshFirst also marks
  // the desktop as read once, which TDesignDesktop::RefreshView relies on to choose between a
  // first read and a full refresh.
  auto* desktop = request ? dynamic_cast<TDesignDesktop*>(request->Entity) : nullptr;
  if (desktop && desktop->IsRunMode()) desktop->RefreshFirst();
}

void TDesignFormPlugin::ShowFormProps(TObject* sender) {
  // The dialog is a callback held by the services; while it is empty the command does nothing. The
  // form counts as changed only when the callback returns true.
  const auto& show = plat::ServicePart<TComponentsServices>().ShowFormProps;
  TCustomFormEntity* form = SelectedFormEntity(CurrentClientSession());
  if (!show || !form || !form->FormAddr()) return;
  if (show(*form->FormAddr(), NearRect(sender))) form->DataChanged();
}

void TDesignFormPlugin::ExportForm(TObject* sender) {
  const auto& show = plat::ServicePart<TComponentsServices>().ShowFormExport;
  TCustomFormEntity* form = SelectedFormEntity(CurrentClientSession());
  if (!show || !form || !form->FormAddr()) return;
  // The callback receives the form's address and not the entity, so the edits are saved before it
  // is called. A refused confirmation ends the export with nothing written.
  if (!form->ConfirmSave()) return;
  form->SaveUnlessDeclined();
  show(*form->FormAddr(), NearRect(sender));
}

void TDesignFormPlugin::ImportForm(TObject*) {
  TClientSession* session = CurrentClientSession();
  TCustomFormEntity* form = SelectedFormEntity(session);
  if (!form) return;
  std::unique_ptr<TOMFormAddr> address;
  // The address is copied because the form that owns the original is freed below, while the copy
  // is still needed to open the form again. A form without an address is imported with nil and is
  // not reopened.
  if (form->FormAddr()) address = std::make_unique<TOMFormAddr>(form->FormAddr()->IDT, form->FormAddr()->FormGUID);
  plat::TFileDialogOptions options;
  if (address) options.Title = "Укажите файл формы для импорта ресурса";
  options.Filter = "Формы (*.krf)|*.krf|Все Файлы|*.*";
  std::string fileName;
  if (!plat::ExecuteOpenFileDialog(options, fileName)) return;
  TOMTypeAddr* classAddr = form->GetTypeAddr();
  if (!classAddr) return;
  // Nil: the user declined the import; the open form stays as it is.
  if (!ImportFormFromFile(*classAddr, fileName, address.get())) return;
  // The open form must not save its own resource over the imported one.
  form->SetSaveDeclined(true);
  // This has to be asked before FreeEntity, while the pointer still denotes a live form.
  const bool wasDesktop = session && session->DesktopEntity() == form;
  FreeEntity(form);
  // A desktop comes back through the session's own desktop opening, any other form through a new
  // request that takes over the address.
  if (session && address) {
    if (wasDesktop) {
      session->OpenDesktop();
    } else {
      TFormLoadParams request;
      request.SetValue(std::move(address));
      session->RegisterForm(request);
    }
  }
  ShowInfoNotice("Форма успешно импортирована", std::string());
}

// --- TDesignFormActionMapper ---------------------------------------------------------------------

void TDesignFormActionMapper::MapActions() {
  auto* session = dynamic_cast<TClientSession*>(Session());
  if (!session || session->DesignerDesktop() || !session->Selection()) return;
  TScenarioEntity* selected = session->Selection()->Selected();
  if (!selected) return;
  TKRActionList* actions = session->SessionActions();
  if (!actions) return;
  if (TKRCustomAction* action = actions->FindByName(kVisualPropsAction)) AddContextAction(action);
  if (TKRCustomAction* action = actions->FindByName(kDeleteAction)) {
    bool anyForm = false;
    TScenarioSelection* selection = session->Selection();
    // Delete is withheld as soon as one form is among the selected entities. With a button, a form
    // and a label selected, the loop stops after the second item and the action is not added. An
    // empty selection list falls back to the single selected entity.
    for (int i = 0; i < selection->GetCount() && !anyForm; ++i) {
      anyForm = dynamic_cast<TDesignCustomForm*>(selection->GetItem(i)) != nullptr;
    }
    if (selection->GetCount() == 0) anyForm = dynamic_cast<TDesignCustomForm*>(selected) != nullptr;
    if (!anyForm) AddContextAction(action);
  }
  // A control inside a form passes this test as well, since the search climbs to its form.
  if (!FormEntityOf(selected)) return;
  const TComponentsServices& services = plat::ServicePart<TComponentsServices>();
  // Properties and export depend on service callbacks and are offered only when these are set.
  // Import calls its function directly and needs no such test.
  if (services.ShowFormProps) {
    if (TKRCustomAction* action = actions->FindByName(kFormPropAction)) AddContextAction(action);
  }
  if (services.ShowFormExport) {
    if (TKRCustomAction* action = actions->FindByName(kFormExportAction)) AddContextAction(action);
  }
  if (TKRCustomAction* action = actions->FindByName(kFormImportAction)) AddContextAction(action);
}

// --- Registration --------------------------------------------------------------------------------

void RegisterDesignFormClasses() {
  static std::once_flag once;
  // Later calls find the flag set and register nothing twice.
  std::call_once(once, [] {
    RegisterPluginClasses({&TDesignFormPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TDesignFormActionMapper::ClassInfo()});
    RegisterScenarioEntityClasses({&TDesignObjectForm::ClassInfo(), &TDesignListForm::ClassInfo(),
                                   &TDesignDesktop::ClassInfo()});
    StoredClassList().RegisterClass(&TFormPropPanel::ClassInfo());
  });
}

}  // namespace kr
