// Property panels and the dialogs that host them.
//
// A property panel (TKRPropPanelCustom) is the editor of one object's settings: it fills its
// controls from the object (LoadValues), writes them back on OK or Apply (ApplyValues, which may
// raise an error to refuse) and hears of a close without OK (CancelValues). It is shown alone in
// a property host dialog, as a page of a tree page dialog, or inside another window. The wizard
// (TKRMasterDialog) walks its pages forward by NextPage and back by its page history. The
// one-line input dialog is a property dialog too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/actions/kr_action.h"
#include "ui/controls/edit.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/dialogs.h"
#include "ui/extctrls/splitter.h"
#include "ui/extctrls/tabs.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree_search.h"

namespace kr {

class TKRPropPanelCustom;

// The panel's action event: the host hears of each of the panel's three actions.
using TKRPropPanelActionEvent = std::function<void(TKRPropPanelCustom* panel, TKRAction* action)>;

// The refusal of a tree page dialog's Apply or OK while a page cannot apply yet.
constexpr const char* kApplyRefused = "Применение пока запрещено";

class TKRPropPanelCustom : public TKRPanel {
 public:
  // OK, Apply and Cancel actions owned by the panel; caption "Редактор скрипта".
  explicit TKRPropPanelCustom(plat::TComponent* owner = nullptr);
  ~TKRPropPanelCustom() override;

  TKRAction* OKAction() const { return FOKAction; }
  TKRAction* ApplyAction() const { return FApplyAction; }
  TKRAction* CancelAction() const { return FCancelAction; }

  // What a host shows as its caption and icon, and a tree page in its tree item.
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& value) { FCaption = value; }
  const std::string& ImageAddr() const { return FImageAddr; }
  void SetImageAddr(const std::string& value) { FImageAddr = value; }

  // Set by the host that shows the panel; runs after the panel's own step for every action.
  TKRPropPanelActionEvent OnAction;
  // Controls of the panel whose state is kept with the stored form that hosts it (not owned).
  std::vector<plat::TControl*> StoredControls;

  // --- The property-panel contract ---
  // Writes the controls into the edited object; raise to refuse.
  virtual void ApplyValues() {}
  // The host closed without OK or Apply.
  virtual void CancelValues() {}
  // Fills the controls from the edited object.
  virtual void LoadValues() {}
  // OK and Apply apply; then OnAction for every action.
  virtual void ActionExecuted(TKRAction* action);

  void ReloadValues() { LoadValues(); }
  // Executes the Apply action; false when it did not run (disabled or hidden).
  bool ExecuteApply();

 private:
  TKRAction* FOKAction = nullptr;  // owned by the panel as components
  TKRAction* FApplyAction = nullptr;
  TKRAction* FCancelAction = nullptr;
  std::string FCaption;
  std::string FImageAddr;
};

// A property panel holding a tool bar and a tree list.
class TKRListPropPanel : public TKRPropPanelCustom {
 public:
  explicit TKRListPropPanel(plat::TComponent* owner = nullptr);

  TKRToolBar* ToolBar() const { return FToolBar; }
  TKRTree* Tree() const { return FTree; }
  std::uint8_t ToolBarSide() const { return FToolBarSide; }
  // 0 left, 1 top, 2 right, 3 bottom of the list.
  void SetToolBarSide(std::uint8_t side);

 private:
  TKRToolBar* FToolBar = nullptr;  // children of the panel
  TKRTree* FTree = nullptr;
  std::uint8_t FToolBarSide = 1;
};

// A dialog with a frameless client panel above a separator line; the client panel is where
// descendants build their content.
class TKRPropDialog : public TKRCustomDialog {
 public:
  explicit TKRPropDialog(plat::TComponent* owner = nullptr);

  TKRPanel* PropClientPanel() const { return FPropClientPanel; }

 private:
  TKRPanel* FPropClientPanel = nullptr;  // child of the form's client area
};

// A dialog that shows one property panel and binds its buttons to the panel's actions.
class TKRPropHostDialog : public TKRCustomDialog {
 public:
  explicit TKRPropHostDialog(plat::TComponent* owner = nullptr);
  ~TKRPropHostDialog() override;

  TKRPropPanelCustom* Panel() const { return FPanel; }
  // Shows the panel (owned by the caller); nothing when it is shown already.
  void SetPanel(TKRPropPanelCustom* panel);
  // The separator line between the panel and the button row.
  void SetSplitterVisible(bool on);
  TKRSpacer* Separator() const { return FSeparator; }

  void LoadValues() override;
  void CloseQuery(bool& canClose) override;

 private:
  void Attach();
  void Detach();
  void PanelAction(TKRPropPanelCustom* panel, TKRAction* action);

  TKRPropPanelCustom* FPanel = nullptr;
  TKRSpacer* FSeparator = nullptr;
  std::uint8_t FSavedHorzPolicy = spStretch;
  std::uint8_t FSavedVertPolicy = spStretch;
};

// A dialog with a tool bar and a tree list below it.
class TKRCustomListDialog : public TKRCustomDialog {
 public:
  explicit TKRCustomListDialog(plat::TComponent* owner = nullptr);

  TKRToolBar* ToolBar() const { return FToolBar; }
  TKRTree* Tree() const { return FTree; }

 private:
  TKRToolBar* FToolBar = nullptr;
  TKRTree* FTree = nullptr;
};

// Pages chosen in a tree on the left, with a header over the shown page. Each page is a child
// of the page host; its Tag holds its tree item and the item's Data holds the page.
class TKRTreePageControl : public TKRCustomPanel {
 public:
  using TPageFactory = std::function<TKRPropPanelCustom*(plat::TComponent* owner)>;

  explicit TKRTreePageControl(plat::TComponent* owner = nullptr);
  ~TKRTreePageControl() override;

  TKRTree* Tree() const { return FTree; }
  TKRSpacer* Splitter() const { return FSplitter; }
  TKRImagePanel* Header() const { return FHeader; }
  TKRPanel* PageHost() const { return FPageHost; }

  // A new empty page panel with a tree item under the parent (nullptr: top level).
  TKRPanel* AddPanelPage(const std::string& caption, const std::string& imageAddr,
                         TKRCustomTreeItem* parent);
  // A new property page made by the factory with this control as owner; a non-empty caption
  // becomes the panel's caption.
  TKRPropPanelCustom* AddPage(const TPageFactory& make, TKRCustomTreeItem* parent,
                              const std::string& caption);
  template <class T>
  T* AddPage(TKRCustomTreeItem* parent = nullptr, const std::string& caption = std::string()) {
    return static_cast<T*>(AddPage([](plat::TComponent* owner) { return new T(owner); }, parent,
                                   caption));
  }

  // The page's tree item (nullptr for a control that is no page).
  static TKRCustomTreeItem* PageItem(plat::TControl* page);
  // The page of a tree item (nullptr for none).
  static plat::TControl* ItemPage(TKRCustomTreeItem* item);
  bool IsPageVisible(plat::TControl* page) const;
  void SetPageVisible(plat::TControl* page, bool on);
  // The page of the first selected item; nullptr when nothing is selected.
  plat::TControl* ActivePage() const;
  void SelectFirstPage();

  // Shows the selected page alone and updates the header.
  void ShowSelectedPage();
  // Tree and splitter only while more than one page exists.
  void UpdateTreeVisibility();
  void UpdateHeader();

 private:
  void InsertPage(plat::TControl* page, TKRCustomTreeItem* parent, const std::string& caption,
                  const std::string& imageAddr);

  TKRTree* FTree = nullptr;  // children of the control
  TKRSpacer* FSplitter = nullptr;
  TKRImagePanel* FHeader = nullptr;
  TKRPanel* FPageHost = nullptr;
  TKRLayout* FPageLayout = nullptr;  // owned by the page host
};

// A property dialog whose client panel is a tree page control.
class TKRTreePageDialog : public TKRPropDialog {
 public:
  explicit TKRTreePageDialog(plat::TComponent* owner = nullptr);

  TKRTreePageControl* PageControl() const { return FPageControl; }

  void LoadValues() override;
  void ApplyValues() override;
  void CloseQuery(bool& canClose) override;

 private:
  // Property pages in tree order (depth first); only those whose item is visible when asked.
  std::vector<TKRPropPanelCustom*> PropPages(bool visibleOnly) const;

  TKRTreePageControl* FPageControl = nullptr;
};

class TKRMasterDialog;

// One page of a wizard.
class TKRMasterPage : public TKRCustomPanel {
 public:
  explicit TKRMasterPage(plat::TComponent* owner = nullptr);

  // "Страница" and "new" at first.
  std::string Caption;
  std::string ImageAddr;
  // The wizard's Forward action, given when the page is inserted.
  TKRAction* ForwardAction = nullptr;

  // The page has become current.
  virtual void Enter() {}
  // The page stops being current.
  virtual void Leave() {}
};

// The wizard: pages in a page control without tabs, shown one at a time in the order that
// NextPage decides; Back returns along the history of pages left by Forward.
class TKRMasterDialog : public TKRPropDialog {
 public:
  explicit TKRMasterDialog(plat::TComponent* owner = nullptr);
  ~TKRMasterDialog() override;

  TKRAction* BackAction() const { return FBackAction; }
  TKRAction* ForwardAction() const { return FForwardAction; }
  TKRAction* NextAction() const { return FNextAction; }
  TKRButton* BackButton() const { return FBackButton; }
  TKRButton* ForwardButton() const { return FForwardButton; }
  TKRImagePanel* HeaderPanel() const { return FHeaderPanel; }
  TKRPageControl* PageHost() const { return FPageHost; }
  TKRMasterPage* CurrentPage() const { return FCurrentPage; }
  // The pages left by Forward, oldest first.
  const std::vector<TKRMasterPage*>& History() const { return FHistory; }

  // A new page owned by the dialog.
  TKRMasterPage* AddPage(const std::string& caption, const std::string& imageAddr);
  // Takes a page made by a descendant into the page host.
  void InsertPage(TKRMasterPage* page);
  void UpdateNavigation();

  // --- Virtual operations introduced here ---
  // The page that follows the current one; none in the base.
  virtual TKRMasterPage* NextPage() { return nullptr; }
  virtual void ChangePage(TKRMasterPage* page);
  virtual void ShowPageHeader();

  void LoadValues() override;

 private:
  void GoBack();
  void GoForward();
  void GoNext();

  std::vector<TKRMasterPage*> FHistory;
  TKRImagePanel* FHeaderPanel = nullptr;
  TKRPageControl* FPageHost = nullptr;
  TKRMasterPage* FCurrentPage = nullptr;
  TKRAction* FBackAction = nullptr;  // owned by the dialog as components
  TKRAction* FForwardAction = nullptr;
  TKRAction* FNextAction = nullptr;
  TKRButton* FBackButton = nullptr;
  TKRButton* FForwardButton = nullptr;
};

// Option bits of the input dialog.
constexpr std::uint8_t idoNonEmpty = 1;  // OK only while the text is not empty

// The one-line input dialog.
class TKRInputDialog : public TKRPropDialog {
 public:
  explicit TKRInputDialog(plat::TComponent* owner = nullptr);

  TKREdit* Edit() const { return FEdit; }
  std::uint8_t Options() const { return FOptions; }
  void SetOptions(std::uint8_t bits);
  // Shown by the edit at first show; the edit's text after a successful apply.
  std::string ResultText;

  void LoadValues() override;
  void ApplyValues() override;

 private:
  void UpdateOK();

  TKREdit* FEdit = nullptr;
  std::uint8_t FOptions = 0;
};

// Asks for one line of text; true when closed with OK, and then the edited text is in `result`.
bool ShowInputDialog(const std::string& caption, const std::string& initial, std::string& result,
                     TObject* target, std::uint8_t options);
// The order of the callers that pass the options before the target.
inline bool ShowInputDialog(const std::string& caption, const std::string& initial,
                            std::string& result, std::uint8_t options, TObject* target) {
  return ShowInputDialog(caption, initial, result, target, options);
}

}  // namespace kr
