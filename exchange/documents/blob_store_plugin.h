// The document store's plug-in: the channel "TBlobStorePlugin" between the client and the
// versioned document store of the program's transaction engine, the client's operations on it
// and the local working copies through which a user views and edits a document.
//
//   command  request fields                                  answer fields
//   1        1 document id                                   1 name, 2 last version's user id,
//                                                            3 its login, 4 its time, 5 version
//                                                            count, 6 check-out user id, 7 login,
//                                                            8 check-out time, 9 exists,
//                                                            10 checksum of the last version
//   2        1 file name, 2 content (raw cell)               1 new document id
//   3        1 document id, 2 version (0 = last), 3 mode     1 caller's user id, 2 name,
//            (0 read, 1 write, 2 check out an old one)       3 content, 4 writable, 5 already held
//   4        1 document id                                   -  (cancels the check-out)
//   5        1 document id, 2 content                        -  (checks the content in)
//   6        1 document id, 2 version number                 1 user id, 2 login, 3 time
//   7        1 document id, 2 version number, 3 user id      -  (that version's content again)
//   8        1 user id (0: everybody)                        1 list of checked-out document ids
//   9        -                                               1 list of every document id
//   10       -                                               1 the caller's user id
//   11       1 document id                                   1 flags: 0 for id 0, else 0x13,
//                                                            0x0C more when checked out
//   12       1 document id, 2 name                           -  (renames)
//   13       1 document id                                   -  (cancels whoever's check-out)
//
// Every command is for an authorised caller and acts as the user the server session authorised
// (the door's): the user id that command 7 carries is not taken, the session's user stores the
// version. Ids are positive, version numbers 0 or positive, modes 0 to 2, contents within the
// cell limit; names (commands 2 and 12) are plain file names, so that every stored name can name
// a working copy. Lists travel as the children of one field.
//
// One class serves both programs: the server half (srv_blob_store_plugin.cpp) names nothing of
// the window layer; the client operations, the working copies and the dialogs are the client's
// (blob_store_client.cpp, blob_dialogs.cpp), reached through the steps InstallClientSide puts in
// place.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "runtime/session/client_plugins.h"
#include "runtime/transport/command_table.h"

namespace kr {

class TKRAction;
class TKRCustomAction;
class TSysLog;

inline constexpr const char* kBlobStoreChannel = "TBlobStorePlugin";

enum : int {
  kBlobCmdInfo = 1,
  kBlobCmdAdd = 2,
  kBlobCmdOpen = 3,
  kBlobCmdCancelCheckOut = 4,
  kBlobCmdCheckIn = 5,
  kBlobCmdVersionInfo = 6,
  kBlobCmdRollback = 7,
  kBlobCmdListCheckedOut = 8,
  kBlobCmdListAll = 9,
  kBlobCmdCurrentUser = 10,
  kBlobCmdFlags = 11,
  kBlobCmdRename = 12,
  kBlobCmdTakeOver = 13,
};

// Modes of command 3.
enum : int { kBlobOpenRead = 0, kBlobOpenWrite = 1, kBlobOpenOldCheckOut = 2 };

// The channel "DP_BlobStore".
const TSysLog& BlobStorePluginLog();

// What the client knows of one document.
struct TBlobInfo {
  bool Exists = false;
  std::string Caption;
  std::int32_t VersionUser = 0;
  std::string VersionUserName;
  plat::TDateTime VersionTime = 0;
  std::int32_t VersionCount = 0;
  std::int32_t CheckOutUser = 0;
  std::string CheckOutUserName;
  plat::TDateTime CheckOutTime = 0;
  std::int32_t Checksum = 0;
};

struct TBlobVersionInfo {
  std::int32_t User = 0;
  std::string UserName;
  plat::TDateTime Time = 0;
};

class TBlobStorePlugin : public TCoreNetworkPlugin {
 public:
  KR_CLASS(TBlobStorePlugin, TCoreNetworkPlugin)

  explicit TBlobStorePlugin(plat::TComponent* owner = nullptr);
  ~TBlobStorePlugin() override;

  // The channel; on the client side also the catalogue action in the main form's working panel.
  void AfterConstruction() override;
  // Forgets the cached current user.
  void SessionOpened() override;

  static const TCommandTable& BlobCommands();
  const TCommandTable* Commands() const override { return &BlobCommands(); }
  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer) override {
    DispatchCommand(command, request, answer);
  }

  // --- Client operations (blob_store_client.cpp) ---
  // The current user id: with local data the in-process server session's user, with a remote
  // server the answer of command 10; cached until a session opens.
  std::int32_t Blob_CurrentUser();
  // False for id 0 ("not Blob_GetInfo" with must); otherwise command 1 and true.
  bool Blob_GetInfo(std::int32_t id, TBlobInfo& info, bool must);
  // "not FileExists(AFullFileName)" for a missing file; the new document's id.
  std::int32_t Blob_AddFromFile(const std::string& fullFileName);
  // A file chosen in the open dialog, added; false when the dialog is cancelled.
  bool Blob_ChooseAndAdd(std::int32_t& id);
  // The working copy of the version (0: the last) opened in the mode; its full path.
  std::string Blob_Fetch(std::int32_t id, std::int32_t version, std::int32_t mode);
  // Blob_Fetch, then the working copy opened with the program registered for its kind.
  void Blob_Open(std::int32_t id, std::int32_t mode, std::int32_t version);
  void Blob_CancelCheckOut(std::int32_t id);
  void Blob_CheckIn(std::int32_t id);
  bool Blob_GetVersionInfo(std::int32_t id, std::int32_t version, TBlobVersionInfo& info);
  void Blob_Rollback(std::int32_t id, std::int32_t version);
  void Blob_Rename(std::int32_t id, const std::string& name);
  void Blob_TakeOver(std::int32_t id);
  std::vector<std::int32_t> Blob_ListCheckedOut(std::int32_t user);
  std::vector<std::int32_t> Blob_ListAll();

  // The catalogue action (client side).
  TKRAction* CatalogueAction() const { return FAction; }

  // Puts the client side in place for the process (the exchange's client module does).
  static void InstallClientSide();

 private:
  std::int32_t CallerUser();
  void ServeInfo(TObjMaker& request, TObjMaker* answer);
  void ServeAdd(TObjMaker& request, TObjMaker* answer);
  void ServeOpen(TObjMaker& request, TObjMaker* answer);
  void ServeCancelCheckOut(TObjMaker& request, TObjMaker* answer);
  void ServeCheckIn(TObjMaker& request, TObjMaker* answer);
  void ServeVersionInfo(TObjMaker& request, TObjMaker* answer);
  void ServeRollback(TObjMaker& request, TObjMaker* answer);
  void ServeListCheckedOut(TObjMaker& request, TObjMaker* answer);
  void ServeListAll(TObjMaker& request, TObjMaker* answer);
  void ServeCurrentUser(TObjMaker& request, TObjMaker* answer);
  void ServeFlags(TObjMaker& request, TObjMaker* answer);
  void ServeRename(TObjMaker& request, TObjMaker* answer);
  void ServeTakeOver(TObjMaker& request, TObjMaker* answer);

  TObjMaker& CallStore(int command, std::initializer_list<TMakerValue> params);

  struct TClientSide {
    void (TBlobStorePlugin::*AfterConstruction)();
  };
  static std::atomic<const TClientSide*> FClientSide;
  void ClientAfterConstruction();

  TKRAction* FAction = nullptr;  // owned as a component (client side)
  std::int32_t FCurrentUser = 0;
};

// The first plug-in of the client application that is a TBlobStorePlugin; nil when none.
TBlobStorePlugin* FindBlobStorePlugin();

// Registers the plug-in class (once however often it runs).
void RegisterBlobStorePluginClass();

}  // namespace kr
