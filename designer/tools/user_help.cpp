/*
 * Turns a help reference and an anchor into a command line and starts it, for forms, help buttons
 * and the settings panel alike. A reference is first resolved to a file name; the file's extension
 * then picks a command template, and the target, a path or a URL, is filled into it. The plug-in
 * gives each form that the session reports an extension of its own, held by a component that the
 * form owns, and refreshes its actions when the session's mode changes. Settings travel by value
 * as THelpSettings: a panel edits its own copy, and the form or button takes it back after the
 * controls have been applied.
 */
#include "designer/tools/user_help.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "designer_om/variables/dialog_looks.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/config/app_config.h"
#include "foundation/files/engine_paths.h"
#include "foundation/registry/config_store.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/gui/hooks.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/process.h"
#include "runtime/client/client_application.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "foundation/text/string_tools.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/controls/form.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/layout.h"
#include "ui/controls/text_container.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/trees/combo_box.h"

namespace kr {

namespace {

constexpr const char* kHelpImage = "res>help";
constexpr const char* kHelpCaption = "Инструкция";
constexpr const char* kConfigureCaption = "Настройка инструкции";
constexpr const char* kPanelCaption = "Настройка файла помощи";
// Offered in design menu kind 2 (forms designed while running).
constexpr std::uint8_t kHelpDesignKinds = 4;
constexpr std::int32_t kHelpButtonSize = 40;

// An empty text is no number. The comparison is with plain ASCII digits, so the locale has no say
// and bytes of UTF-8 letters are refused.
bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// Changes just the bytes A to Z. The bytes of a multi-byte UTF-8 letter lie outside that range and
// pass through intact.
std::string LowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// The extension of the last name of the path, with its dot; empty when it has none.
std::string PathExtension(std::string_view path) {
  // A dot before the last separator belongs to a folder name: in "/docs.v2/readme" the dot is at 5
  // and the slash at 8, so there is no extension. Both kinds of slash count as separators.
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::string();
  }
  return std::string(path.substr(dot));
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The first "%<digit>" of the template, with the double quotes around it when it has them:
// position and length; length 0 when there is none.
std::pair<std::size_t, std::size_t> FindPlaceholder(std::string_view text) {
  // Checks the bound itself, so a "%" at the very end of the text can be tested without reading
  // past it.
  auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The quoted form is tried at its opening quote, before the scan reaches the "%" inside. For
    // view "%1" this gives position 5 and length 4, so the template's own quotes are replaced too
    // and the quoted target does not end up in double quotes twice.
    if (text[i] == '"' && i + 3 < text.size() && text[i + 1] == '%' && digit(i + 2) &&
        text[i + 3] == '"') {
      return {i, 4};
    }
    if (text[i] == '%' && digit(i + 1)) return {i, 2};
  }
  return {0, 0};
}

// Reads from the same store name and key that TUserHelpPropPanel::ApplyValues writes; the two must
// change together.
std::string ReadHistory() {
  TConfigStore store("TUserHelpPropPanel");
  try {
    return CellToString(store.ReadCell(kHelpFileHistoryKey));
  } catch (const std::exception&) {
    return std::string();  // a value of another kind: no history
  }
}

// Either CR or LF ends a line and empty pieces are dropped, so a CR LF pair does not yield a blank
// entry: "a\r\nb" gives "a" at 0, an empty piece between positions 2 and 2, then "b" at 3. An
// empty text gives an empty list.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    if (end >= text.size()) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

// --- Launcher operations ---------------------------------------------------------------------

std::string ResolveHelpFile(std::string_view reference) {
  // "#12" becomes the key "helpfile12". A lone "#" or a text such as "#a1" fails the test and is
  // taken as a file name. The size test also keeps reference[0] from being read on an empty text.
  if (reference.size() > 1 && reference[0] == '#' && IsDigits(reference.substr(1))) {
    const std::string key = plat::Format(kHelpFileKeyFormat, {std::string(reference.substr(1))});
    return ConfigValueAsString(ConfigValue(kHelpFileSection, key), "");
  }
  return std::string(reference);
}

std::string FindHelpOpenCommand(std::string_view extension) {
  const std::string lower = LowerAscii(extension);
  // The extension was lowered first, so ".HTM" and ".Html" count as HTML as well.
  if (lower == ".html" || lower == ".htm") {
    const std::string browser = JoinPath(SpecialFolder(3), kHelpBrowserPath);
    // The path contains blanks, so it has to be quoted to stay one argument when the line is split
    // again. When the browser is not there, control falls through to the document opener below.
    if (plat::FileExists(browser)) return plat::QuoteCommandLineArg(browser) + " " + Quoted("%1");
  }
  // Every file kind opens with the desktop's document opener.
  const std::string opener = plat::GetDocumentOpener();
  if (opener.empty()) return std::string();
  // An opener without blanks, tabs or quotes goes in bare; otherwise the later split would break
  // it into several arguments.
  const bool quote = opener.find_first_of(" \t\"") != std::string::npos;
  return (quote ? plat::QuoteCommandLineArg(opener) : opener) + " " + Quoted("%1");
}

std::string HelpTarget(std::string_view file, std::string_view anchor, bool browserMode) {
  std::string target = MakeAbsolutePath(file);
  // The anchor goes on before the URL conversion, so in browser mode its backslashes are turned
  // into slashes along with those of the path.
  if (!anchor.empty()) target += "#" + std::string(anchor);
  if (browserMode) {
    // The literal is "file:" with three backslashes; the replacement on the next line turns these
    // and the path's own backslashes into slashes in one pass.
    target = "file:\\\\\\" + target;
    std::replace(target.begin(), target.end(), '\\', '/');
    // An absolute path of ours begins with "/": the URL keeps three slashes.
    const std::string prefix = "file:///";
    std::size_t rest = prefix.size();
    while (rest < target.size() && target[rest] == '/') ++rest;
    target = prefix + target.substr(rest);
  }
  return target;
}

std::string FillHelpCommand(std::string_view command, std::string_view target) {
  const std::string quoted = plat::QuoteCommandLineArg(target);
  // The search runs over the template alone, before the target is inserted, so a "%1" within a
  // file name is left as it is. Later placeholders of the template also stay unchanged.
  const auto [position, length] = FindPlaceholder(command);
  if (length == 0) return std::string(command) + " " + quoted;
  return std::string(command.substr(0, position)) + quoted +
         std::string(command.substr(position + length));
}

std::string HelpCommandLine(std::string_view file, std::string_view anchor, bool browserMode) {
  // The extension comes from the file without its anchor, so a dot in the anchor cannot influence
  // which program is chosen.
  const std::string command = FindHelpOpenCommand(PathExtension(MakeAbsolutePath(file)));
  if (command.empty()) return std::string();
  return FillHelpCommand(command, HelpTarget(file, anchor, browserMode));
}

std::vector<std::string> HelpCommandArgs(std::string_view commandLine) {
  std::vector<std::string> args = plat::CommandLineToArgs(commandLine);
  // An empty first argument names no program. Clearing the list lets callers test one condition,
  // an empty list, for "nothing to start".
  if (!args.empty() && args.front().empty()) args.clear();
  return args;
}

void RunHelpFile(std::string_view file, std::string_view anchor, bool browserMode) {
  if (file.empty()) return;
  // Tested before the command is built, so a missing file is reported to the user even where no
  // opener is available. The message shows the name as it was given, not the absolute path.
  if (!plat::FileExists(MakeAbsolutePath(file))) {
    RaiseErrorFmt(kHelpFileMissing, {std::string(file)});
  }
  std::vector<std::string> args = HelpCommandArgs(HelpCommandLine(file, anchor, browserMode));
  if (args.empty()) return;
  // Copied, not referenced: the erase that follows shifts the arguments down and would change what
  // front() refers to.
  const std::string program = args.front();
  args.erase(args.begin());
  // Just the start of the process is guarded. The error for a missing file is raised above and
  // still reaches the caller.
  try {
    // Not waited for: the process object reaps the child when it ends.
    plat::CreateProcess(program, args);
  } catch (const std::exception&) {
    // A program that cannot start leaves the user without the document, nothing more.
  }
}

void OpenHelp(std::string_view reference, std::string_view anchor, bool browserMode) {
  const std::string file = ResolveHelpFile(reference);
  if (!file.empty()) RunHelpFile(file, anchor, browserMode);
}

std::string HelpCommandLineOf(std::string_view reference, std::string_view anchor,
                              bool browserMode) {
  // Unlike RunHelpFile, this path does not test whether the file exists, so the panel can show the
  // command line of a file that is not there.
  const std::string file = ResolveHelpFile(reference);
  if (file.empty()) return std::string();
  return HelpCommandLine(file, anchor, browserMode);
}

// --- TUserHelpFormPlugin ---------------------------------------------------------------------

TUserHelpFormPlugin::TUserHelpFormPlugin() : TFormPlugin(kUserHelpExtensionName) {
  // The actions get a component of their own as owner because this extension passes itself to none
  // of them; deleting that component in the destructor frees all three.
  FActionOwner = new plat::TComponent(nullptr);
  // The callbacks capture this, so the actions must not outlive the extension. The destructor sees
  // to that by deleting their owner.
  FHeaderAction = TKRAction::Create(FActionOwner, [this](TObject*) { HeaderExecute(); },
                                    "whatsthis", kHelpCaption, std::string(), std::string());
  FHelpAction = TKRAction::CreateWithShortCut(FActionOwner, [this](TObject*) { HelpExecute(); },
                                              plat::VK_F1, kHelpImage, kHelpCaption);
  FConfigureAction = TKRAction::CreateWithShortCut(
      FActionOwner, [this](TObject*) { ConfigureExecute(); }, 0, "configure", kConfigureCaption);
  FPopupMenu = std::make_unique<TKRPopupMenu>();
  TKRMenuItem::CreateForAction(FPopupMenu.get(), FHelpAction);
  TKRMenuItem::CreateForAction(FPopupMenu.get(), FConfigureAction);
}

TUserHelpFormPlugin::~TUserHelpFormPlugin() {
  // The menu items refer to the actions: the menu goes first.
  FPopupMenu.reset();
  delete FActionOwner;
}

bool TUserHelpFormPlugin::DesignMode() const {
  TCustomFormEntity* form = Form();
  // Without a form the answer is false, so an extension that is not attached yet behaves as in run
  // mode.
  return form && !form->IsRunMode();
}

// Has to run after every change of the file name or the form's mode, since the actions do not
// follow these by themselves. In design mode without a file the header button stays visible while
// the help action is hidden, which keeps the configure command within reach.
void TUserHelpFormPlugin::UpdateVisibility() {
  const bool hasFile = !FSettings.FileName.empty();
  const bool design = DesignMode();
  FHelpAction->SetVisible(hasFile);
  FConfigureAction->SetVisible(design);
  FHeaderAction->SetVisible(design || hasFile);
}

void TUserHelpFormPlugin::HeaderExecute() {
  if (!DesignMode()) {
    // Goes through the action instead of calling HelpExecute directly, so the header button and F1
    // share one route.
    FHelpAction->Execute();
    return;
  }
  const plat::TPoint point = plat::GetCursorPos();
  FPopupMenu->Popup(point.X, point.Y);
}

void TUserHelpFormPlugin::HelpExecute() {
  OpenHelp(FSettings.FileName, FSettings.Anchor, FSettings.BrowserMode);
}

void TUserHelpFormPlugin::ConfigureExecute() {
  auto dialog = std::make_unique<TKRPropHostDialog>();
  PlaceDesignerDialog(dialog.get(), nullptr);
  auto* panel = new TUserHelpPropPanel(dialog.get());
  // The values go in before the panel is handed to the dialog, because LoadValues fills the
  // controls from them.
  panel->Values() = FSettings;
  dialog->SetPanel(panel);
  // The panel has worked on its own copy, so leaving the dialog any other way than OK keeps the
  // form's settings as they were.
  if (dialog->ShowModal() != mrOk) return;
  // Copied while the dialog still lives: the panel was made with the dialog as its owner.
  FSettings = panel->Values();
  UpdateVisibility();
}

void TUserHelpFormPlugin::LoadSettings(TComponentSaver& saver) {
  // A key of another kind is passed over like a missing one: damaged help settings never keep
  // the form from opening.
  if (PCell cell = saver.ReadValue("FileName"); cell && CellKind(cell) == kCellStr) {
    FSettings.FileName = CellToString(cell);
  }
  if (PCell cell = saver.ReadValue("Anchor"); cell && CellKind(cell) == kCellStr) {
    FSettings.Anchor = CellToString(cell);
  }
  if (PCell cell = saver.ReadValue("BrowserMode"); cell && CellKind(cell) == kCellBool) {
    // The current value doubles as the fallback of the conversion.
    FSettings.BrowserMode = CellToBoolean(cell, FSettings.BrowserMode);
  }
}

void TUserHelpFormPlugin::SaveSettings(TComponentSaver& saver) {
  // Without a file no key is written at all, so an anchor or a browser mode set on its own does
  // not come back when the form is loaded again.
  if (FSettings.FileName.empty()) return;
  saver.WriteValue("FileName", StringToCell(FSettings.FileName));
  if (!FSettings.Anchor.empty()) saver.WriteValue("Anchor", StringToCell(FSettings.Anchor));
  saver.WriteValue("BrowserMode", BooleanToCell(FSettings.BrowserMode ? -1 : 0));
}

// A null form is accepted, which lets callers pass the result of a dynamic_cast straight in. The
// first match wins; AttachTo relies on this search to avoid adding a second extension.
TUserHelpFormPlugin* FindUserHelp(TCustomFormEntity* form) {
  if (!form) return nullptr;
  for (int i = 0; i < form->FormPluginCount(); ++i) {
    auto* help = dynamic_cast<TUserHelpFormPlugin*>(form->FormPlugin(i));
    if (help) return help;
  }
  return nullptr;
}

// --- TUserHelpPlugin -------------------------------------------------------------------------

namespace {

// Owns a form's extension as a component of the form entity, so that the extension lives as
// long as the form.
class TUserHelpHolder : public plat::TComponent {
 public:
  explicit TUserHelpHolder(plat::TComponent* owner)
      : plat::TComponent(owner), Help(std::make_unique<TUserHelpFormPlugin>()) {}
  std::unique_ptr<TUserHelpFormPlugin> Help;
};

}  // namespace

TUserHelpPlugin::TUserHelpPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Помощь пользователя";
  Description = "Предоставляет функциональность помощи по программе";
  Category = "Дизайн";
  ImageName = kHelpImage;
}

TUserHelpPlugin::~TUserHelpPlugin() = default;

void TUserHelpPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  // Without a client application FPlaceAction stays null, and both SessionOpened and the action
  // mapper test for that.
  if (!GetClientApplication()) return;
  FPlaceAction = new TDesignAction(
      this, 0,
      [this](TObject*) {
        // The session is looked up when the action runs, not captured, so the action works on the
        // session of that moment and does nothing without one.
        if (TClientSession* session = PluginClientSession(*this)) PlaceHelpButton(*session);
      },
      "button:res>help", std::string(), "Кнопка \"Помощь\"", kPlaceHelpButtonActionName,
      kHelpDesignKinds);
}

void TUserHelpPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  TClientSession* session = PluginClientSession(*this);
  if (!session) return;
  if (FPlaceAction) session->RegisterAction(FPlaceAction);
  FSession = session;
  // Asks to be told when the session is destroyed, so that Notification can clear FSession even if
  // SessionClosing did not run first.
  session->FreeNotification(this);
  GetConnections()->Connect(session->FormRegisteredSignal(),
                            SignalHandler<&TUserHelpPlugin::FormOpened>(this));
  GetConnections()->Connect(session->ModeChangedSignal(),
                            SignalHandler<&TUserHelpPlugin::ModeChanged>(this));
}

void TUserHelpPlugin::SessionClosing() {
  TCoreClientPlugin::SessionClosing();
  // Null when no session was taken up or when it has already been removed; then there is nothing
  // to disconnect.
  if (!FSession) return;
  GetConnections()->Disconnect(FSession->FormRegisteredSignal());
  GetConnections()->Disconnect(FSession->ModeChangedSignal());
  // Undoes the FreeNotification of SessionOpened. The signals and this call need the pointer, so
  // it is cleared last.
  FSession->RemoveFreeNotification(this);
  FSession = nullptr;
}

void TUserHelpPlugin::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // Drops the pointers to components that are going away. Later code tests both for null before
  // using them.
  if (component == FSession) FSession = nullptr;
  if (component == FPlaceAction) FPlaceAction = nullptr;
}

TUserHelpFormPlugin* TUserHelpPlugin::AttachTo(TCustomFormEntity* form) {
  if (!form || !form->ViewBuilt()) return nullptr;
  // A form reported twice keeps its first extension and settings, and its actions are not added
  // again.
  if (TUserHelpFormPlugin* existing = FindUserHelp(form)) return existing;
  // The form owns the holder from here on, so the extension stays attached to the form's lifetime
  // even if loading the settings throws.
  auto* holder = new TUserHelpHolder(form);
  TUserHelpFormPlugin* help = holder->Help.get();
  // A load that fails midway may already have set some values, for example the file name but not
  // the anchor. The handler therefore resets the whole structure instead of keeping a mixture.
  try {
    // Attaching loads the stored settings.
    help->SetForm(form);
  } catch (const std::exception&) {
    // A stored record that does not open: the form keeps its help, with the defaults.
    help->Settings() = THelpSettings();
  }
  // Runs after the settings are final and before the actions are added, so they join the form with
  // the right visibility.
  help->UpdateVisibility();
  form->AddFormAction(help->HeaderAction(), 1);
  form->AddFormAction(help->HelpAction(), 0);
  return help;
}

void TUserHelpPlugin::FormOpened(TObject*, std::intptr_t parameter) {
  // The signal passes the load request as an integer. A zero parameter, or an entity that is not a
  // form, ends as a null form, which AttachTo ignores.
  auto* request = reinterpret_cast<TFormLoadParams*>(parameter);
  auto* form = request ? dynamic_cast<TCustomFormEntity*>(request->Entity) : nullptr;
  AttachTo(form);
}

void TUserHelpPlugin::ModeChanged(TObject*, std::intptr_t) {
  if (!FSession) return;
  for (int i = 0; i < FSession->GetFormCount(); ++i) {
    auto* form = dynamic_cast<TCustomFormEntity*>(FSession->GetForm(i));
    // Visibility depends on the form's mode as well as on its file, so each open form that has an
    // extension is recomputed. Forms without one are passed over.
    if (TUserHelpFormPlugin* help = FindUserHelp(form)) help->UpdateVisibility();
  }
}

TScenarioEntity* TUserHelpPlugin::PlaceHelpButton(TClientSession& session) {
  TScenarioEntity* target = session.Selection() ? session.Selection()->Selected() : nullptr;
  if (!target) return nullptr;
  // The selected entity is both owner and parent of the new button. Parent and session are set
  // before the view is built, and the button is positioned before it is shown.
  auto* button = new TUserHelpButton(target);
  try {
    button->SetParentEntity(target);
    button->SetSession(&session);
    button->BuildView();
    PlaceEntityAt(button, session.Selection()->Point, TEntityPlacer::kDefaultGap);
    button->ShowView();
    button->FocusControl();
  } catch (...) {
    // A failure in any step removes the half-built button, which would otherwise remain with its
    // owner, and the error goes on to the caller.
    FreeEntity(button);
    throw;
  }
  return button;
}

void TUserHelpActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  auto* session = dynamic_cast<TClientSession*>(Session());
  // Each step of this chain may give null, for a session of another class, no application or no
  // such plug-in; the single test below then ends the mapping.
  TClientApplication* application = session ? session->GetClientApplication() : nullptr;
  auto* plugin = application ? dynamic_cast<TUserHelpPlugin*>(application->FindPluginByClass(
                                   &TUserHelpPlugin::ClassInfo()))
                             : nullptr;
  if (!plugin || !plugin->PlaceAction() || !session->Selection()) return;
  TScenarioEntity* current = session->Selection()->Selected();
  if (!current || current->GetDesignMenuKind() != 2) return;
  const int kind = current->GetItemKind();
  if (kind == 1 || kind == 2) AddContextAction(plugin->PlaceAction());
}

// --- TUserHelpButton -------------------------------------------------------------------------

TUserHelpButton::TUserHelpButton(plat::TComponent* owner) : TDActionButton(owner) {
  FBrowserMode = true;
}

TUserHelpButton::~TUserHelpButton() = default;

// The three values are kept as separate fields because the published properties bind to them one
// by one; Settings() puts them together again.
void TUserHelpButton::SetSettings(const THelpSettings& settings) {
  FFileName = settings.FileName;
  FAnchor = settings.Anchor;
  FBrowserMode = settings.BrowserMode;
}

void TUserHelpButton::GetPropPanelClasses(std::vector<TClass>& classes) {
  TDActionButton::GetPropPanelClasses(classes);
  // Inserted at the front, so the help settings come before the inherited panels in the list.
  classes.insert(classes.begin(), &TUserHelpButtonPropPanel::ClassInfo());
}

void TUserHelpButton::CreateView() {
  TDActionButton::CreateView();
  // The inherited call comes first because it is what can provide the button. Picture and size are
  // set on each build of the view, replacing whatever size it had.
  if (TKRButton* button = Button()) {
    button->Image().SetImageAddr(kHelpImage);
    button->SetWidth(kHelpButtonSize);
    button->SetHeight(kHelpButtonSize);
  }
}

std::string TUserHelpButton::GetDefaultHint() { return "Кнопка помощи"; }

void TUserHelpButton::DoClick() { OpenHelp(FFileName, FAnchor, FBrowserMode); }

// --- TUserHelpPropPanel ----------------------------------------------------------------------

TUserHelpPropPanel::TUserHelpPropPanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  SetCaption(kPanelCaption);
  SetImageAddr(kHelpImage);
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  LayoutPush();
  // Puts the file box and its choose button side by side in one row; the LayoutPop below returns
  // to the vertical arrangement for the remaining controls.
  LayoutBeginNested(loHorizontal, 0, -1);
  FFileCombo = LayoutAddComboBox(
      "Файл помощи (используйте \"#1\"-\"#n\" для файлов, заданных по умолчанию в ini-файле)",
      ckLeft, [this](TObject*) {
        // TextChanged and LoadValues refill this combo box themselves. Without the FLoading test
        // such a refill could call back into TextChanged.
        if (!FLoading) TextChanged();
      });
  FFileCombo->SetEditable(true);
  FFileCombo->OnTextEdited = [this](TObject*, std::uint8_t& flags) {
    // Reacts to accepted edits, not to each keystroke, so half-typed names do not pile up in the
    // history.
    if ((flags & efAccepted) && !FLoading) TextChanged();
  };
  if (TKRImagePanel* caption = GetCaptionLabel(FFileCombo)) {
    caption->Text().SetTextStyle(tsWordWrap | tsHorizAlignLeft | tsVertAlignCenter);
  }
  TKRButton* choose = LayoutAddButton(bskSmall, std::string(), "view", ckLeft, std::string(),
                                      [this](TObject*) { ChooseFile(); });
  choose->SetHint("Выбрать файл");
  choose->SetShowHint(true);
  LayoutPop();
  FAnchorEdit = LayoutAddEdit("Закладка (якорь)", ckLeft);
  FAnchorEdit->OnTextEdited = [this](TObject*, std::uint8_t& flags) {
    if ((flags & efAccepted) && !FLoading) TextChanged();
  };
  FBrowserCheck = LayoutAddCheckBox("Режим браузера", [this](TObject*) {
    // The check box does not touch the file name, so the history needs no update and just the
    // command line is rebuilt.
    if (!FLoading) RefreshCommandLine();
  });
  FCommandMemo = LayoutAddMemo(false, "Строка запуска", ckTop);
  // Any other size kind keeps the button at its size hint.
  LayoutAddButton(0, "Проверка загрузки файла", "view", ckLeft, std::string(),
                  [this](TObject*) { TestOpen(); });
}

TUserHelpPropPanel::~TUserHelpPropPanel() = default;

void TUserHelpPropPanel::LoadValues() {
  // Mutes the change handlers while the controls are filled. The flag is reset on the error path
  // as well, since a flag left set would keep the panel from reacting to the user.
  FLoading = true;
  try {
    FFileCombo->Clear();
    FFileCombo->AddStrings(SplitLines(ReadHistory()));
    FFileCombo->SetTextSilently(FValues.FileName);
    FAnchorEdit->SetTextSilently(FValues.Anchor);
    FBrowserCheck->SetChecked(FValues.BrowserMode);
  } catch (...) {
    FLoading = false;
    throw;
  }
  FLoading = false;
  // The handlers were muted during the fill, so the command line has to be built here explicitly.
  RefreshCommandLine();
}

void TUserHelpPropPanel::ApplyValues() {
  FValues.FileName = std::string(TrimBlanks(FFileCombo->GetText()));
  FValues.Anchor = std::string(TrimBlanks(FAnchorEdit->Text().Text()));
  FValues.BrowserMode = FBrowserCheck->Checked();
  std::vector<std::string> lines;
  // The history is saved from the combo box's list here and nowhere else, so entries added by
  // TextChanged are lost unless the panel is applied.
  FFileCombo->GetStrings(lines);
  std::string history;
  // Each entry is followed by a line end, the last one too; SplitLines drops the empty remainder
  // when reading it back.
  for (const std::string& line : lines) history += line + std::string(CrLfText);
  TConfigStore store("TUserHelpPropPanel");
  store.WriteCell(kHelpFileHistoryKey, StringToCell(history));
}

void TUserHelpPropPanel::RefreshCommandLine() {
  std::string line;
  try {
    line = HelpCommandLineOf(FFileCombo->GetText(), FAnchorEdit->Text().Text(),
                             FBrowserCheck->Checked());
  } catch (const std::exception&) {
    line.clear();  // a name the path layer refuses has no command line
  }
  FCommandMemo->SetTextSilently(line);
}

void TUserHelpPropPanel::TextChanged() {
  const std::string text = FFileCombo->GetText();
  // An empty text is not recorded, but the command line is still refreshed, which empties the
  // memo.
  if (!text.empty()) {
    std::vector<std::string> lines;
    FFileCombo->GetStrings(lines);
    // Removing the text before inserting it keeps it in the list once: with a, b, c in the list
    // and b chosen, the result is b, a, c. The comparison is exact, so names that differ in case
    // are separate entries.
    lines.erase(std::remove(lines.begin(), lines.end(), text), lines.end());
    lines.insert(lines.begin(), text);
    FLoading = true;
    FFileCombo->Clear();
    FFileCombo->AddStrings(lines);
    // The text is put back after the list has been rebuilt, so the box goes on showing the name
    // the user entered.
    FFileCombo->SetTextSilently(text);
    FLoading = false;
  }
  RefreshCommandLine();
}

void TUserHelpPropPanel::ChooseFile() {
  plat::TFileDialogOptions options;
  options.Filter = "Все файлы (*.*)|*.*";
  const std::string current = FFileCombo->GetText();
  if (!current.empty()) {
    options.InitialDir = ExtractFileDir(current);
    options.FileName = current;
  }
  std::string chosen;
  // Cancelling leaves the text, the history and the command line untouched.
  if (!plat::ExecuteOpenFileDialog(options, chosen)) return;
  // Set silently and followed by an explicit TextChanged, so the choice is processed once and does
  // not depend on the box's own event.
  FFileCombo->SetTextSilently(chosen);
  TextChanged();
}

void TUserHelpPropPanel::TestOpen() {
  // Reads the controls and not FValues, so a file can be tried out before anything is applied. A
  // missing file raises its error here too.
  OpenHelp(TrimBlanks(FFileCombo->GetText()), TrimBlanks(FAnchorEdit->Text().Text()),
           FBrowserCheck->Checked());
}

// --- TUserHelpButtonPropPanel ----------------------------------------------------------------

TUserHelpButtonPropPanel::TUserHelpButtonPropPanel(plat::TComponent* owner)
    : TSEPropPanel(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, 0);
  FHelpPanel = LayoutAddControl<TUserHelpPropPanel>();
  SetCaption(FHelpPanel->Caption());
  SetImageAddr(FHelpPanel->ImageAddr());
}

void TUserHelpButtonPropPanel::LoadValues() {
  auto* button = dynamic_cast<TUserHelpButton*>(Entity());
  // The values must be in the inner panel before its LoadValues, which fills the controls from
  // them. For an entity that is not a help button the inner panel shows the values it already
  // holds.
  if (button) FHelpPanel->Values() = button->Settings();
  FHelpPanel->LoadValues();
}

void TUserHelpButtonPropPanel::ApplyValues() {
  // Has to come first: Values() reflects what the user entered only after the inner panel has
  // moved its controls into it.
  FHelpPanel->ExecuteApply();
  if (auto* button = dynamic_cast<TUserHelpButton*>(Entity())) {
    button->SetSettings(FHelpPanel->Values());
  }
}

// --- Registration ----------------------------------------------------------------------------

void RegisterUserHelpClasses() {
  static std::once_flag once;
  // The plug-in and mapper lists are filled under a once flag, while the panel and entity lists
  // below are asked for each class. A repeated call therefore adds just the classes that those
  // lists do not contain.
  std::call_once(once, [] {
    RegisterPluginClasses({&TUserHelpPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TUserHelpActionMapper::ClassInfo()});
  });
  TClassList& panels = StoredClassList();
  for (TClass panel :
       {&TUserHelpPropPanel::ClassInfo(), &TUserHelpButtonPropPanel::ClassInfo()}) {
    if (!panels.Contains(panel)) panels.RegisterClass(panel);
  }
  if (!ScenarioEntityClassList().Contains(&TUserHelpButton::ClassInfo())) {
    RegisterScenarioEntityClasses({&TUserHelpButton::ClassInfo()});
  }
}

}  // namespace kr
