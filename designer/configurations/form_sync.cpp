/*
 * Compares the forms of a source configuration with those of a destination and copies the marked
 * ones across. BuildList creates one record per listed form, holding its comparison status and
 * copy mark; the records live in FRecs, and the tree rows carry plain pointers to them. The
 * commands change marks in the records and redraw the rows, and nothing is written until
 * ApplyValues copies the marked forms. Both GUIDs must be set before the values are loaded. A
 * second dialog lines up the two edit histories of one form, entry by entry.
 */
#include "designer/configurations/form_sync.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "designer/configurations/res_conf.h"
#include "designer_om/forms/form_list.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/jobs/long_job.h"
#include "metadata/addr/om_addr.h"
#include "platform/datetime.h"
#include "platform/gui/application.h"
#include "platform/string_list.h"
#include "runtime/base/common_types.h"
#include "runtime/convert/conv_map.h"
#include "runtime/omui/entity_display.h"
#include "runtime/session/client_session.h"
#include "storage/forms/form_conf_manager.h"
#include "ui/actions/popup_menu.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The status is used directly as the index, so the order is tied to the numeric values of the
// status constants, and a further status needs its image at its own position.
constexpr const char* kStatusImages[] = {"question2", "equal", "new", "up2", "down2_red",
                                         "res>cancel"};

struct TFilterInfo {
  const char* Image;
  const char* Caption;
  int Status;
};
// FFilters is filled and read by the same index, so both must keep one order. kHistoriesDiffer has
// no entry, which means conflicting forms cannot be filtered out.
constexpr TFilterInfo kFilters[kSyncFilterCount] = {
    {"equal", "Показывать совпадающие формы", kHistoriesEqual},
    {"new", "Показывать новые форм", kHistoryFormMissing},
    {"up2", "Показывать обновленные форм", kHistorySecondShorter},
    {"down2_red", "Показывать более старые форм", kHistoryFirstShorter},
};

// Places a dialog over the main form next to the object that called it.
void PlaceNear(TKRCustomForm& dialog, TObject* target) {
  if (plat::TWinControl* main = plat::Application().MainForm) dialog.SetParent(main);
  if (target) dialog.SetTarget(target);
}

void SetColumn(TKRTreeItem* item, int column, const std::string& image, const std::string& text) {
  TKRItemValue* value = item->GetValue(column);
  value->GetImageContainer(0)->SetImageAddr(image);
  value->GetTextContainer()->SetText(text);
}

}  // namespace

// A status below zero or past the end of the table gives an empty address, so the conflict column
// then gets no image.
std::string FormStatusImage(int status) {
  return status >= 0 && status < static_cast<int>(std::size(kStatusImages)) ? kStatusImages[status]
                                                                              : std::string();
}

// --- One form across configurations -------------------------------------------------------------

std::unique_ptr<TFormDecl> LoadFormDeclFromConfiguration(std::string_view guid,
                                                         const TFormKey& key) {
  // The GUID is resolved anew on each call, here and in the helpers below, so the dialogs can keep
  // GUID strings instead of configuration pointers.
  return ReadConfigurationFormDecl(ConfigurationOfGUID(guid), key);
}

std::unique_ptr<TFormHistory> LoadFormHistoryFromConfiguration(std::string_view guid,
                                                               const TFormKey& key) {
  return ReadConfigurationFormHistory(ConfigurationOfGUID(guid), key);
}

std::string FormTitleInConfiguration(std::string_view guid, const TFormKey& key) {
  return FormFullCaption(ConfigurationOfGUID(guid), key);
}

void CopyFormBetweenConfigurations(std::string_view source, std::string_view destination,
                                   const TFormKey& key, bool withoutHistory) {
  CopyFormToConfiguration(ConfigurationOfGUID(source), ConfigurationOfGUID(destination), key,
                          withoutHistory);
}

void OpenConfigurationForm(const TOMFormAddr& address) { OpenFormByAddress(address); }

// --- TFormSyncDialog -----------------------------------------------------------------------------

TFormSyncDialog::TFormSyncDialog(plat::TComponent* owner) : TKRCustomListDialog(owner) {
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Синхронизация конфигураций");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("res>apply");
  KeepState = true;

  // Wraps a member function without parameters into an action. The step is captured by value
  // because the action outlives this constructor. Commands that pass an argument, such as
  // SetMarks, are created directly.
  const auto command = [this](const char* image, const char* caption, auto step) {
    return TKRAction::Create(this, [this, step](TObject*) { (this->*step)(); }, image, caption,
                             caption, "");
  };
  FCompare = command("view", "Сравнить истории", &TFormSyncDialog::CompareHistories);
  FCopy = command("right", "Скопировать", &TFormSyncDialog::FlipMark);
  FCopyAll = TKRAction::Create(this, [this](TObject*) { SetMarks(true); }, "right::::scroll",
                               "Скопировать все", "Скопировать все", "");
  FCancelAll = TKRAction::Create(this, [this](TObject*) { SetMarks(false); },
                                 "eraser::::scroll", "Отменить все", "Отменить все", "");
  FShowForm = command("form::::view", "Показать форму", &TFormSyncDialog::ShowSelectedForm);
  for (int i = 0; i < kSyncFilterCount; ++i) {
    // All filters start checked, so the first list is complete. A click toggles the check and
    // rebuilds the list, which creates new records and therefore returns marks set by hand to
    // their defaults.
    FFilters[i] = TKRAction::Create(this, [this](TObject*) { BuildList(); }, kFilters[i].Image,
                                    kFilters[i].Caption, kFilters[i].Caption, "");
    FFilters[i]->SetAutoCheck(true);
    FFilters[i]->SetChecked(true);
  }

  TKRToolBar* bar = ToolBar();
  bar->AddActionButton(FCompare);
  bar->AddSeparator();
  for (TKRAction* action : {FCopy, FCopyAll, FCancelAll}) bar->AddActionButton(action);
  bar->AddSeparator();
  for (TKRAction* action : FFilters) bar->AddActionButton(action);

  FMenu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(FMenu, FShowForm);
  TKRMenuItem::CreateForAction(FMenu, FCompare);
  TKRMenuItem::CreateSeparator(FMenu);
  for (TKRAction* action : {FCopy, FCopyAll, FCancelAll})
    TKRMenuItem::CreateForAction(FMenu, action);

  TKRTree* tree = Tree();
  tree->AddColumn("Источник", "", 150);
  tree->AddColumn("Конфликт", "", 40);
  tree->AddColumn("Действие", "", 40);
  tree->AddColumn("Получатель", "", 150);
  tree->SetColumnsVisible(true);
  tree->SetSelectLine(true);
  tree->SetShowGrayRows(true);
  tree->SetPopupMenu(FMenu);
  // Double click and Enter flip the copy mark of the row; opening the form is left to the menu.
  tree->DblClickAction = FCopy;
  tree->EnterAction = FCopy;
  tree->OnChange = [this](TObject*) { UpdateActions(); };
  StoredControls = {tree};
  SetFirstFocused(tree);
  UpdateActions();
}

TFormSyncDialog::~TFormSyncDialog() {
  BeforeDestruction();
  // Detached before the rows are cleared, so that ClearSelection does not call UpdateActions
  // during teardown.
  Tree()->OnChange = nullptr;
  // The rows go before the records they point to.
  Tree()->ClearSelection();
  Tree()->Items()->Clear();
}

// Turns a row into its record, or null for a class header, a row without data or a pointer that
// FRecs no longer holds. The pointer is compared with the held ones before anyone reads through
// it, so a record must be in FRecs before its row can be used.
TFSFormRec* TFormSyncDialog::RowRec(TKRCustomTreeItem* item) const {
  if (!item || !item->GetParentItem() || item->Data == 0) return nullptr;
  auto* rec = reinterpret_cast<TFSFormRec*>(item->Data);
  const bool known = std::any_of(FRecs.begin(), FRecs.end(),
                                 [rec](const auto& held) { return held.get() == rec; });
  return known ? rec : nullptr;
}

TFSFormRec* TFormSyncDialog::SelectedRec() const { return RowRec(Tree()->FirstSelected()); }

// Walks the two levels of the tree, classes and then their forms. Only rows with a known record
// are returned, which is why SetMarks and ApplyValues use RowRec on them without a null check.
std::vector<TKRCustomTreeItem*> TFormSyncDialog::FormRows() const {
  std::vector<TKRCustomTreeItem*> rows;
  TKRTreeItemList* classes = Tree()->Items();
  for (int i = 0; i < classes->Count(); ++i) {
    TKRCustomTreeItem* classItem = classes->GetItem(i);
    for (int j = 0; j < classItem->ChildCount(); ++j) {
      if (RowRec(classItem->Child(j))) rows.push_back(classItem->Child(j));
    }
  }
  return rows;
}

// The commands that mark or clear many rows need a selection too, because SetMarks takes the
// status to match from the selected row.
void TFormSyncDialog::UpdateActions() {
  const bool row = SelectedRec() != nullptr;
  for (TKRAction* action : {FCompare, FCopy, FCopyAll, FCancelAll, FShowForm})
    action->SetEnabled(row);
}

// Rebuilds records and rows from the stored declarations of the source; forms that exist only in
// the destination are not listed. The inner block ends the tree update before focus is set and the
// actions are refreshed.
void TFormSyncDialog::BuildList() {
  const TLongJob job(kSyncListJobId, kSyncListJobCaption, 0, 2, 0);
  TKRTree* tree = Tree();
  {
    TKRTreeUpdateScope update(tree);
    // Rows are removed before FRecs is cleared, so no row is left pointing to a freed record.
    tree->ClearSelection();
    tree->Items()->Clear();
    FRecs.clear();
    // An unknown source is refused before anything is listed.
    ConfigurationOfGUID(SourceGUID);
    TFRConfManager& manager = *OMGlobal().FormConfigs();
    TOMGlobal& global = OMGlobal();
    TOMType* type = nullptr;
    while (global.NextType(type)) {
      if (!type) continue;
      plat::TStringList names;
      manager.ListFormRecords(kFormRecordDecl, type->ID, SourceGUID, names);
      TKRTreeItem* classItem = nullptr;
      for (int i = 0; i < names.Count(); ++i) {
        TGUID guid;
        if (!HexToBytes16(names.Strings(i), &guid)) continue;
        auto rec = std::make_unique<TFSFormRec>();
        rec->Key = MakeFormKey(type->ID, guid);
        const int status = CompareFormInConfigurations(SourceGUID, DestinationGUID, rec->Key);
        rec->Status = static_cast<std::uint8_t>(status);
        // A status without a filter stays kept. The loop variable is a reference into kFilters, so
        // subtracting the array start gives its index, which selects the matching action in
        // FFilters.
        bool kept = true;
        for (const TFilterInfo& filter : kFilters) {
          if (filter.Status != status) continue;
          kept = FFilters[&filter - kFilters]->Checked();
        }
        if (!kept) continue;
        // Forms the destination lacks or holds with a shorter history start marked. Equal, older
        // and conflicting forms start unmarked and are copied only if the user marks them.
        rec->CopyMark = status == kHistoryFormMissing || status == kHistorySecondShorter ? 1 : 0;
        // The class header is created with the first form that passes the filters, so a class
        // whose forms are all hidden leaves no empty header.
        if (!classItem) {
          classItem = new TKRTreeItem(tree);
          ShowEntityOnControl(classItem, type, kShowIcon | kShowCaption | kShowAddr);
          classItem->SetExpanded(true);
        }
        auto* row = new TKRTreeItem(classItem);
        // The pointer is taken before the move, which changes the owner but not the record's
        // address. The record must be in FRecs before ShowRow, since RowRec would otherwise not
        // know it and the row would stay blank.
        row->Data = reinterpret_cast<std::intptr_t>(rec.get());
        FRecs.push_back(std::move(rec));
        ShowRow(row);
      }
    }
  }
  if (tree->CanFocus()) tree->SetFocus();
  UpdateActions();
}

// Fills all four columns from the record and reads both declarations again on each call. A side
// without a declaration gets empty text and image, which also wipes what the column showed before.
void TFormSyncDialog::ShowRow(TKRCustomTreeItem* item) {
  TFSFormRec* rec = RowRec(item);
  auto* row = dynamic_cast<TKRTreeItem*>(item);
  if (!rec || !row) return;
  const auto side = [&](const std::string& guid, int column) {
    std::unique_ptr<TFormDecl> decl = LoadFormDeclFromConfiguration(guid, rec->Key);
    if (decl) {
      SetColumn(row, column, FormIconAddr(*decl), FormCaption(rec->Key.TypeID, *decl));
    } else {
      SetColumn(row, column, "", "");
    }
  };
  side(SourceGUID, 0);
  SetColumn(row, 1, FormStatusImage(rec->Status), "");
  SetColumn(row, 2, rec->CopyMark ? "right" : "", "");
  side(DestinationGUID, 3);
}

void TFormSyncDialog::FlipMark() {
  TKRCustomTreeItem* item = Tree()->FirstSelected();
  TFSFormRec* rec = RowRec(item);
  if (!rec) return;
  // Only the record changes here; redrawing the row makes the new mark visible, and the copy
  // itself waits for ApplyValues.
  rec->CopyMark = rec->CopyMark ? 0 : 1;
  ShowRow(item);
}

// Works on the rows that share the selected row's status. With a form selected that the
// destination lacks, marking all marks the missing forms and leaves conflicting ones as they are.
void TFormSyncDialog::SetMarks(bool marked) {
  const TFSFormRec* selected = SelectedRec();
  if (!selected) return;
  const std::uint8_t status = selected->Status;
  TKRTreeUpdateScope update(Tree());
  for (TKRCustomTreeItem* item : FormRows()) {
    TFSFormRec* rec = RowRec(item);
    if (rec->Status != status) continue;
    rec->CopyMark = marked ? 1 : 0;
    ShowRow(item);
  }
}

void TFormSyncDialog::ShowSelectedForm() {
  const TFSFormRec* rec = SelectedRec();
  if (!rec) return;
  OpenConfigurationForm(TOMFormAddr(rec->Key.TypeID, rec->Key.FormGUID));
}

void TFormSyncDialog::CompareHistories() {
  const TFSFormRec* rec = SelectedRec();
  if (!rec) return;
  auto* dialog = new TFormSyncHistoryDialog(this);
  // GUIDs and key are set before Show, because the dialog builds its rows from them once and does
  // not rebuild them later.
  dialog->SourceGUID = SourceGUID;
  dialog->DestinationGUID = DestinationGUID;
  dialog->Key = rec->Key;
  PlaceNear(*dialog, FCompare);
  dialog->Show();
}

void TFormSyncDialog::LoadValues() {
  TKRCustomListDialog::LoadValues();
  BuildList();
}

// Marks are read through the rows, so a form hidden by a filter is not copied. The keys are
// gathered first, which gives the job its total. Marked conflicts are overwritten without a
// further question, and an exception ends the loop with the earlier copies left in place.
void TFormSyncDialog::ApplyValues() {
  std::vector<TFormKey> keys;
  for (TKRCustomTreeItem* item : FormRows()) {
    const TFSFormRec* rec = RowRec(item);
    if (rec->CopyMark) keys.push_back(rec->Key);
  }
  TLongJob job(kSyncCopyJobId, kCopyFormsJobCaption, 0, 0, static_cast<std::int32_t>(keys.size()));
  int done = 0;
  for (const TFormKey& key : keys) {
    CopyFormBetweenConfigurations(SourceGUID, DestinationGUID, key, false);
    job.SetProgress(++done, "");
  }
}

// --- TFormSyncHistoryDialog ----------------------------------------------------------------------

std::string FormHistoryEntryText(const TFormHistoryRec* entry) {
  // A missing entry becomes a single space, the text for the side whose history is shorter.
  if (!entry) return " ";
  char checksum[16];
  // The checksum is padded to eight hex digits, so 0x1A2B prints as 00001A2B; with the terminating
  // zero that takes 9 of the 16 bytes.
  std::snprintf(checksum, sizeof checksum, "%08X", static_cast<unsigned>(entry->Checksum));
  return plat::DateTimeToStr(entry->Saved) + " " + checksum + " " + entry->UserName;
}

std::string FormHistoryStateImage(const TFSHRec& rec) {
  // With both entries present their content decides between equal and conflict. An entry on the
  // source side alone gives the same image as the filter for updated forms, one on the destination
  // side alone that of older forms, and none gives an empty address.
  if (rec.Source && rec.Destination)
    return rec.Source->Same(*rec.Destination) ? "equal" : "res>cancel";
  if (rec.Source) return "up2";
  return rec.Destination ? "down2_red" : "";
}

TFormSyncHistoryDialog::TFormSyncHistoryDialog(plat::TComponent* owner)
    : TKRCustomListDialog(owner) {
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Сравнение истории формы");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("equal");
  SetButtons(0);
  ToolBar()->SetVisible(false);
  SetWidth(500);
  TKRTree* tree = Tree();
  tree->SetListStyle();
  tree->SetShowGrayRows(true);
  tree->AddColumn("Источник", "", 200);
  tree->AddColumn("Состояние", "", 100);
  tree->AddColumn("Получатель", "", 200);
  tree->SetColumnsVisible(true);
  SetFirstFocused(tree);
}

TFormSyncHistoryDialog::~TFormSyncHistoryDialog() {
  // The rows go before the histories whose entries they show.
  Tree()->ClearSelection();
  Tree()->Items()->Clear();
}

void TFormSyncHistoryDialog::LoadValues() {
  TKRCustomListDialog::LoadValues();
  // The rows are built on the first load only; later loads keep the histories and the rows as they
  // are.
  if (FBuilt) return;
  FBuilt = true;
  // The histories are members because the row records point at entries inside them and own none.
  // Either may be absent and then counts as zero entries.
  FSourceHistory = LoadFormHistoryFromConfiguration(SourceGUID, Key);
  FDestinationHistory = LoadFormHistoryFromConfiguration(DestinationGUID, Key);
  const int sourceCount = FSourceHistory ? FSourceHistory->Count() : 0;
  const int destinationCount = FDestinationHistory ? FDestinationHistory->Count() : 0;
  TKRTree* tree = Tree();
  TKRTreeUpdateScope update(tree);
  // Entries are paired by position, not by date or checksum. With three source and two destination
  // entries there are three rows, and the last has a source side only.
  for (int i = 0; i < std::max(sourceCount, destinationCount); ++i) {
    auto rec = std::make_unique<TFSHRec>();
    if (i < sourceCount) rec->Source = FSourceHistory->GetRec(i);
    if (i < destinationCount) rec->Destination = FDestinationHistory->GetRec(i);
    auto* row = new TKRTreeItem(tree);
    row->Data = reinterpret_cast<std::intptr_t>(rec.get());
    SetColumn(row, 0, "", FormHistoryEntryText(rec->Source));
    SetColumn(row, 1, FormHistoryStateImage(*rec), "");
    SetColumn(row, 2, "", FormHistoryEntryText(rec->Destination));
    // Moving the record into FRows keeps it at the same address, so the pointer stored in the
    // row's Data remains valid.
    FRows.push_back(std::move(rec));
  }
}

}  // namespace kr
