// The attribute data part over the fixture's local session (a user's, in run mode): reading the
// current and other rows, the write road with unchanged values and select-based parts, the
// filter and search by typed text, the edit reference and its selection options, the actions'
// visibility, clearing, recalculation, the object form, sorting and the stored record.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "components_fixture.h"
#include "test_field.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/values/list_values.h"
#include "data/values/value_tree.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/base/ds_options.h"
#include "datasources/base/ds_sorting.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/filters/ds_filter.h"
#include "data/facade/om_global.h"
#include "foundation/cells/cell_tree.h"
#include "functionals/outputs/out_text.h"
#include "functionals/registry/func_manager.h"
#include "metadata/model/decl_type.h"
#include "foundation/cells/obj_maker.h"
#include "platform/engine_services.h"
#include "platform/format.h"
#include "runtime/base/om_value.h"
#include "runtime/omui/attr_path.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/setting/setting_options.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Tests build list sources with Source(), bind parts to them with Part(), act on the part and then
// check the result through separate reader parts (CurrentText, RowTexts), so the expected text
// comes from the source and not from whatever the part under test still holds. The raw pointers
// handed out stay valid while their owner stays in Sources or Parts: growth of the vectors moves
// the owners, not the objects.
class DPAttrTest : public test::ComponentsTest {
 protected:
  // The kind is chosen in the constructor because gtest runs SetUp afterwards; SetUp then asserts
  // that the session really is in run mode.
  DPAttrTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::ComponentsTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // lines below would go on with a session that may not be there.
    if (HasFatalFailure()) return;
    Group = dynamic_cast<TDSClGroup*>(Session()->GetDSGroup());
    ASSERT_NE(nullptr, Group);
    ASSERT_TRUE(Session()->IsRunMode());
  }
  void TearDown() override {
    // Parts leave their sources' context lists before the sources go.
    Parts.clear();
    Sources.clear();
    test::ComponentsTest::TearDown();
  }

  // A list of the class's objects (ten rows a page).
  TClDataSource* Source(std::int32_t idt) {
    // The owner is stored before the cast, so an object of an unexpected class is still released
    // with the others. EXPECT is used because a fatal ASSERT cannot return from a function that
    // has a result; the failure is reported and the caller gets nullptr.
    Sources.push_back(Session()->CreateDataSource());
    auto* source = dynamic_cast<TClDataSource*>(Sources.back().get());
    EXPECT_NE(nullptr, source);
    if (!source) return nullptr;
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    source->SetIsList(true);
    source->SetPageSize(10);
    return source;
  }
  // A part on the source showing the address, the source re-read.
  TDPAttr* Part(TClDataSource* source, const TOMAttrAddr& address, bool list = false) {
    // The session, source and list mode are set before UpdateContext, and the refresh comes last,
    // so the first read already runs with all of them. The part stays owned by Parts; callers get
    // a plain pointer.
    Parts.push_back(TDPAttr::CreateFor(address));
    TDPAttr* part = Parts.back().get();
    part->SetSession(Session());
    part->SetDataSource(source);
    part->SetListMode(list);
    part->UpdateContext();
    Group->RefreshAll();
    Run();
    return part;
  }
  // "Клиент.Имя" of an order: the client's name over the order's reference.
  TOMAttrAddr OrderClientName() const {
    // The constructor names the attribute shown at the end of the path, and AddStep puts in the
    // reference that leads to it from the order.
    TOMAttrAddr address(Model.Order, Model.ClientName, 0);
    address.AddStep(Model.OrderClient, 0);
    return address;
  }
  TOMAttrAddr OrderClientRef() const { return TOMAttrAddr(Model.Order, Model.OrderClient, 0); }
  // The name of the client in the current row, read by a part of its own.
  std::string CurrentText(TClDataSource* source, const TOMAttrAddr& address) {
    // The reader is new on each call and has read nothing before, so its text cannot be a leftover
    // of an earlier read or of a typed value. It is destroyed on return and thus leaves the source
    // before the source can go.
    auto reader = TDPAttr::CreateFor(address);
    reader->SetSession(Session());
    reader->SetDataSource(source);
    reader->UpdateContext();
    Group->RefreshAll();
    return reader->GetValueText();
  }
  // The texts of the address in every row, read by a part of its own serving a list.
  std::vector<std::string> RowTexts(TClDataSource* source, const TOMAttrAddr& address) {
    auto reader = TDPAttr::CreateFor(address);
    reader->SetSession(Session());
    reader->SetDataSource(source);
    reader->SetListMode(true);
    reader->UpdateContext();
    Group->RefreshAll();
    // Reading by row number needs the current-row mode off; SetRow then picks rows counted from 0,
    // so with the three clients the loop reads rows 0, 1 and 2.
    reader->SetIsCurrentRow(false);
    std::vector<std::string> texts;
    for (int row = 0; row < source->Selection().GetRowCount(); ++row) {
      reader->SetRow(row);
      texts.push_back(reader->GetValueText());
    }
    return texts;
  }
  // Records the part's selection starts.
  struct TStarts {
    std::vector<std::string> Actions;
    void Watch(TDPAttr* part) {
      part->OnSettingStarted = [this](TCustomDataPart*, TDPAction* action) {
        // A start without an action is recorded as "<nil>", so it still shows up in the comparison
        // instead of crashing the handler.
        Actions.push_back(action ? action->Name() : "<nil>");
      };
    }
  };

  TDSClGroup* Group = nullptr;
  // Declared before Parts on purpose of order: members are destroyed in reverse, so parts go
  // before sources here too, as in TearDown.
  std::vector<std::unique_ptr<TScenarioDataSource>> Sources;
  std::vector<std::unique_ptr<TDPAttr>> Parts;
};

// --- Reading and writing -------------------------------------------------------------------------

TEST_F(DPAttrTest, TypingWritesOnlyAChangedValueUnlessUnchangedValuesApply) {
  // The cases share one source and one part and must run in this order. Case 1 types the "Иванов"
  // just read and nothing opens; case 2 types the same with unchanged values applied and a
  // modification opens; case 3 writes "Смирнов"; case 4 types it again and is skipped, which shows
  // that the comparison follows the last written value and not the one first read.
  struct Case {
    const char* what;
    bool applyUnchanged;
    const char* typed;
    bool written;
  };
  const Case cases[] = {
      {"the value read again", false, "Иванов", false},
      {"the value read again, unchanged values applied", true, "Иванов", true},
      {"another value", false, "Смирнов", true},
      {"the value just written", false, "Смирнов", false},
  };
  TClDataSource* clients = Source(Model.Client);
  TDPAttr* part = Part(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0));
  part->SetAutoApply(false);  // a write leaves the modification open, which shows it
  ASSERT_TEXT_EQ("Иванов", part->GetValueText());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    part->SetApplyUnchanged(c.applyUnchanged);
    part->SetValueText(c.typed);
    EXPECT_EQ(c.written, clients->IsModifying());
    // EndModify with true applies the modification, while false as first argument cancels it. It
    // must be closed here, or IsModifying would still be true in the next case and hide whether
    // that case wrote anything.
    if (clients->IsModifying()) clients->EndModify(true, false);
    Run();
  }

  EXPECT_TEXT_EQ("Смирнов", CurrentText(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0)));

  // With AutoApply the write is applied at once.
  part->SetAutoApply(true);
  part->SetValueText("Кузнецов");
  EXPECT_FALSE(clients->IsModifying());
  EXPECT_TEXT_EQ("Кузнецов", CurrentText(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0)));
}

// The third text starts with a valid number but goes on with letters, so the whole text has to be
// a number, not just its beginning. The empty text is refused as well, not taken as a request to
// clear.
TEST_F(DPAttrTest, ATypedTextThatIsNoValueOfTheFieldIsRefusedByTheFieldsNameInRussian) {
  // The order's "Сумма" is a number: a text that is none is refused before anything is written,
  // and the refusal names the field the user typed into.
  const TOMAttrAddr total(Model.Order, Model.OrderTotal, 0);
  TClDataSource* orders = Source(Model.Order);
  TDPAttr* part = Part(orders, total);
  part->SetAutoApply(true);
  const std::string before = part->GetValueText();
  ASSERT_FALSE(before.empty());
  for (const char* typed : {"", "abc", "12,5 руб"}) {
    SCOPED_TRACE(typed);
    EXPECT_THROW_MSG(part->SetValueText(typed), plat::EConvertError,
                     std::string("Поле \"Сумма\": '") + typed + "' не является числом");
    EXPECT_FALSE(orders->IsModifying());
    // With AutoApply on, a write would open and close its modification within the call, so
    // IsModifying alone could miss it. Reading the value back through another part covers that
    // case.
    EXPECT_TEXT_EQ(before, CurrentText(orders, total));
  }
  // The comma is the decimal separator here. The accepted value also shows that the three refusals
  // left the part usable.
  part->SetValueText("7,5");
  EXPECT_TEXT_EQ("7,5", CurrentText(orders, total));
}

TEST_F(DPAttrTest, AValueReadFromAnotherRowIsNeverTakenForTheCurrentValue) {
  TClDataSource* clients = Source(Model.Client);
  // The part serves a list, so that one part can read several rows in turn, as a grid column does.
  TDPAttr* part = Part(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0), true);
  ASSERT_TEXT_EQ("Иванов", part->GetValueText());
  const std::vector<std::string> rows = RowTexts(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0));
  ASSERT_EQ(3u, rows.size());
  ASSERT_TEXT_EQ("Петров", rows[1]);

  // A grid column reads row 2, then the current row's value is typed as row 2's text.
  part->SetIsCurrentRow(false);
  part->SetRow(1);
  ASSERT_TEXT_EQ("Петров", part->GetValueText());
  // The part has last read "Петров" from row 1, while the current row holds "Иванов". If the typed
  // text were compared with the last text read, both would be "Петров" and the write would be
  // dropped.
  part->SetIsCurrentRow(true);
  part->SetAutoApply(true);
  part->SetValueText("Петров");
  EXPECT_TEXT_EQ("Петров", CurrentText(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0)))
      << "the write was skipped as unchanged";
}

// The part shows a name but edits the reference behind it. A changed text starts a selection,
// except that an empty text clears the reference when an attribute option exists and says the
// value is not required. With no option at all, emptying behaves as if the value were required.
TEST_F(DPAttrTest, ASelectBasedPartClearsOrSelectsByTheAttributeOption) {
  // The order's client (over the order's reference) typed into or emptied; a selection may
  // write the reference it finds, so each case starts from what the first order shows.
  enum TOption { kNone, kOptional, kRequired };
  struct Case {
    const char* what;
    const char* typed;  // nullptr: the value shown, typed again
    TOption option;
    bool selects;
    bool cleared;
  };
  const Case cases[] = {
      {"unchanged", nullptr, kNone, false, false},
      {"another name", "Петров", kOptional, true, false},
      {"emptied, value required", "", kRequired, true, false},
      {"emptied, no option", "", kNone, true, false},
      {"emptied, value not required", "", kOptional, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TClDataSource* orders = Source(Model.Order);
    // For kNone no option object is added, which is a different case from an option that is
    // present and not required: the first selects on an empty text, the second clears.
    if (c.option != kNone) {
      auto option = std::make_unique<TDSAttrOption>();
      option->SetAttrAddr(std::make_unique<TOMAttrAddr>(OrderClientRef()));
      option->SetRequired(c.option == kRequired);
      orders->AttrOptions().Add(std::move(option));
      // The option is added and flushed before the part is bound and refreshed, so it is already
      // in place when the text is typed.
      orders->FlushAttrOptions();
    }
    TDPAttr* part = Part(orders, OrderClientName());
    part->SetEditMethod(dpaeFindAndSelect);
    ASSERT_TRUE(part->IsSelectBased());
    const std::string shown = part->GetValueText();
    ASSERT_FALSE(shown.empty());
    TStarts starts;
    starts.Watch(part);
    bool raised = false;
    try {
      // The condition is tested first, so a std::string is not built from a null pointer; for
      // nullptr the text read from the part is typed back.
      part->SetValueText(c.typed ? c.typed : shown);
    } catch (const std::exception&) {
      raised = true;  // a selection ends the edit
    }
    // The exception and the selection go together: a case that selects must raise, and a case that
    // clears or changes nothing must return normally. The recorded action name then tells that it
    // was "Select" that started.
    EXPECT_EQ(c.selects, raised);
    EXPECT_EQ(c.selects ? std::vector<std::string>{"Select"} : std::vector<std::string>{},
              starts.Actions);
    if (!c.typed) {
      EXPECT_FALSE(orders->IsModifying()) << "an unchanged value began a modification";
    }
    // This also covers the selecting cases: after an empty text that led to a selection the order
    // must still show a client name.
    EXPECT_EQ(c.cleared, CurrentText(orders, OrderClientName()).empty());
    // A modification left open, as by a selection that was started, is cancelled so that it does
    // not reach the order the next case begins from.
    if (orders->IsModifying()) orders->EndModify(false, false);
  }
}

// The question to the server is the edit address in the part's context, and the answer comes with
// a refresh. No address means no answer, and no answer counts as not editable, which is why the
// "always" mode ends in false just like "never".
TEST_F(DPAttrTest, EditabilityIsTheServersAnswerForTheEditAddress) {
  struct Case {
    const char* what;
    TDPEditMode mode;
    bool asks;  // the context carries an edit address
    bool editable;
  };
  const Case cases[] = {
      {"automatic", dpemAuto, true, true},
      {"never", dpemAlwaysOff, false, false},
      {"always: no question is sent, so no", dpemAlwaysOn, false, false},
  };
  TClDataSource* clients = Source(Model.Client);
  TDPAttr* part = Part(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    part->SetEditMode(c.mode);
    // The refresh belongs inside the loop: without it the part would still hold the answer given
    // for the previous mode.
    Group->RefreshAll();
    EXPECT_EQ(c.asks, part->Context().EditAddr() != nullptr);
    EXPECT_EQ(c.editable, part->IsEditable());
    EXPECT_EQ(c.editable, part->CanEdit());
  }
  part->SetDataSource(nullptr);
  // The mode is put back to automatic first, so the false below comes from the absent source and
  // not from the "always" mode the last case left behind.
  part->SetEditMode(dpemAuto);
  EXPECT_FALSE(part->IsEditable());
}

// A direct edit goes into the object without opening a modification, so OnValueApplied and a fresh
// read are what show that it happened. The counter goes to 1 for the typed text and to 2 for
// SetValue, one event for each write.
TEST_F(DPAttrTest, ADirectEditWritesWithoutAModificationAndSetValueWritesAGivenObject) {
  TClDataSource* clients = Source(Model.Client);
  TDPAttr* part = Part(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0));
  int applied = 0;
  part->OnValueApplied = [&](TCustomDataPart*) { ++applied; };
  part->SetDirectEdit(true);
  EXPECT_FALSE(part->AutoModify());
  part->SetValueText("Смирнов");
  EXPECT_FALSE(clients->IsModifying());
  EXPECT_EQ(1, applied);
  EXPECT_TEXT_EQ("Смирнов", CurrentText(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0)));

  // Another object than the current one, without a modification.
  std::unique_ptr<TAtomVal> value = TAtomVal::CreateAtom(TAtomString::CreateStr("Кузнецов"), nullptr);
  // The current row is still the first client. The address names Petrov, so the value has to land
  // on his object and leave the current one alone.
  part->SetValue(TOMDObjAddr::CreateByID(Model.Petrov).get(), value.get());
  EXPECT_EQ(2, applied);
  EXPECT_FALSE(clients->IsModifying());
  // The first row has the typed name, the second the one given to SetValue, and the third is
  // untouched. The rows keep their places although the names changed.
  EXPECT_EQ((std::vector<std::string>{"Смирнов", "Кузнецов", "Сидоров"}),
            RowTexts(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0)));
}

// Which address a part answers to depends on its edit method: when typing it is the attribute
// shown, when selecting it is the reference to be written. The same two addresses are signalled
// under both methods, so each must fire once and stay silent once.
TEST_F(DPAttrTest, ARequiredFieldSignalReachesThePartOfItsAddress) {
  struct Case {
    const char* what;
    TDPAEditMethod method;
    TOMAttrAddr signalled;
    bool fires;
  };
  const Case cases[] = {
      {"typed: its attribute", dpaeDirect, OrderClientName(), true},
      {"typed: the reference", dpaeDirect, OrderClientRef(), false},
      {"selecting: the reference", dpaeSelect, OrderClientRef(), true},
      {"selecting: its attribute", dpaeSelect, OrderClientName(), false},
  };
  TClDataSource* orders = Source(Model.Order);
  TDPAttr* part = Part(orders, OrderClientName());
  int fired = 0;
  part->OnRequiredField = [&](TCustomDataPart*) { ++fired; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The part and its handler are shared by the cases, so the count starts again from 0 in each.
    fired = 0;
    part->SetEditMethod(c.method);
    // The signal carries an integer, so the address travels as its pointer value. The case it
    // points to is alive for the whole call.
    orders->RequiredFieldSignal().Emit(reinterpret_cast<std::intptr_t>(&c.signalled));
    EXPECT_EQ(c.fires ? 1 : 0, fired);
  }
}

// --- Search and filter ---------------------------------------------------------------------------

TEST_F(DPAttrTest, FindTextLocatesFiltersOrDropsTheFilter) {
  // One part goes through the ways of FindText in turn: a plain text moves the current row, a text
  // with "*" installs a filter, a new masked text replaces that filter, and the empty text removes
  // it. The result tells whether a row was found, except that dropping the filter also answers
  // true.
  TClDataSource* clients = Source(Model.Client);
  TDPAttr* part = Part(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0));
  ASSERT_EQ((std::vector<std::string>{"Иванов", "Петров", "Сидоров"}),
            RowTexts(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0)));

  // A plain text locates the first match.
  EXPECT_TRUE(part->FindText("Петров"));
  Run();
  // The text is read from the part's current row, so "Петров" here proves that the search moved
  // the row and did not merely report a match.
  EXPECT_TEXT_EQ("Петров", part->GetValueText());
  EXPECT_FALSE(part->FindText("Никто"));
  // Neither the hit nor the miss of a plain search may leave a filter behind.
  EXPECT_FALSE(part->HasFilter());

  // A text with "*" filters the list by ">=" on the text as typed.
  EXPECT_TRUE(part->FindText("П*"));
  Run();
  EXPECT_TRUE(part->HasFilter());
  const std::vector<std::string> filtered =
      RowTexts(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0));
  EXPECT_NE(filtered.end(), std::find(filtered.begin(), filtered.end(), "Петров"));
  EXPECT_EQ(filtered.end(), std::find(filtered.begin(), filtered.end(), "Иванов"));
  // A new text replaces the filter's; one that no row passes answers false.
  EXPECT_FALSE(part->FindText("Я*"));
  // The earlier "П*" filter must be gone: had the new one been added beside it, the count would be
  // 2. The filter stays installed even though no row passes it.
  EXPECT_EQ(1, clients->ExtraFilterCount());
  // The formula's own characters in the text are taken as text.
  EXPECT_NO_THROW(EXPECT_FALSE(part->FindText("Я\"}|\\{*")));

  // The empty text drops the filter and re-reads the list.
  EXPECT_TRUE(part->FindText(""));
  Run();
  EXPECT_FALSE(part->HasFilter());
  EXPECT_EQ(nullptr, clients->ExtraFilter(0));
  EXPECT_EQ(3u, RowTexts(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0)).size());

  // Only text attributes filter.
  TClDataSource* orders = Source(Model.Order);
  TDPAttr* total = Part(orders, TOMAttrAddr(Model.Order, Model.OrderTotal, 0));
  // The text needs the "*" to take the filter road, since a plain one would only search. The
  // refusal has to come before a filter is put on the source, which the next check confirms.
  EXPECT_THROW_MSG(total->FindText("1*"), plat::Exception, kFilterTextOnly);
  EXPECT_FALSE(total->HasFilter());
}

// The filter is the part's, but it sits in the source's list, so the part must take it out on
// three occasions: ClearFilter, a change of source, and its own destruction. Left behind, it would
// keep narrowing the list for everyone else who reads the source.
TEST_F(DPAttrTest, TheOwnFilterLeavesTheSourceWithThePartAndOnClear) {
  TClDataSource* clients = Source(Model.Client);
  TDPAttr* part = Part(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0));
  ASSERT_TRUE(part->FindText("П*"));
  part->ClearFilter();
  EXPECT_FALSE(part->HasFilter());
  EXPECT_EQ(3u, RowTexts(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0)).size());

  ASSERT_TRUE(part->FindText("П*"));
  // Another source: the filter leaves the old one.
  TClDataSource* other = Source(Model.Client);
  part->SetDataSource(other);
  EXPECT_FALSE(part->HasFilter());
  EXPECT_EQ(nullptr, clients->ExtraFilter(0));
  ASSERT_TRUE(part->FindText("П*"));
  // This destroys the part, so its pointer must not be used from here on; the source stays alive
  // in Sources and can still be asked.
  Parts.clear();
  EXPECT_EQ(nullptr, other->ExtraFilter(0)) << "a freed part's filter stayed on the source";
}

// --- A source that goes before its part ------------------------------------------------------------

// A form's sources may go before its fields (a source deleted in the designer, a view torn down,
// a field switched to another source and the old one freed): the part then reads nothing from
// the freed source, reports no filter on it, takes a new source and is freed cleanly.
TEST_F(DPAttrTest, ASourceFreedBeforeThePartIsNeverReachedAgain) {
  struct Case {
    const char* what;
    bool switchFirst;  // the part is moved to another source before the old one goes
  };
  const TOMAttrAddr name(Model.Client, Model.ClientName, 0);
  for (const Case& c : {Case{"freed while bound", false}, Case{"freed after a switch", true}}) {
    SCOPED_TRACE(c.what);
    TClDataSource* doomed = Source(Model.Client);
    TDPAttr* part = Part(doomed, name, true);
    ASSERT_FALSE(part->GetValueText().empty());
    ASSERT_TRUE(part->FindText("П*"));
    ASSERT_TRUE(part->HasFilter());
    TClDataSource* other = Source(Model.Client);
    if (c.switchFirst) part->SetDataSource(other);
    // The source is found by its pointer and erased while the part lives, the reverse of the order
    // TearDown keeps. The pointer to it is not used after the erase.
    const auto found = std::find_if(Sources.begin(), Sources.end(),
                                    [doomed](const auto& each) { return each.get() == doomed; });
    ASSERT_NE(Sources.end(), found);
    Sources.erase(found);

    EXPECT_FALSE(part->HasFilter());
    // Freed while bound, the part must have let go of the source in both places that hold it, the
    // part and its context. After a switch both must keep the new source: the end of the old one
    // must not unbind it.
    EXPECT_EQ(c.switchFirst ? other : nullptr, part->DataSource());
    EXPECT_EQ(c.switchFirst ? other : nullptr, part->Context().DataSource());
    // ResetCache, RefreshState and ClearFilter are called with the old source already gone; each
    // would reach into freed memory if the part still kept a pointer or a filter registered there.
    part->ResetCache();
    if (!c.switchFirst) EXPECT_TEXT_EQ("", part->GetValueText());
    part->RefreshState();
    part->ClearFilter();

    // A new source is taken as on a fresh part: its list holds the context, filters go there.
    part->SetDataSource(other);
    EXPECT_EQ(other, part->Context().DataSource());
    ASSERT_TRUE(part->FindText("П*"));
    EXPECT_EQ(1, other->ExtraFilterCount());
    Group->RefreshAll();
    Run();
    EXPECT_FALSE(part->GetValueText().empty());
    // Both lists are emptied, parts first, so that the next case starts without anything left from
    // this one.
    Parts.clear();
    EXPECT_EQ(nullptr, other->ExtraFilter(0)) << "a freed part's filter stayed on the source";
    Sources.clear();
  }
}

// ">=" between two texts is a mask match: the name holds every piece of the mask in any letter
// case, wherever it stands; the VIP client, of a subclass, is filtered as the others.
TEST_F(DPAttrTest, TextFiltersMatchTheMaskOnObjectsOfSubclassesToo) {
  const TOMAttrAddr name(Model.Client, Model.ClientName, 0);
  struct Case {
    const char* mask;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"ов", {"Иванов", "Петров", "Сидоров"}},
      {"с*", {"Сидоров"}},
      {"А", {"Иванов"}},
      {"р*в", {"Петров", "Сидоров"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    TClDataSource* clients = Source(Model.Client);
    clients->SetUserFilterText(std::string("%{Имя} >= \"") + c.mask + "\"");
    clients->SetUserFilterUsed(true);
    Group->RefreshAll();
    Run();
    EXPECT_EQ(c.rows, RowTexts(clients, name)) << "the user filter";

    TClDataSource* own = Source(Model.Client);
    TDPAttr* part = Part(own, name);
    // The "*" is added so that FindText filters instead of searching. A mask that already ends in
    // one becomes "с**" and must still give the same rows, so an empty piece between stars matches
    // anything.
    EXPECT_TRUE(part->FindText(std::string(c.mask) + "*"));
    Run();
    EXPECT_EQ(c.rows, RowTexts(own, name)) << "the part's own filter";
  }
}

// --- Edit reference and selection options ---------------------------------------------------------

TEST_F(DPAttrTest, ReplacingTheEditReferenceDropsTheSelectionOptions) {
  // The setters take ownership of the options, so a new set is built for each call.
  const auto options = [this] {
    return MakeAttrSettingOptions(OrderClientRef());
  };
  const auto lines = [this] { return Lines(kDPAttrLogChannel).size(); };
  auto part = std::make_unique<TDPAttr>();
  part->SetSelectOptions(options());
  part->SetEditRefAddr(std::make_unique<TOMAttrAddr>(OrderClientRef()));
  EXPECT_NE(nullptr, part->GetSelectOptions()) << "the first reference dropped the options";
  part->SetEditRefAddr(std::make_unique<TOMAttrAddr>(OrderClientRef()));
  EXPECT_NE(nullptr, part->GetSelectOptions()) << "the same reference dropped the options";
  EXPECT_EQ(0u, lines());

  // Only a change from one reference to another drops the options. The first reference, set where
  // there was none, and an equal one both keep them and write no log line.
  part->SetEditRefAddr(std::make_unique<TOMAttrAddr>(Model.Group, Model.GroupParent, 0));
  EXPECT_EQ(nullptr, part->GetSelectOptions());
  const std::vector<std::string> logged = Lines(kDPAttrLogChannel);
  ASSERT_EQ(1u, logged.size());
  EXPECT_TEXT_EQ(kSettingResetLog, logged[0]);

  // While a form loads the setter only stores.
  part->SetSelectOptions(options());
  // The new reference differs from the group's one set before, so outside loading this call would
  // drop the options and log a second line. The options and the count of 1 show that neither
  // happened.
  part->SetLoading(true);
  part->SetEditRefAddr(std::make_unique<TOMAttrAddr>(OrderClientRef()));
  EXPECT_NE(nullptr, part->GetSelectOptions());
  EXPECT_EQ(1u, lines());
}

// An option is kept when the source's class is the option's class or inherits it: a VIP source
// accepts options for clients, while a client source refuses options for groups.
TEST_F(DPAttrTest, SelectionOptionsOfAnotherClassAreDroppedWhenTheSourceIsBound) {
  struct Case {
    const char* what;
    std::int32_t sourceClass;
    std::int32_t optionClass;
    bool kept;
  };
  const Case cases[] = {
      {"the source's class", Model.Order, Model.Order, true},
      {"an ancestor of the source's class", Model.Vip, Model.Client, true},
      {"a class the source's does not inherit", Model.Client, Model.Group, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log channel gathers lines across the cases, so each case counts from where the previous
    // one ended.
    const std::size_t before = Lines(kDPAttrLogChannel).size();
    auto part = std::make_unique<TDPAttr>();
    // Both lists, the ordinary and the direct one, get an option of the same class, so they must
    // be kept or dropped together.
    for (bool direct : {false, true}) {
      auto options = std::make_unique<TSettingOptions>();
      auto option = std::make_unique<TSettingOption>();
      option->SetClassAddr(std::make_unique<TOMTypeAddr>(c.optionClass));
      options->Add(std::move(option));
      if (direct) {
        part->SetSelectDirectOptions(std::move(options));
      } else {
        part->SetSelectOptions(std::move(options));
      }
    }
    // In loading mode the address is only stored, so the check of the options is left to the
    // moment the source is bound.
    part->SetLoading(true);
    part->SetAttrAddr(std::make_unique<TOMAttrAddr>(c.sourceClass, 1, 0));
    part->SetLoading(false);
    part->SetDataSource(Source(c.sourceClass));
    EXPECT_EQ(c.kept, part->GetSelectOptions() != nullptr);
    EXPECT_EQ(c.kept, part->GetSelectDirectOptions() != nullptr);
    const std::vector<std::string> logged = Lines(kDPAttrLogChannel);
    // Two lists are dropped but one line is logged, so the count grows by 1 and not by 2.
    ASSERT_EQ(before + (c.kept ? 0 : 1), logged.size());
    if (!c.kept) {
      EXPECT_TEXT_EQ(plat::Format(kBadSelectOptionsLog, {AttrPathText(part->GetAttrAddr())}),
                     logged.back());
    }
  }
}

// --- Actions ---------------------------------------------------------------------------------------

TEST_F(DPAttrTest, TheActionsShowByModeEditabilityAndValue) {
  // In the table Go shows in each row and is all that hiding the actions leaves. Design mode takes
  // away Clear, Calc and CalcRef but keeps Select even when never editable; in run mode Select,
  // Clear and Calc need editability and CalcRef does not. SelectDate shows for a date unless
  // hidden. Its enabled state is separate from its visibility and follows run mode with
  // editability, so it can be true on an action that does not show.
  struct Case {
    const char* what;
    bool designMode;
    TDPEditMode editMode;
    bool hidden;
    bool dated;
    // Select, Go, Clear, Calc, CalcRef, SelectDate.
    std::vector<bool> visible;
    bool dateEnabled;
  };
  const Case cases[] = {
      {"run mode", false, dpemAuto, false, false, {true, true, true, true, true, false}, true},
      {"run mode, actions hidden", false, dpemAuto, true, false,
       {false, true, false, false, false, false}, true},
      {"run mode, never editable", false, dpemAlwaysOff, false, false,
       {false, true, false, false, true, false}, false},
      {"design mode, never editable", true, dpemAlwaysOff, false, false,
       {true, true, false, false, false, false}, false},
      {"run mode, a date", false, dpemAuto, false, true, {true, true, true, true, true, true}, true},
      {"design mode, a date", true, dpemAuto, false, true,
       {true, true, false, false, false, true}, false},
      {"run mode, a date, actions hidden", false, dpemAuto, true, true,
       {false, true, false, false, false, false}, true},
  };
  TClDataSource* orders = Source(Model.Order);
  TDPAttr* part = Part(orders, OrderClientName());
  part->SetEditMethod(dpaeSelect);
  Group->RefreshAll();  // the server answers for the new edit address
  ASSERT_TRUE(part->IsSelectBased());
  ASSERT_TRUE(part->CanEdit()) << "the server did not answer the reference as editable";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session()->SetEditMode(c.designMode);
    part->SetEditMode(c.editMode);
    part->SetActionsHidden(c.hidden);
    // The value class is forced onto a part that shows a text attribute, so the calendar can be
    // tested on the same order without a date attribute in the model.
    part->SetValueClass(c.dated ? &TAtomDate::ClassInfo() : &TAtomString::ClassInfo());
    part->UpdateActions();
    const std::vector<bool> visible = {
        part->SelectActionItem()->Visible(), part->GoAction()->Visible(),
        part->ClearAction()->Visible(),      part->CalcAction()->Visible(),
        part->CalcRefAction()->Visible(),    part->SelectDateAction()->Visible()};
    EXPECT_EQ(c.visible, visible);
    EXPECT_EQ(c.dateEnabled, part->SelectDateAction()->Enabled());
  }

  // An empty value offers nothing to clear; the part without a session offers no calendar.
  Session()->SetEditMode(false);
  part->SetEditMode(dpemAuto);
  part->SetActionsHidden(false);
  part->SetValueClass(&TAtomDate::ClassInfo());
  // The part selects, so this empties the order's reference, and the name read through it becomes
  // empty too.
  part->ClearValue();
  Run();
  part->UpdateActions();
  EXPECT_TEXT_EQ("", part->GetValueText());
  EXPECT_FALSE(part->ClearAction()->Visible());
  part->SetSession(nullptr);
  part->UpdateActions();
  EXPECT_FALSE(part->SelectDateAction()->Visible());
}

// The date service gets the current text, may change it and answers whether the choice was
// confirmed. The part must heed the answer first: a confirmed date is typed, a confirmed empty
// text clears, and a refusal leaves the value as it was.
TEST_F(DPAttrTest, SelectDateTypesTheChosenDateOrClears) {
  struct Case {
    const char* what;
    bool ok;
    const char* chosen;
    bool written;
    bool cleared;
  };
  const Case cases[] = {
      {"cancelled", false, "01.02.2024", false, false},
      {"a date", true, "01.02.2024", true, false},
      {"OK without a date", true, "", false, true},
  };
  std::vector<std::string> offered;
  bool answer = false;
  std::string chosen;
  // The current services are copied and PickDate alone is replaced, so the others keep working
  // during the test.
  TComponentsServices services = plat::ServicePart<TComponentsServices>();
  services.PickDate = [&](plat::TObject*, std::string& text) {
    offered.push_back(text);
    // The text is changed even when the answer is false, so the cancelled case fails if the part
    // uses the text without looking at the answer.
    text = chosen;
    return answer;
  };
  // The replaced service holds references to offered, answer and chosen. They are declared
  // earlier, so the scope object is destroyed first and takes the service out before they go.
  plat::TScopedEngineServices installed(plat::EngineServices().With(services));
  // The name stands in for a date value: what reaches the part is the chosen text.
  TClDataSource* clients = Source(Model.Client);
  TDPAttr* part = Part(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0));
  part->SetAutoApply(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    offered.clear();
    answer = c.ok;
    chosen = c.chosen;
    const std::string before = part->GetValueText();
    part->SelectDate(nullptr);
    EXPECT_EQ(std::vector<std::string>{before}, offered);
    EXPECT_EQ(c.written || c.cleared, clients->IsModifying());
    Run();
    if (c.cleared) {
      EXPECT_TEXT_EQ("", part->GetValueText());
    }
    if (c.written) {
      EXPECT_TEXT_EQ(c.chosen, part->GetValueText());
    }
    // The modification is applied, not cancelled, so the next case is offered what this one wrote:
    // the third case starts from "01.02.2024".
    if (clients->IsModifying()) clients->EndModify(true, false);
    Run();
  }
}

// --- Clearing, recalculation, the object form -----------------------------------------------------

TEST_F(DPAttrTest, ClearEmptiesTheReferenceOfASelectBasedPartElseTheAttribute) {
  // The same call does two different things. On a part that selects it empties the order's
  // reference, and the client object is left alone; on a part that types it empties the attribute
  // of the shown object itself.
  TClDataSource* orders = Source(Model.Order);
  TDPAttr* name = Part(orders, OrderClientName());
  name->SetEditMethod(dpaeSelect);
  name->ClearValue();
  EXPECT_FALSE(orders->IsModifying()) << "AutoApply left the modification open";
  EXPECT_TEXT_EQ("", CurrentText(orders, OrderClientRef()));
  // The client itself kept its name.
  TClDataSource* clients = Source(Model.Client);
  TDPAttr* client = Part(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0));
  EXPECT_TEXT_EQ("Иванов", client->GetValueText());

  client->SetAutoApply(false);
  client->ClearValue();
  EXPECT_TRUE(clients->IsModifying());
  Run();
  EXPECT_TEXT_EQ("", client->GetValueText());
  // Cancelled, because the emptied name was only needed for the check above.
  clients->EndModify(false, false);

  // Clearing straight into the object is not there yet.
  client->SetDirectEdit(true);
  EXPECT_THROW_MSG(client->ClearValue(), plat::Exception, kDirectClearMissing);
}

TEST_F(DPAttrTest, RecalcAppliesTheRunningModificationFirst) {
  TClDataSource* clients = Source(Model.Client);
  TDPAttr* part = Part(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0));
  part->SetAutoApply(false);
  part->SetValueText("Смирнов");
  ASSERT_TRUE(clients->IsModifying());
  // The version is taken after typing, so a difference later on comes from the recalculation and
  // not from the write.
  const int version = clients->DataVersion();
  part->UpdateActions();
  ASSERT_TRUE(part->CalcAction()->Execute());
  EXPECT_FALSE(clients->IsModifying());
  EXPECT_NE(version, clients->DataVersion()) << "the sources were not re-read";
  EXPECT_TEXT_EQ("Смирнов", CurrentText(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0)));
}

// The value typed goes to the store at once (request 4); cancelling the modification brings the
// old value back, in the store and on the part, and a later apply has nothing of it left.
TEST_F(DPAttrTest, CancelledModificationBringsTheOldValueBack) {
  TClDataSource* clients = Source(Model.Client);
  const TOMAttrAddr name(Model.Client, Model.ClientName, 0);
  TDPAttr* part = Part(clients, name);
  part->SetAutoApply(false);
  part->SetValueText("Смирнов");
  Run();
  ASSERT_TRUE(clients->IsModifying());
  ASSERT_TEXT_EQ("Смирнов", CurrentText(clients, name));
  clients->EndModify(false, false);
  Run();
  // Three readings have to agree: the part that typed the value, which must have let go of it, a
  // fresh part on the current row, and all the rows of the list.
  EXPECT_TEXT_EQ("Иванов", part->GetValueText());
  EXPECT_TEXT_EQ("Иванов", CurrentText(clients, name));
  EXPECT_EQ((std::vector<std::string>{"Иванов", "Петров", "Сидоров"}), RowTexts(clients, name));
}

// In both modes Go opens one new form, whose first source is linked with the order list as its
// master. That link is what ties the opened form to the row the user came from.
TEST_F(DPAttrTest, GoOpensTheReferencedObjectsFormLinkedOverTheReference) {
  TClDataSource* orders = Source(Model.Order);
  TDPAttr* part = Part(orders, OrderClientName());
  for (bool designMode : {false, true}) {
    SCOPED_TRACE(designMode ? "design mode" : "run mode");
    Session()->SetEditMode(designMode);
    const int forms = Session()->GetFormCount();
    part->GoAction()->Execute();
    ASSERT_EQ(forms + 1, Session()->GetFormCount());
    // A new form is added at the end, so the count before the call is its index: with 2 forms
    // open, it is number 2.
    auto* form = dynamic_cast<TCustomScenarioEntity*>(Session()->GetForm(forms));
    ASSERT_NE(nullptr, form);
    TScenarioDSDirectory* directory = form->GetDirectory();
    ASSERT_NE(nullptr, directory);
    ASSERT_LT(0, directory->DataSourceCount());
    auto* linked = dynamic_cast<TClDataSource*>(directory->DataSourceAt(0));
    ASSERT_NE(nullptr, linked);
    ASSERT_LT(0, linked->MasterLinks().Count()) << "the form's source was not linked";
    TDSLink* link = linked->MasterLinks().GetLink(0);
    EXPECT_EQ(orders, link->Master());
  }

  // A class without an object form.
  TClDataSource* groups = Source(Model.Group);
  TDPAttr* parent = Part(groups, TOMAttrAddr(Model.Group, Model.GroupParent, 0));
  Session()->SetEditMode(true);
  EXPECT_THROW_MSG(parent->GoToObjectForm(nullptr), plat::Exception, kNoObjectForm);

  // In run mode an order without a client opens nothing.
  Session()->SetEditMode(false);
  // The part is made to select so that ClearValue empties the reference; as a typing part it would
  // not clear that link but the name.
  part->SetEditMethod(dpaeSelect);
  part->ClearValue();
  const int forms = Session()->GetFormCount();
  part->GoAction()->Execute();
  EXPECT_EQ(forms, Session()->GetFormCount());
}

// --- Sorting -------------------------------------------------------------------------------------

TEST_F(DPAttrTest, OnlyADirectAttributeSortsAndTheSourceFollows) {
  TClDataSource* orders = Source(Model.Order);
  TDPAttr* total = Part(orders, TOMAttrAddr(Model.Order, Model.OrderTotal, 0));
  TDPAttr* name = Part(orders, OrderClientName());
  EXPECT_TRUE(total->CanSort());
  EXPECT_FALSE(name->CanSort());
  EXPECT_THROW_MSG(name->SetSortKey(true), plat::Exception, kSortForbidden);

  EXPECT_FALSE(total->IsSortKey());
  total->SetSortKey(true);
  EXPECT_TRUE(total->IsSortKey());
  ASSERT_NE(nullptr, orders->GetSortAttr());
  EXPECT_TRUE(orders->GetSortAttr()->IsEqualTo(TOMAttrAddr(Model.Order, Model.OrderTotal, 0)));

  // Without dynamic sorting only the source's sorting attributes sort.
  orders->SortingProps().SetAllowDynamicSort(false);
  EXPECT_FALSE(total->CanSort());
  orders->SortingProps().AddSortAttr(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderTotal, 0));
  EXPECT_TRUE(total->CanSort());
}

// --- Record --------------------------------------------------------------------------------------

TEST_F(DPAttrTest, TheRecordRoundTripsAndAnOptionsRecordThatDoesNotReadIsIgnored) {
  // Each property gets a value other than its default, since a part at its defaults writes no keys
  // and would prove nothing about them. Loading mode keeps the setters from adjusting each other,
  // for instance a reference from dropping options.
  auto part = std::make_unique<TDPAttr>();
  part->SetLoading(true);
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(OrderClientName()));
  part->SetEditRefAddr(std::make_unique<TOMAttrAddr>(OrderClientRef()));
  part->SetOutFunc(3);
  part->SetAutoApply(false);
  part->SetEditMethod(dpaeSelect);
  part->SetDirectEdit(true);
  part->SetApplyUnchanged(true);
  part->SetSelectOptions(MakeAttrSettingOptions(OrderClientRef()));
  part->SetSelectDirectOptions(MakeAttrSettingOptions(OrderClientRef()));
  part->SetOutFuncNearParam(std::make_unique<TOMTypeAddr>(Model.Client));
  part->SetOutFuncFarParam(std::make_unique<TOMTypeAddr>(Model.Group));
  // "Select" is offered from the start; the designer withdrew it.
  part->SelectActionItem()->SetSelected(false);
  part->SetLoading(false);
  TCellHolder record(part->SaveToCell());

  auto copy = std::make_unique<TDPAttr>();
  copy->SetLoading(true);
  copy->LoadFromCell(record.get());
  copy->SetLoading(false);
  ASSERT_NE(nullptr, copy->GetAttrAddr());
  EXPECT_TRUE(copy->GetAttrAddr()->IsEqualTo(OrderClientName()));
  ASSERT_NE(nullptr, copy->GetEditRefAddr());
  EXPECT_TRUE(copy->GetEditRefAddr()->IsEqualTo(OrderClientRef()));
  EXPECT_EQ(3, copy->GetOutFunc());
  // The function number has to reach the context as well, not just the field that is saved.
  EXPECT_EQ(3, copy->Context().FuncID());
  EXPECT_FALSE(copy->GetAutoApply());
  EXPECT_EQ(dpaeSelect, copy->GetEditMethod());
  EXPECT_TRUE(copy->GetDirectEdit());
  // AutoModify is not set by the test; it follows from the direct edit that was loaded.
  EXPECT_FALSE(copy->AutoModify());
  EXPECT_TRUE(copy->GetApplyUnchanged());
  EXPECT_EQ(1, copy->GetSelectOptions()->GetCount());
  EXPECT_EQ(1, copy->GetSelectDirectOptions()->GetCount());
  ASSERT_NE(nullptr, copy->GetOutFuncFarParam());
  EXPECT_TRUE(copy->GetOutFuncFarParam()->IsEqualTo(TOMTypeAddr(Model.Group)));
  EXPECT_FALSE(copy->SelectActionItem()->Selected());
  TCellHolder again(copy->SaveToCell());
  // Saving the copy again catches what is not compared one by one above, such as OutFuncNearParam:
  // a property lost or altered in loading would make the two records differ.
  EXPECT_TRUE(SameCell(record.get(), again.get())) << "the record changed on the way";

  // A part at its defaults writes none of its own keys.
  TCellHolder plain(TDPAttr().SaveToCell());
  TObjMaker reader;
  reader.SetTree(plain.get());
  // The tree belongs to the holder called plain; if the reader owned it too, it would be freed
  // twice.
  reader.SetOwnsTree(false);
  for (const char* key : {"AttrAddr", "EditRefAddr", "OutFunc", "AutoApply", "EditMethod",
                          "DirectEdit", "ApplyUnchanged", "SelectOptions", "SelectDirectOptions",
                          "OutFuncNearParam", "OutFuncFarParam"}) {
    EXPECT_EQ(nullptr, FindKeyedValue(reader, key)) << key;
  }

  // A damaged options record: the part keeps no options, everything else loads.
  TObjMaker damaged(TObjMaker::CreateNew);
  // The record is otherwise complete, and only this key is overwritten with a text that is no
  // options record. The direct options and the edit method then show that the rest was still read.
  part->SaveToMaker(damaged);
  StoreKeyedValue(damaged, "SelectOptions", StringToCell("не запись"));
  auto third = std::make_unique<TDPAttr>();
  third->LoadFromMaker(damaged);
  EXPECT_EQ(nullptr, third->GetSelectOptions());
  EXPECT_NE(nullptr, third->GetSelectDirectOptions());
  EXPECT_EQ(dpaeSelect, third->GetEditMethod());
}

// Loading is all or nothing for these keys: the record is checked before the part is touched. Each
// record also holds a good AutoApply of 1 while the part has false, so a loader that applied
// values as it went would be caught by the last check.
TEST_F(DPAttrTest, ADamagedRecordIsRefusedBeforeThePartChanges) {
  struct Case {
    const char* what;
    const char* key;
    PCell cell;
  };
  // The three cells fail in different ways: a text where an address belongs, a well-formed address
  // of the wrong kind, and bytes that do not form a value.
  const Case cases[] = {
      {"an address that is text", "AttrAddr", StringToCell("Имя")},
      {"an address of another kind", "EditRefAddr", ValueToCell(TOMDObjAddr::CreateByID(5).get())},
      {"a parameter that is no value", "OutFuncNearParam", MakeCell(kCellTree, "abcd", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDPAttr part;
    part.SetAttrAddr(std::make_unique<TOMAttrAddr>(Model.Client, Model.ClientName, 0));
    part.SetAutoApply(false);
    TObjMaker record(TObjMaker::CreateNew);
    StoreKeyedValue(record, "AutoApply", IntegerToCell(1));
    StoreKeyedValue(record, c.key, c.cell);
    EXPECT_THROW(part.LoadFromMaker(record), std::exception);
    ASSERT_NE(nullptr, part.GetAttrAddr());
    EXPECT_TRUE(part.GetAttrAddr()->IsEqualTo(TOMAttrAddr(Model.Client, Model.ClientName, 0)));
    EXPECT_FALSE(part.GetAutoApply()) << "the part changed before the record was refused";
  }
}

// Older records hold a yes or no under "CanSelectRef". Yes becomes dpaeFindAndSelect and no
// becomes dpaeDirect, also when the yes is stored as the integer 1; a record that holds
// "EditMethod" as well goes by that key.
TEST_F(DPAttrTest, TheOldSelectKeyGivesTheEditMethod) {
  struct Case {
    const char* what;
    PCell canSelect;
    bool withMethod;  // the record also holds "EditMethod" = dpaeSelect
    TDPAEditMethod expected;
  };
  const Case cases[] = {
      {"old key true", BooleanToCell(-1), false, dpaeFindAndSelect},
      {"old key false", BooleanToCell(0), false, dpaeDirect},
      {"old key as a stored ordinal", IntegerToCell(1), false, dpaeFindAndSelect},
      {"both keys: the method stays", BooleanToCell(-1), true, dpaeSelect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TObjMaker record(TObjMaker::CreateNew);
    StoreKeyedValue(record, "CanSelectRef", c.canSelect);
    if (c.withMethod) StoreKeyedValue(record, "EditMethod", IntegerToCell(dpaeSelect));
    TDPAttr part;
    // The part starts with dpaeSelect, which the old key does not give, so the first three results
    // must come from the record. In the last case it shows that the old key did not override the
    // method.
    part.SetEditMethod(dpaeSelect);
    part.LoadFromMaker(record);
    EXPECT_EQ(c.expected, part.GetEditMethod());
  }
}

// --- The part's place among the data parts -------------------------------------------------------

TEST_F(DPAttrTest, ThePartIsRegisteredAndDescribesItself) {
  // The part is made by its class name through the registry, which is how a part can be built when
  // just the name is known.
  std::unique_ptr<TCustomDataPart> made = CreateDataPart("TDPAttr");
  auto* part = dynamic_cast<TDPAttr*>(made.get());
  ASSERT_NE(nullptr, part);
  EXPECT_TEXT_EQ("Атрибут", part->ClassCaption());
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(Model.Client, Model.ClientName, 0));
  EXPECT_TEXT_EQ("Имя", part->GetDisplayName());
  EXPECT_TEXT_EQ("Атрибут \"Имя\"", part->GetCaption());
  EXPECT_EQ(&TAtomString::ClassInfo(), part->ValueClass());
  // A reference shown directly is its own edit reference; a path gives its last reference.
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(OrderClientRef()));
  ASSERT_NE(nullptr, part->GetEditRefAddr());
  EXPECT_TRUE(part->GetEditRefAddr()->IsEqualTo(OrderClientRef()));
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(OrderClientName()));
  ASSERT_NE(nullptr, part->GetEditRefAddr());
  EXPECT_TRUE(part->GetEditRefAddr()->IsEqualTo(OrderClientRef()));
  part->SetEditMethod(dpaeSelect);
  EXPECT_EQ(part->SelectActionItem(), part->DefaultAction());
  // The edit method is still dpaeSelect here. A plain number has no reference to select, so both
  // the edit reference and the default action must disappear with the change of address.
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderTotal, 0));
  EXPECT_EQ(nullptr, part->GetEditRefAddr());
  EXPECT_EQ(nullptr, part->DefaultAction());
}

// While loading, the address and method are stored but nothing is derived from them: no edit
// reference, value class or default action. OutFuncChanged, called once loading is over, fills in
// all three and the edit address of the context.
TEST_F(DPAttrTest, WhileLoadingTheSettersOnlyStoreAndOutFuncChangedCatchesUp) {
  TClDataSource* orders = Source(Model.Order);
  TDPAttr part;
  part.SetSession(Session());
  part.SetDataSource(orders);
  part.SetLoading(true);
  // An element number on a single-valued step is dropped even while loading.
  TOMAttrAddr address = OrderClientName();
  // Numbers are put on the reference step and on the attribute itself. Both are single-valued, so
  // the stored address must equal one that was built without them.
  address.PathItem(1).Elem = 2;
  address.Elem = 3;
  part.SetAttrAddr(std::make_unique<TOMAttrAddr>(address));
  part.SetEditMethod(dpaeSelect);
  ASSERT_NE(nullptr, part.GetAttrAddr());
  EXPECT_TRUE(part.GetAttrAddr()->IsEqualTo(OrderClientName()));
  EXPECT_EQ(nullptr, part.GetEditRefAddr());
  EXPECT_EQ(nullptr, part.ValueClass());
  EXPECT_EQ(nullptr, part.DefaultAction());

  part.SetLoading(false);
  // Ending the loading mode is not relied on to derive anything; the explicit call does it, and it
  // has to come after SetLoading(false).
  part.OutFuncChanged();
  ASSERT_NE(nullptr, part.GetEditRefAddr());
  EXPECT_TRUE(part.GetEditRefAddr()->IsEqualTo(OrderClientRef()));
  EXPECT_EQ(&TAtomString::ClassInfo(), part.ValueClass());
  EXPECT_EQ(part.SelectActionItem(), part.DefaultAction());
  ASSERT_NE(nullptr, part.Context().EditAddr());
  EXPECT_TRUE(part.Context().EditAddr()->IsEqualTo(OrderClientRef()));
}

// The attribute's own mask wins over that of its value type, which is used when the own one is
// empty. A function that gives text keeps a mask that begins with "|s|" and drops one that begins
// with "|n|", leaving the template empty.
TEST_F(DPAttrTest, TheTemplateIsTheAttributesAndAFunctionKeepsOnlyOneOfItsKind) {
  const int toText = FuncManager().IndexOfClass(&TOutFunc_ToStr::ClassInfo(), fmkOutgoing);
  // Function 0 stands for no function in the cases below, so the text function has to have an
  // index above it.
  ASSERT_LT(0, toText);
  TOMAttr* total = OMGlobal().AttrByAddr(TOMAttrAddr(Model.Order, Model.OrderTotal, 0));
  ASSERT_NE(nullptr, total);
  TType* number = total->Attr->ValueType();
  struct Case {
    const char* what;
    const char* own;
    const char* type;
    int function;
    const char* shown;
  };
  const Case cases[] = {
      {"the attribute's own", "|n|9 999,99|", "|n|9,9|", 0, "|n|9 999,99|"},
      {"the value type's", "", "|n|9,9|", 0, "|n|9,9|"},
      {"a number template under a text function", "|n|9 999,99|", "", toText, ""},
      {"a text template under a text function", "|s|*|", "", toText, "|s|*|"},
  };
  // The masks belong to the global model, which the part reads them from, so they are saved here
  // and put back after the loop. The loop uses EXPECT and not ASSERT, because a fatal failure
  // would leave the test before they are restored.
  const std::string ownBefore = total->Attr->IOMask, typeBefore = number->IOMask;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    total->Attr->IOMask = c.own;
    number->IOMask = c.type;
    std::unique_ptr<TDPAttr> part = TDPAttr::CreateFor(TOMAttrAddr(Model.Order, Model.OrderTotal, 0));
    part->SetOutFunc(c.function);
    EXPECT_TEXT_EQ(c.shown, part->GetTemplate());
  }
  total->Attr->IOMask = ownBefore;
  number->IOMask = typeBefore;
}

// A single value, typed directly or reached over a reference, gets an atom holder whose atom has
// the attribute's class; a list gets a list holder and is not checked for an atom; an empty
// address gets no holder at all.
TEST_F(DPAttrTest, TheHolderFollowsTheAttributesShape) {
  struct Case {
    const char* what;
    TOMAttrAddr address;
    TClass holder;  // nil: no holder
    TClass atom;
  };
  const Case cases[] = {
      {"a text", TOMAttrAddr(Model.Client, Model.ClientName, 0), &TAtomVal::ClassInfo(),
       &TAtomString::ClassInfo()},
      {"a number", TOMAttrAddr(Model.Order, Model.OrderTotal, 0), &TAtomVal::ClassInfo(),
       &TAtomFloat::ClassInfo()},
      {"over a reference", OrderClientName(), &TAtomVal::ClassInfo(), &TAtomString::ClassInfo()},
      {"a list", TOMAttrAddr(Model.Client, Model.ClientOrders, 0), &TListVal::ClassInfo(), nullptr},
      {"no attribute", TOMAttrAddr(), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TDPAttr> part = TDPAttr::CreateFor(c.address);
    std::unique_ptr<TCustomVal> holder = part->CreateVal();
    if (!c.holder) {
      EXPECT_EQ(nullptr, holder);
      continue;
    }
    ASSERT_NE(nullptr, holder);
    // The holder may be of a derived class, so inheritance is enough here, while the atom's class
    // below must match exactly.
    EXPECT_TRUE(holder->ClassType().InheritsFrom(c.holder)) << holder->ClassType().ClassName();
    if (c.atom) {
      TAtomValue* atom = AtomOf(holder.get());
      ASSERT_NE(nullptr, atom);
      EXPECT_EQ(c.atom, &atom->ClassType());
      EXPECT_EQ(c.atom, part->ValueClass());
    }
  }
}

// --- As the data part of a field ----------------------------------------------------------------

TEST_F(DPAttrTest, AFieldsDirectEditReReadsEverySourceOfItsFormAndShowsTheValue) {
  test::RegisterTestFields();
  auto* form = dynamic_cast<TCustomScenarioEntity*>(OpenForm(*Model.ClientCard));
  Run();
  ASSERT_NE(nullptr, form);
  auto* card = dynamic_cast<TClDataSource*>(form->DataSource());
  auto* other = dynamic_cast<TClDataSource*>(form->AddDataSource(true));
  ASSERT_NE(nullptr, card);
  ASSERT_NE(nullptr, other);
  other->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
  auto petrov = TOMDObjAddr::CreateByID(Model.Petrov);
  // The card is moved to Petrov, so the text read later tells his object from the first client.
  card->GoToObject(petrov.get());

  auto* field = new test::TTestField(form);
  field->SetParentEntity(form);
  field->SetDataSource(card);
  auto owned = TDPAttr::CreateFor(TOMAttrAddr(Model.Client, Model.ClientName, 0));
  // The plain pointer is taken before the part is moved into the field, which owns it from then
  // on.
  TDPAttr* part = owned.get();
  part->SetDirectEdit(true);
  field->SetDataPart(std::move(owned));
  field->BuildView();
  field->ShowView();
  Group->RefreshAll();
  ASSERT_EQ(field, part->OwnerEntity());
  ASSERT_TEXT_EQ("Петров", part->GetValueText());

  // The versions and the count of shown values are compared by growth, not by an exact number, so
  // the test does not depend on how many refreshes one edit causes.
  const int cardVersion = card->DataVersion();
  const int otherVersion = other->DataVersion();
  const int shown = field->ShowValueCount;
  part->SetValueText("Смирнов");
  EXPECT_FALSE(card->IsModifying());
  EXPECT_LT(cardVersion, card->DataVersion());
  EXPECT_LT(otherVersion, other->DataVersion()) << "the form's other source was not re-read";
  EXPECT_LT(shown, field->ShowValueCount);
  EXPECT_TEXT_EQ("Смирнов", part->GetValueText());
  // The form goes last, since the field, its part and both sources were made for it and are read
  // up to the line before.
  FreeEntity(form);
}

}  // namespace
}  // namespace kr

