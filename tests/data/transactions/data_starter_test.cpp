/*
 * Runs the data starter through whole starts and stops on a real folder and checks what it leaves
 * in memory, in the data store under "krs" and in the metadata files under "meta". That folder is
 * the state the starts share: a designer start fills the store and MetaLocal.xml, an ordinary or
 * server start reads its model from the store, and a client start reads MetaClient.xml. Because
 * StartInMode refuses a second start, the tests stop the starter before starting it again, or use
 * EnsureStarted, which restarts by itself when the options differ. The remaining tests call the
 * configuration, script text, service kind and housekeeping functions directly, without a start.
 */
#include "data/transactions/data_starter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "data/session/builtin_users.h"
#include "data/session/data_session.h"
#include "data/session/engine_params.h"
#include "data/engine/data_engine.h"
#include "data/transactions/transaction_engine.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise/write_manager.h"
#include "storage/personal/personal_service.h"
#include "data/actions/om_actions.h"
#include "data_starter_support.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/keeper/file_keeper.h"
#include "metadata/keeper/meta_file_tree.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "platform/exception.h"
#include "platform/file.h"
#include "support/text_print.h"
#include "transaction_model_support.h"

namespace kr {
namespace {

using test::DataStarterFixture;

// Options are bits. The tests also pass 2, and 6, which is 4 and 2 together; the bit 4 in it is
// the one that empties the store.
constexpr std::uint8_t kDesignerOptions = 3;

// FileTree and UsersWritten go through Engine(), so they may be called only while a local or
// server start is up. After a stop or a client start there is no engine to dereference.
class DataStarterTest : public DataStarterFixture {
 protected:
  // The cast is to a reference: a file tree of another class throws std::bad_cast here instead of
  // handing a null pointer on to the test.
  TConstructorVFSLocalCS& FileTree() {
    return dynamic_cast<TConstructorVFSLocalCS&>(*DataStarter().Engine()->VFSLocal());
  }
  // The built-in users were written: the start numbered actions. (Their list on the super
  // object is kept by the functionals of the layers above, which these tests do not install.)
  bool UsersWritten() { return DataStarter().Engine()->LastTransactionID() > 0; }
  // A designer start that made the metadata, stopped again.
  void PrepareFolder() {
    // Needs a stopped starter, and stops it again so that the test's next StartInMode is not
    // refused. What remains is on disk: the store and meta/MetaLocal.xml.
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
    DataStarter().Stop();
  }
};

TEST_F(DataStarterTest, DesignerStartOnAnEmptyFolderMakesMetadataScriptsAndUsers) {
  // Opened before the start, because the script failure looked for below is logged while the start
  // runs.
  test::TLogCapture log;
  DataStarter().EnsureStarted(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  TDataStarter& starter = DataStarter();
  ASSERT_TRUE(starter.Started());
  EXPECT_TRUE(starter.ServiceOpened());
  ASSERT_NE(nullptr, starter.Engine());
  // Code that asks for the global engine has to reach the very engine the starter owns, so the
  // addresses are compared.
  EXPECT_EQ(starter.Engine(), &GlobalTransactionEngine());
  EXPECT_EQ(kEngineDesignerMode, starter.Engine()->ModeFlags());
  ASSERT_NE(nullptr, starter.Keeper());
  ASSERT_NE(nullptr, starter.LocalBlobStore());
  ASSERT_NE(nullptr, GetCurrentMetaConstructor());
  ASSERT_NE(nullptr, GetCurrentDeclaration());
  // The engine reads the constructor's declaration.
  EXPECT_EQ(GetCurrentDeclaration(), starter.Engine()->CurrentDeclaration());
  EXPECT_NE(nullptr, FindSystemClasses(*GetCurrentDeclaration()).UserClass);
  EXPECT_TRUE(UsersWritten());

  EXPECT_TEXT_EQ(DriverScriptText(), FileTree().ReadText(kDriverScriptPath));
  EXPECT_TEXT_EQ(TemplateScriptText(), FileTree().ReadText(kTemplateScriptPath));
  // No script runner is installed: running the driver script fails and is logged.
  bool logged = false;
  // rfind with position 0 matches at the beginning of the line only, which makes this a prefix
  // test. The text after the colon comes from the error itself and is left open.
  for (const std::string& line : log.Lines("DataStarter"))
    logged |= line.rfind("Ошибка при инициализации скриптов: ", 0) == 0;
  EXPECT_TRUE(logged);

  // The stop takes down the constructor, the declaration, the engine and the blob store. The file
  // is then loaded below by a keeper of its own, which shows that it is complete without the
  // running system.
  starter.Stop();
  EXPECT_EQ(nullptr, GetCurrentMetaConstructor());
  EXPECT_EQ(nullptr, GetCurrentDeclaration());
  EXPECT_FALSE(HasGlobalTransactionEngine());
  EXPECT_EQ(nullptr, starter.LocalBlobStore());
  EXPECT_NE(nullptr, starter.Keeper());  // stays until the next start
  // The metadata file holds the standard types and the system classes.
  std::unique_ptr<TDeclaration> saved =
      TFileMetaDeclKeeper(MetaFile("MetaLocal.xml")).Load();
  ASSERT_NE(nullptr, saved);
  EXPECT_NE(nullptr, FindSystemClasses(*saved).UserClass);
  EXPECT_GE(saved->Types->Count(), 31);
}

TEST_F(DataStarterTest, ASecondDesignerStartKeepsAnEditedTemplateAndRewritesTheDriver) {
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  // Both scripts are changed through the running engine's file tree, so this must come before the
  // stop. The next start then finds two files that differ from the generated texts.
  FileTree().WriteText(kTemplateScriptPath, "// мой шаблон", false);
  FileTree().WriteText(kDriverScriptPath, "// испорчено", false);
  DataStarter().Stop();

  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  // A template already present belongs to the user and is kept, while the driver is generated
  // again at the start, whatever it held.
  EXPECT_TEXT_EQ("// мой шаблон", FileTree().ReadText(kTemplateScriptPath));
  EXPECT_TEXT_EQ(DriverScriptText(), FileTree().ReadText(kDriverScriptPath));
}

TEST_F(DataStarterTest, EnsureStartedComparesModeAndOptionsNotTheUserKind) {
  DataStarter().EnsureStarted(kStartModeLocal, kDesignerUserKind, 2);
  TTransactionEngine* engine = DataStarter().Engine();
  // Same mode and options, so nothing is started: the engine stays, and UserKind() still tells the
  // kind of the first call, not the 3 passed here.
  DataStarter().EnsureStarted(kStartModeLocal, 3, 2);
  EXPECT_EQ(engine, DataStarter().Engine());
  EXPECT_EQ(kDesignerUserKind, DataStarter().UserKind());
  // Other options: a new start.
  DataStarter().EnsureStarted(kStartModeLocal, 3, 3);
  // Options went from 2 to 3, and EnsureStarted replaced the running start without a Stop from the
  // test. The user kind of this call now counts too.
  EXPECT_TRUE(DataStarter().Started());
  EXPECT_NE(engine, DataStarter().Engine());
  EXPECT_EQ(3, DataStarter().UserKind());
  EXPECT_EQ(3, DataStarter().Options());
  // The reset bit empties the store: an ordinary user then finds no metadata in it.
  DataStarter().Stop();
  // 6 holds the reset bit 4. User kind 3 does not create metadata, so the start fails on the
  // emptied store.
  EXPECT_THROW_MSG(DataStarter().EnsureStarted(kStartModeLocal, 3, 6), plat::Exception,
                   "В базе данных отсутствую метаданные");
  // The failed call leaves the options of the last good start, 3, rather than its own 6.
  EXPECT_EQ(3, DataStarter().Options());
}

TEST_F(DataStarterTest, StopAndStartCheckTheStartedState) {
  // Nothing has been started yet in this test, and Stop reports that as an error instead of
  // ignoring it.
  EXPECT_THROW_MSG(DataStarter().Stop(), plat::Exception, "not isStarted");
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  TTransactionEngine* engine = DataStarter().Engine();
  // Mode, user kind and options all differ from the running start, so any of them leaking in
  // before the refusal would show in the checks below.
  EXPECT_THROW_MSG(DataStarter().StartInMode(kStartModeServer, 3, 0), plat::Exception,
                   "попытка повторного старта");
  // The running service is left as it was.
  EXPECT_TRUE(DataStarter().Started());
  EXPECT_EQ(engine, DataStarter().Engine());
  EXPECT_EQ(kStartModeLocal, DataStarter().Mode());
  EXPECT_TRUE(UsersWritten());
}

TEST_F(DataStarterTest, OrdinaryLocalAndServerStartsReadTheMetadataOfTheStore) {
  PrepareFolder();
  // With the designer's file gone, the store is the only place left from which the starts below
  // can take the model.
  std::filesystem::remove(SystemPath("meta/MetaLocal.xml"));

  DataStarter().StartInMode(kStartModeLocal, 3, 2);
  ASSERT_NE(nullptr, GetCurrentDeclaration());
  EXPECT_EQ(GetCurrentDeclaration(), DataStarter().Engine()->CurrentDeclaration());
  EXPECT_NE(nullptr, FindSystemClasses(*GetCurrentDeclaration()).UserClass);
  EXPECT_TRUE(UsersWritten());
  EXPECT_FALSE(OnDisk("meta/MetaLocal.xml"));  // an ordinary user's start writes no file
  // Taken before the stop, while there is an engine to ask. The server's declaration and the
  // client file are compared with it later.
  const std::string version = DataStarter().Engine()->DeclarationVersionText();
  DataStarter().Stop();

  DataStarter().StartInMode(kStartModeServer, 3, 0);
  // A server works from the store alone: it has no metadata file keeper and no local blob store.
  EXPECT_EQ(nullptr, DataStarter().Keeper());
  EXPECT_EQ(nullptr, DataStarter().LocalBlobStore());
  EXPECT_EQ(version, GetCurrentDeclaration()->Version);
  DataStarter().Stop();
  // The server writes the metadata for its clients.
  std::string clientVersion;
  TFileMetaDeclKeeper(Path("Client/Update/meta/MetaClient.xml")).GetStoredVersion(clientVersion);
  EXPECT_EQ(version, clientVersion);
}

// What a designer commits is stored with the data, so that a server started on them later reads
// the same model: at once, or, for a session that ended inside a read block of the designer's
// thread, at the stop. A session rolled back stores nothing. The designer's engine goes on
// reading the constructor's declaration.
TEST_F(DataStarterTest, ADesignersCommittedModelIsStoredWithTheData) {
  // StoredAtOnce is what the store holds right after the session, ServerSees what a server start
  // finds after the designer's stop. Only the read block case has them differ.
  struct TCase {
    const char* Name;
    bool InReadBlock;
    bool Commit;
    bool StoredAtOnce;
    bool ServerSees;
  };
  const TCase cases[] = {
      {"outside any block", false, true, true, true},
      {"inside a read block", true, true, false, true},
      {"rolled back", false, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without this, the class stored by one case would still be found in the next, and the
    // rollback case would see it.
    ClearData();
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
    TMetaConstructor& constructor = *GetCurrentMetaConstructor();
    std::int32_t idt = 0;
    {
      // The optional lets one scope serve with and without a read block. It must outlive
      // EndAlteration, so that the commit happens inside the read, and must end before the checks
      // below look at the store.
      std::optional<TReadBlock> block;
      if (c.InReadBlock) block.emplace(*DataStarter().Engine());
      constructor.BeginAlteration();
      idt = constructor.CreateType("Склад", tkClass, 31)->IDT;
      constructor.CreateAttr(idt, "Адрес", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
      constructor.EndAlteration(c.Commit);
    }
    EXPECT_EQ(GetCurrentDeclaration(), DataStarter().Engine()->CurrentDeclaration());
    EXPECT_TRUE(DataStarter().Engine()->DataEngine().UserLogins().Built());
    // Compared with the store and later with the server's model. Outside a block the store already
    // has this version; inside a read block it still has the earlier one (false or not true gives
    // false); after a rollback both are the old version again (false or not false gives true).
    const std::string version = GetCurrentDeclaration()->Version;
    std::unique_ptr<TDeclaration> stored = DataStarter().Engine()->ReadStoredDeclaration();
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(c.StoredAtOnce, stored->Types->TypeByName("Склад") != nullptr);
    // A rollback goes back to the model the data hold.
    EXPECT_EQ(c.StoredAtOnce || !c.Commit, stored->Version == version);
    // For the read block case this stop is the step that stores the model, so the server start has
    // to come after it.
    DataStarter().Stop();

    DataStarter().StartInMode(kStartModeServer, 3, 0);
    // The type belongs to the current declaration, so it is used only up to the stop that ends
    // this case.
    const TType* type = GetCurrentDeclaration()->Types->TypeByName("Склад");
    EXPECT_EQ(c.ServerSees, type != nullptr);
    if (type) {
      EXPECT_EQ(idt, type->IDT);
      EXPECT_EQ(version, GetCurrentDeclaration()->Version);
    }
    DataStarter().Stop();
  }
}

// A designer that stopped before its model reached the data (its metadata file alone holds the
// change) stores it at its next start; a metadata file older than the data's model leaves the
// data's model as it is.
TEST_F(DataStarterTest, ADesignerStartStoresANewerModelAndKeepsALaterOne) {
  PrepareFolder();
  const std::filesystem::path keeperFile = SystemPath("meta/MetaLocal.xml");
  const std::filesystem::path older = SystemPath("MetaLocal.older");
  std::filesystem::copy_file(keeperFile, older);
  {
    // The constructor keeps a pointer to the keeper, so the keeper is declared first and destroyed
    // last.
    TFileMetaDeclKeeper keeper(MetaFile("MetaLocal.xml"));
    TMetaConstructor constructor(false, false);
    constructor.SetKeeper(&keeper);
    constructor.ReloadFromKeeper(false);
    constructor.Alter([&] { constructor.CreateType("Склад", tkClass, 31); });
    // The file must be written completely before the block ends, since the designer start below
    // takes the new class from it.
    constructor.WaitForSave();
  }
  // Expects a stopped starter and leaves it stopped, so it can stand between two designer starts.
  // The answer is taken before the stop, which drops the declaration.
  const auto serverSees = [] {
    DataStarter().StartInMode(kStartModeServer, 3, 0);
    const bool sees = GetCurrentDeclaration()->Types->TypeByName("Склад") != nullptr;
    DataStarter().Stop();
    return sees;
  };
  // The class is so far only in MetaLocal.xml, which a server does not read.
  EXPECT_FALSE(serverSees());
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  EXPECT_EQ(GetCurrentDeclaration(), DataStarter().Engine()->CurrentDeclaration());
  DataStarter().Stop();
  EXPECT_TRUE(serverSees());

  // copy_file without options fails on an existing target, so the newer file has to go first.
  std::filesystem::remove(keeperFile);
  std::filesystem::copy_file(older, keeperFile);
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerOptions);
  // The designer itself works on the older model of its file, while the store keeps the later one,
  // as the server start below shows.
  EXPECT_EQ(nullptr, GetCurrentDeclaration()->Types->TypeByName("Склад"));
  DataStarter().Stop();
  EXPECT_TRUE(serverSees());
}

// A server's state table holds the versions its connections read, so it is made large enough for
// the connections the server admits; other starts keep the configured size. The start indexes
// the users' logins.
TEST_F(DataStarterTest, AServerStartSizesTheStateTableForItsConnections) {
  PrepareFolder();
  // Read from the same configuration the start uses, so that the local start can be compared with
  // it without a fixed number here.
  const std::int32_t configured = MakeStartObjServParams()->SessionCount;
  const auto tableSize = [] {
    // The table belongs to the open service, so this may be called only between a start and its
    // stop.
    auto& service = dynamic_cast<TEnterpriseObjectService&>(DataStarter().Engine()->ObjectService());
    return std::int32_t{service.GetControl().StateTable->Size};
  };
  DataStarter().StartInMode(kStartModeServer, 3, 0, 128);
  EXPECT_EQ(128 * kStateRecordsPerClient + 2, tableSize());
  EXPECT_TRUE(DataStarter().Engine()->DataEngine().UserLogins().Built());
  DataStarter().Stop();

  // The same 128 connections are passed, but only a server start turns them into table size.
  DataStarter().StartInMode(kStartModeLocal, 3, 2, 128);
  EXPECT_EQ(configured, tableSize());
  DataStarter().Stop();
}

TEST_F(DataStarterTest, ClientStartLoadsTheClientFileAndHasNoLocalEngine) {
  // The folder has no meta/MetaClient.xml yet, and a client has no store to fall back on.
  EXPECT_THROW_MSG(DataStarter().StartInMode(kStartModeClient, 3, 2), plat::Exception,
                   "клиент не получил метаданных");
  EXPECT_FALSE(DataStarter().Started());
  EXPECT_THROW_MSG(TDataStarter::LoadClientMeta(), plat::Exception,
                   "клиент не получил метаданных");

  PrepareFolder();
  DataStarter().StartInMode(kStartModeServer, 3, 0);
  DataStarter().Stop();
  // The server writes the file under Client/Update, whereas a client start reads it from meta, so
  // it is copied over by hand.
  std::filesystem::copy_file(SystemPath("Client/Update/meta/MetaClient.xml"),
                             SystemPath("meta/MetaClient.xml"));

  // Allowed without a Stop, because the failed start above left the starter stopped.
  DataStarter().EnsureStarted(kStartModeClient, 3, 2);
  EXPECT_TRUE(DataStarter().Started());
  EXPECT_FALSE(DataStarter().ServiceOpened());
  EXPECT_EQ(nullptr, DataStarter().Engine());
  EXPECT_FALSE(HasGlobalTransactionEngine());
  EXPECT_NE(nullptr, DataStarter().LocalBlobStore());
  ASSERT_NE(nullptr, GetCurrentDeclaration());
  EXPECT_NE(nullptr, FindSystemClasses(*GetCurrentDeclaration()).UserClass);
  std::unique_ptr<TDeclaration> client = TDataStarter::LoadClientMeta();
  EXPECT_EQ(GetCurrentDeclaration()->Version, client->Version);
}

// A failing step: whatever the start made is stopped, the previous mode comes back, and the
// folder is free for the next start.
TEST_F(DataStarterTest, AFailedStartStopsWhatItMadeAndKeepsThePreviousMode) {
  // Gives the starter a mode, user kind and options to go back to; the checks after the failure
  // expect exactly these three.
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 2);
  DataStarter().Stop();

  // The server start finds no metadata in a fresh store, after its service opened.
  std::filesystem::remove_all(SystemPath("krs"));
  // The store under "krs" has been removed but meta/MetaLocal.xml is still there, so the failure
  // also shows that a server does not turn to the designer's file.
  EXPECT_THROW_MSG(DataStarter().StartInMode(kStartModeServer, 3, 0), plat::Exception,
                   "В базе данных отсутствую метаданные");
  EXPECT_FALSE(DataStarter().Started());
  EXPECT_FALSE(DataStarter().ServiceOpened());
  EXPECT_EQ(kStartModeLocal, DataStarter().Mode());
  EXPECT_EQ(kDesignerUserKind, DataStarter().UserKind());
  EXPECT_EQ(2, DataStarter().Options());
  EXPECT_EQ(nullptr, DataStarter().Engine());
  EXPECT_EQ(nullptr, GetCurrentMetaConstructor());
  EXPECT_FALSE(HasGlobalTransactionEngine());

  // Starting on the same folder works only if the failed start closed the service it had opened.
  // The designer brings metadata back into the fresh store.
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 2);
  EXPECT_TRUE(UsersWritten());
}

TEST_F(DataStarterTest, ARangedSettingOutsideItsRangeFailsTheStart) {
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 2);
  DataStarter().Stop();
  // SES_SESSIONCOUNT is one below its lower limit of 5. The value is refused, not raised to the
  // limit.
  Configure("[SESSION]\nWAIT_GETOBJECT=100\nWAIT_OPENSESSION=100\nWAIT_CLOSETS=20\n"
            "SES_CATABLESIZE=64\nSES_SESSIONCOUNT=4\n");
  EXPECT_THROW_MSG(DataStarter().StartInMode(kStartModeServer, 3, 0), plat::Exception,
                   "Error SES_SESSIONCOUNT. Value must be  5..200");
  EXPECT_FALSE(DataStarter().Started());
  EXPECT_EQ(kStartModeLocal, DataStarter().Mode());
  EXPECT_EQ(nullptr, DataStarter().LocalBlobStore());
}

TEST_F(DataStarterTest, TheAutoApplyFileIsSkippedForTheStoredVersionAndAppliedOtherwise) {
  PrepareFolder();
  DataStarter().StartInMode(kStartModeServer, 3, 0);
  DataStarter().Stop();
  // This file was written by the server from the store, so its version equals the stored one and
  // applying it would change nothing.
  std::filesystem::copy_file(SystemPath("Client/Update/meta/MetaClient.xml"),
                             SystemPath("meta/MetaAuto.xml"));
  {
    // The capture opens the one system log and closes it in its destructor. The scope ends it
    // before the second capture below opens the log again.
    test::TLogCapture log;
    DataStarter().StartInMode(kStartModeLocal, 3, 2);
    EXPECT_TRUE(log.Has("DataStarter",
                        "Файл автоприменения содержит ту же версию метаданных... пропускается"));
    DataStarter().Stop();
  }

  // A later version of the same metadata, with the class "Клиент".
  TMetaConstructor constructor(false, false);
  constructor.SetMetaObject(TFileMetaDeclKeeper(MetaFile("MetaAuto.xml")).Load().release(), true);
  constructor.BeginAlteration();
  constructor.CreateType("Клиент", tkClass, 31);
  constructor.EndAlteration(true);
  // Set after the commit, so that this text is the version saved to the file. It differs from the
  // stored version, which is what makes the start apply the file.
  constructor.GetDeclaration()->SetVersion("{A1A1A1A1-0000-4000-8000-000000000001}");
  std::filesystem::remove(SystemPath("meta/MetaAuto.xml"));
  TFileMetaDeclKeeper::SaveDeclarationToFile(*constructor.GetDeclaration(),
                                             MetaFile("MetaAuto.xml"));
  test::TLogCapture log;
  DataStarter().StartInMode(kStartModeLocal, 3, 2);
  EXPECT_TRUE(log.Has("DataStarter", "Метаданные загружены из файла \"" +
                                         MetaFile("MetaAuto.xml") + "\""));
  ASSERT_NE(nullptr, GetCurrentDeclaration());
  EXPECT_EQ(GetCurrentDeclaration(), DataStarter().Engine()->CurrentDeclaration());
  EXPECT_NE(nullptr, GetCurrentDeclaration()->Types->TypeByName("Клиент"));
  DataStarter().Stop();
  // Stored with the data: the next start without the file reads it from the store.
  std::filesystem::remove(SystemPath("meta/MetaAuto.xml"));
  // Neither the file nor a designer takes part in this start, so the class can only come from the
  // store.
  DataStarter().StartInMode(kStartModeLocal, 3, 2);
  EXPECT_NE(nullptr, GetCurrentDeclaration()->Types->TypeByName("Клиент"));
}

TEST_F(DataStarterTest, MetadataFileNamesByMode) {
  EXPECT_EQ("MetaServer.xml", MetaFileNameOfMode(0));
  EXPECT_EQ("MetaClient.xml", MetaFileNameOfMode(1));
  EXPECT_EQ("MetaLocal.xml", MetaFileNameOfMode(2));
  EXPECT_THROW_MSG(MetaFileNameOfMode(3), plat::Exception, "CASE OUT OF RANGE: AMode");
  EXPECT_EQ(MetaFile("MetaLocal.xml"), MetaFilePathOfMode(2));
  // The message names Mode where the file name function says AMode: the start checks the value
  // itself.
  EXPECT_THROW_MSG(DataStarter().StartInMode(3, 3, 0), plat::Exception, "CASE OUT OF RANGE: Mode");
  EXPECT_FALSE(DataStarter().Started());
}

TEST_F(DataStarterTest, GeneratedScriptsAreJoinedWithCrLf) {
  const std::string driver = DriverScriptText();
  EXPECT_EQ(0u, driver.rfind("// Внимание! Данный скрипт генерится программно.\r\nuse db, ", 0));
  // After the C++ escapes the script text holds two backslashes at each place, as its own string
  // literal needs.
  EXPECT_NE(std::string::npos, driver.find("usefileunit(\"om:\\\\DBVERSIONALTERATIONS\\\\alts\");"));
  // Takes what follows the last line break. A break at the very end would give an empty string
  // here, so the check also shows that the script does not end with one.
  EXPECT_EQ("  syslog(\"Версия данных переведена в \" + $NewVer);",
            driver.substr(driver.rfind("\r\n") + 2));
  const std::string templ = TemplateScriptText();
  EXPECT_EQ(0u, templ.rfind("use List, db;\r\n\r\n//usefileunit(", 0));
  EXPECT_EQ(");", templ.substr(templ.rfind("\r\n") + 2));
}

TEST_F(DataStarterTest, UseDesignerFormStoreReadsTheDebugKey) {
  // With no such key configured the answer is no. The function is static and needs no start.
  EXPECT_FALSE(TDataStarter::UseDesignerFormStore());
  Configure("[debug]\nUseScenarioDesigner=1\n");
  EXPECT_TRUE(TDataStarter::UseDesignerFormStore());
}

// A script runner that records what it was given.
class TRecordingRunner : public TStartupScriptRunner {
 public:
  void RunStartupScript(TTransactionEngine& engine, std::string_view fileName,
                        std::string_view text, TObjId userObject) override {
    // The views are copied into strings, because the test reads them after the call has returned.
    Files.emplace_back(fileName);
    Texts.emplace_back(text);
    Users.push_back(userObject);
    Engine = &engine;
  }
  std::vector<std::string> Files, Texts;
  std::vector<TObjId> Users;
  TTransactionEngine* Engine = nullptr;
};

TEST_F(DataStarterTest, StartupScriptsRunThroughTheInstalledRunner) {
  TRecordingRunner runner;
  Runner = &runner;
  Configure("");
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 2);
  // Only the driver script is handed to the runner; the template is not run. ASSERT stops the test
  // here if the list is empty, as element 0 is read next.
  ASSERT_EQ(1u, runner.Files.size());
  EXPECT_TEXT_EQ("AUTORUN\\DBVersionAlterations", runner.Files[0]);
  EXPECT_TEXT_EQ(DriverScriptText(), runner.Texts[0]);
  EXPECT_EQ(DataStarter().Engine(), runner.Engine);
}

TEST_F(DataStarterTest, ServiceAndEngineParametersComeFromTheConfiguration) {
  Configure("[common]\nNetworkTimeout=30000\n[locker]\neventclass=5\n[objtrash]\nclearminimum=7\n"
            "[SESSION]\nWAIT_GETOBJECT=150\nWAIT_OPENSESSION=100\nWAIT_CLOSETS=20\n"
            "SES_CATABLESIZE=5000\nSES_SESSIONCOUNT=6\n");
  // MakeStartObjServParams writes its log lines while it runs, so the capture has to be open
  // before the call.
  test::TLogCapture log;
  std::unique_ptr<TObjServParams> params = MakeStartObjServParams();
  EXPECT_EQ(150, params->WaitGetObject);
  EXPECT_EQ(5000, params->CellTableSize);
  EXPECT_EQ(6, params->SessionCount);
  EXPECT_EQ(65536, params->CacheSize);
  EXPECT_EQ(Path("krs/WorkArea"), params->WorkPath);
  EXPECT_EQ(Path("krs/RollBack"), params->RollbackPath);
  EXPECT_EQ(3, params->OpenTryCount);
  // The figures are converted for the reader: 65536 bytes are 0.0625 MB, shown as 0,06; 5000 cells
  // are 5 thousand; 30000 milliseconds are 30 seconds. Comparing the whole list also fixes the
  // order and rules out further lines.
  const std::vector<std::string> expected = {"память под кэш - 0,06 Мб", "ячеек сервиса - 5 тыс.шт",
                                             "сетевое ождание - 30 сек"};
  EXPECT_EQ(expected, log.Lines("DataStarter"));

  std::unique_ptr<TDataEngineParams> engine = MakeStartDataEngineParams();
  EXPECT_EQ(5, engine->EventClass());
  EXPECT_EQ(7, engine->ClearMinimum);
  EXPECT_EQ(nullptr, engine->LockDate());
}

TEST_F(DataStarterTest, ServiceKinds) {
  std::unique_ptr<TCustomObjService> personal = CreateObjService(0, nullptr, Path());
  EXPECT_NE(nullptr, dynamic_cast<TPersonalObjectService*>(personal.get()));
  EXPECT_EQ(Path("BackUp"), personal->BackupFolder);
  // The kind was checked by the pointer cast above, which gives null on a mismatch; this reference
  // cast would throw instead.
  EXPECT_EQ(Path(), dynamic_cast<TPersonalObjectService&>(*personal).BaseFolderPath);
  std::unique_ptr<TCustomObjService> enterprise = CreateObjService(1, nullptr, Path());
  EXPECT_NE(nullptr, dynamic_cast<TEnterpriseObjectService*>(enterprise.get()));
  EXPECT_THROW_MSG(CreateObjService(2, nullptr, Path()), plat::Exception,
                   "CASE OUT OF RANGE: AServiceKind");
}

// --- housekeeping ---------------------------------------------------------------------------

class StartHousekeepingTest : public test::TempFolderTest {};

TEST_F(StartHousekeepingTest, LogFilesAreCutFromTheirMaximumOn) {
  struct TCase {
    const char* Name;
    std::size_t Size;
    std::size_t Expected;
  };
  const TCase cases[] = {
      {"at.log", 100, 40},   // exactly the maximum: cut to its tail
      {"below.log", 99, 99}, // one byte less: left alone
      {"other.txt", 200, 200},
  };
  for (const TCase& c : cases) {
    std::string content;
    // Letters repeat every 26 bytes, so the last byte tells which end was kept. For 100 bytes it
    // is index 99, 99 % 26 = 21, a 'v'; the first 40 bytes would end in 'n'.
    for (std::size_t i = 0; i < c.Size; ++i) content += static_cast<char>('a' + i % 26);
    Put(c.Name, content);
  }
  CutLogFiles(Path(), 100, 40);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string content = Get(c.Name);
    ASSERT_EQ(c.Expected, content.size());
    // The tail is kept.
    EXPECT_EQ(static_cast<char>('a' + (c.Size - 1) % 26), content.back());
  }
  // The cut must not leave its working file beside the log.
  EXPECT_FALSE(OnDisk("at.logtmp"));
  // A trunc size above the maximum keeps the maximum.
  Put("big.log", std::string(150, 'x'));
  // The 150 bytes are over the maximum of 100, and the smaller of 500 and 100 is what remains.
  CutLogFiles(Path(), 100, 500);
  EXPECT_EQ(100u, Get("big.log").size());
}

TEST_F(StartHousekeepingTest, TempFilesAreDeletedAndErrorSnapshotsLimited) {
  Put("temp/a.tmp", "1");
  // The extension is matched without regard to case.
  Put("temp/b.TMP", "2");
  Put("temp/keep.dat", "3");
  DeleteTempFiles(Path());
  EXPECT_FALSE(OnDisk("temp/a.tmp"));
  EXPECT_FALSE(OnDisk("temp/b.TMP"));
  EXPECT_TRUE(OnDisk("temp/keep.dat"));

  // 205 numbered files against a limit of 200: the five lowest, 000 to 004, have to go. The
  // leading zeros make name order equal to number order.
  for (int i = 0; i < 205; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Errors/%03d ошибка.png", i);
    Put(name, "x");
  }
  // A name without a number is neither deleted nor counted. Were it counted, there would be 206
  // files and 005 would be deleted as well.
  Put("Errors/снимок.png", "x");
  TrimErrorSnapshots(Path("Errors"), 200);
  for (int i = 0; i < 205; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Errors/%03d ошибка.png", i);
    EXPECT_EQ(i >= 5, OnDisk(name)) << i;
  }
  EXPECT_TRUE(OnDisk("Errors/снимок.png"));
}

TEST_F(DataStarterTest, TheStartTidiesItsBaseFolder) {
  // Settings and files are put in place first, since the tidying is part of the start.
  Configure("[clearing]\nlogfilessizemax=10\nlogfilessizetrunc=4\nerrorsfileslimit=1\n");
  Put("app.log", "0123456789");
  Put("temp/x.tmp", "1");
  Put("Errors/sub/1 ошибка.txt", "1");
  Put("Errors/sub/2 ошибка.txt", "2");
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 2);
  // Ten bytes is exactly the maximum, so the log is cut to its last four.
  EXPECT_EQ("6789", Get("app.log"));
  EXPECT_FALSE(OnDisk("temp/x.tmp"));
  // The snapshots lie in a folder below Errors, so the limit of 1 reaches subfolders too, and the
  // higher number stays.
  EXPECT_FALSE(OnDisk("Errors/sub/1 ошибка.txt"));
  EXPECT_TRUE(OnDisk("Errors/sub/2 ошибка.txt"));
}

}  // namespace
}  // namespace kr
