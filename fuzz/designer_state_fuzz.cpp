// Arbitrary values of any kind and size under a designer dialog's stored section before the
// dialog shows: it must open, take what fits and read the defaults where a value does not fit,
// and write its state back when it goes, without a crash.
//
// Input: the first byte chooses the section (a row of Sections()); then records of a name byte
// (one of the section's names: the dialog's own settings, "Maximized", "Rect" and the keys of its
// stored controls), a kind byte (0 a cell value of the record's bytes, which need not form a
// cell; 1 a string; 2 an integer of the first four bytes; 3 a sub-key), a 16-bit length and that
// many bytes. A later record of the same name replaces the earlier one.
//
// A dialog whose settings are stored joins by one row of Sections(): its section, the names it
// reads, and a routine that opens it over the stored values and checks what it took.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "designer_fuzz_setting.h"
#include "designer_om/attributes/attr_create_dialog.h"
#include "designer_om/classes/om_browser.h"
#include "designer_om/forms/form_dialogs.h"
#include "designer_om/routes/route_tree_dialog.h"
#include "foundation/base/byte_coding.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "foundation/registry/registry_file.h"
#include "foundation/registry/registry_keys.h"
#include "runtime/omui/om_combos.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/splitter.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

using namespace kr;

namespace {

// The dialogs open small: painting them is most of an opening's time, and what they take from
// the stored values does not depend on their size.
constexpr int kDialogWidth = 320;
constexpr int kDialogHeight = 240;

enum TStoredKind : std::uint8_t { skCell = 0, skString = 1, skInteger = 2, skSubKey = 3 };

struct TStoredValue {
  TStoredKind Kind = skCell;
  std::string Bytes;
};
using TStoredValues = std::map<std::string, TStoredValue>;

// The stored value read as a cell of the kind with exactly `dataSize` data bytes, as the
// configuration store hands it; nothing when it is none.
std::optional<std::int32_t> StoredCellI32(const TStoredValues& stored, const char* name,
                                          std::uint8_t kind) {
  const auto at = stored.find(name);
  if (at == stored.end()) return std::nullopt;
  const TStoredValue& value = at->second;
  if (value.Kind == skInteger && kind == kCellInt) {
    std::uint8_t bytes[4] = {};
    std::memcpy(bytes, value.Bytes.data(), std::min<std::size_t>(4, value.Bytes.size()));
    return static_cast<std::int32_t>(LoadLE32(bytes));
  }
  if (value.Kind != skCell || value.Bytes.size() != 8) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.Bytes.data());
  if (LoadLE24(bytes) != 8 || bytes[3] != kind) return std::nullopt;
  return static_cast<std::int32_t>(LoadLE32(bytes + 4));
}

// --- The source selection dialog -----------------------------------------------------------------

std::vector<std::string> RouteTreeDialogNames() {
  std::vector<std::string> names = {kRouteShowOwnKey,  kRouteShowFrwdKey,  kRouteShowBkwdKey,
                                    kRouteShowAllKey,  kRouteShowFuncsKey, kRouteShowHeirsKey,
                                    kRouteModeKey,     "Maximized",        "Rect"};
  TOMRouteTreeDialog sample;
  for (plat::TControl* control : sample.StoredControls) names.push_back(StoredControlKey(control));
  return names;
}

void OpenRouteTreeDialog(const TStoredValues& stored) {
  fuzz::TDesignerFuzzSetting& setting = fuzz::DesignerFuzzSetting();
  auto dialog = std::make_unique<TOMRouteTreeDialog>();
  dialog->SetParent(setting.Desktop);
  dialog->SetBounds(0, 0, kDialogWidth, kDialogHeight);
  dialog->StartType = setting.Model->Order;
  dialog->SetLayoutVisible(true);
  setting.Run();
  if (!dialog->Visible()) std::abort();
  const auto flag = [&stored](const char* name) {
    const std::optional<std::int32_t> value = StoredCellI32(stored, name, kCellBool);
    return value && *value != 0;
  };
  if (dialog->OwnAction()->Checked() != flag(kRouteShowOwnKey)) std::abort();
  if (dialog->FrwdAction()->Checked() != flag(kRouteShowFrwdKey)) std::abort();
  if (dialog->BkwdAction()->Checked() != flag(kRouteShowBkwdKey)) std::abort();
  if (dialog->AllAction()->Checked() != flag(kRouteShowAllKey)) std::abort();
  if (dialog->FuncsAction()->Checked() != flag(kRouteShowFuncsKey)) std::abort();
  if (!dialog->HeirsAction()->Checked()) std::abort();  // never read: always on
  const std::int32_t mode = StoredCellI32(stored, kRouteModeKey, kCellInt).value_or(rtmA);
  if (dialog->Mode() != (mode == rtmA || mode == rtmB ? mode : -1)) std::abort();
  // A change writes the settings back over whatever was stored.
  dialog->SaveSettings();
  dialog.reset();
}

// --- The create-form dialog -----------------------------------------------------------------------

const char* FormCreateDialogSection() {
  static const std::string section = TFormCreateDialog().StateSection();
  return section.c_str();
}

std::vector<std::string> FormCreateDialogNames() {
  std::vector<std::string> names = {kCreateTypeKey, kCreateKindKey, "Maximized", "Rect"};
  TFormCreateDialog sample;
  for (plat::TControl* control : sample.StoredControls) names.push_back(StoredControlKey(control));
  return names;
}

std::unique_ptr<TFormCreateDialog> ShowFormCreateDialog() {
  fuzz::TDesignerFuzzSetting& setting = fuzz::DesignerFuzzSetting();
  auto dialog = std::make_unique<TFormCreateDialog>();
  dialog->Type = OMGlobal().TypeByIDT(setting.Model->Client);
  dialog->SetParent(setting.Desktop);
  dialog->SetBounds(0, 0, kDialogWidth, kDialogHeight);
  dialog->SetLayoutVisible(true);
  setting.Run();
  if (!dialog->Visible()) std::abort();
  return dialog;
}

// A stored position selects its item when it is an integer within the items; anything else
// leaves the choice the dialog starts with. Closing writes the choice, which the next opening
// selects again.
void OpenFormCreateDialog(const TStoredValues& stored) {
  static const std::pair<int, int> defaults = [] {
    TFormCreateDialog fresh;
    return std::make_pair(fresh.TypeCombo()->GetItemIndex(), fresh.KindCombo()->GetItemIndex());
  }();
  std::unique_ptr<TFormCreateDialog> dialog = ShowFormCreateDialog();
  const auto expected = [&stored](const char* name, TKRComboBox* combo, int fallback) {
    const std::optional<std::int32_t> value = StoredCellI32(stored, name, kCellInt);
    TKRTreeItemList* items = combo->GetItems();
    const int count = items ? items->Count() : 0;
    return value && *value >= 0 && *value < count ? *value : fallback;
  };
  const int type = dialog->TypeCombo()->GetItemIndex();
  const int kind = dialog->KindCombo()->GetItemIndex();
  if (type != expected(kCreateTypeKey, dialog->TypeCombo(), defaults.first)) std::abort();
  if (kind != expected(kCreateKindKey, dialog->KindCombo(), defaults.second)) std::abort();
  dialog.reset();
  dialog = ShowFormCreateDialog();
  if (dialog->TypeCombo()->GetItemIndex() != type) std::abort();
  if (dialog->KindCombo()->GetItemIndex() != kind) std::abort();
  dialog.reset();
}

// --- The attribute creation dialog ---------------------------------------------------------------

const char* AttrCreateDialogSection() {
  static const std::string section = TOMAttrCreateDialog().StateSection();
  return section.c_str();
}

std::vector<std::string> AttrCreateDialogNames() {
  std::vector<std::string> names = {kAttrCreateExtendedKey, kAttrCreateTypeKey, "Maximized",
                                    "Rect"};
  TOMAttrCreateDialog sample;
  for (plat::TControl* control : sample.StoredControls) names.push_back(StoredControlKey(control));
  return names;
}

std::unique_ptr<TOMAttrCreateDialog> ShowAttrCreateDialog() {
  fuzz::TDesignerFuzzSetting& setting = fuzz::DesignerFuzzSetting();
  auto dialog = std::make_unique<TOMAttrCreateDialog>();
  dialog->SetOwnerType(std::make_unique<TOMTypeAddr>(setting.Model->Client));
  dialog->SetParent(setting.Desktop);
  dialog->SetBounds(0, 0, kDialogWidth, kDialogHeight);
  dialog->SetLayoutVisible(true);
  setting.Run();
  if (!dialog->Visible()) std::abort();
  return dialog;
}

// The IDT of the value type the dialog shows chosen; 0 for none.
std::int32_t ChosenTypeIDT(const TOMAttrCreateDialog& dialog) {
  const TOMTypeAddr* type = dialog.TypeCombo()->GetSelectedType();
  return type ? type->IDT : 0;
}

// "Extended" stored as true opens the extended view; a type is chosen only as the stored IDT,
// and a stored class of the model is chosen (among all types). Closing writes the view and the
// choice, which the next opening shows again.
void OpenAttrCreateDialog(const TStoredValues& stored) {
  fuzz::TDesignerFuzzSetting& setting = fuzz::DesignerFuzzSetting();
  std::unique_ptr<TOMAttrCreateDialog> dialog = ShowAttrCreateDialog();
  const std::optional<std::int32_t> extended =
      StoredCellI32(stored, kAttrCreateExtendedKey, kCellBool);
  const bool wide = extended && *extended != 0;
  if (dialog->ExtendedCheck()->Checked() != wide) std::abort();
  if (dialog->PhysicsGroup()->Visible() != wide) std::abort();
  const std::int32_t idt = StoredCellI32(stored, kAttrCreateTypeKey, kCellInt).value_or(0);
  const std::int32_t chosen = ChosenTypeIDT(*dialog);
  if (chosen != 0 && chosen != idt) std::abort();
  if ((idt == setting.Model->Client || idt == setting.Model->Order) && chosen != idt) std::abort();
  dialog.reset();
  dialog = ShowAttrCreateDialog();
  if (dialog->ExtendedCheck()->Checked() != wide) std::abort();
  if (ChosenTypeIDT(*dialog) != chosen) std::abort();
  dialog.reset();
}

// --- The object-model browser -------------------------------------------------------------------

std::vector<std::string> BrowserNames() {
  return {kClassViewModeKey, kClassSpacerKey, kAttrSpacerKey, "Maximized", "Rect"};
}

std::unique_ptr<TOMBrowserDialog> ShowBrowser() {
  fuzz::TDesignerFuzzSetting& setting = fuzz::DesignerFuzzSetting();
  auto browser = std::make_unique<TOMBrowserDialog>();
  browser->SetParent(setting.Desktop);
  browser->SetBounds(0, 0, kDialogWidth, kDialogHeight);
  browser->SetLayoutVisible(true);
  setting.Run();
  if (!browser->Visible()) std::abort();
  return browser;
}

// A stored grouping within 0..3 is shown, anything else is the first; a stored splitter position
// is kept within 0..10000. Closing writes what the browser took, which the next opening shows.
void OpenBrowser(const TStoredValues& stored) {
  std::unique_ptr<TOMBrowserDialog> browser = ShowBrowser();
  const std::optional<std::int32_t> mode = StoredCellI32(stored, kClassViewModeKey, kCellInt);
  const std::uint8_t expected =
      mode && *mode >= 0 && *mode < kClassViewModeCount ? static_cast<std::uint8_t>(*mode) : 0;
  if (browser->ClassViewMode() != expected) std::abort();
  if (browser->ModeCombo()->GetSelectedData() != expected) std::abort();
  const auto position = [&stored](TKRSpacer* spacer, const char* name) {
    const std::int32_t shown = spacer->GetPosition();
    if (shown < 0 || shown > 10000) std::abort();
    const std::optional<std::int32_t> value = StoredCellI32(stored, name, kCellInt);
    if (value && shown != std::clamp(*value, 0, 10000)) std::abort();
    return shown;
  };
  const std::int32_t spacer = position(browser->ClassSpacer(), kClassSpacerKey);
  const std::int32_t attrSpacer = position(browser->AttrSpacer(), kAttrSpacerKey);
  browser.reset();
  browser = ShowBrowser();
  if (browser->ClassViewMode() != expected) std::abort();
  if (browser->ClassSpacer()->GetPosition() != spacer) std::abort();
  if (browser->AttrSpacer()->GetPosition() != attrSpacer) std::abort();
  browser.reset();
}

struct TStoredSection {
  const char* Section;
  std::vector<std::string> (*Names)();
  void (*Open)(const TStoredValues& stored);
};

// Made on first use: a section named after its dialog needs the window layer up.
const std::vector<TStoredSection>& Sections() {
  static const std::vector<TStoredSection> sections = {
      {kRouteTreeDialogStore, &RouteTreeDialogNames, &OpenRouteTreeDialog},
      {FormCreateDialogSection(), &FormCreateDialogNames, &OpenFormCreateDialog},
      {AttrCreateDialogSection(), &AttrCreateDialogNames, &OpenAttrCreateDialog},
      {"TOMBrowserDialog", &BrowserNames, &OpenBrowser},
  };
  return sections;
}

// The section's values on a registry file of their own: the store's own writer writes only
// cells, so the file is written while the process's registry is closed.
void PutValues(const char* section, const TStoredValues& stored) {
  fuzz::TDesignerFuzzSetting& setting = fuzz::DesignerFuzzSetting();
  CloseRegistryFile();
  std::error_code error;
  std::filesystem::remove(setting.RegistryPath(), error);
  {
    TRegistry registry(nullptr, "");
    registry.FileName = setting.RegistryPath();
    if (!registry.Open()) std::abort();
    const std::int32_t key = registry.CreateKey(0, std::string(kConfigStoreRoot) + section);
    if (key < 0) std::abort();
    for (const auto& [name, value] : stored) {
      switch (value.Kind) {
        case skCell:
          registry.WriteData(key, name, value.Bytes.data(),
                             static_cast<std::uint32_t>(value.Bytes.size()));
          break;
        case skString:
          registry.WriteString(key, name, value.Bytes);
          break;
        case skInteger: {
          std::uint8_t bytes[4] = {};
          std::memcpy(bytes, value.Bytes.data(), std::min<std::size_t>(4, value.Bytes.size()));
          registry.WriteInteger(key, name, static_cast<std::int32_t>(LoadLE32(bytes)));
          break;
        }
        case skSubKey:
          registry.CreateKey(key, name);
          break;
      }
    }
  }
  if (!OpenRegistryFile(setting.RegistryPath(), 0)) std::abort();
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  fuzz::DesignerFuzzSetting();
  Sections();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::DesignerFuzzSetting();
  const std::vector<TStoredSection>& sections = Sections();
  const TStoredSection& section = sections[data[0] % sections.size()];
  static std::map<const TStoredSection*, std::vector<std::string>> namesOf;
  std::vector<std::string>& names = namesOf[&section];
  if (names.empty()) names = section.Names();

  TStoredValues stored;
  std::size_t at = 1;
  while (at + 4 <= size) {
    const std::string& name = names[data[at] % names.size()];
    const auto kind = static_cast<TStoredKind>(data[at + 1] % 4);
    const std::size_t length = std::min<std::size_t>(LoadLE16(data + at + 2), size - at - 4);
    stored[name] = {kind, std::string(reinterpret_cast<const char*>(data + at + 4), length)};
    at += 4 + length;
  }
  PutValues(section.Section, stored);
  section.Open(stored);
  return 0;
}
