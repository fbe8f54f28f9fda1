// The document store's tests: the form components' session on the headless back end (a
// designer's session of "admin" with local data, so the application's own plug-ins answer their
// channels) with the document store and users plug-ins made as the program makes them, a
// recording opener in place of the desktop's, and helpers that let the in-process server
// session act as another user.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "data/actions/om_actions.h"
#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "exchange/documents/blob_store_plugin.h"
#include "exchange/exchange_module.h"
#include "exchange/service/users_plugin.h"
#include "panel_input.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runtime/session/server_session.h"
#include "storage/blob/blob_store.h"
#include "support/build_paths.h"
#include "support/fake_launch_log.h"
#include "support/scoped_env.h"
#include "support/text_print.h"

namespace kr::test {

class DocumentsTest : public PanelInputTest {
 protected:
  void SetUp() override {
    RegisterServerExchangeClasses();
    TBlobStorePlugin::InstallClientSide();
    TDPUsers::InstallClientSide();
    PanelInputTest::SetUp();
    if (HasFatalFailure()) return;
    Plugin = dynamic_cast<TBlobStorePlugin*>(
        App->FindPluginByClass(&TBlobStorePlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin);
    Users = dynamic_cast<TDPUsers*>(App->FindPluginByClass(&TDPUsers::ClassInfo()));
    ASSERT_NE(nullptr, Users);
    ASSERT_NE(nullptr, Store()) << "the data starter made no document store";
    OldOpener = plat::GetDocumentOpener();
    plat::SetDocumentOpener(kFakeLauncher);
    LaunchLog = Path("launches.log");
    LogEnv.emplace("KR_FAKE_LAUNCH_LOG", LaunchLog);
  }
  void TearDown() override {
    LogEnv.reset();
    if (!OldOpener.empty()) plat::SetDocumentOpener(OldOpener);
    PanelInputTest::TearDown();
  }

  static TKRBlobStoreCustom* Store() {
    TTransactionEngine* engine = GetStartedTransactionEngine();
    return engine ? engine->BlobStore() : nullptr;
  }
  static std::int32_t UserId(const std::string& login) {
    TReadBlock block(GlobalTransactionEngine());
    return static_cast<std::int32_t>(FindUserByLogin(login));
  }
  // The in-process server session (whose user the store's commands act as) becomes the user's;
  // the plug-in forgets the user it knew, as when a session opens.
  void ActAs(const std::string& login) {
    auto* session = dynamic_cast<TServerSession*>(App->ServerSession());
    ASSERT_NE(nullptr, session);
    session->SetUserRef(static_cast<TObjId>(UserId(login)));
    Plugin->SessionOpened();
  }
  // A file of the test folder put in as a new document.
  std::int32_t AddDocument(const std::string& name, const std::string& content) {
    Put(name, content);
    return Plugin->Blob_AddFromFile(Path(name));
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(plat::ToSystemPath(plat::ResolvePath(path)), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void WriteFile(const std::string& path, const std::string& content) {
    const std::filesystem::path file = plat::ToSystemPath(plat::ResolvePath(path));
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  }
  static bool IsReadOnly(const std::string& path) {
    const auto perms = std::filesystem::status(plat::ToSystemPath(plat::ResolvePath(path))).permissions();
    return (perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
  }
  TBlobInfo Info(std::int32_t id) {
    TBlobInfo info;
    Plugin->Blob_GetInfo(id, info, true);
    return info;
  }

  TBlobStorePlugin* Plugin = nullptr;
  TDPUsers* Users = nullptr;
  std::string OldOpener;
  std::string LaunchLog;
  std::optional<TScopedEnv> LogEnv;
};

}  // namespace kr::test
