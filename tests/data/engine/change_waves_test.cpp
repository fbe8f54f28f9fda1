/*
 * Drives attribute changes through an engine and checks how the resulting waves travel over the
 * model's sockets to their targets. A test usually builds linked objects, writes a value and
 * compares the text lines the fixture's functionals recorded, so both the receivers and their
 * order are checked. Take hands over the recorded lines and empties the record, which is why it is
 * also called alone to discard the effects of preparation. Tests steer behaviour through flags on
 * the shared Functionals and through options, sockets and attributes of the Model, set just before
 * the write under test.
 */
#include "data/engine/change_waves.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "wave_fixture_support.h"

namespace kr {
namespace {

using test::WaveFixture;

using Lines = std::vector<std::string>;

class ChangeWavesTest : public WaveFixture {
 protected:
  // A client at an address in a town, named "Анна", with every impulse so far dropped.
  TStructVal& Prepare() {
    // The references are set before the name, so the wave of "Анна" already finds its way through
    // the address to the town. The closing Take drops the lines of all these writes, and a test
    // starts with an empty record.
    TStructVal& town = New(Model.town);
    TStructVal& address = New(Model.address);
    TStructVal& client = New(Model.client);
    SetText(town, Model.townName, "Тверь");
    SetText(address, Model.street, "Тверская");
    SetRef(address, Model.townRef, &town);
    SetRef(client, Model.home, &address);
    SetText(client, Model.name, "Анна");
    Town = &town;
    Address = &address;
    Take();
    return client;
  }
  // Null until Prepare has run; these point to the objects it made, so that tests can read the far
  // end of the chain.
  TStructVal* Town = nullptr;
  TStructVal* Address = nullptr;
};

// The engine is given a bare pointer to a local object, so passing null afterwards matters: it
// brings back the engine's own waves before `none` goes out of scope.
TEST_F(ChangeWavesTest, TheEngineRunsItsOwnWavesUnlessOthersAreInstalled) {
  EXPECT_NE(nullptr, dynamic_cast<TChangeWaves*>(&Engine->Waves()));
  TEngineWaves none;
  Engine->SetWaves(&none);
  EXPECT_EQ(&none, &Engine->Waves());
  Engine->SetWaves(nullptr);
  EXPECT_NE(nullptr, dynamic_cast<TChangeWaves*>(&Engine->Waves()));
}

// In a line the new value stands left of the arrow and the old one right of it. The limit check
// comes after both set impulses and before the reset, so it sees "Борис".
TEST_F(ChangeWavesTest, AChangeReachesItsTargetsPhaseByPhaseInSocketOrder) {
  TStructVal& client = Prepare();
  SetText(client, Model.name, "Борис");
  // Unset: the parameter socket with the old value; set: the same object's copy, then two hops
  // through the address to its town; reset: the parameter socket with the new value.
  EXPECT_EQ((Lines{"Эхо event wpUnset Анна",
                   "Копия set Борис <- Анна from Клиент",
                   "Последний set Борис <- Анна from Клиент",
                   "Лимит check Борис",
                   "Эхо event wpReset Борис"}),
            Take());
  EXPECT_TEXT_EQ("Борис", Read(client, Model.copy));
  EXPECT_TEXT_EQ("Борис", Read(*Town, Model.last));
  EXPECT_TEXT_EQ("Борис", Read(client, Model.name));
}

// An iterated socket functional begins once per source value, the new and the old one, and ends
// both for every target, the old first; the target's chain end gives the far value.
TEST_F(ChangeWavesTest, AnIteratedSocketFunctionalBeginsOnceAndEndsPerTarget) {
  TStructVal& client = Prepare();
  Model.S2->SetOutFunc(new test::TWaveOut);
  Functionals.Iterating = true;
  Functionals.IterationResultType = Model.last->ValueType();
  // This pair gives the chain end of L1 its far value, the town's name. It shows up as "far Тверь"
  // in the iterations and as the "/Тверь" half of both values that the town receives.
  Model.L1->GetCtxA = Model.townName;
  Model.L1->GetCtxS = test::AddSocket(Model.townName, skMain, svOut, {});
  // A calculation of the socket functional would give nothing: only the iteration answers.
  Functionals.RefuseSocket = true;
  SetText(client, Model.name, "Борис");
  EXPECT_EQ((Lines{"begin Борис near nil", "begin Анна near nil",
                   "end Анна at Город far Тверь", "end Борис at Город far Тверь"}),
            Functionals.Iterations);
  const Lines received = Take();
  EXPECT_NE(received.end(), std::find(received.begin(), received.end(),
                                      "Последний set Борис/Тверь <- Анна/Тверь from Клиент"));
  // The flags and the context pair are put back, so that nothing done after this point runs with
  // the iteration switched on.
  Functionals.RefuseSocket = false;
  Functionals.Iterating = false;
  Model.L1->GetCtxA = nullptr;
  Model.L1->GetCtxS = nullptr;
}

// Prepare already stored "Анна", so this write has equal old and new values. Other tests must
// therefore write a different name to see a wave.
TEST_F(ChangeWavesTest, AnUnchangedValueStartsNoWave) {
  TStructVal& client = Prepare();
  SetText(client, Model.name, "Анна");
  EXPECT_EQ(Lines{}, Take());
}

// An empty record alone could also mean that the write was lost, so the stored value is read back
// as well.
TEST_F(ChangeWavesTest, AnAttributeWithoutOutSocketsChangesAlone) {
  TStructVal& client = Prepare();
  SetText(client, Model.summary, "сводка");
  EXPECT_EQ(Lines{}, Take());
  EXPECT_TEXT_EQ("сводка", Read(client, Model.summary));
}

// The name itself does not change, so "Анна" appears on both sides; what changes is the route to
// the town. The street differs by side: "Тверская" leaves and "Невский" arrives. All unset lines
// come before the reset ones.
TEST_F(ChangeWavesTest, AReferenceMovingCarriesBothSidesAlongTransportSockets) {
  TStructVal& client = Prepare();
  TStructVal& otherTown = New(Model.town);
  TStructVal& other = New(Model.address);
  SetText(other, Model.street, "Невский");
  SetRef(other, Model.townRef, &otherTown);
  Take();
  SetRef(client, Model.home, &other);
  // The name leaves the old address's town and arrives at the new one's; the summary loses the
  // old street and gets the new one. Transport sources are added with the add flag clear.
  EXPECT_EQ((Lines{"Последний wpUnset Анна from Клиент",
                   "Сводка wpUnset Тверская from Адрес",
                   "Последний wpReset Анна from Клиент",
                   "Сводка wpReset Невский from Адрес"}),
            Take());
}

// The last argument is the element: 5 goes to element 1 and 4 to element 2, and neither gives a
// line. Element 3 then gets 3, and the space after the arrow is its empty old value.
TEST_F(ChangeWavesTest, ASocketNamingAnElementServesOnlyThatElement) {
  TStructVal& client = Prepare();
  SetNumber(client, Model.marks, 5, 1);
  SetNumber(client, Model.marks, 4, 2);
  EXPECT_EQ(Lines{}, Take());
  SetNumber(client, Model.marks, 3, 3);
  EXPECT_EQ(Lines{"КопияОценки set 3 <-  from Клиент"}, Take());
  EXPECT_TEXT_EQ("3", Read(client, Model.markCopy));
}

// Hiding the name yields nothing, while hiding the reference reaches the targets that lie behind
// it. The assertion that lines exist is needed, because the loop would pass on an empty list.
TEST_F(ChangeWavesTest, AValueStateChangePassesOnlyTransportSockets) {
  TStructVal& client = Prepare();
  Engine->SetValueState(client, Model.name->IDA, dsHidden, 0);
  EXPECT_EQ(Lines{}, Take());
  Engine->SetValueState(client, Model.home->IDA, dsHidden, 0);
  const Lines received = Take();
  ASSERT_FALSE(received.empty());
  for (const std::string& line : received)
    EXPECT_TRUE(line.rfind("Последний", 0) == 0 || line.rfind("Сводка", 0) == 0) << line;
}

TEST_F(ChangeWavesTest, ALimitSocketOnlyChecks) {
  TStructVal& client = Prepare();
  // A known value is stored first, so that a check which wrongly wrote to the attribute would be
  // noticed at the end.
  SetText(client, Model.limited, "прежнее");
  Take();
  SetText(client, Model.name, "Вера");
  const Lines received = Take();
  EXPECT_NE(received.end(), std::find(received.begin(), received.end(), "Лимит check Вера"));
  // Checked, never computed: the limited attribute keeps its value.
  EXPECT_EQ(1, std::count_if(received.begin(), received.end(), [](const std::string& line) {
              return line.rfind("Лимит", 0) == 0;
            }));
  EXPECT_TEXT_EQ("прежнее", Read(client, Model.limited));
  // With refusal switched on, the functional's own text is passed up as the tail of the error, and
  // the write of the name throws.
  Functionals.RefuseLimit = true;
  EXPECT_THROW_MSG(SetText(client, Model.name, "Очень длинное имя"), ETransactError,
                   "Нарушение ограничения значения: слишком длинно");
  Functionals.RefuseLimit = false;
}

TEST_F(ChangeWavesTest, AFunctionalThatRefusesTheModifierStopsItsSocket) {
  TStructVal& client = Prepare();
  Model.S1->SetOutFunc(new test::TWaveOut);
  Functionals.BlockModifiers = true;
  SetText(client, Model.name, "Глеб");
  // rfind with position 0 looks only at the start of the line and returns 0 on a match, so "not 0"
  // means that the line does not begin with this target's name.
  for (const std::string& line : Take()) EXPECT_NE(0u, line.rfind("Копия", 0)) << line;
  Functionals.BlockModifiers = false;
}

// The flag is set on the copy's side for its in-socket C1, not on the name that sends the change.
// The name is still written, but no line for the copy may appear.
TEST_F(ChangeWavesTest, ASwitchedOffSourceIsNotServed) {
  TStructVal& client = Prepare();
  Model.copy->Sockets->SetFlags(Model.C1->IDS, kSocketSourceInactive);
  SetText(client, Model.name, "Дина");
  for (const std::string& line : Take()) EXPECT_NE(0u, line.rfind("Копия", 0)) << line;
}

TEST_F(ChangeWavesTest, ATargetHeldByTheSessionIsNotServedThroughOption7) {
  TStructVal& client = Prepare();
  for (const bool option7 : {false, true}) {
    SCOPED_TRACE(option7 ? "option 7" : "no option 7");
    Model.C1->SetOption(7, option7);
    // The copy's modification stays open while the name is written, which is what makes it held by
    // the session. Without option 7 the copy is still served; with it the copy is passed over.
    std::unique_ptr<TModifyCustom> held = Engine->BeginModify(client, *Model.copy, false, false, 0);
    held->StoreModifier();
    // The two passes write different names, because a repeated one would start no wave and the
    // second pass would prove nothing.
    SetText(client, Model.name, option7 ? "Ева" : "Ефим");
    const Lines received = Take();
    const bool served = std::any_of(received.begin(), received.end(), [](const std::string& line) {
      return line.rfind("Копия", 0) == 0;
    });
    EXPECT_EQ(!option7, served);
    Engine->EndModify(held, false, nullptr, nullptr, false);
  }
}

// Option 5 makes C1 a reverse socket, and the Reverse flag lets a write to the copy go back
// through it. The record starts with the reverse itself; the old value in the lines that follow is
// the name's "Анна".
TEST_F(ChangeWavesTest, ReverseWritesDoNotComeBackThroughTheirSocket) {
  TStructVal& client = Prepare();
  Model.C1->SetOption(5, true);
  Model.copy->Cached.Reverse = true;
  SetText(client, Model.copy, "Жанна");
  // The copy's value went back to the name, whose wave reached everything but the copy.
  EXPECT_EQ((Lines{"Копия reverse",
                   "Эхо event wpUnset Анна",
                   "Последний set Жанна <- Анна from Клиент",
                   "Лимит check Жанна",
                   "Эхо event wpReset Жанна"}),
            Take());
  EXPECT_TEXT_EQ("Жанна", Read(client, Model.name));
  EXPECT_TEXT_EQ("Жанна", Read(client, Model.copy));
}

TEST_F(ChangeWavesTest, AReverseHandsTheParametersOtherValuesToItsFunctional) {
  TStructVal& client = Prepare();
  Model.C1->SetOption(5, true);
  Model.copy->Cached.Reverse = true;
  // The copy's parameter 1 also comes from the street of the client's address.
  TSocket* street = test::TWaveModel::Socket(Model.copy, skMain, svIn, {}, fkCalc, 1);
  street->GetA = Model.home;
  street->GetS = Model.G1;
  Functionals.Combining = true;
  SetText(client, Model.copy, "Жанна");
  const Lines received = Take();
  ASSERT_FALSE(received.empty());
  EXPECT_TEXT_EQ("Копия reverse Тверская", received.front());
  EXPECT_TEXT_EQ("Жанна", Read(client, Model.name));

  // An optional parameter's reverse goes source by source, with what each source brings.
  Functionals.Combining = false;
  Functionals.Iterative = true;
  SetText(client, Model.copy, "Зина");
  // The first half of the test left "Жанна" in the name, so the source brings that and the new
  // "Зина" is joined to it.
  EXPECT_TEXT_EQ("Жанна+Зина", Read(client, Model.name));
}

TEST_F(ChangeWavesTest, ATransportFromAParameterSourceGivesEventImpulses) {
  TStructVal& client = Prepare();
  TStructVal& other = New(Model.address);
  SetText(other, Model.street, "Невский");
  TSocket* param = test::TWaveModel::Socket(Model.street, skParam, svOut, {});
  // G1 now takes the street through a parameter socket. The summary's lines therefore turn into
  // events without a source, while the line for the town stays an ordinary impulse. The new
  // address has no town, so the name has nowhere to arrive and no reset line follows for it.
  Model.G1->GetS = param;
  Take();
  SetRef(client, Model.home, &other);
  EXPECT_EQ((Lines{"Последний wpUnset Анна from Клиент",
                   "Сводка event wpUnset Тверская",
                   "Сводка event wpReset Невский"}),
            Take());
}

// The write counts as modification 1 and 199 impulses follow, which makes 200 accepted before
// number 201 raises the error. Depth back at 0 shows that the nested modifications were all
// unwound.
TEST_F(ChangeWavesTest, TwoAttributesFeedingEachOtherStopAtTheLoopTrap) {
  TStructVal& client = Prepare();
  Functionals.Counting = true;
  EXPECT_THROW_MSG(SetNumber(client, Model.ping, 1), ETransactError,
                   "ловушка зацикливания прерывает отработку N = 201");
  // The first modification is the write itself; the 201st is refused.
  EXPECT_EQ(199u, Take().size());
  EXPECT_EQ(0, Session->Depth);
}

TEST_F(ChangeWavesTest, ActiveSourcesAndClearingFollowTheInSockets) {
  TStructVal& client = Prepare();
  TChangeWaves& waves = Waves();
  // The functional kind has to match too: the copy has a source for calculation but none for
  // initialisation, and the name has no calculating source.
  EXPECT_TRUE(waves.HasActiveSource(client, *Model.copy, fkCalc, 0));
  EXPECT_FALSE(waves.HasActiveSource(client, *Model.copy, fkInit, 0));
  EXPECT_FALSE(waves.HasActiveSource(client, *Model.name, fkCalc, 0));
  // A computed attribute fed by an active source refuses clearing, unless the source is a
  // reverse socket.
  EXPECT_TRUE(waves.SourcesRefuseClearing(&client, *Model.copy, 0, 0));
  EXPECT_FALSE(Engine->ClearAttr(client, *Model.copy, 0, 0));
  Model.C1->SetOption(5, true);
  EXPECT_FALSE(waves.SourcesRefuseClearing(&client, *Model.copy, 0, 0));
  // Option 5 is taken off again before the source is switched off, so that the last two checks
  // depend on the inactive flag alone.
  Model.C1->SetOption(5, false);
  Model.copy->Sockets->SetFlags(Model.C1->IDS, kSocketSourceInactive);
  EXPECT_FALSE(waves.HasActiveSource(client, *Model.copy, fkCalc, 0));
  EXPECT_FALSE(waves.SourcesRefuseClearing(&client, *Model.copy, 0, 0));
}

TEST_F(ChangeWavesTest, TheSocketFilterAndTheWaveKinds) {
  TStructVal& client = Prepare();
  // The filter is asked directly with an open modification of the name, so no wave runs and single
  // fields of its modifier can be varied between calls.
  std::unique_ptr<TModifyCustom> point = Engine->BeginModify(client, *Model.name, false, false, 0);
  TChangeWaves& waves = Waves();
  EXPECT_TRUE(waves.SocketFilter(*point, *Model.S1, 2, pkNormal));
  EXPECT_FALSE(waves.SocketFilter(*point, *Model.S1, 0, pkNormal));    // no option 3
  EXPECT_FALSE(waves.SocketFilter(*point, *Model.S1, 2, pkListIncrement));
  EXPECT_FALSE(waves.SocketFilter(*point, *Model.C1, 2, pkNormal));    // an in-socket
  EXPECT_TRUE(waves.SocketFilter(*point, *Model.P1, 0, pkNormal));
  EXPECT_TRUE(waves.SocketFilter(*point, *Model.P1, 4, pkNormal));
  EXPECT_THROW_MSG(waves.SocketFilter(*point, *Model.S1, 1, pkNormal), EKRException,
                   "CASE OUT OF RANGE: AEmitKind");
  // A socket without a functional of its own passes only the changes of pass marker 0.
  point->GetModifier().PassMarker = 1;
  EXPECT_EQ(nullptr, Model.S1->OutFunc);
  EXPECT_FALSE(waves.SocketFilter(*point, *Model.S1, 2, pkNormal));
  // The marker goes back to 0 first; otherwise the next refusal could come from it and not from
  // NoPropagation.
  point->GetModifier().PassMarker = 0;
  point->GetModifier().NoPropagation = true;
  EXPECT_FALSE(waves.SocketFilter(*point, *Model.S1, 2, pkNormal));
  Engine->EndModify(point, false, nullptr, nullptr, false);

  // Option 0 decides which target elements a wave serves. For a change in element 2, the
  // same-element kind gives {2}; without the option the whole-attribute kind gives {0}.
  EXPECT_EQ(wkWhole, WaveKind(*Model.S1));
  Model.S1->SetOption(0, true);
  EXPECT_EQ(wkSameElement, WaveKind(*Model.S1));
  EXPECT_EQ(std::vector<std::uint32_t>{2}, WaveElements(*Model.S1, 2));
  Model.S1->SetOption(0, false);
  EXPECT_EQ(std::vector<std::uint32_t>{0}, WaveElements(*Model.S1, 2));
}

// Option 2 brings the parameter socket P1 into the set phase, which has no case for its kind, so
// the write itself fails with the range error.
TEST_F(ChangeWavesTest, ASetSocketOfAnotherKindIsACaseOutOfRange) {
  TStructVal& client = Prepare();
  Model.P1->SetOption(2, true);
  EXPECT_THROW_MSG(SetText(client, Model.name, "Зоя"), EKRException,
                   "CASE OUT OF RANGE: Socket.Kind");
  Model.P1->SetOption(2, false);
}

TEST_F(ChangeWavesTest, ThePrimaryAttributeAlsoServesTheNilPhases) {
  TStructVal& client = Prepare();
  // Set after Prepare and removed straight after the write, so exactly one change runs with a
  // primary attribute. Compared with an ordinary name change, two nil events are added: a reset
  // before the set impulses and an unset after the limit check.
  Model.client->PrimaryAttr = Model.name;
  SetText(client, Model.name, "Борис");
  Model.client->PrimaryAttr = nullptr;
  // The parameter socket sees an empty value in the reset of the nil and the unset of the nil,
  // which its impulses fold into the plain phases.
  EXPECT_EQ((Lines{"Эхо event wpUnset Анна",
                   "Эхо event wpReset nil",
                   "Копия set Борис <- Анна from Клиент",
                   "Последний set Борис <- Анна from Клиент",
                   "Лимит check Борис",
                   "Эхо event wpUnset nil",
                   "Эхо event wpReset Борис"}),
            Take());
}

// Unlike a primary name, the primary reference adds no nil lines. The town gets an unset but no
// reset, because the new address was given no town.
TEST_F(ChangeWavesTest, APrimaryReferenceCarriesItsValuesInThePlainPhasesOnly) {
  TStructVal& client = Prepare();
  TStructVal& other = New(Model.address);
  SetText(other, Model.street, "Невский");
  Take();
  Model.client->PrimaryAttr = Model.home;
  SetRef(client, Model.home, &other);
  Model.client->PrimaryAttr = nullptr;
  EXPECT_EQ((Lines{"Последний wpUnset Анна from Клиент",
                   "Сводка wpUnset Тверская from Адрес",
                   "Сводка wpReset Невский from Адрес"}),
            Take());
}

TEST_F(ChangeWavesTest, AFunctionalRunsInFullUntilItsElementWasComputed) {
  // Prepare is not used, since it would already have filled the copy. The client has no address,
  // so the town's attribute does not appear among the runs.
  TStructVal& client = New(Model.client);
  SetText(client, Model.name, "Анна");
  EXPECT_EQ((std::vector<std::string>{"Эхо", "Копия", "Первое", "Эхо"}), Functionals.FullRuns);
  EXPECT_EQ(std::vector<std::string>{}, Functionals.ImpulseRuns);
  Functionals.FullRuns.clear();
  SetText(client, Model.name, "Борис");
  // The copy holds a value now; the echo, which its functional never writes, is still empty.
  EXPECT_EQ((std::vector<std::string>{"Эхо", "Эхо"}), Functionals.FullRuns);
  EXPECT_EQ(std::vector<std::string>{"Копия"}, Functionals.ImpulseRuns);
  // A dynamic attribute always runs in full.
  Functionals.Counting = true;
  Functionals.FullRuns.clear();
  EXPECT_THROW(SetNumber(client, Model.ping, 1), ETransactError);
  EXPECT_EQ(199u, Functionals.FullRuns.size());
}

TEST_F(ChangeWavesTest, AnInitialisingImpulseFillsOnlyAnEmptyElement) {
  // Starts from a bare client, because Prepare writes the name and would leave the element filled
  // before the test begins.
  TStructVal& client = New(Model.client);
  Take();
  SetText(client, Model.name, "Анна");
  const Lines received = Take();
  EXPECT_NE(received.end(),
            std::find(received.begin(), received.end(), "Первое set Анна <-  from Клиент"));
  EXPECT_TEXT_EQ("Анна", Read(client, Model.first));
  SetText(client, Model.name, "Борис");
  for (const std::string& line : Take()) EXPECT_NE(0u, line.rfind("Первое", 0)) << line;
  EXPECT_TEXT_EQ("Анна", Read(client, Model.first));
}

TEST_F(ChangeWavesTest, ListChangesServeTheirOwnPhases) {
  TStructVal& client = Prepare();
  // `set` picks the group of phases handed to Propagate, and `expected` is the whole record for
  // that one call.
  struct Case {
    std::uint8_t kind;
    int set;
    Lines expected;
  };
  const Case cases[] = {
      // An insert arrives in the reset phase only, a delete leaves in the unset phase only.
      {lmkInsert, pkNormal, {"Эхо event wpReset nil"}},
      {lmkDelete, pkNormal, {"Эхо event wpUnset nil"}},
      // The list-increment set serves the list's active sockets with the element's change.
      {lmkInsert, pkListIncrement, {"Копия list insert строка from Клиент"}},
      {lmkDelete, pkListIncrement, {"Копия list delete строка from Клиент"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ListModifierKindName(c.kind) + " set " + std::to_string(c.set));
    std::unique_ptr<TModifyCustom> point =
        Engine->BeginModify(client, *Model.items, false, false, 0);
    // The list modifier is built by hand and Propagate is called directly, so a single phase set
    // can be tested apart from a real list write. The point is closed before the next case opens
    // its own.
    auto modifier = std::make_unique<TListModifier>();
    modifier->Kind = c.kind;
    modifier->Data = TAtomString::CreateStr("строка");
    point->SetModifier(std::move(modifier));
    Waves().Propagate(*point, c.set, nullptr);
    EXPECT_EQ(c.expected, Take());
    Engine->EndModify(point, false, nullptr, nullptr, false);
  }
}

TEST_F(ChangeWavesTest, AHiddenReferenceCarriesNothingAlongTransports) {
  TStructVal& client = Prepare();
  TStructVal& other = New(Model.address);
  Engine->SetValueState(client, Model.home->IDA, dsHidden, 0);
  // Hiding the reference gives transport lines of its own, so they are dropped before the move.
  // After that, neither the old nor the new address may contribute a line.
  Take();
  SetRef(client, Model.home, &other);
  for (const std::string& line : Take())
    EXPECT_TRUE(line.rfind("Последний", 0) != 0 && line.rfind("Сводка", 0) != 0) << line;
}

// The exception crosses the nested modification of the copy and then the write of the name. The
// copy still holds "Анна" from Prepare, and Depth 0 shows that no modification was left open on
// the way out.
TEST_F(ChangeWavesTest, AFailingFunctionalEndsItsTargetWithoutApplyingAndPassesTheErrorOn) {
  TStructVal& client = Prepare();
  Functionals.FailOn = "Копия";
  EXPECT_THROW_MSG(SetText(client, Model.name, "Вадим"), EKRException, "сбой функционала");
  Functionals.FailOn.clear();
  EXPECT_TEXT_EQ("Анна", Read(client, Model.copy));
  EXPECT_EQ(0, Session->Depth);
}

}  // namespace
}  // namespace kr
