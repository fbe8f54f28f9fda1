/*
 * Edits the picture and two colours painted behind the desktop, either on a tabbed page of the
 * options dialog or in a modal dialog opened from a desktop's right-click menu. Both use
 * TDesktopOptions, which holds the edited values in its own controls: SetPainter comes first,
 * LoadValues copies from the painter and ApplyValues writes back. The page has one such panel for
 * the client application's painter and one for the session's. The plug-in listens to the session's
 * form signal to find desktop panels and connects to their clicks. Applied changes to a session's
 * painter are marked on the session as per-user.
 */
#include "designer/tools/desktop_opts.h"

#include <memory>
#include <mutex>
#include <utility>

#include "designer_om/variables/dialog_looks.h"
#include "platform/file.h"
#include "platform/gui/hooks.h"
#include "platform/gui/keys.h"
#include "platform/handle_table.h"
#include "platform/wallpaper.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/desktop.h"
#include "ui/controls/desktop_painter.h"
#include "ui/controls/form.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/layout.h"
#include "ui/controls/properties.h"
#include "ui/dialogs/color_dialog.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tabs.h"
#include "ui/images/image.h"
#include "ui/images/image_import.h"
#include "ui/skins/skin_tools.h"

namespace kr {

namespace {

// The grey behind the picture.
constexpr plat::TColor kPictureBackground = 0xA8A8A8;

// The window a dialog opened from the control runs over; nil: the application's main window.
plat::TWinControl* DialogParentOf(plat::TControl* control) {
  TKRCustomForm* form = FindParentForm(control);
  if (!form) return nullptr;
  // A form placed inside another window gives that window, and a free-standing one gives itself.
  if (plat::TWinControl* outer = form->Parent()) return outer;
  return form;
}

// Returns null as well for a session that is being destroyed, so one null test is enough for the
// callers.
TClientSession* CurrentSession() {
  TClientApplication* client = ClientApplication();
  auto* session = client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
  return session && !session->IsDestroying() ? session : nullptr;
}

}  // namespace

// --- TDesktopOptions --------------------------------------------------------------------------

TDesktopOptions::TDesktopOptions(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  SetCaption("Настройка рабочего стола");
  SetImageAddr("desktop");
  TLayoutSaver saver;
  LayoutBegin(this, loHorizontal, -1, -1);
  TKRGroupBox* colors = LayoutAddGroupBox("Цвет подложки", gbVertical | gbPushFirst);
  colors->SetVertPolicy(spStretch);
  colors->SetHorzPolicy(spMinimum);
  // The two rows stay together at the top of the box.
  LayoutBeginNested(loVertical, 0, 4)->SetVertPolicy(spMinimum);
  // The handler reads FColor1 through this at the time of the click, so it sees the button
  // although the member is assigned only after the lambda is made. The button's own colour is the
  // edited value until ApplyValues.
  FColor1 = LayoutAddButton(bskDialog, std::string(), std::string(), ckLeft, "Цвет 1",
                            [this](TObject*) { ChooseColor(FColor1); });
  FColor2 = LayoutAddButton(bskDialog, std::string(), std::string(), ckLeft, "Цвет 2",
                            [this](TObject*) { ChooseColor(FColor2); });
  LayoutPop();
  TKRGroupBox* picture = LayoutAddGroupBox("Изображение", gbHorizontal | gbPushFirst);
  picture->SetHorzPolicy(spStretch);
  picture->SetVertPolicy(spStretch);
  FPicture = LayoutAddControl<TKRImagePanel>();
  FPicture->SetFrame(fsSunken);
  FPicture->SetFrameWidth(1);
  FPicture->SetDoubleBuffered(true);
  FPicture->SetColor(kPictureBackground);
  FPicture->Image().SetStyle(isStretch | isProportional);
  FPicture->SetLayoutHint({kDesktopPictureMinWidth, kDesktopPictureMinHeight});
  FPicture->SetHorzPolicy(spStretch);
  FPicture->SetVertPolicy(spStretch);
  LayoutBeginNested(loVertical, 0, 4)->SetHorzPolicy(spMinimum);
  FLoad = LayoutAddButton(bskDialog, "Загрузить", "fileopen", ckLeft, std::string(),
                          [this](TObject*) { ChoosePictureFile(); });
  FWallpaper = LayoutAddButton(bskDialog, "Взять с рабочего стола Windows", std::string(), ckLeft,
                               std::string(), [this](TObject*) { TakeWallpaper(); });
  FClear = LayoutAddButton(bskDialog, "Очистить", "eraser", ckLeft, std::string(),
                           [this](TObject*) { ClearPicture(); });
  LayoutNewSubLayout()->SetWidth(0);
  LayoutPop();
}

TDesktopOptions::~TDesktopOptions() = default;

TDesktopPainterImage* TDesktopOptions::Painter() const {
  // The painter is remembered by handle and looked up on every use instead of being held by
  // pointer, so callers have to test the result each time; 0 stands for no painter.
  if (FPainterHandle == 0) return nullptr;
  return dynamic_cast<TDesktopPainterImage*>(
      plat::GlobalHandleTable().Lookup<TDesktopPainterCustom>(FPainterHandle));
}

void TDesktopOptions::SetPainter(TDesktopPainterImage* painter) {
  FPainterHandle = painter ? painter->Handle() : 0;
}

void TDesktopOptions::LoadValues() {
  TKRPropPanelCustom::LoadValues();
  TDesktopPainterImage* painter = Painter();
  if (!painter) return;
  // The preview gets a clone, so loading or clearing a picture leaves the painter alone until
  // ApplyValues.
  FPicture->Image().SetImage(painter->Image() ? painter->Image()->Clone() : nullptr);
  FColor1->SetColor(painter->Color1());
  FColor2->SetColor(painter->Color2());
}

void TDesktopOptions::ApplyValues() {
  TKRPropPanelCustom::ApplyValues();
  TDesktopPainterImage* painter = Painter();
  if (!painter) return;
  painter->SetColor1(FColor1->Color());
  painter->SetColor2(FColor2->Color());
  TKRImage* shown = FPicture->Image().Image();
  // An image object without content counts as no picture. The clone lets the preview keep its own
  // image, so the values can be applied again.
  painter->SetImage(shown && !shown->IsEmpty() ? shown->Clone() : nullptr);
}

void TDesktopOptions::ChooseColor(TKRButton* button) {
  if (!button) return;
  TKRColorDialog dialog;
  dialog.Color = button->Color();
  dialog.Parent = DialogParentOf(this);
  if (dialog.Execute()) button->SetColor(dialog.Color);
}

void TDesktopOptions::ChoosePictureFile() {
  plat::TFileDialogOptions options;
  options.Title = kDesktopPictureTitle;
  options.Filter = kDesktopPictureFilter;
  std::string fileName;
  if (plat::ExecuteOpenFileDialog(options, fileName)) LoadPictureFile(fileName);
}

void TDesktopOptions::TakeWallpaper() { LoadPictureFile(plat::SystemWallpaperFile()); }

void TDesktopOptions::LoadPictureFile(const std::string& fileName) {
  // TakeWallpaper passes on whatever name the system gives, so an empty name or a file that is
  // gone keeps the current picture.
  if (fileName.empty() || !plat::FileExists(fileName)) return;
  TCellHolder cell = TKRImageImport::LoadImageFile(fileName);
  // The new image is complete before it replaces the shown one; if reading the file raises, the
  // old picture stays.
  auto image = std::make_unique<TKRImage>();
  image->AddFrame()->LoadFromCell(cell.get());
  FPicture->Image().SetImage(std::move(image));
}

void TDesktopOptions::ClearPicture() { FPicture->Image().SetImage(nullptr); }

// --- TDesktopAppOptPanel ----------------------------------------------------------------------

TDesktopAppOptPanel::TDesktopAppOptPanel(plat::TComponent* owner)
    : TAppOptPropPanelCustom(owner) {
  SetCaption("Настройка рабочих столов");
  SetImageAddr("desktop");
  {
    TLayoutSaver saver;
    LayoutBegin(this, loVertical, 0, 0);
    FTabs = LayoutAddControl<TKRTabControl>();
  }
  FTabs->SetHorzPolicy(spStretch);
  FTabs->SetVertPolicy(spStretch);
  auto addTab = [this](const char* text, const char* imageAddr) {
    // The new page is expected at the end, hence the lookup at PageCount() - 1; the options panel
    // then fills it through a layout of its own.
    FTabs->AddPage(text, imageAddr);
    auto* page = dynamic_cast<TKRCustomPanel*>(FTabs->GetPage(FTabs->PageCount() - 1));
    TLayoutSaver saver;
    LayoutBegin(page, loVertical, 0, 0);
    return LayoutAddControl<TDesktopOptions>();
  };
  FUser = addTab("Пользовательский", "accessuser");
  FSystem = addTab("Системный", "object");
  FTabs->SetTabIndex(0);
}

TDesktopAppOptPanel::~TDesktopAppOptPanel() = default;

void TDesktopAppOptPanel::LoadValues() {
  TAppOptPropPanelCustom::LoadValues();
  TClientApplication* client = ClientApplication();
  FSystem->SetPainter(client ? client->PainterImage() : nullptr);
  FSystem->LoadValues();
  TClientSession* session = CurrentSession();
  // Records whether the user tab was filled from a real painter, because otherwise its controls do
  // not hold the session's values and must not be applied.
  FUserLoaded = session && session->PainterImage();
  if (FUserLoaded) {
    FUser->SetPainter(session->PainterImage());
    FUser->LoadValues();
  }
}

void TDesktopAppOptPanel::ApplyValues() {
  TAppOptPropPanelCustom::ApplyValues();
  TClientApplication* client = ClientApplication();
  // SavePainter has to follow the panel's ApplyValues, which is what puts the new values into the
  // painter.
  if (client && FSystem->Painter()) {
    FSystem->ApplyValues();
    client->SavePainter();
  }
  // A tab that had no painter at its first show stays unapplied.
  TClientSession* session = CurrentSession();
  // The session may have changed since loading, and comparing painters keeps values read from one
  // from being written to another. FUserLoaded is needed too: with both painters null the
  // comparison alone would succeed.
  if (FUserLoaded && session && FUser->Painter() == session->PainterImage()) {
    FUser->ApplyValues();
    MarkDesktopLayoutChanged(session);
  }
}

void MarkDesktopLayoutChanged(TClientSession* session) {
  if (session) session->SetPerUserPainter(true);
}

// --- TDesktopUserOptPlugin --------------------------------------------------------------------

TDesktopUserOptPlugin::TDesktopUserOptPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Настройка рабочего стола";
  Category = "Системные";
  ImageName = "desktop";
  FAction = TKRAction::Create(
      this, [this](TObject*) { ShowOptions(); }, "configure", "Настройка", "Настройка",
      std::string());
}

TDesktopUserOptPlugin::~TDesktopUserOptPlugin() {
  // Ends the notification link, so that the session does not later notify a plug-in that is gone.
  if (FSession) FSession->RemoveFreeNotification(this);
  FSession = nullptr;
}

TClientSession* TDesktopUserOptPlugin::Session() const {
  return FSession && !FSession->IsDestroying() ? FSession : nullptr;
}

void TDesktopUserOptPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  TClientSession* session = CurrentSession();
  // Opening the same session again must not connect the form signal a second time, or one form
  // could be handled twice.
  if (!session || session == FSession) return;
  if (FSession) FSession->RemoveFreeNotification(this);
  FSession = session;
  session->FreeNotification(this);
  GetConnections()->Connect(session->FormRegisteredSignal(),
                            SignalHandler<&TDesktopUserOptPlugin::FormOpened>(this));
}

void TDesktopUserOptPlugin::SessionClosing() {
  TCoreClientPlugin::SessionClosing();
  if (!FSession) return;
  // Both calls need the session pointer, so it is cleared last.
  GetConnections()->Disconnect(FSession->FormRegisteredSignal());
  FSession->RemoveFreeNotification(this);
  FSession = nullptr;
}

void TDesktopUserOptPlugin::Notification(plat::TComponent* component,
                                         plat::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // A freed component must not be reached through these pointers: without FSession the closing
  // code returns early, and without FMenu the next suitable click makes a new menu.
  if (component == FSession) FSession = nullptr;
  if (component == FAction) FAction = nullptr;
  if (component == FMenu) FMenu = nullptr;
}

void TDesktopUserOptPlugin::FormOpened(TObject*, std::intptr_t parameter) {
  // The signal carries a pointer in its integer parameter. Each cast that fails leads to a null
  // panel, so forms whose control is not a desktop panel are passed over.
  auto* request = reinterpret_cast<TFormLoadParams*>(parameter);
  auto* entity = request ? dynamic_cast<TCustomScenarioEntity*>(request->Entity) : nullptr;
  auto* panel = entity ? dynamic_cast<TKRDesktopPanel*>(entity->GetControl()) : nullptr;
  if (!panel) return;
  // The connection goes with the panel's signal when the desktop is freed.
  GetConnections()->Connect(panel->ClickSignal(),
                            SignalHandler<&TDesktopUserOptPlugin::DesktopClicked>(this));
}

void TDesktopUserOptPlugin::DesktopClicked(TObject*, std::intptr_t parameter) {
  const auto* click = reinterpret_cast<const TKRClickRec*>(parameter);
  if (!click || click->Button != plat::TMouseButton::mbRight) return;
  // Only the right button itself may be down: no Shift, Alt or Ctrl, no other button.
  if ((click->Shift & ~plat::ssRight) != 0) return;
  TClientSession* session = Session();
  if (!session || !session->IsRunMode() || !FAction) return;
  // The menu is made on the first suitable click and kept for later ones; FreeNotification lets
  // Notification clear the pointer if the menu is freed first.
  if (!FMenu) {
    FMenu = new TKRPopupMenu(this);
    FMenu->FreeNotification(this);
    TKRMenuItem::CreateForAction(FMenu, FAction);
  }
  FMenu->Popup(click->Screen.X, click->Screen.Y);
}

void TDesktopUserOptPlugin::ShowOptions() {
  TClientSession* session = Session();
  // The tracked session is null until SessionOpened has stored one, so the current session is
  // tried next.
  if (!session) session = CurrentSession();
  if (!session || !session->PainterImage()) return;
  auto dialog = std::make_unique<TKRPropHostDialog>();
  dialog->SetName("DesktopPropDialog");
  dialog->KeepState = true;
  TClientApplication* client = GetClientApplication();
  if (plat::TWinControl* parent = client ? client->GetMainPanel() : nullptr) {
    dialog->SetParent(parent);
  }
  dialog->SetPositionMode(pmParentCenter);
  auto* options = new TDesktopOptions(dialog.get());
  // Without a least size the column of buttons takes the group's width and the picture is
  // squeezed to a line; with it the dialog, which grows to what its panel asks, gives it room.
  plat::TSizeConstraints least = options->PicturePanel()->Constraints();
  least.MinWidth = kDesktopPictureMinWidth;
  least.MinHeight = kDesktopPictureMinHeight;
  options->PicturePanel()->SetConstraints(least);
  // Set before the panel is handed to the dialog, because LoadValues copies nothing without a
  // painter.
  options->SetPainter(session->PainterImage());
  dialog->SetPanel(options);
  if (dialog->ShowModal() != mrOk) return;
  // The session may have closed while the modal dialog ran, so the old pointer is only compared
  // with the current session and used once they match.
  if (TClientSession* still = CurrentSession(); still == session) {
    MarkDesktopLayoutChanged(session);
  }
}

void RegisterDesktopOptsClasses() {
  static std::once_flag once;
  // Registering the page class twice would raise the list's error, so repeated calls are skipped.
  std::call_once(once, [] {
    RegisterPluginClasses({&TDesktopUserOptPlugin::ClassInfo()});
    RegisterAppOptPanelClass<TDesktopAppOptPanel>();
  });
}

}  // namespace kr
