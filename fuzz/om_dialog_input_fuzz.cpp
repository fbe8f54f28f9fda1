// Arbitrary text put into the text fields of the object-model designer's editors and applied over
// the designer tests' model (runtime/omui/om_model.h with the relations of
// designer_om/relations/relations_model.h, two value types of its own, one form and three
// variables), with the facade open on it over a form store under /tmp and the window layer on
// the headless back end. The first byte chooses the editor and what it edits, the second which of
// its fields get text (its bits past the fields are the editor's further choices, where it has
// any); the rest is split at NUL bytes into those texts, in field order.
//
// Every input ends one of two ways: the Apply raises a clear error (a non-empty message) and the
// declaration is the one the keeper held before, byte for byte; or it applies, the declaration's
// slot maps agree, and what the keeper now holds reads back as the declaration in memory. Either
// way the facade's variables read as the declaration holds them. An editor that changes what the
// declaration does not hold (a form) checks that too and takes it back. The model is then put
// back as it was for the next input.
//
// Each editor is a row of the table below: its name, how it is made over the model, and its text
// fields. A new editor adds a block of its own to the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "data/values/value_tree.h"
#include "designer_om/attributes/analytic_create.h"
#include "designer_om/attributes/attr_create_dialog.h"
#include "designer_om/attributes/attr_props_dialog.h"
#include "designer_om/classes/class_dialogs.h"
#include "designer_om/classes/type_dialogs.h"
#include "designer_om/forms/form_dialogs.h"
#include "designer_om/variables/var_dialogs.h"
#include "designer_om/designer_om_module.h"
#include "designer_om/relations/relation_panel.h"
#include "designer_om/relations/sortings.h"
#include "designer_om/relations/trigger_panels.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "decl_record.h"
#include "fuzz_support.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_type.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/meta_route.h"
#include "metadata/model/decl_verify.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_combos.h"
#include "runtime/omui/om_model.h"
#include "runtime/runtime_start.h"
#include "runtime/scenario/sc_var_list.h"
#include "support/modal_forms.h"
#include "support/engine_fixture.h"
#include "designer_om/relations/relations_model.h"
#include "ui/controls/edit.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

using namespace kr;

namespace {

// Values of the model's types (a variable's value) are made through the thread's session of
// data; none runs here, so this one answers the model's declaration (the current one: a
// cancelled update reads it again).
class TModelValueSession : public TValueSession {
 public:
  explicit TModelValueSession(test::TOmModel& model) : FModel(model) {}
  TDeclaration* Declaration() override { return &FModel.Decl(); }
  TObjId CurrentUserObject() override { return 0; }

 private:
  test::TOmModel& FModel;
};

// The names of the facade's variables, in slot order.
std::vector<std::string> VarNames() {
  std::vector<std::string> names;
  for (std::int32_t id = 1; id <= OMGlobal().VarCount(); ++id) {
    TOMCustomVar* var = OMGlobal().VarAt(id);
    names.push_back(var ? var->GetName() : std::string());
  }
  return names;
}

// The engine up to the designer's module, the window layer, the model with the facade open on
// it, for the whole run.
struct TSetting {
  static constexpr std::int32_t kNumbers = 14, kString = 10, kDate = 11;

  TSetting() : Services(test::ComposeEngineUpTo(DesignerOMModule())) {
    plat::UseTestFont(true);
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                                   std::make_unique<plat::TManualClock>(1000));
    RegisterRuntimeClasses();
    TMetaConstructor& mc = *Model.mc;
    mc.BeginAlteration();
    Rel.Extend(mc, Model);
    auto derive = [&](const char* name, std::int32_t ancestor) {
      TType* base = mc.GetDeclaration()->TypeByIDT(ancestor);
      return mc.CreateType(name, base->Kind, ancestor)->IDT;
    };
    SumType = derive("Сумма", kNumbers);
    CodeType = derive("Артикул", kString);
    mc.EndAlteration(true);
    Model.keeper.Save(Model.Decl());
    ValueSession = std::make_unique<TModelValueSession>(Model);
    SetValueSession(ValueSession.get());
    const std::string folder = fuzz::ProcessPath("om_dialog_input");
    std::filesystem::create_directories(folder);
    OMGlobal().OpenWithStore(&mc, 0, "", folder + "/Scenario.stg", folder + "/Forms");
    MakeFormAndVars();
    // Written and read back until the record stands (as the relation tests do).
    for (int round = 0; round < 2; ++round) Restore();
    Original.emplace(Model.Decl());
    Record.reset(PackCellTree(Model.keeper.Record()));
    // Reading the record that stands gives the same declaration every time.
    Restore();
    if (!(fuzz::TDeclRecord(Model.Decl()) == *Original)) std::abort();
    OriginalVarNames = VarNames();
  }
  // The keeper's record becomes the declaration again, and the facade's variables its.
  // The record that stood is put back as it was (no save) and the cancelled update reads it.
  void Restore() {
    if (Record) Model.keeper.SetRecord(Record.get());
    else Model.keeper.Save(Model.Decl());
    OMGlobal().BeginUpdate();
    OMGlobal().CancelUpdate();
    OMGlobal().LoadVars();
  }

  plat::TScopedEngineServices Services;
  test::TOmModel Model;
  test::TRelationsModel Rel;
  std::int32_t SumType = 0, CodeType = 0;
  std::unique_ptr<TModelValueSession> ValueSession;
  std::unique_ptr<TOMFormAddr> Card;
  std::string CardName = "Карточка";
  // The variables 1 global "Курс" of numbers, 2 local "Счетчик" of "Клиент", 3 a reference to 1,
  // with their values.
  TSCVarList Vars;
  std::optional<fuzz::TDeclRecord> Original;
  fuzz::TTreeHolder Record;
  std::vector<std::string> OriginalVarNames;

 private:
  void MakeFormAndVars() {
    TOMGlobal& global = OMGlobal();
    {
      TFormModifier modifier(global, Model.Client);
      modifier.Decl->Name = CardName;
      modifier.Decl->FormType = ftClass;
      modifier.Decl->FormKind = fkObject;
      modifier.SaveDecl();
      Card = CloneOMAddr(&modifier.FormAddr());
    }
    global.ResetFormCaches();
    auto rate = std::make_unique<TOMGlobalVar>();
    rate->Name = "Курс";
    rate->VarTypeID = kNumbers;
    auto counter = std::make_unique<TOMLocalVar>();
    counter->Name = "Счетчик";
    counter->VarTypeID = Model.Client;
    auto ref = std::make_unique<TOMRefVar>();
    ref->TargetID = 1;
    global.BeginUpdate();
    global.AddVar(std::move(rate));
    global.AddVar(std::move(counter));
    global.AddVar(std::move(ref));
    global.EndUpdate();
    global.LoadVars();
    for (std::int32_t id : {1, 2, 3}) Vars.AddVar(std::make_unique<TOMVarAddr>(id));
  }
};

TSetting& Setting() {
  static TSetting* setting = new TSetting;  // lives for the process
  return *setting;
}

struct TFuzzField {
  const char* Name;
  std::function<TKREdit*(plat::TComponent& editor)> Edit;
};

struct TFuzzEditor {
  const char* Name;
  // The panel or dialog over what the selector byte chooses, loaded.
  std::function<std::unique_ptr<plat::TComponent>(TSetting& setting, std::uint8_t selector)> Make;
  std::vector<TFuzzField> Fields;
  // Its Apply; nil: a property panel's.
  std::function<void(plat::TComponent& editor)> Apply = nullptr;
  // For an editor that changes what the declaration does not hold: checks that it reads back
  // after an Apply and takes it back; nil for none.
  std::function<void(TSetting& setting, plat::TComponent& editor, bool applied)> Settle = nullptr;
  // Choices of an editor beyond its text fields, from the mask's bits past them; nil for none.
  std::function<void(plat::TComponent& editor, std::uint8_t bits)> Choose = nullptr;
};

void ApplyDialog(plat::TComponent& editor) { static_cast<TKRCustomDialog&>(editor).ApplyValues(); }

// --- The value type dialog ---

// An existing type of the model edited, or a new one from a standard or a derived type.
std::unique_ptr<plat::TComponent> MakeTypeDialog(TSetting& setting, std::uint8_t selector) {
  auto dialog = std::make_unique<TOMTypeDialog>();
  switch (selector % 5) {
    case 0: dialog->SetTypeAddr(std::make_unique<TOMTypeAddr>(setting.SumType)); break;
    case 1: dialog->SetTypeAddr(std::make_unique<TOMTypeAddr>(setting.CodeType)); break;
    case 2: dialog->SetAncestor(std::make_unique<TOMTypeAddr>(TSetting::kString)); break;
    case 3: dialog->SetAncestor(std::make_unique<TOMTypeAddr>(TSetting::kDate)); break;
    default: dialog->SetAncestor(std::make_unique<TOMTypeAddr>(setting.SumType)); break;
  }
  dialog->LoadValues();
  return dialog;
}

// --- The form dialogs ---

// A new form of "Клиент" of the stored or the preset form type and view kind.
std::unique_ptr<plat::TComponent> MakeFormCreateDialog(TSetting& setting, std::uint8_t selector) {
  auto dialog = std::make_unique<TFormCreateDialog>();
  dialog->Type = OMGlobal().TypeByIDT(setting.Model.Client);
  if (selector % 2 != 0) {
    dialog->PresetType = ftReport;
    dialog->PresetKind = fkList;
  }
  dialog->LoadValues();
  return dialog;
}

// The new form reads back from the store under the name it was made with, and goes again.
void SettleFormCreate(TSetting&, plat::TComponent& editor, bool applied) {
  auto& dialog = static_cast<TFormCreateDialog&>(editor);
  if (!applied) {
    if (dialog.ResultForm()) std::abort();  // a refusal made nothing
    return;
  }
  std::unique_ptr<TOMFormAddr> made = dialog.TakeResultForm();
  if (!made) std::abort();
  TOMForm* form = OMGlobal().FormByAddr(*made);
  if (!form || !form->Decl) std::abort();
  const std::string name = form->Decl->Name;
  form->ReadDecl();
  if (!form->Decl || form->Decl->Name != name) std::abort();
  TFormModifier(OMGlobal(), *made).Discard();
  OMGlobal().ResetFormCaches();
}

std::unique_ptr<plat::TComponent> MakeFormPropsDialog(TSetting& setting, std::uint8_t) {
  auto dialog = std::make_unique<TOMFormPropsDialog>();
  dialog->SetFormAddr(CloneOMAddr(setting.Card.get()));
  dialog->LoadValues();
  return dialog;
}

// The form's name reads back from the store as applied; then it gets its own name again.
void SettleFormProps(TSetting& setting, plat::TComponent&, bool applied) {
  TOMForm* form = OMGlobal().FormByAddr(*setting.Card);
  if (!form || !form->Decl) std::abort();
  const std::string name = form->Decl->Name;
  form->ReadDecl();
  if (!form->Decl || form->Decl->Name != name) std::abort();
  if (!applied) {
    if (name != setting.CardName) std::abort();
    return;
  }
  TFormModifier modifier(OMGlobal(), *setting.Card);
  modifier.Decl->Name = setting.CardName;
  modifier.SaveDecl();
  OMGlobal().ResetFormCaches();
}

// --- The variable dialogs ---

// A new local or global variable of numbers, "Сумма" or none (which the Apply refuses).
std::unique_ptr<plat::TComponent> MakeVarCreateDialog(TSetting& setting, std::uint8_t selector) {
  auto dialog = std::make_unique<TVarCreateDialog>();
  dialog->Mode = selector % 2 != 0 ? vcmGlobal : vcmLocal;
  dialog->SessionVars = &setting.Vars;
  dialog->LoadValues();
  const std::int32_t types[] = {0, TSetting::kNumbers, setting.SumType};
  if (const std::int32_t idt = types[(selector / 2) % 3]) {
    TOMTypeAddr address(idt);
    dialog->TypeCombo()->SetSelectedType(&address);
  }
  return dialog;
}

// The global, the local or the reference variable, with its value in the setting's list.
std::unique_ptr<plat::TComponent> MakeVarPropsDialog(TSetting& setting, std::uint8_t selector) {
  auto dialog = std::make_unique<TVarPropsDialog>();
  dialog->SetVarAddr(std::make_unique<TOMVarAddr>(1 + selector % 3));
  dialog->SetVarList(&setting.Vars);
  dialog->LoadValues();
  return dialog;
}

// --- The relation panel ---

TOMRelationPropPanel& AsRelationPanel(plat::TComponent& panel) {
  return static_cast<TOMRelationPropPanel&>(panel);
}

std::unique_ptr<plat::TComponent> MakeRelationPanel(TSetting& setting, std::uint8_t selector) {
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
std::unique_ptr<plat::TComponent> MakeSortingPanel(TSetting& setting, std::uint8_t selector) {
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
std::unique_ptr<plat::TComponent> MakeSequencePanel(TSetting& setting, std::uint8_t selector) {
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

// --- The class dialogs ---

// A new class by one of the creation actions on its base ("Клиент", or the superclass for
// a top-level class), the top-level one with or without its name attribute and key. The
// stored choices are not read or written: every input starts from the same dialog.
std::unique_ptr<plat::TComponent> MakeClassCreateDialog(TSetting& setting,
                                                        std::uint8_t selector) {
  auto dialog = std::make_unique<TOMClassCreateDialog>();
  dialog->KeepState = false;
  dialog->Action = static_cast<std::uint8_t>(ccaSubclass + selector % 6);
  const std::int32_t base = dialog->Action == ccaTopClass ? 30 : setting.Model.Client;
  dialog->SetBaseType(std::make_unique<TOMTypeAddr>(base));
  dialog->LoadValues();
  dialog->CreateAttrCheck()->SetChecked((selector / 6) % 2 != 0);
  dialog->KeyCheck()->SetChecked((selector / 12) % 2 != 0);
  return dialog;
}

// The new class is gone again with the next restore; a refusal made none.
void SettleClassCreate(TSetting&, plat::TComponent& editor, bool applied) {
  const TOMTypeAddr* made = static_cast<TOMClassCreateDialog&>(editor).ResultAddr();
  if (applied != (made != nullptr)) std::abort();
  if (made && !OMGlobal().TypeByIDT(made->IDT)) std::abort();
}

// "Клиент", "Заказ" or "ВИП-клиент".
std::unique_ptr<plat::TComponent> MakeClassPropsDialog(TSetting& setting,
                                                       std::uint8_t selector) {
  const std::int32_t classes[] = {setting.Model.Client, setting.Model.Order, setting.Model.Vip};
  auto dialog = std::make_unique<TOMClassPropsDialog>();
  dialog->SetTypeAddr(std::make_unique<TOMTypeAddr>(classes[selector % 3]));
  dialog->LoadValues();
  return dialog;
}

// --- The attribute dialogs ---

// Picks the item of a combo box that the byte gives; none when the byte is past the items.
void PickItem(TKRComboBox* combo, std::uint8_t byte) {
  TKRTreeItemList* items = combo->GetItems();
  const int count = items ? items->Count() : 0;
  combo->SetItemIndex(byte % (count + 1) < count ? byte % (count + 1) : -1);
}

// A new attribute of "Клиент", "Заказ" or "Деталь" of a standard, a derived, a class or no
// value type, in the simple or the extended view (the selector chooses).
std::unique_ptr<plat::TComponent> MakeAttrCreateDialog(TSetting& setting, std::uint8_t selector) {
  auto dialog = std::make_unique<TOMAttrCreateDialog>();
  const std::int32_t owners[] = {setting.Model.Client, setting.Model.Order, setting.Rel.Part};
  dialog->SetOwnerType(std::make_unique<TOMTypeAddr>(owners[selector % 3]));
  dialog->LoadValues();
  dialog->ExtendedCheck()->SetChecked((selector / 3) % 2 != 0);
  const std::int32_t types[] = {TSetting::kString, setting.SumType, setting.Model.Order, 0};
  if (const std::int32_t idt = types[(selector / 6) % 4]) {
    TOMTypeAddr address(idt);
    dialog->TypeCombo()->SetSelectedType(&address);
  } else {
    dialog->TypeCombo()->SetItemIndex(-1);
  }
  return dialog;
}

// The structure, or the four physics parts, and the storage mode, by the bits.
void ChooseAttrShape(plat::TComponent& editor, std::uint8_t bits) {
  auto& dialog = static_cast<TOMAttrCreateDialog&>(editor);
  if (dialog.ExtendedCheck()->Checked()) {
    PickItem(dialog.PhysArrayCombo(), bits);
    PickItem(dialog.PhysElementCombo(), bits >> 2);
    PickItem(dialog.PhysMethodCombo(), bits >> 4);
    dialog.IntervalCheck()->SetChecked((bits >> 6) % 2 != 0);
  } else {
    PickItem(dialog.StructureCombo(), bits);
  }
  PickItem(dialog.StorageCombo(), bits >> 3);
}

// The routes' leaves of a route tree (nodes whose unit ends a route), depth first.
void CollectRouteLeaves(const TMetaRouteTree& node, std::vector<const TMetaRouteTree*>& leaves) {
  if (auto* last = dynamic_cast<const TLastMetaRouteUnit*>(node.Unit.get())) {
    if (last->IDA != 0) leaves.push_back(&node);
  }
  for (int i = 1; i <= node.Count(); ++i) CollectRouteLeaves(*node.Child(i), leaves);
}

// A new analytic attribute of "Клиент" over a source the selector picks among the offered
// routes (or none, which OK refuses), a totalisation or not, with the client's own name as key
// or without a key.
std::unique_ptr<plat::TComponent> MakeAnalyticCreate(TSetting& setting, std::uint8_t selector) {
  auto dialog = std::make_unique<TOMAnalyticCreate>();
  dialog->SetOwnerType(std::make_unique<TOMTypeAddr>(setting.Model.Client));
  dialog->LoadValues();
  dialog->TotalCheck()->SetChecked(selector % 2 != 0);
  std::unique_ptr<TMetaRouteTree> tree = dialog->SourceRouteTree();
  std::vector<const TMetaRouteTree*> leaves;
  if (tree) CollectRouteLeaves(*tree, leaves);
  const std::size_t pick = (selector / 4) % (leaves.size() + 1);
  if (pick < leaves.size()) {
    dialog->SetSourceRoute(TMetaRouteTree::MakeRoute(leaves[pick]));
    if ((selector / 2) % 2 != 0)
      dialog->SetKeyRoute(std::make_unique<TMetaRoute>(setting.Model.Name, 0, 1, 0));
  }
  return dialog;
}

// The properties of an attribute of the model: a plain one, an array with element names, a
// number, a list end, an embedding end (the selector chooses). Besides its name and precision,
// one element name is typed into the element actions' input dialog, which the idle handler
// answers (see ChooseElementActions).
class TFuzzAttrPropDialog : public TOMAttrPropDialog {
 public:
  // Holds the typed element name until an element action asks for it.
  TKREdit ElementName;
};

std::unique_ptr<plat::TComponent> MakeAttrPropDialog(TSetting& setting, std::uint8_t selector) {
  const test::TOmModel& model = setting.Model;
  const std::pair<std::int32_t, std::int32_t> attrs[] = {
      {model.Client, model.Name},   {model.Client, model.Marks}, {model.Store, model.Shelves},
      {model.Order, model.Total},   {model.Client, model.Orders}, {model.Client, model.Stores},
      {model.Order, model.OrderClient}};
  const auto& [idt, ida] = attrs[selector % std::size(attrs)];
  auto dialog = std::make_unique<TFuzzAttrPropDialog>();
  dialog->SetAttrAddr(std::make_unique<TOMAttrAddr>(idt, ida, 0));
  dialog->LoadValues();
  return dialog;
}

// The name a running input dialog is given, and whether a running question is answered Yes.
std::string GTypedName;
bool GAnswerYes = false;

// Answers the modal runs of an element action: the input dialog gets the typed name and OK,
// anything else (a question) its Yes or No.
void AnswerModalRuns() {
  for (TKRCustomPanel* panel : PanelRegistry()) {
    TKRCustomForm* form = panel->AsForm();
    if (!form || !form->IsModal()) continue;
    if (auto* input = dynamic_cast<TKRInputDialog*>(form)) {
      input->Edit()->SetTextSilently(GTypedName);
      input->SetModalResult(mrOk);
    } else {
      form->SetModalResult(GAnswerYes ? mrYes : mrNo);
    }
  }
  plat::PostMessage(plat::Application().Handle(), plat::WM_NULL);
}

// Bits: add an element with the typed name, rename the first one to it, delete the last one,
// answer a question Yes.
void ChooseElementActions(plat::TComponent& editor, std::uint8_t bits) {
  auto& dialog = static_cast<TFuzzAttrPropDialog&>(editor);
  GTypedName = dialog.ElementName.Text().Text();
  GAnswerYes = (bits & 8) != 0;
  plat::Application().OnIdle = &AnswerModalRuns;
  if (!dialog.PageShown(dialog.ElementsPage())) return;
  if (bits & 1) dialog.AddElement();
  TKRTreeItemList* items = dialog.ElementList()->Items();
  if ((bits & 2) && items->Count() > 0) {
    dialog.ElementList()->SelectItem(items->GetItem(0));
    dialog.RenameElement();
  }
  if ((bits & 4) && items->Count() > 0) {
    dialog.ElementList()->SelectItem(items->GetItem(items->Count() - 1));
    dialog.DeleteElement();
  }
}

const std::vector<TFuzzEditor>& Editors() {
  static const std::vector<TFuzzEditor> editors = {
      // --- relations ---
      {"relation",
       &MakeRelationPanel,
       {{"Имя", [](plat::TComponent& p) -> TKREdit* { return AsRelationPanel(p).FirstNameEdit(); }},
        {"Имя", [](plat::TComponent& p) -> TKREdit* { return AsRelationPanel(p).SecondNameEdit(); }},
        {"Кратность",
         [](plat::TComponent& p) -> TKREdit* { return AsRelationPanel(p).MultiplicityEdit(); }}}},
      // --- sortings and the socket order ---
      {"sorting",
       &MakeSortingPanel,
       {{"Имя", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TOMSortingPropPanel&>(p).NameEdit();
         }}}},
      {"socket order",
       &MakeSequencePanel,
       {{"Приоритет", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TOMAttrSequencePanel&>(p).PriorityEdit();
         }}}},
      // --- value types ---
      {"value type",
       &MakeTypeDialog,
       {{"Имя", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TOMTypeDialog&>(p).NameEdit();
         }}},
       &ApplyDialog},
      // --- forms ---
      {"new form",
       &MakeFormCreateDialog,
       {{"Имя", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TFormCreateDialog&>(p).NameEdit();
         }}},
       &ApplyDialog,
       &SettleFormCreate},
      {"form properties",
       &MakeFormPropsDialog,
       {{"Имя", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TOMFormPropsDialog&>(p).NameEdit();
         }}},
       &ApplyDialog,
       &SettleFormProps},
      // --- classes ---
      {"new class",
       &MakeClassCreateDialog,
       {{"Имя", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TOMClassCreateDialog&>(p).NameEdit();
         }},
        {"Имя атрибута", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TOMClassCreateDialog&>(p).AttrNameEdit();
         }},
        {"Задача", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TOMClassCreateDialog&>(p).TaskCombo();
         }}},
       &ApplyDialog,
       &SettleClassCreate},
      {"class properties",
       &MakeClassPropsDialog,
       {{"Имя", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TOMClassPropsDialog&>(p).NameEdit();
         }},
        {"Задача", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TOMClassPropsDialog&>(p).TaskCombo();
         }}},
       &ApplyDialog},
      // --- variables ("Инициализация" is read-only: it takes no typed text) ---
      {"new variable",
       &MakeVarCreateDialog,
       {{"Имя", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TVarCreateDialog&>(p).NameEdit();
         }}},
       &ApplyDialog},
      {"variable properties",
       &MakeVarPropsDialog,
       {{"Имя", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TVarPropsDialog&>(p).NameEdit();
         }},
        {"Значение", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TVarPropsDialog&>(p).ValueMemo();
         }}},
       &ApplyDialog},
      // --- attributes ---
      {"new attribute",
       &MakeAttrCreateDialog,
       {{"Имя", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TOMAttrCreateDialog&>(p).NameEdit();
         }}},
       &ApplyDialog,
       nullptr,
       &ChooseAttrShape},
      {"analytic attribute",
       &MakeAnalyticCreate,
       {{"Имя", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TOMAnalyticCreate&>(p).NameEdit();
         }}},
       &ApplyDialog},
      {"attribute properties",
       &MakeAttrPropDialog,
       {{"Имя", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TOMAttrPropDialog&>(p).NameEdit();
         }},
        {"Точность", [](plat::TComponent& p) -> TKREdit* {
           return static_cast<TOMAttrPropDialog&>(p).PrecisionEdit();
         }},
        {"Имя элемента", [](plat::TComponent& p) -> TKREdit* {
           return &static_cast<TFuzzAttrPropDialog&>(p).ElementName;
         }}},
       &ApplyDialog,
       nullptr,
       &ChooseElementActions},
  };
  return editors;
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  Setting();
  return 0;
}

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

  std::unique_ptr<plat::TComponent> panel = editor.Make(setting, selector);
  std::size_t next = 0;
  for (std::size_t f = 0; f < editor.Fields.size() && f < 8; ++f) {
    if (!((mask >> f) & 1) || next >= texts.size()) continue;
    editor.Fields[f].Edit(*panel)->SetTextSilently(texts[next++]);
  }

  if (editor.Choose)
    editor.Choose(*panel, static_cast<std::uint8_t>(mask >> editor.Fields.size()));

  bool applied = true;
  try {
    if (editor.Apply) editor.Apply(*panel);
    else static_cast<TKRPropPanelCustom&>(*panel).ApplyValues();
  } catch (const std::exception& error) {
    applied = false;
    if (std::string(error.what()).empty()) std::abort();  // a refusal must say why
  }
  if (editor.Settle) editor.Settle(setting, *panel, applied);
  panel.reset();
  if (!applied) {
    // Nothing of a refused change stays, in memory or in the keeper.
    if (!(fuzz::TDeclRecord(setting.Model.Decl()) == *setting.Original)) std::abort();
    std::unique_ptr<TDeclaration> kept = setting.Model.keeper.Load();
    if (!kept || !(fuzz::TDeclRecord(*kept) == *setting.Original)) std::abort();
    if (VarNames() != setting.OriginalVarNames) std::abort();
    return 0;
  }
  std::int32_t errors = -1;
  VerifyPlacementMaps(setting.Model.Decl(), false, &errors, [](std::string_view) {});
  if (errors != 0) std::abort();
  std::unique_ptr<TDeclaration> stored = setting.Model.keeper.Load();
  if (!stored || !(fuzz::TDeclRecord(*stored) == fuzz::TDeclRecord(setting.Model.Decl())))
    std::abort();
  // The facade's variables are the ones the declaration now holds.
  const std::vector<std::string> shown = VarNames();
  OMGlobal().LoadVars();
  if (VarNames() != shown) std::abort();
  setting.Restore();
  if (!(fuzz::TDeclRecord(setting.Model.Decl()) == *setting.Original)) std::abort();
  if (VarNames() != setting.OriginalVarNames) std::abort();
  return 0;
}
