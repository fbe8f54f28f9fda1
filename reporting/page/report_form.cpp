/*
 * Runs a page-report form: while designing it shows a window with one tab per page, and for a
 * report it lays the pages out, writes the result to a file and starts a viewer on it. CreateView
 * builds the window and wires its actions to the page commands. The order of the child entities is
 * the order of printing, so the commands change tabs and children together and then renumber the
 * tabs. FWindow can be null before the view exists or after it is gone, and its users test for
 * that. GenerateReport fills the single-object sources first, then sends the sheets into one
 * stream, under guards that undo themselves on an abort.
 */
#include "reporting/page/report_form.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "datasources/base/data_source.h"
#include "datasources/base/ds_links.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/config/global_info.h"
#include "foundation/files/engine_paths.h"
#include "foundation/files/folders.h"
#include "foundation/jobs/long_job.h"
#include "platform/datetime.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "reporting/page/report_base.h"
#include "reporting/page/report_layout.h"
#include "reporting/page/report_prop_panels.h"
#include "reporting/page/report_sheet.h"
#include "runtime/base/common_types.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/session/client_session.h"
#include "storage/forms/form_declarations.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/desktop.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/tabs.h"
#include "ui/reports/report_dump.h"
#include "ui/reports/report_page.h"

namespace kr {

namespace {

// The application's working panel is disabled while a report is built and enabled again
// however the generation ends.
class TWorkPanelLock {
 public:
  // The panel is kept so that the destructor enables the same one. Without an application or a
  // main panel both ends do nothing.
  TWorkPanelLock() {
    TClientApplication* application = ClientApplication();
    FPanel = application ? application->GetMainPanel() : nullptr;
    if (FPanel) FPanel->SetEnabled(false);
  }
  ~TWorkPanelLock() {
    if (FPanel) FPanel->SetEnabled(true);
  }
  TWorkPanelLock(const TWorkPanelLock&) = delete;
  TWorkPanelLock& operator=(const TWorkPanelLock&) = delete;

 private:
  TMainPanel* FPanel = nullptr;
};

// Holds a session stop (a logout) off while the generation pumps messages waiting for rows.
class TSessionStopHold {
 public:
  // The release sits in the destructor, so it also happens when an abort or an error unwinds the
  // generation.
  TSessionStopHold() : FApplication(ClientApplication()) {
    if (FApplication) FApplication->HoldSessionStop();
  }
  ~TSessionStopHold() {
    if (FApplication) FApplication->ReleaseSessionStop();
  }
  TSessionStopHold(const TSessionStopHold&) = delete;
  TSessionStopHold& operator=(const TSessionStopHold&) = delete;

 private:
  TClientApplication* FApplication;
};

// A logout or an exit chosen while the report is built ends the generation as an abort.
void AbortWhenStopping() {
  // The application's own termination is tested first because it can be asked even when there is
  // no client application.
  TClientApplication* application = ClientApplication();
  if (plat::Application().Terminated() || (application && application->SessionStopPending())) {
    plat::Abort();
  }
}

// Checks at the start of every printed page.
class TStopWatch : public TObject {
 public:
  // This lets a long sheet stop between two printed pages; GenerateReport itself checks only
  // before the first page and after each whole page. The signal's arguments are not needed.
  void PageStarted(TObject*, std::intptr_t) { AbortWhenStopping(); }
};

bool HoldsOneObject(const TCustomDataSource& source) {
  return !source.GetIsList() && source.HasOnlyDynamicLinks();
}

// The source, then, depth first, every single-object slave below it; each once.
void CollectSingleObjectSlaves(TClDataSource* source, std::vector<TClDataSource*>& out) {
  // The search comes before the push, so links that lead back to a source already taken end here
  // instead of recursing forever. With A linked to B and C, and B linked to D, the result is A, B,
  // D, C.
  if (std::find(out.begin(), out.end(), source) != out.end()) return;
  out.push_back(source);
  TDSSlaveLinkList& links = source->SlaveLinks();
  for (int i = 0; i < links.Count(); ++i) {
    auto* slave = dynamic_cast<TClDataSource*>(links.GetLink(i)->Slave());
    // A list slave ends the descent: it is not taken, and sources below it are not reached through
    // it.
    if (slave && HoldsOneObject(*slave)) CollectSingleObjectSlaves(slave, out);
  }
}

TKRTabControl* PagesOf(TKRReportForm* window) { return window ? window->Pages() : nullptr; }

}  // namespace

// Replaces each character a file name may not hold with an underscore, then puts the name into the
// file format: "Q1/Q2: sales" goes in as "Q1_Q2_ sales". The replaced characters are all ASCII, so
// the bytes of multi-byte UTF-8 letters stay whole.
std::string ReportFileName(const std::string& reportName) {
  std::string name = reportName;
  for (char& c : name) {
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  }
  return plat::Format(kReportFileFormat, {name});
}

// --- TReportForm -----------------------------------------------------------------------------

TReportForm::TReportForm(plat::TComponent* owner) : TCustomFormEntity(owner) {
  SetDirectory(std::make_unique<TDSDirectory>());
  // Both add actions are made here and not in CreateView, since DestroyView drops only the menus
  // and a later CreateView puts these same actions into new ones.
  FAddSheetAction = TKRAction::Create(
      this, [this](TObject*) { AddSheet(); }, kAddPageImage, kAddSheetCaption, kAddSheetCaption,
      "");
  FAddTextPageAction = TKRAction::Create(
      this, [this](TObject*) { AddTextPage(); }, kAddPageImage, kAddTextPageCaption,
      kAddTextPageCaption, "");
}

TReportForm::~TReportForm() = default;

void TReportForm::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCustomFormEntity::Notification(component, operation);
  // The window may be freed by someone else; CreateView asks for this notice so that FWindow does
  // not dangle.
  if (operation == plat::TOperation::opRemove && component == FWindow) FWindow = nullptr;
}

// A form without a session counts as running, so ShowView shows nothing and CloseQuery asks
// nothing.
bool TReportForm::IsRunModeNow() const {
  IEntitySession* session = GetSession();
  return !session || session->IsRunMode();
}

std::string TReportForm::BaseDir() const { return Folder.empty() ? BaseFolder() : Folder; }

// The name is the window's current caption, so without a window it is empty.
std::string TReportForm::ReportName() const {
  if (!FWindow || !FWindow->GetCaption()) return {};
  return FWindow->GetCaption()->Text();
}

// Returns a copy in child order, which GenerateReport follows when printing. The pointers stay
// owned by the form, so a page freed later leaves a stale entry in a list taken before.
std::vector<TCustomScenarioEntity*> TReportForm::Pages() const {
  std::vector<TCustomScenarioEntity*> pages;
  for (int i = 0; i < GetChildCount(); ++i) pages.push_back(GetChild(i));
  return pages;
}

// Goes from the active tab's control back to the entity that owns it; null without a window or an
// active page.
TCustomScenarioEntity* TReportForm::CurrentPage() const {
  TKRTabControl* tabs = PagesOf(FWindow);
  plat::TControl* page = tabs ? tabs->ActivePage() : nullptr;
  return page ? FindByControl(page) : nullptr;
}

void TReportForm::CreateView() {
  TCustomFormEntity::CreateView();
  auto* session = dynamic_cast<TClientSession*>(GetSession());
  auto* window = new TKRReportForm(this);
  FWindow = window;
  window->FreeNotification(this);
  window->Hide();
  if (session && session->DesktopPanel()) window->SetParent(session->DesktopPanel());
  window->SetPositionMode(pmNone);
  if (session && session->CurrentFormLoad() && session->CurrentFormLoad()->OpeningControl) {
    window->SetTarget(session->CurrentFormLoad()->OpeningControl);
  }
  window->SetOptions(window->Options() | poSizableEdges);
  window->SetFormOptions(window->FormOptions() | foEscapeCancels);
  // Each page entity's control becomes a page of its own, with a tab made for it.
  window->Pages()->SetOptions(window->Pages()->Options() | poDesignAware);
  window->Pages()->SetAutoTabs(true);
  window->OnCloseQuery = [this](TKRCustomForm*, bool& canClose) {
    // The window never closes by itself: the close is refused here, and CloseQuery decides whether
    // the whole form is released.
    canClose = false;
    CloseQuery();
  };
  window->NewPageAction->OnExecute = [this](TObject* sender) { ShowAddMenu(sender); };
  window->InsertPageAction->OnExecute = [this](TObject*) { InsertSheet(); };
  window->DeletePageAction->OnExecute = [this](TObject*) { DeleteCurrentPage(); };
  window->PagePropertiesAction->OnExecute = [this](TObject*) { ShowPageProperties(); };
  SetControl(window);

  FPageMenu = std::make_unique<TKRPopupMenu>();
  TKRMenuItem::CreateForAction(FPageMenu.get(), window->InsertPageAction);
  TKRMenuItem::CreateForAction(FPageMenu.get(), window->DeletePageAction);
  FAddMenu = std::make_unique<TKRPopupMenu>();
  TKRMenuItem::CreateForAction(FAddMenu.get(), FAddSheetAction);
  TKRMenuItem::CreateForAction(FAddMenu.get(), FAddTextPageAction);
  // Without a service that makes text pages the menu entry stays visible but disabled; AddTextPage
  // tests the same service again.
  FAddTextPageAction->SetEnabled(
      static_cast<bool>(plat::ServicePart<TReportTextPageServices>().CreateTextPage));

  // Only a form with no data source of its own gets one here, so sources that are already present
  // are kept.
  if (OwnDataSourceCount() == 0) {
    if (auto* source = dynamic_cast<TCustomDataSource*>(AddDataSource(true))) {
      SetDataSource(source);
      if (TOMTypeAddr* classAddr = GetTypeAddr()) {
        source->SetClassAddr(std::make_unique<TOMTypeAddr>(classAddr->IDT));
      }
      TFormDecl* decl = FindFormDecl(FormAddr());
      // A form without a declaration gets a single-object source, which SingleObjectSources can
      // then pick up for printing.
      source->SetIsList(decl && decl->FormKind == fkList);
      source->SetDeleteProtect(true);
    }
  }
  if (std::unique_ptr<TKRImage> icon = EntityIcon(GetTypeAddr())) {
    window->GetIcon()->SetImage(std::move(icon));
  }
  if (TKRTextContainer* caption = window->GetCaption()) {
    caption->SetText(FormAddr() ? EntityCaption(const_cast<TOMFormAddr*>(FormAddr()))
                                : std::string());
  }
}

void TReportForm::DestroyView() {
  TKRReportForm* window = FWindow;
  // Cleared before the base runs, so that anything called during the teardown finds no window; the
  // local pointer keeps it for the steps below.
  FWindow = nullptr;
  TCustomFormEntity::DestroyView();
  // The control interface must let go of the window before the delete, or it would keep a dangling
  // pointer. Its entity is cleared only if it is still this form.
  if (window && ControlInterface() && ControlInterface()->Control() == window) {
    if (ControlInterface()->GetEntity() == this) ControlInterface()->SetEntity(nullptr);
    ControlInterface()->SetControl(nullptr);
  }
  delete window;
  // The tabs point at the page menu, so the menus go after the window.
  FPageMenu.reset();
  FAddMenu.reset();
}

void TReportForm::ResolveLinks() {
  TCustomFormEntity::ResolveLinks();
  // Tabs of pages built before this point get their numbers and menu here, and the first page
  // becomes the active one.
  RenumberTabs();
  if (TKRTabControl* tabs = PagesOf(FWindow); tabs && tabs->PageCount() > 0) tabs->SetTabIndex(0);
}

void TReportForm::ShowView() {
  // A report generated from a run-mode button never shows its window.
  if (IsRunModeNow()) return;
  TCustomFormEntity::ShowView();
  if (FWindow) FWindow->Show();
}

void TReportForm::CloseQuery() {
  if (!IsRunModeNow() && !ConfirmClose()) return;
  if (TClientApplication* application = ClientApplication()) {
    application->ReleaseForm(this);
  } else {
    Release();
  }
}

void TReportForm::ShowAddMenu(TObject* sender) {
  if (!FAddMenu) return;
  plat::TPoint point{0, 0};
  // The menu opens at the object that set off the action, if the sender is an action that knows
  // one, otherwise at the window.
  auto* action = dynamic_cast<TKRCustomAction*>(sender);
  TObject* source = action ? action->SourceObject() : nullptr;
  try {
    point = GetTargetScreenPoint(source ? source : static_cast<TObject*>(FWindow));
  } catch (const std::exception&) {
    // A source without a target point: the menu opens at the window's corner.
    if (FWindow) point = FWindow->ClientToScreen({0, 0});
  }
  FAddMenu->Popup(point.X, point.Y);
}

// The numbers are plain tab texts, so this has to run after every add, insert, move or delete:
// removing the second of three tabs leaves "1" and "3", which become "1" and "2". It also gives
// new tabs their menu and image.
void TReportForm::RenumberTabs() {
  TKRTabControl* tabs = PagesOf(FWindow);
  if (!tabs) return;
  for (int i = 0; i < tabs->TabCount(); ++i) {
    TKRTab* tab = tabs->GetTab(i);
    tab->SetPopupMenu(FPageMenu.get());
    tab->Text().SetText(plat::Format("%d", {i + 1}));
    tab->Image().SetImageAddr(kPageTabImage);
  }
}

void TReportForm::BuildPage(TCustomScenarioEntity* page) {
  TKRTabControl* tabs = PagesOf(FWindow);
  if (tabs) tabs->BeginUpdate();
  try {
    // The parent is set before the view is built, because the page's control has to find its place
    // in this form's window.
    page->SetParentEntity(this);
    page->BuildView();
  } catch (...) {
    // The update lock is ended on the failing path too. The page is then freed and the error
    // passed on, so a caller never goes on with the dead pointer.
    if (tabs) tabs->EndUpdate();
    FreeEntity(page);
    throw;
  }
  if (tabs) tabs->EndUpdate();
}

TReportPage* TReportForm::AddSheet() {
  auto* sheet = new TReportPage(this);
  BuildPage(sheet);
  RenumberTabs();
  if (TKRTabControl* tabs = PagesOf(FWindow)) tabs->SetTabIndex(tabs->TabCount() - 1);
  return sheet;
}

TCustomScenarioEntity* TReportForm::AddTextPage() {
  // Null, with nothing changed, when there is no service or it makes no page.
  const auto& make = plat::ServicePart<TReportTextPageServices>().CreateTextPage;
  if (!make) return nullptr;
  TCustomScenarioEntity* page = make(this);
  if (!page) return nullptr;
  BuildPage(page);
  RenumberTabs();
  if (TKRTabControl* tabs = PagesOf(FWindow)) tabs->SetTabIndex(tabs->TabCount() - 1);
  return page;
}

TReportPage* TReportForm::InsertSheet() {
  TKRTabControl* tabs = PagesOf(FWindow);
  // Read before the build, since building adds a tab. With three pages and index 1 active, the new
  // sheet is built as the last tab, then moved to 1, and the old page 1 becomes 2.
  const int index = tabs ? tabs->TabIndex() : -1;
  auto* sheet = new TReportPage(this);
  BuildPage(sheet);
  if (tabs && index >= 0) {
    if (auto* control = dynamic_cast<plat::TControl*>(sheet->GetControl())) {
      tabs->MovePage(control, index);
    }
    // The entity moves as well as its tab; otherwise the sheet would show at one place and print
    // at another.
    sheet->SetIndex(index);
    tabs->SetTabIndex(index);
  } else if (tabs) {
    tabs->SetTabIndex(tabs->TabCount() - 1);
  }
  RenumberTabs();
  return sheet;
}

bool TReportForm::DeleteCurrentPage() {
  if (GetChildCount() == 0) return false;
  TCustomScenarioEntity* page = CurrentPage();
  if (!page) return false;
  // True is returned only after a real deletion; no page, or an answer of no, leaves everything as
  // it was.
  if (!AskYesNo(kDeletePageCaption, kDeletePageQuestion, FWindow ? FWindow->DeletePageAction
                                                                 : nullptr)) {
    return false;
  }
  FreeEntity(page);
  RenumberTabs();
  return true;
}

int TReportForm::ShowPageProperties() {
  auto* sheet = dynamic_cast<TReportPage*>(CurrentPage());
  // A text page has no sheet properties.
  if (!sheet) return 0;
  auto dialog = std::make_unique<TKRPropHostDialog>(this);
  if (plat::TWinControl* main = plat::Application().MainForm) dialog->SetParent(main);
  auto* panel = new TReportPagePropPanel(dialog.get());
  panel->SetPage(sheet);
  dialog->SetPanel(panel);
  if (FWindow) dialog->SetTarget(FWindow->PagePropertiesAction);
  return dialog->ShowModal();
}

// One result list serves all candidates, so a slave already reached through its master is not
// added again when its own turn comes: A and its slave B, both listed, give A, B.
std::vector<TClDataSource*> ReportObjectSources(const std::vector<TScenarioDataSource*>& sources) {
  std::vector<TClDataSource*> result;
  for (TScenarioDataSource* candidate : sources) {
    auto* source = dynamic_cast<TClDataSource*>(candidate);
    if (source && HoldsOneObject(*source)) CollectSingleObjectSlaves(source, result);
  }
  return result;
}

std::vector<TClDataSource*> TReportForm::SingleObjectSources() const {
  std::vector<TScenarioDataSource*> sources;
  if (TScenarioDSDirectory* directory = OwnDirectory()) {
    for (int i = 0; i < directory->DataSourceCount(); ++i) {
      sources.push_back(directory->DataSourceAt(i));
    }
  }
  return ReportObjectSources(sources);
}

std::string TReportForm::WriteReportFile(TReportStream& root) {
  const std::string folder = JoinPath(BaseDir(), kReportsFolder);
  if (!plat::DirectoryExists(folder) && !plat::ForceDirectories(folder)) {
    RaiseError(plat::Format("Не удалось создать папку %s", {folder}));
  }
  // The name is settled before saving, and the path returned is the one really written, which the
  // viewer must be given.
  const std::string file = RotateFilesAndFreeName(
      JoinPath(folder, ReportFileName(root.ReportName)), GlobalInfo().ReportFilesCount(),
      kReportFileMask, ".pdf");
  root.SaveToFile(file);
  return file;
}

void TReportForm::StartViewer(const std::string& reportFile) {
  const std::string viewer = JoinPath(BaseDir(), kReportViewerFile);
  // By now the report file is written and remembered in FLastReportFile, so a missing viewer
  // raises an error but does not lose the report.
  if (!plat::FileExists(viewer)) RaiseError(kNoReportViewer);
  // The viewer's command line is its path, "-q " with QuickPrint, and the report file's path in
  // quotes: given to the viewer as those arguments, without a shell, and not waited for.
  std::vector<std::string> args;
  if (QuickPrint) args.emplace_back("-q");
  // The viewer starts in BaseDir, where a path relative to this program's current directory would
  // mean another file; so the path is resolved here.
  args.push_back(plat::ResolvePath(reportFile));
  plat::TProcessStartup startup;
  startup.CurrentDirectory = BaseDir();
  (void)plat::CreateProcess(plat::ResolvePath(viewer), args, startup);
}

void TReportForm::GenerateReport() {
  TStopWatch stopWatch;  // outlives the manager it listens to
  TReportPrintScope printScope;
  TLongJob job(kReportJobId, kReportJobCaption, 0, 0, 0);
  // Locals are destroyed in reverse order: the session stop is released first, then the panel
  // enabled, then the job and the print scope ended.
  TWorkPanelLock panelLock;
  TSessionStopHold stopHold;
  printScope.Manager().PageStarted().Connect(SignalHandler<&TStopWatch::PageStarted>(&stopWatch));
  // The count is zeroed before the signal fires, so listeners start from zero and not from the
  // previous report's total.
  ReportPageCount() = 0;
  ReportPageSignal().Fire(this, nullptr, 0);

  TReportStream root;
  root.ReportName = ReportName();
  root.Date = plat::Now();
  root.Compressed = false;

  // Each single-object source is moved to its row before any page is laid out, so fields on every
  // sheet find their values.
  for (TClDataSource* source : SingleObjectSources()) {
    source->RequestReportSelection();
    source->NextReportRow();
  }
  AbortWhenStopping();

  const auto& printText = plat::ServicePart<TReportTextPageServices>().PrintTextPage;
  // The same holder is passed to every text page of this run, so the service can carry its state
  // from one page to the next; it is let go when the generation ends.
  std::shared_ptr<void> textFiles;
  for (TCustomScenarioEntity* page : Pages()) {
    if (auto* sheet = dynamic_cast<TReportPage*>(page)) {
      LayoutReportPage(sheet, root);
    } else if (printText) {
      printText(*page, BaseDir(), textFiles);
    }
    AbortWhenStopping();
  }

  // Text pages are not given the stream, so a report made only of them writes no file and starts
  // no viewer. The notice is for a form with no pages at all.
  if (root.Count() > 0) {
    FLastReportFile = WriteReportFile(root);
    StartViewer(FLastReportFile);
  } else if (GetChildCount() == 0) {
    ShowInfoNotice(kReportNotYet, std::string());
  }
}

void RegisterReportFormClasses() {
  // The test makes repeated calls harmless: the class is added once.
  if (!ScenarioEntityClassList().Contains(&TReportForm::ClassInfo())) {
    RegisterScenarioEntityClasses({&TReportForm::ClassInfo()});
  }
}

}  // namespace kr
