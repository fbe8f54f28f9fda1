/*
 * Loads, saves and finds designer forms and keeps add-ons attached to them. The session's
 * form-load signal leads the plug-in to read a packed record from an override file or the form
 * store, or to ask for a default form, and to leave the entity in the load request. The entity
 * remembers its address, load errors and where its record came from, which decides whether saving
 * asks first and where the record goes. Saving starts from the session's save signal or from
 * destruction in design mode. Form and add-on point at each other and must change together. A
 * separate placer lays entities out in rows.
 */
#include "components/base/form_entity.h"

#include <algorithm>
#include <cmath>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/addr/om_addr.h"
#include "platform/format.h"
#include "runtime/base/common_types.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/form_files.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/scenario/entity_tree_record.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "storage/forms/form_conf_manager.h"
#include "storage/forms/form_configurations.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/form.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

namespace {

// Ends with a line break because both questions, on closing and on saving, append their own
// sentence to it.
constexpr const char* kLoadErrorsText = "Ранее в процессе загрузки формы возникли ошибки.\r\n";

// The application's client session; nil when there is none.
TClientSession* CurrentClientSession() {
  TClientApplication* application = ClientApplication();
  return application ? dynamic_cast<TClientSession*>(application->GetClientSession()) : nullptr;
}

// A maker reading the packed record (not owning it). The record comes from a file or the form
// store, so it is checked whole before anything reads it.
void OpenPackedRecord(PConstCell cell, TObjMaker& maker) {
  // The kind is tested first, so the block check runs on tree cells only; both come before the
  // maker sees the cell.
  if (CellKind(cell) != kCellTree) {
    RaiseError("Повреждено дерево ячеек: ячейка не является деревом");
  }
  CheckCellTreeBlock(cell, CellSize(cell));
  // The maker only borrows the tree: the cast serves its interface, and without SetOwnsTree(false)
  // it would free a cell that belongs to the caller. The cell must therefore outlive the maker.
  maker.SetTree(const_cast<PCell>(cell));
  maker.SetOwnsTree(false);
}

// The form of the address in the open facade; "Форма не найдена" when it names none.
TOMForm& RequireForm(const TOMFormAddr* address) {
  TOMForm* form = FindForm(address);
  if (!form || !form->GetFormDecl()) RaiseError("Форма не найдена");
  return *form;
}

// Empty when there is no configuration manager or no active configuration.
std::string ActiveConfigurationID() {
  TFRConfManager* configs = OMGlobal().FormConfigs();
  TFRConfiguration* active = configs ? configs->ActiveConfiguration() : nullptr;
  return active ? active->GUID : std::string();
}

TControlInterface& ControlOf(TCustomScenarioEntity& entity) {
  TControlInterface* control = entity.ControlInterface();
  if (!control) RaiseError("Не поддерживается");
  return *control;
}

}  // namespace

// --- TCustomFormPlugin -------------------------------------------------------------------------

TCustomFormPlugin::TCustomFormPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  // Session changes are followed through the application, so a plug-in made before the session
  // exists starts serving once one is there.
  if (TCustomApplication* application = Application()) {
    GetConnections()->Connect(application->SessionChangedSignal(),
                              SignalHandler<&TCustomFormPlugin::SessionChangedHandler>(this));
    // A plug-in made while a session runs serves it at once.
    SessionChangedHandler(application, 0);
  }
}

TCustomFormPlugin::~TCustomFormPlugin() = default;

void TCustomFormPlugin::SessionOpened() { TCoreClientPlugin::SessionOpened(); }

// With nil here LoadForm leaves the request without an entity, so a plug-in called later can still
// supply the form.
TCustomFormEntity* TCustomFormPlugin::CreateDefaultForm() { return nullptr; }

// Gives an address only while FormLoadHandler runs, since FCurrentRequest is set for that time
// alone; nil also when the request's value is some other kind of address.
const TOMFormAddr* TCustomFormPlugin::RequestFormAddr() const {
  return FCurrentRequest ? dynamic_cast<const TOMFormAddr*>(FCurrentRequest->Value()) : nullptr;
}

void TCustomFormPlugin::SessionChangedHandler(TObject*, std::intptr_t) {
  TCustomApplication* application = Application();
  auto* session =
      application ? dynamic_cast<TClientSession*>(application->Session()) : nullptr;
  if (!session) return;
  const TSignalHandler handler = SignalHandler<&TCustomFormPlugin::FormLoadHandler>(this);
  // The handler can run repeatedly for one session; without this test a single load would be
  // handled once per connection.
  if (!session->FormLoadSignal().IsConnected(handler)) {
    GetConnections()->Connect(session->FormLoadSignal(), handler);
  }
}

void TCustomFormPlugin::FormLoadHandler(TObject* sender, std::intptr_t parameter) {
  auto* session = dynamic_cast<TClientSession*>(sender);
  // The session's current load is preferred; the signal parameter is read as the request only when
  // the session has none or the sender is no client session.
  TFormLoadParams* request = session ? session->CurrentFormLoad() : nullptr;
  if (!request) request = reinterpret_cast<TFormLoadParams*>(parameter);
  if (!request) return;
  // Puts the former request back on every exit, exceptions included. Loading a form may start
  // loading another one through this same plug-in, and the outer load must then find its own
  // request again.
  struct TRestore {
    TFormLoadParams*& Slot;
    TFormLoadParams* Previous;
    ~TRestore() { Slot = Previous; }
  } restore{FCurrentRequest, FCurrentRequest};
  FCurrentRequest = request;
  // An earlier plug-in built the form already.
  if (!request->Entity) LoadForm();
}

// Fills FCurrentRequest with an entity. The override file wins over the form store; with a record
// from neither, CreateDefaultForm is asked. A request whose value is no form address is left
// alone.
void TCustomFormPlugin::LoadForm() {
  TFormLoadParams* request = FCurrentRequest;
  const TOMFormAddr* address = RequestFormAddr();
  if (!request || !address) return;
  TClientSession* session = CurrentClientSession();
  if (!session) RaiseError("Нет сессии");

  TOMForm& form = RequireForm(address);
  // This ID stays for an override file and for a file that gave no record; the branch that reads
  // the store replaces it with the form's own configuration.
  std::string configID = ActiveConfigurationID();
  bool fromFile = false;
  TCellHolder resource;
  if (FormOverrideFileExists(form.FormGUID)) {
    TSysLog::WriteAs("TCustomFormPlugin",
                     plat::Format("Подгружен ресурс формы \"%s\" uid=%s из файла",
                                  {form.GetFormDecl()->Name, FormUID(form.FormGUID)}));
    resource.reset(ReadFormOverrideFile(form.FormGUID));
    // Stays false when the file yields no record, so the default form made then is later saved to
    // the store and not to the file.
    fromFile = resource != nullptr;
  } else {
    configID = form.ConfigGUID;
    resource.reset(form.ReadResources());
  }

  // The parent is written back so that CreateDefaultForm finds the owner too.
  if (!request->Parent) request->Parent = session->DesktopEntity();
  // The session itself becomes the parent when there is no desktop entity.
  if (!request->Parent) request->Parent = session;
  plat::TComponent* parent = request->Parent;

  TCustomFormEntity* entity = nullptr;
  if (resource) {
    bool errors = false;
    entity = LoadFormResource(*session, resource.get(), parent, request->NoView, errors);
    request->Entity = entity;
    if (errors) entity->SetLoadErrors(true);
    // A tree loaded without views never met the request in CreateView.
    if (!TOMAddr::IsValid(entity->FormAddr())) {
      // The entity gets its own copy of the address, as the request keeps the one it holds.
      entity->SetFormAddr(std::make_unique<TOMFormAddr>(address->IDT, address->FormGUID));
    }
  } else {
    entity = CreateDefaultForm();
    if (!entity) return;
    // Set before the view is built, so code running during BuildView already finds the entity in
    // the request.
    request->Entity = entity;
    try {
      entity->SetFormAddr(std::make_unique<TOMFormAddr>(address->IDT, address->FormGUID));
      entity->SetParentEntity(nullptr);
      entity->SetSession(session);
      if (!request->NoView) {
        entity->BuildView();
        entity->ShowView();
      }
    } catch (...) {
      // Cleared before the entity is freed, so the request never points at a dead form and a later
      // plug-in does not take it as built.
      request->Entity = nullptr;
      FreeEntity(entity);
      throw;
    }
  }
  entity->SetConfigID(configID);
  entity->SetLoadedFromFile(fromFile);
}

// Turns a packed or plain record into a form entity under the parent. The caller keeps the
// resource; loadErrors is set only on success, and a root of another class is freed before the
// cast error is raised.
TCustomFormEntity* LoadFormResource(TClientSession& session, PConstCell resource,
                                    plat::TComponent* parent, bool noView, bool& loadErrors) {
  TCellHolder unpacked;
  if (CellKind(resource) == kCellZip) {
    unpacked.reset(ZDecompressCell(resource));
    // From here on the resource is the unpacked copy, which lives until the function returns, as
    // the reader only borrows it.
    resource = unpacked.get();
  }
  TObjMaker reader;
  OpenPackedRecord(resource, reader);
  std::uint8_t errors = 0;
  TCustomScenarioEntity* root =
      session.LoadEntity(reader, nullptr, errors, noView ? kLoadNoViews : 0, parent, nullptr);
  auto* entity = dynamic_cast<TCustomFormEntity*>(root);
  if (!entity) {
    FreeEntity(root);
    RaiseInvalidCast();
  }
  loadErrors = errors != 0;
  return entity;
}

// --- TCustomFormEntity -------------------------------------------------------------------------

TCustomFormEntity::TCustomFormEntity(plat::TComponent* owner) : TScenarioEntity(owner) {
  SetStateBits(kEntityForm, true);
}

// The add-ons' form field is cleared directly: going through SetForm would call RemoveFormPlugin
// and erase from FPlugins while this loop walks it.
TCustomFormEntity::~TCustomFormEntity() {
  // The add-ons outlive the form they were attached to: they are left attached to none.
  for (TFormPlugin* plugin : FPlugins) plugin->FForm = nullptr;
}

void TCustomFormEntity::SetFormAddr(std::unique_ptr<TOMFormAddr> address) {
  FFormAddr = std::move(address);
  // The class address is derived from the form address, so the cached one is dropped and
  // GetTypeAddr makes it anew.
  FTypeAddr.reset();
}

// Made on first use from the form address and kept; nil while no valid form address is set, unless
// SetTypeAddr gave one.
TOMTypeAddr* TCustomFormEntity::GetTypeAddr() {
  if (!FTypeAddr && TOMAddr::IsValid(FFormAddr.get())) {
    FTypeAddr = std::make_unique<TOMTypeAddr>(FFormAddr->IDT);
  }
  return FTypeAddr.get();
}

void TCustomFormEntity::SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) {
  FTypeAddr = std::move(address);
}

// Answers whether closing may go on. Yes closes and leaves saving to the later steps, No closes
// but sets FSaveDeclined so that they skip it, and any other answer keeps the form open.
bool TCustomFormEntity::ConfirmClose() {
  if (!FLoadErrors) return true;
  const int answer =
      ShowMessageBox("res>help", "Закрытие формы",
                     std::string(kLoadErrorsText) + "Сохранить форму при закрытии?",
                     dbYes | dbNo | dbCancel, GetControl(), 0);
  if (answer == mrYes) return true;
  if (answer == mrNo) {
    FSaveDeclined = true;
    return true;
  }
  return false;
}

// A form loaded without errors is saved without a question. With errors the user decides, but
// while the program terminates no dialog is shown and the answer is no, which leaves the stored
// form as it was.
bool TCustomFormEntity::ConfirmSave() {
  if (!FLoadErrors) return true;
  TClientApplication* application = ClientApplication();
  if (application && application->Terminating()) return false;
  TFormDecl* decl = FindFormDecl(FFormAddr.get());
  const std::string name = decl ? decl->Name : std::string();
  return ShowMessageBox("res>help", plat::Format("Сохранение формы \"%s\"", {name}),
                        std::string(kLoadErrorsText) + "Сохранить форму?", dbYes | dbNo,
                        GetControl(), 0) == mrYes;
}

void TCustomFormEntity::SaveUnlessDeclined() {
  // The refusal counts for one save only: it is used up here, and the next call saves again.
  if (FSaveDeclined) {
    FSaveDeclined = false;
    return;
  }
  SaveForm();
}

// Writes the entity tree to a record and compresses it; the caller owns the returned cell. With a
// client session the session does the writing, otherwise the entity writes itself.
PCell TCustomFormEntity::PackForm() {
  TObjMaker writer(TObjMaker::CreateWithTree, true, true, 100);
  if (auto* session = dynamic_cast<TClientSession*>(GetSession())) {
    session->SaveEntity(writer, this, 0);
  } else {
    SaveEntity(writer, this, 0);
  }
  TCellHolder tree(writer.DetachTree(true));
  return ZCompressCell(tree.get(), kFormResourceCellKind);
}

void TCustomFormEntity::SaveForm() {
  TOMForm& form = RequireForm(FFormAddr.get());
  if (FLoadedFromFile) {
    TSysLog::WriteAs("TCustomFormEntity",
                     "Ресурс был поднят из внешнего файла - поэтому сохранен в тот-же файл");
    WriteFormOverrideFile(form.FormGUID, PackForm());
  } else {
    TCellHolder packed(PackForm());
    form.WriteResources(packed.get());
  }
  // Reached only when the write did not raise; after a failed save the flag stays and the user is
  // asked again.
  FLoadErrors = false;
}

void TCustomFormEntity::CreateView() {
  TScenarioEntity::CreateView();
  SetStateBits(kEntityShownAsForm, true);
  auto* session = dynamic_cast<TClientSession*>(GetSession());
  if (!session) return;
  const TSignalHandler handler = SignalHandler<&TCustomFormEntity::RunModeHandler>(this);
  // The view can be built more than once, and a second connection would save the form twice on one
  // signal.
  if (!session->SaveSignal().IsConnected(handler)) {
    GetConnections()->Connect(session->SaveSignal(), handler);
  }
  // A form loaded with views takes its address from the running request here; an address already
  // set is kept, so rebuilding the view during another form's load does not change it.
  if (!TOMAddr::IsValid(FFormAddr.get())) {
    TFormLoadParams* request = session->CurrentFormLoad();
    if (const auto* address =
            request ? dynamic_cast<const TOMFormAddr*>(request->Value()) : nullptr) {
      SetFormAddr(std::make_unique<TOMFormAddr>(address->IDT, address->FormGUID));
    }
  }
}

void TCustomFormEntity::DestroyView() {
  if (auto* session = dynamic_cast<TClientSession*>(GetSession())) {
    // Without a view the form no longer takes part in the save on leaving design mode; CreateView
    // connects it again.
    session->SaveSignal().DisconnectObject(this);
  }
  TScenarioEntity::DestroyView();
}

void TCustomFormEntity::BeforeDestruction() {
  // Run mode is assumed until the query answers, so a query that raises leads to no save.
  bool runMode = true;
  try {
    runMode = IsRunMode();
  } catch (const std::exception&) {
  }
  if (!runMode && ViewBuilt()) {
    // A form closed in design mode keeps its last design; nothing may stop it from closing.
    try {
      SaveUnlessDeclined();
    } catch (const std::exception&) {
    }
  }
  // Comes last, because the save above needs the form still whole with its view built.
  TScenarioEntity::BeforeDestruction();
}

void TCustomFormEntity::RunModeHandler(TObject*, std::intptr_t) {
  // Every open form saves as the session leaves design mode: a form that cannot be saved is
  // reported, and the others still save and the session still finishes its switch.
  try {
    if (ConfirmSave()) SaveUnlessDeclined();
  } catch (const std::exception& error) {
    TClientApplication* application = ClientApplication();
    // With no application to report to, the error goes on to whoever fired the signal.
    if (!application) throw;
    application->HandleException(error);
  }
}

void TCustomFormEntity::LoadFromMaker(TObjMaker& maker) {
  TScenarioEntity::LoadFromMaker(maker);
  // Settings of an earlier load must not survive when this record holds none.
  FPluginSettings.reset();
  PCell settings = TComponentSaver(&maker).ReadValue(kFormPluginsKey);
  if (!settings) return;
  TObjMaker check;
  OpenPackedRecord(settings, check);
  // The copy belongs to the form, so add-ons attached after the maker's record is gone can still
  // read their settings.
  FPluginSettings.reset(CopyCell(settings));
}

void TCustomFormEntity::SaveToMaker(TObjMaker& maker) {
  TScenarioEntity::SaveToMaker(maker);
  if (FPlugins.empty()) return;
  TObjMaker settings(TObjMaker::CreateNew);
  bool stored = false;
  for (TFormPlugin* plugin : FPlugins) {
    TObjMaker writer(TObjMaker::CreateNew);
    TComponentSaver saver(&writer);
    plugin->SaveSettings(saver);
    // An add-on that wrote nothing gets no entry, and when none wrote anything the key itself is
    // left out of the form record.
    if (writer.ChildCount(0) == 0) continue;
    StoreKeyedValue(settings, plugin->Name(), writer.DetachTree(true));
    stored = true;
  }
  if (stored) TComponentSaver(&maker).WriteValue(kFormPluginsKey, settings.DetachTree(true));
}

// Attaching may start from either side. Called here first, it hands over to SetForm, which sets
// the add-on's form and calls back; the second pass finds the two in step and appends the add-on.
// A repeated call changes nothing.
void TCustomFormEntity::AddFormPlugin(TFormPlugin* plugin) {
  if (!plugin) return;
  // Both sides stay in step: attaching through the entity sets the add-on's form too.
  if (plugin->FForm != this) {
    plugin->SetForm(this);
    return;
  }
  if (std::find(FPlugins.begin(), FPlugins.end(), plugin) != FPlugins.end()) return;
  FPlugins.push_back(plugin);
  // An add-on attached after the form was read gets its saved settings at once.
  if (FPluginSettings) LoadPluginSettings(plugin);
}

void TCustomFormEntity::RemoveFormPlugin(TFormPlugin* plugin) {
  if (!plugin) return;
  std::erase(FPlugins, plugin);
  // When SetForm makes the call the field is already nil or about to change, so only a removal
  // started from the form clears it here.
  if (plugin->FForm == this) plugin->FForm = nullptr;
}

void TCustomFormEntity::LoadPluginSettings(TFormPlugin* plugin) {
  if (!plugin || !FPluginSettings) return;
  TObjMaker settings;
  OpenPackedRecord(FPluginSettings.get(), settings);
  // Entries are found by the add-on's name, the same key SaveToMaker stores them under; an add-on
  // without an entry keeps its present settings.
  PCell entry = FindKeyedValue(settings, plugin->Name());
  if (!entry) return;
  TObjMaker reader;
  OpenPackedRecord(entry, reader);
  TComponentSaver saver(&reader);
  plugin->LoadSettings(saver);
}

// --- TFormPlugin -------------------------------------------------------------------------------

TFormPlugin::TFormPlugin(const std::string& name) : FName(name) {}

// Leaves the form's list, which would otherwise keep a pointer to a freed add-on.
TFormPlugin::~TFormPlugin() { SetForm(nullptr); }

void TFormPlugin::SetForm(TCustomFormEntity* form) {
  if (form == FForm) return;
  if (TCustomFormEntity* previous = FForm) {
    // Cleared before the former form is told, so RemoveFormPlugin has only its list to update.
    FForm = nullptr;
    previous->RemoveFormPlugin(this);
  }
  // Must be set before AddFormPlugin, which would otherwise call SetForm again without end.
  FForm = form;
  if (form) form->AddFormPlugin(this);
}

// --- TEntityPlacer -----------------------------------------------------------------------------

void TEntityPlacer::SnapToGrid(const plat::TRect& parentClient) {
  // A gap of 0 has no grid to snap to.
  if (Gap <= 0) return;
  // Rounds the distance from the origin to whole gaps. With a gap of 8 and origin 0, 13 is 1.625
  // steps and gives 16; 12 is 1.5 steps and also gives 16, while 20 is 2.5 steps and gives 16 too.
  const auto snap = [this](std::int32_t value, std::int32_t origin) {
    // nearbyint rounds to the nearest integer, ties to even.
    const double steps = std::nearbyint(static_cast<double>(value - origin) / Gap);
    return static_cast<std::int32_t>(steps) * Gap + origin;
  };
  Point.X = snap(Point.X, parentClient.Left);
  Point.Y = snap(Point.Y, parentClient.Top);
}

// Puts the entity at Point, keeping its size, and moves Point on for the next one. With a client
// area 100 wide from 0, gap 10, and entities of 40 by 20 starting at 0,0, the first stands at X 0,
// the second at X 50, and the third, which would reach 140, goes to X 0, Y 30.
void TEntityPlacer::Place(TCustomScenarioEntity* entity) {
  if (!Parent) RaiseError("Не указана PlatformEntity");
  if (!entity) return;
  const plat::TRect parent = ControlOf(*Parent).GetClientRect();
  TControlInterface& control = ControlOf(*entity);
  const plat::TRect bounds = control.GetBoundsRect();
  const std::int32_t width = bounds.Width();
  const std::int32_t height = bounds.Height();
  SnapToGrid(parent);
  // A Point set lower than the earlier rows counts as the current row, so a wrap goes below it and
  // not back up.
  RowBottom = std::max(RowBottom, Point.Y);
  // An entity wider than the parent at the start of a row stays there: a new row would only
  // leave an empty one above it.
  if (Point.X + width > parent.Right && Point.X > parent.Left) {
    Point.X = parent.Left;
    Point.Y = RowBottom + Gap;
    // Snapping shifts the new row by at most half a gap, so it stays below the one above: with gap
    // 10 and a row bottom of 23, Y 33 becomes 30.
    SnapToGrid(parent);
  }
  control.SetBoundsRect({Point.X, Point.Y, Point.X + width, Point.Y + height});
  Point.X += width + Gap;
  // Keeps the lowest edge of the row, so a short entity after a tall one does not pull the next
  // row up into the tall one.
  RowBottom = std::max(RowBottom, Point.Y + height);
}

// --- Free functions ----------------------------------------------------------------------------

TOMForm* FindForm(const TOMFormAddr* address) {
  // Nil for an invalid address and while the object model is not open, so callers may ask at any
  // time.
  return TOMAddr::IsValid(address) && OMGlobal().IsOpen() ? OMGlobal().FormByAddr(*address)
                                                          : nullptr;
}

TFormDecl* FindFormDecl(const TOMFormAddr* address) {
  TOMForm* form = FindForm(address);
  return form ? form->GetFormDecl() : nullptr;
}

TCustomFormEntity* FindOpenForm(const TCustomValue* address) {
  TClientSession* session = CurrentClientSession();
  // No address names no form (a form without an address is not "the same" as nothing).
  if (!session || !address) return nullptr;
  for (int i = 0; i < session->GetFormCount(); ++i) {
    auto* form = dynamic_cast<TCustomFormEntity*>(session->GetForm(i));
    // Addresses are compared by value, so a separate copy of the address finds the form; the first
    // match is returned.
    if (form && TCustomValue::SameAs(form->FormAddr(), address)) return form;
  }
  return nullptr;
}

bool BringOpenFormToFront(const TCustomValue* address) {
  TCustomFormEntity* form = FindOpenForm(address);
  if (!form) return false;
  if (auto* window = dynamic_cast<TKRForm*>(form->GetControl())) {
    window->SetFocus();
    window->BringToFront();
  }
  // True means the form is open, even when its control is no window that could be brought forward.
  return true;
}

void PlaceEntityAt(TCustomScenarioEntity* entity, plat::TPoint screenPoint, std::int32_t gap) {
  if (!entity) return;
  TEntityPlacer placer;
  // A negative gap keeps the placer's default; 0 is taken as given and turns snapping off.
  if (gap >= 0) placer.Gap = gap;
  // An entity without a parent makes Place raise, as there is no client area to measure.
  placer.Parent = entity->ParentEntity();
  // The placer works in the coordinates of the parent's client panel.
  TKRCustomPanel* host = entity->GetParentClientPanel();
  placer.Point = host ? host->ScreenToClient(screenPoint) : screenPoint;
  placer.Place(entity);
}

void RegisterFormComponentClasses() {
  // Runs again harmlessly: a class already in the list stays as it is.
  TClassList& list = ScenarioEntityClassList();
  for (TClass entityClass : {&TCustomFormEntity::ClassInfo()}) {
    // The test comes first because registration is meant for classes not yet in the list; further
    // form classes can be added to the loop's list.
    if (!list.Contains(entityClass)) RegisterScenarioEntityClasses({entityClass});
  }
}

}  // namespace kr
