/*
 * Checks signals that call connected object methods, and the connection lists that tie a
 * subscriber's handlers to its lifetime. Listeners append their calls to a shared journal, and the
 * tests compare it with the expected order, which runs from the last connected handler to the
 * first. Action hooks let a handler change connections, fire again, raise, or free the signal or a
 * subscriber in the middle of a firing. The later tests free signals, senders and subscribers in
 * different orders to check that neither side keeps a pointer to the other.
 */
#include "foundation/containers/signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Every call of a listener is written to one shared journal as "name:parameter".
class TListener : public TObject {
 public:
  TListener(std::string name, std::vector<std::string>& journal)
      : Name(std::move(name)), Journal(journal) {}

  void Changed(TObject* sender, std::intptr_t parameter) {
    Senders.push_back(sender);
    Journal.push_back(Name + ":" + std::to_string(parameter));
    // Comes last because Action may raise, fire again or free the signal; by then the call is
    // already in the journal.
    if (Action) Action();
  }
  // Writes no parameter and does not run Action, so its entries are easy to tell apart from those
  // of Changed.
  void Other(TObject* sender, std::intptr_t parameter) { Journal.push_back(Name + ".other"); }

  // Builds a new handler value on each call. Lookups such as IsConnected(a.OnChanged()) therefore
  // work by comparing method and object, not by finding the same handler instance.
  TSignalHandler OnChanged() { return SignalHandler<&TListener::Changed>(this); }
  TSignalHandler OnOther() { return SignalHandler<&TListener::Other>(this); }

  std::string Name;
  std::vector<std::string>& Journal;
  std::vector<TObject*> Senders;
  std::function<void()> Action;  // run after the call is written
};

// A listener that keeps its connections as its last member, so they go with it.
class TSubscriber : public TListener {
 public:
  using TListener::TListener;
  // Members die in reverse order and before the base, so the handlers are disconnected while Name,
  // Journal and Action still exist.
  TSignalConnections Connections{this};
};

class SignalsTest : public ::testing::Test {
 public:  // the case tables below reach the members
  TObject owner;
  // Takes the address of owner, which is declared first and so outlives it.
  TSignal signal{&owner};
  std::vector<std::string> journal;
  TListener a{"A", journal}, b{"B", journal}, c{"C", journal};
};

using Journal = std::vector<std::string>;

TEST_F(SignalsTest, HandlersRunLastConnectedFirst) {
  EXPECT_FALSE(signal.HasConnections());
  signal.Emit(1);  // nobody to call
  for (TListener* l : {&a, &b, &c}) signal.Connect(l->OnChanged());
  EXPECT_TRUE(signal.HasConnections());
  signal.Emit(7);
  EXPECT_EQ((Journal{"C:7", "B:7", "A:7"}), journal);
  EXPECT_EQ(&owner, a.Senders.at(0));

  // An explicit sender, a nil one (the owner), and a filter that calls only one object.
  TObject other;
  journal.clear();
  signal.Fire(&other, &b, 3);
  signal.Fire(nullptr, &b, 4);
  EXPECT_EQ((Journal{"B:3", "B:4"}), journal);
  // Entry 0 came from Emit(7), so the two Fire calls are entries 1 and 2.
  EXPECT_EQ(&other, b.Senders.at(1));
  EXPECT_EQ(&owner, b.Senders.at(2));
}

TEST_F(SignalsTest, ConnectionIsCodeAndObject) {
  signal.Connect(a.OnChanged());
  EXPECT_THROW_MSG(signal.Connect(a.OnChanged()), EKRException,
                   "Повторное соединение сигнала к методу");
  signal.Connect(b.OnChanged());  // the same method of another object
  signal.Connect(a.OnOther());    // another method of the same object
  EXPECT_TRUE(signal.IsConnected(a.OnOther()));
  EXPECT_FALSE(signal.IsConnected(b.OnOther()));
  EXPECT_THROW_MSG(signal.Connect(TSignalHandler{}), EKRException, "Обработчик сигнала не задан");

  signal.DisconnectHandler(a.OnChanged());
  signal.Emit(1);
  // Other was connected after B's handler, so it runs first.
  EXPECT_EQ((Journal{"A.other", "B:1"}), journal);

  journal.clear();
  // Removes whatever handlers of the object are left, here only Other, without naming the method.
  signal.DisconnectObject(&a);
  signal.Emit(2);
  EXPECT_EQ((Journal{"B:2"}), journal);
}

TEST_F(SignalsTest, BlockedFiringsFireOnceAtTheLastUnlock) {
  for (TListener* l : {&a, &b}) signal.Connect(l->OnChanged());
  // Locks nest: two calls need two unlocks, and the first Unlock must call nobody.
  signal.Lock();
  signal.Lock();
  signal.Emit(0);
  signal.Emit(0);
  EXPECT_TRUE(signal.IsPending());
  signal.Unlock();
  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(signal.IsLocked());
  signal.Unlock(false);
  // The two blocked Emit calls merge into a single firing with parameter 0.
  EXPECT_EQ((Journal{"B:0", "A:0"}), journal);
  EXPECT_FALSE(signal.IsLocked());
  EXPECT_FALSE(signal.IsPending());

  // Nothing pending: an unlock calls nothing.
  journal.clear();
  signal.Lock();
  signal.Unlock();
  EXPECT_TRUE(journal.empty());
}

TEST_F(SignalsTest, BlockedSignalRefusesParametersAndCanDiscard) {
  signal.Connect(a.OnChanged());
  signal.Lock();
  // Blocked firings are merged into one that carries 0, so a nonzero parameter would be lost; it
  // is refused, and the refused call leaves nothing pending.
  EXPECT_THROW_MSG(signal.Emit(5), EKRException, "Передача параметра при заблокированном сигнале");
  EXPECT_FALSE(signal.IsPending());
  signal.Emit(0);
  signal.Unlock(true);
  EXPECT_FALSE(signal.IsPending());
  EXPECT_TRUE(journal.empty());
  EXPECT_THROW_MSG(signal.Unlock(), EKRException, "Разблокировка незаблокированного сигнала");
  // The surplus Unlock must not push the lock count below zero, or a later Lock would fail to
  // block.
  EXPECT_FALSE(signal.IsLocked());
}

TEST_F(SignalsTest, PendingFiringWithoutHandlersDoesNotSurfaceLater) {
  signal.Lock();
  signal.Emit(0);
  signal.Unlock();  // nobody connected: the firing reaches nobody
  signal.Connect(a.OnChanged());
  // A second lock and unlock would deliver the old firing to A if the first Unlock had left it
  // pending.
  signal.Lock();
  signal.Unlock();
  EXPECT_TRUE(journal.empty());
}

TEST_F(SignalsTest, RaisingHandlerStopsTheFiring) {
  signal.Connect(a.OnChanged());
  signal.Connect(b.OnChanged());
  b.Action = [] { RaiseError("сбой"); };
  signal.Lock();
  signal.Emit(0);
  EXPECT_THROW_MSG(signal.Unlock(), EKRException, "сбой");
  // B runs first and raises, so A is never reached.
  EXPECT_EQ((Journal{"B:0"}), journal);
  // The lock itself is already gone, but the pending mark is cleared only by a firing that gets
  // through, as Emit(1) does below.
  EXPECT_TRUE(signal.IsPending());  // left as it was
  b.Action = nullptr;
  journal.clear();
  signal.Emit(1);  // the signal is still usable
  EXPECT_EQ((Journal{"B:1", "A:1"}), journal);
  EXPECT_FALSE(signal.IsPending());
}

// Changes made by a handler while the signal fires.
TEST_F(SignalsTest, HandlersMayChangeTheConnectionsWhileFiring) {
  // The action runs inside B's call during Emit(1). The first journal is that firing, and the
  // second is Emit(2) without the action, which shows the connections left behind.
  struct Case {
    const char* name;
    std::function<void(SignalsTest&)> actionOfB;  // B is called second (after C)
    Journal first, second;
  } cases[] = {
      {"B disconnects itself", [](SignalsTest& t) { t.signal.DisconnectHandler(t.b.OnChanged()); },
       {"C:1", "B:1", "A:1"}, {"C:2", "A:2"}},
      {"B disconnects A, not yet called", [](SignalsTest& t) { t.signal.DisconnectObject(&t.a); },
       {"C:1", "B:1"}, {"C:2", "B:2"}},
      {"B disconnects C, already called", [](SignalsTest& t) { t.signal.DisconnectObject(&t.c); },
       {"C:1", "B:1", "A:1"}, {"B:2", "A:2"}},
      {"B disconnects everybody",
       [](SignalsTest& t) {
         for (TListener* l : {&t.a, &t.b, &t.c}) t.signal.DisconnectObject(l);
       },
       {"C:1", "B:1"}, {}},
      {"B connects A's other method",
       [](SignalsTest& t) {
         // Connecting the same handler twice raises, hence the check. The new connection goes to
         // the end where calling starts, which the running firing has already passed, so it is
         // heard only from the next one on.
         if (!t.signal.IsConnected(t.a.OnOther())) t.signal.Connect(t.a.OnOther());
       },
       {"C:1", "B:1", "A:1"}, {"A.other", "C:2", "B:2", "A:2"}},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Clears what the previous case left, including A's other method; a handler still connected
    // would make the Connect calls below raise.
    signal.DisconnectObject(&a);
    signal.DisconnectObject(&b);
    signal.DisconnectObject(&c);
    for (TListener* l : {&a, &b, &c}) signal.Connect(l->OnChanged());
    journal.clear();
    b.Action = [&] { k.actionOfB(*this); };
    signal.Emit(1);
    EXPECT_EQ(k.first, journal);
    // The action refers to the loop's current case and must not run in the second firing.
    b.Action = nullptr;
    journal.clear();
    signal.Emit(2);
    EXPECT_EQ(k.second, journal);
  }
}

TEST_F(SignalsTest, NestedFiringFromAHandler) {
  signal.Connect(a.OnChanged());
  signal.Connect(b.OnChanged());
  int depth = 0;
  b.Action = [&] {
    if (depth++ == 0) signal.Emit(9);
  };
  signal.Emit(1);
  // The inner firing runs to its end inside B's call: B:1 starts it, B:9 finds depth at 1 and does
  // not fire again, A:9 follows, and only then does the outer firing reach A.
  EXPECT_EQ((Journal{"B:1", "B:9", "A:9", "A:1"}), journal);
}

TEST_F(SignalsTest, HandlerMayFreeTheSignal) {
  auto heapSignal = std::make_unique<TSignal>(&owner);
  auto subscriber = std::make_unique<TSubscriber>("S", journal);
  subscriber->Connections.Connect(*heapSignal, subscriber->OnChanged());
  heapSignal->Connect(a.OnChanged());
  heapSignal->Connect(b.OnChanged());
  int nested = 0;
  b.Action = [&] {
    if (nested++ == 0) {
      // Two firings are now active on one signal. When B's second call frees it, both have to stop
      // without touching it, so A and S are not called.
      heapSignal->Emit(2);  // the inner firing frees the signal
    } else {
      heapSignal.reset();
    }
  };
  // The call goes through a plain pointer because the unique_ptr is reset while it runs.
  // Afterwards raw dangles, so only heapSignal is looked at.
  TSignal* raw = heapSignal.get();
  raw->Emit(1);
  EXPECT_EQ(nullptr, heapSignal);
  EXPECT_EQ((Journal{"B:1", "B:2"}), journal);
  EXPECT_EQ(0, subscriber->Connections.SignalCount());
}

TEST(SignalConnectionsTest, FreeingTheOwnerRemovesItsHandlersEverywhere) {
  std::vector<std::string> journal;
  TObject owner;
  TSignal first(&owner), second(&owner);
  TListener stay("A", journal);
  first.Connect(stay.OnChanged());
  {
    TSubscriber s("S", journal);
    EXPECT_EQ(0, s.Connections.Connect(first, s.OnChanged()));
    EXPECT_EQ(1, s.Connections.Connect(second, s.OnChanged()));
    // Connect returns the index of the signal's record, so a second method on the same signal
    // gives 0 again and the count stays at 2.
    EXPECT_EQ(0, s.Connections.Connect(first, s.OnOther()));  // recorded once
    EXPECT_EQ(2, s.Connections.SignalCount());
    EXPECT_EQ(&s, s.Connections.OwnerObject());
    first.Emit(1);
    EXPECT_EQ((Journal{"S.other", "S:1", "A:1"}), journal);
    // Only methods of the owner are accepted, because the list disconnects on the owner's behalf
    // when it goes.
    EXPECT_THROW_MSG(s.Connections.Connect(first, stay.OnOther()), EKRException,
                     "Подставлен метод стороннего класса");
  }
  journal.clear();
  first.Emit(2);
  second.Emit(3);
  // Both of S's handlers went with it, while the directly connected listener stays.
  EXPECT_EQ((Journal{"A:2"}), journal);
  EXPECT_FALSE(second.HasConnections());
}

TEST(SignalConnectionsTest, FreeingASignalTakesItOutOfTheConnections) {
  std::vector<std::string> journal;
  TObject owner;
  TSubscriber s("S", journal);
  auto first = std::make_unique<TSignal>(&owner);
  TSignal second(&owner);
  s.Connections.Connect(*first, s.OnChanged());
  s.Connections.Connect(second, s.OnChanged());
  first.reset();
  // The record closes up, so second moves from index 1 to 0; the assertion guards the access
  // below.
  ASSERT_EQ(1, s.Connections.SignalCount());
  EXPECT_EQ(&second, s.Connections.Signals(0));
  s.Connections.DisconnectAll();  // does not touch the freed signal
  EXPECT_FALSE(second.HasConnections());
}

TEST(SignalConnectionsTest, DisconnectOneSignalOrOneMethod) {
  std::vector<std::string> journal;
  TObject owner;
  TSignal first(&owner), second(&owner);
  TSubscriber s("S", journal);
  for (TSignal* sig : {&first, &second}) {
    s.Connections.Connect(*sig, s.OnChanged());
    s.Connections.Connect(*sig, s.OnOther());
  }
  // Removes one method from every recorded signal, whereas Disconnect removes all of the owner's
  // methods from one signal.
  s.Connections.DisconnectMethod(s.OnOther());
  EXPECT_FALSE(first.IsConnected(s.OnOther()));
  EXPECT_FALSE(second.IsConnected(s.OnOther()));
  s.Connections.Disconnect(first);
  EXPECT_FALSE(first.HasConnections());
  EXPECT_TRUE(second.IsConnected(s.OnChanged()));
  EXPECT_EQ(2, s.Connections.SignalCount());  // still recorded
}

TEST(SignalConnectionsTest, HandlerMayFreeAnotherSubscriberWhileFiring) {
  std::vector<std::string> journal;
  TObject owner;
  TSignal signal(&owner);
  auto victim = std::make_unique<TSubscriber>("V", journal);
  TSubscriber killer("K", journal);
  // Connected first and therefore called last, so the victim is gone before its turn and its
  // handler must be skipped.
  victim->Connections.Connect(signal, victim->OnChanged());  // called after the killer
  killer.Connections.Connect(signal, killer.OnChanged());
  killer.Action = [&] { victim.reset(); };
  signal.Emit(1);
  EXPECT_EQ((Journal{"K:1"}), journal);
  EXPECT_TRUE(signal.IsConnected(killer.OnChanged()));
}

TEST(SignalConnectionsTest, SignalOfAComponentIsOwnedByItAndEitherSideMayGoFirst) {
  for (const bool senderFirst : {true, false}) {
    SCOPED_TRACE(senderFirst ? "sender freed first" : "subscriber freed first");
    std::vector<std::string> journal;
    auto* sender = new plat::TComponent;
    // A component given as sender also becomes the signal's owner and deletes it, so the test must
    // not delete the signal itself.
    auto* signal = new TSignal(sender);
    EXPECT_EQ(sender, signal->Owner());
    EXPECT_EQ(sender, signal->Sender());
    auto subscriber = std::make_unique<TSubscriber>("S", journal);
    subscriber->Connections.Connect(*signal, subscriber->OnChanged());
    signal->Emit(1);
    EXPECT_EQ((Journal{"S:1"}), journal);
    if (senderFirst) {
      delete sender;  // frees the signal it owns
      EXPECT_EQ(0, subscriber->Connections.SignalCount());
      subscriber.reset();  // must not reach the freed signal
    } else {
      subscriber.reset();
      EXPECT_FALSE(signal->HasConnections());
      delete sender;  // must not tell the freed connections
    }
  }
}

TEST(SignalConnectionsTest, SignalTakenOutOfItsOwnerStaysRecorded) {
  std::vector<std::string> journal;
  plat::TComponent sender;
  TSignal signal(&sender);
  TSubscriber s("S", journal);
  s.Connections.Connect(signal, s.OnChanged());
  // Leaving the owner must not be mistaken for being freed: dropping the record here would leave a
  // live connection that the subscriber could no longer remove.
  sender.RemoveComponent(&signal);  // leaves the owner, but lives on
  EXPECT_EQ(1, s.Connections.SignalCount());
  signal.Emit(4);
  EXPECT_EQ((Journal{"S:4"}), journal);
}

}  // namespace
}  // namespace kr
