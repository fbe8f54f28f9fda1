// The data part base: editability, the value holder, records with their actions, copies, text
// entry with date and time completion, and what the part asks of its data source and session.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/data/data_part.h"
#include "components_fixture.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/addr/om_addr.h"
#include "storage/base/calendar_text.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "test_data_part.h"

namespace kr {
namespace {

using test::TOtherTestDataPart;
using test::TTestDataPart;

// The atom of the class read from the text.
std::unique_ptr<TAtomValue> Atom(TClass atomClass, const std::string& text) {
  // SetText reads the text by the rules of atomClass, so a text that does not fit fails here. The
  // completion test below uses this to check that a completed text can be read back.
  std::unique_ptr<TAtomValue> atom = atomClass->CreateAs<TAtomValue>();
  atom->SetText(text);
  return atom;
}

// CanEdit combines two inputs: the mode set from outside and the part's own test, which the test
// part exposes as Editable.
TEST(DataPartTest, EditabilityFollowsTheModeAndTheOwnTest) {
  struct TCase {
    TDPEditMode Mode;
    bool OwnTest;
    bool CanEdit;
  };
  // Auto and AlwaysOn expect the same results: the part's own test decides, and AlwaysOn does not
  // override a refusal, so AlwaysOn with false stays false. Only AlwaysOff differs, refusing even
  // where the own test allows editing.
  const TCase cases[] = {
      {dpemAuto, true, true},       {dpemAuto, false, false},
      {dpemAlwaysOff, true, false}, {dpemAlwaysOff, false, false},
      {dpemAlwaysOn, true, true},   {dpemAlwaysOn, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.Mode) << ", own test " << c.OwnTest);
    TTestDataPart part;
    part.Editable = c.OwnTest;
    part.SetEditMode(c.Mode);
    EXPECT_EQ(c.CanEdit, part.CanEdit());
  }
}

TEST(DataPartTest, TheHolderIsMadeOnceAndRecalculatedOnEveryFetch) {
  // A part whose kind makes no holder answers nil everywhere and recalculates nothing.
  TTestDataPart empty;
  // The holder is made on first demand, so the class has to be withdrawn before anything asks for
  // the value.
  empty.HolderClass = nullptr;
  EXPECT_EQ(nullptr, empty.GetVal());
  EXPECT_EQ(nullptr, empty.GetAtomValue());
  EXPECT_TEXT_EQ("", empty.GetValueText());
  empty.SetValueText("текст");
  EXPECT_EQ(0, empty.RecalculateCount);
  EXPECT_EQ(0, empty.ApplyValueCount) << "text entry without a holder applied something";

  TTestDataPart part;
  part.InitialText = "начало";
  // EnsureVal only makes the holder, while GetVal also recalculates it. One EnsureVal and two
  // GetVal calls therefore give one creation and two recalculations, with the same holder returned
  // each time.
  TCustomVal* holder = part.EnsureVal();
  ASSERT_NE(nullptr, holder);
  EXPECT_EQ(0, part.RecalculateCount) << "EnsureVal recalculated";
  EXPECT_EQ(holder, part.GetVal());
  EXPECT_EQ(holder, part.GetVal());
  EXPECT_EQ(2, part.RecalculateCount);
  EXPECT_EQ(1, part.CreateValCount);
  // These reads come after the counts are checked, so a fetch they cause cannot disturb the
  // expected 2.
  ASSERT_NE(nullptr, part.GetAtomValue());
  EXPECT_TEXT_EQ("начало", part.GetAtomValue()->GetText());
  EXPECT_TEXT_EQ("начало", part.GetValueText());
}

TEST(DataPartTest, SettingAValueAppliesItThenTellsTheOwner) {
  TTestDataPart part;
  std::vector<std::string> heard;
  // The handler reads the part's text while it is being told, so heard[0] proves that the new
  // value was already in place when the owner was notified.
  part.OnValueApplied = [&](TCustomDataPart* sender) {
    EXPECT_EQ(&part, sender);
    heard.push_back(part.GetValueText());
  };
  part.SetVal(TAtomVal::CreateAtom(TAtomString::CreateStr("новое"), nullptr));
  EXPECT_EQ(1, part.ApplyValueCount);
  ASSERT_EQ(1u, heard.size());
  EXPECT_TEXT_EQ("новое", heard[0]);
  // Text entry goes through the same application step as SetVal, so the count moves from 1 to 2.
  part.SetValueText("ещё");
  EXPECT_EQ(2, part.ApplyValueCount);
  EXPECT_TEXT_EQ("ещё", part.GetValueText());
}

// The two queries answer false quietly; only the attempt to make the part a sort key throws.
TEST(DataPartTest, SortingIsRefusedByTheBase) {
  TTestDataPart part;
  EXPECT_FALSE(part.CanSort());
  EXPECT_FALSE(part.IsSortKey());
  EXPECT_THROW_MSG(part.SetSortKey(true), Exception, "Сортировка запрещена");
}

// --- Records and copies --------------------------------------------------------------------------

// A part with a stored state in every place the record holds and a value that it does not.
std::unique_ptr<TTestDataPart> FilledPart() {
  // "Select" gets a non-default state in each field the copy test compares, while "Clear" stays as
  // it was added. The value is set so that a copy with a nil holder shows it was left out, not
  // that there was nothing to copy.
  auto part = std::make_unique<TTestDataPart>();
  part->SetEditMode(dpemAlwaysOff);
  part->SetTemplate("dd.mm.yyyy");
  part->Note = "заметка";
  TDPAction* select = part->AddTestAction("Select");
  select->SetSelected(true);
  select->Tag = 7;
  select->SetCategory("Выбор");
  part->AddTestAction("Clear");
  part->SetVal(TAtomVal::CreateAtom(TAtomString::CreateStr("значение"), nullptr));
  return part;
}

TEST(DataPartTest, AssignAndCloneCopyTheRecordButNotTheValue) {
  std::unique_ptr<TTestDataPart> source = FilledPart();
  plat::TComponent owner;
  auto* target = new TTestDataPart(&owner);
  // The target needs actions of the same names beforehand: stored actions are matched by name, and
  // one without a counterpart is passed over, not created.
  target->AddTestAction("Select");
  target->AddTestAction("Clear");
  target->Assign(source.get());
  EXPECT_EQ(dpemAlwaysOff, target->EditMode());
  EXPECT_TEXT_EQ("dd.mm.yyyy", target->Template());
  EXPECT_TEXT_EQ("заметка", target->Note);
  // The cast gives nil both for a missing name and for an action of another class, so the
  // assertion has to come before the fields are read.
  auto* select = dynamic_cast<TDPAction*>(target->ActionList()->FindByName("Select"));
  ASSERT_NE(nullptr, select);
  EXPECT_TRUE(select->Selected());
  EXPECT_EQ(7, select->Tag);
  EXPECT_TEXT_EQ("Выбор", select->Category());
  EXPECT_EQ(nullptr, target->Val()) << "the value holder was copied";
  // A copy is no form being read: the part is not left loading and its derived state follows.
  EXPECT_FALSE(target->Loading());
  // One copy triggers the derived state exactly once. Loading from a record directly, as in the
  // next test, leaves this count at 0 and the part still loading.
  EXPECT_EQ(1, target->OutFuncChangedCount);

  // The clone is made from the source's run-time class, not from the base type the function
  // returns. It has no component owner, so the returned pointer alone keeps it alive.
  std::unique_ptr<TCustomDataPart> clone = CloneDataPart(source.get());
  ASSERT_NE(nullptr, clone);
  EXPECT_EQ(&TTestDataPart::ClassInfo(), &clone->ClassType());
  EXPECT_EQ(nullptr, clone->Owner());
  EXPECT_EQ(dpemAlwaysOff, clone->EditMode());
  EXPECT_TEXT_EQ("заметка", dynamic_cast<TTestDataPart&>(*clone).Note);
  EXPECT_EQ(nullptr, clone->Val());
  EXPECT_EQ(nullptr, CloneDataPart(nullptr));

  // Assign accepts any component as its argument, so the check that it really is a data part
  // happens at run time and throws.
  plat::TComponent notAPart;
  EXPECT_THROW(target->Assign(&notAPart), Exception);
}

TEST(DataPartTest, ActionsAreStoredInListOrderAndLoadedByName) {
  std::unique_ptr<TTestDataPart> source = FilledPart();
  source->AddTestAction("GoTo")->SetSelected(true);
  PCell record = source->SaveToCell();
  // The holder is not read again; it keeps the record alive, because the bare pointer is used by
  // the readers and by the load at the end of the test.
  TCellHolder keep(record);

  // The record lists the actions 1..n in list order, each with its name.
  TObjMaker reader(TObjMaker::CreateOn, record, false);
  PCell actions = TComponentSaver(&reader).ReadValue("Actions");
  ASSERT_NE(nullptr, actions);
  TObjMaker list(TObjMaker::CreateOn, actions, false);
  ASSERT_EQ(3, list.ChildCount(0));
  std::vector<std::string> names;
  // Children are numbered from 1. Each scope enters child i and leaves it at the end of the loop
  // body, so the next index counts from the list again and not from inside the previous child.
  for (int i = 1; i <= 3; ++i) {
    TMakerChildScope child(list, i);
    names.push_back(CellToString(FindKeyedValue(list, "Name")));
  }
  EXPECT_EQ((std::vector<std::string>{"Select", "Clear", "GoTo"}), names);

  // A part that lacks one of the stored actions loads the others and passes that one over.
  TTestDataPart target;
  // The order is reversed and "Clear" is missing on purpose. Matching by position would give
  // "Select" here the state of the stored second action, "Clear", which is not selected, and the
  // check below would fail.
  target.AddTestAction("GoTo");
  target.AddTestAction("Select");
  target.LoadFromCell(record);
  EXPECT_TRUE(dynamic_cast<TDPAction*>(target.ActionList()->FindByName("Select"))->Selected());
  EXPECT_TRUE(dynamic_cast<TDPAction*>(target.ActionList()->FindByName("GoTo"))->Selected());
  // Still two: loading does not add the stored "Clear" to the part.
  EXPECT_EQ(2, target.ActionList()->Count());
  EXPECT_EQ(dpemAlwaysOff, target.EditMode());
  // Read from a record, the part stays loading until its owner has read the whole form.
  EXPECT_TRUE(target.Loading());
  EXPECT_EQ(0, target.OutFuncChangedCount);
}

TEST(DataPartTest, AnActionWithdrawnFromItsStartingOfferStaysWithdrawn) {
  // The part makes "Select" offered from the start; the designer may withdraw it or keep it.
  const auto offeredPart = [] {
    auto part = std::make_unique<TTestDataPart>();
    part->AddTestAction("Select")->SetSelected(true);
    return part;
  };
  for (const bool offered : {false, true}) {
    SCOPED_TRACE(offered ? "kept" : "withdrawn");
    std::unique_ptr<TTestDataPart> source = offeredPart();
    // For the withdrawn case this turns off what offeredPart turned on, so the record must carry
    // an explicit "not selected".
    dynamic_cast<TDPAction*>(source->ActionList()->FindByName("Select"))->SetSelected(offered);
    TCellHolder record(source->SaveToCell());

    // The target starts with "Select" offered too. If the record left out the false state, the
    // starting true would survive the load and the withdrawn case would fail.
    std::unique_ptr<TTestDataPart> target = offeredPart();
    target->LoadFromCell(record.get());
    EXPECT_EQ(offered,
              dynamic_cast<TDPAction*>(target->ActionList()->FindByName("Select"))->Selected());
    // Saving the loaded part again must give an equal record, so a load and save without edits
    // changes nothing.
    TCellHolder again(target->SaveToCell());
    EXPECT_TRUE(SameCell(record.get(), again.get())) << "the record changed on the way";
  }
}

TEST(DataPartTest, BrokenActionRecordsFail) {
  // An unnamed action cannot be stored: the part would not find it again.
  TTestDataPart unnamed;
  unnamed.AddTestAction("");
  EXPECT_THROW_MSG(unnamed.SaveToCell(), Exception, "TDPAction.Name не заполнено");

  // An action loaded from a record of another action keeps its name and says so.
  TDPAction stored;
  stored.SetName("Select");
  stored.SetSelected(true);
  // One maker serves as the record for both loads below: first by an action with the wrong name,
  // then by one with the right name.
  TObjMaker maker(TObjMaker::CreateNew);
  stored.SaveToMaker(maker);
  TDPAction other;
  other.SetName("Clear");
  EXPECT_THROW_MSG(other.LoadFromMaker(maker), Exception,
                   "TDPAction.Name при загрузке не совпало с родным");
  EXPECT_TEXT_EQ("Clear", other.Name());
  // The matching action loads from the very same maker, which shows that the refusal above came
  // from the name and not from a bad record.
  TDPAction same;
  same.SetName("Select");
  same.LoadFromMaker(maker);
  EXPECT_TRUE(same.Selected());
}

TEST(DataPartTest, BrokenRecordsFailWithAnError) {
  struct TCase {
    const char* Name;
    // A factory instead of a finished cell: each cell is built inside the loop, where a holder
    // takes it at once and releases it even though the load throws.
    std::function<PCell()> Make;
  };
  const TCase cases[] = {
      {"a text cell as the record", [] { return StringToCell("не запись"); }},
      {"a text cell as the actions",
       [] {
         TObjMaker maker(TObjMaker::CreateNew);
         // The mode is 1 here and not the 7 of the next case, so the text cell under "Actions" is
         // what makes this record fail.
         StoreKeyedValue(maker, "EditMode", IntegerToCell(1));
         StoreKeyedValue(maker, "Actions", StringToCell("не список"));
         // DetachTree takes the tree out of the maker, which is destroyed when the lambda returns.
         return maker.DetachTree(true);
       }},
      {"an edit mode outside its members",
       [] {
         TObjMaker maker(TObjMaker::CreateNew);
         // A number that matches no mode has to be refused on loading; otherwise the part would
         // carry a mode that the editability rules do not cover.
         StoreKeyedValue(maker, "EditMode", IntegerToCell(7));
         return maker.DetachTree(true);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCellHolder cell(c.Make());
    TTestDataPart part;
    part.AddTestAction("Select");
    EXPECT_THROW(part.LoadFromCell(cell.get()), Exception);
  }
}

TEST(DataPartTest, StoredClassNamesMakeOnlyPartsOfThePartList) {
  // Registration comes first: without it "TTestDataPart" would be refused like the names below.
  test::RegisterTestDataParts();
  std::unique_ptr<TCustomDataPart> made = CreateDataPart("TTestDataPart");
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(&TTestDataPart::ClassInfo(), &made->ClassType());
  // A record is input: any other name fails with the list's error, also the name of a class
  // that other records may name.
  for (const char* name : {"TClDataSource", "TCustomDataPart", "ttestdatapart", ""}) {
    // The names cover a class of another kind, the base class of the parts, a registered name in
    // the wrong letter case and an empty name. The lookup is exact, so "ttestdatapart" does not
    // find "TTestDataPart".
    SCOPED_TRACE(name);
    EXPECT_THROW_MSG(CreateDataPart(name), Exception,
                     std::string("Класс \"") + name + "\" не зарегистрирован");
  }
  // The list also refuses at registration a class that is no data part, so such a class cannot
  // become creatable from a record.
  EXPECT_THROW(DataPartClassList().RegisterClass(&TClDataSource::ClassInfo()), Exception);
}

// --- Dates and times -----------------------------------------------------------------------------

TEST(DataPartTest, TypedDatesAndTimesAreCompletedFromTheOldValue) {
  const TClass date = &TAtomDate::ClassInfo(), time = &TAtomTime::ClassInfo(),
               event = &TAtomEvent::ClassInfo();
  struct TCase {
    const char* Name;
    TClass OldClass;  // nil: no old value
    const char* Old;
    const char* Typed;
    TClass Target;
    const char* Completed;
  };
  // A typed half replaces the whole old half: "12:30" over 10:20:30 gives 12:30:0, and the old 30
  // seconds are not kept. The completed text pads day and month but not the time, so "1.2.2008"
  // becomes "01.02.2008" and "8:05" becomes "8:5:0".
  const TCase cases[] = {
      {"only a time into a date-time keeps the date", event, "15.03.2007 10:20:30", "12:30",
       event, "15.03.2007 12:30:0"},
      {"only a date into a date-time keeps the time", event, "15.03.2007 10:20:30",
       "01.02.2008", event, "01.02.2008 10:20:30"},
      {"both given replace both", event, "15.03.2007 10:20:30", "01.02.2008 8:05", event,
       "01.02.2008 8:5:0"},
      {"a date value supplies only the date", date, "15.03.2007", "12:30", event,
       "15.03.2007 12:30:0"},
      {"a time value supplies only the time", time, "10:20:30", "01.02.2008", event,
       "01.02.2008 10:20:30"},
      {"a time value", time, "10:20:30", "8:15", time, "8:15:0"},
      {"a date value", date, "15.03.2007", "1.2.2008", date, "01.02.2008"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TAtomValue> old = c.OldClass ? Atom(c.OldClass, c.Old) : nullptr;
    const std::string completed = CompleteDateTimeText(c.Typed, old.get(), c.Target);
    EXPECT_TEXT_EQ(c.Completed, completed);
    // The completed text reads back as the value it names.
    EXPECT_NO_THROW(Atom(c.Target, completed));
  }

  // Both calls type a valid "12:30", so only the types can be at fault: a text target in the
  // first, a text old value in the second.
  std::unique_ptr<TAtomValue> oldEvent = Atom(event, "15.03.2007 10:20:30");
  // The text looks like a date, but the class of the old value decides, not its content.
  std::unique_ptr<TAtomValue> oldText = Atom(&TAtomString::ClassInfo(), "15.03.2007");
  EXPECT_THROW_MSG(CompleteDateTimeText("12:30", oldEvent.get(), &TAtomString::ClassInfo()),
                   Exception, "Недопустимый тип значения");
  EXPECT_THROW_MSG(CompleteDateTimeText("12:30", oldText.get(), event), Exception,
                   "Недопустимый тип значения");
  // A text without a date or a time fails as the calendar's parser fails on it.
  for (const char* typed : {"завтра", "", " "}) {
    SCOPED_TRACE(typed);
    std::string parserError;
    try {
      // The expected message is taken from the parser itself, so the test holds whatever the
      // wording is. If the parser accepted the text, parserError would stay empty and the
      // assertion below would stop the test.
      StrToEvent(typed);
    } catch (const Exception& error) {
      parserError = error.Message;
    }
    ASSERT_FALSE(parserError.empty());
    EXPECT_THROW_MSG(CompleteDateTimeText(typed, oldEvent.get(), event), Exception, parserError);
  }
}

TEST(DataPartTest, TextEntryIntoADateTimeKeepsTheOldValueWhenItFails) {
  TTestDataPart part;
  part.HolderClass = &TAtomEvent::ClassInfo();
  part.InitialText = "15.03.2007 10:20:30";
  // This pointer is kept only to compare addresses after the text entry; it is not read through
  // again.
  TCustomVal* first = part.EnsureVal();
  // The date comes from the old value, so "12:30" over "15.03.2007 10:20:30" becomes "15.03.2007
  // 12:30:0".
  part.SetValueText("12:30");
  EXPECT_TEXT_EQ("15.03.2007 12:30:0", part.GetValueText());
  EXPECT_NE(first, part.Val()) << "the completed value went into the old holder";
  EXPECT_EQ(1, part.ApplyValueCount);

  struct TCase {
    const char* Name;
    TClass FreshClass;
    const char* Typed;
    const char* Error;
  };
  const TCase cases[] = {
      {"unrecognised text", &TAtomEvent::ClassInfo(), "", "Ошибка перевода"},
      {"a fresh holder of another kind", &TAtomString::ClassInfo(), "9:00",
       "Недопустимый тип значения"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The class affects only the fresh holder that text entry makes; the holder already in the
    // part remains a date-time.
    part.HolderClass = c.FreshClass;
    EXPECT_THROW_MSG(part.SetValueText(c.Typed), Exception, c.Error);
    EXPECT_TEXT_EQ("15.03.2007 12:30:0", part.GetValueText());
    // The count is still the 1 from the successful entry above. Both rows run on the same part, so
    // the second also shows that the first failure left nothing behind.
    EXPECT_EQ(1, part.ApplyValueCount);
  }
}

// --- With a session and a data source ------------------------------------------------------------

class DataPartSessionTest : public test::ComponentsTest {
 protected:
  // Set in the constructor because googletest runs it before SetUp, so the session kind is known
  // by the time the fixture is set up.
  DataPartSessionTest() { SessionKind = lkUser; }

  // The client card's data source on the object.
  TClDataSource* CardSource(TObjId object) {
    // Returns nil if the form or its data source is of another kind, so callers assert the result
    // before using it.
    plat::TComponent* entity = OpenForm(*Model.ClientCard);
    Run();
    auto* form = dynamic_cast<TScenarioEntity*>(entity);
    if (!form) return nullptr;
    auto* source = dynamic_cast<TClDataSource*>(form->DataSource());
    if (!source) return nullptr;
    // The address stays owned here and is lent to GoToObject as a bare pointer; it lives until
    // after the Run that follows.
    auto address = TOMDObjAddr::CreateByID(object);
    source->GoToObject(address.get());
    Run();
    return source;
  }
};

// Counts the source's change signals that reach the part.
class TSourceProbePart : public TTestDataPart {
 public:
  KR_CLASS(TSourceProbePart, TTestDataPart)
  using TTestDataPart::TTestDataPart;
  int Changes = 0;
  // The base handler is not called, so the probe counts signals and does nothing else with them.
  void DataSourceChanged() override { ++Changes; }
};

TEST_F(DataPartSessionTest, ValuesAreEditedOnlyInRunModeAndStartAModification) {
  TClDataSource* source = CardSource(Model.Petrov);
  ASSERT_NE(nullptr, source);
  TTestDataPart part;
  part.SetDataSource(source);

  // Without a session, and in design mode, nothing may be modified.
  EXPECT_THROW_MSG(part.EnsureModifying(), Exception, "Не допустима модификация");
  part.SetSession(Session());
  // This is the session's design mode, not the part's own edit mode, which has the same setter
  // name.
  Session()->SetEditMode(true);
  Run();
  ASSERT_FALSE(Session()->IsRunMode());
  // The value goes into the holder before the modification is asked for, so the refusal leaves the
  // new text in place while the source stays unmodified. A text that cannot be converted, in
  // contrast, leaves the old value.
  EXPECT_THROW_MSG(part.SetValueText("Новое"), Exception, "Не допустима модификация");
  EXPECT_FALSE(source->IsModifying());
  EXPECT_TEXT_EQ("Новое", part.GetValueText()) << "the typed value was lost";

  Session()->SetEditMode(false);
  Run();
  ASSERT_TRUE(Session()->IsRunMode());
  // With AutoModify off, EnsureModifying in run mode neither throws nor begins anything; switching
  // it on again lets the next text entry start an edit.
  part.SetAutoModify(false);
  part.EnsureModifying();
  EXPECT_FALSE(source->IsModifying()) << "a part without AutoModify began a modification";
  part.SetAutoModify(true);
  part.SetValueText("Ещё новее");
  EXPECT_TRUE(source->IsModifying());
  EXPECT_EQ(dmtEdit, source->ModifyType());
  EXPECT_TEXT_EQ("Ещё новее", part.GetValueText()) << "starting the modification lost the value";
  // Ends the modification that the text entry began, so the source is not left modifying when the
  // fixture is torn down.
  source->EndModify(false, false);
}

TEST_F(DataPartSessionTest, ThePartFollowsTheChangeSignalOfItsCurrentSourceOnly) {
  TClDataSource* source = CardSource(Model.Petrov);
  ASSERT_NE(nullptr, source);
  TSourceProbePart part;
  part.SetDataSource(source);
  source->ChangeSignal().Emit();
  EXPECT_EQ(1, part.Changes);
  part.SetDataSource(nullptr);
  source->ChangeSignal().Emit();
  EXPECT_EQ(1, part.Changes) << "a part still heard the source it left";
  // Coming back to the source must subscribe once. The count goes 1, 1, 2; a subscription left
  // over from the first binding would make the last number 3.
  part.SetDataSource(source);
  source->ChangeSignal().Emit();
  EXPECT_EQ(2, part.Changes);

  // A source freed under the part is forgotten, not left dangling.
  auto owned = std::make_unique<TClDataSource>();
  TSourceProbePart other;
  // The part only refers to the source: owned still frees it on the next line, and the part has to
  // drop its pointer by itself.
  other.SetDataSource(owned.get());
  owned.reset();
  EXPECT_EQ(nullptr, other.DataSource());
}

}  // namespace
}  // namespace kr
