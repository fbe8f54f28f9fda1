// The document store over its own object-model database: the schema made once, documents,
// versions, check-outs and users, the import from a file blob store, and the data starter that
// makes the store at a local start. The whole engine is installed: the store reads the lists that
// the functionals keep.
#include "data/documents/document_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/transactions/data_starter.h"
#include "data/session/file_store_root.h"
#include "data/engine/modifications.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "functionals/functionals_module.h"
#include "metadata/model/declaration.h"
#include "platform/datetime.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "storage/blob/file_blob_store.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"
#include "support/text_print.h"
#include "transaction_engine_support.h"
#include "transaction_model_support.h"

namespace kr {
namespace {

// Callers pass .get() of the returned temporary, so the value lives only until the end of the
// calling statement; the callee may use the pointer during the call but must not keep it.
std::unique_ptr<TKRBlobValue> Value(std::string_view text) {
  auto value = std::make_unique<TKRBlobValue>();
  value->LoadFromString(text);
  return value;
}

// Counts whole lines equal to the text, not lines that merely contain it, so a test can ask that a
// message was logged exactly once.
int Count(const std::vector<std::string>& lines, std::string_view text) {
  int count = 0;
  for (const std::string& line : lines) count += line == text ? 1 : 0;
  return count;
}

// Holds the installed engine and at most one store opened directly by a test. Tests either go
// through Start and the Store field, or let the data starter make its own store and leave Store
// null. TearDown copes with both.
class DocumentStoreTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    RegisterTransactionActions();
    Configure("");
  }
  // Takes things down from the top: the store and the data starter stop while the engine services
  // are still installed, and the folder goes last, after nothing works in it any more. The starter
  // is reached through a global function, so its base folder is put back for the next test.
  void TearDown() override {
    if (Store && Store->Started) Store->StopWork();
    Store.reset();
    if (DataStarter().Started()) DataStarter().Stop();
    DataStarter().BaseFolder = plat::BaseDirectory();
    SetCurrentSessionContext(nullptr);
    Installed.reset();
    TempFolderTest::TearDown();
  }

  // The whole engine, with a configuration in the folder (blobs under it, with `blobs` further
  // keys of that section) and small service tables.
  void Configure(const std::string& blobs) {
    const std::string root = Path();
    // The extra text lands between the path key and the next section header, so it must be empty
    // or consist of whole lines that end in a newline, such as "lock=1\n". Without the newline the
    // header [standart_store] would run into the last key.
    Put("config.ini", "[meta]\npath=" + root + "/meta\nServerUpdatePath=" + root +
                          "/Client/Update/meta\n[blobs]\npath=" + root + "/blobs\n" + blobs +
                          "[standart_store]\nworkpath=" + root +
                          "/krs/WorkArea\n"
                          "clastersbybank=24\npointslimit=0\n"
                          "[common]\nRollBackPointFrequency=0\n"
                          "[object_service]\nCellTryPause=1\n"
                          "[CACHE]\nCH_SIZE=65536\nCH_STATICOBJMAXSIZE=8192\n"
                          "[SESSION]\nWAIT_GETOBJECT=100\nWAIT_OPENSESSION=100\n"
                          "WAIT_CLOSETS=20\nSES_CATABLESIZE=64\nSES_SESSIONCOUNT=5\n");
    std::unique_ptr<TAppConfig> config = MakeAppConfig(root);
    config->Load();
    TFoundationServices foundation;
    foundation.Config = std::move(config);
    // The old services are taken out before the new ones are composed. With emplace alone the
    // argument would be evaluated first, while the old scope was still installed.
    Installed.reset();
    Installed.emplace(test::ComposeEngineUpTo(FunctionalsModule()).With(std::move(foundation)));
  }

  // Calling it again with the same folder is how the tests restart the store over an existing
  // database. The earlier store is stopped and then destroyed, so references from an earlier
  // Start, and whatever was reached through them, are dead afterwards; copy the values to compare
  // first.
  TKRBlobStoreDoc& Start(const std::string& folder = "krbdoc") {
    if (Store && Store->Started) Store->StopWork();
    Store = std::make_unique<TKRBlobStoreDoc>();
    Store->Root = Path(folder);
    Store->StartWork();
    return *Store;
  }

  std::string Content(std::int32_t id, std::int32_t number) {
    return Store->VersionValue(id, number)->GetText();
  }

  // A file blob store under "blobs" with blob 3 and 5 holding content and blob 4 without a
  // version; blobs 1 and 2 gone.
  void PrepareFileStore() {
    // The paths removed below rely on a new store numbering its blobs 1 to 5 in order. The store
    // is stopped before its files are deleted behind its back.
    TKRFileBlobStore old;
    old.Root = Path("blobs");
    old.StartWork();
    for (int i = 1; i <= 5; ++i) {
      const std::int32_t id =
          old.AddBlob(Value("content " + std::to_string(i)).get(), 1, nullptr, 0);
      old.SetCaption(id, "Документ " + std::to_string(i));
    }
    old.StopWork();
    std::filesystem::remove_all(SystemPath("blobs/blobs/0000000001/0000000001/0000000001"));
    std::filesystem::remove_all(SystemPath("blobs/blobs/0000000001/0000000001/0000000002"));
    // Only the version file goes and the blob's folder stays, which makes blob 4 a blob without a
    // version, unlike blobs 1 and 2, whose whole folders are removed.
    std::filesystem::remove(SystemPath("blobs/blobs/0000000001/0000000001/0000000004/001"));
  }

  // Optional, because Configure can run again in the middle of a test and must then end one scope
  // before it opens the next.
  std::optional<plat::TScopedEngineServices> Installed;
  std::unique_ptr<TKRBlobStoreDoc> Store;
};

TEST_F(DocumentStoreTest, AnEmptyFolderGetsTheSchemaOnceAndKeepsItAcrossStarts) {
  TKRBlobStoreDoc& store = Start();
  EXPECT_EQ(0, store.BlobCount());
  TKRBDoc& doc = *store.Doc();
  TDeclaration* decl = doc.Engine().CurrentDeclaration();
  ASSERT_NE(nullptr, decl);
  EXPECT_EQ(kKRBDocMetaGUID, decl->GUID);
  // The user type is the DocFolder type: one GUID names both.
  EXPECT_EQ(doc.DocFolder.Type, doc.User.Type);
  EXPECT_EQ(doc.Document.Num, doc.Document.Type->PrimaryAttr);
  EXPECT_EQ(doc.Version.Num, doc.Version.Type->PrimaryAttr);
  EXPECT_EQ(doc.User.GUID, doc.User.Type->PrimaryAttr);
  // These three are copies, since the next Start destroys the store that doc belongs to.
  const std::string version = doc.Engine().DeclarationVersionText();
  const std::int32_t types = decl->Types->Count();
  const std::uint32_t actions = doc.Engine().LastTransactionID();

  // The second start finds everything: no new metadata is installed.
  TKRBlobStoreDoc& again = Start();
  EXPECT_EQ(0, again.BlobCount());
  EXPECT_EQ(version, again.Doc()->Engine().DeclarationVersionText());
  EXPECT_EQ(types, again.Doc()->Engine().CurrentDeclaration()->Types->Count());
  // An equal last transaction number shows that the restart wrote nothing to the database, not
  // just that the declaration looks the same.
  EXPECT_EQ(actions, again.Doc()->Engine().LastTransactionID());
}

TEST_F(DocumentStoreTest, AStoreWithoutAPathIsRefused) {
  // Made directly, because the Start helper would set Root. The refused start leaves Started
  // false.
  TKRBlobStoreDoc store;
  EXPECT_THROW_MSG(store.StartWork(), plat::Exception,
                   "Хранилище блобов: путь к базе данных не задан");
  EXPECT_FALSE(store.Started);
}

TEST_F(DocumentStoreTest, DocumentNumbersFollowTheHighestAndAreNeverGivenTwice) {
  TKRBlobStoreDoc& store = Start();
  // A request for 10 is honoured while that number is free, and a request for 0 counts as no
  // request. The calls below therefore give 1, 2, 10 and then 11, one above the highest; the gap
  // from 3 to 9 is not filled.
  TKRBlobIdRequest ten(10), zero(0);
  EXPECT_EQ(1, store.NewBlobId(nullptr));
  EXPECT_EQ(2, store.NewBlobId(&zero));
  EXPECT_EQ(10, store.NewBlobId(&ten));
  EXPECT_EQ(11, store.NewBlobId(nullptr));
  // A number that exists is refused instead of making a second document with it.
  EXPECT_THROW_MSG(store.NewBlobId(&ten), plat::Exception, "Документ с номером 10 уже существует");
  // The refused request left nothing behind: four documents, as before it.
  EXPECT_EQ(4, store.BlobCount());
  EXPECT_EQ((TBlobIdList{1, 2, 10, 11}), store.AllBlobs());
  EXPECT_EQ("new", store.GetCaption(10));
  EXPECT_TRUE(store.BlobExists(10));
  EXPECT_FALSE(store.BlobExists(3));
  // Stepping goes through 1..count, whatever the numbers are.
  std::int32_t id = 0;
  std::vector<std::int32_t> stepped;
  while (store.NextBlob(id)) stepped.push_back(id);
  // The steps are positions, not document numbers: the four documents 1, 2, 10 and 11 step as 1,
  // 2, 3, 4.
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4}), stepped);

  // The numbers survive a restart.
  TKRBlobStoreDoc& again = Start();
  EXPECT_EQ(12, again.NewBlobId(nullptr));
}

TEST_F(DocumentStoreTest, VersionsAreNumberedWithoutReuseAndKeepTheirContent) {
  TKRBlobStoreDoc& store = Start();
  // Adding the document also stores its first version, so the next StoreVersion returns 2.
  const std::int32_t id = store.AddBlob(Value("первая").get(), 5, nullptr, 0);
  EXPECT_EQ(2, store.StoreVersion(id, Value("вторая").get(), 5, 40000.5));
  // Empty content still makes a version of its own here, number 3, which reads back as an empty
  // string.
  EXPECT_EQ(3, store.StoreVersion(id, Value("").get(), 0, 40001));
  EXPECT_EQ(3, store.VersionCount(id));
  EXPECT_EQ("первая", Content(id, 1));
  EXPECT_EQ("вторая", Content(id, 2));
  EXPECT_EQ("", Content(id, 3));
  EXPECT_EQ(5, store.VersionUser(id, 2));
  EXPECT_EQ(0, store.VersionUser(id, 3));
  EXPECT_DOUBLE_EQ(40000.5, store.VersionTime(id, 2));

  // Deleting the last version does not free its number.
  store.DeleteVersion(id, 3);
  EXPECT_EQ(2, store.VersionCount(id));
  EXPECT_EQ(2, store.LastVersionNumber(id));
  // The highest remaining version is 2, yet the new one gets 4, so the number cannot be derived
  // from the versions that are left.
  EXPECT_EQ(4, store.NewVersion(id)->Number);
  EXPECT_EQ(4, store.LastVersionNumber(id));
  EXPECT_EQ(2, store.VersionByIndex(id, 2)->Number);
  // The index is a place among the remaining versions, not a version number. Versions 1, 2 and 4
  // fill places 1 to 3, so place 4 gives null although a version numbered 4 exists.
  EXPECT_EQ(nullptr, store.VersionByIndex(id, 4));

  // Version 9 was never made, version 3 was deleted above, and document 77 does not exist. A
  // missing version and a missing document give different messages.
  const struct {
    std::function<void()> Call;
    std::string Message;
  } errors[] = {
      {[&] { store.DeleteVersion(id, 9); }, "Объект версии документа не получен."},
      {[&] { store.VersionTime(id, 3); }, "Объект версии документа не получен."},
      {[&] { store.VersionCount(77); }, "Объект не найден."},
      {[&] { store.SetCaption(77, "x"); }, "Объект не найден."},
  };
  for (const auto& error : errors) EXPECT_THROW_MSG(error.Call(), plat::Exception, error.Message);
  // Unlike the calls in the table, reading the caption of a missing document does not throw but
  // returns this text.
  EXPECT_EQ("Нет файла!", store.GetCaption(77));
  store.SetCaption(id, "Договор");
  EXPECT_EQ("Договор", store.GetCaption(id));
}

TEST_F(DocumentStoreTest, CheckOutIsOncePerDocumentAndNamesItsUser) {
  TKRBlobStoreDoc& store = Start();
  const std::int32_t id = store.AddBlob(Value("v1").get(), 1, nullptr, 0);
  store.CheckOut(id, 7, 40000.25);
  EXPECT_EQ(7, store.CheckOutUser(id));
  EXPECT_DOUBLE_EQ(40000.25, store.CheckOutTime(id));
  TKRBDoc& doc = *store.Doc();
  {
    // The user is looked up and its attribute read between BeginRead and EndRead. The checks
    // inside are EXPECT, which carry on after a failure, so EndRead is still reached; an ASSERT
    // would return before it.
    doc.BeginRead();
    const TObjId user = doc.FindUser(7);
    EXPECT_NE(0, user);
    // The check-out with the bare number 7 was enough for a user object to be there, with a name
    // built from that number.
    EXPECT_EQ("KRUserID-7", ReadObjAttrStrByID(user, doc.User.GUID->IDA, 0));
    doc.EndRead();
  }
  EXPECT_THROW_MSG(store.DoCheckOut(id, 8, 0), plat::Exception, "Попытка повторного CheckOut");
  EXPECT_EQ((TBlobIdList{id}), store.CheckedOutBlobs());
  EXPECT_EQ((TBlobIdList{id}), store.BlobsCheckedOutBy(7));
  // The refused check-out left no trace for user 8; the document still belongs to user 7.
  EXPECT_EQ(TBlobIdList{}, store.BlobsCheckedOutBy(8));

  store.CancelCheckOut(id);
  EXPECT_EQ(0, store.CheckOutUser(id));
  EXPECT_EQ(0, store.CheckOutTime(id));
  EXPECT_EQ(TBlobIdList{}, store.CheckedOutBlobs());
  EXPECT_THROW_MSG(store.DoCancelCheckOut(id), plat::Exception,
                   "Попытка возврата незабранного документа.");

  // Checked out again and checked in: a changed content is a new version by the check-out user.
  store.CheckOut(id, 8, 0);
  // CheckIn takes no user: the version is credited to whoever holds the check-out, here 8, and the
  // check-out ends with it.
  store.CheckIn(id, Value("v2").get(), 0);
  EXPECT_EQ(0, store.CheckOutUser(id));
  EXPECT_EQ(2, store.LastVersionNumber(id));
  EXPECT_EQ(8, store.VersionUser(id, 2));
  // An unchanged content stores nothing.
  store.CheckOut(id, 8, 0);
  store.CheckIn(id, Value("v2").get(), 0);
  // The second CheckIn brought the same "v2" as the latest version, so the count stays at 2.
  EXPECT_EQ(2, store.VersionCount(id));
}

TEST_F(DocumentStoreTest, ImportTakesTheBlobsWithContentUnderTheirIdsAndCaptions) {
  test::TLogCapture log;
  PrepareFileStore();
  TKRFileBlobStore old;
  old.Root = Path("blobs");
  old.StartWork();
  TKRBlobStoreDoc& store = Start();
  store.ImportFrom(&old);
  // Blobs 1 and 2 are gone and blob 4 has no version to take, so 3 and 5 remain, under their old
  // numbers rather than renumbered from 1.
  EXPECT_EQ((TBlobIdList{3, 5}), store.AllBlobs());
  EXPECT_EQ("Документ 3", store.GetCaption(3));
  EXPECT_EQ("Документ 5", store.GetCaption(5));
  EXPECT_EQ("content 5", Content(5, 1));
  // The imported version carries user 0, although PrepareFileStore passed 1 when it added the
  // blobs.
  EXPECT_EQ(0, store.VersionUser(5, 1));
  // A second import finds them there.
  store.ImportFrom(&old);
  EXPECT_EQ(2, store.BlobCount());
  old.StopWork();

  TKRFileBlobStore empty;
  empty.Root = Path("none");
  empty.StartWork();
  store.ImportFrom(&empty);
  EXPECT_EQ(2, store.BlobCount());
  empty.StopWork();
  // Properties are not kept here.
  store.SetProperty(3, "key", "value");
  EXPECT_EQ("", store.GetProperty(3, "key"));
  // The whole list is compared, so it also proves that the two imports from the filled store
  // logged nothing under this name; the first line comes from the empty store.
  EXPECT_EQ((std::vector<std::string>{"Нечего импортировать",
                                      "TKRBlobStoreDoc.Blob_SetProp: Не реализовано",
                                      "TKRBlobStoreDoc.Blob_GetProp: Не реализовано"}),
            log.Lines("KRBlobStoreDoc"));
}

TEST_F(DocumentStoreTest, ALocalStartMakesAndReopensTheDocumentStoreWithTheOldBlobs) {
  test::TLogCapture log;
  PrepareFileStore();
  DataStarter().BaseFolder = Path();
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
  // The engine hands out its blob store by a base type, and the cast gives null if it is another
  // kind or absent. The pointer is fetched anew after each start, because Stop ends the engine it
  // came from.
  auto* store = dynamic_cast<TKRBlobStoreDoc*>(DataStarter().Engine()->BlobStore());
  ASSERT_NE(nullptr, store);
  EXPECT_TRUE(store->Started);
  EXPECT_EQ((TBlobIdList{3, 5}), store->AllBlobs());
  EXPECT_EQ(1, Count(log.Lines("DataStarter"), "Импорт блобов из старого хранилища."));
  const std::int32_t added = store->AddBlob(Value("новый").get(), 2, nullptr, 0);
  // The highest imported number is 5, so the new document gets 6.
  EXPECT_EQ(6, added);
  DataStarter().Stop();
  EXPECT_TRUE(OnDisk("blobs/krbdoc"));

  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
  store = dynamic_cast<TKRBlobStoreDoc*>(DataStarter().Engine()->BlobStore());
  ASSERT_NE(nullptr, store);
  // Document 6 was added after the import, so finding it shows that the second start opened the
  // same database instead of building it again from the old blobs.
  EXPECT_EQ((TBlobIdList{3, 5, 6}), store->AllBlobs());
  EXPECT_EQ("новый", store->VersionValue(6, 1)->GetText());
  DataStarter().Stop();

  // The key `lock` of section `blobs` leaves the engine without a document store.
  Configure("lock=1\n");
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
  EXPECT_EQ(nullptr, DataStarter().Engine()->BlobStore());
  EXPECT_EQ(1, Count(log.Lines("DataStarter"), "Настройкой блокировано хранилище блобов."));
}

// A damaged old store does not stop the start: the document store goes on without the import.
TEST_F(DocumentStoreTest, AFailedImportIsLoggedAndTheStartGoesOn) {
  test::TLogCapture log;
  // Blob 1's only version is a link to nothing, which the file store refuses to read.
  MakeFolder("blobs/blobs/0000000001/0000000001/0000000001");
  // A symbolic link can be made without its target existing, so the version is listed in the
  // folder but cannot be opened.
  std::filesystem::create_symlink("/nonexistent/kr-version",
                                  SystemPath("blobs/blobs/0000000001/0000000001/0000000001/001"));
  DataStarter().BaseFolder = Path();
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
  EXPECT_TRUE(DataStarter().Started());
  auto* store = dynamic_cast<TKRBlobStoreDoc*>(DataStarter().Engine()->BlobStore());
  ASSERT_NE(nullptr, store);
  EXPECT_EQ(0, store->BlobCount());
  EXPECT_EQ(1, Count(log.Lines("DataStarter"),
                     "Ошибка при попытке импорта блобов из старого хранилища в новое."));
}

// Records which drives the offered root holds and hands that same root back as the context, so a
// test can see what CreateFileStoreContext put together.
class TFakeContexts : public TFileStoreContextFactory {
 public:
  std::unique_ptr<TObject> MakeFileStoreContext(std::unique_ptr<TSharedObj> root) override {
    plat::TStringList drives;
    static_cast<TVFSRoot*>(root->GetObject())->List("", drives);
    Drives.clear();
    // Each name is followed by a space, the last one too, which is why the expected texts end in
    // one.
    for (int i = 0; i < drives.Count(); ++i) Drives += drives.Strings(i) + " ";
    return root;
  }
  std::string Drives;
};

TEST_F(DocumentStoreTest, TheFileStoreContextIsMadeByTheInstalledFactoryOnly) {
  // With no factory installed the result is null, not an exception.
  EXPECT_EQ(nullptr, CreateFileStoreContext());
  TFakeContexts contexts;
  TFileStoreServices services;
  services.Contexts = &contexts;
  // Adds the factory to the services the fixture installed, for the rest of this test. The
  // services hold only a pointer to contexts, which is declared earlier and so outlives this
  // scope.
  plat::TScopedEngineServices installed(plat::EngineServices().With(services));
  std::unique_ptr<TObject> context = CreateFileStoreContext();
  ASSERT_NE(nullptr, context);
  EXPECT_EQ("file: work: ", contexts.Drives);
  // With a running engine its metadata file tree is the drive "om".
  DataStarter().BaseFolder = Path();
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
  context = CreateFileStoreContext();
  EXPECT_EQ("file: om: work: ", contexts.Drives);
  // The work drive follows the program's base directory, not the starter's BaseFolder, which was
  // set to the test folder above.
  EXPECT_TRUE(FileStoreWorkDrive().Base() == plat::BaseDirectory());
  EXPECT_TRUE(FileStoreFileDrive().Base().empty());
}

}  // namespace
}  // namespace kr
