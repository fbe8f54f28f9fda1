/*
 * Builds the design-mode entities that draw metadata on screen: a desktop, a form for a class, and
 * fields that each stand for one attribute. An entity makes its control in CreateView, settles
 * what depends on other entities in ResolveLinks and drops the control in DestroyView. A field
 * keeps just an attribute address and looks the attribute up in the global model whenever it
 * draws, so ShowAttr can be called again after any change. Renames and overrides run inside one
 * metadata update, after which the control is redrawn from the model or keeps the typed text.
 * Opening class forms and placing missing fields is left to one shared constructor host, which may
 * be absent.
 */
#include "designer/formdesign/construct_forms.h"

#include <exception>
#include <utility>

#include "components/design/design_forms.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "designer/formdesign/decor_entities.h"
#include "designer_om/attributes/attr_props_dialog.h"
#include "designer_om/sources/embed_panel.h"
#include "designer_om/sources/in_func_panel.h"
#include "designer_om/variables/dialog_looks.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/values.h"
#include "foundation/containers/signals.h"
#include "functionals/core/func_ex.h"
#include "functionals/registry/func_manager.h"
#include "metadata/addr/om_addr.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/func_point.h"
#include "platform/gui/input.h"
#include "runtime/base/common_types.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/containers.h"
#include "ui/controls/desktop.h"
#include "ui/controls/desktop_painter.h"
#include "ui/controls/form.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"

namespace kr {

namespace {

// SaveToMaker writes the address under this key and LoadFromMaker searches for it, so a changed
// key would make fields of forms already stored load without an address.
constexpr const char* kAttrAddrKey = "AttrAddr";
// Stretched and proportional pictures.
constexpr TKRImageStyle kFieldImageStyle = isStretch | isProportional;
// A sizing frame when selected, selected by a click in design mode, repainted whole on a resize.
constexpr TPanelOptions kFieldOptions = 0xA8;

// Not owned and possibly null: each user in this code tests it before calling. Whoever sets it
// must set it back to null before the host is destroyed.
TConstructorHost* GCurrentHost = nullptr;

// The text form of an address that names nothing.
std::string AddrText(const TOMAddr* address) {
  // A null address and one that holds no text both give an empty string, so callers can pass the
  // result straight to a control.
  if (!address) return std::string();
  return address->IsText ? address->Text : std::string();
}

// The picture and caption of the functional's declaration; nil for a functional without one.
const TFuncDecl* FunctionalDecl(const TFunctional* functional) {
  // The cast of a null functional gives null as well, so callers need no check of their own before
  // the call.
  const auto* ex = dynamic_cast<const TFuncEx*>(functional);
  return ex ? ex->Decl : nullptr;
}

// Runs a metadata change in one update: an error cancels the update and is passed on.
template <class F>
void InMetaUpdate(F&& change) {
  // EndUpdate stands outside the try block on purpose: an error raised by it is not followed by
  // CancelUpdate. Every exception type is caught, because an update left open would outlast the
  // failed change.
  TOMGlobal& global = OMGlobal();
  global.BeginUpdate();
  try {
    change();
  } catch (...) {
    global.CancelUpdate();
    throw;
  }
  global.EndUpdate();
}

// Raises instead of returning null. The callers here call it inside InMetaUpdate, so with no
// metadata the opened update is cancelled before the error leaves.
TMetaConstructor& CurrentConstructor() {
  TMetaConstructor* constructor = OMGlobal().Constructor();
  if (!constructor) RaiseError("нет метаданных");
  return *constructor;
}

// The click record a panel's click signal carries.
const TKRClickRec* ClickOf(std::intptr_t parameter) {
  // A signal sent with parameter 0 gives a null record; the handlers test for it before reading
  // the button or the shift state.
  return reinterpret_cast<const TKRClickRec*>(parameter);
}

// The nearest constructor form above the entity; nil when none.
TConstructForm* OwningConstructForm(TCustomScenarioEntity* entity) {
  // The search starts at the parent, so a form passed in is not its own answer. A null entity ends
  // the loop at once.
  for (TCustomScenarioEntity* up = entity ? entity->ParentEntity() : nullptr; up;
       up = up->ParentEntity()) {
    if (auto* form = dynamic_cast<TConstructForm*>(up)) return form;
  }
  return nullptr;
}

// A property host dialog for one panel, beside the control, run modally; whether OK closed it.
bool RunPanelDialog(TKRPropPanelCustom* panel, const char* name,
                    std::unique_ptr<TKRPropHostDialog> dialog, plat::TControl* control,
                    const std::string& caption) {
  // The dialog is taken by value and freed on return, after ShowModal has given its result. The
  // panel was created with the dialog as its owner, so the caller must not use its panel pointer
  // afterwards.
  dialog->SetName(name);
  dialog->SetPanel(panel);
  if (TKRTextContainer* text = dialog->GetCaption()) text->SetText(caption);
  PlaceDesignerDialog(dialog.get(), control);
  dialog->FitToPreferredHeight();
  return dialog->ShowModal() == mrOk;
}

}  // namespace

// May be null, for instance before a host is set; callers then skip the action or hide the button.
TConstructorHost* CurrentConstructorHost() { return GCurrentHost; }

// Forms and panels that are already open stay connected to the change signal of the host they were
// created under; only their direct calls reach the new one.
void SetCurrentConstructorHost(TConstructorHost* host) { GCurrentHost = host; }

// True for an attribute with no calculating functional, or with the default input one. The default
// is asked for by list or single value, so a list attribute whose functional has the index of the
// single-value default does not pass on that account. A functional without a declaration counts as
// computed.
bool AttrAcceptsUserInput(const TOMAttr* attr) {
  if (!attr || !attr->Attr) return false;
  const TFunctional* calc = attr->Attr->GetInFunc(fkCalc);
  if (!calc) return true;
  const TFuncDecl* decl = FunctionalDecl(calc);
  return decl && decl->Index == TFuncManager::DefaultInFunc(attr->Attr->IsList());
}

// The markers have an order of precedence: storage, then user input, then computed. A stored
// attribute that also takes input gets the storage marker when withStorage is true and the input
// marker when it is false. A null attribute falls through to the computed marker.
std::uint32_t ConstructFieldColor(const TOMAttr* attr, bool withStorage) {
  std::uint32_t marker = kFieldComputedMarker;
  if (withStorage && attr && attr->Attr && attr->Attr->Store != 0) {
    marker = kFieldStorageMarker;
  } else if (AttrAcceptsUserInput(attr)) {
    marker = kFieldInputMarker;
  }
  return static_cast<std::uint32_t>(BlendColors(kFieldBaseColor, marker, kFieldMarkerWeight));
}

// Errors reach the caller after the update is cancelled. The editing object lives only inside the
// lambda, so it is gone before the update ends.
void RenameConstructClass(const TOMTypeAddr& classAddr, const std::string& name) {
  InMetaUpdate([&] {
    std::unique_ptr<TVType> type =
        TVType::CreateForIDT(&CurrentConstructor(), true, classAddr.IDT);
    type->Props->Name = name;
    type->Save();
  });
}

// --- TConstructDesktop ---------------------------------------------------------------------------

TConstructDesktop::TConstructDesktop(plat::TComponent* owner) : TCustomFormEntity(owner) {}

// The panel is the entity's component: it goes with the entity, after the child entities.
TConstructDesktop::~TConstructDesktop() {
  // The fields first, whose controls stand on the panel; then the panel, unbound, while the
  // entity still stands: neither the binding nor a field may reach a freed panel.
  FreeChildren();
  DropPanel();
}

// The field is cleared before the delete, so Notification and UpdateCaption find null while the
// panel is going. A second call, as when the destructor follows DestroyView, returns at the null
// test.
void TConstructDesktop::DropPanel() {
  TKRDesktopPanel* panel = FPanel;
  FPanel = nullptr;
  if (!panel) return;
  if (TControlInterface* binding = ControlInterface()) {
    // The binding is touched only if it still holds this panel; a control set there in the
    // meantime stays bound.
    if (binding->Control() == panel) {
      if (binding->GetEntity() == this) binding->SetEntity(nullptr);
      binding->SetControl(nullptr);
    }
  }
  delete panel;
}

// Covers a panel freed by someone else: without the reset, DropPanel would delete it a second
// time.
void TConstructDesktop::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCustomFormEntity::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FPanel) FPanel = nullptr;
}

void TConstructDesktop::CreateView() {
  auto* session = dynamic_cast<TClientSession*>(GetSession());
  // The session is told before the base class builds its part of the view, so the setting is
  // already in force there.
  if (session) session->SetDesignerDesktop(true);
  TCustomFormEntity::CreateView();
  TKRDesktopPanel* panel = nullptr;
  if (session && session->DesktopLayout()) {
    TLayoutSaver saver;
    SetCurrentLayout(session->DesktopLayout());
    // The cast rests on the lambda, which creates a TKRDesktopPanel. If the lambda is changed to
    // make another class, the cast must change with it.
    panel = static_cast<TKRDesktopPanel*>(LayoutAddControl(
        [this](plat::TComponent*) -> TKRCustomPanel* { return new TKRDesktopPanel(this); }));
  } else {
    panel = new TKRDesktopPanel(this);
  }
  FPanel = panel;
  panel->FreeNotification(this);
  panel->SetOptions(0x800020);
  if (session && session->PainterImage()) panel->SetPainter(session->PainterImage());
  SetControl(panel);
  // While a stored desktop is loading the caption is left alone; ResolveLinks sets it once loading
  // has got that far.
  if (!IsLoading()) UpdateCaption();
}

// The panel is unbound and deleted before the base class takes its view down, so the base finds no
// control of ours in the binding.
void TConstructDesktop::DestroyView() {
  DropPanel();
  TCustomFormEntity::DestroyView();
}

// The panel is shown here and not in CreateView, so it appears when the links of its entities have
// been resolved.
void TConstructDesktop::ResolveLinks() {
  TCustomFormEntity::ResolveLinks();
  if (FPanel) FPanel->Show();
  UpdateCaption();
}

// The question is asked outside run mode only. A refusal is recorded before the base call, so the
// flag is already set when the base class does its own work.
void TConstructDesktop::BeforeDestruction() {
  if (!IsRunMode() && !ConfirmSave()) SetSaveDeclined(true);
  TCustomFormEntity::BeforeDestruction();
}

// Without a panel or with an invalid form address the old caption stays. EntityCaption takes a
// non-const pointer, hence the cast.
void TConstructDesktop::UpdateCaption() {
  if (!FPanel || !TOMAddr::IsValid(FormAddr())) return;
  FPanel->GetCaption()->SetText(EntityCaption(const_cast<TOMFormAddr*>(FormAddr())));
}

// --- TConstructCustomForm ------------------------------------------------------------------------

TConstructCustomForm::TConstructCustomForm(plat::TComponent* owner) : TCustomFormEntity(owner) {}

TConstructCustomForm::~TConstructCustomForm() = default;

void TConstructCustomForm::Notification(plat::TComponent* component,
                                        plat::TOperation operation) {
  TCustomFormEntity::Notification(component, operation);
  // Once the window is freed elsewhere, DestroyView deletes a null pointer, which does nothing.
  if (operation == plat::TOperation::opRemove && component == FWindow) FWindow = nullptr;
}

void TConstructCustomForm::CreateView() {
  TCustomFormEntity::CreateView();
  auto* session = dynamic_cast<TClientSession*>(GetSession());
  // The window is given CloseQuery as its close callback, so a close request goes through the
  // confirmation there instead of simply ending the window.
  FWindow = MakeFormEntityWindow(*this, session, [this] { CloseQuery(); });
  SetControl(FWindow);
}

// FWindow is cleared first, so code reached from the base teardown sees no window. The local copy
// is then compared with the binding, which must let go of the window before it is deleted.
void TConstructCustomForm::DestroyView() {
  TKRForm* window = FWindow;
  FWindow = nullptr;
  TCustomFormEntity::DestroyView();
  if (TControlInterface* binding = ControlInterface()) {
    if (binding->Control() == window) {
      if (binding->GetEntity() == this) binding->SetEntity(nullptr);
      binding->SetControl(nullptr);
    }
  }
  delete window;
}

void TConstructCustomForm::CloseQuery() {
  // A refused confirmation leaves both window and entity as they were; nothing has been hidden
  // yet.
  if (!ConfirmClose()) return;
  if (FWindow) FWindow->Hide();
  // The close request runs inside the window's own handling: the entity goes later.
  if (TClientApplication* application = ClientApplication()) {
    application->ReleaseForm(this);
  } else {
    // With no client application to hand the form to, the entity releases itself.
    Release();
  }
}

// --- TConstructForm ------------------------------------------------------------------------------

TConstructForm::TConstructForm(plat::TComponent* owner) : TConstructCustomForm(owner) {
  // The actions belong to the form, not to its window, so they outlive a DestroyView and can be
  // added again by the next CreateView.
  FAncestorAction = new TKRAction(this);
  FAncestorAction->SetCaption(kGoToAncestorCaption);
  FAncestorAction->SetImageAddr("up2");
  FAncestorAction->OnExecute = [this](TObject*) { GoToAncestor(); };
  FShowBasesAction = new TKRAction(this);
  FShowBasesAction->SetCaption(kShowBasesCaption);
  FShowBasesAction->SetImageAddr("up2");
  FShowBasesAction->OnExecute = [](TObject*) {};
}

// The menu holds items made for actions this form owns, so it is freed first, while those actions
// still exist.
TConstructForm::~TConstructForm() { FMenu.reset(); }

// The placement is a bit set: 1 adds a header button, 2 adds an item to the icon's menu, 3 does
// both. With 0 the action still joins the window's action list. Without a window only the base
// class hears of the action.
void TConstructForm::AddFormAction(TKRCustomAction* action, std::uint8_t placement) {
  TConstructCustomForm::AddFormAction(action, placement);
  TKRForm* window = Window();
  if (!window || !action) return;
  if (placement & 1) {
    TKRButton* button = window->Header()->AddButton(action->ImageAddr(), action->Hint());
    button->SetAction(action);
  }
  if (placement & 2) {
    if (!FMenu) FMenu = std::make_unique<TKRPopupMenu>();
    TKRMenuItem::CreateForAction(FMenu.get(), action);
  }
  window->GetActionList()->AddAction(action);
}

// The header's buttons and handlers are made first and the update calls come last, since those
// calls do nothing for a button that is still null.
void TConstructForm::CreateView() {
  TConstructCustomForm::CreateView();
  TKRForm* window = Window();
  if (!window) return;
  TKRFormHeader* header = window->Header();
  FPlaceButton = header->AddButton("place", kPlaceUnplacedHint);
  FPlaceButton->SetShowHint(true);
  FPlaceButton->OnClick = [this](TObject*) {
    if (TConstructorHost* host = CurrentConstructorHost()) host->PlaceConstruct(this);
  };
  FWarningButton = header->AddButton("res>warning", kInheritedFormHint);
  FWarningButton->SetShowHint(true);
  FWarningButton->OnClick = [this](TObject*) { OverrideForm(); };
  if (TConstructorHost* host = CurrentConstructorHost()) {
    // The address of the signal is kept because the current host may be replaced while the form is
    // open; DestroyView must disconnect from the signal that was connected, not from the new
    // host's.
    FConnectedSignal = &host->ChangeSignal();
    GetConnections()->Connect(*FConnectedSignal,
                              SignalHandler<&TConstructForm::PluginChanged>(this));
  }
  header->OnTitleDblClick = [](TKRFormHeader* sender, TKRHeaderTextContainer*) {
    sender->BeginCaptionEdit();
  };
  if (header->TitleCount() > 0) {
    // The header's own end of editing runs first (it gives the focus back).
    TKRHeaderTextContainer* title = header->GetTitle(0);
    auto previous = title->OnEditEnd;
    // The earlier handler is captured by value, since this assignment replaces it in the title.
    // Calling it first also means TitleEditEnded sees the flags as that handler left them.
    title->OnEditEnd = [this, previous](TKRTextContainer* text, std::uint8_t& flags) {
      if (previous) previous(text, flags);
      TitleEditEnded(text, flags);
    };
  }
  header->IconButton()->OnClick = [this](TObject*) { HeaderIconClick(); };
  // Placement 2 means the icon's menu only, with no header button. The window must exist by now,
  // or the item would not be made.
  AddFormAction(FAncestorAction, 2);
  UpdateHeader();
  UpdatePlaceButton();
}

// The buttons go while the header they stand on still exists, because the base call deletes the
// window. Their pointers are set to null, so an update call arriving later returns at once.
void TConstructForm::DestroyView() {
  delete FPlaceButton;
  FPlaceButton = nullptr;
  delete FWarningButton;
  FWarningButton = nullptr;
  // Null when no host was set at creation; then there is no connection to undo.
  if (FConnectedSignal) {
    GetConnections()->Disconnect(*FConnectedSignal);
    FConnectedSignal = nullptr;
  }
  FMenu.reset();
  TConstructCustomForm::DestroyView();
}

// Both buttons get their final visibility before the window is shown, so they do not appear and
// vanish in front of the user.
void TConstructForm::ResolveLinks() {
  TConstructCustomForm::ResolveLinks();
  if (!Window()) return;
  UpdatePlaceButton();
  UpdateWarningButton();
  Window()->Show();
}

void TConstructForm::PluginChanged(TObject*, std::intptr_t) { UpdatePlaceButton(); }

// The class is looked up afresh, so this serves equally after creation, a rename and a failed
// rename. A class that cannot be found gives an empty caption, while the icon stays as it was.
void TConstructForm::UpdateHeader() {
  TOMTypeAddr* classAddr = GetTypeAddr();
  TOMType* type = classAddr ? OMGlobal().TypeByAddr(*classAddr) : nullptr;
  if (TKRForm* window = Window()) {
    if (TKRTextContainer* caption = window->GetCaption()) {
      caption->SetText(type && type->Type ? type->Type->Name : std::string());
    }
    if (type) {
      if (std::unique_ptr<TKRImage> icon = EntityIcon(type)) {
        window->GetIcon()->SetImage(std::move(icon));
      }
    }
  }
  TOMType* ancestor = type ? type->PriorAncestor() : nullptr;
  if (ancestor && ancestor->Type) {
    // The caption is rebuilt from the constant each time, so repeated calls do not pile up names.
    // For an ancestor called Base, the constant is followed by a space and "Base" in quotes.
    FAncestorAction->SetCaption(std::string(kGoToAncestorCaption) + " \"" +
                                ancestor->Type->Name + "\"");
    FAncestorAction->SetVisible(true);
  } else {
    FAncestorAction->SetCaption(kGoToAncestorCaption);
    FAncestorAction->SetVisible(false);
  }
  UpdateWarningButton();
}

void TConstructForm::UpdateWarningButton() {
  if (!FWarningButton) return;
  // The address is checked first, so an invalid one never reaches FindForm. An invalid address and
  // a form not found both hide the button.
  TOMForm* form = TOMAddr::IsValid(FormAddr()) ? FindForm(FormAddr()) : nullptr;
  FWarningButton->SetVisible(form && form->IsInherited());
}

// Hidden when there is no host, as a click would then have nothing to call.
void TConstructForm::UpdatePlaceButton() {
  if (!FPlaceButton) return;
  TConstructorHost* host = CurrentConstructorHost();
  FPlaceButton->SetVisible(host && host->HasUnplaced(this));
}

// One visible item is run at once, without a menu; two or more open the menu at the cursor. If
// only the ancestor item is visible, for example, a click on the icon goes straight to the
// ancestor's form.
void TConstructForm::HeaderIconClick() {
  if (!FMenu) return;
  int visible = 0;
  plat::TMenuItem* single = nullptr;
  for (int i = 0; i < FMenu->Items()->Count(); ++i) {
    plat::TMenuItem* item = FMenu->Items()->Items(i);
    if (item->Visible()) {
      ++visible;
      // Holds the last visible item found, so it is meaningful only when the count ends at exactly
      // 1.
      single = item;
    }
  }
  if (visible == 1) {
    // An item with an action runs through the action; one without falls back to its own click.
    if (plat::TBasicAction* action = single->Action()) {
      action->Execute();
    } else {
      single->Click();
    }
    return;
  }
  // A menu without visible items shows nothing.
  if (visible == 0) return;
  const plat::TPoint point = plat::GetCursorPos();
  FMenu->Popup(point.X, point.Y);
}

// Every missing link in the chain (class, ancestor, its construct form, client session) ends the
// method quietly.
void TConstructForm::GoToAncestor() {
  TOMTypeAddr* classAddr = GetTypeAddr();
  TOMType* type = classAddr ? OMGlobal().TypeByAddr(*classAddr) : nullptr;
  TOMType* ancestor = type ? type->PriorAncestor() : nullptr;
  if (!ancestor) return;
  TOMForm* form = FindTypeForm(TOMTypeAddr(ancestor->ID), ftConstruct, fkNone);
  if (!form) return;
  auto* session = dynamic_cast<TClientSession*>(GetSession());
  if (!session) return;
  std::unique_ptr<TOMFormAddr> address = form->FormAddr();
  // An open form is brought forward rather than loaded twice. This test has to come before the
  // address is moved into the request, which empties the pointer.
  if (BringOpenFormToFront(address.get())) return;
  TFormLoadParams request;
  request.SetValue(std::move(address));
  if (Window()) request.OpeningControl = Window()->Header()->IconButton();
  session->RegisterForm(request);
}

void TConstructForm::OverrideForm() {
  if (!AskYesNo("Переопределить форму", "Продолжить ?", FWarningButton)) return;
  // An error in the update is not caught here: it leaves the method, and the button is not
  // refreshed. If the form is not found, the update ends with nothing changed.
  InMetaUpdate([&] {
    if (TOMForm* form = FindForm(FormAddr())) form->SetOverridden(true);
  });
  UpdateWarningButton();
}

// Only the standard exceptions are swallowed. The header is redrawn on success and on failure
// alike, so it shows the name the model holds and not the one typed.
void TConstructForm::RenameClass(const std::string& name) {
  TOMTypeAddr* classAddr = GetTypeAddr();
  try {
    if (classAddr) RenameConstructClass(*classAddr, name);
  } catch (const std::exception&) {
    // The update was cancelled: the header shows the old name again.
  }
  UpdateHeader();
}

void TConstructForm::TitleEditEnded(TKRTextContainer* title, std::uint8_t& flags) {
  // Both flags are needed; an edit that was abandoned or whose text is not kept changes no
  // metadata.
  if (!(flags & efAccepted) || !(flags & efKeepText)) return;
  // The title is the class's name, never a stored text of the form.
  title->ModifyFlags = 0;
  RenameClass(title->Text());
}

// --- TConstructCustomField -----------------------------------------------------------------------

TConstructCustomField::TConstructCustomField(plat::TComponent* owner) : TScenarioEntity(owner) {}

TConstructCustomField::~TConstructCustomField() = default;

// When the caller passes the very pointer the field holds, two owners would delete one object, so
// the argument is released. That test also covers null over null, in which case AttrAddrChanged
// does not run.
void TConstructCustomField::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  if (address.get() == FAttrAddr.get()) {
    address.release();
    return;
  }
  FAttrAddr = std::move(address);
  AttrAddrChanged();
}

// Nothing is cached: the pointer is valid for the moment only and should not be kept across a
// metadata change. Null comes back for an invalid address, a closed model or an attribute that is
// not found.
TOMAttr* TConstructCustomField::Attr() const {
  if (!TOMAddr::IsValid(FAttrAddr.get()) || !OMGlobal().IsOpen()) return nullptr;
  return OMGlobal().AttrByAddr(*FAttrAddr);
}

TOMType* TConstructCustomField::ValueType() const {
  TOMAttr* attr = Attr();
  return attr ? attr->ValueType : nullptr;
}

// The caller owns the returned address; it is null when the attribute or its value type is
// missing.
std::unique_ptr<TOMTypeAddr> TConstructCustomField::ValueTypeAddr() const {
  TOMType* type = ValueType();
  return type ? type->TypeAddr() : nullptr;
}

TConstructCustomField* TConstructCustomField::FromEntity(TCustomScenarioEntity* entity) {
  return dynamic_cast<TConstructCustomField*>(entity);
}

// The address is checked before the update is opened, so that error cancels nothing. Errors are
// passed on, and the caller has to restore the shown name.
void TConstructCustomField::RenameAttr(const std::string& name) {
  if (!TOMAddr::IsValid(FAttrAddr.get())) RaiseError("Атрибут не найден");
  InMetaUpdate([&] {
    auto address = std::make_unique<TAttrAddr>(FAttrAddr->IDT, FAttrAddr->IDA);
    TVAttr attr(&CurrentConstructor(), true, std::move(address));
    attr.Props->Name = name;
    attr.Save();
  });
}

void TConstructCustomField::ResolveLinks() {
  TScenarioEntity::ResolveLinks();
  TConstructForm* form = OwningConstructForm(this);
  if (!form || !TOMAddr::IsValid(form->FormAddr())) return;
  TOMForm* omForm = FindForm(form->FormAddr());
  // An inherited form still shows the ancestor's fields, so their addresses are left as they are;
  // only a form of the class's own is rebased.
  if (!omForm || omForm->IsInherited()) return;
  // Fields of a form copied from an ancestor point to the form's own class from now on.
  std::unique_ptr<TOMAttrAddr> moved = RebaseAttrAddr(FAttrAddr.get(), form->GetTypeAddr());
  // A null result means there is nothing to move, and the present address stays.
  if (moved) SetAttrAddr(std::move(moved));
}

void TConstructCustomField::SaveToMaker(TObjMaker& maker) {
  TScenarioEntity::SaveToMaker(maker);
  // An empty address writes no key at all, and loading turns the missing key back into a null
  // address.
  if (FAttrAddr && !FAttrAddr->IsEmpty()) {
    TComponentSaver saver(&maker);
    saver.WriteValue(kAttrAddrKey, ValueToCell(FAttrAddr.get()));
  }
}

void TConstructCustomField::LoadFromMaker(TObjMaker& maker) {
  // A damaged address raises before the entity changes.
  std::unique_ptr<TOMAttrAddr> address;
  if (PCell cell = FindKeyedValue(maker, kAttrAddrKey)) {
    address = std::make_unique<TOMAttrAddr>();
    LoadValueFromCell(*address, cell);
  }
  TScenarioEntity::LoadFromMaker(maker);
  // Set after the base class has loaded, so AttrAddrChanged works on an entity whose other data is
  // in place. A form without the key replaces any earlier address with null.
  SetAttrAddr(std::move(address));
}

// Shared last step of the fields' CreateView. The control starts hidden, and its options are added
// to those it already has.
void TConstructCustomField::PrepareControl(plat::TControl* control, std::int32_t width,
                                           std::int32_t height) {
  control->SetVisible(false);
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) {
    panel->SetOptions(panel->Options() | kFieldOptions);
  }
  if (TKRCustomPanel* host = GetParentClientPanel()) control->SetParent(host);
  // The size given is the default for a newly placed field, such as 100 by 20 for an attribute;
  // while loading it is ignored, so it cannot overwrite stored bounds.
  if (!IsLoading()) control->SetBounds(control->Left(), control->Top(), width, height);
  SetControl(control);
}

// The dialog works on a copy of the address, so cancelling leaves the field's own address
// untouched. OK redraws the field, since the attribute's look may have changed.
void TConstructCustomField::OpenAttrProps(TObject* target) {
  auto dialog = std::make_unique<TOMAttrPropDialog>();
  if (plat::TWinControl* parent = DesignerMainParent()) dialog->SetParent(parent);
  if (target) dialog->SetTarget(target);
  dialog->SetAttrAddr(CloneOMAddr(FAttrAddr.get()));
  if (dialog->ShowModal() == mrOk) ShowAttr();
}

// One dialog serves two panels: the embedding panel, or the functional panel set to the
// calculating kind. Either panel is owned by the dialog and works on a copy of the address.
void TConstructCustomField::OpenFunctional(TObject* target, const std::string& caption,
                                           bool embedding) {
  TOMAttr* attr = Attr();
  if (!attr) return;
  auto dialog = std::make_unique<TKRPropHostDialog>();
  TKRPropPanelCustom* panel = nullptr;
  const char* name = embedding ? "TOMEmbedPropPanel" : "TOMInFuncPropPanel";
  if (embedding) {
    auto* embed = new TOMEmbedPropPanel(dialog.get());
    embed->SetAttrAddr(CloneOMAddr(FAttrAddr.get()));
    panel = embed;
  } else {
    auto* functional = new TOMInFuncPropPanel(dialog.get());
    functional->Kind = fkCalc;
    functional->SetAttrAddr(CloneOMAddr(FAttrAddr.get()));
    panel = functional;
  }
  const std::string text =
      caption + " \"" + EntityCaption(const_cast<TOMAttrAddr*>(FAttrAddr.get())) + "\"";
  // The caption is built beforehand, and the panel pointer stays valid although the dialog is
  // moved, because the move changes the owner of the dialog and not its place in memory. A target
  // that is no control is passed as null.
  if (RunPanelDialog(panel, name, std::move(dialog), dynamic_cast<plat::TControl*>(target), text)) {
    ShowAttr();
  }
}

// --- TConstructAttr ------------------------------------------------------------------------------

TConstructAttr::TConstructAttr(plat::TComponent* owner) : TConstructCustomField(owner) {}

TConstructAttr::~TConstructAttr() = default;

void TConstructAttr::Notification(plat::TComponent* component, plat::TOperation operation) {
  TConstructCustomField::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FData) FData = nullptr;
}

void TConstructAttr::CreateView() {
  TConstructCustomField::CreateView();
  auto* data = new TKRData(this);
  FData = data;
  data->FreeNotification(this);
  data->SetShowButton(true);
  data->SetShowHint(true);
  if (TKRButton* button = data->GetButton()) {
    GetConnections()->Connect(button->ClickSignal(), TSignalHandler{
        [](TObject* object, TObject*, std::intptr_t parameter) {
          if (const TKRClickRec* click = ClickOf(parameter)) {
            // The handler receives the object registered below, which is this entity, so the
            // static cast holds as long as both stay paired.
            static_cast<TConstructAttr*>(object)->ButtonClick(*click);
          }
        },
        this});
  }
  data->OnTextEdited = [this](TObject*, std::uint8_t& flags) {
    // The address of the text is taken only while the control is held; DestroyView clears FData
    // before the control is deleted.
    if (FData) TextEditEnded(&FData->Text(), flags);
  };
  PrepareControl(data, 100, 20);
  ShowAttr();
}

// FData is emptied first, which turns ShowAttr and SetFieldColor into no-ops during the base
// teardown; the control itself is deleted last, from the local copy.
void TConstructAttr::DestroyView() {
  TKRData* data = FData;
  FData = nullptr;
  TConstructCustomField::DestroyView();
  delete data;
}

void TConstructAttr::SetFieldColor(std::uint32_t color) {
  if (FData) FData->SetColor(static_cast<plat::TColor>(color));
}

void TConstructAttr::ShowAttr() {
  if (!FData) return;
  TKRButton* button = FData->GetButton();
  const TOMAttrAddr* address = AttrAddr();
  TOMAttr* attr = Attr();
  // An attribute that cannot be found shows the text of its address, if it has one, so the user
  // can still tell what the field pointed to.
  if (!attr) {
    FData->SetTextSilently(AddrText(address));
    FData->Image().SetImageAddr("res>help");
    return;
  }
  auto* object = const_cast<TOMAttrAddr*>(address);
  ShowEntityOnControl(FData, object, kShowIcon | kShowAddr);
  FData->SetTextSilently(EntityCaption(object));
  SetFieldColor(ConstructFieldColor(attr, true));
  if (!button) return;
  button->SetColor(static_cast<plat::TColor>(ConstructFieldColor(attr, true)));
  // The button shows how the value arises: the declaration's own icon, "function" when it has
  // none, or "edit" when there is no calculating functional. A functional without a declaration
  // has an empty hint, and then hints are switched off.
  if (const TFunctional* calc = attr->Attr->GetInFunc(fkCalc)) {
    const TFuncDecl* decl = FunctionalDecl(calc);
    button->Image().SetImageAddr(decl && !decl->IconKey.empty() ? decl->IconKey : "function");
    button->SetHint(decl ? decl->Caption : std::string());
  } else {
    button->Image().SetImageAddr("edit");
    button->SetHint(kUserInputHint);
  }
  button->SetShowHint(!button->Hint().empty());
}

void TConstructAttr::TextEditEnded(TKRTextContainer* text, std::uint8_t& flags) {
  // An edit that was not accepted skips the rename but still clears ModifyFlags below. After a
  // successful rename the typed text is already the new name, so no redraw is needed.
  if ((flags & efAccepted) && (flags & efKeepText)) {
    try {
      RenameAttr(text->Text());
    } catch (const std::exception&) {
      // The update was cancelled: the old name comes back.
      ShowAttr();
    }
  }
  // The caption always comes from the attribute, never from the stored form.
  text->ModifyFlags = 0;
}

// Any non-zero shift state makes the click do nothing here. A plain left click opens the
// functional, a plain right click the attribute's properties.
void TConstructAttr::ButtonClick(const TKRClickRec& click) {
  if (click.Shift != 0) return;
  if (click.Button == plat::TMouseButton::mbLeft) {
    OpenFunctional(click.Sender, "Функционал атрибута", false);
  } else if (click.Button == plat::TMouseButton::mbRight) {
    OpenAttrProps(click.Sender);
  }
}

// --- TConstructRef -------------------------------------------------------------------------------

TConstructRef::TConstructRef(plat::TComponent* owner) : TConstructCustomField(owner) {}

TConstructRef::~TConstructRef() = default;

void TConstructRef::Notification(plat::TComponent* component, plat::TOperation operation) {
  TConstructCustomField::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FButton) FButton = nullptr;
}

// The control has two click areas with separate signals: the main part leads to the form of the
// referenced class, the inner button to the settings of the reference itself.
void TConstructRef::CreateView() {
  TConstructCustomField::CreateView();
  auto* button = new TKRSplittedButton(this);
  FButton = button;
  button->FreeNotification(this);
  button->Image().SetStyle(kFieldImageStyle);
  button->Text().SetTextStyle(button->Text().TextStyle() | tsWordWrap);
  GetConnections()->Connect(button->ClickSignal(), TSignalHandler{
      [](TObject* object, TObject*, std::intptr_t parameter) {
        const TKRClickRec* click = ClickOf(parameter);
        if (click && click->Button == plat::TMouseButton::mbLeft && click->Shift == 0) {
          static_cast<TConstructRef*>(object)->MainClick();
        }
      },
      this});
  if (TKRButton* inner = button->InnerButton()) {
    GetConnections()->Connect(inner->ClickSignal(), TSignalHandler{
        [](TObject* object, TObject*, std::intptr_t parameter) {
          if (const TKRClickRec* click = ClickOf(parameter)) {
            static_cast<TConstructRef*>(object)->InnerClick(*click);
          }
        },
        this});
  }
  PrepareControl(button, 100, 30);
  ShowAttr();
}

void TConstructRef::DestroyView() {
  TKRSplittedButton* button = FButton;
  FButton = nullptr;
  TConstructCustomField::DestroyView();
  delete button;
}

void TConstructRef::SetFieldColor(std::uint32_t color) {
  if (FButton) FButton->SetColor(static_cast<plat::TColor>(color));
}

// The relation decides the inner button's picture and hint. Storage is left out of its colour, so
// it shows only whether the value is entered or computed.
void TConstructRef::ShowAttr() {
  if (!FButton) return;
  TOMAttr* attr = Attr();
  TKRButton* inner = FButton->InnerButton();
  if (!attr) {
    FButton->Image().SetImageAddr("res>help");
    FButton->Text().SetText(AddrText(AttrAddr()));
    return;
  }
  auto* object = const_cast<TOMAttrAddr*>(AttrAddr());
  ShowEntityOnControl(FButton, object, kShowCaption | kShowAddr);
  // Done after ShowEntityOnControl, so the icon of the referenced class is the one that stays.
  // Without an icon the earlier picture is kept.
  if (attr->ValueType) {
    if (std::unique_ptr<TKRImage> icon = EntityIcon(attr->ValueType)) {
      FButton->Image().SetImage(std::move(icon));
    }
  }
  if (!inner) return;
  inner->SetColor(static_cast<plat::TColor>(ConstructFieldColor(attr, false)));
  std::string image;
  std::string hint;
  switch (attr->RelationKind()) {
    case 2:  // embedding
      image = "create_interface";
      hint = "Вложение";
      break;
    case 3:  // accordance
      if (attr->IsRelationIn()) {
        image = "role";
        hint = "Функция (Соответствие)";
      } else {
        image = "ref16";
        hint = "Сущность (Соответствие)";
      }
      break;
    // Any other relation kind is shown like a plain attribute, by its calculating functional or as
    // user input.
    default:
      if (const TFunctional* calc = attr->Attr->GetInFunc(fkCalc)) {
        const TFuncDecl* decl = FunctionalDecl(calc);
        image = decl && !decl->IconKey.empty() ? decl->IconKey : "function";
        hint = decl ? decl->Caption : std::string();
      } else {
        image = "edit";
        hint = kUserInputHint;
      }
      break;
  }
  inner->Image().SetImageAddr(image);
  inner->SetHint(hint);
  inner->SetShowHint(!hint.empty());
}

void TConstructRef::MainClick() {
  std::unique_ptr<TOMTypeAddr> classAddr = ValueTypeAddr();
  TConstructorHost* host = CurrentConstructorHost();
  // A field whose class cannot be found, or a designer without a host, ignores the click.
  if (classAddr && host) host->OpenClassForm(*classAddr, FButton);
}

void TConstructRef::InnerClick(const TKRClickRec& click) {
  if (click.Shift != 0) return;
  if (click.Button == plat::TMouseButton::mbLeft) {
    TOMAttr* attr = Attr();
    if (!attr) return;
    // Only an outgoing embedding has connection settings. An incoming relation of kind 2 carries
    // the embedding picture too, but opens the functional panel.
    if (attr->IsRelationOut() && attr->RelationKind() == 2) {
      OpenFunctional(click.Sender, "Настройка подключения", true);
    } else {
      OpenFunctional(click.Sender, "Функционал ссылки", false);
    }
  } else if (click.Button == plat::TMouseButton::mbRight) {
    OpenAttrProps(click.Sender);
  }
}

// --- TConstructClass -----------------------------------------------------------------------------

TConstructClass::TConstructClass(plat::TComponent* owner) : TConstructCustomField(owner) {}

TConstructClass::~TConstructClass() = default;

void TConstructClass::Notification(plat::TComponent* component, plat::TOperation operation) {
  TConstructCustomField::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FButton) FButton = nullptr;
}

void TConstructClass::CreateView() {
  TConstructCustomField::CreateView();
  auto* button = new TKRButton(this);
  FButton = button;
  button->FreeNotification(this);
  button->Image().SetStyle(kFieldImageStyle);
  button->SetTransparent(true);
  GetConnections()->Connect(button->ClickSignal(), TSignalHandler{
      [](TObject* object, TObject*, std::intptr_t parameter) {
        const TKRClickRec* click = ClickOf(parameter);
        if (click && click->Button == plat::TMouseButton::mbLeft && click->Shift == 0) {
          static_cast<TConstructClass*>(object)->Click();
        }
      },
      this});
  PrepareControl(button, 40, 40);
  ShowAttr();
  // Only a newly placed field gets a label. A loading one is left alone, and a field that already
  // has a linked entity would otherwise gain a second label each time its view is created.
  if (IsLoading() || Link().GetLinkedCount() > 0) return;
  if (TDecorLabel* label = PlaceLabelNear(this, GetDisplayName(), kLabelBelow)) {
    if (TKRImagePanel* panel = label->Panel()) {
      panel->SetTransparent(true);
      TKRTextContainer& text = panel->Text();
      text.SetTextStyle(text.TextStyle() | tsShadow);
      // A font of the label's own is made as a copy, so the white colour does not reach a font
      // used elsewhere. OwnsFont hands the new object over to the text, since nothing here deletes
      // it.
      auto* font = new plat::TFont();
      if (text.Font()) font->Assign(*text.Font());
      font->SetColor(static_cast<plat::TColor>(0xFFFFFF));
      text.SetFont(font);
      text.OwnsFont = true;
      // Text style and font are stored; the text stays a default text that follows the class.
      text.ModifyFlags = 6;
    }
  }
}

void TConstructClass::DestroyView() {
  TKRButton* button = FButton;
  FButton = nullptr;
  TConstructCustomField::DestroyView();
  delete button;
}

// An invalid address shows its text, if any. A valid address whose class is not found gives an
// empty name, not the address.
std::string TConstructClass::GetDisplayName() {
  if (!TOMAddr::IsValid(AttrAddr())) return AddrText(AttrAddr());
  TOMType* type = ValueType();
  return type && type->Type ? type->Type->Name : std::string();
}

void TConstructClass::SetFieldColor(std::uint32_t color) {
  if (FButton) FButton->SetColor(static_cast<plat::TColor>(color));
}

void TConstructClass::ShowAttr() {
  if (FButton) {
    TOMAttr* attr = Attr();
    TOMType* type = attr ? attr->ValueType : nullptr;
    // Deleted attributes and classes can still be found in the model, so being found is not
    // enough. The two failure pictures differ: "cancel" for a valid address that leads to nothing
    // usable, "res>help" for an invalid one.
    if (attr && type && !attr->IsDeleted() && !type->IsDeleted()) {
      if (std::unique_ptr<TKRImage> icon = EntityIcon(type)) {
        FButton->Image().SetImage(std::move(icon));
      }
      ShowEntityOnControl(FButton, const_cast<TOMAttrAddr*>(AttrAddr()), kShowAddr);
    } else {
      FButton->Image().SetImageAddr(TOMAddr::IsValid(AttrAddr()) ? "cancel" : "res>help");
    }
  }
  // Outside the button test, so the label follows the class even without a view. Only the first
  // linked entity is taken as the label, and only its default text is set.
  if (Link().GetLinkedCount() > 0) {
    if (auto* label = dynamic_cast<TDecorEntity*>(Link().GetLinked(0))) {
      label->SetDefaultText(GetDisplayName());
    }
  }
}

void TConstructClass::ResolveLinks() {
  TConstructCustomField::ResolveLinks();
  // Drawn again because the base call may have moved the address to the form's own class, and the
  // label is reached through the links.
  ShowAttr();
}

bool TConstructClass::TakesDesignClick(const TKRClickRec& click) {
  // The same condition as in the click handler set up in CreateView. Keep the two alike, or a
  // click would be taken in design mode without opening the class form.
  return click.Button == plat::TMouseButton::mbLeft && click.Shift == 0;
}

void TConstructClass::Click() {
  std::unique_ptr<TOMTypeAddr> classAddr = ValueTypeAddr();
  TConstructorHost* host = CurrentConstructorHost();
  if (classAddr && host) host->OpenClassForm(*classAddr, FButton);
}

// --- TConstructClassPanel ------------------------------------------------------------------------

TConstructClassPanel::TConstructClassPanel(plat::TComponent* owner)
    : TConstructCustomField(owner) {}

TConstructClassPanel::~TConstructClassPanel() = default;

void TConstructClassPanel::Notification(plat::TComponent* component,
                                        plat::TOperation operation) {
  TConstructCustomField::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FPanel) {
    FPanel = nullptr;
    // The button stands on the panel's header and goes with the panel, so both pointers are
    // dropped together.
    FPlaceButton = nullptr;
  }
}

// The title is edited in place as on the constructor form, but renames the class of the
// attribute's value. The place button asks the host about this panel, not about the form around
// it.
void TConstructClassPanel::CreateView() {
  TConstructCustomField::CreateView();
  auto* panel = new TKRCaptionPanel(this);
  FPanel = panel;
  panel->FreeNotification(this);
  panel->SetFrame(fsSunken);
  TKRFormHeader* header = panel->Header();
  header->OnTitleDblClick = [](TKRFormHeader* sender, TKRHeaderTextContainer*) {
    sender->BeginCaptionEdit();
  };
  if (header->TitleCount() > 0) {
    TKRHeaderTextContainer* title = header->GetTitle(0);
    auto previous = title->OnEditEnd;
    title->OnEditEnd = [this, previous](TKRTextContainer* text, std::uint8_t& flags) {
      if (previous) previous(text, flags);
      TitleEditEnded(text, flags);
    };
  }
  FPlaceButton = header->AddButton("place", kPlaceUnplacedHint);
  FPlaceButton->SetShowHint(true);
  FPlaceButton->OnClick = [this](TObject*) {
    if (TConstructorHost* host = CurrentConstructorHost()) host->PlaceConstruct(this);
  };
  if (TConstructorHost* host = CurrentConstructorHost()) {
    // Kept for DestroyView, which must disconnect from this signal even if another host is current
    // by then.
    FConnectedSignal = &host->ChangeSignal();
    GetConnections()->Connect(*FConnectedSignal,
                              SignalHandler<&TConstructClassPanel::PluginChanged>(this));
  }
  PrepareControl(panel, 200, 100);
  // Comes after PrepareControl and adds to the bits set there: 0xA8 together with 0x800828 makes
  // 0x8008A8. Assigning instead of combining would lose 0x80.
  panel->SetOptions(panel->Options() | 0x800828);
  panel->ClientPanel()->SetOptions(panel->ClientPanel()->Options() | 0x60);
  ShowAttr();
}

void TConstructClassPanel::DestroyView() {
  // The signal is cut off first, so a host change during the teardown cannot call back into a
  // panel that is going. The place button needs no delete of its own, as it goes with the panel.
  if (FConnectedSignal) {
    GetConnections()->Disconnect(*FConnectedSignal);
    FConnectedSignal = nullptr;
  }
  TKRCaptionPanel* panel = FPanel;
  FPanel = nullptr;
  FPlaceButton = nullptr;
  TConstructCustomField::DestroyView();
  delete panel;
}

void TConstructClassPanel::ResolveLinks() {
  TConstructCustomField::ResolveLinks();
  // The host is asked again once the links are resolved, since the answer given during CreateView
  // came before that.
  UpdatePlaceButton();
}

void TConstructClassPanel::PluginChanged(TObject*, std::intptr_t) { UpdatePlaceButton(); }

void TConstructClassPanel::UpdatePlaceButton() {
  if (!FPlaceButton) return;
  TConstructorHost* host = CurrentConstructorHost();
  FPlaceButton->SetVisible(host && host->HasUnplaced(this));
}

void TConstructClassPanel::ShowAttr() {
  if (!FPanel) return;
  TOMType* type = ValueType();
  if (TKRTextContainer* caption = FPanel->GetCaption()) {
    // Without a class the caption falls back to the address text, which is empty unless the
    // address is a textual one.
    caption->SetText(type && type->Type ? type->Type->Name : AddrText(AttrAddr()));
  }
  if (type) {
    if (std::unique_ptr<TKRImage> icon = EntityIcon(type)) {
      FPanel->Header()->IconButton()->Image().SetImage(std::move(icon));
    }
  }
  // The field may now stand for another class, so whether anything is left to place is asked anew.
  UpdatePlaceButton();
}

// This changes the class and not the attribute, so other fields showing the same class take the
// new name at their next redraw. With no class found, only the redraw happens, which undoes the
// typed title.
void TConstructClassPanel::RenameClass(const std::string& name) {
  std::unique_ptr<TOMTypeAddr> classAddr = ValueTypeAddr();
  try {
    if (classAddr) RenameConstructClass(*classAddr, name);
  } catch (const std::exception&) {
    // The update was cancelled: the panel shows the old name again.
  }
  ShowAttr();
}

void TConstructClassPanel::TitleEditEnded(TKRTextContainer* title, std::uint8_t& flags) {
  if (!(flags & efAccepted) || !(flags & efKeepText)) return;
  // The title is derived from the class, so the edit must not be marked as a text stored with the
  // form.
  title->ModifyFlags = 0;
  RenameClass(title->Text());
}

// --- Registration --------------------------------------------------------------------------------

void RegisterConstructEntityClasses() {
  // Classes already in the list are skipped, so the registration can run more than once without
  // duplicates. The two custom base classes are absent because they are not registered as entities
  // themselves; a new concrete entity has to be added here.
  for (TClass entity :
       {&TConstructDesktop::ClassInfo(), &TConstructForm::ClassInfo(),
        &TConstructClass::ClassInfo(), &TConstructAttr::ClassInfo(), &TConstructRef::ClassInfo(),
        &TConstructTask::ClassInfo(), &TConstructClassPanel::ClassInfo()}) {
    if (!ScenarioEntityClassList().Contains(entity)) RegisterScenarioEntityClasses({entity});
  }
}

}  // namespace kr
