// Arbitrary text put into the text fields of the object-model designer's editors and applied over
// the designer tests' model (runtime/omui/om_model.h with the relations of
// designer_om/relations/relations_model.h), with the facade open on it and the window layer on
// the headless back end. The first byte chooses the editor and what it edits, the second which of
// its fields get text; the rest is split at NUL bytes into those texts, in field order.
//
// Every input ends one of two ways: the Apply raises a clear error (a non-empty message) and the
// declaration is the one the keeper held before, byte for byte; or it applies, the declaration's
// slot maps agree, and what the keeper now holds reads back as the declaration in memory. The
// model is then put back as it was for the next input.
//
// Each editor is a row of the table below: its name, how it is made over the model, and its text
// fields. A new editor adds a block of its own to the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/designer_om_module.h"
#include "designer_om/relations/relation_panel.h"
#include "designer_om/relations/sortings.h"
#include "designer_om/relations/trigger_panels.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/decl_verify.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_model.h"
#include "runtime/runtime_start.h"
#include "support/engine_fixture.h"
#include "designer_om/relations/relations_model.h"
#include "ui/controls/edit.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

using namespace kr;

namespace {

// The packed record of a declaration, as the keeper would store it.
struct TRecord {
  explicit TRecord(const TDeclaration& declaration) {
    PCellTree tree = TomDeclarationKeeper::SaveToRecord(declaration);
    Packed.reset(PackCellTree(tree));
    FreeCellTree(tree);
  }
  bool operator==(const TRecord& other) const { return SameCell(Packed.get(), other.Packed.get()); }
  TCellHolder Packed;
};

// The engine up to the designer's module, the window layer, the model with the facade open on
// it, for the whole run.
struct TSetting {
  TSetting() : Services(test::ComposeEngineUpTo(DesignerOMModule())) {
    plat::UseTestFont(true);
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                                   std::make_unique<plat::TManualClock>(1000));
    RegisterRuntimeClasses();
    TMetaConstructor& mc = *Model.mc;
    mc.BeginAlteration();
    Rel.Extend(mc, Model);
    mc.EndAlteration(true);
    OMGlobal().OpenWithStore(&mc, 2, {}, {}, {});
    // Written and read back until the record stands (as the relation tests do).
    for (int round = 0; round < 2; ++round) Restore();
    Original.emplace(Model.Decl());
    Stored = Model.keeper.Load();
  }
  // The keeper's record becomes the declaration again.
  void Restore() {
    if (Stored) Model.keeper.Save(*Stored);
    else Model.keeper.Save(Model.Decl());
    OMGlobal().BeginUpdate();
    OMGlobal().CancelUpdate();
  }

  plat::TScopedEngineServices Services;
  test::TOmModel Model;
  test::TRelationsModel Rel;
  std::optional<TRecord> Original;
  std::unique_ptr<TDeclaration> Stored;
};

TSetting& Setting() {
  static TSetting* setting = new TSetting;  // lives for the process
  return *setting;
}

struct TFuzzField {
  const char* Name;
  std::function<TKREdit*(TKRPropPanelCustom& panel)> Edit;
};

struct TFuzzEditor {
  const char* Name;
  // The panel over what the selector byte chooses, loaded.
  std::function<std::unique_ptr<TKRPropPanelCustom>(TSetting& setting, std::uint8_t selector)> Make;
  std::vector<TFuzzField> Fields;
};

// --- The relation panel ---

TOMRelationPropPanel& AsRelationPanel(TKRPropPanelCustom& panel) {
  return static_cast<TOMRelationPropPanel&>(panel);
}

std::unique_ptr<TKRPropPanelCustom> MakeRelationPanel(TSetting& setting, std::uint8_t selector) {
  const test::TRelationsModel& rel = setting.Rel;
  const test::TRelationsModel::TEnds* relations[] = {
      &rel.Single, &rel.Embedding, &rel.Enumeration, &rel.Chaotic,
      &rel.Chain,  &rel.Internal,  &rel.Transfer,    &rel.Accordance};
  constexpr int kRelations = sizeof(relations) / sizeof(relations[0]);
  auto panel = std::make_unique<TOMRelationPropPanel>();
  const int choice = selector % (2 * kRelations + 1);
  if (choice == 2 * kRelations) {
    // A new relation of "Клиент" to a user class that the selector picks.
    panel->SetOwnerType(std::make_unique<TOMTypeAddr>(setting.Model.Client));
    panel->LoadValues();
    const std::int32_t targets[] = {setting.Model.Order, setting.Rel.Supplier, setting.Model.Client};
    if (TOMType* target = OMGlobal().TypeByIDT(targets[(selector / 32) % 3]))
      ShowEntityOnControl(panel->SecondClassField(), target, kShowCaption | kShowAddr);
    return panel;
  }
  const test::TRelationsModel::TEnds& ends = *relations[choice / 2];
  const bool second = choice % 2 != 0;
  panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(second ? ends.SecondIDT : ends.FirstIDT,
                                                   second ? ends.SecondIDA : ends.FirstIDA, 0));
  panel->LoadValues();
  return panel;
}

// --- Sortings and the socket order ---

// A new sorting of a list end, with a key preset, a filter preset, both or neither.
std::unique_ptr<TKRPropPanelCustom> MakeSortingPanel(TSetting& setting, std::uint8_t selector) {
  const test::TOmModel& model = setting.Model;
  const test::TRelationsModel& rel = setting.Rel;
  auto panel = std::make_unique<TOMSortingPropPanel>();
  if (selector % 2 == 0) {
    panel->SetBaseAttr(std::make_unique<TOMAttrAddr>(model.Client, model.Orders, 0));
  } else {
    panel->SetBaseAttr(std::make_unique<TOMAttrAddr>(rel.Enumeration.SecondIDT,
                                                     rel.Enumeration.SecondIDA, 0));
  }
  if ((selector / 2) % 2 != 0)
    panel->SetKeyPreset(std::make_unique<TOMAttrAddr>(model.Order, model.Total, 0));
  if ((selector / 4) % 2 != 0)
    panel->SetFilterPreset(std::make_unique<TOMAttrAddr>(model.Order, rel.Active, 0));
  panel->LoadValues();
  return panel;
}

// The socket order panel whose Apply is its priority action.
class TFuzzSequencePanel : public TOMAttrSequencePanel {
 public:
  void ApplyValues() override { SetPriority(); }
};

// The sockets of an end of the single relation, one of them selected.
std::unique_ptr<TKRPropPanelCustom> MakeSequencePanel(TSetting& setting, std::uint8_t selector) {
  const test::TRelationsModel::TEnds& ends = setting.Rel.Single;
  const bool second = selector % 2 != 0;
  auto panel = std::make_unique<TFuzzSequencePanel>();
  panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(second ? ends.SecondIDT : ends.FirstIDT,
                                                   second ? ends.SecondIDA : ends.FirstIDA, 0));
  panel->LoadValues();
  TKRTreeItemList* items = panel->List()->Items();
  if (items->Count() > 0) panel->List()->SelectItem(items->GetItem((selector / 2) % items->Count()));
  return panel;
}

const std::vector<TFuzzEditor>& Editors() {
  static const std::vector<TFuzzEditor> editors = {
      // --- relations ---
      {"relation",
       &MakeRelationPanel,
       {{"Имя", [](TKRPropPanelCustom& p) -> TKREdit* { return AsRelationPanel(p).FirstNameEdit(); }},
        {"Имя", [](TKRPropPanelCustom& p) -> TKREdit* { return AsRelationPanel(p).SecondNameEdit(); }},
        {"Кратность",
         [](TKRPropPanelCustom& p) -> TKREdit* { return AsRelationPanel(p).MultiplicityEdit(); }}}},
      // --- sortings and the socket order ---
      {"sorting",
       &MakeSortingPanel,
       {{"Имя", [](TKRPropPanelCustom& p) -> TKREdit* {
           return static_cast<TOMSortingPropPanel&>(p).NameEdit();
         }}}},
      {"socket order",
       &MakeSequencePanel,
       {{"Приоритет", [](TKRPropPanelCustom& p) -> TKREdit* {
           return static_cast<TOMAttrSequencePanel&>(p).PriorityEdit();
         }}}},
  };
  return editors;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  TSetting& setting = Setting();
  const std::vector<TFuzzEditor>& editors = Editors();
  const TFuzzEditor& editor = editors[data[0] % editors.size()];
  const std::uint8_t selector = static_cast<std::uint8_t>(data[0] / editors.size());
  const std::uint8_t mask = data[1];
  std::vector<std::string> texts(1);
  for (std::size_t i = 2; i < size; ++i) {
    if (data[i] == 0) texts.emplace_back();
    else texts.back().push_back(static_cast<char>(data[i]));
  }

  std::unique_ptr<TKRPropPanelCustom> panel = editor.Make(setting, selector);
  std::size_t next = 0;
  for (std::size_t f = 0; f < editor.Fields.size() && f < 8; ++f) {
    if (!((mask >> f) & 1) || next >= texts.size()) continue;
    editor.Fields[f].Edit(*panel)->SetTextSilently(texts[next++]);
  }

  bool applied = true;
  try {
    panel->ApplyValues();
  } catch (const std::exception& error) {
    applied = false;
    if (std::string(error.what()).empty()) std::abort();  // a refusal must say why
  }
  panel.reset();
  if (!applied) {
    // Nothing of a refused change stays, in memory or in the keeper.
    if (!(TRecord(setting.Model.Decl()) == *setting.Original)) std::abort();
    std::unique_ptr<TDeclaration> kept = setting.Model.keeper.Load();
    if (!kept || !(TRecord(*kept) == *setting.Original)) std::abort();
    return 0;
  }
  std::int32_t errors = -1;
  VerifyPlacementMaps(setting.Model.Decl(), false, &errors, [](std::string_view) {});
  if (errors != 0) std::abort();
  std::unique_ptr<TDeclaration> stored = setting.Model.keeper.Load();
  if (!stored || !(TRecord(*stored) == TRecord(setting.Model.Decl()))) std::abort();
  setting.Restore();
  if (!(TRecord(setting.Model.Decl()) == *setting.Original)) std::abort();
  return 0;
}
