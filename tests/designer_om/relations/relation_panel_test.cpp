/*
 * Drives the relation panel and the relation creation dialog through their own controls and checks
 * what they show, what they refuse and what they write to the declaration. A test either loads a
 * free-standing panel and applies it directly, or puts the panel in a modal host dialog and queues
 * steps that run while the dialog is shown. Steps must be queued before the call that opens a
 * dialog, since that call returns only after the dialog closes. An accepted change is checked by
 * reading the stored record back and comparing it with the live declaration; for a refused one the
 * live declaration is usually compared with a record read beforehand.
 */
#include "designer_om/relations/relation_panel.h"
#include "designer_om/relations/sortings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "metadata/entities/relations.h"
#include "metadata/model/decl_verify.h"
#include "metadata/decl_keeper_compare.h"
#include "platform/gui/keys.h"
#include "relations_fixture.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

// The message of what the call raises; empty when it raises nothing.
std::string ErrorOf(const std::function<void()>& call) {
  // Only exceptions derived from std::exception become text; anything else passes through and
  // fails the test. Callers read an empty result as success, so an exception with an empty message
  // would look like none.
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return std::string();
}

// The edit's Text() gives a text object, not a string; its own Text() gives the characters that
// the tests compare.
std::string FieldText(TKREdit* edit) { return edit->Text().Text(); }

// Serves two ways of working. PanelOf with Apply needs no window loop and returns a refusal as
// text; HostedPanel with RunHost goes through the modal dialog, where a refusal ends up in Shown
// instead.
class RelationPanelTest : public RelationsTest {
 protected:
  void SetUp() override {
    RelationsTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the set-up would go on over a half-made fixture.
    if (HasFatalFailure()) return;
    // The handler captures this fixture, so TearDown has to remove it before the fixture is gone.
    plat::Application().OnException = [this](const std::exception& error) {
      Shown.push_back(error.what());
    };
  }
  void TearDown() override {
    // The host is parented on the desktop, so it is freed while the desktop still exists, that is,
    // before the base TearDown. The exception handler is still installed at this point.
    Host.reset();
    plat::Application().OnException = nullptr;
    RelationsTest::TearDown();
  }

  // A panel over the relation of the attribute, loaded.
  std::unique_ptr<TOMRelationPropPanel> PanelOf(std::int32_t idt, std::int32_t ida) {
    auto panel = std::make_unique<TOMRelationPropPanel>();
    // The panel takes ownership of the address. It must be set before LoadValues, because it tells
    // the panel which relation to read; the ids name the end that the panel treats as its first
    // side.
    panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(idt, ida, 0));
    panel->LoadValues();
    return panel;
  }
  // The declaration as the keeper holds it now.
  std::unique_ptr<TDeclaration> Stored() { return Model.keeper.Load(); }
  // What is in memory is what was stored, and its slot maps agree.
  void ExpectSavedAndSound() {
    std::unique_ptr<TDeclaration> stored = Stored();
    ASSERT_TRUE(stored);
    ExpectSameDeclaration(Decl(), *stored);
    // Starts at -1, a value the final comparison rejects, so a verification that left the counter
    // unwritten would fail here rather than pass as zero errors.
    std::int32_t errors = -1;
    VerifyPlacementMaps(Decl(), false, &errors);
    EXPECT_EQ(0, errors);
  }
  // Applies the panel; the message of its refusal, empty when it applied.
  std::string Apply(TOMRelationPropPanel& panel) { return ErrorOf([&] { panel.ApplyValues(); }); }

  // A panel over the relation of the attribute in a new property host dialog, which owns it.
  TOMRelationPropPanel* HostedPanel(std::int32_t idt, std::int32_t ida) {
    // Replaces any earlier host. Unlike PanelOf, this helper does not call LoadValues itself.
    Host = std::make_unique<TKRPropHostDialog>();
    Host->SetParent(Desktop.get());
    // A raw pointer, because the dialog given as owner frees the panel. The pointer returned to
    // the test is therefore good only until RunHost resets Host.
    auto* panel = new TOMRelationPropPanel(Host.get());
    panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(idt, ida, 0));
    Host->SetPanel(panel);
    return panel;
  }
  // Shows the host dialog modally, driven by the steps, and frees it; the modal result.
  int RunHost() {
    // The result is kept in a local because the dialog is freed before returning. Whatever a test
    // wants from the panel's fields must be read in a queued step, not after this call.
    const int result = Host->ShowModal();
    Host.reset();
    return result;
  }
  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }
  // The edit's text replaced by typing: focus, select everything, type, Tab.
  void TypeStep(TKREdit* edit, const std::string& text) {
    // Focus and typing are separate steps: focusing selects the old text, and the typing in the
    // next step then replaces it instead of adding to it.
    Step([edit] { edit->SetFocus(); });
    // The text is captured by value since the step runs after TypeStep has returned. Tab ends the
    // edit, so the typed text is taken over before the following step.
    Step([this, text] {
      Backend->TypeText(Utf8(text));
      Backend->Key(plat::VK_TAB);
    });
  }
  // The host's OK: Ctrl+Enter, which the dialog sends through the panel's OK.
  void OkStep() {
    // Host is looked up when the step runs, not when it is queued; the dialog must still be alive
    // then.
    Step([this] { Host->ActionOk->Execute(); });
  }

  // Empty except between HostedPanel and the end of RunHost, so a test has at most one hosted
  // dialog at a time.
  std::unique_ptr<TKRPropHostDialog> Host;
  // Messages that reached the application's exception handler, in order. Refusals caught by
  // ErrorOf do not get here.
  std::vector<std::string> Shown;
};

// --- Loading -------------------------------------------------------------------------------------

struct TLoadCase {
  const char* Label;
  // A pointer to member picks the relation out of the fixture's Rel, so the table names a relation
  // without holding its ids, which are known only once the model is built.
  TRelationsModel::TEnds TRelationsModel::*Ends;
  bool FromSecond;  // the panel edits the incoming end
  const char* FirstName;
  const char* SecondName;
  const char* Kind;
  // Kept as text because it is compared with what the edit shows, not with a number.
  const char* Multiplicity;
  // A side has a sortings button when its end is a list. A single relation seen from its reference
  // has it on the second side only, a chaotic one on both, an embedding on neither.
  bool FirstSortings, SecondSortings;
  // At most one side shows a condition, and it follows the direction rather than the edited end:
  // the same single relation shows it first from the reference and second from the list.
  bool FirstCondition, SecondCondition;
  // Points right when the panel edits the first end and left when it edits the second.
  const char* Picture;
};

TEST_F(RelationPanelTest, LoadsBothAspectsOfEveryKind) {
  const TLoadCase cases[] = {
      {"single, reference end", &TRelationsModel::Single, false, "Клиент", "Заказы", "Унитарное",
       "1", false, true, true, false, "vector_active_right"},
      {"single, list end", &TRelationsModel::Single, true, "Заказы", "Клиент", "Унитарное", "1",
       true, false, false, true, "vector_active_left"},
      {"embedding", &TRelationsModel::Embedding, false, "Склады", "MountPoint", "Вложение", "3", false,
       false, false, false, "vector_active_right"},
      {"transfer", &TRelationsModel::Transfer, false, "Отгрузки", "Поставщики", "Передаточное", "2",
       false, true, true, false, "vector_active_right"},
      {"enumeration", &TRelationsModel::Enumeration, false, "Позиции", "Заказы", "Перечисление", "3",
       false, true, true, false, "vector_active_right"},
      {"chaotic, list end", &TRelationsModel::Chaotic, true, "Детали", "Поставщики", "Хаотичное",
       "1", true, true, false, true, "vector_active_left"},
      {"one to one", &TRelationsModel::Chain, false, "Паспорт", "Владелец", "Один к одному", "1",
       false, false, false, false, "vector_active_right"},
      {"internal", &TRelationsModel::Internal, false, "Родитель", "Подотделы",
       "Внутренее / детализационное", "1", false, true, true, false, "vector_active_right"},
      {"accordance", &TRelationsModel::Accordance, false, "Поставщик", "Заказы поставщику",
       "Соответствие", "1", false, false, false, false, "vector_active_right"},
  };
  for (const TLoadCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const TRelationsModel::TEnds& ends = Rel.*c.Ends;
    // The panel always puts the edited end first, so the ids swap with FromSecond. For "single,
    // list end" the edited end is SecondIDT and SecondIDA, the first name is "Заказы", and the
    // other class is FirstIDT.
    const std::int32_t idt = c.FromSecond ? ends.SecondIDT : ends.FirstIDT;
    const std::int32_t ida = c.FromSecond ? ends.SecondIDA : ends.FirstIDA;
    const std::int32_t otherIDT = c.FromSecond ? ends.FirstIDT : ends.SecondIDT;
    auto panel = PanelOf(idt, ida);
    EXPECT_TEXT_EQ(c.FirstName, FieldText(panel->FirstNameEdit()));
    EXPECT_TEXT_EQ(c.SecondName, FieldText(panel->SecondNameEdit()));
    EXPECT_TEXT_EQ(EntityCaption(&Type(idt)), FieldText(panel->FirstClassField()));
    EXPECT_TEXT_EQ(EntityCaption(&Type(otherIDT)), FieldText(panel->SecondClassField()));
    // The caption alone would not prove which class is meant; the address bound to the field is
    // what identifies it, so its id is checked too.
    auto* bound = dynamic_cast<TOMTypeAddr*>(ControlEntityAddr(panel->SecondClassField()));
    ASSERT_NE(nullptr, bound);
    EXPECT_EQ(otherIDT, bound->IDT);
    ASSERT_NE(nullptr, panel->KindCombo()->Selected());
    EXPECT_TEXT_EQ(c.Kind, panel->KindCombo()->GetText());
    EXPECT_TEXT_EQ(c.Multiplicity, FieldText(panel->MultiplicityEdit()));
    EXPECT_EQ(c.FirstSortings, panel->FirstSortingsButton()->Visible());
    EXPECT_EQ(c.SecondSortings, panel->SecondSortingsButton()->Visible());
    EXPECT_EQ(c.FirstCondition, panel->FirstConditionField()->Visible());
    EXPECT_EQ(c.SecondCondition, panel->SecondConditionField()->Visible());
    EXPECT_TEXT_EQ(c.Picture, panel->DirectionPicture()->Image().ImageAddr());
  }
}

TEST_F(RelationPanelTest, ANewRelationStartsSingleOfOneWithoutListControls) {
  // With an owner class and no attribute address, the panel has no existing relation to read and
  // shows the defaults of a new one.
  auto panel = std::make_unique<TOMRelationPropPanel>();
  panel->SetOwnerType(std::make_unique<TOMTypeAddr>(Model.Client));
  panel->LoadValues();
  EXPECT_TEXT_EQ("Унитарное", panel->KindCombo()->GetText());
  EXPECT_TEXT_EQ("1", FieldText(panel->MultiplicityEdit()));
  EXPECT_TEXT_EQ(EntityCaption(&Type(Model.Client)), FieldText(panel->FirstClassField()));
  EXPECT_TEXT_EQ("", FieldText(panel->SecondClassField()));
  // A saved single relation does show the second sortings button, as the later test of a new
  // relation checks after its first Apply. Before that there is no list end whose sortings could
  // be edited.
  EXPECT_FALSE(panel->FirstSortingsButton()->Visible());
  EXPECT_FALSE(panel->SecondSortingsButton()->Visible());
  EXPECT_FALSE(panel->FirstConditionField()->Visible());
  EXPECT_FALSE(panel->SecondConditionField()->Visible());
  // The kinds offered, in their order; neither kind 0 nor 9.
  std::vector<std::intptr_t> kinds;
  for (int i = 0; i < panel->KindCombo()->GetItems()->Count(); ++i)
    kinds.push_back(dynamic_cast<TKRTreeItem*>(panel->KindCombo()->GetItems()->GetItem(i))->Data);
  // Comparing whole vectors checks the order and the number of kinds as well as their presence;
  // kind 4 is expected last, out of numeric order.
  EXPECT_EQ((std::vector<std::intptr_t>{1, 2, 3, 5, 6, 7, 8, 4}), kinds);
}

// --- Changes of kind and multiplicity ------------------------------------------------------------

// The relation's link descriptor as both ends keep it.
struct TLink {
  std::uint8_t Kind, Multiplicity;
};

struct TChangeCase {
  const char* Label;
  TRelationsModel::TEnds TRelationsModel::*Ends;
  // Zero can mean "keep" because no offered kind has that number.
  std::intptr_t Kind;        // 0 keeps the loaded kind
  const char* Multiplicity;  // nil keeps the loaded text
  const char* Refusal;       // nil: accepted
  // Left as {} in refused cases, where it is not read.
  TLink After;               // accepted: what both ends keep
};

class RelationChangeTest : public RelationPanelTest {
 protected:
  TLink LinkOf(std::int32_t idt, std::int32_t ida) {
    // DeclAttr throws when the attribute is missing, so a relation lost by a change fails the test
    // instead of giving an empty link.
    TAttr& attr = DeclAttr(idt, ida);
    return {TMetaConstructor::RelationKind(&attr), TMetaConstructor::RelationMultiplicity(&attr)};
  }
  // Each case applies to the model as the cases before it left it.
  void RunCases(const std::vector<TChangeCase>& cases) {
    for (const TChangeCase& c : cases) {
      SCOPED_TRACE(c.Label);
      const TRelationsModel::TEnds& ends = Rel.*c.Ends;
      // Read from the store before the edit and later compared with the live declaration, so a
      // refusal that had already altered memory would be noticed.
      std::unique_ptr<TDeclaration> before = Stored();
      // A fresh panel for each case keeps the controls of a refused one from leaking into the
      // next; only the model carries over.
      auto panel = PanelOf(ends.FirstIDT, ends.FirstIDA);
      if (c.Kind) {
        ASSERT_TRUE(panel->KindCombo()->SelectByData(c.Kind));
      }
      // This tests the pointer, not the text: "" is a real input that clears the field, as the
      // "empty" case needs, while nil leaves the loaded text alone.
      if (c.Multiplicity) panel->MultiplicityEdit()->SetTextSilently(c.Multiplicity);
      const std::string refusal = Apply(*panel);
      if (c.Refusal) {
        EXPECT_TEXT_EQ(c.Refusal, refusal);
        ExpectSameDeclaration(*before, Decl());
        continue;
      }
      ASSERT_TEXT_EQ("", refusal);
      ExpectSavedAndSound();
      // An embedded class's end is its mount point, which keeps no link of its own.
      std::vector<TLink> links{LinkOf(ends.FirstIDT, ends.FirstIDA)};
      // For the embedding the second end fails this test, so only the owner's end is compared; for
      // other kinds both ends must agree, which catches a change written to one side only.
      if (TMetaConstructor::IsRelationAttr(&DeclAttr(ends.SecondIDT, ends.SecondIDA)))
        links.push_back(LinkOf(ends.SecondIDT, ends.SecondIDA));
      for (const TLink& link : links) {
        EXPECT_EQ(c.After.Kind, link.Kind);
        EXPECT_EQ(c.After.Multiplicity, link.Multiplicity);
      }
    }
  }
};

// The first two cases depend on their order: the internal relation becomes single, then that same
// relation is turned back. The refused cases leave the model as it was, so their order does not
// matter.
TEST_F(RelationChangeTest, KindChangesOnlyBetweenSingleAndInternalInsideOneClass) {
  const char* refused = "запрещено менять вид отношения";
  RunCases({
      {"internal to single", &TRelationsModel::Internal, rkSingle, nullptr, nullptr, {rkSingle, 1}},
      {"and back", &TRelationsModel::Internal, rkInternal, nullptr, nullptr, {rkInternal, 1}},
      {"single between two classes", &TRelationsModel::Single, rkInternal, nullptr, refused, {}},
      {"enumeration to chaotic", &TRelationsModel::Enumeration, rkChaotic, nullptr, refused, {}},
      {"chaotic to enumeration", &TRelationsModel::Chaotic, rkEnumeration, nullptr, refused, {}},
      {"one to one to accordance", &TRelationsModel::Chain, rkAccordance, nullptr, refused, {}},
      {"embedding to single", &TRelationsModel::Embedding, rkSingle, nullptr, refused, {}},
  });
}

// The enumeration goes from 3 to 5 and then to 255, so the refused values after that are tried on
// a relation holding 255. "single unchanged" shows that the kind restriction concerns a changed
// value: writing 1 over 1 is accepted for a kind whose multiplicity is fixed.
TEST_F(RelationChangeTest, MultiplicityChangesOnlyForEnumerationAndEmbeddingWithinOneByte) {
  const char* onlyTwo = "кратность отношения можно менять только для перечисления и вложения";
  RunCases({
      {"enumeration 3 to 5", &TRelationsModel::Enumeration, 0, "5", nullptr, {rkEnumeration, 5}},
      {"embedding 3 to 2", &TRelationsModel::Embedding, 0, "2", nullptr, {rkEmbedding, 2}},
      {"enumeration to the top", &TRelationsModel::Enumeration, 0, "255", nullptr,
       {rkEnumeration, 255}},
      {"single 1 to 2", &TRelationsModel::Single, 0, "2", onlyTwo, {}},
      {"transfer 2 to 3", &TRelationsModel::Transfer, 0, "3", onlyTwo, {}},
      {"single unchanged", &TRelationsModel::Single, 0, "1", nullptr, {rkSingle, 1}},
      // One byte keeps the multiplicity: 256 would be 0 and 300 would be 44.
      {"256", &TRelationsModel::Enumeration, 0, "256", kMultiplicityRange, {}},
      {"300", &TRelationsModel::Enumeration, 0, "300", kMultiplicityRange, {}},
      {"0", &TRelationsModel::Enumeration, 0, "0", kMultiplicityRange, {}},
      {"-1", &TRelationsModel::Enumeration, 0, "-1", kMultiplicityRange, {}},
      {"not a number", &TRelationsModel::Enumeration, 0, "3a", "'3a' не является целым числом",
       {}},
      {"empty", &TRelationsModel::Embedding, 0, "", "'' не является целым числом", {}},
  });
}

// A refused Apply drops the edited relation: the next load shows the metadata again, and the
// panel then saves a sound change.
TEST_F(RelationPanelTest, ARefusedApplyRereadsTheRelation) {
  auto panel = PanelOf(Rel.Enumeration.FirstIDT, Rel.Enumeration.FirstIDA);
  // A valid new name goes together with an invalid multiplicity, so the reload below proves that
  // the good half of a refused edit is dropped as well.
  panel->FirstNameEdit()->SetTextSilently("Строки");
  panel->MultiplicityEdit()->SetTextSilently("300");
  EXPECT_TEXT_EQ(kMultiplicityRange, Apply(*panel));
  panel->LoadValues();
  EXPECT_TEXT_EQ("Позиции", FieldText(panel->FirstNameEdit()));
  EXPECT_TEXT_EQ("3", FieldText(panel->MultiplicityEdit()));
  // The same panel object is used again after the reload, which shows that the refusal left
  // nothing behind that would block a later Apply.
  panel->FirstNameEdit()->SetTextSilently("Строки");
  panel->MultiplicityEdit()->SetTextSilently("4");
  ASSERT_TEXT_EQ("", Apply(*panel));
  ExpectSavedAndSound();
  EXPECT_TEXT_EQ("Строки", DeclAttr(Model.Order, Rel.Enumeration.FirstIDA).Name);
  // For an enumeration the multiplicity is also the element count of the array end, so 4 must
  // arrive there too.
  EXPECT_EQ(4, DeclAttr(Model.Order, Rel.Enumeration.FirstIDA).ElementCount);
}

// Each "Сортировки" button shows the sortings of its own end: the list end of the loaded side in
// the edited class, the opposite list end in the value class.
TEST_F(RelationPanelTest, SortingsButtonsShowTheSortingsOfTheirEnd) {
  // The chaotic relation is used because both of its ends are lists, so both buttons are there to
  // be tried on one panel.
  auto panel = PanelOf(Rel.Chaotic.FirstIDT, Rel.Chaotic.FirstIDA);
  struct TButtonCase {
    bool Opposite;
    std::int32_t IDT, IDA;
  };
  for (const TButtonCase& c : {TButtonCase{false, Rel.Chaotic.FirstIDT, Rel.Chaotic.FirstIDA},
                               TButtonCase{true, Rel.Chaotic.SecondIDT, Rel.Chaotic.SecondIDA}}) {
    SCOPED_TRACE(c.Opposite ? "second" : "first");
    std::string section;
    std::unique_ptr<TOMAttrAddr> seen;
    // Queued first, as ShowSortings is modal and returns only after this step has cancelled the
    // dialog. The step captures locals by reference; they outlive it because it runs inside that
    // call.
    Step([&] {
      auto* host = ModalFormOf<TKRPropHostDialog>();
      ASSERT_NE(nullptr, host);
      section = host->StateSection();
      auto* sortings = dynamic_cast<TOMSortingsPanel*>(host->Panel());
      ASSERT_NE(nullptr, sortings);
      // Cloned because the sortings panel and its address belong to the dialog, while the
      // comparison happens after the dialog has closed.
      if (sortings->AttrAddr()) seen = CloneOMAddr(sortings->AttrAddr());
      host->ActionCancel->Execute();
    });
    ASSERT_TRUE((c.Opposite ? panel->SecondSortingsButton() : panel->FirstSortingsButton())
                    ->Visible());
    panel->ShowSortings(c.Opposite);
    EXPECT_FALSE(Script.Stalled);
    // The section starts empty and the address null, so these checks also fail if the step did not
    // run.
    EXPECT_TEXT_EQ("TOMSortingsPanel", section);
    ASSERT_NE(nullptr, seen);
    EXPECT_EQ(c.IDT, seen->IDT);
    EXPECT_EQ(c.IDA, seen->IDA);
  }
}

// --- Conditions ----------------------------------------------------------------------------------

// The condition is chosen among the logic attributes of the class on the direction side, is
// saved with the relation and shows on that side from either end.
TEST_F(RelationPanelTest, TheConditionIsALogicAttributeOfTheDirectionSide) {
  auto panel = PanelOf(Rel.Single.FirstIDT, Rel.Single.FirstIDA);
  std::vector<std::string> offered;
  std::string caption;
  Step([&] {
    auto* dialog = ModalFormOf<TOMSelectDialog>();
    ASSERT_NE(nullptr, dialog);
    caption = dialog->GetCaption()->Text();
    TKRTreeItemList* items = dialog->Tree()->Items();
    for (int i = 0; i < items->Count(); ++i) {
      TKRCustomTreeItem* item = items->GetItem(i);
      auto* address = dynamic_cast<TOMAttrAddr*>(ControlEntityAddr(item));
      ASSERT_NE(nullptr, address);
      offered.push_back(DeclAttr(address->IDT, address->IDA).Name);
      // The loop goes on after selecting, since the whole list of offered names is compared later.
      if (address->IDA == Rel.Paid) dialog->Tree()->SelectItem(item);
    }
    dialog->ActionOk->Execute();
  });
  // Opens the choice dialog modally; the step above runs inside this call, and on return the
  // chosen attribute is already in the field.
  panel->FirstConditionField()->ButtonClick();
  EXPECT_TEXT_EQ(kConditionChoiceCaption, caption);
  // DELETED is a logic attribute of every class too.
  EXPECT_EQ((std::vector<std::string>{Utf8("Удален"), Utf8("Активен"), Utf8("Оплачен")}),
            [&] {
              // Both sides pass through Utf8 so that the vectors compare in one encoding; the
              // order of the offered attributes counts too.
              std::vector<std::string> names;
              for (const std::string& name : offered) names.push_back(Utf8(name));
              return names;
            }());
  EXPECT_TEXT_EQ("Оплачен", FieldText(panel->FirstConditionField()));
  ASSERT_TEXT_EQ("", Apply(*panel));
  ExpectSavedAndSound();

  struct TSide {
    std::int32_t IDT, IDA;
    bool First;
  };
  // One saved relation is opened from each end. The condition must appear in the first field from
  // the reference and in the second from the list, with the opposite field empty.
  for (const TSide& side : {TSide{Rel.Single.FirstIDT, Rel.Single.FirstIDA, true},
                            TSide{Rel.Single.SecondIDT, Rel.Single.SecondIDA, false}}) {
    SCOPED_TRACE(side.First ? "from the reference" : "from the list");
    auto again = PanelOf(side.IDT, side.IDA);
    TKRData* shown = side.First ? again->FirstConditionField() : again->SecondConditionField();
    TKRData* other = side.First ? again->SecondConditionField() : again->FirstConditionField();
    EXPECT_TEXT_EQ("Оплачен", FieldText(shown));
    auto* bound = dynamic_cast<TOMAttrAddr*>(ControlEntityAddr(shown));
    ASSERT_NE(nullptr, bound);
    // The condition belongs to the order class even when the panel edits the list end in the
    // client class.
    EXPECT_EQ(Model.Order, bound->IDT);
    EXPECT_EQ(Rel.Paid, bound->IDA);
    EXPECT_TEXT_EQ("", FieldText(other));
    EXPECT_EQ(Rel.Paid, again->Relation()->ConditionAttr);
  }
}

TEST_F(RelationPanelTest, AConditionThatIsNoLogicAttributeIsRefused) {
  std::unique_ptr<TDeclaration> before = Stored();
  auto panel = PanelOf(Rel.Single.FirstIDT, Rel.Single.FirstIDA);
  // Binds an attribute straight to the field, past the choice dialog that offers only logic
  // attributes, so that the check made by Apply itself is what gets tested.
  ShowEntityOnControl(panel->FirstConditionField(), &Attr(Model.Order, Model.Total),
                      kShowCaption | kShowAddr);
  EXPECT_TEXT_EQ("Условие к ссылке должно быть логическим атрибутом с унитарным элементом",
                 Apply(*panel));
  ExpectSameDeclaration(*before, Decl());
}

// --- In the host dialog --------------------------------------------------------------------------

TEST_F(RelationPanelTest, TypedNamesAreSavedThroughTheHostDialog) {
  TOMRelationPropPanel* panel = HostedPanel(Rel.Chaotic.FirstIDT, Rel.Chaotic.FirstIDA);
  TypeStep(panel->FirstNameEdit(), "Источники");
  TypeStep(panel->SecondNameEdit(), "Ассортимент");
  OkStep();
  const int result = RunHost();
  EXPECT_EQ(mrOk, result);
  // An exception raised inside the modal run goes to the application's handler and not to the
  // test, so this is where an unexpected one would show.
  EXPECT_TRUE(Shown.empty());
  ExpectSavedAndSound();
  // The panel is freed by now; the names are read from the declaration by the ids of the ends,
  // which a rename keeps.
  EXPECT_TEXT_EQ("Источники", DeclAttr(Rel.Part, Rel.Chaotic.FirstIDA).Name);
  EXPECT_TEXT_EQ("Ассортимент", DeclAttr(Rel.Supplier, Rel.Chaotic.SecondIDA).Name);
}

// A refusal keeps the host dialog open with the typed text; nothing is written.
TEST_F(RelationPanelTest, ARefusalKeepsTheHostDialogOpen) {
  std::unique_ptr<TDeclaration> before = Stored();
  TOMRelationPropPanel* panel = HostedPanel(Rel.Enumeration.FirstIDT, Rel.Enumeration.FirstIDA);
  TypeStep(panel->MultiplicityEdit(), "1000");
  OkStep();
  bool stillOpen = false;
  std::string typed;
  // Queued after OK, so it sees the dialog as the refusal left it. The typed text has to be copied
  // here because RunHost frees the panel.
  Step([&] {
    stillOpen = ModalFormOf<TKRPropHostDialog>() != nullptr;
    typed = FieldText(panel->MultiplicityEdit());
  });
  const int result = RunHost();
  EXPECT_NE(mrOk, result);
  EXPECT_TRUE(stillOpen);
  EXPECT_TEXT_EQ("1000", typed);
  // Fatal, because the next check indexes the first message.
  ASSERT_EQ(1u, Shown.size());
  EXPECT_TEXT_EQ(kMultiplicityRange, Shown[0]);
  ExpectSameDeclaration(*before, Decl());
}

// --- A new relation ------------------------------------------------------------------------------

// The second class is chosen among the classes; the saved relation is then the panel's own, so
// that a second Apply changes it instead of making another.
TEST_F(RelationPanelTest, ANewRelationIsMadeOnceFromTheOwnerClass) {
  auto panel = std::make_unique<TOMRelationPropPanel>();
  panel->SetOwnerType(std::make_unique<TOMTypeAddr>(Model.Client));
  panel->LoadValues();
  // Each flag starts at the value that fails its check, so a step that did not run, or found no
  // dialog, cannot pass unnoticed.
  bool offersString = true, offersSupplier = false;
  Step([&] {
    auto* dialog = ModalFormOf<TOMSelectDialog>();
    ASSERT_NE(nullptr, dialog);
    offersString = false;
    TKRTreeItemList* items = dialog->Tree()->Items();
    for (int i = 0; i < items->Count(); ++i) {
      auto* address = dynamic_cast<TOMTypeAddr*>(ControlEntityAddr(items->GetItem(i)));
      ASSERT_NE(nullptr, address);
      // 10 is the type id that the test model gives its string attributes; such a simple type must
      // not be offered as an end of a relation.
      if (address->IDT == 10) offersString = true;
      if (address->IDT == Rel.Supplier) {
        offersSupplier = true;
        dialog->Tree()->SelectItem(items->GetItem(i));
      }
    }
    dialog->ActionOk->Execute();
  });
  panel->SecondClassField()->ButtonClick();
  EXPECT_FALSE(offersString);
  EXPECT_TRUE(offersSupplier);
  EXPECT_TEXT_EQ(EntityCaption(&Type(Rel.Supplier)), FieldText(panel->SecondClassField()));

  // Counted before the first Apply. A relation adds one attribute to each class, and the counts
  // expected later are based on these numbers.
  const std::int32_t clientAttrs = DeclType(Model.Client).AttrCount();
  const std::int32_t supplierAttrs = DeclType(Rel.Supplier).AttrCount();
  panel->FirstNameEdit()->SetTextSilently("Поставщик клиента");
  panel->SecondNameEdit()->SetTextSilently("Клиенты");
  ASSERT_TEXT_EQ("", Apply(*panel));
  ExpectSavedAndSound();
  // The panel began without an attribute address; Apply gives it that of the new end, which is
  // what lets the second Apply find the same relation.
  ASSERT_NE(nullptr, panel->AttrAddr());
  TAttr& made = DeclAttr(Model.Client, panel->AttrAddr()->IDA);
  EXPECT_TEXT_EQ("Поставщик клиента", made.Name);
  EXPECT_EQ(rkSingle, TMetaConstructor::RelationKind(&made));
  EXPECT_EQ(Rel.Supplier, made.AType->IDT);
  EXPECT_EQ(clientAttrs + 1, DeclType(Model.Client).AttrCount());
  EXPECT_EQ(supplierAttrs + 1, DeclType(Rel.Supplier).AttrCount());

  panel->LoadValues();
  EXPECT_TRUE(panel->SecondSortingsButton()->Visible());
  panel->FirstNameEdit()->SetTextSilently("Основной поставщик");
  ASSERT_TEXT_EQ("", Apply(*panel));
  ExpectSavedAndSound();
  // Still one more than at the start: the second Apply renamed the end made by the first. Another
  // relation would make it two more.
  EXPECT_EQ(clientAttrs + 1, DeclType(Model.Client).AttrCount()) << "a second relation was made";
  EXPECT_TEXT_EQ("Основной поставщик", DeclAttr(Model.Client, panel->AttrAddr()->IDA).Name);
}

// --- The creation dialog -------------------------------------------------------------------------

struct TCreateLook {
  std::uint8_t Kind;
  const char* Caption;
  const char* Image;
  bool Target, Multiplicity, Question;
  // Checked even for the internal kind, whose target row is hidden but still has its caption.
  const char* TargetCaption;
};

TEST_F(RelationPanelTest, TheCreationDialogShowsWhatItsKindNeeds) {
  const TCreateLook looks[] = {
      {rkSingle, "Создание унитарного отношения", "create_ref1", true, false, false,
       "Целевой класс"},
      {rkEmbedding, "Создание вложения", "connect_interface", true, true, false,
       "Класс, который вкладываем"},
      {rkAccordance, "Создание отношения соответствия", "create_peer_to_peer", true, false, false,
       "Целевой класс"},
      {rkChain, "Создание отношения один к одному", "create_peer_to_peer", true, false, false,
       "Целевой класс"},
      {rkEnumeration, "Создание перечислимого отношения", "create_ref3", true, true, false,
       "Целевой класс"},
      {rkInternal, "Создание внутреннего отношения", "internal_ref", false, false, true,
       "Целевой класс"},
      {rkTransfer, "Создание передаточного отношения", "create_ref2", true, false, false,
       "Целевой класс"},
  };
  // Heights are gathered over all the kinds because the layout is judged by comparison, without
  // fixed pixel values.
  std::int32_t tallest = 0, internalHeight = 0;
  for (const TCreateLook& look : looks) {
    SCOPED_TRACE(look.Caption);
    TOMRelationCreateDialog dialog;
    dialog.SetParent(Desktop.get());
    // The kind and the owner class are set before showing, since the caption, the visible rows and
    // the offered classes follow from them.
    dialog.Kind = look.Kind;
    dialog.SetOwnerType(std::make_unique<TOMTypeAddr>(Model.Client));
    Show(&dialog);
    EXPECT_TEXT_EQ(look.Caption, dialog.GetCaption()->Text());
    EXPECT_TEXT_EQ(look.Image, dialog.GetIcon()->ImageAddr());
    EXPECT_EQ(look.Target, dialog.TargetCombo()->Visible());
    EXPECT_EQ(look.Multiplicity, dialog.MultiplicityEdit()->Visible());
    EXPECT_EQ(look.Question, dialog.QuestionLabel()->Visible());
    EXPECT_TEXT_EQ(look.TargetCaption, GetCaptionLabel(dialog.TargetCombo())->Text().Text());
    // Embedding offers only the classes with an interface attribute; the others every user class.
    std::vector<std::intptr_t> offered;
    TKRTreeItemList* items = dialog.TargetCombo()->GetItems();
    for (int i = 0; i < items->Count(); ++i)
      offered.push_back(dynamic_cast<TKRTreeItem*>(items->GetItem(i))->Data);
    if (look.Kind == rkEmbedding) {
      EXPECT_EQ((std::vector<std::intptr_t>{Model.Store}), offered);
    } else {
      EXPECT_NE(offered.end(), std::find(offered.begin(), offered.end(), Rel.Supplier));
      // The string type, id 10, must be absent here too, while an ordinary class of the model must
      // be present.
      EXPECT_EQ(offered.end(), std::find(offered.begin(), offered.end(), 10));
    }
    tallest = std::max(tallest, dialog.Height());
    if (look.Kind == rkInternal) internalHeight = dialog.Height();
  }
  // The internal kind's own height is among those compared, so a strict "less" holds only if some
  // other kind made a taller dialog, that is, if hiding the rows also shrank it.
  EXPECT_LT(internalHeight, tallest) << "hidden rows left their room";
}

struct TCreateCase {
  const char* Label;
  std::uint8_t Kind;
  std::int32_t TRelationsModel::*Owner;  // nil: "Клиент"
  // Nil serves two cases with opposite outcomes: the internal relation needs no target and
  // succeeds, while the single one is refused for lack of it.
  std::int32_t TRelationsModel::*Target;  // nil: none chosen
  const char* Multiplicity;
  const char* Refusal;
  // Zero for an end that is no array, as with the single and internal kinds; an enumeration of
  // four gives 4.
  std::int32_t Elements;  // of the created end
};

TEST_F(RelationPanelTest, TheCreationDialogMakesTheRelationFromTheOwnerClass) {
  const TCreateCase cases[] = {
      {"internal: both ends in the owner", rkInternal, &TRelationsModel::Supplier, nullptr, "1",
       nullptr, 0},
      {"enumeration of four", rkEnumeration, &TRelationsModel::Passport, &TRelationsModel::Supplier,
       "4", nullptr, 4},
      {"single", rkSingle, &TRelationsModel::Passport, &TRelationsModel::Department, "1", nullptr, 0},
      {"enumeration past one byte", rkEnumeration, &TRelationsModel::Passport,
       &TRelationsModel::Supplier, "300", kMultiplicityRange, 0},
      {"no target", rkSingle, &TRelationsModel::Passport, nullptr, "1", "классы отношения не заданы",
       0},
  };
  for (const TCreateCase& c : cases) {
    SCOPED_TRACE(c.Label);
    std::unique_ptr<TDeclaration> before = Stored();
    const std::int32_t owner = Rel.*c.Owner;
    TOMRelationCreateDialog dialog;
    dialog.SetParent(Desktop.get());
    dialog.Kind = c.Kind;
    dialog.SetOwnerType(std::make_unique<TOMTypeAddr>(owner));
    Show(&dialog);
    if (c.Target) {
      ASSERT_TRUE(dialog.TargetCombo()->SelectByData(Rel.*c.Target));
    }
    // Set for every case, including kinds whose dialog hides this field; those get "1".
    dialog.MultiplicityEdit()->SetTextSilently(c.Multiplicity);
    const std::string refusal = ErrorOf([&] { dialog.ApplyValues(); });
    if (c.Refusal) {
      EXPECT_TEXT_EQ(c.Refusal, refusal);
      // After a refusal no created attribute is reported, so a caller can tell by the null that
      // nothing was made.
      EXPECT_EQ(nullptr, dialog.CreatedAttr());
      ExpectSameDeclaration(*before, Decl());
      continue;
    }
    ASSERT_TEXT_EQ("", refusal);
    ExpectSavedAndSound();
    ASSERT_NE(nullptr, dialog.CreatedAttr());
    EXPECT_EQ(owner, dialog.CreatedAttr()->IDT);
    TAttr& made = DeclAttr(owner, dialog.CreatedAttr()->IDA);
    EXPECT_EQ(c.Kind, TMetaConstructor::RelationKind(&made));
    // Without a target the relation points back to its owner, so the value type of an internal end
    // is the owner class itself.
    EXPECT_EQ(c.Target ? Rel.*c.Target : owner, made.AType->IDT);
    EXPECT_EQ(c.Elements, made.ElementCount);
    TAttr* opposite = MC().OppositeAttr(&DeclType(owner), made.IDA);
    ASSERT_NE(nullptr, opposite);
    // The refused case without a target has already left the loop body, so only the internal kind
    // gets here. Its opposite end must be the very attribute object found in the owner class, not
    // one in another class that merely has the same id.
    if (!c.Target) {
      EXPECT_TRUE(DeclType(owner).AttrByIDAOrNil(opposite->IDA) == opposite);
    }
  }
}

}  // namespace
}  // namespace kr::test
