/*
 * Checks the message layer without sockets: calls, posts and answers are packed into message
 * trees, handed to named handlers and matched back to the calls that wait for them. A transport
 * with a Peer passes its blocks to the other side, and one without a Peer only records them in
 * Sent, which makes it handy for building packets. Tests steer the receiving side by placing
 * blocks in Inbox before a call, so that they arrive while it waits, or by giving them straight to
 * DispatchPacket. Call ids count up separately in each transport, so a test can work out the id a
 * coming call will use and build an answer for it by hand.
 */
#include "runtime/transport/transport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/handle_table.h"
#include "runtime/transport/memory_budget.h"
#include "support/text_print.h"
#include "transport_pair.h"

namespace kr {
namespace {

using test::TPairTransport;
using test::TTransportPair;

// A packed message block built by hand, for damaged and out-of-turn messages.
TCellHolder Message(const std::function<void(TObjMaker&)>& fill) {
  // The finished tree is detached from the maker, so it outlives this local object and belongs to
  // the returned holder. The fill function writes at the root level and has to leave a child it
  // enters before writing further root fields.
  TObjMaker maker(TObjMaker::CreateNew);
  fill(maker);
  return TCellHolder(maker.DetachTree(true));
}

// Builds a successful answer: the is-answer flag is set, no error field is written, and the value
// sits in parameter 1. The id decides its fate on arrival: it can be taken by a waiting call,
// parked, or dropped.
TCellHolder Answer(std::uint32_t callId, std::int32_t value) {
  return Message([&](TObjMaker& m) {
    m.WritePointer(kMsgCallId, callId);
    m.WriteBoolean(kMsgIsAnswer, true);
    m.WriteString(kMsgHandler, "Srv");
    m.WriteInteger(kMsgCommand, 1);
    m.EnterChild(kMsgParams);
    m.WriteInteger(1, value);
    m.LeaveChild();
  });
}

// The text form of a cell, which is freed.
std::string Text(PCell cell) {
  // The holder takes the cell before the conversion, so the cell is freed even if CellToText
  // throws.
  TCellHolder holder(cell);
  return CellToText(cell);
}

// A reader over a block the test keeps.
std::unique_ptr<TObjMaker> Read(PCellTree block) {
  // The last argument leaves the block with its present owner, so the reader must not be used
  // after the block is freed, for instance after Sent is cleared.
  return std::make_unique<TObjMaker>(TObjMaker::CreateOn, block, false);
}

// A server that records what its handler "Srv" was given.
struct TRecordingServer {
  // The handler captures this pointer, so the recorder must stay at its address for as long as
  // messages can reach the server.
  explicit TRecordingServer(TTransportPair& pair) {
    pair.Server.RegisterHandler("Srv", [this](void*, int command, TObjMaker& request,
                                              TObjMaker* answer) {
      // The command and the kind of message are noted before the parameter is read, so they are
      // kept even if parameter 1 turns out to be unusable.
      Commands.push_back(command);
      Answered.push_back(answer != nullptr);
      FirstParam.push_back(request.ReadInteger(1));
      // A post arrives with a null answer, so nothing may be written for it. A call gets ten times
      // its first parameter, which shows whose answer came back: a call with 6 must return 60, not
      // the 70 of a call with 7.
      if (answer) answer->WriteInteger(1, request.ReadInteger(1) * 10);
    });
  }
  std::vector<int> Commands;
  std::vector<bool> Answered;
  std::vector<int> FirstParam;
};

// --- Building messages -------------------------------------------------------------------------

TEST(TransportMessage, PostCallAndAnswerCarryTheirFieldsOnly) {
  TTransportPair pair;
  TRecordingServer server(pair);

  pair.Client.Post("Srv", 5, {1});
  pair.Client.Call("Srv", 6, {2});

  ASSERT_EQ(pair.Client.Sent.size(), 2u);
  auto post = Read(pair.Client.Sent[0].get());
  EXPECT_TEXT_EQ("Srv", post->ReadString(kMsgHandler));
  EXPECT_EQ(post->ReadInteger(kMsgCommand), 5);
  EXPECT_TRUE(post->IsNode(kMsgParams));
  // A post is told from a call by what it lacks: with no call id there is nothing an answer could
  // refer to. CellAt gives null for a field that was never written.
  for (int field : {kMsgCallId, kMsgIsAnswer, kMsgError, kMsgQuiet}) {
    EXPECT_EQ(post->CellAt(field), nullptr) << "post field " << field;
  }

  auto call = Read(pair.Client.Sent[1].get());
  EXPECT_EQ(call->ReadInteger(kMsgCommand), 6);
  // The first call of a fresh transport gets id 1 although a post went out before it, so posts use
  // up no ids.
  EXPECT_EQ(call->ReadPointer(kMsgCallId), 1u);
  // A request carries the flag explicitly as false. The kind is checked first to prove that the
  // field is really there.
  ASSERT_EQ(CellKind(call->CellAt(kMsgIsAnswer)), kCellBool);
  EXPECT_FALSE(call->ReadBoolean(kMsgIsAnswer));
  EXPECT_EQ(call->CellAt(kMsgError), nullptr);
  EXPECT_EQ(call->CellAt(kMsgQuiet), nullptr);

  // One block from the server for two messages received: the post was handled without an answer.
  ASSERT_EQ(pair.Server.Sent.size(), 1u);
  auto answer = Read(pair.Server.Sent[0].get());
  EXPECT_TEXT_EQ("Srv", answer->ReadString(kMsgHandler));
  EXPECT_EQ(answer->ReadInteger(kMsgCommand), 6);
  EXPECT_EQ(answer->ReadPointer(kMsgCallId), 1u);
  EXPECT_TRUE(answer->ReadBoolean(kMsgIsAnswer));
  EXPECT_EQ(answer->CellAt(kMsgError), nullptr);
  EXPECT_EQ(answer->CellAt(kMsgQuiet), nullptr);

  EXPECT_EQ(server.Commands, (std::vector<int>{5, 6}));
  EXPECT_EQ(server.Answered, (std::vector<bool>{false, true}));
}

// Parameters become numbered fields under kMsgParams in the order given, and the C++ type of each
// picks the cell kind. Only the packing is looked at here; no handler named X exists, so the
// server drops these posts quietly.
TEST(TransportMessage, ParametersAreStoredByKind) {
  TTransportPair pair;
  // Two cases post this same record, so posting has to leave its contents in place for the second
  // one.
  TObjMaker record(TObjMaker::CreateNew);
  record.WriteInteger(1, 10);
  record.WriteString(2, "b");
  const std::string text = "строка";

  struct TCase {
    const char* Name;
    std::function<void(TCustomTransport&)> Send;
    // Expected field 3: kind and text of each parameter (CellToText).
    std::vector<std::pair<std::uint8_t, std::string>> Fields;
  };
  // Each expected text comes from a cell of the expected kind, so the comparison does not depend
  // on how CellToText formats it. True is expected as the cell made from -1. When a record is
  // given, its own fields become the parameters: 1, 2, 3 followed by the record yields two fields,
  // 10 and "b".
  const std::vector<TCase> cases = {
      {"none", [](TCustomTransport& t) { t.Post("X", 1); }, {}},
      {"integer", [](TCustomTransport& t) { t.Post("X", 1, {-7}); },
       {{kCellInt, Text(IntegerToCell(-7))}}},
      {"Boolean", [](TCustomTransport& t) { t.Post("X", 1, {true, false}); },
       {{kCellBool, Text(BooleanToCell(-1))}, {kCellBool, Text(BooleanToCell(0))}}},
      {"character pointer is a text, not a Boolean",
       [](TCustomTransport& t) { t.Post("X", 1, {"текст"}); },
       {{kCellStr, Text(StringToCell("текст"))}}},
      {"string", [&](TCustomTransport& t) { t.Post("X", 1, {text, std::string()}); },
       {{kCellStr, Text(StringToCell(text))}, {kCellStr, Text(StringToCell(""))}}},
      {"cell taken over", [](TCustomTransport& t) { t.Post("X", 1, {3, StringToCell("c")}); },
       {{kCellInt, Text(IntegerToCell(3))}, {kCellStr, Text(StringToCell("c"))}}},
      {"record alone", [&](TCustomTransport& t) { t.Post("X", 1, {&record}); },
       {{kCellInt, Text(IntegerToCell(10))}, {kCellStr, Text(StringToCell("b"))}}},
      {"record replaces earlier parameters",
       [&](TCustomTransport& t) { t.Post("X", 1, {1, 2, 3, &record}); },
       {{kCellInt, Text(IntegerToCell(10))}, {kCellStr, Text(StringToCell("b"))}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Blocks from the case before must go, or the count of one below would fail.
    pair.Client.Sent.clear();
    c.Send(pair.Client);
    ASSERT_EQ(pair.Client.Sent.size(), 1u);
    auto message = Read(pair.Client.LastSent());
    ASSERT_TRUE(message->IsNode(kMsgParams));
    message->EnterChild(kMsgParams);
    // The count catches leftovers that the field checks would miss: if the record only overwrote
    // fields 1 and 2 of the parameters 1, 2, 3, both would match, but a third child would remain.
    ASSERT_EQ(message->ChildCount(), static_cast<int>(c.Fields.size()));
    for (std::size_t i = 0; i < c.Fields.size(); ++i) {
      PCell field = message->CellAt(static_cast<int>(i) + 1);
      EXPECT_EQ(CellKind(field), c.Fields[i].first) << "parameter " << i + 1;
      EXPECT_TEXT_EQ(c.Fields[i].second, CellToText(field));
    }
  }
}

// A parameter of an unsupported type stops the whole message, even when usable ones precede it, as
// in {1, 2.5}. The error is raised at the sender, and no partly built message reaches the server.
TEST(TransportMessage, UnsupportedParameterSendsNothing) {
  TTransportPair pair;
  TRecordingServer server(pair);
  plat::TObject plainObject;

  struct TCase {
    const char* Name;
    std::function<void(TCustomTransport&)> Send;
  };
  const std::vector<TCase> cases = {
      {"float", [](TCustomTransport& t) { t.Post("Srv", 1, {1, 2.5}); }},
      {"character", [](TCustomTransport& t) { t.Post("Srv", 1, {'a'}); }},
      {"64-bit integer", [](TCustomTransport& t) { t.Post("Srv", 1, {std::int64_t{1}}); }},
      {"unsigned 32-bit integer", [](TCustomTransport& t) { t.Post("Srv", 1, {1u}); }},
      // The cell given after the failing parameter is freed (the leak checker watches).
      {"call, cell after it", [](TCustomTransport& t) {
         t.Call("Srv", 1, {1.0f, StringToCell("freed")});
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW_MSG(c.Send(pair.Client), EKRException, "Неподдерживаемый тип параметра");
  }
  EXPECT_TRUE(pair.Client.Sent.empty());
  EXPECT_TRUE(server.Commands.empty());

  // Any other object is skipped, not refused.
  pair.Client.Post("Srv", 2, {&plainObject, 4});
  ASSERT_EQ(server.Commands, (std::vector<int>{2}));
  auto message = Read(pair.Client.LastSent());
  message->EnterChild(kMsgParams);
  // The skipped object still uses up its position: field 1 stays empty and 4 is found in field 2,
  // so later parameters do not shift.
  EXPECT_EQ(message->CellAt(1), nullptr);
  EXPECT_EQ(message->ReadInteger(2), 4);
}

TEST(TransportMessage, ClosedTransportSendsNothingAndCallReturnsAtOnce) {
  TTransportPair pair;
  TRecordingServer server(pair);
  // Leaves 40 in the client's answer record, a known value by which the closed call below can be
  // seen not to touch the record.
  EXPECT_EQ(pair.Client.Call("Srv", 1, {4}).ReadInteger(1), 40);

  pair.Client.SetOpen(false);
  pair.Client.Post("Srv", 2, {5, StringToCell("dropped")});
  TObjMaker& answer = pair.Client.Call("Srv", 3, {6});
  EXPECT_EQ(&answer, &pair.Client.AnswerRecord());
  EXPECT_EQ(answer.ReadInteger(1), 40);  // left as it was
  // Only the first call left the client; neither the post nor the call made while closed was
  // recorded as sent.
  EXPECT_EQ(pair.Client.Sent.size(), 1u);
  EXPECT_EQ(server.Commands, (std::vector<int>{1}));

  pair.Client.SetOpen(true);
  EXPECT_EQ(pair.Client.Call("Srv", 4, {7}).ReadInteger(1), 70);
}

// --- Call ids ----------------------------------------------------------------------------------

TEST(TransportCallIds, WrapAndFollowTheIdsOfIncomingRequests) {
  // The next id is one more than the greater of the last own id and the ids of requests received,
  // compared as unsigned numbers, and 0 is skipped. With last id 5, a request with id 100 leads to
  // 101, while one with id 3 leads to 6. After 4294967295 the sum wraps to 0, so 1 is used. As a
  // signed number 0x80000001 would be negative and would lose to 5.
  struct TCase {
    const char* Name;
    std::uint32_t Last;        // the client's last id before
    std::uint32_t RequestId;   // id of a request the client receives first (0: none)
    std::uint32_t NextCallId;  // id the client's next call uses
  };
  const TCase cases[] = {
      {"first call", 0, 0, 1},
      {"plain increment", 41, 0, 42},
      {"wraps to 1, never 0", 4294967295u, 0, 1},
      {"raised by a greater request id", 5, 100, 101},
      {"a smaller request id leaves it", 5, 3, 6},
      {"compared unsigned", 5, 0x80000001u, 0x80000002u},
      {"request with the last id wraps the next", 7, 4294967295u, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTransportPair pair;
    TRecordingServer server(pair);
    // Gives the incoming request a handler that does nothing; the test needs only the effect of
    // its id.
    pair.Client.RegisterHandler("Cl", [](void*, int, TObjMaker&, TObjMaker*) {});
    pair.Client.SetLastCallId(c.Last);
    if (c.RequestId != 0) {
      TCellHolder request = Message([&](TObjMaker& m) {
        m.WritePointer(kMsgCallId, c.RequestId);
        m.WriteBoolean(kMsgIsAnswer, false);
        m.WriteString(kMsgHandler, "Cl");
        m.WriteInteger(kMsgCommand, 1);
      });
      pair.Client.DispatchPacket(request.get());
    }
    // Answering the request may have added a block to Sent. Clearing it makes element 0 the block
    // of the call that follows.
    pair.Client.Sent.clear();
    EXPECT_EQ(pair.Client.Call("Srv", 1, {2}).ReadInteger(1), 20);
    EXPECT_EQ(Read(pair.Client.Sent.at(0).get())->ReadPointer(kMsgCallId), c.NextCallId);
  }
}

// --- Dispatch ----------------------------------------------------------------------------------

TEST(TransportDispatch, NameWithoutHandler) {
  // An unknown handler name is not an error. The post vanishes without a trace, neither answered
  // nor recorded in Errors.
  TTransportPair pair;
  pair.Client.Post("Nobody", 1, {1});
  EXPECT_TRUE(pair.Server.Sent.empty());
  EXPECT_TRUE(pair.Server.Errors.empty());

  // A call to an unknown name still gets an answer, one with no error and no parameters, so the
  // caller returns with an empty record instead of waiting for something that will not come.
  TObjMaker& answer = pair.Client.Call("Nobody", 2, {1});
  EXPECT_EQ(answer.ChildCount(), 0);
  EXPECT_EQ(answer.CellAt(1), nullptr);
  auto wire = Read(pair.Server.LastSent());
  EXPECT_TRUE(wire->ReadBoolean(kMsgIsAnswer));
  EXPECT_EQ(wire->CellAt(kMsgError), nullptr);
  EXPECT_EQ(wire->ChildCount(kMsgParams), 0);
}

// Follows one error raised in a handler along both routes. With the flag set it travels back in
// the answer and is raised again at the caller with its text and quiet mark. With the flag clear
// it passes out of dispatch on the server, and the client is left without an answer.
TEST(TransportDispatch, HandlerErrorsAndTheAnswerErrorsFlag) {
  struct TCase {
    const char* Name;
    bool AnswerErrors;
    std::function<void()> Raise;
    const char* CallerError;  // nil: the call gets no answer
    bool CallerQuiet;
  };
  const std::vector<TCase> cases = {
      {"engine error answered", true, [] { RaiseError("x"); }, "x", false},
      {"quiet engine error answered quiet", true, [] { RaiseError("тихо", true); }, "тихо", true},
      {"platform error answered, not quiet", true, [] { throw plat::Exception("p"); }, "p", false},
      {"flag clear: the error stays on the receiving side", false, [] { RaiseError("x"); }, nullptr,
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTransportPair pair;
    pair.Server.SetAnswerErrors(c.AnswerErrors);
    // With OnError set here, Errors on the server holds just what passes out of dispatch. If a
    // test sets no OnError, answered errors are kept in Errors as well, as the test of the pair
    // itself shows.
    std::vector<std::string> told;
    pair.Server.OnError = [&](const std::exception& e) { told.emplace_back(e.what()); };
    pair.Server.RegisterHandler("Srv", [&](void*, int, TObjMaker&, TObjMaker* answer) {
      if (answer) answer->WriteInteger(1, 99);  // written before the error: not sent
      c.Raise();
    });

    bool raised = false;
    try {
      pair.Client.Call("Srv", 1);
    } catch (const EKRException& e) {
      // Remembers that the catch block ran; without it, a call that returned normally would skip
      // the checks inside and go unnoticed.
      raised = true;
      if (c.CallerError) {
        EXPECT_TEXT_EQ(c.CallerError, e.Message);
        EXPECT_EQ(e.Quiet, c.CallerQuiet);
      } else {
        EXPECT_TEXT_EQ("Разрыв соединения", e.Message);  // the pair has no answer to give
      }
    }
    EXPECT_TRUE(raised);
    // The error event fires once with either setting of the flag, so it does not depend on whether
    // the caller is told.
    EXPECT_EQ(told.size(), 1u);
    if (c.CallerError) {
      EXPECT_TRUE(pair.Server.Errors.empty());
      EXPECT_TEXT_EQ(c.CallerError, Read(pair.Server.LastSent())->ReadString(kMsgError));
    } else {
      EXPECT_TRUE(pair.Server.Sent.empty());
      EXPECT_EQ(pair.Server.Errors, (std::vector<std::string>{"x"}));
    }
    // The answer record was not entered at a failed answer.
    EXPECT_TRUE(pair.Client.AnswerRecord().Levels().empty());
  }
}

// Each text of 5,242,880 bytes fits into one block, but the two make 10,485,760 bytes, more than
// the 8 MB a block may have. The failure is treated like an error of the handler: told once to the
// error event and sent to the caller as the answer.
TEST(TransportDispatch, AnswerTooLargeForOneBlockIsAnsweredAsAnError) {
  TTransportPair pair;
  int told = 0;
  pair.Server.OnError = [&](const std::exception&) { ++told; };
  pair.Server.RegisterHandler("Srv", [](void*, int, TObjMaker&, TObjMaker* answer) {
    const std::string half(5 * 1024 * 1024, 'a');
    answer->WriteString(1, half);
    answer->WriteString(2, half);
  });
  EXPECT_THROW_MSG(pair.Client.Call("Srv", 1), EKRException,
                   "Размер копируемого объекта превышает максимальный для ячейки");
  EXPECT_EQ(told, 1);
}

// A post has no answer that could carry the error back. With the flag set the error therefore ends
// at the event: it does not leave dispatch, so Errors stays empty, and nothing is sent.
TEST(TransportDispatch, PostErrorsWithAnswerErrorsSetGoToTheErrorEventOnly) {
  TTransportPair pair;  // the server answers errors
  std::vector<std::string> told;
  pair.Server.OnError = [&](const std::exception& e) { told.emplace_back(e.what()); };
  pair.Server.RegisterHandler("Srv", [](void*, int, TObjMaker&, TObjMaker*) { RaiseError("x"); });
  pair.Client.Post("Srv", 1);
  EXPECT_EQ(told, (std::vector<std::string>{"x"}));
  EXPECT_TRUE(pair.Server.Errors.empty());
  EXPECT_TRUE(pair.Server.Sent.empty());
}

// The error flag covers platform exceptions only. Another C++ exception goes straight through
// dispatch: the error event is not told and no answer is built, so the caller fails because no
// packet comes, not with the handler's text.
TEST(TransportDispatch, ErrorsThatAreNotPlatformExceptionsPassOn) {
  TTransportPair pair;
  bool told = false;
  pair.Server.OnError = [&](const std::exception&) { told = true; };
  pair.Server.RegisterHandler("Srv", [](void*, int, TObjMaker&, TObjMaker*) {
    throw std::runtime_error("not ours");
  });
  EXPECT_THROW(pair.Client.Call("Srv", 1), EKRException);  // no answer came
  EXPECT_EQ(pair.Server.Errors, (std::vector<std::string>{"not ours"}));
  EXPECT_FALSE(told);
  EXPECT_TRUE(pair.Server.Sent.empty());
}

// A message is checked before its handler is run, and a damaged one raises out of DispatchPacket
// even though this side answers errors. One transport serves the whole table, so a single wrongly
// run handler or stray answer shows up in the checks at the end.
TEST(TransportDispatch, DamagedMessagesRunNothing) {
  int runs = 0;
  TPairTransport side;
  side.SetAnswerErrors(true);
  side.RegisterHandler("Srv", [&](void*, int, TObjMaker&, TObjMaker*) { ++runs; });
  // Writes a valid name and command, so that the cases using it are wrong in one later field
  // alone.
  auto head = [](TObjMaker& m) {
    m.WriteString(kMsgHandler, "Srv");
    m.WriteInteger(kMsgCommand, 1);
  };

  struct TCase {
    const char* Name;
    TCellHolder Block;
    const char* Error;  // nil: only that it raises
  };
  std::vector<TCase> cases;
  cases.push_back({"handler name not a text",
                   Message([](TObjMaker& m) {
                     m.WriteInteger(kMsgHandler, 1);
                     m.WriteInteger(kMsgCommand, 1);
                   }),
                   "Ячейка не является строкой"});
  cases.push_back({"command not an integer",
                   Message([](TObjMaker& m) {
                     m.WriteString(kMsgHandler, "Srv");
                     m.WriteString(kMsgCommand, "1");
                   }),
                   "Ячейка не является целым числом"});
  cases.push_back({"call id not an integer", Message([&](TObjMaker& m) {
                     head(m);
                     m.WriteString(kMsgCallId, "7");
                   }),
                   "Ячейка не является целым числом"});
  cases.push_back({"is-answer not a Boolean", Message([&](TObjMaker& m) {
                     head(m);
                     m.WritePointer(kMsgCallId, 7);
                     m.WriteInteger(kMsgIsAnswer, 0);
                   }),
                   "Ячейка не является булевым значением"});
  cases.push_back({"parameters not a node", Message([&](TObjMaker& m) {
                     head(m);
                     m.WriteInteger(kMsgParams, 3);
                   }),
                   "Ячейка не является узлом"});
  cases.push_back({"not a tree", TCellHolder(StringToCell("client")), nullptr});
  cases.push_back({"nothing", TCellHolder(), nullptr});
  {
    // A node slot that points past the end of the block.
    TCellHolder block = Message(head);
    // The word at byte 4 of the block gives the position of the root node, and the word 4 bytes
    // into that node is the slot being changed. Its new value is 100 past the block's size, so for
    // a block of 60 bytes it would point to 160. Dispatch has to raise on such a reference rather
    // than follow it.
    std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(block.get());
    const std::uint32_t root = LoadLE32(bytes + 4);
    StoreLE32(bytes + root + 4, CellSize(block.get()) + 100);
    cases.push_back({"reference outside the block", std::move(block), nullptr});
  }

  for (TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      // The line after this one is reached only if the block was accepted. For the cases without
      // an expected text, raising an EKRException is all that is asked.
      side.DispatchPacket(c.Block.get());
      ADD_FAILURE() << "accepted";
    } catch (const EKRException& e) {
      if (c.Error) {
        EXPECT_TEXT_EQ(c.Error, e.Message);
      }
    }
  }
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(side.Sent.empty());
  // The id of a rejected message is not taken over. Two cases carry the id 7 or "7", yet the last
  // id is still 0, so the fields are checked before the id counts.
  EXPECT_EQ(side.LastCallId(), 0u);
}

// An answer is never run as a request; it is parked only for a call this side made that gave up
// (once), never for a call it never made, so a peer cannot fill memory with answers.
TEST(TransportDispatch, AnswersAreParkedOnlyForCallsThatGaveUp) {
  TPairTransport side;
  int runs = 0;
  side.RegisterHandler("Srv", [&](void*, int, TObjMaker&, TObjMaker*) { ++runs; });
  // Call 1 gives up: nothing answers it.
  EXPECT_THROW_MSG(side.Call("Srv", 1), EKRException, "Разрыв соединения");
  // The rows share one transport and depend on their order. Id 2 is the one the next call would
  // use; parking an answer for it now would hand that call an old result. The answer for id 1 is
  // parked once, and its repeat leaves the count at 1.
  struct TCase {
    const char* Name;
    std::uint32_t CallId;
    int Parked;  // answers parked afterwards
  };
  const TCase cases[] = {
      {"a call never made", 12, 0},
      {"a call id still to come", 2, 0},
      {"the call that gave up", 1, 1},
      {"the same answer again", 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCellHolder late = Answer(c.CallId, 5);
    // The holder frees this block at the end of the loop pass, so a parked answer cannot rely on
    // the block given here.
    side.DispatchPacket(late.get());
    EXPECT_EQ(c.Parked, side.ParkedAnswerCount());
  }
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(1u, side.Sent.size());  // the call; nothing answered an answer
  // The lookup takes a call id and returns a position in the parked list, so 0 means found in
  // first place and -1 means not parked.
  EXPECT_EQ(side.FindParkedAnswer(1), 0);
  side.DropParkedAnswers();
  EXPECT_EQ(side.FindParkedAnswer(1), -1);
}

// While the client waits in its call, the server's handler posts to it and calls it back. The
// handler reads parameter 2 only after both exchanges, so the nested traffic must not disturb the
// request it was given or the answer it is still to fill. The nested call turns 100 into 101,
// which the outer call then returns.
TEST(TransportDispatch, HandlerThatSendsWhileReadingItsRequestKeepsItsRequest) {
  TTransportPair pair;
  std::vector<std::string> posted;
  pair.Client.RegisterHandler("Cl", [&](void*, int, TObjMaker& request, TObjMaker* answer) {
    if (answer) {
      answer->WriteInteger(1, request.ReadInteger(1) + 1);
    } else {
      posted.push_back(request.ReadString(1));
    }
  });
  std::vector<int> seen;
  pair.Server.RegisterHandler("Srv", [&](void*, int, TObjMaker& request, TObjMaker* answer) {
    seen.push_back(request.ReadInteger(1));
    pair.Server.Post("Cl", 9, {"post"});
    const int nested = pair.Server.Call("Cl", 8, {100}).ReadInteger(1);
    seen.push_back(request.ReadInteger(2));
    answer->WriteInteger(1, nested);
  });
  EXPECT_EQ(pair.Client.Call("Srv", 1, {1, 2}).ReadInteger(1), 101);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(posted, (std::vector<std::string>{"post"}));
}

TEST(TransportDispatch, HandlerMayUnregisterItself) {
  TTransportPair pair;
  int runs = 0;
  pair.Server.RegisterHandler("Srv", [&](void*, int, TObjMaker&, TObjMaker* answer) {
    // Removes the map entry of the very function that is running. It goes on to use its captured
    // variables, so dispatch has to keep the function alive until it returns. The later post finds
    // no handler, and the count stays at 1.
    pair.Server.UnregisterHandler("Srv");
    ++runs;
    answer->WriteInteger(1, runs);
  });
  EXPECT_EQ(pair.Client.Call("Srv", 1).ReadInteger(1), 1);
  EXPECT_EQ(pair.Server.FindHandler("Srv"), nullptr);
  pair.Client.Post("Srv", 1);
  EXPECT_EQ(runs, 1);
}

TEST(TransportHandlers, MapErrorsAndUserData) {
  // Names are unique and compared by letter case: a second "A" is refused even with a null
  // handler, and "a" is not found. The user pointer is stored as given and passed to the handler
  // unchanged.
  TPairTransport side;
  int data = 0;
  void* given = nullptr;
  side.RegisterHandler("A", [&](void* user, int, TObjMaker&, TObjMaker*) { given = user; }, &data);
  EXPECT_THROW_MSG(side.RegisterHandler("A", nullptr), EKRException,
                   "В словаре уже имеется запись с таким именем 'A'");
  EXPECT_THROW_MSG(side.UnregisterHandler("a"), EKRException,
                   "Запись в словаре не найдена 'a'");  // letter case counts
  EXPECT_EQ(side.FindHandler("a"), nullptr);
  ASSERT_NE(side.FindHandler("A"), nullptr);
  EXPECT_EQ(side.FindHandler("A")->UserData, &data);

  // Has no peer and serves only to pack a message that is then dispatched by hand.
  TPairTransport wire;
  wire.Post("A", 1);
  side.DispatchPacket(wire.LastSent());
  EXPECT_EQ(given, &data);
}

// --- The synchronous call ----------------------------------------------------------------------

TEST(TransportCall, AnAnswerOutOfTurnForACallNeverMadeIsDropped) {
  TTransportPair pair;
  TRecordingServer server(pair);
  // The next call gets id 7, so the answer with id 8 queued below belongs to no call yet. Had it
  // been parked, the second call, which does get id 8, would return 80 instead of its own 90.
  pair.Client.SetLastCallId(6);
  pair.Client.Inbox.emplace_back(Answer(8, 80).release());  // arrives before answer 7

  EXPECT_EQ(pair.Client.Call("Srv", 1, {7}).ReadInteger(1), 70);
  EXPECT_EQ(pair.Client.ParkedAnswerCount(), 0);
  // A later call with id 8 waits for its own answer.
  EXPECT_EQ(pair.Client.Call("Srv", 1, {9}).ReadInteger(1), 90);
}

// One outer call works through five queued blocks before it gets its answer: a post, a post whose
// handler raises, two damaged blocks and a request with id 41. Neither the error nor the damage
// ends the wait. Request 41 makes a nested call, which meets the outer answer 60 first, parks it
// and goes on to its own 50. The outer call then finds 60 among the parked answers.
TEST(TransportCall, RequestsAndDamagedBlocksWhileWaitingAreHandledAndTheWaitGoesOn) {
  TTransportPair pair;
  TRecordingServer server(pair);
  std::vector<int> clientCommands;
  pair.Client.RegisterHandler("Cl", [&](void*, int command, TObjMaker&, TObjMaker* answer) {
    clientCommands.push_back(command);
    if (command == 2) RaiseError("swallowed by the waiting call");
    // Request 3 makes a nested call, which receives the outer call's answer first and parks it.
    if (command == 3) answer->WriteInteger(1, pair.Client.Call("Srv", 4, {5}).ReadInteger(1));
  });

  TPairTransport wire;  // builds the server's requests
  wire.Post("Cl", 1);
  wire.Post("Cl", 2);
  // The inbox gets a copy because the original stays owned by the Sent list of the transport that
  // built it.
  pair.Client.Inbox.emplace_back(CopyCell(wire.Sent[0].get()));
  pair.Client.Inbox.emplace_back(CopyCell(wire.Sent[1].get()));
  pair.Client.Inbox.emplace_back(Message([](TObjMaker& m) { m.WriteInteger(kMsgHandler, 1); }));
  pair.Client.Inbox.emplace_back(StringToCell("not a tree"));
  wire.SendCommand("Cl", 3, false, "", false, 41, {});
  pair.Client.Inbox.emplace_back(CopyCell(wire.LastSent()));

  EXPECT_EQ(pair.Client.Call("Srv", 1, {6}).ReadInteger(1), 60);
  EXPECT_EQ(clientCommands, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(server.Commands, (std::vector<int>{1, 4}));
  // The outer answer was parked for a while and then taken, so the list is empty again.
  EXPECT_EQ(pair.Client.ParkedAnswerCount(), 0);
  // The nested call's answer went back to request 41.
  auto answer = Read(pair.Client.LastSent());
  EXPECT_EQ(answer->ReadPointer(kMsgCallId), 41u);
  answer->EnterChild(kMsgParams);
  EXPECT_EQ(answer->ReadInteger(1), 50);
}

// The first call has id 1 and gives up because the server's answer has nowhere to go. Its late
// answer is queued ahead of the answer to call 2. That call must not take 10 as its own result: it
// parks the stray answer for id 1 and waits on for 30.
TEST(TransportCall, NoPacketEndsTheCallAndTheLateAnswerIsParked) {
  TTransportPair pair;
  TRecordingServer server(pair);
  pair.Server.Peer = nullptr;  // the answer goes nowhere
  EXPECT_THROW_MSG(pair.Client.Call("Srv", 1, {1}), EKRException, "Разрыв соединения");
  pair.Client.Inbox.emplace_back(Answer(1, 10).release());
  pair.Server.Peer = &pair.Client;
  EXPECT_EQ(pair.Client.Call("Srv", 2, {3}).ReadInteger(1), 30);
  EXPECT_EQ(pair.Client.FindParkedAnswer(1), 0);
}

// Calls that give up, more than the transport remembers: only the latest ones' late answers are
// parked.
TEST(TransportCall, ParkedAnswersAreBounded) {
  TPairTransport side;
  // Three calls more than are remembered. Each finds no packet and gives up, so ids 1 to 3 are
  // pushed out of the memory and 4 is the oldest one left, which is why its answer stands first in
  // the list.
  const std::uint32_t count = TCustomTransport::kMaxGivenUpCalls + 3;
  for (std::uint32_t id = 1; id <= count; ++id) {
    EXPECT_THROW(side.Call("Srv", 1), EKRException);
  }
  for (std::uint32_t id = 1; id <= count; ++id) {
    TCellHolder late = Answer(id, 0);
    side.DispatchPacket(late.get());
  }
  EXPECT_EQ(side.ParkedAnswerCount(), static_cast<int>(TCustomTransport::kMaxGivenUpCalls));
  EXPECT_EQ(side.FindParkedAnswer(3), -1);  // the oldest were forgotten
  EXPECT_EQ(side.FindParkedAnswer(4), 0);
  EXPECT_GE(side.FindParkedAnswer(count), 0);
}

// Makes an answer of a chosen weight. Only the size of the cell matters, so no contents are
// supplied. The packed block is somewhat larger than the given size, because the message fields
// and headers come on top.
TCellHolder LargeAnswer(std::uint32_t id, std::uint32_t size) {
  return Message([&](TObjMaker& m) {
    m.WritePointer(kMsgCallId, id);
    m.WriteBoolean(kMsgIsAnswer, true);
    m.WriteString(kMsgHandler, "Srv");
    m.WriteInteger(kMsgCommand, 1);
    m.EnterChild(kMsgParams);
    m.WriteCell(1, MakeCell(kCellNone, nullptr, size));
    m.LeaveChild();
  });
}

TEST(TransportCall, ParkedAnswersAreBoundedInBytes) {
  // Late answers of 4 MB each for calls that gave up: the parked ones stay within the byte
  // bound, the newest kept, and a taken answer gives its room back.
  TPairTransport side;
  // Three times as many answers as the byte bound could take, counting their payload alone, so
  // older ones must be dropped. One further call is made to give up, and its id is kept for the
  // small answer at the end.
  const std::uint32_t count = 3 * TCustomTransport::kMaxParkedBytes / (4 * 1024 * 1024);
  for (std::uint32_t id = 1; id <= count + 1; ++id) EXPECT_THROW(side.Call("Srv", 1), EKRException);
  std::size_t total = 0;
  for (std::uint32_t id = 1; id <= count; ++id) {
    TCellHolder late = LargeAnswer(id, 4 * 1024 * 1024);
    side.DispatchPacket(late.get());
    total = 0;
    for (int i = 0; i < side.ParkedAnswerCount(); ++i) total += side.ParkedAnswer(i).Size;
    ASSERT_LE(total, TCustomTransport::kMaxParkedBytes) << id;
  }
  // More than one answer must remain; a transport that kept just the newest would pass the bound
  // check too.
  ASSERT_GT(side.ParkedAnswerCount(), 1);
  EXPECT_EQ(side.FindParkedAnswer(1), -1);
  // The list is in order of arrival, so the newest answer is last and the oldest are the first to
  // go.
  EXPECT_EQ(side.FindParkedAnswer(count), side.ParkedAnswerCount() - 1);
  const int parked = side.ParkedAnswerCount();
  TCellHolder taken = Answer(count, 1);  // already parked: not parked again
  side.DispatchPacket(taken.get());
  EXPECT_EQ(side.ParkedAnswerCount(), parked);
  TCellHolder small = Answer(count + 1, 5);
  side.DispatchPacket(small.get());
  EXPECT_EQ(side.ParkedAnswerCount(), parked + 1);  // room enough without dropping
}

// A waiting call's answer, parked while a nested request ran, pushed out by later answers of
// calls that gave up: the call fails at once instead of waiting for an answer that came and went.
TEST(TransportCall, AWaitingCallWhoseParkedAnswerIsPushedOutFails) {
  constexpr std::uint32_t kAnswerBytes = 6 * 1024 * 1024;
  // One answer more than the bound can hold. If the bound were 20 MB, 20 / 6 gives 3, plus 1 makes
  // 4 answers with 24 MB, enough to push out whatever was parked before them.
  constexpr std::uint32_t kGivenUp = TCustomTransport::kMaxParkedBytes / kAnswerBytes + 1;
  TPairTransport side;
  for (std::uint32_t id = 1; id <= kGivenUp; ++id) EXPECT_THROW(side.Call("Srv", 1), EKRException);
  // The calls that gave up used ids 1 to kGivenUp, so the outer call below gets the next one. It
  // takes its id before it reads request 41, so that request's id does not affect it.
  const std::uint32_t waiting = kGivenUp + 1;
  bool pushedOut = false;
  side.RegisterHandler("Cl", [&](void*, int, TObjMaker&, TObjMaker*) {
    // The handler runs inside the outer call's wait, so the answer dispatched here is parked for a
    // call still in progress. It is the first in the list and therefore the first to be pushed
    // out.
    TCellHolder own = LargeAnswer(waiting, kAnswerBytes);  // the waiting call's own answer
    side.DispatchPacket(own.get());
    EXPECT_EQ(0, side.FindParkedAnswer(waiting));
    for (std::uint32_t id = 1; id <= kGivenUp; ++id) {  // late answers of the calls that gave up
      TCellHolder late = LargeAnswer(id, kAnswerBytes);
      side.DispatchPacket(late.get());
    }
    pushedOut = side.FindParkedAnswer(waiting) < 0;
  });
  TPairTransport wire;
  wire.SendCommand("Cl", 3, false, "", false, 41, {});
  side.Inbox.emplace_back(CopyCell(wire.LastSent()));
  // The text matters: with no peer and an empty inbox, a call that merely waited on would fail
  // with the text for a broken connection. The memory text proves that the loss of the parked
  // answer was noticed.
  EXPECT_THROW_MSG(side.Call("Srv", 1), EKRException, "Превышен общий предел памяти соединений");
  EXPECT_TRUE(pushedOut);
  EXPECT_TRUE(side.Errors.empty());
}

// Parked answers of several transports share one budget: what does not fit is dropped, a call
// waiting for a dropped answer fails instead of waiting for ever, and every byte goes back.
TEST(TransportCall, ParkedAnswersOfAllTransportsShareOneBudget) {
  constexpr std::uint32_t kAnswerBytes = 300 * 1024;
  // Declared outside the inner block so that it outlives the transports, which give their bytes
  // back when they are destroyed. Three answers of 307,200 bytes make 921,600 of the 1,048,576
  // allowed. At most 126,976 remain, too few for a fourth.
  TMemoryBudget budget(1024 * 1024);
  {
    TPairTransport first;
    TPairTransport second;
    first.SetMemoryBudget(&budget);
    second.SetMemoryBudget(&budget);
    for (TPairTransport* side : {&first, &second}) {
      for (int i = 0; i < 3; ++i) EXPECT_THROW(side->Call("Srv", 1), EKRException);
      for (std::uint32_t id = 1; id <= 3; ++id) {
        TCellHolder late = LargeAnswer(id, kAnswerBytes);
        side->DispatchPacket(late.get());
      }
    }
    EXPECT_EQ(3, first.ParkedAnswerCount());
    EXPECT_EQ(0, second.ParkedAnswerCount()) << "the budget is spent by the first";
    EXPECT_LE(budget.Used(), budget.Limit());
    // Greater than the bare payload, because the budget counts the whole blocks with their headers
    // and fields.
    EXPECT_GT(budget.Used(), 3u * kAnswerBytes);

    // A call whose answer reaches it while a nested call waits, with the budget spent.
    TTransportPair pair;
    pair.Client.SetMemoryBudget(&budget);
    pair.Server.RegisterHandler("Srv", [&](void*, int command, TObjMaker&, TObjMaker* answer) {
      // Command 1 is the outer call, with an answer too big for the room left in the budget.
      // Command 2 is the nested one, whose small answer is taken directly and needs no parking.
      if (command == 1) {
        answer->WriteCell(1, MakeCell(kCellNone, nullptr, kAnswerBytes));
      } else {
        answer->WriteInteger(1, command);
      }
    });
    int nested = 0;
    pair.Client.RegisterHandler("Cl", [&](void*, int, TObjMaker&, TObjMaker* answer) {
      // The outer call's answer comes while this call waits, and cannot be parked.
      nested = pair.Client.Call("Srv", 2).ReadInteger(1);
      answer->WriteInteger(1, nested);
    });
    TPairTransport wire;
    wire.SendCommand("Cl", 3, false, "", false, 41, {});
    pair.Client.Inbox.emplace_back(CopyCell(wire.LastSent()));
    EXPECT_THROW_MSG(pair.Client.Call("Srv", 1), EKRException,
                     "Превышен общий предел памяти соединений");
    // The nested call is not harmed by the answer dropped while it waited; only the outer call,
    // whose answer that was, fails.
    EXPECT_EQ(2, nested);
    first.DropParkedAnswers();
    // Dropping the answers of the first transport empties the budget, so the refused answers of
    // the other transports left nothing charged.
    EXPECT_EQ(0u, budget.Used());
    // The same id was refused earlier for lack of room. It is parked now, so a refusal does not
    // make the transport forget that the call gave up.
    TCellHolder late = LargeAnswer(1, kAnswerBytes);
    second.DispatchPacket(late.get());
    EXPECT_EQ(1, second.ParkedAnswerCount());
  }
  EXPECT_EQ(0u, budget.Used()) << "a transport that goes gives its answers' bytes back";
}

// --- The test pair ------------------------------------------------------------------------------

TEST(TransportPair, ErrorsOnTheReceivingSideAreKeptOnceEach) {
  // No OnError is set here, so Errors is filled by the pair itself. With the flag clear an error
  // reaches the error event and also passes out of dispatch, and still it must be listed once. Two
  // commands show that the order is kept and that a second error is not taken for a repeat of the
  // first.
  struct TCase {
    const char* Name;
    bool AnswerErrors;
    bool Call;
    bool PlatformError;
  };
  const TCase cases[] = {
      {"post, errors answered", true, false, true},   {"post, errors pass on", false, false, true},
      {"call, errors answered", true, true, true},    {"call, errors pass on", false, true, true},
      {"call, not a platform error", true, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTransportPair pair;
    pair.Server.SetAnswerErrors(c.AnswerErrors);
    pair.Server.RegisterHandler("Srv", [&](void*, int command, TObjMaker&, TObjMaker*) {
      const std::string text = "ошибка " + std::to_string(command);
      // RaiseError does not return, so the standard exception below is thrown only in the case
      // that is not a platform error.
      if (c.PlatformError) RaiseError(text);
      throw std::runtime_error(text);
    });
    for (int command = 1; command <= 2; ++command) {
      if (c.Call) {
        // The call fails in each of these cases, either with the answered error or because no
        // answer came.
        EXPECT_THROW(pair.Client.Call("Srv", command), EKRException);
      } else {
        pair.Client.Post("Srv", command);
      }
    }
    EXPECT_EQ(pair.Server.Errors, (std::vector<std::string>{"ошибка 1", "ошибка 2"}));
    EXPECT_TRUE(pair.Client.Errors.empty());
  }
}

// --- Connections -------------------------------------------------------------------------------

class TEchoObject : public plat::TObject {
 public:
  void Handle(int command, TObjMaker& request, TObjMaker* answer) {
    Commands.push_back(command);
    // The parameter is read only when there is an answer to fill, so posts without arguments are
    // merely recorded. In a call without arguments it reads as an empty text, which gives "echo "
    // and nothing after it.
    if (answer) answer->WriteString(1, "echo " + request.ReadString(1));
  }
  std::vector<int> Commands;
};

TEST(TransportConnection, NamedEndpointsCallAndPostEachOther) {
  TTransportPair pair;
  TEchoObject serverSide;
  std::vector<int> clientCommands;
  {
    // A connection registers its local name as a handler and addresses its messages to the remote
    // name, so the two ends must name each other crosswise for calls to arrive.
    TTransportConnection client(&pair.Client, "ClApp", "SrvApp",
                                [&](int command, TObjMaker&, TObjMaker*) {
                                  clientCommands.push_back(command);
                                });
    TTransportConnection server(&pair.Server, "SrvApp", "ClApp", &serverSide, &TEchoObject::Handle);
    EXPECT_TEXT_EQ("echo привет", client.Call(3, {"привет"}).ReadString(1));
    EXPECT_TEXT_EQ("echo ", client.CallNoArgs(4).ReadString(1));
    client.Post(5, {"x"});
    client.PostNoArgs(6);
    server.PostNoArgs(7);
    EXPECT_EQ(serverSide.Commands, (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(clientCommands, (std::vector<int>{7}));
    // The local name is already taken on this transport, so the constructor raises instead of
    // replacing the first connection's handler.
    EXPECT_THROW(TTransportConnection(&pair.Client, "ClApp", "Other", nullptr), EKRException);
  }
  // The connections have gone out of scope and took their handlers with them; the handlers refer
  // to objects that need not live longer than the connections.
  EXPECT_EQ(pair.Client.FindHandler("ClApp"), nullptr);
  EXPECT_EQ(pair.Server.FindHandler("SrvApp"), nullptr);
}

TEST(TransportConnection, LocalConnectionIsNamedByTheOwnersHandle) {
  TPairTransport loopback;
  loopback.Peer = &loopback;  // hands every post to itself
  TEchoObject owner;
  std::uint32_t handle = 0;
  {
    auto connection =
        TTransportConnection::CreateLocal(&loopback, &owner, &TEchoObject::Handle);
    // Both ends of a local connection share one name, so what it sends through the loopback comes
    // back to its own handler. The name is the owner's handle written as eight upper-case
    // hexadecimal digits, and LoopbackHandle turns it back into the number under which the table
    // finds the owner.
    const std::string name = connection->LocalName();
    EXPECT_EQ(connection->RemoteName(), name);
    ASSERT_EQ(name.size(), 8u);
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
    EXPECT_EQ(name, LoopbackName(&owner));
    handle = LoopbackHandle(name);
    EXPECT_EQ(plat::GlobalHandleTable().Lookup<plat::TObject>(handle), &owner);

    connection->PostNoArgs(1);
    EXPECT_EQ(owner.Commands, (std::vector<int>{1}));
  }
  // The connection gave the name, so it took the handle back.
  EXPECT_EQ(plat::GlobalHandleTable().Lookup<plat::TObject>(handle), nullptr);
  EXPECT_EQ(loopback.ParkedAnswerCount(), 0);

  // A name given before the connection stays with whoever asked for it.
  bool registered = false;
  // The first request for a name enters the owner in the handle table and reports true; a later
  // one returns the same name and reports false. The connection made and destroyed below did not
  // create this entry, so it leaves it alone, and it stays until ReleaseLoopbackName removes it.
  const std::string name = LoopbackName(&owner, &registered);
  EXPECT_TRUE(registered);
  TTransportConnection::CreateLocal(&loopback, nullptr, &owner).reset();
  EXPECT_EQ(LoopbackName(&owner, &registered), name);
  EXPECT_FALSE(registered);
  ReleaseLoopbackName(&owner);
  EXPECT_EQ(plat::GlobalHandleTable().Lookup<plat::TObject>(LoopbackHandle(name)), nullptr);
}

TEST(TransportConnection, LoopbackNameTexts) {
  EXPECT_EQ(LoopbackName(nullptr), "00000000");
  // A name counts only if it is exactly eight hexadecimal digits, in either letter case; anything
  // else gives 0, the same number a null owner's name stands for. The entries with a minus sign
  // and a leading blank are eight characters long, so a check of the length alone would let them
  // through to the conversion.
  struct TCase {
    const char* Name;
    std::uint32_t Handle;
  };
  const TCase cases[] = {{"0010002A", 0x0010002Au}, {"7fffffff", 0x7FFFFFFFu}, {"", 0},
                         {"1234567", 0},            {"123456789", 0},          {"1234567G", 0},
                         {"-1234567", 0},           {" 1234567", 0}};
  for (const TCase& c : cases) EXPECT_EQ(LoopbackHandle(c.Name), c.Handle) << c.Name;
}

}  // namespace
}  // namespace kr
