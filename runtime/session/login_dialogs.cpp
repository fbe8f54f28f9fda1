#include "runtime/session/login_dialogs.h"

#include <utility>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/values.h"
#include "foundation/config/app_config.h"
#include "foundation/containers/signals.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/registry/config_store.h"
#include "platform/collation.h"
#include "platform/gui/application.h"
#include "platform/gui/font.h"
#include "platform/gui/messages.h"
#include "platform/gui/screen.h"
#include "platform/gui/timers.h"
#include "platform/string_list.h"
#include "runtime/session/login_plugin.h"
#include "runtime/omui/entity_display.h"
#include "ui/controls/desktop.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// A switch of section "Login". A text that is no Boolean is logged and the default holds: the
// login windows must still come up, or the user could never get past them.
bool LoginFlag(const char* key, bool defaultValue) {
  try {
    return ConfigValueAsBool(ConfigValue(kLoginConfigSection, key), defaultValue);
  } catch (const std::exception& error) {
    LoginLog().Write(std::string(kLoginConfigSection) + "\\" + key + ": " + error.what());
    return defaultValue;
  }
}

// A store that cannot be written loses the remembered texts, never the login.
template <class F>
void SaveQuietly(const char* what, F save) {
  try {
    save();
  } catch (const std::exception& error) {
    LoginLog().Write(std::string(what) + " не сохранено: " + error.what());
  }
}

std::string LoginText(const char* key) {
  return ConfigValueAsString(ConfigValue(kLoginConfigSection, key), "");
}

void SetCaptionAndIcon(TKRCustomForm* form, const char* caption, const char* imageAddr) {
  if (TKRTextContainer* text = form->GetCaption()) text->SetText(caption);
  if (TKRImageContainer* icon = form->GetIcon()) icon->SetImageAddr(imageAddr);
}

// A row of the name and password block: the control and the caption label the builder put
// before it.
void SetRowVisible(TKRCustomPanel* control, bool visible) {
  control->SetLayoutVisible(visible);
  if (TKRImagePanel* label = GetCaptionLabel(control)) label->SetLayoutVisible(visible);
}

// A press on the window or on its picture.
bool IsPress(std::uint32_t msg) {
  return msg == plat::WM_LBUTTONDOWN || msg == plat::WM_RBUTTONDOWN || msg == plat::WM_MBUTTONDOWN;
}

}  // namespace

// --- Combo box histories -------------------------------------------------------------------------

void LoadComboHistory(TKRComboBox& combo, const std::string& storeName, const std::string& name) {
  TConfigStore store(storeName);
  std::string lines;
  std::string last;
  if (PConstCell cell = store.ReadCell(name + "List")) lines = CellToString(cell);
  if (PConstCell cell = store.ReadCell(name)) last = CellToString(cell);
  plat::TStringList items;
  items.SetText(lines);
  for (int i = 0; i < items.Count(); ++i) {
    if (!items.Strings(i).empty()) combo.AddItem(items.Strings(i));
  }
  combo.Text().SetText(last);
}

void SaveComboHistory(TKRComboBox& combo, const std::string& storeName, const std::string& name) {
  std::vector<std::string> items;
  combo.GetStrings(items);
  const std::string text = combo.GetText();
  bool known = false;
  for (const std::string& item : items) {
    if (plat::AnsiSameText(item, text)) {
      known = true;
      break;
    }
  }
  if (!known && !text.empty()) items.push_back(text);
  plat::TStringList lines;
  for (const std::string& item : items) lines.Add(item);
  TConfigStore store(storeName);
  store.WriteCell(name + "List", StringToCell(lines.Text()));
  store.WriteCell(name, StringToCell(text));
}

// --- TLoginDialog --------------------------------------------------------------------------------

TLoginDialog::TLoginDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  SetCaptionAndIcon(this, "", "accessuser");
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, 0, 0);
  FPicture = LayoutAddLabel("", "ext\\login", tsVertAlignCenter | tsHorizAlignCenter);
  // The picture at its own size (not stretched to the row, whose minimum would then be none),
  // edge to edge.
  FPicture->Image().SetStyle(isProportional);
  FPicture->Image().SetBorder(0);
  FPicture->SetVertPolicy(spMinimum);
  FSplitter = LayoutAddSpacer(true);
  ShowPictureRow();
  LayoutBeginNested(loVertical, -1, -1);
  FServerCombo = LayoutAddComboBox("Сервер", ckLeft, nullptr);
  FServerCombo->SetName("ServerCombo");
  FServerCombo->SetEditable(true);
  FNameCombo = LayoutAddComboBox("Имя", ckLeft, nullptr);
  FNameCombo->SetName("NameCombo");
  FNameCombo->SetEditable(true);
  // Enter in any row logs in, as in the password row; F4 or Alt+Down opens a history.
  FServerCombo->EnterClicksButton = false;
  FNameCombo->EnterClicksButton = false;
  FPasswordEdit = LayoutAddEdit("Пароль", ckLeft);
  // Character 108 of Wingdings is its round bullet; the font layer draws it from a Debian font.
  TKRTextContainer& password = FPasswordEdit->Text();
  auto* font = new plat::TFont();
  font->SetName("Wingdings");
  font->SetSize(8);
  password.SetFont(font);
  password.OwnsFont = true;
  password.PasswordChar = static_cast<char>(108);

  // The quick buttons stand left of the row's filler and of the dialog's own buttons.
  SetCurrentLayout(ButtonRow());
  FUserButton = LayoutAddButton(bskSmallFlat, "", "user", ckHint, "Пользователь",
                                [this](TObject*) { LoginAsUser(); });
  FDesignerButton = LayoutAddButton(bskSmallFlat, "", "designer", ckHint, "Дизайнер",
                                    [this](TObject*) { LoginAsDesigner(); });
  ButtonRow()->SetItemIndex(FUserButton, 0);
  ButtonRow()->SetItemIndex(FDesignerButton, 1);

  SetFirstFocused(FPasswordEdit);
  FitToPreferredSize();
}

TLoginDialog::~TLoginDialog() = default;

bool TLoginDialog::ShowPictureRow() {
  // Without its picture (an image store that lacks it) the top row would be a bare splitter
  // under the caption bar: the picture and its splitter show only together.
  const bool picture = FPicture->Image().GetImageInfo().Height > 0;
  if (picture == FPicture->Visible() && picture == FSplitter->Visible()) return false;
  FPicture->SetLayoutVisible(picture);
  FSplitter->SetLayoutVisible(picture);
  return true;
}

void TLoginDialog::LoginAsUser() {
  FNameCombo->Text().SetText(kQuickUserName);
  FPasswordEdit->SetTextSilently("");
  ActionOk->Execute();
}

void TLoginDialog::LoginAsDesigner() {
  FNameCombo->Text().SetText(kQuickDesignerName);
  ActionOk->Execute();
}

void TLoginDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  for (auto [combo, name] :
       {std::pair{FServerCombo, "ServerCombo"}, std::pair{FNameCombo, "NameCombo"}}) {
    try {
      LoadComboHistory(*combo, kLoginDialogStore, name);
    } catch (const std::exception&) {
      // A history that cannot be read leaves the combo box empty.
    }
  }
  // The configured server until the user has typed one: the last text of the history wins.
  if (FServerCombo->GetText().empty()) FServerCombo->Text().SetText(LoginText("Server"));
  const bool buttons = LoginFlag("ShowUserButtons", true);
  FUserButton->SetLayoutVisible(buttons);
  FDesignerButton->SetLayoutVisible(buttons);
  const bool userRows = LoginFlag("ShowUserLogin", true);
  SetRowVisible(FNameCombo, userRows);
  SetRowVisible(FPasswordEdit, userRows);
  // The picture may have come or gone since the dialog was made: its size is taken again.
  if (ShowPictureRow()) FitToPreferredSize();
  // The password takes the first focus once the name is known (from the history); a first
  // start, with no name yet, begins at the name.
  if (!userRows) {
    SetFirstFocused(FServerCombo);
  } else if (FNameCombo->GetText().empty()) {
    SetFirstFocused(FNameCombo);
  } else {
    SetFirstFocused(FPasswordEdit);
  }
}

void TLoginDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  FServer = FServerCombo->GetText();
  if (LoginFlag("ShowUserLogin", true)) {
    FUserName = FNameCombo->GetText();
    FPassword = FPasswordEdit->Text().Text();
  } else {
    FUserName = LoginText("User");
    FPassword = LoginText("Password");
  }
  SaveQuietly("ServerCombo",
              [this] { SaveComboHistory(*FServerCombo, kLoginDialogStore, "ServerCombo"); });
  SaveQuietly("NameCombo",
              [this] { SaveComboHistory(*FNameCombo, kLoginDialogStore, "NameCombo"); });
}

// --- TSelectDesktopDialog ------------------------------------------------------------------------

TSelectDesktopDialog::TSelectDesktopDialog(plat::TComponent* owner) : TKRCustomListDialog(owner) {
  SetCaptionAndIcon(this, "Выбор рабочего стола", "view");
  SetWidth(300);
  Tree()->SetListStyle();
  Tree()->DblClickAction = ActionOk;
  Tree()->EnterAction = ActionOk;
  Tree()->OnChange = [this](TObject*) { UpdateOK(); };
  UpdateOK();
}

TSelectDesktopDialog::~TSelectDesktopDialog() = default;

TOMFormAddr* TSelectDesktopDialog::GetSelectedAddr() const {
  TKRCustomTreeItem* item = Tree()->FirstSelected();
  return item ? dynamic_cast<TOMFormAddr*>(ControlEntityAddr(item)) : nullptr;
}

void TSelectDesktopDialog::LoadValues() {
  TKRCustomListDialog::LoadValues();
  TKRCustomTree* tree = Tree();
  tree->ClearSelection();
  tree->Items()->Clear();
  // The limiting list as GUIDs; a text that is no UID limits to nothing.
  std::vector<TGUID> allowed;
  if (FDesktopUIDs) {
    for (int i = 0; i < FDesktopUIDs->Count(); ++i) {
      TGUID guid;
      if (HexToBytes16(FDesktopUIDs->Strings(i), &guid)) allowed.push_back(guid);
    }
  }
  if (TOMType* superclass = OMGlobal().SuperclassType()) {
    for (int n = 1; n <= superclass->FormCount(); ++n) {
      TOMForm* form = superclass->FormAt(n);
      if (!form || form->IsDeleted()) continue;
      const TFormDecl* decl = form->GetFormDecl();
      if (!decl || decl->FormType != ftDesktop) continue;
      if (FDesktopUIDs) {
        bool listed = false;
        for (const TGUID& guid : allowed) listed = listed || SameGuid(guid, form->FormGUID);
        if (!listed) continue;
      }
      TOMFormAddr address(superclass->ID, form->FormGUID);
      ShowEntityOnControl(new TKRTreeItem(tree), &address, kShowIcon | kShowCaption | kShowAddr);
    }
  }

  // The desktop chosen last time, else the first row.
  TKRCustomTreeItem* selected = nullptr;
  try {
    TConfigStore store(kSelectDesktopStore);
    if (PConstCell cell = store.ReadCell("Selected")) {
      std::unique_ptr<TCustomValue> value = CellToValue(cell);
      if (auto* address = dynamic_cast<TOMFormAddr*>(value.get())) {
        selected = FindEntityTreeItem(*tree, address);
      }
    }
  } catch (const std::exception&) {
    // A stored choice that cannot be read is no choice.
  }
  if (!selected && tree->Items()->Count() > 0) selected = tree->Items()->GetItem(0);
  if (selected) tree->SelectItem(selected);
  UpdateOK();
}

void TSelectDesktopDialog::ApplyValues() {
  TKRCustomListDialog::ApplyValues();
  TOMFormAddr* address = GetSelectedAddr();
  if (!address) return;
  SaveQuietly("Selected", [address] {
    TConfigStore store(kSelectDesktopStore);
    store.WriteCell("Selected", ValueToCell(address));
  });
}

void TSelectDesktopDialog::UpdateOK() { ActionOk->SetEnabled(Tree()->SelectedCount() > 0); }

// --- TSplashWindow -------------------------------------------------------------------------------

TSplashWindow::TSplashWindow(plat::TComponent* owner)
    : TKRForm(owner), FConnections(std::make_unique<TSignalConnections>(this)) {
  SetVisible(false);
  Header()->SetVisible(false);
  SetOptions(Options() | poNoFrame);
  SetFrameWidth(0);
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, 0);
  FPicture = LayoutAddLabel("", "", 0);
  FPicture->MessageHook = [this](TObject*, plat::TMessage& message) {
    if (IsPress(message.Msg)) HideSplash();
  };
  FTimer = new plat::TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(kSplashTickMs);
  FTimer->OnTimer = [this](TObject*) { Tick(); };
  FConnections->Connect(FormManager().ChangeSignal(),
                        SignalHandler<&TSplashWindow::FormsChanged>(this));
}

TSplashWindow::~TSplashWindow() {
  FTimer->SetEnabled(false);
  FConnections.reset();
}

void TSplashWindow::SetImage(const std::string& imageAddr) {
  FPicture->Image().SetImageAddr(imageAddr);
}

const std::string& TSplashWindow::ImageAddr() const { return FPicture->Image().ImageAddr(); }

void TSplashWindow::ShowSplash() {
  if (!IsTopLevel()) ShowOnScreen(true);
  SetTopMost(true);
  // The picture's size, as far as the window may take it, centred on the screen.
  const plat::TSize size = FPicture->GetPreferredSize();
  SetBounds(Left(), Top(), std::max<std::int32_t>(size.cx, 1), std::max<std::int32_t>(size.cy, 1));
  const plat::TSize screen = plat::Application().Backend().ScreenSize();
  SetBounds((screen.cx - Width()) / 2, (screen.cy - Height()) / 2, Width(), Height());
  FTicks = 0;
  SetVisible(true);
  SetZOrder(true);
  FTimer->SetEnabled(false);
  FTimer->SetEnabled(true);
  plat::Application().ProcessMessages();
}

void TSplashWindow::HideSplash() {
  FTimer->SetEnabled(false);
  SetVisible(false);
}

void TSplashWindow::Tick() {
  ++FTicks;
  if (FTicks >= kSplashTicks) {
    HideSplash();
    return;
  }
  // Kept above windows that came up meanwhile, without taking the focus.
  SetZOrder(true);
}

void TSplashWindow::FormsChanged(TObject* /*sender*/, std::intptr_t parameter) {
  const auto* change = reinterpret_cast<const TFormManagerChange*>(parameter);
  if (change && change->Kind == fmcActivated && change->Form != this && Visible()) HideSplash();
}

void TSplashWindow::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  HideSplash();
}

}  // namespace kr
