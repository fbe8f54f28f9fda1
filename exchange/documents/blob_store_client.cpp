// The document store plug-in's client side (blob_store_plugin.h): the operations on the store,
// each a call on the plug-in's channel, and the working copies in the data starter's local copy
// store. The server program never installs it and links none of it.
#include <memory>
#include <string>

#include "data/transactions/data_starter.h"
#include "exchange/documents/blob_dialogs.h"
#include "exchange/documents/blob_store_plugin.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/containers/obj_list.h"
#include "foundation/files/engine_paths.h"
#include "foundation/files/folders.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/text/string_tools.h"
#include "platform/file.h"
#include "platform/gui/hooks.h"
#include "runtime/client/client_application.h"
#include "runtime/session/server_session.h"
#include "runtime/transport/transport.h"
#include "storage/blob/blob_store.h"
#include "storage/blob/local_blob_copies.h"
#include "ui/actions/kr_action.h"

namespace kr {

namespace {

// Carries out the client's operations on the document store by packing parameters into numbered
// commands and reading the numbered fields of the answer. CallStore is the common way out, and it
// refuses to work without an open transport. An answer is valid only until the next packet, so
// each operation copies what it needs before calling again. Opening a document also passes through
// the local copy store: Blob_Fetch writes or reuses a working copy, the user edits it, and
// Blob_CheckIn loads it from that user's folder and sends it back.
std::vector<std::int32_t> ReadIdList(TObjMaker& answer, int field) {
  std::vector<std::int32_t> ids;
  // An answer without the list node gives an empty vector, so callers need no special case for an
  // empty store.
  if (!answer.IsNode(field)) return ids;
  const std::unique_ptr<TIndexList> list = answer.ReadIntegerList(field);
  for (int i = TIndexList::LowIndex(); i <= list->GetCount(); ++i) {
    // The list holds pointer-sized items that carry numbers, not addresses; the value goes through
    // intptr_t before it is narrowed to 32 bits.
    ids.push_back(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(list->GetItem(i))));
  }
  return ids;
}

// Raises when the data starter has no local store open, so callers can use the reference without a
// test. The store stays with the data starter.
TKRFileLocalBlobStore& LocalCopies() {
  TKRFileLocalBlobStore* store = DataStarter().LocalBlobStore();
  if (!store) RaiseError("Локальное хранилище документов не открыто");
  return *store;
}

}  // namespace

void TBlobStorePlugin::InstallClientSide() {
  // Static, because FClientSide keeps its address for the life of the process; installing again
  // stores the same pointer.
  static const TClientSide side{&TBlobStorePlugin::ClientAfterConstruction};
  FClientSide.store(&side);
}

void TBlobStorePlugin::ClientAfterConstruction() {
  TClientApplication* client = GetClientApplication();
  // Without a client application no action is made and CatalogueAction stays null.
  if (!client) return;
  const std::string caption(ClassType().ClassName());
  // The action opens the catalogue with choose false, so the id it returns is always 0 and is
  // ignored.
  FAction = TKRAction::Create(this, [this](TObject*) { ChooseBlob(this, false, nullptr); }, "", "",
                              caption, "");
  if (client->GetMainActions()) client->AddMainPanelActions({FAction});
}

TBlobStorePlugin* FindBlobStorePlugin() {
  TClientApplication* client = ClientApplication();
  if (!client) return nullptr;
  return dynamic_cast<TBlobStorePlugin*>(
      client->FindPluginByAncestor(&TBlobStorePlugin::ClassInfo()));
}

// The parameters become request fields 1, 2 and so on in the order given, so that order must match
// the command table. The returned reference is overwritten by the next call.
TObjMaker& TBlobStorePlugin::CallStore(int command, std::initializer_list<TMakerValue> params) {
  if (!Connection() || !Connection()->Transport()) RaiseError("Транспорт закрыт");
  return Connection()->Call(command, params);
}

std::int32_t TBlobStorePlugin::Blob_CurrentUser() {
  // 0 means not known yet, so a result of 0 is not kept as an answer and the next call asks again.
  if (FCurrentUser != 0) return FCurrentUser;
  if (Application() && Application()->IsLocal()) {
    auto* session = dynamic_cast<TServerSession*>(GetSession());
    FCurrentUser = session ? static_cast<std::int32_t>(session->GetUserRef()) : 0;
  } else {
    FCurrentUser = CallStore(kBlobCmdCurrentUser, {}).ReadInteger(1);
  }
  return FCurrentUser;
}

bool TBlobStorePlugin::Blob_GetInfo(std::int32_t id, TBlobInfo& info, bool must) {
  // Id 0 never reaches the server; without must, info keeps whatever the caller had in it.
  if (id == 0) {
    if (must) RaiseError("not Blob_GetInfo");
    return false;
  }
  TObjMaker& answer = CallStore(kBlobCmdInfo, {id});
  info.Caption = answer.ReadString(1);
  info.VersionUser = answer.ReadInteger(2);
  info.VersionUserName = answer.ReadString(3);
  info.VersionTime = answer.ReadFloat(4);
  info.VersionCount = answer.ReadInteger(5);
  info.CheckOutUser = answer.ReadInteger(6);
  info.CheckOutUserName = answer.ReadString(7);
  info.CheckOutTime = answer.ReadFloat(8);
  info.Exists = answer.ReadBoolean(9);
  info.Checksum = answer.ReadInteger(10);
  return true;
}

std::int32_t TBlobStorePlugin::Blob_AddFromFile(const std::string& fullFileName) {
  if (!plat::FileExists(fullFileName)) RaiseError("not FileExists(AFullFileName)");
  TKRBlobValue value;
  value.LoadFromFile(fullFileName);
  TCellHolder cell = value.SaveToCell();
  // Only the file's name is sent, without its folder. release hands the cell over to the request,
  // so the holder no longer frees it.
  return CallStore(kBlobCmdAdd, {ExtractFileName(fullFileName), cell.release()}).ReadInteger(1);
}

bool TBlobStorePlugin::Blob_ChooseAndAdd(std::int32_t& id) {
  std::string fileName;
  // A cancel returns before id is written, so the caller's value survives.
  if (!plat::ExecuteOpenFileDialog({}, fileName)) return false;
  id = Blob_AddFromFile(fileName);
  BlobStorePluginLog().Write("Создан Блоб... " + std::to_string(id) + " из файла" + fileName);
  return true;
}

// Asks for the content, picks the folder for the working copy, writes it unless the user's own
// copy must be kept, and returns its path. If user 7 holds the document, folder 7 is used and an
// existing copy there keeps its unapplied edits; a plain view by the same user of a document not
// held goes to folder 0 and is written afresh.
std::string TBlobStorePlugin::Blob_Fetch(std::int32_t id, std::int32_t version, std::int32_t mode) {
  TObjMaker& answer = CallStore(kBlobCmdOpen, {id, version, mode});
  // The answer lives until the next packet: everything is read out first.
  const std::int32_t user = answer.ReadInteger(1);
  std::string name = answer.ReadString(2);
  TKRBlobValue value;
  value.LoadFromCell(answer.CellAt(3));
  const bool writable = answer.ReadBoolean(4);
  const bool held = answer.ReadBoolean(5);
  // A nameless document still needs a file name: id 15 becomes 15.txt.
  if (name.empty()) name = std::to_string(id) + ".txt";
  // A read-only view of a document the user does not hold goes to the shared folder of user 0.
  const std::int32_t owner = (held || writable) ? user : 0;
  std::unique_ptr<TKRLocalBlobUser> view = LocalCopies().UserView(owner);
  std::unique_ptr<TKRLocalBlob> copy = view->GetBlob(id);
  // The name is checked (and an existing copy renamed) before anything is written.
  copy->SetDataFileName(name);
  // Skipping the write is what protects local edits: the server's content would replace changes
  // not yet checked in.
  if (!(held && copy->Exists())) {
    copy->StoreValue(&value);
    copy->SetDataFileName(name);
  }
  // Set last, after the content is stored, so the copy is still writable while it is being filled.
  copy->SetReadOnly(!writable);
  return copy->DataFilePath();
}

void TBlobStorePlugin::Blob_Open(std::int32_t id, std::int32_t mode, std::int32_t version) {
  TFileExecuter executer;
  // The argument order differs between the two methods: Blob_Open takes mode before version,
  // Blob_Fetch version before mode. Both are integers, so a swap would compile.
  executer.File = Blob_Fetch(id, version, mode);
  executer.Run();
}

void TBlobStorePlugin::Blob_CancelCheckOut(std::int32_t id) {
  if (id == 0) return;
  CallStore(kBlobCmdCancelCheckOut, {id});
}

void TBlobStorePlugin::Blob_CheckIn(std::int32_t id) {
  // Asked first because it selects the folder Blob_Fetch used for a held document, and because it
  // may send a packet of its own.
  const std::int32_t user = Blob_CurrentUser();
  std::unique_ptr<TKRBlobValue> value;
  if (user > 0 && id > 0) value = LocalCopies().LoadValue(user, id);
  TCellHolder cell = value ? value->SaveToCell() : TKRBlobValue().SaveToCell();
  CallStore(kBlobCmdCheckIn, {id, cell.release()});
}

bool TBlobStorePlugin::Blob_GetVersionInfo(std::int32_t id, std::int32_t version,
                                           TBlobVersionInfo& info) {
  // Neither number may be 0 here, since versions count from 1; info is left untouched when false
  // is returned.
  if (id == 0 || version == 0) return false;
  TObjMaker& answer = CallStore(kBlobCmdVersionInfo, {id, version});
  info.User = answer.ReadInteger(1);
  info.UserName = answer.ReadString(2);
  info.Time = answer.ReadFloat(3);
  return true;
}

void TBlobStorePlugin::Blob_Rollback(std::int32_t id, std::int32_t version) {
  if (id == 0 || version == 0) RaiseError("параметры не заданы");
  // The user id fills field 3 of the command, but the server acts as its session's user and does
  // not take it.
  CallStore(kBlobCmdRollback, {id, version, Blob_CurrentUser()});
}

void TBlobStorePlugin::Blob_Rename(std::int32_t id, const std::string& name) {
  // Trimmed before the test, so a name of blanks alone is refused here and no packet is sent.
  const std::string trimmed(TrimBlanks(name));
  if (trimmed.empty()) RaiseError("Имя не задано.");
  CallStore(kBlobCmdRename, {id, trimmed});
}

void TBlobStorePlugin::Blob_TakeOver(std::int32_t id) { CallStore(kBlobCmdTakeOver, {id}); }

// User 0 asks for the documents checked out by everybody; the catalogue uses this while no filter
// user is set.
std::vector<std::int32_t> TBlobStorePlugin::Blob_ListCheckedOut(std::int32_t user) {
  return ReadIdList(CallStore(kBlobCmdListCheckedOut, {user}), 1);
}

std::vector<std::int32_t> TBlobStorePlugin::Blob_ListAll() {
  return ReadIdList(CallStore(kBlobCmdListAll, {}), 1);
}

}  // namespace kr
