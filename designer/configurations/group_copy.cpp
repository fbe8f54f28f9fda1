/*
 * Copies a marked set of forms, with their histories, into a configuration picked on the wizard's
 * second page. The marks live in the tree items' Data; FMarkCount is only a tally of them, taken
 * again after marks change and read by the status text and the closing question. The dependency
 * walk yields addresses, not form pointers, and the dialog matches them against its own items to
 * set marks. On OK the marked addresses go to CopyFormsToConfiguration, which knows nothing of the
 * dialog and reaches it through two callbacks: the overwrite question and the running count.
 */
#include "designer/configurations/group_copy.h"

#include <cstring>
#include <utility>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "designer/configurations/form_sync.h"
#include "designer_om/forms/form_confs.h"
#include "designer_om/forms/form_list.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/containers/signals.h"
#include "foundation/jobs/long_job.h"
#include "platform/format.h"
#include "runtime/base/common_types.h"
#include "runtime/convert/conv_map.h"
#include "runtime/omui/entity_display.h"
#include "runtime/session/client_session.h"
#include "storage/forms/form_conf_manager.h"
#include "storage/forms/form_configurations.h"
#include "storage/forms/form_declarations.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

constexpr const char* kCopyCaption = "Копирование";

// The form the address leads to in the open object model; nil when none.
TOMForm* FormOf(const TOMFormAddr* address) {
  // Nil is an ordinary answer: an address kept in a list item can outlive its form, and a class
  // item or an empty selection gives no address at all.
  if (!TOMAddr::IsValid(address) || !OMGlobal().IsOpen()) return nullptr;
  return OMGlobal().FormByAddr(*address);
}

// Whether the configuration is still one of the open manager's: the target page holds its
// choice as a bare pointer, and the configurations dialog may delete it meanwhile.
bool IsLiveConfiguration(const TFRConfiguration* configuration) {
  // The argument is compared but never read through, since it may point to a configuration already
  // deleted. With a closed model the work list stays empty and the answer is false.
  TFRConfManager* manager = OMGlobal().IsOpen() ? OMGlobal().FormConfigs() : nullptr;
  std::vector<const TFRConfiguration*> pending;
  if (manager && manager->BaseConfiguration()) pending.push_back(manager->BaseConfiguration());
  while (!pending.empty()) {
    const TFRConfiguration* next = pending.back();
    pending.pop_back();
    if (next == configuration) return true;
    // Every configuration hangs below the base one, so pushing the children of each visited node
    // reaches the whole tree.
    for (int i = 0; i < next->ChildCount(); ++i) pending.push_back(next->ChildAt(i));
  }
  return false;
}

}  // namespace

// --- TFormAddrList ------------------------------------------------------------------------------

std::string TFormAddrList::KeyOf(const TOMFormAddr& address) {
  // The key is the raw bytes of the class identifier followed by those of the form GUID. Both
  // parts have a fixed length, so different pairs cannot run together into one key, and zero bytes
  // are kept because the string's length is set beforehand.
  std::string key(sizeof address.IDT + sizeof address.FormGUID, '\0');
  std::memcpy(key.data(), &address.IDT, sizeof address.IDT);
  std::memcpy(key.data() + sizeof address.IDT, &address.FormGUID, sizeof address.FormGUID);
  return key;
}

bool TFormAddrList::Contains(const TOMFormAddr& address) const {
  return FKeys.count(KeyOf(address)) != 0;
}

bool TFormAddrList::Add(const TOMFormAddr& address) {
  // The set decides: a key already present means the address is listed. FItems keeps the order of
  // adding, while FKeys serves only the lookup, so the two must grow together.
  if (!FKeys.insert(KeyOf(address)).second) return false;
  FItems.push_back(std::make_unique<TOMFormAddr>(address.IDT, address.FormGUID));
  return true;
}

// --- Dependencies -------------------------------------------------------------------------------

void CollectFormDependencies(TOMForm* form, TFormAddrList& list) {
  // A work list rather than recursion: a long chain of forms naming each other must not run
  // the stack out.
  std::vector<TOMForm*> pending{form};
  while (!pending.empty()) {
    TOMForm* next = pending.back();
    pending.pop_back();
    // The walk works on declaring forms, so a form met through several inheriting classes counts
    // as one.
    TOMForm* declaring = next ? next->DeclaringForm() : nullptr;
    if (!declaring) continue;
    std::unique_ptr<TOMFormAddr> address = declaring->FormAddr();
    // Add doubles as the visited mark, which is what ends cycles. If A names B and B names A, A is
    // added, then B, and the second A is refused here.
    if (!address || !list.Add(*address)) continue;
    std::vector<TOMForm*> found;
    found.push_back(declaring->AncestorForm());
    TOMType* child = nullptr;
    // The child type is the cursor of the iteration: it starts at nil and each call moves it on.
    while (declaring->OwnerType.NextChildType(child)) {
      if (child) found.push_back(child->FormByGUID(declaring->FormGUID));
    }
    // The holder keeps the resources alive while the visitor walks them; a form without resources
    // skips the walk.
    TCellHolder resources(declaring->ReadResources());
    if (resources) {
      VisitRecordAddrs(resources.get(), nullptr,
                       [&found](const TCustomValue& value, void*, PCell&) {
                         const auto* named = dynamic_cast<const TOMFormAddr*>(&value);
                         if (TOMAddr::IsValid(named)) found.push_back(FormOf(named));
                       });
    }
    // Visited in the order found: the last pushed is taken first.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
      // Nil stands for a missing ancestor, a descendant class without this form, or a named
      // address that leads to no form.
      if (*it) pending.push_back(*it);
    }
  }
}

void CollectClassDefaultForms(TFormAddrList& list) {
  TOMGlobal& global = OMGlobal();
  if (!global.IsOpen()) return;
  TOMType* type = nullptr;
  while (global.NextType(type)) {
    if (!type) continue;
    const TOMTypeAddr classAddr(type->ID);
    // All classes share one list, so a form that many defaults depend on is analysed once. A kind
    // without a default form passes nil, which CollectFormDependencies ignores.
    for (int kind = 0; kind <= 3; ++kind)
      CollectFormDependencies(DefaultTypeForm(classAddr, kind), list);
  }
}

int CopyFormsToConfiguration(const std::vector<const TOMFormAddr*>& forms,
                             const std::string& targetGUID, const TOverwriteQuestion& overwrite,
                             const std::function<void(int count)>& copied) {
  TLongJob job(kGroupCopyJobId, kCopyFormsJobCaption, 0, 0,
               static_cast<std::int32_t>(forms.size()));
  int count = 0;
  for (const TOMFormAddr* address : forms) {
    TOMForm* form = FormOf(address);
    if (!form) continue;
    const TFormKey key = MakeFormKey(address->IDT, address->FormGUID);
    // The source is the configuration the form's declaration comes from, which need not be the
    // active one when the form is inherited from a configuration above it.
    const std::string source = form->ConfigGUID;
    // The source goes first, so kHistoryFirstShorter means that the form being copied is the older
    // one. New and newer forms fall through to the copy without a question.
    const int status = CompareFormInConfigurations(source, targetGUID, key);
    if (status == kHistoriesEqual) continue;
    if (status == kHistoryFirstShorter || status == kHistoriesDiffer) {
      // Without a question function the answer counts as no: an older or conflicting form is then
      // left out.
      if (!overwrite || !overwrite(status, FormTitleInConfiguration(source, key))) continue;
    }
    CopyFormBetweenConfigurations(source, targetGUID, key, false);
    // Only copies advance the count. Of five forms with two equal ones, the progress and the
    // callback get 1, 2, 3 and the result is 3.
    job.SetProgress(++count, "");
    if (copied) copied(count);
  }
  return count;
}

// --- TFormSelectionDialog ------------------------------------------------------------------------

TFormSelectionDialog::TFormSelectionDialog(plat::TComponent* owner) : TKRMasterDialog(owner) {
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Групповое копирование форм");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("editcopy");
  KeepState = true;

  FMark = TKRAction::Create(this, [this](TObject*) { MarkSelected(true); }, "res>ok",
                            "Пометить на копирование", "Пометить на копирование", "");
  FUnmark = TKRAction::Create(this, [this](TObject*) { MarkSelected(false); }, "res>cancel",
                              "Снять пометку", "Снять пометку", "");
  FMarkUsed = TKRAction::Create(this, [this](TObject*) { MarkUsedForms(); }, "form::::res>ok",
                                "Пометить формы, которые используются этой формой",
                                "Пометить формы, которые используются этой формой", "");
  // No handler is needed: the action is just a switch, and FormOpened reads its checked state each
  // time the session opens a form.
  FRecord = TKRAction::Create(this, nullptr, "execution", "Запись открываемых форм",
                              "Запись открываемых форм", "");
  FRecord->SetAutoCheck(true);

  FFormsPage = AddPage("Выберите формы, подлежащие копированию в конфигурацию", "forms");
  {
    TLayoutSaver saver;
    LayoutBegin(FFormsPage, loVertical, 0, 5);
    LayoutPush();
    LayoutBeginNested(loHorizontal, 0, 5);
    FTree = LayoutAddTree(false, "", ckLeft);
    TKRToolBar* bar = LayoutAddToolBar(true, 0, -1);
    for (TKRAction* action : {FMark, FUnmark, FMarkUsed, FRecord}) bar->AddActionButton(action);
    LayoutPop();
    FStatus = LayoutAddLabel("", "", tsVertAlignCenter);
  }
  FTree->AddColumn("Форма", "form", 400);
  FTree->AddColumn("Копировать", "editcopy", 100);
  FTree->SetColumnsVisible(true);
  FTree->SetSelectLine(true);
  FTree->SetShowGrayRows(true);
  FTree->MultiSelect = true;
  FMenu = new TKRPopupMenu(this);
  for (TKRAction* action : {FMark, FUnmark, FMarkUsed}) TKRMenuItem::CreateForAction(FMenu, action);
  FTree->SetPopupMenu(FMenu);
  // Double click and Enter go through the marking action, yet they also unmark, because
  // MarkSelected flips a single selected row.
  FTree->DblClickAction = FMark;
  FTree->EnterAction = FMark;
  FTree->OnChange = [this](TObject*) { UpdateActions(); };
  StoredControls.push_back(FTree);

  FTargetPage = new TConfSelectMasterPage(this);
  FTargetPage->ImageAddr = "down2";
  InsertPage(FTargetPage);
  // OK depends on the choice in this tree, so each change of selection there has to bring it up to
  // date.
  FTargetPage->Tree()->OnChange = [this](TObject*) { UpdateOK(); };

  FConnections = std::make_unique<TSignalConnections>(this);
  // The session is normally the owner; failing that, the design session is used. With neither, the
  // wizard still works by hand but records nothing.
  TClientSession* session = dynamic_cast<TClientSession*>(owner);
  if (!session) session = FormDesignSession();
  if (session) {
    FConnections->Connect(session->FormRegisteredSignal(),
                          SignalHandler<&TFormSelectionDialog::FormOpened>(this));
  }

  SetBounds(Left(), Top(), 800, 600);
  SetFirstFocused(FTree);
  // No page is current and no list is filled yet, so these calls set the empty state: no marks, no
  // form to analyse, OK disabled.
  Recount();
  UpdateActions();
  UpdateOK();
}

TFormSelectionDialog::~TFormSelectionDialog() {
  BeforeDestruction();
  // The signal and both tree handlers lead back into this object. They are cut while it is still
  // whole, so that a selection change during the freeing of the controls cannot call a dialog
  // already partly destroyed.
  FConnections->DisconnectAll();
  FTree->OnChange = nullptr;
  FTargetPage->Tree()->OnChange = nullptr;
}

TOMFormAddr* TFormSelectionDialog::ItemAddr(TKRCustomTreeItem* item) {
  // Class items carry an address too, but not a form address, so this cast is what tells form rows
  // from class rows throughout the dialog.
  return item ? dynamic_cast<TOMFormAddr*>(ControlEntityAddr(item)) : nullptr;
}

bool TFormSelectionDialog::IsMarked(TKRCustomTreeItem* item) {
  // The address test comes first, so the Data of a class item is never taken for a mark.
  return ItemAddr(item) && item->Data == 1;
}

// The tree has two levels, classes and their forms, so only the direct children of the top items
// are examined.
std::vector<TKRCustomTreeItem*> TFormSelectionDialog::FormItems() const {
  std::vector<TKRCustomTreeItem*> items;
  TKRTreeItemList* classes = FTree->Items();
  for (int i = 0; i < classes->Count(); ++i) {
    TKRCustomTreeItem* classItem = classes->GetItem(i);
    for (int j = 0; j < classItem->ChildCount(); ++j) {
      if (ItemAddr(classItem->Child(j))) items.push_back(classItem->Child(j));
    }
  }
  return items;
}

TKRCustomTreeItem* TFormSelectionDialog::FindFormItem(const TOMFormAddr& address) const {
  for (TKRCustomTreeItem* item : FormItems()) {
    if (ItemAddr(item)->IsEqualTo(address)) return item;
  }
  return nullptr;
}

std::string TFormSelectionDialog::StatusText() const {
  return FMarkCount > 0 ? plat::Format("Выделено %d форм(а)", {FMarkCount})
                        : std::string("Ничего не выделено");
}

void TFormSelectionDialog::FillList() {
  const TLongJob job(kPrepareFormListJobId, kPrepareFormListJobCaption, 0, 1, 0);
  {
    TKRTreeUpdateScope update(FTree);
    // The selection is dropped before the items it refers to are freed.
    FTree->ClearSelection();
    FTree->Items()->Clear();
    TOMGlobal& global = OMGlobal();
    TOMType* type = nullptr;
    while (global.IsOpen() && global.NextType(type)) {
      if (!type) continue;
      // The class row is made on its first form that is not deleted, so classes with nothing to
      // copy do not appear.
      TKRTreeItem* classItem = nullptr;
      // Forms are counted from 1 here, unlike the tree items, which start at 0.
      for (int n = 1; n <= type->FormCount(); ++n) {
        TOMForm* form = type->FormAt(n);
        if (!form || form->IsDeleted()) continue;
        if (!classItem) {
          classItem = new TKRTreeItem(FTree);
          ShowEntityOnControl(classItem, type, kShowIcon | kShowCaption | kShowAddr);
          classItem->SetExpanded(true);
        }
        auto* item = new TKRTreeItem(classItem);
        // The address must be on the item before ShowFormItem runs, because that method finds the
        // form through it.
        ShowEntityOnControl(item, form, kShowAddr);
        ShowFormItem(item);
      }
    }
  }
  Recount();
  UpdateActions();
}

void TFormSelectionDialog::ShowFormItem(TKRCustomTreeItem* item) {
  auto* treeItem = dynamic_cast<TKRTreeItem*>(item);
  TOMForm* form = FormOf(ItemAddr(item));
  if (!treeItem) return;
  // When the form can no longer be found, the row keeps its last icon and caption and only the
  // mark is redrawn.
  if (form) {
    ShowEntityOnControl(item, form, kShowIcon);
    std::string caption = EntityCaption(form);
    // Inherited is tested first, so a form that is both inherited and overridden is shown as
    // inherited.
    if (form->IsInherited()) {
      caption += " (унаследована)";
    } else if (form->IsOverridden()) {
      caption += " (переопределена)";
    }
    treeItem->GetTextContainer()->SetText(caption);
  }
  // Value 1 is the second column, the copy mark; an empty image name clears it.
  treeItem->GetValue(1)->GetImageContainer(0)->SetImageAddr(IsMarked(item) ? "res>ok" : "");
}

void TFormSelectionDialog::SetMark(TKRCustomTreeItem* item, bool marked) {
  if (!ItemAddr(item)) return;
  // Sets and redraws one row without touching the tally, so callers can change many rows and call
  // Recount once at the end.
  item->Data = marked ? 1 : 0;
  ShowFormItem(item);
}

void TFormSelectionDialog::Recount() {
  FMarkCount = 0;
  for (TKRCustomTreeItem* item : FormItems()) {
    if (IsMarked(item)) ++FMarkCount;
  }
  if (FStatus) FStatus->Text().SetText(StatusText());
}

void TFormSelectionDialog::MarkSelected(bool mark) {
  std::vector<TKRCustomTreeItem*> selected;
  for (int i = 0; i < FTree->SelectedCount(); ++i) {
    if (ItemAddr(FTree->GetSelected(i))) selected.push_back(FTree->GetSelected(i));
  }
  // The whole selection is counted, class rows included. One selected form is flipped whichever
  // action was used; a form selected together with its class row makes two, so it simply gets the
  // state asked for.
  const bool single = FTree->SelectedCount() == 1;
  for (TKRCustomTreeItem* item : selected) SetMark(item, single ? !IsMarked(item) : mark);
  Recount();
}

void TFormSelectionDialog::MarkUsedForms() {
  TOMForm* form = FormOf(ItemAddr(FTree->FirstSelected()));
  if (!form) return;
  const TLongJob job(kFormDependencyJobId, kFormDependencyJobCaption, 0, 1, 0);
  TFormAddrList used;
  // The default forms of all classes are marked whatever form is selected. The two calls can share
  // the list, since a form already in it has had its dependencies followed as well.
  CollectClassDefaultForms(used);
  CollectFormDependencies(form, used);
  for (TKRCustomTreeItem* item : FormItems()) {
    // Marks are only added, so those set by hand survive, and a dependency without a row in the
    // list is passed over.
    if (used.Contains(*ItemAddr(item))) SetMark(item, true);
  }
  Recount();
}

void TFormSelectionDialog::FormOpened(TObject*, std::intptr_t parameter) {
  if (!FRecord->Checked()) return;
  // The signal hands over the load request as an integer, so it is turned back into a pointer
  // here; a request for something other than a form gives no address and is ignored.
  const auto* request = reinterpret_cast<const TFormLoadParams*>(parameter);
  const auto* address = request ? dynamic_cast<const TOMFormAddr*>(request->Value()) : nullptr;
  TOMForm* form = FormOf(address);
  // What was opened may be an inherited view, while the mark belongs on the row of the declaring
  // form.
  TOMForm* declaring = form ? form->DeclaringForm() : nullptr;
  std::unique_ptr<TOMFormAddr> declared = declaring ? declaring->FormAddr() : nullptr;
  TKRCustomTreeItem* item = declared ? FindFormItem(*declared) : nullptr;
  if (!item) return;
  // Recording sets the mark outright instead of flipping it, so opening the same form twice leaves
  // it marked.
  SetMark(item, true);
  FTree->ClearSelection();
  FTree->SelectItem(item);
  Recount();
}

void TFormSelectionDialog::UpdateActions() {
  FMarkUsed->SetEnabled(ItemAddr(FTree->FirstSelected()) != nullptr);
}

void TFormSelectionDialog::UpdateOK() {
  // Before the first page is shown the current page may be nil; the second test keeps two nil
  // pointers from counting as a match.
  ActionOk->SetEnabled(CurrentPage() == FTargetPage && FTargetPage &&
                       FTargetPage->GetSelectedConf() != nullptr);
}

TKRMasterPage* TFormSelectionDialog::NextPage() {
  TKRMasterPage* current = CurrentPage();
  if (!current) return FFormsPage;
  if (current == FFormsPage) return FTargetPage;
  return nullptr;
}

void TFormSelectionDialog::ChangePage(TKRMasterPage* page) {
  TKRMasterDialog::ChangePage(page);
  // The target is the designer's own choice: nothing is chosen for them on arrival.
  if (page == FTargetPage) FTargetPage->Tree()->ClearSelection();
  // Called for every page, because leaving the target page must disable OK although no selection
  // changes then.
  UpdateOK();
}

void TFormSelectionDialog::LoadValues() {
  // Read before the inherited call, which may open the first page. A later load therefore does not
  // refill the list and lose the marks.
  const bool first = CurrentPage() == nullptr;
  TKRMasterDialog::LoadValues();
  if (first) FillList();
  UpdateOK();
}

void TFormSelectionDialog::ApplyValues() {
  TFRConfiguration* target = FTargetPage->GetSelectedConf();
  if (CurrentPage() != FTargetPage || !target) RaiseError("Не выбрана целевая конфигурация");
  // This test has to precede the next lines, the first to read through the pointer.
  if (!IsLiveConfiguration(target)) RaiseError("Неверный GUID конфигурации");
  // Copied by value, so nothing during or after the copying depends on the configuration object.
  const std::string targetGUID = target->GUID;
  const std::string targetName = target->Name;
  // These pointers belong to the tree items, so the list must not be refilled until the copying
  // ends.
  std::vector<const TOMFormAddr*> marked;
  for (TKRCustomTreeItem* item : FormItems()) {
    if (IsMarked(item)) marked.push_back(ItemAddr(item));
  }
  // The close that follows OK does not ask about the marks.
  FMarkCount = 0;
  FCopied = 0;
  try {
    const auto ask = [this](int status, const std::string& title) {
      const char* question = status == kHistoryFirstShorter
                                 ? "Копируемая форма \"%s\" старее. Перезаписать?"
                                 : "Копируемая форма \"%s\" конфликтует с существующей. "
                                   "Перезаписать?";
      return AskYesNo(kCopyCaption, plat::Format(question, {title}), this);
    };
    // The callback stores the count after each copy. If the fourth copy fails, the result never
    // arrives, but CopiedCount still answers 3.
    FCopied = CopyFormsToConfiguration(marked, targetGUID, ask,
                                       [this](int count) { FCopied = count; });
  } catch (...) {
    // The wizard stays open with its marks; closing it asks again.
    Recount();
    throw;
  }
  ShowInfoNotice(plat::Format("Скопировано %d форм в конфигурацию \"%s\"", {FCopied, targetName}),
                 kCopyCaption);
}

void TFormSelectionDialog::CloseQuery(bool& canClose) {
  TKRMasterDialog::CloseQuery(canClose);
  // A refusal from the inherited check stands, and without marks the wizard closes without asking.
  if (!canClose || FMarkCount == 0) return;
  canClose = AskYesNo("Закрытие формы", "Есть выделенные формы. Продолжить?", this);
}

}  // namespace kr
