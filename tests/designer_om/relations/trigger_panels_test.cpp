/*
 * Checks the attribute panels that edit relation triggers, narrow a reference's class, list
 * outgoing sockets and set a socket's priority. Loading tests call SetAttrAddr, then LoadValues,
 * and compare the controls with the declaration. Editing tests put a panel into a host dialog with
 * Host, queue the input steps before the modal loop starts, and afterwards read the live
 * declaration, the stored one, Errors and AlterationCount. The fixtures share a model extended
 * with relations, and SocketOrderTest adds one socket that it follows by its IDS.
 */
#include "designer_om/relations/trigger_panels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "attr_panel_steps.h"
#include "data/facade/om_global.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/decl_keeper_compare.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "relations_model.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_combos.h"
#include "support/text_print.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

// Collects the numeric choice behind each row in list order, so a comparison checks the order of
// the choices as well as the set.
std::vector<std::intptr_t> ItemData(TKRComboBox* combo) {
  std::vector<std::intptr_t> data;
  TKRTreeItemList* items = combo->GetItems();
  for (int i = 0; i < items->Count(); ++i)
    data.push_back(dynamic_cast<TKRTreeItem*>(items->GetItem(i))->Data);
  return data;
}

// Expands a mask into its set bit numbers in ascending order, the form ItemData returns. For
// example 0x0B is binary 1011 and gives {0, 1, 3}; a zero mask gives an empty list.
std::vector<std::intptr_t> MaskBits(std::uint8_t mask) {
  std::vector<std::intptr_t> bits;
  for (int bit = 0; bit < 8; ++bit)
    if ((mask >> bit) & 1) bits.push_back(bit);
  return bits;
}

std::vector<std::string> ItemTexts(TKRCustomTree* tree) {
  std::vector<std::string> texts;
  // The walk goes through NextItem, and an empty tree starts at nullptr, so GetItem(0) is not
  // asked of a tree without rows and the result is empty.
  for (TKRCustomTreeItem* item = tree->Items()->Count() ? tree->Items()->GetItem(0) : nullptr;
       item; item = item->NextItem())
    texts.push_back(dynamic_cast<TKRTreeItem*>(item)->Text());
  return texts;
}

class TriggerPanelsTest : public AttrPanelTest {
 protected:
  // Rel.Extend comes first because the extra relation joins Rel.Supplier and Rel.Part.
  // CreateRelationEnd returns the supplier's end; the part's end is then found through
  // OppositeIDAByIDT.
  void ExtendModel(TMetaConstructor& mc) override {
    Rel.Extend(mc, Model);
    // An inverse single relation: "Поставщик"."Главная деталь", its other end "Деталь"."Главный для".
    TAttr* out = mc.CreateRelationEnd(mc.GetDeclaration()->TypeByIDT(Rel.Supplier), 0, 0, 0, 0, 1,
                                      0, rkSingleInv, "Главный для", "Главная деталь",
                                      mc.GetDeclaration()->TypeByIDT(Rel.Part));
    SingleInv = {Rel.Supplier, out->IDA, Rel.Part, mc.OppositeIDAByIDT(Rel.Supplier, out->IDA)};
  }
  // Holds the supplier's end as First and the part's end as Second, so the trigger cases can read
  // it like the relations kept in Rel.
  TRelationsModel::TEnds SingleInv;

  // Makes a new address for each call; the tests hand it straight to SetAttrAddr as a temporary
  // and keep no copy.
  std::unique_ptr<TOMAttrAddr> Addr(std::int32_t idt, std::int32_t ida) {
    return std::make_unique<TOMAttrAddr>(idt, ida, 0);
  }
  // Runs the host dialog's modal loop inside one metadata update, as the attribute properties
  // dialog encloses its pages.
  int RunInUpdate(TKRPropHostDialog* dialog) {
    // Each way out closes this update: an exception cancels it and is rethrown, an entry in Errors
    // cancels it, and otherwise it is ended. An entry left in Errors from before the call would
    // cancel it too.
    OMGlobal().BeginUpdate();
    int result = 0;
    try {
      result = dialog->ShowModal();
    } catch (...) {
      OMGlobal().CancelUpdate();
      throw;
    }
    if (Errors.empty()) {
      OMGlobal().EndUpdate();
    } else {
      OMGlobal().CancelUpdate();
    }
    return result;
  }

  TRelationsModel Rel;
};

// --- Triggers -------------------------------------------------------------------------------------

struct TMaskCase {
  const char* name;
  std::int32_t TRelationsModel::TEnds::*idt;  // nullptr: a plain attribute of "Клиент"
  bool incoming;
  TRelationsModel::TEnds TRelationsModel::*ends;
  std::uint8_t del, deleted, absent;
};

// One panel serves every case, so LoadValues has to replace the previous choices; rows left over
// from the case before would break the comparison.
TEST_F(TriggerPanelsTest, CombosOfferTheChoicesOfTheRelationKindAndEnd) {
  using R = TRelationsModel;
  // Outgoing end / incoming end, by kind: 1 single, 2 embedding, 3 accordance, 4 chain,
  // 5 chaotic, 6 enumeration, 7 internal, 8 transfer, 9 inverse single.
  const TMaskCase cases[] = {
      {"single out", nullptr, false, &R::Single, 0x3B, 0x0F, 0x06},
      {"single in", nullptr, true, &R::Single, 0x1F, 0x0F, 0x06},
      {"embedding out", nullptr, false, &R::Embedding, 0x06, 0x08, 0x06},
      {"accordance out", nullptr, false, &R::Accordance, 0x3F, 0x0B, 0x02},
      {"accordance in", nullptr, true, &R::Accordance, 0x3F, 0x0F, 0x06},
      {"chain out", nullptr, false, &R::Chain, 0x3F, 0x0F, 0x06},
      {"chain in", nullptr, true, &R::Chain, 0x3F, 0x0F, 0x06},
      {"chaotic out", nullptr, false, &R::Chaotic, 0x3F, 0x0F, 0x06},
      {"chaotic in", nullptr, true, &R::Chaotic, 0x3F, 0x0F, 0x06},
      {"enumeration out", nullptr, false, &R::Enumeration, 0x3B, 0x0F, 0x06},
      {"enumeration in", nullptr, true, &R::Enumeration, 0x1F, 0x0F, 0x06},
      {"internal out", nullptr, false, &R::Internal, 0x3B, 0x0F, 0x06},
      {"internal in", nullptr, true, &R::Internal, 0x1F, 0x0F, 0x06},
      {"transfer out", nullptr, false, &R::Transfer, 0x3B, 0x0F, 0x06},
      {"transfer in", nullptr, true, &R::Transfer, 0x1F, 0x0F, 0x06},
      {"inverse single out", nullptr, false, nullptr, 0x09, 0x01, 0x01},
      {"inverse single in", nullptr, true, nullptr, 0x09, 0x01, 0x01},
  };
  // Panels used without a dialog are constructed with Desktop, while those passed to Host are
  // constructed without an argument.
  auto* panel = new TOMAttrTriggersPanel(Desktop.get());
  for (const TMaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    const R::TEnds& ends = c.ends ? Rel.*c.ends : SingleInv;
    const std::int32_t idt = c.incoming ? ends.SecondIDT : ends.FirstIDT;
    const std::int32_t ida = c.incoming ? ends.SecondIDA : ends.FirstIDA;
    // A zero IDA would mean that the model has no such end. ASSERT leaves the whole test here, not
    // just this case.
    ASSERT_NE(ida, 0);
    panel->SetAttrAddr(Addr(idt, ida));
    panel->LoadValues();
    EXPECT_EQ(ItemData(panel->DeleteCombo()), MaskBits(c.del));
    EXPECT_EQ(ItemData(panel->DeletedCombo()), MaskBits(c.deleted));
    EXPECT_EQ(ItemData(panel->AbsentCombo()), MaskBits(c.absent));
    // The stored choice is the selected one when offered.
    const TAttr& attr = DeclAttr(idt, ida);
    // The three arrays run in parallel: index 0 is the delete combo, 1 the deleted combo and 2 the
    // absent combo.
    const std::uint8_t stored[] = {attr.DelTrigger, attr.RstrDelTrgr, attr.RstrLackTrgr};
    const std::uint8_t masks[] = {c.del, c.deleted, c.absent};
    TKRComboBox* combos[] = {panel->DeleteCombo(), panel->DeletedCombo(), panel->AbsentCombo()};
    for (int i = 0; i < 3; ++i) {
      // A stored value outside the mask must leave the combo without a selection. With mask 0x06
      // and stored value 0, (0x06 >> 0) & 1 is 0, so Selected() has to be null although two
      // choices are listed.
      if ((masks[i] >> stored[i]) & 1) {
        // Stops the test before GetSelectedData is asked of a combo that has no selection.
        ASSERT_NE(combos[i]->Selected(), nullptr) << "combo " << i;
        EXPECT_EQ(combos[i]->GetSelectedData(), stored[i]) << "combo " << i;
      } else {
        EXPECT_EQ(combos[i]->Selected(), nullptr) << "combo " << i;
      }
    }
  }
  // A stored value beyond every choice (a damaged record) selects nothing.
  TAttr& damaged = DeclAttr(Rel.Chain.FirstIDT, Rel.Chain.FirstIDA);
  const std::uint8_t kept = damaged.DelTrigger;
  // The value is put directly into the live record, past the panel. The checks up to the restoring
  // line are EXPECTs, which do not return early, so the old value is put back even when one fails.
  damaged.DelTrigger = 200;
  panel->SetAttrAddr(Addr(Rel.Chain.FirstIDT, Rel.Chain.FirstIDA));
  panel->LoadValues();
  // Six rows are the six bits of 0x3F: the damaged value affects the selection but not the choices
  // offered.
  EXPECT_EQ(panel->DeleteCombo()->GetItems()->Count(), 6);
  EXPECT_EQ(panel->DeleteCombo()->Selected(), nullptr);
  damaged.DelTrigger = kept;
  // A plain attribute and a missing address offer nothing.
  panel->SetAttrAddr(Addr(Model.Client, Model.Name));
  // The delete combo still holds the six chain choices here, so a count of zero shows that loading
  // clears old rows.
  panel->LoadValues();
  for (TKRComboBox* combo : {panel->DeleteCombo(), panel->DeletedCombo(), panel->AbsentCombo()})
    EXPECT_EQ(combo->GetItems()->Count(), 0);
  // The combos are already empty by now; this step checks that loading copes with no address and
  // adds nothing.
  panel->SetAttrAddr(nullptr);
  panel->LoadValues();
  for (TKRComboBox* combo : {panel->DeleteCombo(), panel->DeletedCombo(), panel->AbsentCombo()})
    EXPECT_EQ(combo->GetItems()->Count(), 0);
}

// The two ends offer five texts each, but not the same five. The incoming mask 0x1F includes
// choice 2, deletion that leaves the objects linked; the outgoing mask 0x3B drops it and has
// choice 5, the one-sided uncoupling, instead.
TEST_F(TriggerPanelsTest, SingleRelationEndsOfferTheirDeleteTexts) {
  auto* panel = new TOMAttrTriggersPanel(Desktop.get());
  panel->SetAttrAddr(Addr(Rel.Single.SecondIDT, Rel.Single.SecondIDA));
  panel->LoadValues();
  std::vector<std::string> texts;
  panel->DeleteCombo()->GetStrings(texts);
  const std::vector<std::string> incoming = {
      "Отсутствие реакции", "Удаление объекта по ссылке",
      "Удаление объекта (ов) по ссылке, оставляя объекты связанными",
      "Ограничение удаления при наличии значения в ссылке", "Разрыв отношения"};
  EXPECT_EQ(texts, incoming);
  panel->SetAttrAddr(Addr(Rel.Single.FirstIDT, Rel.Single.FirstIDA));
  panel->LoadValues();
  // Emptied so that the second comparison does not depend on whether GetStrings replaces or
  // appends.
  texts.clear();
  panel->DeleteCombo()->GetStrings(texts);
  const std::vector<std::string> outgoing = {
      "Отсутствие реакции", "Удаление объекта по ссылке",
      "Ограничение удаления при наличии значения в ссылке", "Разрыв отношения",
      "Одностороннее расцепление"};
  EXPECT_EQ(texts, outgoing);
}

TEST_F(TriggerPanelsTest, ChosenTriggersAreWrittenInTheEnclosingUpdate) {
  const std::int32_t idt = Rel.Single.SecondIDT, ida = Rel.Single.SecondIDA;
  auto* panel = new TOMAttrTriggersPanel();
  panel->SetAttrAddr(Addr(idt, ida));
  auto dialog = Host(panel);
  // Read before the dialog runs, as the base for checking that three changed triggers count as one
  // alteration when written inside one update.
  const std::int32_t alterations = Decl().AlterationCount;
  ChooseSteps(panel->DeleteCombo(), 4);
  ChooseSteps(panel->DeletedCombo(), 3);
  // The number is the choice's data, not its row. This combo offers 1 and 2, so row index 1 would
  // store 2, while the test expects 1.
  ChooseSteps(panel->AbsentCombo(), 1);
  OkStep(dialog.get());
  EXPECT_EQ(RunInUpdate(dialog.get()), mrOk);
  EXPECT_TRUE(Errors.empty()) << (Errors.empty() ? "" : Utf8(Errors.front()));
  const TAttr& attr = DeclAttr(idt, ida);
  EXPECT_EQ(attr.DelTrigger, 4);
  EXPECT_EQ(attr.RstrDelTrgr, 3);
  EXPECT_EQ(attr.RstrLackTrgr, 1);
  EXPECT_EQ(Decl().AlterationCount, alterations + 1);
  ExpectStoredEqualsLive();
}

TEST_F(TriggerPanelsTest, ApplyWithoutAnAttributeOrAChangeWritesNothing) {
  // Outside any update: a write would be refused by the closed constructor.
  const std::unique_ptr<TDeclaration> before = Stored();
  for (bool withAddr : {false, true}) {
    SCOPED_TRACE(withAddr ? "unchanged attribute" : "no attribute");
    auto* panel = new TOMAttrTriggersPanel();
    // In the first pass SetAttrAddr is not called at all, so OK is pressed on a panel that never
    // had an address.
    if (withAddr) panel->SetAttrAddr(Addr(Rel.Chain.FirstIDT, Rel.Chain.FirstIDA));
    auto dialog = Host(panel);
    OkStep(dialog.get());
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    EXPECT_TRUE(Errors.empty()) << (Errors.empty() ? "" : Utf8(Errors.front()));
  }
  ExpectSameDeclaration(*RoundTrip(Decl()), *before);
}

// --- Reference redefinition -----------------------------------------------------------------------

TEST_F(TriggerPanelsTest, RedefinitionComboIsRootedAtTheDeclaredClass) {
  auto* panel = new TOMRedefineRefPanel(Desktop.get());
  panel->SetAttrAddr(Addr(Model.Order, OrderGift));
  panel->LoadValues();
  EXPECT_TEXT_EQ(panel->BaseData()->Text().Text(), "Товар");
  TKRTypeHierarchyCombo* combo = panel->ClassCombo();
  EXPECT_EQ(ItemTexts(combo->List()),
            (std::vector<std::string>{"Товар", "Книга", "Учебник", "Диск"}));
  // The list starts at the declared class "Товар", while the selection is the narrower class the
  // reference has now. Rooting the list at the current class would hide the wider choices.
  ASSERT_NE(combo->GetSelectedType(), nullptr);
  EXPECT_EQ(combo->GetSelectedType()->IDT, Book);
}

TEST_F(TriggerPanelsTest, RedefinedClassIsSavedAndReloadsEqual) {
  // The reference as declared, and inherited by a subclass that narrows it there alone.
  struct TCase {
    const char* name;
    std::int32_t idt;
    std::int32_t chosen;
  };
  // The order matters: the first case narrows the reference in Order to Textbook, the second
  // narrows it in Urgent to Disc, and the check after the loop needs the first result to be still
  // there.
  const TCase cases[] = {{"own reference", Model.Order, Textbook},
                         {"inherited reference", Rel.Urgent, Disc}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* panel = new TOMRedefineRefPanel();
    panel->SetAttrAddr(Addr(c.idt, OrderGift));
    auto dialog = Host(panel);
    // The row is found by a callable, so the lookup happens when the step runs, not while the
    // steps are being queued.
    ChooseItemSteps(panel->ClassCombo(), [panel, &c]() -> TKRCustomTreeItem* {
      TOMTypeAddr chosen(c.chosen);
      return FindEntityTreeItem(*panel->ClassCombo()->List(), &chosen);
    });
    OkStep(dialog.get());
    // There is no RunInUpdate here: unlike the trigger test, this one expects the choice to be
    // saved without an enclosing update.
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    ASSERT_TRUE(Errors.empty()) << Utf8(Errors.front());
    EXPECT_EQ(TDeclEntity::GetID(DeclAttr(c.idt, OrderGift).ValueType()), c.chosen);
    ExpectStoredEqualsLive();
  }
  // The ancestor's narrowing stays as it was after the subclass's own.
  EXPECT_EQ(TDeclEntity::GetID(DeclAttr(Model.Order, OrderGift).ValueType()), Textbook);
}

// --- Outgoing connections and the order of sockets ------------------------------------------------

TEST_F(TriggerPanelsTest, OutgoingListShowsOnlyLiveOutgoingSockets) {
  const std::int32_t idt = Rel.Single.FirstIDT, ida = Rel.Single.FirstIDA;
  std::vector<std::string> expected;
  TSocket* socket = nullptr;
  const TAttr& attr = DeclAttr(idt, ida);
  int incoming = 0;
  // NextSocket moves the pointer on from its null start and returns false at the end. Because the
  // advance is in the loop condition, the continue below cannot repeat a socket.
  while (attr.NextSocket(socket, 0)) {
    if (socket->IsIn()) ++incoming;
    if (!socket->IsOut() || socket->Deleted) continue;
    std::string text;
    MC().ConnectionsText(idt, ida, text, false, socket->IDS);
    expected.push_back(text);
  }
  // Without a row to expect, the comparison below would also pass for a panel that lists nothing.
  ASSERT_FALSE(expected.empty());
  auto* panel = new TOMAttrOutSocketsPanel(Desktop.get());
  panel->SetAttrAddr(Addr(idt, ida));
  panel->LoadValues();
  EXPECT_EQ(ItemTexts(panel->List()), expected);
  panel->SetAttrAddr(nullptr);
  panel->LoadValues();
  EXPECT_TRUE(ItemTexts(panel->List()).empty());
}

// Works on the first socket, in processing order, of the single relation's incoming end. The
// socket is remembered by its IDS because a new priority can move its row.
class SocketOrderTest : public TriggerPanelsTest {
 protected:
  void SetUp() override {
    TriggerPanelsTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so the failure has to be
    // checked here before the model is used.
    if (HasFatalFailure()) return;
    IDT = Rel.Single.SecondIDT;
    IDA = Rel.Single.SecondIDA;
    TSocket* socket = nullptr;
    ASSERT_TRUE(DeclAttr(IDT, IDA).NextOrderedSocket(socket));
    IDS = socket->IDS;
  }
  // The panel in a host dialog; the first socket's row is clicked, the priority typed and the
  // action's button clicked.
  void SetPriorityByInput(const std::string& text) {
    auto* panel = new TOMAttrSequencePanel();
    Panel = panel;
    panel->SetAttrAddr(Addr(IDT, IDA));
    auto dialog = Host(panel);
    // The panel is taller than the screen: the dialog is moved to its top left corner so that
    // the list and the priority row can be clicked, and it is closed by its modal result.
    Step([&dialog] { dialog->SetBounds(0, 0, dialog->Width(), dialog->Height()); });
    // The row of the socket: rows follow the processing order, which the priority changes.
    ClickRowSteps(panel->List(), [this, panel]() -> TKRCustomTreeItem* {
      TKRTreeItemList* items = panel->List()->Items();
      for (int i = 0; i < items->Count(); ++i) {
        // The cast gives null for a row whose data object is not a socket address, and such rows
        // are skipped.
        auto* address = dynamic_cast<TOMSocketAddr*>(items->GetItem(i)->DataObject());
        if (address && address->IDS == IDS) return items->GetItem(i);
      }
      return nullptr;
    });
    TypeSteps(panel->PriorityEdit(), text);
    ClickControlStep(panel->PriorityButton());
    // The texts are copied while the dialog is still open, since the dialog ends with this
    // function and the tests read Rows afterwards.
    Step([this, panel] { Rows = ItemTexts(panel->List()); });
    // Closing with mrCancel shows that the priority is committed by the panel's own button and
    // does not wait for the dialog's OK.
    Step([&dialog] { dialog->SetModalResult(mrCancel); });
    dialog->ShowModal();
  }
  // Reads the priority from a declaration obtained anew through Stored(), so a change made to the
  // live object alone would not satisfy the check.
  std::int8_t StoredPriority() {
    std::unique_ptr<TDeclaration> stored = Stored();
    TAttr* attr = stored->TypeByIDT(IDT)->AttrByIDAOrNil(IDA);
    return attr->Sockets->SocketByIDS(IDS)->Priority;
  }

  std::int32_t IDT = 0, IDA = 0, IDS = 0;
  TOMAttrSequencePanel* Panel = nullptr;
  std::vector<std::string> Rows;
};

TEST_F(SocketOrderTest, PrioritiesInRangeAreCommittedAndShown) {
  struct TCase {
    const char* text;
    int priority;
    const char* prefix;  // the row's start: the priority right-aligned in two places
  };
  // The prefix pads to two places: 5 becomes " 5" and 0 becomes " 0", while 127 and -127 are
  // longer and get no padding. Each case differs from the one before, so each is a real change,
  // including the return from 5 to 0.
  for (const TCase& c : {TCase{"-127", -127, "-127:   "}, TCase{"127", 127, "127:   "},
                         TCase{"5", 5, " 5:   "}, TCase{"0", 0, " 0:   "}}) {
    SCOPED_TRACE(c.text);
    // Errors keeps its entries between passes, so it is emptied before each input.
    Errors.clear();
    SetPriorityByInput(c.text);
    ASSERT_TRUE(Errors.empty()) << Utf8(Errors.front());
    TSocket* socket = DeclAttr(IDT, IDA).Sockets->SocketByIDS(IDS);
    EXPECT_EQ(socket->Priority, c.priority);
    EXPECT_EQ(StoredPriority(), c.priority);
    ExpectStoredEqualsLive();
    // The reloaded list shows the priority in front of the socket's row.
    const std::string ids = "(IDS=" + std::to_string(IDS) + ")";
    int shown = 0;
    for (const std::string& row : Rows) {
      // Looks for the row that ends with the socket's id. The length test must come first, because
      // the unsigned subtraction would wrap for a shorter row. With the opening "(IDS=" in the
      // suffix, id 2 does not match a row of id 12.
      if (row.size() < ids.size() || row.compare(row.size() - ids.size(), ids.size(), ids) != 0)
        continue;
      ++shown;
      EXPECT_EQ(row.rfind(c.prefix, 0), 0u) << Utf8(row);
    }
    // Exactly one row must match; with none, the prefix check in the loop would never have run.
    EXPECT_EQ(shown, 1);
  }
}

TEST_F(SocketOrderTest, PrioritiesOutOfRangeOrNoNumberAreRefusedAndNothingIsWritten) {
  // A stored priority first, so that a wrapped write would show.
  SetPriorityByInput("7");
  ASSERT_TRUE(Errors.empty());
  const std::int32_t alterations = Decl().AlterationCount;
  struct TCase {
    const char* text;
    const char* error;
  };
  // Kept in eight signed bits, 128 would become -128 and 200 would become -56, both different from
  // the stored 7. -128 would fit the type but lies outside the symmetric range. 99999999999 is too
  // large for a 32-bit integer and gets the same error as "abc", not the range error.
  for (const TCase& c : {TCase{"128", kSocketPriorityRange}, TCase{"-128", kSocketPriorityRange},
                         TCase{"200", kSocketPriorityRange},
                         TCase{"99999999999", "'99999999999' не является целым числом"},
                         TCase{"abc", "'abc' не является целым числом"}}) {
    SCOPED_TRACE(c.text);
    Errors.clear();
    SetPriorityByInput(c.text);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TEXT_EQ(Errors[0], c.error);
    EXPECT_EQ(DeclAttr(IDT, IDA).Sockets->SocketByIDS(IDS)->Priority, 7);
    EXPECT_EQ(StoredPriority(), 7);
    // An unchanged count also rules out a write that put the same 7 back.
    EXPECT_EQ(Decl().AlterationCount, alterations);
  }
}

TEST_F(SocketOrderTest, ActionWithoutASelectedSocketDoesNothing) {
  auto* panel = new TOMAttrSequencePanel(Desktop.get());
  panel->SetAttrAddr(Addr(IDT, IDA));
  panel->LoadValues();
  // Until something is typed, the edit holds this prompt with the allowed range.
  EXPECT_TEXT_EQ(panel->PriorityEdit()->Text().Text(), "введите приоритет: -127..127");
  const std::int32_t alterations = Decl().AlterationCount;
  // 3 is a valid priority, so the missing selection is the one reason left for SetPriority to
  // write nothing. It is called directly, without a dialog or a click.
  panel->PriorityEdit()->Text().SetText("3");
  panel->SetPriority();
  EXPECT_EQ(Decl().AlterationCount, alterations);
}

}  // namespace
}  // namespace kr::test
