/*
 * Checks two guards on data changes: the period lock, which refuses to alter documents dated on or
 * before a lock date, and the domain check, which refuses a reference to an object of an unfit
 * type. Lock settings come from MakeParams; derived fixtures change the fields it reads, or
 * override it, to get other settings. Lock tests write documents with chosen dates past the
 * checks, make one current and run actions through Failure, where an empty string means that the
 * action ran. Preparing a declaration marks its types with the attribute that holds their date,
 * and the tests read these marks as well.
 */
#include "data/engine/period_lock.h"

#include <gtest/gtest.h>

#include <thread>

#include "guard_test_support.h"

namespace kr {
namespace {

using test::GuardFixture;
using test::TGuardStepsAction;

// The lock day itself is closed: a document dated kLockDay is refused and one dated kLockDay + 1
// is open.
constexpr std::int32_t kLockDay = 730000;

// Marks the date attribute that copies the document's date.
class TFakeAssignment : public TFunctionalClass<TFakeAssignment> {};

class PeriodLockTest : public GuardFixture {
 protected:
  // Reads EventClass and ErrorStr, so a derived fixture has to set them before it calls the base
  // SetUp.
  std::unique_ptr<TDataEngineParams> MakeParams() override {
    auto params = std::make_unique<TDataEngineParams>();
    // Negative means "use the document class", whose id is known only from the model. 0 is passed
    // on as it is and leaves the lock without a class.
    params->SetEventClass(EventClass < 0 ? Model.doc->IDT : EventClass);
    params->SetEventAttr(Model.date);
    params->SetLockDate(TAtomDate::CreateDay(kLockDay));
    params->SetErrorStr(ErrorStr);
    return params;
  }
  // Formatted by the same atom class as the lock date, so the expected messages do not depend on
  // how a date is written.
  std::string LockText() { return TAtomDate::CreateDay(kLockDay)->GetText(); }
  // The text expected when ErrorStr is empty: the default error, the separator, then the lock
  // date.
  std::string Refusal() {
    return std::string(kLockDefaultError) + " / Ограничено датой = " + LockText();
  }

  // A document of the type whose date is written directly, past every check.
  TObjId Document(TSessionContext& ctx, TType* type, std::int32_t day, std::int32_t ida = 0) {
    // An ida of 0 selects the document's date attribute. The copying type keeps its date in
    // another attribute, so its tests pass that one.
    const TObjId id = Create(ctx, type);
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
    std::unique_ptr<TAtomVal> value = TAtomVal::CreateAtom(TAtomDate::CreateDay(day), nullptr);
    object->WriteAttr(ida ? ida : Model.date, 0, value.get());
    // The new document would otherwise stay current and be checked by the next action.
    ctx.SetCurObject(nullptr);
    return id;
  }
  // The action carries no object address, so it applies to the current object; call MakeCurrent
  // first.
  static std::unique_ptr<TActionSetAtomValue> SetDateAction(std::int32_t ida, std::int32_t day) {
    auto action = std::make_unique<TActionSetAtomValue>();
    action->SetAttrPath(test::GuardPath(ida));
    std::unique_ptr<TAtomDate> date = TAtomDate::CreateDay(day);
    action->SetRawValue(date->GetData(), static_cast<std::uint32_t>(date->GetDataSize()));
    return action;
  }
  // Sets no raw value. It serves where the question is whether the action is let through, not what
  // it writes.
  static std::unique_ptr<TActionSetAtomValue> SetEmptyAction(std::int32_t ida) {
    auto action = std::make_unique<TActionSetAtomValue>();
    action->SetAttrPath(test::GuardPath(ida));
    return action;
  }
  static std::unique_ptr<TActionSetAtomValue> SetNoteAction(std::int32_t ida) {
    auto action = std::make_unique<TActionSetAtomValue>();
    action->SetAttrPath(test::GuardPath(ida));
    std::unique_ptr<TAtomString> text = TAtomString::CreateStr("правка");
    action->SetRawValue(text->GetData(), static_cast<std::uint32_t>(text->GetDataSize()));
    return action;
  }
  void MakeCurrent(TObjId id) { Engine->SetCurrentObject(*Addr(id)); }
  // The message of the lock error the action fails with in the session; empty when it runs.
  std::string Failure(TSessionContext& ctx, TCustomTransactionAction& action) {
    // Only ETransactError becomes text. Any other exception leaves the helper and fails the test,
    // so it can't be mistaken for an action that ran.
    try {
      // Test-only actions are not stored: they run straight through the engine.
      if (dynamic_cast<TGuardStepsAction*>(&action))
        Engine->ExecuteAction(action, 0);
      else
        ctx.ExecuteAction(action);
    } catch (const ETransactError& e) {
      return e.MessageText();
    }
    return std::string();
  }

  // 0 switches the lock off, which is why "not set" needs a value of its own.
  std::int32_t EventClass = -1;  // -1: the document class
  // While this is empty, the engine's default message is expected.
  std::string ErrorStr;
};

TEST_F(PeriodLockTest, ADocumentOnTheLockDateIsClosedAndTheDayAfterIsOpen) {
  TSessionContext& writer = Open(true);
  const TObjId closed = Document(writer, Model.doc, kLockDay);
  const TObjId open = Document(writer, Model.doc, kLockDay + 1);

  MakeCurrent(closed);
  EXPECT_EQ(Refusal(), Failure(writer, *SetNoteAction(Model.note)));
  MakeCurrent(open);
  EXPECT_EQ("", Failure(writer, *SetNoteAction(Model.note)));
  // The new date, kLockDay + 5, is still in the open period, so both the document and the change
  // pass.
  EXPECT_EQ("", Failure(writer, *SetDateAction(Model.date, kLockDay + 5)));
  // Re-dating into the closed period is refused by the modification check.
  EXPECT_EQ(Refusal(), Failure(writer, *SetDateAction(Model.date, kLockDay)));
  EXPECT_EQ(Refusal(), Failure(writer, *SetDateAction(Model.date, kLockDay - 300)));
  EXPECT_TRUE(Engine->ModifyLocker().Active());

  // Without a current object the action's target is checked.
  writer.SetCurObject(nullptr);
  // This kind of action carries its target's address, which gives the lock something to check when
  // no object is current.
  auto targeted = std::make_unique<TActionSetAtomValue2>();
  targeted->SetObjAddr(Addr(closed));
  targeted->SetAttrPath(test::GuardPath(Model.note));
  EXPECT_EQ(Refusal(), Failure(writer, *targeted));
  // The same action passes once its address is the open document's, so the target alone decides.
  targeted->SetObjAddr(Addr(open));
  EXPECT_EQ("", Failure(writer, *targeted));

  // The refusal names the document.
  MakeCurrent(closed);
  // Runs the action directly because Failure keeps only the message, and the exception's object
  // and Quiet flag are needed here.
  try {
    writer.ExecuteAction(*SetNoteAction(Model.note));
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    ASSERT_NE(nullptr, dynamic_cast<const TAtomDataAddr*>(e.Object()));
    EXPECT_EQ(closed, dynamic_cast<const TAtomDataAddr*>(e.Object())->GetObjectID());
    EXPECT_FALSE(e.Quiet);
  }
}

// "Дата копии" is fed from the document's date by an assignment functional (or by another one);
// the sockets are there before the declaration is prepared.
class PeriodLockCopyTest : public PeriodLockTest {
 protected:
  // Links the document's date to the copy's date: an outgoing socket on the source names the
  // receiving attribute and its incoming socket. The base SetUp comes last, so the links exist
  // before the engine is set up.
  void SetUp() override {
    TAttr* copyDate = Model.copy->Attrs->AttrByIDA(Model.copyDate);
    auto* functional = new TFakeAssignment;
    copyDate->SetCalcFunc(functional);
    // Registering the functional as the assignment is what lets the lock treat the fed attribute
    // as a copied date. Without it the links are the same but have no effect on the lock.
    if (Assigning) Functionals.Assignment = functional;
    auto in = std::make_unique<TSocket>();
    in->Kind = skMain;
    in->Vector = svIn;
    in->FuncKind = 2;
    // Taken before release() empties the smart pointer, because the outgoing socket below must
    // refer to this socket.
    TSocket* inSocket = in.get();
    copyDate->Sockets->AddSlot(srsBase, in.release());
    auto out = std::make_unique<TSocket>();
    out->Kind = skMain;
    out->Vector = svOut;
    out->SetA = copyDate;
    out->SetS = inSocket;
    Model.DocAttr(Model.date)->Sockets->AddSlot(srsBase, out.release());
    PeriodLockTest::SetUp();
  }
  // Read in SetUp, so a derived fixture changes it before calling this class's SetUp.
  bool Assigning = true;
};

// Two ways into the lock are covered: the invoice descends from the document class, while the copy
// is reached through the assignment that feeds its date.
TEST_F(PeriodLockCopyTest, DescendantsAndAssignedDatesAreLockedButOtherClassesAreNot) {
  TSessionContext& writer = Open(true);
  const TObjId invoice = Document(writer, Model.invoice, kLockDay - 1);
  const TObjId copy = Document(writer, Model.copy, kLockDay - 1, Model.copyDate);
  const TObjId node = Create(writer, Model.node);

  EXPECT_TRUE(Model.doc->LockEventClass);
  EXPECT_TRUE(Model.invoice->LockEventClass);
  // A descendant is judged by the document's own date attribute, the copy by the attribute that
  // receives the date.
  EXPECT_EQ(Model.date, Model.invoice->LockEventAttr);
  EXPECT_TRUE(Model.copy->LockEventClass);
  EXPECT_EQ(Model.copyDate, Model.copy->LockEventAttr);
  EXPECT_FALSE(Model.node->LockEventClass);

  MakeCurrent(invoice);
  EXPECT_EQ(Refusal(), Failure(writer, *SetNoteAction(Model.note)));
  MakeCurrent(copy);
  // The new date would be open, yet the stored one, kLockDay - 1, is closed. A closed document
  // can't be moved out of its period.
  EXPECT_EQ(Refusal(), Failure(writer, *SetDateAction(Model.copyDate, kLockDay + 1)));
  MakeCurrent(node);
  // The node's class has no lock mark, so no date is looked for and the action runs.
  EXPECT_EQ("", Failure(writer, *SetEmptyAction(Model.ref)));
}

class PeriodLockOtherFeedTest : public PeriodLockCopyTest {
 protected:
  // The flag has to change first, since the base SetUp reads it while linking the sockets.
  void SetUp() override {
    Assigning = false;
    PeriodLockCopyTest::SetUp();
  }
};

// The links, the closed date and the action match those refused in the previous fixture; the
// unregistered functional is the one difference.
TEST_F(PeriodLockOtherFeedTest, WithoutAnAssignmentTheCopyingClassStaysOpen) {
  TSessionContext& writer = Open(true);
  const TObjId copy = Document(writer, Model.copy, kLockDay - 1, Model.copyDate);
  MakeCurrent(copy);
  EXPECT_EQ("", Failure(writer, *SetDateAction(Model.copyDate, kLockDay + 1)));
  EXPECT_FALSE(Model.copy->LockEventClass);
}

TEST_F(PeriodLockTest, OnlyTopLevelActionsAndTheirSubActionsAreChecked) {
  TSessionContext& setup = Open(true);
  const TObjId closed = Document(setup, Model.doc, kLockDay);
  const TObjId other = Create(setup, Model.node);
  Commit(setup);
  TSessionContext& writer = Open(true);
  // Starts from a node, whose class isn't locked. The top-level action passes, so a refusal must
  // come from its sub-actions.
  MakeCurrent(other);

  // One action on the stack: the sub-actions make the closed document current and change it.
  TGuardStepsAction top;
  // The order of the sub-actions matters: the first makes the closed document current, and the
  // second, which has no address, then changes it.
  top.Steps = [&] {
    auto current = std::make_unique<TActionDObjSetCurrent>();
    current->SetObjAddr(Addr(closed));
    Engine->AddSubAction(std::move(current));
    Engine->AddSubAction(SetNoteAction(Model.note));
  };
  EXPECT_EQ(Refusal(), Failure(writer, top));

  // Two actions on the stack: not checked.
  writer.CloseWriteState(false);
  TSessionContext& second = Open(true);
  Engine->SetCurrentObject(*Addr(other));
  TGuardStepsAction outer;
  // The same two sub-actions as above, one level deeper: outer adds inner, and inner adds them.
  // With two actions on the stack the closed document is changed without refusal.
  outer.Steps = [&] {
    auto inner = std::make_unique<TGuardStepsAction>();
    inner->Steps = [&] {
      auto current = std::make_unique<TActionDObjSetCurrent>();
      current->SetObjAddr(Addr(closed));
      Engine->AddSubAction(std::move(current));
      Engine->AddSubAction(SetNoteAction(Model.note));
    };
    Engine->AddSubAction(std::move(inner));
  };
  EXPECT_EQ("", Failure(second, outer));

  // Inside a nested block: not checked either.
  MakeCurrent(closed);
  // The current document is closed and the action is one that is refused outside a block, so the
  // nested block alone explains why it runs.
  second.OpenBlockState(false);
  EXPECT_EQ("", Failure(second, *SetNoteAction(Model.note)));
  second.CloseWriteState(true);
}

// The lock checks in two places: the object an action is about to change, and the new date as it
// is written. Here the document is open throughout, which isolates the second.
TEST_F(PeriodLockTest, ADateChangeIsCheckedOnlyWhileTheTopLevelActionRuns) {
  TSessionContext& setup = Open(true);
  const TObjId open = Document(setup, Model.doc, kLockDay + 10);
  Commit(setup);
  TSessionContext& writer = Open(true);
  MakeCurrent(open);
  TGuardStepsAction own;
  // Writes the date from the action's own steps, while the top-level action is still running, so
  // the new date is checked and refused.
  own.Steps = [&] {
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(open);
    std::unique_ptr<TAtomDate> date = TAtomDate::CreateDay(kLockDay);
    Engine->SetAttrValue(*object, *object->FindAttr(Model.date), nullptr, 0, nullptr, 0,
                         date.get(), 0);
  };
  EXPECT_EQ(Refusal(), Failure(writer, own));

  // Drops the first attempt, so the second session starts again from the committed date, kLockDay
  // + 10.
  writer.CloseWriteState(false);
  TSessionContext& second = Open(true);
  MakeCurrent(open);
  TGuardStepsAction bySub;
  // The same date is written by a sub-action this time. The document is open when that sub-action
  // is checked, and its new date isn't checked, so the change passes.
  bySub.Steps = [&] { Engine->AddSubAction(SetDateAction(Model.date, kLockDay)); };
  EXPECT_EQ("", Failure(second, bySub));
}

// A nonzero Reexecution lets actions through that the lock would refuse in normal work, both on a
// closed document and for a closed date.
TEST_F(PeriodLockTest, ReexecutionIsNeverRefused) {
  TSessionContext& writer = Open(true);
  const TObjId closed = Document(writer, Model.doc, kLockDay);
  MakeCurrent(closed);
  writer.Reexecution = 1;
  EXPECT_EQ("", Failure(writer, *SetNoteAction(Model.note)));
  // Leaves the document at kLockDay - 1, still closed, so the refusal after the flag is cleared
  // shows that the lock is back in force.
  EXPECT_EQ("", Failure(writer, *SetDateAction(Model.date, kLockDay - 1)));
  writer.Reexecution = 0;
  EXPECT_EQ(Refusal(), Failure(writer, *SetNoteAction(Model.note)));
}

class PeriodLockOffTest : public PeriodLockTest {
 protected:
  // EventClass is set before the base SetUp so that the engine's parameters are built without a
  // class to lock.
  void SetUp() override {
    EventClass = 0;
    PeriodLockTest::SetUp();
  }
};

TEST_F(PeriodLockOffTest, WithoutAnEventClassNothingIsRefused) {
  TSessionContext& writer = Open(true);
  const TObjId closed = Document(writer, Model.doc, kLockDay - 100);
  MakeCurrent(closed);
  EXPECT_EQ("", Failure(writer, *SetNoteAction(Model.note)));
  EXPECT_EQ("", Failure(writer, *SetDateAction(Model.date, kLockDay - 200)));
  // Preparation still takes place, as LockPrepared shows below, but it marks no type and leaves
  // the locker inactive.
  EXPECT_FALSE(Engine->ModifyLocker().Active());
  EXPECT_FALSE(Model.doc->LockEventClass);
  EXPECT_TRUE(Model.Decl().LockPrepared);
}

class PeriodLockMessageTest : public PeriodLockTest {
 protected:
  // The message has to be in place before the base SetUp, like the event class above.
  void SetUp() override {
    ErrorStr = "Период закрыт";
    PeriodLockTest::SetUp();
  }
};

TEST_F(PeriodLockMessageTest, TheConfiguredMessageIsUsed) {
  TSessionContext& writer = Open(true);
  const TObjId closed = Document(writer, Model.doc, kLockDay);
  MakeCurrent(closed);
  // The configured text replaces the default error only; the separator and the lock date still
  // follow it.
  EXPECT_EQ("Период закрыт / Ограничено датой = " + LockText(),
            Failure(writer, *SetNoteAction(Model.note)));
}

// The path form of the lock date: the reader belongs to a later layer.
std::int32_t gPathDay = 0;
// Stands in for the real path reader and ignores the path. The test picks the day through
// gPathDay, where 0 means that no date was found.
std::unique_ptr<TAtomValue> ReadPathDate(const TAtomValue&) {
  return gPathDay ? std::unique_ptr<TAtomValue>(TAtomDate::CreateDay(gPathDay)) : nullptr;
}

class PeriodLockPathTest : public PeriodLockTest {
 protected:
  // Keeps the base settings but removes the fixed date, so the lock date can come only from the
  // path.
  std::unique_ptr<TDataEngineParams> MakeParams() override {
    auto params = PeriodLockTest::MakeParams();
    params->SetLockDate(nullptr);
    params->SetLockDatePath(test::GuardPath(5));
    return params;
  }
};

TEST_F(PeriodLockPathTest, APathDateNeedsItsReaderAndThenLocksWithItsOwnMessage) {
  TSessionContext& setup = Open(true);
  const TObjId doc = Document(setup, Model.doc, kLockDay + 1);
  Commit(setup);
  TSessionContext& writer = Open(true);
  MakeCurrent(doc);
  // Without a reader an action goes on (the lock's error is logged), a date change is refused
  // with a clear error.
  EXPECT_EQ("", Failure(writer, *SetNoteAction(Model.note)));
  try {
    // Called directly because the expected error isn't an ETransactError and Failure would not
    // catch it.
    writer.ExecuteAction(*SetDateAction(Model.date, kLockDay + 2));
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_NE(std::string::npos, e.Message.find("lockdatepath")) << test::Utf8(e.Message);
  }
  writer.CloseWriteState(false);

  // The reader stays installed until this object goes out of scope at the end of the test, so it
  // covers the second session but not the first.
  plat::TScopedEngineServices reader(plat::EngineServices().With(TPeriodLockServices{&ReadPathDate}));
  gPathDay = kLockDay;
  TSessionContext& second = Open(true);
  MakeCurrent(doc);
  EXPECT_EQ("", Failure(second, *SetDateAction(Model.date, kLockDay + 2)));
  // A lock date taken from a path is reported with its own error text, not the default one; the
  // date part has the same form.
  EXPECT_EQ(std::string(kLockPathError) + " / Ограничено датой = " + LockText(),
            Failure(second, *SetDateAction(Model.date, kLockDay)));
  gPathDay = 0;  // no date at the path: nothing closed
  EXPECT_EQ("", Failure(second, *SetDateAction(Model.date, kLockDay - 50)));
}

// Preparation writes marks into the declaration that both threads share, and both calls must
// finish with the locker active and the types marked.
TEST_F(PeriodLockTest, ADeclarationIsPreparedOnceEvenFromTwoThreads) {
  Open(true);
  TModifyLocker locker;
  std::thread other([&] { locker.Prepare(*Engine, Model.Decl()); });
  locker.Prepare(*Engine, Model.Decl());
  // The join comes before the checks, so nothing is read while the other thread may still be
  // writing.
  other.join();
  EXPECT_TRUE(locker.Active());
  EXPECT_TRUE(Model.Decl().LockPrepared);
  EXPECT_TRUE(Model.invoice->LockEventClass);
}

// --- domain checks --------------------------------------------------------------------------------

class DomainCheckTest : public GuardFixture {};

// Each case sets the permitted and forbidden types of one reference attribute, then asks twice: by
// a check that returns a result, and by a real link that raises an error with a code.
TEST_F(DomainCheckTest, MismatchCodesByPermittedAndForbiddenTypes) {
  TSessionContext& writer = Open(true);
  TAttr& ref = *Model.Attr(Model.ref);
  const TObjId plain = Create(writer, Model.node);
  const TObjId special = Create(writer, Model.special);
  const TObjId doc = Create(writer, Model.doc);
  struct Case {
    const char* name;
    std::vector<TType*> legal, taboo;
    TObjId target;
    const char* code;  // empty: fits
  };
  // Code 1 is a target outside the attribute's class, 2 a target missing from the permitted types,
  // 3 a forbidden one. The fifth case shows that forbidding wins: special is permitted, but it
  // descends from the forbidden node type, so the code is 3.
  const Case cases[] = {
      {"fits", {}, {}, special, ""},
      {"other class", {}, {}, doc, "код 1"},
      {"not permitted", {Model.special}, {}, plain, "код 2"},
      {"permitted", {Model.special}, {}, special, ""},
      {"permitted but descends from a forbidden type", {Model.special}, {Model.node}, special,
       "код 3"},
      {"forbidden alone", {}, {Model.special}, special, "код 3"},
      {"object 0", {Model.special}, {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The attribute is shared by all cases, so the previous case's types have to be removed first.
    ref.VTL_LEGAL.Clear();
    ref.VTL_TABOO.Clear();
    for (TType* type : c.legal) ref.VTL_LEGAL.Add(type);
    for (TType* type : c.taboo) ref.VTL_TABOO.Add(type);
    // Empties the reference before the new rules are tried, so each case starts from the same
    // state. Object 0 fits under any rules, as the last case also shows.
    Link(plain, Model.ref, 0);
    std::unique_ptr<TAtomDataAddr> target = Addr(c.target);
    // An empty code stands for "fits", so the expected result is true exactly when the first
    // character is the terminator.
    EXPECT_EQ(*c.code == 0, CheckRefDomain(*Engine, ref, target.get(), true));
    std::string raised;
    try {
      Link(plain, Model.ref, c.target);
    } catch (const ETransactValueDomain& e) {
      raised = e.Domain();
      EXPECT_EQ("Несоответствие типа значения сужению домена атрибута", e.MessageText());
      EXPECT_EQ(&ref, e.Attr());
    }
    // raised stays empty when the link succeeds, so this also fails if an expected error did not
    // come.
    EXPECT_EQ(c.code, raised);
  }
}

TEST_F(DomainCheckTest, OnlyClassReferencesOtherThanSelfAndTheSuperObjectAreChecked) {
  Open(true);
  EXPECT_TRUE(IsDomainChecked(*Model.Attr(Model.ref)));
  EXPECT_FALSE(IsDomainChecked(*Model.node->SelfAttr()));
  EXPECT_FALSE(IsDomainChecked(*Model.node->SuperObjectAttr()));
  EXPECT_FALSE(IsDomainChecked(*Model.DocAttr(Model.note)));
  // A value that is neither an object nor an atom is an error of the caller.
  TAttr& ref = *Model.Attr(Model.ref);
  TOuterListVal list;
  // No value at all fits the domain, since there is no type to compare.
  EXPECT_TRUE(CheckValueDomain(*Engine, ref, nullptr, false));
  try {
    CheckValueDomain(*Engine, ref, &list, false);
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_NE(std::string::npos, e.Message.find("AValue is")) << test::Utf8(e.Message);
  }
  // An object value is checked by its type.
  std::unique_ptr<TStructVal> object = TStructVal::CreateInMemory(nullptr, Model.doc);
  EXPECT_FALSE(CheckValueDomain(*Engine, ref, object.get(), true));
  // A missing type is refused, unlike the missing value above, which is accepted.
  EXPECT_FALSE(CheckTypeDomain(*Engine, ref, nullptr, true));
}

}  // namespace
}  // namespace kr
