/*
 * Exercises the hook that reports engine events to a debugger routine, and the event object it
 * passes. The routine gets an opaque owner pointer, which the fake debugger casts back to itself;
 * it keeps a deep clone when a wave event begins and drops the newest one when a wave event ends.
 * Values inside an event are either borrowed or owned, and the later tests check who frees them.
 */
#include "data/session/debug_events.h"

#include <gtest/gtest.h>

#include <vector>

#include "data/values/atom_values.h"
#include "foundation/base/errors.h"

namespace kr {
namespace {

// A debugger as the model views keep one: a stack of deep clones of the wave events.
struct TFakeDebugger {
  std::vector<std::unique_ptr<TDEDebugEvent>> Stack;
  int Calls = 0;
  bool StopAtNext = false;

  static void Routine(void* owner, TDEDebugEvent& event) {
    auto* self = static_cast<TFakeDebugger*>(owner);
    // Counted before the checks below, so end events, non-wave events and a call that raises are
    // included.
    ++self->Calls;
    if (self->StopAtNext) RaiseError("Завершение отладки");
    if (!event.IsWaveEvent()) return;
    // The hook reuses one event object, so keeping its pointer would lose this event's fields, and
    // a shallow clone would depend on the caller's address staying alive.
    if (event.Begin)
      self->Stack.push_back(event.Clone(true));
    else if (!self->Stack.empty())
      self->Stack.pop_back();
  }
};

TEST(DEDebugHook, WithoutARoutineNoEventIsMade) {
  TDEDebugHook hook;
  auto address = TAtomString::CreateStr("obj 5");
  hook.Raise(dekModify, true, nullptr, nullptr, nullptr, "", 0, 1, 2, 3, address.get());
  EXPECT_FALSE(hook.IsSet());
  EXPECT_EQ(nullptr, hook.Event());
}

TEST(DEDebugHook, TheEngineEventIsReusedAndADeepCloneSurvivesIt) {
  TFakeDebugger debugger;
  TDEDebugHook hook;
  hook.Set(&TFakeDebugger::Routine, &debugger);
  auto first = TAtomString::CreateStr("obj 5");
  hook.Raise(dekModify, true, nullptr, nullptr, nullptr, "", 0, 2, 7, 40, first.get());
  const TDEDebugEvent* engineEvent = hook.Event();
  ASSERT_NE(nullptr, engineEvent);
  EXPECT_FALSE(engineEvent->OwnsAddress());  // borrowed from the caller
  EXPECT_EQ(first.get(), engineEvent->Address());

  auto second = TAtomString::CreateStr("obj 6");
  hook.Raise(dekInitAttr, true, nullptr, nullptr, nullptr, "", 0, 0, 8, 41, second.get());
  EXPECT_EQ(engineEvent, hook.Event());
  first.reset();  // the first address is gone; the clone holds its own copy

  // Two begin events give two clones, oldest first, so index 0 is the outer dekModify event.
  ASSERT_EQ(2u, debugger.Stack.size());
  const TDEDebugEvent& kept = *debugger.Stack[0];
  EXPECT_EQ(dekModify, kept.Kind);
  EXPECT_TRUE(kept.Begin);
  EXPECT_EQ(2, kept.Element);
  EXPECT_EQ(7, kept.IDA);
  EXPECT_EQ(40, kept.IDT);
  ASSERT_NE(nullptr, kept.Address());
  EXPECT_TRUE(kept.OwnsAddress());
  EXPECT_EQ("obj 5", kept.Address()->GetText());

  // This end event removes the newest clone: the stack goes from 2 to 1, while the call count
  // reaches 3.
  hook.Raise(dekInitAttr, false, nullptr, nullptr, nullptr, "", 0, 0, 8, 41, second.get());
  EXPECT_EQ(1u, debugger.Stack.size());
  EXPECT_EQ(3, debugger.Calls);
}

TEST(DEDebugHook, TheRoutinesErrorPassesOn) {
  TFakeDebugger debugger;
  debugger.StopAtNext = true;
  TDEDebugHook hook;
  hook.Set(&TFakeDebugger::Routine, &debugger);
  EXPECT_THROW(
      hook.Raise(dekModify, true, nullptr, nullptr, nullptr, "", 0, 0, 1, 1, nullptr),
      EKRException);
}

TEST(DEDebugEvent, ShallowCloneBorrowsAndDeepCloneOwns) {
  TDEDebugEvent event;
  auto a = TAtomString::CreateStr("A");
  auto c = TAtomFloat::CreateNum(3);
  event.Fill(6, a.get(), nullptr, c.get(), "текст", 9, 1, 2, 3, nullptr, false);
  EXPECT_FALSE(event.IsWaveEvent());

  std::unique_ptr<TDEDebugEvent> shallow = event.Clone(false);
  EXPECT_EQ(a.get(), shallow->A());
  EXPECT_FALSE(shallow->OwnsA() || shallow->OwnsC());
  EXPECT_EQ("текст", shallow->Text);
  EXPECT_EQ(9, shallow->D);

  std::unique_ptr<TDEDebugEvent> deep = event.Clone(true);
  EXPECT_NE(a.get(), deep->A());
  EXPECT_TRUE(deep->OwnsA() && deep->OwnsC());
  EXPECT_EQ(nullptr, deep->B());
  EXPECT_FALSE(deep->OwnsB());  // nothing to own
  EXPECT_EQ("3", deep->C()->GetText());
}

TEST(DEDebugEvent, SettersFreeOwnedValuesAndKeepTheSameOne) {
  TDEDebugEvent event;
  auto* owned = TAtomString::CreateStr("x").release();
  event.SetA(owned, true);
  // Freeing the old value before comparing pointers would leave the event with a dead one here.
  event.SetA(owned, true);  // the same value again: kept, not freed
  EXPECT_EQ("x", event.A()->GetText());
  auto borrowed = TAtomString::CreateStr("y");
  // The borrowed value is declared after the event and so dies first; an ownership flag left set
  // would make the event free it a second time.
  event.SetA(borrowed.get(), false);  // frees the owned one
  EXPECT_EQ(borrowed.get(), event.A());
  EXPECT_FALSE(event.OwnsA());
}

}  // namespace
}  // namespace kr
