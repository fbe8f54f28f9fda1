// Arbitrary text as the string filter of the source selection dialog, with each type filter and
// mode, over a scan of the designer tests' model. The first byte chooses the type filter (low
// three bits, modulo the seven items), the mode (bit 3), the scan (bits 4 and 5: its start class
// and target type) and whether the first placeholder is expanded (bit 6, mode "B"); the rest is
// the typed text. Nothing may crash, and every final item the dialog keeps matches the text's mask
// (as the mask's regular expression says too, whenever it runs) and, with a type filter, has an
// attribute of that type.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "designer_fuzz_setting.h"
#include "designer_om/routes/route_scanner.h"
#include "designer_om/routes/route_tree_dialog.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "foundation/base/utils.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "platform/regex.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

using namespace kr;

namespace {

// The standard types of the type filter's items (0: none, or the scanner's target).
constexpr std::int32_t kFilterTypes[] = {0, 0, 10, 14, 4, 11, 12};
// A dialog is made anew after this many expansions, so that its tree stays small.
constexpr int kExpansionsPerDialog = 16;

struct TScanChoice {
  std::int32_t Start;
  std::int32_t Target;
};

struct TDialogSlot {
  std::unique_ptr<TOMRouteTreeDialog> Dialog;
  int Expansions = 0;
};

// The scans: start classes with the string type as target.
std::array<TScanChoice, 4> ScanChoices(const test::TOmDesignerModel& ids, const test::TOmModel& m) {
  return {{{m.Order, 10}, {m.Client, 10}, {ids.Goods, 10}, {m.Store, 10}}};
}

TDialogSlot& DialogFor(int scan, int mode) {
  // Alive through the exit handlers: the dialogs must not outlive the image caches.
  static auto& slots = *new std::array<TDialogSlot, 8>;
  fuzz::TDesignerFuzzSetting& setting = fuzz::DesignerFuzzSetting();
  TDialogSlot& slot = slots[static_cast<std::size_t>(scan * 2 + mode)];
  if (slot.Dialog && slot.Expansions < kExpansionsPerDialog) return slot;
  slot.Dialog.reset();
  slot.Expansions = 0;
  const TScanChoice choice =
      ScanChoices(setting.Ids, *setting.Model)[static_cast<std::size_t>(scan)];
  auto scanner = std::make_unique<TRouteScaner>(*setting.Model->mc);
  scanner->StartType = choice.Start;
  scanner->TargetType = choice.Target;
  scanner->ResultShapes = 184;
  auto dialog = std::make_unique<TOMRouteTreeDialog>();
  dialog->SetParent(setting.Desktop);
  dialog->SetBounds(0, 0, 640, 480);
  dialog->StartType = choice.Start;
  dialog->SetScanner(std::move(scanner));
  // The stored mode would win over SetMode: it is stored first, with every view on.
  {
    TConfigStore store(kRouteTreeDialogStore);
    store.WriteCell(kRouteModeKey, IntegerToCell(mode));
    store.WriteCell(kRouteShowAllKey, BooleanToCell(-1));
  }
  dialog->SetLayoutVisible(true);
  setting.Run();
  if (dialog->Mode() != mode) std::abort();
  slot.Dialog = std::move(dialog);
  return slot;
}

// The class whose attribute the node reads: the start class, then along every step above it.
TType* OwnerType(std::int32_t start, const TMetaRouteTree* node) {
  std::vector<const TInterimMetaRouteUnit*> steps;
  for (const TMetaRouteTree* up = node->Parent; up && up->Unit; up = up->Parent) {
    steps.push_back(dynamic_cast<const TInterimMetaRouteUnit*>(up->Unit.get()));
    if (!steps.back()) std::abort();
  }
  TDeclaration& decl = fuzz::DesignerFuzzSetting().Model->Decl();
  TType* type = decl.TypeByIDT(start);
  for (auto at = steps.rbegin(); at != steps.rend() && type; ++at) {
    TAttr* attr = type->AttrByIDAOrNil((*at)->IDA);
    type = (*at)->GetType ? decl.TypeByIDT((*at)->GetType) : (attr ? attr->ValueType() : nullptr);
  }
  return type;
}

std::string Trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  fuzz::DesignerFuzzSetting();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::TDesignerFuzzSetting& setting = fuzz::DesignerFuzzSetting();
  const int filter = (data[0] & 7) % 7;
  const int mode = (data[0] >> 3) & 1;
  const int scan = (data[0] >> 4) & 3;
  const bool expand = (data[0] & 0x40) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  TDialogSlot& slot = DialogFor(scan, mode);
  TOMRouteTreeDialog& dialog = *slot.Dialog;
  dialog.StringFilter()->SetTextSilently(text);
  // A change of the item redraws by itself; the same item needs the redraw asked for.
  if (dialog.TypeFilter() != filter) {
    dialog.TypeCombo()->SetItemIndex(filter);
  } else {
    dialog.Redraw();
  }
  if (dialog.TypeFilter() != filter) std::abort();
  TKRTree* tree = dialog.SourcesTree();
  if (expand && mode == rtmB) {
    for (TKRCustomTreeItem* item = tree->Items()->Count() ? tree->Items()->GetItem(0) : nullptr;
         item; item = item->NextItem()) {
      auto* only = item->ChildCount() == 1 ? dynamic_cast<TKRTreeItem*>(item->Child(0)) : nullptr;
      if (!only || only->Text() != kRoutePlaceholderText || item->Expanded()) continue;
      item->SetExpanded(true);
      ++slot.Expansions;
      break;
    }
  }

  // What the field holds is what the dialog filtered by.
  const std::string mask = Trimmed(dialog.StringFilter()->Text().Text());
  const bool byText = !mask.empty() && mask != "*";
  plat::TRegExpr expression(MaskToRegExpr(mask), plat::rmDefault);
  const TScanChoice choice =
      ScanChoices(setting.Ids, *setting.Model)[static_cast<std::size_t>(scan)];
  const std::int32_t typeId = filter == rtfTarget ? choice.Target : kFilterTypes[filter];
  TType* chosen = typeId ? setting.Model->Decl().TypeByIDT(typeId) : nullptr;

  for (TKRCustomTreeItem* item = tree->Items()->Count() ? tree->Items()->GetItem(0) : nullptr;
       item; item = item->NextItem()) {
    const TMetaRouteTree* node = TOMRouteTreeDialog::ItemNode(item);
    const auto* last = node ? dynamic_cast<const TLastMetaRouteUnit*>(node->Unit.get()) : nullptr;
    if (!last || last->IDA == 0 || TOMRouteTreeDialog::IsGroupItem(item)) continue;
    const std::string shown = dynamic_cast<TKRTreeItem*>(item)->Text();
    if (byText) {
      if (!RouteFilterMatches(mask, shown)) std::abort();
      bool matches = true;
      try {
        matches = expression.Exec(shown);
      } catch (const plat::ERegExpr&) {
        // An expression PCRE2 cannot run (too large, too much backtracking) proves nothing.
      }
      if (!matches) std::abort();
    }
    if (chosen) {
      TType* owner = OwnerType(dialog.StartType, node);
      TAttr* attr = owner ? owner->AttrByIDAOrNil(last->IDA) : nullptr;
      TType* value = attr ? attr->ValueType() : nullptr;
      if (!value || !value->ISA(chosen)) std::abort();
    }
  }
  return 0;
}
