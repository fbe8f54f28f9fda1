// The report form: the root entity of a report, whose children are its pages (page-report sheets
// and text-report pages) shown as numbered tabs of a report window, and the generation of the
// report: the data sources prepared, every sheet laid out into one report text, the text written
// as a page-report file into the folder "reports" of the base folder and the report viewer
// started on it.
//
// The page-report file is named "отчет_'<report name>'.krp" (characters a file name cannot hold
// replaced by "_"); before it is written the folder keeps only the newest page-report files
// (and the PDFs the viewer made beside them) up to the number of the configuration's
// [reports] filescount, and a name still taken gets "_1", "_2", ... before its extension.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/base/form_entity.h"
#include "platform/published.h"

namespace kr {

class TClDataSource;
class TKRAction;
class TKRPopupMenu;
class TKRPropHostDialog;
class TKRReportForm;
class TReportPage;
class TReportStream;
class TScenarioDataSource;

inline constexpr const char* kReportJobId = "C132E785-EDFD-4D75-A37B-9D5A037AADFB";
inline constexpr const char* kReportJobCaption = "Генерация отчёта";
inline constexpr const char* kReportsFolder = "reports";
inline constexpr const char* kReportFileFormat = "отчет_'%s'.krp";
inline constexpr const char* kReportFileMask = "*.krp";
inline constexpr const char* kReportViewerFile = "listavo.exe";
inline constexpr const char* kNoReportViewer =
    "Отсутствует утилита просмотра отчётов Listavo.exe";
inline constexpr const char* kReportNotYet = "Отчёт пока не реализован";
inline constexpr const char* kAddSheetCaption = "Отчетную страницу";
inline constexpr const char* kAddTextPageCaption = "Текстовую страницу";
inline constexpr const char* kAddPageImage = "list:printer";
inline constexpr const char* kDeletePageCaption = "Удаление страницы";
inline constexpr const char* kDeletePageQuestion = "Продолжить ?";
inline constexpr const char* kPageTabImage = "list";

// Text-report pages come from the text-report part of this folder, which installs these in the
// reports' module; left empty, a report form offers no text pages and its generation passes
// over any page that is not a sheet.
struct TReportTextPageServices {
  // A new text-report page entity owned by the form.
  std::function<TCustomScenarioEntity*(plat::TComponent* owner)> CreateTextPage;
  // Writes the text page's own file. `files` is what the text pages of one generation share
  // (the files they wrote), nil at the generation's first text page and kept for the next ones;
  // `baseFolder` is the form's folder.
  std::function<void(TCustomScenarioEntity& page, const std::string& baseFolder,
                     std::shared_ptr<void>& files)>
      PrintTextPage;
};

// "отчет_'<name>'.krp" with each of " * / : < > ? \ | of the name replaced by "_".
std::string ReportFileName(const std::string& reportName);

// The data sources a generation positions on their object before any page: in the order given,
// every one that is no list and is bound only by dynamic links, each followed (depth first) by
// the slaves below it that are such as well; each once.
std::vector<TClDataSource*> ReportObjectSources(const std::vector<TScenarioDataSource*>& sources);

class TReportForm : public TCustomFormEntity {
 public:
  KR_CLASS(TReportForm, TCustomFormEntity)
  std::string GetKindCaption() override { return "Отчёт"; }

  // Its own data-source directory and the two add actions.
  explicit TReportForm(plat::TComponent* owner = nullptr);
  ~TReportForm() override;

  TKRReportForm* Window() const { return FWindow; }
  TKRPopupMenu* PageMenu() const { return FPageMenu.get(); }
  TKRPopupMenu* AddMenu() const { return FAddMenu.get(); }
  TKRAction* AddSheetAction() const { return FAddSheetAction; }
  TKRAction* AddTextPageAction() const { return FAddTextPageAction; }

  // The viewer is asked to print the report without showing it.
  bool QuickPrint = false;
  // The folder holding the viewer and the "reports" folder; empty: the base folder.
  std::string Folder;

  // The caption of the report window; empty without a window.
  std::string ReportName() const;
  // The pages in tab order (the form's child entities).
  std::vector<TCustomScenarioEntity*> Pages() const;
  // The page entity shown by the current tab; nil when none.
  TCustomScenarioEntity* CurrentPage() const;

  // A new sheet (or text page) at the end; the last tab is selected. Nil when text pages are
  // not offered.
  TReportPage* AddSheet();
  TCustomScenarioEntity* AddTextPage();
  // A new sheet at the current tab's place, selected.
  TReportPage* InsertSheet();
  // Asks first; frees the current tab's page when the user agrees. False when nothing went.
  bool DeleteCurrentPage();
  // The sheet property panel in a modal dialog for the current tab's sheet; nothing for a text
  // page. Answers the dialog's modal result (0 when none was shown).
  int ShowPageProperties();
  // Every tab gets the page menu, its 1-based position as caption and the image "list".
  void RenumberTabs();

  // Builds the report and starts the viewer on it; see the file comment. Raises what the
  // layout, the writing or the viewer's start raise; the working panel is enabled again and the
  // print manager freed however it ends.
  void GenerateReport();

  // The page-report file the last generation wrote; empty before.
  const std::string& LastReportFile() const { return FLastReportFile; }

  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  void ShowView() override;
  int GetContainerKind() const override { return 3; }

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  bool IsRunModeNow() const;
  // The window's close request: never closed directly, the entity is released.
  void CloseQuery();
  void ShowAddMenu(TObject* sender);
  // Makes the page entity under the form with its view built, tab updates suspended.
  void BuildPage(TCustomScenarioEntity* page);
  // The data sources of the form that hold one object each, in the order they are prepared.
  std::vector<TClDataSource*> SingleObjectSources() const;
  // Writes the report text into "reports" under the folder; answers the file written.
  std::string WriteReportFile(TReportStream& root);
  void StartViewer(const std::string& reportFile);
  std::string BaseDir() const;

  TKRReportForm* FWindow = nullptr;  // owned by the entity as a component
  std::unique_ptr<TKRPopupMenu> FPageMenu;
  std::unique_ptr<TKRPopupMenu> FAddMenu;
  TKRAction* FAddSheetAction = nullptr;  // owned as components of the entity
  TKRAction* FAddTextPageAction = nullptr;
  std::string FLastReportFile;
};

// Puts the report form class in the entity class list (repeatable).
void RegisterReportFormClasses();

}  // namespace kr
