/*
 * Builds the property dialogs with the layout builder: panels that edit values, and dialogs that
 * host one panel, a tree of pages, wizard pages or a single text field. Constructors add controls
 * to whatever layout is current, so the order of the builder calls decides the nesting. On
 * opening, LoadValues hands values to the panels; OK and Apply run through actions that call
 * ApplyValues, and a close without acceptance leads to CancelValues. Dialogs and pages point at
 * each other with plain pointers, and free notifications clear these when a panel goes first.
 */
#include "ui/dialogs/prop_dialogs.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "platform/gui/application.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The layout that holds the dialog's content layout and its button row.
TKRLayout* MainLayoutOf(TKRCustomDialog* dialog) {
  // Gives nullptr when the content layout is not nested in another layout. InsertSeparator uses
  // the result directly, so the base dialog must have built that nesting before the constructors
  // here call this.
  return dynamic_cast<TKRLayout*>(dialog->ContentLayout()->Parent());
}

// A plain separator line put into a layout at an index, its parent the layout's host.
TKRSpacer* InsertSeparator(plat::TComponent* owner, TKRLayout* layout, int index) {
  // The line must already be an item of the layout before SetItemIndex can move it. Index 1 puts
  // it right after the layout's first item.
  auto* separator = new TKRSpacer(owner);
  separator->SetParent(layout->GetHostControl());
  separator->SetLayout(layout);
  layout->SetItemIndex(separator, index);
  return separator;
}

// The constraints are copied, changed in one field and written back whole, so the other limits of
// the control survive.
void SetMinHeight(plat::TControl* control, std::int32_t height) {
  plat::TSizeConstraints constraints = control->Constraints();
  constraints.MinHeight = height;
  control->SetConstraints(constraints);
}

void SetNoFrame(TKRCustomPanel* panel) {
  panel->SetOptions(panel->Options() | poNoFrame);
  panel->SetFrameWidth(0);
}

// The items of a list and their descendants, depth first.
void CollectItems(TKRTreeItemList* list, std::vector<TKRCustomTreeItem*>& items) {
  // A leaf without a child list ends the recursion here. Each parent comes before its children: A
  // with A1 and A2, followed by B, gives A, A1, A2, B.
  if (!list) return;
  for (int i = 0; i < list->Count(); ++i) {
    TKRCustomTreeItem* item = list->GetItem(i);
    items.push_back(item);
    CollectItems(item->ChildList(), items);
  }
}

}  // namespace

// --- Property panel ---

TKRPropPanelCustom::TKRPropPanelCustom(plat::TComponent* owner)
    : TKRPanel(owner), FCaption("Редактор скрипта") {
  // One handler serves all three actions and ActionExecuted tells them apart by pointer. The cast
  // is unchecked, so this handler may be given only to a TKRAction.
  auto run = [this](TObject* sender) { ActionExecuted(static_cast<TKRAction*>(sender)); };
  FOKAction = TKRAction::Create(this, run, "res>ok", "Применить изменения", "Ок", "");
  FApplyAction =
      TKRAction::Create(this, run, "res>apply", "Применить изменения", "Применить", "");
  FCancelAction = TKRAction::Create(this, run, "res>cancel", "Отменить изменения", "Отмена", "");
}

TKRPropPanelCustom::~TKRPropPanelCustom() = default;

// The values are applied before OnAction is raised, so a host that closes on OK finds them in
// place. An error in ApplyValues leaves before OnAction, and the host never hears of the OK.
// Cancel applies nothing and is only reported.
void TKRPropPanelCustom::ActionExecuted(TKRAction* action) {
  if (action == FOKAction || action == FApplyAction) ApplyValues();
  if (OnAction) OnAction(this, action);
}

// Goes through the action and not straight to ApplyValues, so OnAction is raised as for a click on
// the Apply button.
bool TKRPropPanelCustom::ExecuteApply() { return FApplyAction->Execute(); }

// --- List panel ---

TKRListPropPanel::TKRListPropPanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  {
    // LayoutBegin replaces the current layout. The saver gives the code that creates this panel
    // its own layout back, also when a control fails to build.
    TLayoutSaver saver;
    LayoutBegin(this, loVertical, 0, 4);
    FToolBar = LayoutAddToolBar(false, 0, 0);
    FTree = LayoutAddTree(false, "", ckLeft);
  }
  StoredControls.push_back(FTree);
}

// Sides 0 and 2 lay bar and tree side by side, 1 and 3 stack them; 0 and 1 put the bar first. So 0
// is left, 1 top, 2 right and 3 bottom. Side 3, for example, gives a vertical layout, a horizontal
// bar and bar index 1. The constructor builds the arrangement of side 1.
void TKRListPropPanel::SetToolBarSide(std::uint8_t side) {
  if (side > 3) RaiseError("Неверная сторона панели инструментов");
  if (side == FToolBarSide) return;
  FToolBarSide = side;
  TKRLayout* layout = FTree->Layout();
  TKRLayout* barLayout = FToolBar->OwnLayout();
  // Both layouts are held while orientation, bar direction and item order change, so no
  // half-changed arrangement is laid out. The bar's inner layout is released first, then the outer
  // one.
  layout->BeginUpdate();
  if (barLayout) barLayout->BeginUpdate();
  const bool horizontal = side == 0 || side == 2;
  layout->SetOrientation(horizontal ? loHorizontal : loVertical);
  FToolBar->SetVertical(horizontal);
  const bool barFirst = side == 0 || side == 1;
  layout->SetItemIndex(FToolBar, barFirst ? 0 : 1);
  if (barLayout) barLayout->EndUpdate();
  layout->EndUpdate();
}

// --- Property dialog ---

TKRPropDialog::TKRPropDialog(plat::TComponent* owner) : TKRCustomDialog(owner) {
  // There is no LayoutBegin here: the panel joins the layout that is current once the base
  // constructor has run. Derived dialogs put their own content inside this panel.
  FPropClientPanel = LayoutAddControl<TKRPanel>();
  SetNoFrame(FPropClientPanel);
  InsertSeparator(this, MainLayoutOf(this), 1);
}

// --- Property host dialog ---

TKRPropHostDialog::TKRPropHostDialog(plat::TComponent* owner) : TKRCustomDialog(owner) {
  FSeparator = InsertSeparator(this, MainLayoutOf(this), 1);
  Header()->MaximizeButton()->SetVisible(true);
  ContentLayout()->SetMargin(10);
}

TKRPropHostDialog::~TKRPropHostDialog() {
  // The panel belongs to the caller: it must not call into a dialog that is gone.
  if (!FPanel) return;
  FPanel->OnAction = nullptr;
  // The notification captured this dialog as well, so a panel that outlives the dialog must not
  // keep it.
  FPanel->RemoveFreeNotification(this);
}

// The old panel is detached while FPanel still points at it, because Detach works on that field.
// Passing nullptr leaves the dialog without a panel and with its own button actions; passing the
// same panel again does nothing.
void TKRPropHostDialog::SetPanel(TKRPropPanelCustom* panel) {
  if (panel == FPanel) return;
  if (FPanel) Detach();
  FPanel = panel;
  if (!FPanel) return;
  StoredControls.push_back(FPanel);
  Attach();
}

// The panel's own policies are saved before the hint policy replaces them. LoadValues and Detach
// put the saved pair back.
void TKRPropHostDialog::Attach() {
  FSavedHorzPolicy = FPanel->HorzPolicy();
  FSavedVertPolicy = FPanel->VertPolicy();
  FPanel->SetHorzPolicy(spHint);
  FPanel->SetVertPolicy(spHint);
  FPanel->SetParent(ClientPanel());
  FPanel->SetLayout(ContentLayout());
  FPanel->OnAction = [this](TKRPropPanelCustom* panel, TKRAction* action) {
    PanelAction(panel, action);
  };
  if (TKRTextContainer* caption = GetCaption()) caption->SetText(FPanel->Caption());
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr(FPanel->ImageAddr());
  // From here a click on OK runs the panel's action: the panel applies its values, OnAction leads
  // to PanelAction, and that executes the dialog's ActionOk with FFromPanel set.
  ButtonOk->SetAction(FPanel->OKAction());
  ButtonApply->SetAction(FPanel->ApplyAction());
  ButtonCancel->SetAction(FPanel->CancelAction());
  // A panel freed by its owner while shown leaves the dialog with its own actions.
  FPanel->AddFreeNotification(this, [this](TKRCustomPanel*) {
    // The panel is being destroyed, so only the dialog's side is undone. FPanel is cleared last
    // because the removal from StoredControls still needs its value.
    auto& stored = StoredControls;
    stored.erase(std::remove(stored.begin(), stored.end(), FPanel), stored.end());
    BindOwnActions();
    FPanel = nullptr;
  });
}

void TKRPropHostDialog::BindOwnActions() {
  ButtonOk->SetAction(ActionOk);
  ButtonApply->SetAction(ActionApply);
  ButtonCancel->SetAction(ActionCancel);
}

// Undoes Attach step by step but leaves FPanel itself set; SetPanel overwrites it right after. The
// callbacks go before the layout and parent change, so the panel no longer reports to this dialog.
void TKRPropHostDialog::Detach() {
  auto& stored = StoredControls;
  stored.erase(std::remove(stored.begin(), stored.end(), FPanel), stored.end());
  BindOwnActions();
  FPanel->RemoveFreeNotification(this);
  FPanel->OnAction = nullptr;
  FPanel->SetLayout(nullptr);
  FPanel->SetParent(nullptr);
  FPanel->SetHorzPolicy(FSavedHorzPolicy);
  FPanel->SetVertPolicy(FSavedVertPolicy);
}

void TKRPropHostDialog::SetSplitterVisible(bool on) { FSeparator->SetLayoutVisible(on); }

// FFromPanel marks that the panel has already handled the action, so ActionExecuted passes
// ActionOk to the base class and does not send it back to the panel.
void TKRPropHostDialog::PanelAction(TKRPropPanelCustom* panel, TKRAction* action) {
  FFromPanel = true;
  try {
    // The panel's Apply matches neither branch: its values were applied before OnAction was
    // raised, and nothing more is done here.
    if (action == panel->OKAction()) {
      ActionOk->Execute();
    } else if (action == panel->CancelAction()) {
      ActionCancel->Execute();
    }
  } catch (...) {
    // A flag left set after an error would let the next ActionOk bypass the panel, and its values
    // would not be applied.
    FFromPanel = false;
    throw;
  }
  FFromPanel = false;
}

// ActionOk started from elsewhere than the panel is redirected to the panel's OK action, so the
// values are applied first. That action comes back through PanelAction with FFromPanel set and
// then reaches the base call; without the flag the two would call each other endlessly.
void TKRPropHostDialog::ActionExecuted(TKRCustomAction* action) {
  if (action == ActionOk && FPanel && !FFromPanel) {
    FPanel->OKAction()->Execute();
    return;
  }
  TKRCustomDialog::ActionExecuted(action);
}

void TKRPropHostDialog::LoadValues() {
  TKRCustomDialog::LoadValues();
  if (!FPanel) return;
  // The hint policies from Attach hold only until the values are loaded; afterwards the panel
  // follows its own policies. A repeated load sets the same saved pair again.
  FPanel->SetHorzPolicy(FSavedHorzPolicy);
  FPanel->SetVertPolicy(FSavedVertPolicy);
  FPanel->LoadValues();
}

void TKRPropHostDialog::CloseQuery(bool& canClose) {
  TKRCustomDialog::CloseQuery(canClose);
  if (!canClose || !FPanel) return;
  // Any result other than mrOk and mrApply counts as a cancel, however the dialog was closed. A
  // close refused by the base class has returned above, so the panel keeps its edits.
  if (ModalResult() != mrOk && ModalResult() != mrApply) FPanel->CancelValues();
}

// --- List dialog ---

TKRCustomListDialog::TKRCustomListDialog(plat::TComponent* owner) : TKRCustomDialog(owner) {
  // Both controls join the layout left current by the base constructor, the bar before the tree.
  // Margin -1 leaves the bar's own margin as it is.
  FToolBar = LayoutAddToolBar(false, 0, -1);
  FTree = LayoutAddTree(false, "", ckLeft);
  Header()->MaximizeButton()->SetVisible(true);
  StoredControls.push_back(FTree);
  SetFirstFocused(FTree);
}

// --- Tree page control ---

TKRTreePageControl::TKRTreePageControl(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetNoFrame(this);
  {
    TLayoutSaver saver;
    LayoutBegin(this, loHorizontal, 0, 0);
    FTree = LayoutAddControl<TKRTree>();
    FTree->SetLayoutWidth(100);
    FTree->SetListStyle();
    // The tree's selection is the only record of the active page; both routines read it afresh, so
    // code that changes the selection need not tell the pages.
    FTree->OnChange = [this](TObject*) {
      ShowSelectedPage();
      UpdateHeader();
    };
    FSplitter = LayoutAddSpacer(true);
    // The page column weighs as much as its page host, so the pages get the larger share.
    LayoutBeginNested(loVertical, 0, -1)->SetWidth(200);
    // The nested column is current now, so the header and the page host go into it, beside the
    // tree and splitter. No LayoutPop is needed, since the saver restores the layout from before
    // the constructor.
    FHeader = LayoutAddLabel("", "", tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
    FHeader->SetOptions(FHeader->Options() & ~poTransparent);
    FHeader->SetDoubleBuffered(true);
    FHeader->SetVertPolicy(spMinimum);
    SetMinHeight(FHeader, 36);
    FHeader->SetSkinType(2);
    FHeader->SetFrameWidth(1);
    FHeader->SetSides(fsBottom);
    FHeader->SetColor(0xE0E0E0);
    FHeader->Font().SetSize(12);
    FHeader->Font().SetStyle({plat::fsBold});
    FHeader->Image().SetBorder(2);
    FHeader->Text().SetMargins({10, 0, 10, 0});
    FPageHost = LayoutAddControl<TKRPanel>();
    SetNoFrame(FPageHost);
    FPageHost->SetLayoutWidth(200);
    FPageLayout = TKRLayout::CreateFor(FPageHost, false, loVertical);
    FPageLayout->SetMargin(0);
    FPageLayout->SetSpacing(0);
  }
  UpdateTreeVisibility();
  UpdateHeader();
}

// Pages can be freed after this body, when the tree and splitter used by their notification are no
// longer usable, so the notifications are withdrawn first.
TKRTreePageControl::~TKRTreePageControl() {
  if (!FPageHost) return;
  for (int i = 0; i < FPageHost->ControlCount(); ++i) {
    if (auto* page = dynamic_cast<TKRCustomPanel*>(FPageHost->Controls(i))) {
      page->RemoveFreeNotification(this);
    }
  }
}

TKRPanel* TKRTreePageControl::AddPanelPage(const std::string& caption,
                                           const std::string& imageAddr,
                                           TKRCustomTreeItem* parent) {
  auto* page = new TKRPanel(this);
  InsertPage(page, parent, caption, imageAddr);
  return page;
}

TKRPropPanelCustom* TKRTreePageControl::AddPage(const TPageFactory& make,
                                                TKRCustomTreeItem* parent,
                                                const std::string& caption) {
  TKRPropPanelCustom* page = make(this);
  // An empty caption keeps the one the page set for itself. The tree item takes the caption read
  // back from the page, so both agree.
  if (!caption.empty()) page->SetCaption(caption);
  InsertPage(page, parent, page->Caption(), page->ImageAddr());
  return page;
}

void TKRTreePageControl::InsertPage(plat::TControl* page, TKRCustomTreeItem* parent,
                                    const std::string& caption, const std::string& imageAddr) {
  // The cast is unchecked: a page handed in must be a TKRCustomPanel, although the parameter type
  // is wider.
  auto* panel = static_cast<TKRCustomPanel*>(page);
  // Hidden before it gets a parent, so it does not appear over the active page; ShowSelectedPage
  // then decides what is seen.
  panel->SetVisible(false);
  panel->SetParent(FPageHost);
  panel->SetLayout(FPageLayout);
  SetNoFrame(panel);
  auto* item = new TKRTreeItem(parent ? static_cast<TObject*>(parent) : FTree, imageAddr, caption);
  // Item and page are linked both ways by address: Data holds the page and Tag the item. PageItem
  // and ItemPage depend on it, so neither field may be used for anything else on a page.
  item->Data = reinterpret_cast<std::intptr_t>(page);
  page->Tag = reinterpret_cast<std::intptr_t>(item);
  // A page freed by its maker takes its tree item along.
  panel->AddFreeNotification(this, [this](TKRCustomPanel* gone) {
    // PageItem reads Tag, so the item is deleted before Tag is cleared. Tag must be 0 before the
    // count in UpdateTreeVisibility, because the dying page may still be among the host's
    // controls.
    if (TKRCustomTreeItem* own = PageItem(gone)) delete own;
    gone->Tag = 0;
    UpdateTreeVisibility();
  });
  ShowSelectedPage();
  UpdateTreeVisibility();
}

TKRCustomTreeItem* TKRTreePageControl::PageItem(plat::TControl* page) const {
  if (!page || !page->Tag) return nullptr;
  auto* item = reinterpret_cast<TKRCustomTreeItem*>(page->Tag);
  const TKRTreeItems& all = FTree->AllItems();
  // Tag is only an address and the item may be gone, so it is looked up among the living items
  // before it is dereferenced. The Data check below also rejects another item that was created at
  // the same address.
  if (std::find(all.begin(), all.end(), item) == all.end()) return nullptr;
  return item->Data == reinterpret_cast<std::intptr_t>(page) ? item : nullptr;
}

plat::TControl* TKRTreePageControl::ItemPage(TKRCustomTreeItem* item) const {
  if (!item || !item->Data) return nullptr;
  // Data is compared with the host's controls and never dereferenced, so an item whose page has
  // left the host gives nullptr.
  for (int i = 0; i < FPageHost->ControlCount(); ++i) {
    plat::TControl* page = FPageHost->Controls(i);
    if (reinterpret_cast<std::intptr_t>(page) == item->Data) return page;
  }
  return nullptr;
}

// Tells whether the page is offered in the tree, not whether it is on screen: an unselected page
// with a visible item counts as visible.
bool TKRTreePageControl::IsPageVisible(plat::TControl* page) const {
  TKRCustomTreeItem* item = PageItem(page);
  return item && item->IsVisible();
}

void TKRTreePageControl::SetPageVisible(plat::TControl* page, bool on) {
  if (TKRCustomTreeItem* item = PageItem(page)) item->SetVisible(on);
}

plat::TControl* TKRTreePageControl::ActivePage() const { return ItemPage(FTree->FirstSelected()); }

void TKRTreePageControl::SelectFirstPage() {
  if (FPageHost->ControlCount() == 0) return;
  // First means first among the host's controls, which can differ from the order in the tree when
  // pages are nested under earlier items.
  FTree->SelectItem(PageItem(FPageHost->Controls(0)));
}

void TKRTreePageControl::ShowSelectedPage() {
  // Without a selected page this is nullptr, which equals no control, so the loop hides every
  // page.
  plat::TControl* shown = ActivePage();
  FPageLayout->BeginUpdate();
  for (int i = 0; i < FPageHost->ControlCount(); ++i) {
    plat::TControl* page = FPageHost->Controls(i);
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(page)) {
      panel->SetLayoutVisible(page == shown);
    } else {
      page->SetVisible(page == shown);
    }
  }
  FPageLayout->EndUpdate();
}

void TKRTreePageControl::UpdateTreeVisibility() {
  // A page on its way out has lost its link already.
  int pages = 0;
  for (int i = 0; i < FPageHost->ControlCount(); ++i) {
    if (FPageHost->Controls(i)->Tag != 0) ++pages;
  }
  // With one page there is nothing to choose, so tree and splitter stay hidden; a second page
  // brings both back.
  const bool several = pages > 1;
  FTree->SetLayoutVisible(several);
  FSplitter->SetLayoutVisible(several);
}

void TKRTreePageControl::UpdateHeader() {
  if (!FHeader->Visible()) return;
  // A selected item of another class is treated like no selection and gets the placeholder text.
  auto* item = dynamic_cast<TKRTreeItem*>(FTree->FirstSelected());
  if (item) {
    FHeader->Image().CopyFrom(item->GetImageContainer());
    FHeader->Text().SetText(item->Text());
  } else {
    FHeader->Image().SetImageAddr("res>info");
    FHeader->Text().SetText("Страница не выбрана");
  }
}

// --- Tree page dialog ---

TKRTreePageDialog::TKRTreePageDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FPageControl = LayoutAddControl<TKRTreePageControl>();
  StoredControls.push_back(FPageControl->Splitter());
}

std::vector<TKRPropPanelCustom*> TKRTreePageDialog::PropPages(bool visibleOnly) const {
  std::vector<TKRCustomTreeItem*> items;
  CollectItems(FPageControl->Tree()->Items(), items);
  std::vector<TKRPropPanelCustom*> pages;
  for (TKRCustomTreeItem* item : items) {
    if (visibleOnly && !item->IsVisible()) continue;
    // Pages come in tree order. Plain panels made by AddPanelPage fail this cast and are left out,
    // so they take no part in applying or cancelling.
    if (auto* page = dynamic_cast<TKRPropPanelCustom*>(FPageControl->ItemPage(item))) {
      pages.push_back(page);
    }
  }
  return pages;
}

void TKRTreePageDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  TKRTree* tree = FPageControl->Tree();
  std::vector<TKRCustomTreeItem*> items;
  CollectItems(tree->Items(), items);
  int deepest = 0;
  for (TKRCustomTreeItem* item : items) {
    // Hidden items count for the depth too, because this comes before the visibility test.
    deepest = std::max(deepest, item->Level());
    if (!item->IsVisible()) continue;
    if (auto* page = dynamic_cast<TKRPropPanelCustom*>(FPageControl->ItemPage(item))) {
      page->LoadValues();
    }
  }
  FPageControl->SelectFirstPage();
  tree->UpdateView();
  // A tree with top-level items only keeps its plain look. One item at level 1 is enough to switch
  // on lines and expand buttons.
  if (deepest > 0) {
    tree->SetSelectLine(false);
    tree->SetShowLines(true);
    tree->SetShowButtons(true);
    tree->SetIndent(tree->ItemHeight());
  }
}

void TKRTreePageDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  // Two passes: every visible page must be able to apply before the first one does. If the third
  // of three pages refuses, the error comes while the first two are still unapplied.
  const std::vector<TKRPropPanelCustom*> pages = PropPages(true);
  for (TKRPropPanelCustom* page : pages) {
    TKRAction* apply = page->ApplyAction();
    if (!apply->Enabled() || !apply->Visible()) RaiseError(kApplyRefused);
  }
  for (TKRPropPanelCustom* page : pages) page->ExecuteApply();
}

void TKRTreePageDialog::CloseQuery(bool& canClose) {
  TKRPropDialog::CloseQuery(canClose);
  if (!canClose) return;
  const std::int32_t result = ModalResult();
  if (result == mrOk || result == mrYes || result == 10 || result == mrApply) return;
  // Hidden pages are included, unlike in loading and applying, since a page may have been hidden
  // after its values were loaded.
  for (TKRPropPanelCustom* page : PropPages(false)) page->CancelValues();
}

// --- Wizard ---

TKRMasterPage::TKRMasterPage(plat::TComponent* owner)
    : TKRCustomPanel(owner), Caption("Страница"), ImageAddr("new") {}

TKRMasterDialog::TKRMasterDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Мастер");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("new");
  FBackAction = TKRAction::Create(this, [this](TObject*) { GoBack(); }, "left",
                                  "Предыдущая страница", "Назад", "");
  FForwardAction = TKRAction::Create(this, [this](TObject*) { GoForward(); }, "right",
                                     "Следующая страница", "Вперед", "");
  FNextAction = TKRAction::Create(this, [this](TObject*) { GoNext(); }, "right", "Далее",
                                  "Далее", "");

  LayoutBegin(PropClientPanel(), loVertical, 0, 0);
  FHeaderPanel = LayoutAddLabel("Мастер", "new", tsVertAlignCenter | tsHorizAlignLeft | tsWordWrap);
  FHeaderPanel->Image().SetStyle(isStretch | isProportional);
  FHeaderPanel->Image().SetBorder(4);
  FHeaderPanel->SetTextAlign(itaLeft);
  FHeaderPanel->SetOptions(FHeaderPanel->Options() | poFullRepaint);
  FHeaderPanel->SetLayoutHeight(40);
  SetMinHeight(FHeaderPanel, 40);
  FHeaderPanel->SetVertPolicy(spMinimum);
  FHeaderPanel->Text().SetMargins({4, 4, 4, 4});
  FHeaderPanel->Font().SetStyle({plat::fsBold});
  FHeaderPanel->SetColor(0xFFFFFF);
  SetNoFrame(FHeaderPanel);
  FHeaderPanel->SetDoubleBuffered(true);
  LayoutAddSpacer(false);
  FPageHost = LayoutAddControl<TKRPageControl>();

  // Back and Forward stand left of the row's filler and of the dialog's own buttons.
  {
    // The button row is current only for these two buttons. They are made without text or handler
    // because their actions are assigned right after.
    TLayoutSaver saver;
    SetCurrentLayout(ButtonRow());
    FBackButton = LayoutAddButton(bskDialog, "", "", ckLeft, "", nullptr);
    FBackButton->SetAction(FBackAction);
    FForwardButton = LayoutAddButton(bskDialog, "", "", ckLeft, "", nullptr);
    FForwardButton->SetAction(FForwardAction);
  }
  // New buttons are appended at the end, so they are moved in this order: a row X, Back, Forward
  // becomes Back, X, Forward and then Back, Forward, X.
  ButtonRow()->SetItemIndex(FBackButton, 0);
  ButtonRow()->SetItemIndex(FForwardButton, 1);
  UpdateNavigation();
}

TKRMasterDialog::~TKRMasterDialog() {
  // The notification touches the history and the navigation actions, which must not happen once
  // this dialog is being torn down.
  for (int i = 0; i < FPageHost->PageCount(); ++i) {
    if (auto* page = dynamic_cast<TKRCustomPanel*>(FPageHost->GetPage(i))) {
      page->RemoveFreeNotification(this);
    }
  }
}

TKRMasterPage* TKRMasterDialog::AddPage(const std::string& caption, const std::string& imageAddr) {
  auto* page = new TKRMasterPage(this);
  page->Caption = caption;
  page->ImageAddr = imageAddr;
  InsertPage(page);
  return page;
}

void TKRMasterDialog::InsertPage(TKRMasterPage* page) {
  page->SetParent(FPageHost);
  page->ForwardAction = FForwardAction;
  // A page freed early leaves the history and stops being current.
  page->AddFreeNotification(this, [this](TKRCustomPanel* gone) {
    // All occurrences go, so Back cannot return to a freed page. Clearing FCurrentPage keeps
    // ChangePage from calling Leave on it.
    FHistory.erase(std::remove(FHistory.begin(), FHistory.end(), gone), FHistory.end());
    if (FCurrentPage == gone) FCurrentPage = nullptr;
    UpdateNavigation();
  });
}

void TKRMasterDialog::GoForward() {
  TKRMasterPage* next = NextPage();
  if (!next) return;
  // Going A, B, C leaves the history A, B; Back from C then shows B and leaves A. The very first
  // step has no current page and saves nothing, so Back stays disabled on the first page.
  if (FCurrentPage) FHistory.push_back(FCurrentPage);
  ChangePage(next);
}

void TKRMasterDialog::GoBack() {
  if (FHistory.empty()) return;
  TKRMasterPage* page = FHistory.back();
  // Removed before ChangePage, because UpdateNavigation at its end reads the history to enable
  // Back.
  FHistory.pop_back();
  ChangePage(page);
}

void TKRMasterDialog::GoNext() {
  // When the Forward action reports that it did not execute, the step becomes OK, so one Next
  // action also finishes the wizard.
  if (!FForwardAction->Execute()) ActionOk->Execute();
}

// Enter runs before the page is made active, so the page can prepare its content unseen.
// FCurrentPage changes last, so Leave and Enter both still run with the old page as current.
void TKRMasterDialog::ChangePage(TKRMasterPage* page) {
  if (FCurrentPage) FCurrentPage->Leave();
  if (page) page->Enter();
  FPageHost->SetActivePage(page);
  FCurrentPage = page;
  ShowPageHeader();
}

void TKRMasterDialog::ShowPageHeader() {
  UpdateNavigation();
  if (!FCurrentPage) return;
  FHeaderPanel->Image().SetImageAddr(FCurrentPage->ImageAddr);
  FHeaderPanel->Text().SetText(FCurrentPage->Caption);
}

void TKRMasterDialog::UpdateNavigation() {
  const bool hasNext = NextPage() != nullptr;
  const bool hasHistory = !FHistory.empty();
  // Both buttons show or hide together. A wizard with a single page has neither next page nor
  // history and shows none; on the first of several pages Back is visible but disabled.
  FBackAction->SetVisible(hasNext || hasHistory);
  FForwardAction->SetVisible(hasNext || hasHistory);
  FForwardAction->SetEnabled(hasNext);
  FBackAction->SetEnabled(hasHistory);
}

void TKRMasterDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  // InsertPage does not refresh the navigation, so Forward may still be disabled from the
  // constructor. It has to be enabled before it is executed below.
  UpdateNavigation();
  // The loading runs again after each Apply: only the first one goes to the first page.
  if (!FCurrentPage && FHistory.empty()) FForwardAction->Execute();
}

// --- Input dialog ---

TKRInputDialog::TKRInputDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("edit");
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FEdit = LayoutAddEdit("", ckLeft);
  FEdit->OnChange = [this](TObject*) { UpdateOK(); };
  // Comes after the edit is added, since the preferred height depends on the content.
  FitToPreferredHeight();
  SetFirstFocused(FEdit);
}

void TKRInputDialog::SetOptions(std::uint8_t bits) {
  FOptions = bits;
  UpdateOK();
}

void TKRInputDialog::UpdateOK() {
  // Without idoNonEmpty the state of OK is not touched. The text is not trimmed, so a single space
  // is enough to enable OK.
  if (FOptions & idoNonEmpty) ActionOk->SetEnabled(!FEdit->Text().Text().empty());
}

void TKRInputDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  FEdit->Text().SetText(ResultText);
  // Checked explicitly, so OK is right even if setting the text raises no OnChange.
  UpdateOK();
}

void TKRInputDialog::ApplyValues() { ResultText = FEdit->Text().Text(); }

bool ShowInputDialog(const std::string& caption, const std::string& initial, std::string& result,
                     TObject* target, std::uint8_t options) {
  auto dialog = std::make_unique<TKRInputDialog>();
  if (plat::TWinControl* main = plat::Application().MainForm) dialog->SetParent(main);
  if (TKRTextContainer* text = dialog->GetCaption()) text->SetText(caption);
  dialog->SetOptions(options);
  if (target) dialog->SetTarget(target);
  // Must be set before Execute, because LoadValues copies it into the field. ApplyValues writes
  // the edited text back to the same member.
  dialog->ResultText = initial;
  // Leaving here keeps the caller's result unchanged, so it is written only when the dialog was
  // accepted.
  if (!dialog->Execute()) return false;
  result = dialog->ResultText;
  return true;
}

}  // namespace kr
