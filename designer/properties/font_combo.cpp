#include "designer/properties/font_combo.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "designer/properties/stored_text.h"
#include "platform/gui/font.h"
#include "platform/gui/font_list.h"
#include "runtime/client/app_signals.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The live combo boxes by a number that is never used again: a deferred opening names its
// combo by number, so a combo freed before the call comes is not touched.
std::map<std::uintptr_t, TFontCombobox*>& LiveCombos() {
  static std::map<std::uintptr_t, TFontCombobox*> combos;
  return combos;
}
std::uintptr_t NextComboNumber() {
  static std::uintptr_t next = 0;
  return ++next;
}

std::uintptr_t NumberOf(const TFontCombobox* combo) {
  for (const auto& [number, live] : LiveCombos()) {
    if (live == combo) return number;
  }
  return 0;
}

void DeferredDropDown(void* argument) {
  auto& combos = LiveCombos();
  auto it = combos.find(reinterpret_cast<std::uintptr_t>(argument));
  if (it != combos.end()) it->second->DropDown();
}

// The lines of a stored text (as a string list's text: CR LF or LF between lines, a last line
// break ending the last line).
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    start = end;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Raises the re-entry counter and detaches the change event for a scope.
class TRefillScope {
 public:
  TRefillScope(int& counter, plat::TNotifyEvent& event)
      : FCounter(counter), FEvent(event), FSaved(std::move(event)) {
    ++FCounter;
    FEvent = nullptr;
  }
  ~TRefillScope() {
    FEvent = std::move(FSaved);
    --FCounter;
  }
  TRefillScope(const TRefillScope&) = delete;
  TRefillScope& operator=(const TRefillScope&) = delete;

 private:
  int& FCounter;
  plat::TNotifyEvent& FEvent;
  plat::TNotifyEvent FSaved;
};

}  // namespace

TFontCombobox::TFontCombobox(plat::TComponent* owner) : TKRComboBox(owner) {
  LiveCombos()[NextComboNumber()] = this;
}

TFontCombobox::~TFontCombobox() {
  if (const std::uintptr_t number = NumberOf(this)) LiveCombos().erase(number);
}

bool TFontCombobox::IsMoreItem(const TKRTreeItem* item) {
  return item && item->Data == kMoreItemData && item->Text() == kMoreFonts;
}

TKRTreeItem* TFontCombobox::AddFontItem(const std::string& name) {
  TKRTreeItem* item = AddItem(name, std::string(), kFontItemData);
  auto* font = new plat::TFont();
  font->SetName(name);
  font->SetSize(kItemFontSize);
  TKRTextContainer* text = item->GetTextContainer();
  text->SetFont(font);
  text->OwnsFont = true;
  return item;
}

void TFontCombobox::LoadRecent() {
  if (std::optional<std::string> stored = ReadStoredText(kStoreName, kStoreValue)) {
    FRecent = SplitLines(*stored);
  }
}

void TFontCombobox::StoreRecent() {
  if (!FRecentChanged) return;
  FRecentChanged = false;
  if (!FRecent.empty()) WriteStoredText(kStoreName, kStoreValue, JoinLines(FRecent));
}

void TFontCombobox::Fill() {
  LoadRecent();
  TRefillScope scope(FReentry, OnChange);
  const std::string remembered = Selected() ? Selected()->Text() : std::string();
  Clear();
  if (FRecent.empty()) FAllFonts = true;
  const plat::TFontList& fonts = plat::ScreenFonts();
  if (FAllFonts) {
    for (const std::string& name : fonts.Names()) AddFontItem(name);
  } else {
    // From the most recent back; what is not installed, or older than the shown ones, goes.
    // The kept names are gathered in one pass, so a long damaged list costs one walk.
    const std::size_t limit = kRecentShown;
    std::vector<std::string> kept;
    for (std::size_t i = FRecent.size(); i-- > 0 && kept.size() < limit;) {
      if (fonts.Contains(FRecent[i])) {
        AddFontItem(FRecent[i]);
        kept.push_back(FRecent[i]);
      }
    }
    if (kept.size() != FRecent.size()) {
      std::reverse(kept.begin(), kept.end());
      FRecent = std::move(kept);
      FRecentChanged = true;
    }
    AddItem(kMoreFonts, std::string(), kMoreItemData);
  }
  if (!remembered.empty()) SelectByText(remembered);
  StoreRecent();
}

TKRTreeItem* TFontCombobox::SelectByText(const std::string& name) {
  if (TKRTreeItem* item = FindByText(name)) {
    SetSelected(item);
    return item;
  }
  if (name.empty()) return nullptr;
  TKRTreeItem* item = AddFontItem(name);
  item->SetIndex(0);
  SetSelected(item);
  return item;
}

void TFontCombobox::DropDown() {
  if (!FAllFonts || GetItems()->Count() == 0) Fill();
  TKRComboBox::DropDown();
}

void TFontCombobox::ItemClicked() {
  if (!IsMoreItem(dynamic_cast<TKRTreeItem*>(List()->HotItem()))) {
    TKRComboBox::ItemClicked();
    return;
  }
  FAllFonts = true;
  CloseUp();
  Fill();
  // Opens again with every font once the closing has run its course.
  AppSignals().PostCall(&DeferredDropDown, reinterpret_cast<void*>(NumberOf(this)));
}

void TFontCombobox::SelectionChanged() {
  if (FReentry > 0) return;
  TKRComboBox::SelectionChanged();
  TKRTreeItem* item = Selected();
  if (!item || IsMoreItem(item)) return;
  const std::string name = item->Text();
  if (plat::TFont* itemFont = item->GetTextContainer()->Font()) {
    auto* font = new plat::TFont(*itemFont);
    Text().SetFont(font);
    Text().OwnsFont = true;
  }
  FRecent.erase(std::remove(FRecent.begin(), FRecent.end(), name), FRecent.end());
  FRecent.push_back(name);
  FRecentChanged = true;
  FAllFonts = false;
  StoreRecent();
}

}  // namespace kr
