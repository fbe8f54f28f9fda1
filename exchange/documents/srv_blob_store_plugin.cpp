// The document store plug-in's part that both programs share (blob_store_plugin.h): the channel,
// the command table and the server half of the thirteen commands, over the document store of
// the program's transaction engine. Nothing here names the window layer.
#include <memory>
#include <mutex>

#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "exchange/documents/blob_store_plugin.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/containers/obj_list.h"
#include "foundation/jobs/sys_log.h"
#include "runtime/session/server_session.h"
#include "runtime/transport/transport.h"
#include "storage/blob/blob_names.h"
#include "storage/blob/blob_store.h"

namespace kr {

namespace {

// Answers the document store commands on the server side. A request is matched through the table
// of BlobCommands to a Serve method, which reads its fields by number, checks them, works on the
// engine's store obtained from Store, and writes the answer's fields by number. Failed checks
// raise an error instead of returning a code, and checks come before the change they guard. Where
// a command records or reports its caller, the user comes from CallerUser, not from the request.
// The plug-in class is shared with the client program, whose own half is reached through
// FClientSide.
constexpr const char* kStoredNameFile = "Caption.ini";

TKRBlobStoreCustom& Store() {
  TTransactionEngine* engine = GetStartedTransactionEngine();
  TKRBlobStoreCustom* store = engine ? engine->BlobStore() : nullptr;
  // Raises instead of returning null, so the handlers can use the reference without a test. A
  // store that exists but has not started is refused too.
  if (!store || !store->Started) RaiseError("Хранилище документов не открыто");
  return *store;
}

// A positive id of a document the store has.
std::int32_t RequireDocument(TKRBlobStoreCustom& store, std::int32_t id) {
  CheckBlobNumber(id);
  // Returning the id lets a handler check and use it in one expression. The number check goes
  // first, so the store is asked only about an id that passed it.
  if (!store.BlobExists(id)) RaiseError("Объект не найден.");
  return id;
}

// A version number of the document that the store has: 1 .. its last number.
void RequireVersion(TKRBlobStoreCustom& store, std::int32_t id, std::int32_t number) {
  // Zero is refused here, although ServeOpen takes 0 for the last version and handles it before
  // calling this. With a last number of 3, the numbers 1 to 3 pass, and 0 and 4 raise.
  if (number < 1 || number > store.LastVersionNumber(id)) RaiseError("Версия блоба не получена");
}

// A name a document may take: one plain file name that a working copy can bear.
void CheckStoredName(const std::string& name) {
  CheckPlainFileName(name);
  // This name is reserved, so no document may take it. Both ServeAdd and ServeRename come through
  // here before they set a caption.
  if (name == kStoredNameFile) RaiseErrorFmt("Недопустимое имя файла \"%s\"", {name});
}

std::string LoginOf(std::int32_t user) {
  // User 0 stands for nobody, as in a document that is not checked out, and gives an empty login
  // without a lookup.
  return user == 0 ? std::string() : UserLoginByID(static_cast<TObjId>(user));
}

void WriteIdList(TObjMaker& answer, int field, const TBlobIdList& ids) {
  TIndexList list;
  // The list's slots are pointers, but here each holds the id itself as a number. They must never
  // be dereferenced or freed; widening to intptr_t first makes the integer as wide as the pointer.
  for (std::int32_t id : ids) list.Add(reinterpret_cast<void*>(static_cast<std::intptr_t>(id)));
  answer.WriteIntegerList(field, &list);
}

void WriteContent(TObjMaker& answer, int field, const TKRBlobValue* value) {
  // A null value is written as the cell of an empty one, so the content field is present in the
  // answer either way.
  TCellHolder cell = value ? value->SaveToCell() : TKRBlobValue().SaveToCell();
  answer.WriteCell(field, cell.release());
}

}  // namespace

const TSysLog& BlobStorePluginLog() {
  static const TSysLog log("DP_BlobStore");
  return log;
}

// Null until InstallClientSide has run, and a program that never calls it keeps it null. Atomic,
// because it may be set while another thread constructs a plug-in.
std::atomic<const TBlobStorePlugin::TClientSide*> TBlobStorePlugin::FClientSide{nullptr};

TBlobStorePlugin::TBlobStorePlugin(plat::TComponent* owner) : TCoreNetworkPlugin(owner) {}

TBlobStorePlugin::~TBlobStorePlugin() = default;

void TBlobStorePlugin::AfterConstruction() {
  TCoreNetworkPlugin::AfterConstruction();
  // Runs after the base class has finished its own step. The method is called through the client's
  // table, so this code needs no link to the client half; without a table the step is skipped.
  if (const TClientSide* side = FClientSide.load()) (this->*side->AfterConstruction)();
}

void TBlobStorePlugin::SessionOpened() {
  TCoreNetworkPlugin::SessionOpened();
  // The remembered user belongs to the previous session; a new one may be authorised as somebody
  // else.
  FCurrentUser = 0;
}

// Declares the fields of each command and binds it to its handler. The numbers here are a contract
// with the Serve methods: ServeOpen, for one, reads request fields 1 to 3 and writes answer fields
// 1 to 5, so a field changed here must be changed there too. A command without an answer list has
// a handler that ignores its answer argument. The table is built on the first call and then
// shared.
const TCommandTable& TBlobStorePlugin::BlobCommands() {
  using P = TBlobStorePlugin;
  const TCommandField id{1, cfkInteger, "документ"};
  static const TCommandTable table(
      kBlobStoreChannel,
      {
          {.Number = kBlobCmdInfo,
           .Request = {id},
           .Answer = {{1, cfkString, "имя"},
                      {2, cfkInteger, "автор версии"},
                      {3, cfkString, "его имя"},
                      {4, cfkRaw, "время версии"},
                      {5, cfkInteger, "число версий"},
                      {6, cfkInteger, "кем забран"},
                      {7, cfkString, "его имя"},
                      {8, cfkRaw, "когда забран"},
                      {9, cfkBoolean, "есть"},
                      {10, cfkInteger, "контрольная сумма"}},
           .Handler = CommandMethod(&P::ServeInfo)},
          {.Number = kBlobCmdAdd,
           .Request = {{1, cfkString, "имя файла"}, {2, cfkRaw, "содержимое"}},
           .Answer = {{1, cfkInteger, "документ"}},
           .Handler = CommandMethod(&P::ServeAdd)},
          {.Number = kBlobCmdOpen,
           .Request = {id, {2, cfkInteger, "версия"}, {3, cfkInteger, "режим"}},
           .Answer = {{1, cfkInteger, "пользователь"},
                      {2, cfkString, "имя"},
                      {3, cfkRaw, "содержимое"},
                      {4, cfkBoolean, "запись"},
                      {5, cfkBoolean, "уже забран"}},
           .Handler = CommandMethod(&P::ServeOpen)},
          {.Number = kBlobCmdCancelCheckOut,
           .Request = {id},
           .Handler = CommandMethod(&P::ServeCancelCheckOut)},
          {.Number = kBlobCmdCheckIn,
           .Request = {id, {2, cfkRaw, "содержимое"}},
           .Handler = CommandMethod(&P::ServeCheckIn)},
          {.Number = kBlobCmdVersionInfo,
           .Request = {id, {2, cfkInteger, "версия"}},
           .Answer = {{1, cfkInteger, "пользователь"},
                      {2, cfkString, "его имя"},
                      {3, cfkRaw, "время"}},
           .Handler = CommandMethod(&P::ServeVersionInfo)},
          {.Number = kBlobCmdRollback,
           .Request = {id, {2, cfkInteger, "версия"}, {3, cfkInteger, "пользователь"}},
           .Handler = CommandMethod(&P::ServeRollback)},
          {.Number = kBlobCmdListCheckedOut,
           .Request = {{1, cfkInteger, "пользователь"}},
           .Answer = {{1, cfkRecord, "документы"}},
           .Handler = CommandMethod(&P::ServeListCheckedOut)},
          {.Number = kBlobCmdListAll,
           .Answer = {{1, cfkRecord, "документы"}},
           .Handler = CommandMethod(&P::ServeListAll)},
          {.Number = kBlobCmdCurrentUser,
           .Answer = {{1, cfkInteger, "пользователь"}},
           .Handler = CommandMethod(&P::ServeCurrentUser)},
          {.Number = kBlobCmdFlags,
           .Request = {id},
           .Answer = {{1, cfkRaw, "флаги"}},
           .Handler = CommandMethod(&P::ServeFlags)},
          {.Number = kBlobCmdRename,
           .Request = {id, {2, cfkString, "имя"}},
           .Handler = CommandMethod(&P::ServeRename)},
          {.Number = kBlobCmdTakeOver,
           .Request = {id},
           .Handler = CommandMethod(&P::ServeTakeOver)},
      });
  return table;
}

std::int32_t TBlobStorePlugin::CallerUser() {
  // The user the session was authorised as at the door; nobody else, whatever a request says.
  auto* session = dynamic_cast<TServerSession*>(GetSession());
  // A session of another class counts as user 0 and is refused like an unauthorised one, so the
  // result is never 0 and can be stored as an author or holder.
  const TObjId user = session ? session->GetUserRef() : 0;
  if (user == 0) RaiseError("Доступ к базе документов: Пользователь не авторизован.");
  return static_cast<std::int32_t>(user);
}

void TBlobStorePlugin::ServeInfo(TObjMaker& request, TObjMaker* answer) {
  const std::int32_t id = request.ReadInteger(1);
  // The command only reads, so without an answer to fill there is no work to do.
  if (!answer) return;
  TKRBlobStoreCustom& store = Store();
  // An unknown id is an ordinary answer here, not an error as in most handlers: the client may ask
  // about an empty attribute, whose id is 0. All ten fields are still written, with field 9 false
  // to tell the cases apart.
  if (id < 1 || !store.BlobExists(id)) {
    answer->WriteString(1, "Нет файла!");
    answer->WriteInteger(2, 0);
    answer->WriteString(3, "");
    answer->WriteFloat(4, 0);
    answer->WriteInteger(5, 0);
    answer->WriteInteger(6, 0);
    answer->WriteString(7, "");
    answer->WriteFloat(8, 0);
    answer->WriteBoolean(9, false);
    answer->WriteInteger(10, 0);
    return;
  }
  std::int32_t versionUser = 0;
  plat::TDateTime versionTime = 0;
  std::int32_t checksum = 0;
  // If the store gives no last version, the author, time and checksum keep their zeros and the
  // document is still reported as present.
  if (std::unique_ptr<TKRBlobVersion> last = store.LastVersion(id)) {
    versionUser = last->GetUser();
    versionTime = last->GetTime();
    checksum = static_cast<std::int32_t>(last->GetChecksum());
  }
  const std::int32_t checkOutUser = store.CheckOutUser(id);
  answer->WriteString(1, store.GetCaption(id));
  answer->WriteInteger(2, versionUser);
  answer->WriteString(3, LoginOf(versionUser));
  answer->WriteFloat(4, versionTime);
  answer->WriteInteger(5, store.VersionCount(id));
  answer->WriteInteger(6, checkOutUser);
  answer->WriteString(7, LoginOf(checkOutUser));
  // The time is asked for only while somebody holds the document; otherwise the field is 0.
  answer->WriteFloat(8, checkOutUser != 0 ? store.CheckOutTime(id) : 0);
  answer->WriteBoolean(9, true);
  answer->WriteInteger(10, checksum);
}

void TBlobStorePlugin::ServeAdd(TObjMaker& request, TObjMaker* answer) {
  const std::string name = request.ReadString(1);
  // The name, the caller and the content are all dealt with before AddBlob, so a refusal at any of
  // them leaves no document behind.
  CheckStoredName(name);
  const std::int32_t user = CallerUser();
  TKRBlobValue value;
  value.LoadFromCell(request.CellAt(2));
  TKRBlobStoreCustom& store = Store();
  const std::int32_t id = store.AddBlob(&value, user, nullptr, 0);
  // The caption can only be set now, as the id it belongs to comes from AddBlob.
  store.SetCaption(id, name);
  if (answer) answer->WriteInteger(1, id);
}

void TBlobStorePlugin::ServeOpen(TObjMaker& request, TObjMaker* answer) {
  const std::int32_t id = request.ReadInteger(1);
  const std::int32_t number = request.ReadInteger(2);
  const std::int32_t mode = request.ReadInteger(3);
  // Zero is allowed and means the last version; only negative numbers are refused at this point.
  if (number < 0) RaiseError("Версия блоба не получена");
  // A range test, so it relies on kBlobOpenRead being the lowest mode and kBlobOpenOldCheckOut the
  // highest. A new mode must fall between them or move a bound.
  if (mode < kBlobOpenRead || mode > kBlobOpenOldCheckOut)
    RaiseErrorFmt("Недопустимый режим открытия документа %d", {mode});
  const std::int32_t user = CallerUser();
  TKRBlobStoreCustom& store = Store();
  RequireDocument(store, id);
  // The content is fetched before any check-out below, so a version that cannot be read raises
  // without leaving the document held.
  std::unique_ptr<TKRBlobValue> content;
  if (number == 0) {
    std::unique_ptr<TKRBlobVersion> last = store.LastVersion(id);
    if (!last) RaiseError("Версия блоба не получена");
    content = last->GetValue();
  } else {
    RequireVersion(store, id, number);
    content = store.VersionValue(id, number);
  }
  // With a version count of 3, requests for 0 and 3 both count as the last version, and a request
  // for 2 does not.
  const bool isLast = number == 0 || number == store.VersionCount(id);
  // Taken before the check-out below, because it tells the client whether the caller already held
  // the document when the request came.
  const bool held = isLast && store.CheckOutUser(id) == user;
  if (mode == kBlobOpenWrite) {
    if (!isLast) RaiseError("Недопустимо открытие старой версии объекта на запись");
    // Three cases: another holder is an error, a free document is checked out to the caller, and
    // one the caller already holds is left alone, so opening it twice for writing is allowed.
    const std::int32_t holder = store.CheckOutUser(id);
    if (holder != 0 && holder != user) RaiseError("Объект захвачен другим пользователем");
    if (holder == 0) store.CheckOut(id, user, 0);
  } else if (mode == kBlobOpenOldCheckOut) {
    // In this mode a check-out is made only for an older version of a free document. The copy
    // itself is still not writable, since the next test also asks for the last version.
    if (!isLast && store.CheckOutUser(id) == 0) store.CheckOut(id, user, 0);
  }
  // Asked again because the check-out above may have changed the holder. User 7 opening a free
  // document for writing gets writable true and held false; on a second opening both are true.
  const bool writable = isLast && store.CheckOutUser(id) == user;
  // Placed this late because the check-out must take effect even when no answer is wanted.
  if (!answer) return;
  answer->WriteInteger(1, user);
  answer->WriteString(2, store.GetCaption(id));
  WriteContent(*answer, 3, content.get());
  answer->WriteBoolean(4, writable);
  answer->WriteBoolean(5, held);
}

void TBlobStorePlugin::ServeCancelCheckOut(TObjMaker& request, TObjMaker* /*answer*/) {
  TKRBlobStoreCustom& store = Store();
  store.CancelCheckOut(RequireDocument(store, request.ReadInteger(1)));
}

void TBlobStorePlugin::ServeCheckIn(TObjMaker& request, TObjMaker* /*answer*/) {
  TKRBlobStoreCustom& store = Store();
  const std::int32_t id = RequireDocument(store, request.ReadInteger(1));
  TKRBlobValue value;
  value.LoadFromCell(request.CellAt(2));
  store.CheckIn(id, &value, 0);
}

void TBlobStorePlugin::ServeVersionInfo(TObjMaker& request, TObjMaker* answer) {
  TKRBlobStoreCustom& store = Store();
  const std::int32_t id = RequireDocument(store, request.ReadInteger(1));
  const std::int32_t number = request.ReadInteger(2);
  // The number must be explicit: 0 is no shorthand for the last version in this command.
  RequireVersion(store, id, number);
  const std::int32_t user = store.VersionUser(id, number);
  const plat::TDateTime time = store.VersionTime(id, number);
  if (!answer) return;
  answer->WriteInteger(1, user);
  answer->WriteString(2, LoginOf(user));
  answer->WriteFloat(3, time);
}

void TBlobStorePlugin::ServeRollback(TObjMaker& request, TObjMaker* /*answer*/) {
  TKRBlobStoreCustom& store = Store();
  const std::int32_t id = RequireDocument(store, request.ReadInteger(1));
  const std::int32_t number = request.ReadInteger(2);
  // Checked before the restore, so a number outside the document's versions raises while the
  // document is still unchanged.
  RequireVersion(store, id, number);
  // Field 3 names a user; the version is stored as the caller, whoever it names.
  store.NewBlob(id)->RestoreVersion(number, CallerUser(), plat::Now());
}

void TBlobStorePlugin::ServeListCheckedOut(TObjMaker& request, TObjMaker* answer) {
  const std::int32_t user = request.ReadInteger(1);
  TKRBlobStoreCustom& store = Store();
  // Filtered here rather than asked of the store by user, which would make a record of any user
  // id a request names.
  TBlobIdList ids;
  for (std::int32_t id : store.CheckedOutBlobs()) {
    // User 0 in the request means everybody, so all the checked-out documents are listed.
    if (user == 0 || store.CheckOutUser(id) == user) ids.push_back(id);
  }
  if (answer) WriteIdList(*answer, 1, ids);
}

void TBlobStorePlugin::ServeListAll(TObjMaker& /*request*/, TObjMaker* answer) {
  const TBlobIdList ids = Store().AllBlobs();
  if (answer) WriteIdList(*answer, 1, ids);
}

void TBlobStorePlugin::ServeCurrentUser(TObjMaker& /*request*/, TObjMaker* answer) {
  // Called before the answer is tested, so an unauthorised caller gets an error whether or not an
  // answer is wanted.
  const std::int32_t user = CallerUser();
  if (answer) answer->WriteInteger(1, user);
}

void TBlobStorePlugin::ServeFlags(TObjMaker& request, TObjMaker* answer) {
  const std::int32_t id = request.ReadInteger(1);
  std::uint8_t flags = 0;
  // Id 0 is answered with a zero byte without touching the store, so it works even when the store
  // is not open. Any other id must name an existing document.
  if (id != 0) {
    TKRBlobStoreCustom& store = Store();
    RequireDocument(store, id);
    flags = 0x13;
    // The bits are added to the base value: 0x13 for a document nobody holds, 0x13 | 0x0C = 0x1F
    // for one that is checked out.
    if (store.IsCheckedOut(id)) flags |= 0x0C;
  }
  if (answer) answer->WriteCell(1, MakeCell(0, &flags, 1));
}

void TBlobStorePlugin::ServeRename(TObjMaker& request, TObjMaker* /*answer*/) {
  TKRBlobStoreCustom& store = Store();
  const std::int32_t id = RequireDocument(store, request.ReadInteger(1));
  const std::string name = request.ReadString(2);
  // The same rule as for a new document, applied before the caption changes, so a refused name
  // leaves the old one in place.
  CheckStoredName(name);
  store.SetCaption(id, name);
}

void TBlobStorePlugin::ServeTakeOver(TObjMaker& request, TObjMaker* /*answer*/) {
  TKRBlobStoreCustom& store = Store();
  const std::int32_t id = RequireDocument(store, request.ReadInteger(1));
  // Ends the present check-out and starts no new one, so the document is free afterwards. One that
  // is not checked out is left as it is, and the command still succeeds.
  if (store.IsCheckedOut(id)) store.CancelCheckOut(id);
}

void RegisterBlobStorePluginClass() {
  static std::mutex lock;
  const std::lock_guard<std::mutex> guard(lock);
  // The lock covers the test and the registration together, so repeated or simultaneous calls add
  // the class once.
  if (!PluginClassList().Contains(&TBlobStorePlugin::ClassInfo())) {
    RegisterPluginClasses({&TBlobStorePlugin::ClassInfo()});
  }
}

}  // namespace kr
