/*
 * Sends one call from a client to a handler on a paired server and checks the answer it fills.
 */
#include "runtime/transport.h"

#include <gtest/gtest.h>

#include "foundation/base/errors.h"
#include "transport_pair.h"

namespace kr {
namespace {

using test::TTransportPair;

// Indices start at 1: command 3 plus parameter 4 gives 7, and the text and flag come back in
// swapped positions.
TEST(TransportRoundTrip, CallCarriesParametersAndAnswer) {
  TTransportPair pair;
  pair.Server.RegisterHandler("Srv", [](void*, int command, TObjMaker& request, TObjMaker* answer) {
    ASSERT_NE(answer, nullptr);
    answer->WriteInteger(1, command + request.ReadInteger(1));
    answer->WriteString(2, request.ReadString(3));
    answer->WriteBoolean(3, request.ReadBoolean(2));
  });
  TObjMaker& answer = pair.Client.Call("Srv", 3, {4, true, "текст"});
  EXPECT_EQ(answer.ReadInteger(1), 7);
  EXPECT_EQ(answer.ReadString(2), "текст");
  EXPECT_TRUE(answer.ReadBoolean(3));
}

}  // namespace
}  // namespace kr
