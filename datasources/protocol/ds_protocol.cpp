/*
 * Lists the commands a data source's halves and groups exchange, as tables of rows giving number,
 * fields, answer, waiting and locking. The small builders at the top state these properties by
 * their names, and the three table functions build their rows on first use and then return the
 * same vector. MakeDSCommandTable joins such rows with the handlers of one side to form the table
 * that a connection serves.
 */
#include "datasources/protocol/ds_protocol.h"

#include <algorithm>

#include "foundation/base/errors.h"

namespace kr {

namespace {

// Kinds of the protocol's value forms.
constexpr std::uint8_t kInt = cfkInteger, kBool = cfkBoolean, kText = cfkString,
                       kAddr = cfkValue,  // object, attribute or class address
    kValue = cfkRaw,                      // packed atom cell
    kStream = cfkRaw,
    kRecord = cfkRecord;  // a packed record

// The kinds are a bit mask, so one field may accept several forms, as "ids" of GroupRefresh does
// with cfkRaw | cfkRecord. kValue and kStream are the same kind: the two names tell the reader
// what is inside, and the table cannot tell them apart.
TCommandField Req(int number, std::uint8_t kinds, const char* name) {
  return TCommandField{number, kinds, name, false};
}
// Once a field is optional, the ones after it have to be optional too, so this does not prove that
// the receiver can do without the field.
TCommandField Opt(int number, std::uint8_t kinds, const char* name) {
  return TCommandField{number, kinds, name, true};
}

// A row that the sender waits on, even when its answer is empty, as with EndModify. The lock stays
// at the row's default, Exclusive, unless the row is wrapped in Read.
TDSProtocolRow Call(int number, bool applySlaves, std::vector<TCommandField> request,
                    std::vector<TCommandField> answer = {}) {
  return TDSProtocolRow{number, true, applySlaves, std::move(request), std::move(answer)};
}
// Nobody waits for a post, so it has no answer fields and never asks for the slaves' modifications
// to be applied.
TDSProtocolRow Post(int number, std::vector<TCommandField> request = {}) {
  return TDSProtocolRow{number, false, false, std::move(request), {}};
}
// A read: run beside other connections' calls.
TDSProtocolRow Read(TDSProtocolRow row) {
  // Only the lock changes. Move, for example, runs Shared and still has ApplySlaves set, so being
  // a read does not mean that it leaves running modifications alone.
  row.Lock = TCommandLock::Shared;
  return row;
}

}  // namespace

// Field numbers start at 1 in each request and again in each answer. The value answered by
// GetAttrValue is a value cell, while SetAttrValue takes a raw packed atom, so the one cannot be
// passed on as the other unchanged. A new request belongs in Read only if it can run beside calls
// of other connections.
const std::vector<TDSProtocolRow>& DSRequestRows() {
  static const std::vector<TDSProtocolRow> rows = {
      Post(dsc::Contexts, {Req(1, kRecord, "contexts")}),
      // A command table admits no required field after an optional one: the fields after an
      // optional value are marked optional here and the server half requires them itself.
      Call(dsc::SetContextValue, true,
           {Req(1, kInt, "context"), Opt(2, kValue, "value"), Opt(3, kBool, "direct"),
            Opt(4, kBool, "raw")}),
      Post(dsc::CreateLink),
      Post(dsc::DeleteMasterLink, {Req(1, kInt, "index")}),
      Read(Call(dsc::Move, true,
                {Req(1, kInt, "kind"), Req(2, kInt, "count"), Req(3, kBool, "reuse")})),
      Call(dsc::BeginModify, true,
           {Req(1, kInt, "kind"), Opt(2, kAddr, "class"), Opt(3, kBool, "unlinked")}),
      Call(dsc::EndModify, true, {Req(1, kBool, "apply"), Opt(2, kBool, "keep")}),
      Read(Call(dsc::GoToObject, true, {Req(1, kAddr, "object")})),
      Call(dsc::DeleteCurrent, true, {}),
      Read(Call(dsc::Ping, false, {}, {Req(1, kBool, "false")})),
      Read(Call(dsc::Locate, true, {Req(1, kAddr, "attribute"), Req(2, kText, "text")},
                {Req(1, kBool, "found")})),
      Call(dsc::SetAttrValue, true,
           {Req(1, kAddr, "attribute"), Opt(2, kValue, "value"), Opt(3, kBool, "quiet"),
            Opt(4, kInt, "functional")}),
      Read(Call(dsc::RequiredAttr, false, {}, {Opt(1, kAddr, "attribute")})),
      Call(dsc::ClearAttr, true, {Req(1, kAddr, "attribute"), Req(2, kBool, "true")}),
      Call(dsc::Recalculate, false, {Req(1, kInt, "kind"), Req(2, kAddr, "attribute")}),
      Post(dsc::ReportSelection),
      Read(Call(dsc::GetAttrValue, false,
                {Req(1, kAddr, "attribute"), Req(2, kInt, "functional"), Opt(3, kAddr, "object")},
                {Opt(1, kAddr, "value")})),
      Read(Call(dsc::StateTree, false, {}, {Req(1, kStream, "tree")})),
      Call(dsc::SetLinkMaster, false,
           {Req(1, kBool, "master side"), Req(2, kInt, "index"), Opt(3, kAddr, "object")}),
      Read(Call(dsc::QueryPending, false, {}, {Req(1, kBool, "pending")})),
      Call(dsc::Evaluate, false, {Req(1, kText, "expression"), Req(2, kStream, "parameter")},
           {Req(1, kStream, "result")}),
      Call(dsc::SetPending, false, {Opt(1, kAddr, "object")}),
      Call(dsc::SetObjectAttrValue, false,
           {Req(1, kAddr, "object"), Req(2, kAddr, "attribute"), Opt(3, kValue, "value"),
            Opt(4, kInt, "functional")}),
      Read(Call(dsc::HasRows, false, {}, {Req(1, kBool, "has rows")})),
  };
  return rows;
}

// These are all posts: the sender goes on without learning whether the client half has handled
// them.
const std::vector<TDSProtocolRow>& DSClientCommandRows() {
  static const std::vector<TDSProtocolRow> rows = {
      Post(dsc::Selection, {Req(1, kStream, "selection")}),
      Post(dsc::ServerError, {Req(1, kText, "message")}),
      Post(dsc::DeferredRefresh),
      Post(dsc::ReportRow, {Opt(1, kStream, "row")}),
  };
  return rows;
}

// Creating and freeing keep the Exclusive lock, while GroupRefresh and GroupRecheck are Shared.
// GroupRecheck is still a call with an empty answer, so its sender knows when it is done.
const std::vector<TDSProtocolRow>& DSGroupRows() {
  static const std::vector<TDSProtocolRow> rows = {
      Call(dsc::GroupCreate, false, {Req(1, kInt, "id")}),
      Call(dsc::GroupFree, false, {Req(1, kInt, "id")}),
      Read(Call(dsc::GroupRefresh, false,
                {Req(1, cfkRaw | cfkRecord, "ids"), Req(2, kBool, "single re-resolve"),
                 Req(3, kBool, "own slaves only")},
                {Req(1, kStream, "answer")})),
      Read(Call(dsc::GroupRecheck, false, {})),
  };
  return rows;
}

// A linear search, first match first, so row order does not matter as long as numbers are unique.
// The result points into the vector passed in; for the static tables above it stays good as long
// as the program runs.
const TDSProtocolRow* FindDSRow(const std::vector<TDSProtocolRow>& rows, int number) {
  for (const TDSProtocolRow& row : rows) {
    if (row.Number == number) return &row;
  }
  return nullptr;
}

// The handlers decide what the table contains: a row without a handler is left out, so one set of
// rows can serve sides that handle different commands. Call and ApplySlaves are not copied into
// the commands and have to be read from the protocol row.
std::unique_ptr<TCommandTable> MakeDSCommandTable(
    std::string handlerName, const std::vector<TDSProtocolRow>& rows,
    std::vector<std::pair<int, TCommandHandler>> handlers, std::vector<int> loopbackOnly,
    TCommandAccess peers) {
  std::vector<TCommandRow> made;
  // Bound by non-const reference so that the handler can be moved out; the vector was passed by
  // value and is used up here.
  for (auto& [number, handler] : handlers) {
    const TDSProtocolRow* row = FindDSRow(rows, number);
    if (!row) RaiseErrorFmt("Нет строки протокола для команды %d", {number});
    TCommandRow command;
    command.Number = number;
    // Copied, not moved, because the row is shared by later tables.
    command.Request = row->Request;
    command.Answer = row->Answer;
    command.Handler = std::move(handler);
    // The loopback list takes precedence over peers. With {16} in the list and the default peers,
    // command 16 gets LoopbackOnly and command 3 gets BeforeLogin. A listed number without a
    // handler has no effect.
    command.Access = std::find(loopbackOnly.begin(), loopbackOnly.end(), number) !=
                             loopbackOnly.end()
                         ? TCommandAccess::LoopbackOnly
                         : peers;
    command.Lock = row->Lock;
    made.push_back(std::move(command));
  }
  return std::make_unique<TCommandTable>(std::move(handlerName), std::move(made));
}

}  // namespace kr
