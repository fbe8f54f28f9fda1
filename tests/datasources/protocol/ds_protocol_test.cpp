/*
 * Checks the command tables that both halves of a data source rely on. The first test reduces the
 * rows to sets of command numbers and compares them with literal sets, so adding, dropping or
 * reflagging a row has to be matched here. The second builds dispatch tables from rows plus a
 * handler list and sends requests through them, counting handler runs to show that a refusal comes
 * before the handler.
 */
#include "datasources/protocol/ds_protocol.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/cells/values.h"
#include "metadata/addr/om_addr.h"

namespace kr {
namespace {

// The result is a set, so a number that occurs twice in the rows shows up once and a duplicate row
// goes unnoticed. The predicate is a plain function pointer, so the lambdas passed in cannot
// capture.
std::set<int> Numbers(const std::vector<TDSProtocolRow>& rows, bool (*pick)(const TDSProtocolRow&)) {
  std::set<int> numbers;
  for (const TDSProtocolRow& row : rows) {
    if (pick(row)) numbers.insert(row.Number);
  }
  return numbers;
}

// Both halves read the same table: which numbers exist, which are posts, which apply slaves.
TEST(DsProtocol, TableRowsAgreeWithTheRequestList) {
  const auto& rows = DSRequestRows();
  EXPECT_EQ((std::set<int>{2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 17, 18, 19, 20, 22, 23, 24, 25,
                           26, 27, 28, 29}),
            Numbers(rows, [](const TDSProtocolRow&) { return true; }));
  EXPECT_EQ((std::set<int>{2, 5, 6, 20}), Numbers(rows, [](const TDSProtocolRow& r) { return !r.Call; }));
  EXPECT_EQ((std::set<int>{4, 7, 8, 9, 10, 11, 13, 15, 18}),
            Numbers(rows, [](const TDSProtocolRow& r) { return r.ApplySlaves; }));
  // A row counts when an optional field accepts a value cell; row 9 counts with an optional field
  // of any kind.
  EXPECT_EQ((std::set<int>{8, 9, 22, 24, 27}), Numbers(rows, [](const TDSProtocolRow& r) {
              for (const TCommandField& field : r.Request) {
                if (field.Optional && (field.Kinds & cfkValue)) return true;
                if (field.Optional && r.Number == 9) return true;
              }
              return false;
            }));
  EXPECT_EQ(nullptr, FindDSRow(rows, 3));
  EXPECT_EQ(nullptr, FindDSRow(rows, 30));
  EXPECT_EQ((std::set<int>{100, 101, 102, 104}),
            Numbers(DSGroupRows(), [](const TDSProtocolRow&) { return true; }));
}

// An attached table checks the request's shape and the loopback mark before the handler runs.
TEST(DsProtocol, AttachedTableChecksShapesAndLoopback) {
  int ran = 0;
  auto count = [&ran](plat::TObject&, TObjMaker&, TObjMaker*) { ++ran; };
  auto table = MakeDSCommandTable("TClDataSource1", DSClientCommandRows(),
                                  {{3, count}, {16, count}, {21, count}}, {16});
  TCommandCaller peer;
  TCommandCaller loopback;
  loopback.Loopback = true;
  plat::TObject target;

  struct TCase {
    int Command;
    bool FromLoopback;
    int Field;  // 0 none, 1 INT, 2 raw cell
    // Compared only when Dispatch throws, so the crUnknown in cases that run is a filler.
    TCommandRefusal Refusal;
    bool Runs;
  };
  // Command 3 runs with a raw cell, is refused as crKind with an integer and as crMissing with an
  // empty request. Command 14 was given no handler, hence crUnknown.
  const TCase cases[] = {{3, false, 2, crUnknown, true},    {3, false, 1, crKind, false},
                         {3, false, 0, crMissing, false},   {21, false, 0, crUnknown, true},
                         {16, false, 0, crLoopbackOnly, false}, {16, true, 0, crUnknown, true},
                         {14, false, 0, crUnknown, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    TObjMaker request(TObjMaker::CreateNew);
    if (c.Field == 1) request.WriteInteger(1, 5);
    if (c.Field == 2) request.SetCellAt(1, MakeCell(kCellNone, "ab", 2));
    ran = 0;
    try {
      table->Dispatch(target, c.Command, request, nullptr, c.FromLoopback ? loopback : peer);
      EXPECT_TRUE(c.Runs);
    } catch (const ECommandRefused& error) {
      EXPECT_FALSE(c.Runs);
      EXPECT_EQ(c.Refusal, error.Reason);
    }
    // Also catches a handler that ran before the refusal was thrown.
    EXPECT_EQ(c.Runs ? 1 : 0, ran);
  }
  // An address field takes a value cell, not raw bytes.
  auto go = MakeDSCommandTable("TSrvDataSource1", DSRequestRows(), {{10, count}});
  TObjMaker addr(TObjMaker::CreateNew);
  TOMDObjAddr object;
  addr.SetCellAt(1, ValueToCell(&object));
  EXPECT_NO_THROW(go->Check(10, addr, peer));
  TObjMaker raw(TObjMaker::CreateNew);
  raw.SetCellAt(1, MakeCell(kCellNone, "ab", 2));
  EXPECT_THROW(go->Check(10, raw, peer), ECommandRefused);
  // Number 3 has no request row, so giving it a handler must fail while the table is being made.
  EXPECT_ANY_THROW(MakeDSCommandTable("X", DSRequestRows(), {{3, count}}));
}

}  // namespace
}  // namespace kr
