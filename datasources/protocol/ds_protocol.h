// The request protocol between the two halves of a data source and between their groups: one
// table of rows shared by both sides (numbers, parameters with their kinds, answers, call or
// post, and whether the server half first applies its slaves' running modifications). Each
// side attaches its own handlers to the rows it serves (MakeDSCommandTable).
//
// A read (a move, a search, a value, the state, the group's refresh) is declared Shared: the server
// runs it beside the other connections' calls, without its lock (runtime/server_listener.h); the
// server half then holds the model in use for the call, or takes the lock itself when its group
// reaches what only the lock guards (TSrvCallScope). Every other request is Exclusive.
//
// Handler names: "TClDataSource<id>" / "TSrvDataSource<id>" for the halves of data source <id>,
// "ClDSGroup" / "SrvDSGroup" for the groups. A client data source's loopback connection (only
// command 16 travels there) is named by its handle as 8 hexadecimal digits.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/transport/command_table.h"

namespace kr {

// Numbers of the protocol.
namespace dsc {
// Requests of the client half to the server half.
constexpr int Contexts = 2, SetContextValue = 4, CreateLink = 5, DeleteMasterLink = 6, Move = 7,
              BeginModify = 8, EndModify = 9, GoToObject = 10, DeleteCurrent = 11, Ping = 12,
              Locate = 13, SetAttrValue = 15, RequiredAttr = 17, ClearAttr = 18,
              Recalculate = 19, ReportSelection = 20, GetAttrValue = 22, StateTree = 23,
              SetLinkMaster = 24, QueryPending = 25, Evaluate = 26, SetPending = 27,
              SetObjectAttrValue = 28, HasRows = 29;
// Commands the client half accepts: from the server half 3, 14 and 21; 16 on its own loopback.
constexpr int Selection = 3, ServerError = 14, DeferredRefresh = 16, ReportRow = 21;
// Group requests of the client group.
constexpr int GroupCreate = 100, GroupFree = 101, GroupRefresh = 102, GroupRecheck = 104;
}  // namespace dsc

inline constexpr const char* kClDSGroupName = "ClDSGroup";
inline constexpr const char* kSrvDSGroupName = "SrvDSGroup";

struct TDSProtocolRow {
  int Number = 0;
  bool Call = true;          // a call waits for its answer; a post does not
  bool ApplySlaves = false;  // the server half applies its slaves' modifications first
  std::vector<TCommandField> Request;
  std::vector<TCommandField> Answer;
  TCommandLock Lock = TCommandLock::Exclusive;  // how the server runs it beside other connections
};

// Requests of the client half to the server half (2 .. 29).
const std::vector<TDSProtocolRow>& DSRequestRows();
// Commands to the client half (3, 14, 16, 21); 16 comes only through the loopback.
const std::vector<TDSProtocolRow>& DSClientCommandRows();
// Group requests to "SrvDSGroup" (100, 101, 102, 104).
const std::vector<TDSProtocolRow>& DSGroupRows();

// The row with the number; nil when none.
const TDSProtocolRow* FindDSRow(const std::vector<TDSProtocolRow>& rows, int number);

// A command table of the rows that get a handler (a handler for a number without a row is a
// programming error and raises), each with its row's lock. Rows in loopbackOnly accept only the
// own process; every other row accepts the callers `peers` names: any peer by default (the
// transport authorised it already). A table that a server half registers with its connection is
// one the server's gate reads as well, so it admits no row before login (AnyUser).
std::unique_ptr<TCommandTable> MakeDSCommandTable(
    std::string handlerName, const std::vector<TDSProtocolRow>& rows,
    std::vector<std::pair<int, TCommandHandler>> handlers, std::vector<int> loopbackOnly = {},
    TCommandAccess peers = TCommandAccess::BeforeLogin);

}  // namespace kr
