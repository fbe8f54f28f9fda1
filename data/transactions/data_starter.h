// The data starter: brings the data service of the process up and down in one of three modes
// (0 server, 1 client of a remote server without local data, 2 local data) and tells the whole
// program which metadata constructor and declaration are current.
//
// A start makes, in order: the local blob store (modes 1 and 2); the object service, the document
// store (unless `[blobs] lock` is set), the data engine and the global transaction engine (modes 0
// and 2); a traced-values group; the metadata keeper of the mode (modes 1 and 2) and the metadata
// constructor; it opens the object service with re-execution of its stored transactions (a run
// that stops fails the start with its reason), loads the metadata by mode (applying
// "MetaAuto.xml" unless it holds the stored version), runs what late files left by an earlier
// process hold for stored commits, ensures the built-in users and runs the start-up scripts of
// the metadata's file tree (modes 0 and 2), runs the data-version tasks and
// tidies the base folder. A failed start stops what it made, restores the previous mode and
// passes the error on.
//
// A designer's local start keeps the model stored with the data in step with the designer's
// model, so that a server started later on the same data reads every class and attribute the
// designer committed: at the end of the start a newer model of the designer is stored (one that
// the data's own model is a former state of), and from then on every committed alteration
// session is stored as it ends, or, when it ends inside a data block of its thread, at the stop.
// Data whose stored model belongs to another declaration, or is a later state than the
// designer's, keep their model.
//
// Everything here runs on the main thread (but for the store of a session committed on another
// thread); data access of the start goes through read and write blocks of the global engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/containers/root_object.h"
#include "foundation/jobs/sys_log.h"
#include "storage/service/object_service.h"

namespace kr {

// The error of a start on a store without a declaration; a program's start tells it apart to
// add what to run.
inline constexpr std::string_view kNoMetadataText = "В базе данных отсутствую метаданные";

class TDataEngineParams;
class TDeclaration;
class TFileMetaDeclKeeper;
class TKRBlobStoreCustom;
class TKRFileLocalBlobStore;
class TMetaConstructor;
class TTransactionEngine;

// The starter's log channel, "DataStarter".
const TSysLog& DataStarterLog();

// Start modes.
inline constexpr std::uint8_t kStartModeServer = 0;
inline constexpr std::uint8_t kStartModeClient = 1;
inline constexpr std::uint8_t kStartModeLocal = 2;
// The user kind of the designer.
inline constexpr std::uint8_t kDesignerUserKind = 2;
// The option bit that resets the data store when the object service opens.
inline constexpr std::uint8_t kStartOptionResetStore = 4;

inline constexpr std::string_view kMetaAutoFileName = "MetaAuto.xml";
inline constexpr std::string_view kMetaClientFileName = "MetaClient.xml";
// The metadata file of a mode ("MetaServer.xml", "MetaClient.xml", "MetaLocal.xml"); any other
// mode raises the case-out-of-range error with "AMode".
std::string_view MetaFileNameOfMode(int mode);
// The same under the folder of the key `path` of section `meta`.
std::string MetaFilePathOfMode(int mode);

// Generated start-up scripts of the metadata's file tree.
inline constexpr std::string_view kAutorunFolder = "AUTORUN";
inline constexpr std::string_view kDriverScriptPath = "AUTORUN\\DBVersionAlterations";
inline constexpr std::string_view kTemplateScriptPath = "DBVERSIONALTERATIONS\\alts";
// The texts as generated (lines joined with CR LF, no break at the end).
std::string DriverScriptText();
std::string TemplateScriptText();

// The runner of start-up scripts, installed by the script layer (TDataStartServices). It makes
// the script context for the file, with the superobject and the given user object, parses the
// text and runs it; an error passes on.
class TStartupScriptRunner {
 public:
  virtual ~TStartupScriptRunner();
  virtual void RunStartupScript(TTransactionEngine& engine, std::string_view fileName,
                                std::string_view text, TObjId userObject) = 0;
};

struct TDataStartServices {
  TStartupScriptRunner* Scripts = nullptr;  // nil: a start-up script raises when it is run
};

// The object-service parameters of a start: the defaults, then the configuration
// (LoadObjServParamsFromConfig); three lines on the "DataStarter" channel tell the cache size,
// the access-cell table size and the network timeout. For a server of `clients` connections the
// state table is made large enough for them (StateTableSizeFor; a fourth line tells it when it
// grows).
std::unique_ptr<TObjServParams> MakeStartObjServParams(std::int32_t clients = 0);
// The data-engine parameters of a start from sections `locker`, `debug` and `objtrash`.
std::unique_ptr<TDataEngineParams> MakeStartDataEngineParams();
// Kind 0 the personal service, kind 1 the enterprise service; any other raises "AServiceKind".
// The backup folder is "BackUp" under the base folder given.
std::unique_ptr<TCustomObjService> CreateObjService(int kind,
                                                    std::unique_ptr<TObjServParams> params,
                                                    std::string_view baseFolder);

class TDataStarter : public TObject {
 public:
  TDataStarter();
  // Stops a running service (an error is logged).
  ~TDataStarter() override;
  TDataStarter(const TDataStarter&) = delete;
  TDataStarter& operator=(const TDataStarter&) = delete;

  // Nothing when started with the same mode and options (the user kind is not compared);
  // otherwise a running service is stopped and StartInMode runs.
  void EnsureStarted(std::uint8_t mode, std::uint8_t userKind, std::uint8_t options);
  // `clients`: in mode 0, the connections the server serves at once (0: none counted), for
  // which the state table is sized.
  void StartInMode(std::uint8_t mode, std::uint8_t userKind, std::uint8_t options,
                   std::int32_t clients = 0);
  // Raises "not isStarted" when not started.
  void Stop();
  // The saved declaration of "MetaClient.xml" (for the login's metadata check); without the file
  // raises "клиент не получил метаданных".
  static std::unique_ptr<TDeclaration> LoadClientMeta();
  // Key `UseScenarioDesigner` of section `debug`.
  static bool UseDesignerFormStore();

  bool Started() const { return FStarted; }
  std::uint8_t Mode() const { return FMode; }
  std::uint8_t UserKind() const { return FUserKind; }
  std::uint8_t Options() const { return FOptions; }
  bool ServiceOpened() const { return FServiceOpened; }
  TFileMetaDeclKeeper* Keeper() const { return FKeeper.get(); }
  TMetaConstructor* MetaConstructor() const { return FMetaConstructor.get(); }
  TKRFileLocalBlobStore* LocalBlobStore() const { return FLocalBlobStore.get(); }
  // The transaction engine of the running service; nil in mode 1 and when not started.
  TTransactionEngine* Engine() const { return FEngine.get(); }

  // The folder tidied at start, holding "temp", "Errors" and "BackUp"; the base folder unless
  // set otherwise.
  std::string BaseFolder;

 private:
  void RunStartSteps();
  // The stop sequence over whatever exists.
  void StopWhatExists();
  void SetKeeper(std::unique_ptr<TFileMetaDeclKeeper> keeper);
  void SetMetaConstructor(std::unique_ptr<TMetaConstructor> constructor);
  void SetLocalBlobStore(std::unique_ptr<TKRFileLocalBlobStore> store);
  void MakeEngine();
  // The document store on "krbdoc" under the blob folder, with the one-time import from the file
  // store on the blob folder itself; nil when the key `lock` of section `blobs` is set.
  std::unique_ptr<TKRBlobStoreCustom> MakeDocumentStore();
  void LoadMetadata(bool freshStore);
  void LoadDesignerMetadata(bool freshStore);
  void CommonMetadataTail();
  void ApplyAutoFile();
  void WriteClientMetaFile();
  // The constructor takes the engine's current metadata holder, not owned.
  void FollowEngineMetadata();
  void RunStartupScripts();
  void CleanUpAtStart(std::uint8_t userKind);
  // The designer's model stored with the data (see above): the check at the end of the start,
  // the constructor's commit, and the store itself (the engine follows the constructor again
  // after it).
  void StoreNewerModel();
  void ModelCommitted();
  void StoreModel();

  bool FStarted = false;
  std::uint8_t FMode = 0;
  std::uint8_t FUserKind = 0;
  std::uint8_t FOptions = 0;
  std::int32_t FClients = 0;
  bool FServiceOpened = false;
  // The designer's model may be stored with the data; a committed session waits to be stored.
  bool FStoresModel = false;
  std::atomic<bool> FModelToStore{false};
  std::unique_ptr<TKRFileLocalBlobStore> FLocalBlobStore;
  std::unique_ptr<TTransactionEngine> FEngine;
  std::unique_ptr<TFileMetaDeclKeeper> FKeeper;
  std::unique_ptr<TMetaConstructor> FMetaConstructor;
};

// The starter of the process (made at first use, lives until the program ends).
TDataStarter& DataStarter();
// The running service's constructor; nil before the first start and after a stop.
TMetaConstructor* GetCurrentMetaConstructor();
// The declaration of that constructor; nil without one.
TDeclaration* GetCurrentDeclaration();
// The global transaction engine made by the starter; nil in mode 1 and when not started.
TTransactionEngine* GetStartedTransactionEngine();

// Start-up housekeeping of a folder, each step on its own: "*.log" files cut to their tail,
// "*.tmp" files of "temp" deleted, error snapshots in "Errors" and its subfolders limited.
void CutLogFiles(std::string_view folder, std::int64_t sizeMax, std::int64_t sizeTrunc);
void DeleteTempFiles(std::string_view folder);
void TrimErrorSnapshots(std::string_view folder, std::int32_t limit);

}  // namespace kr
