// The document store over TCP: a client application of this process logged in to
// korvalenta-server as "admin" works on the server's store through its plug-ins; the server
// program's own instances answer, acting as the user its door authorised. The working copies
// are the client's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "exchange/documents/blob_store_plugin.h"
#include "exchange/exchange_module.h"
#include "exchange/service/users_plugin.h"
#include "foundation/base/errors.h"
#include "platform/paths.h"
#include "remote_session.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

class RemoteDocumentsTest : public RemoteSessionTest {
 protected:
  void SetUp() override {
    RegisterServerExchangeClasses();
    TBlobStorePlugin::InstallClientSide();
    TDPUsers::InstallClientSide();
    RemoteSessionTest::SetUp();
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(plat::ToSystemPath(plat::ResolvePath(path)), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(RemoteDocumentsTest, TheServersStoreActsAsTheUserItsDoorAuthorised) {
  ASSERT_NO_FATAL_FAILURE(StartServerAndLogIn());
  auto* store =
      dynamic_cast<TBlobStorePlugin*>(Remote->FindPluginByClass(&TBlobStorePlugin::ClassInfo()));
  auto* users = dynamic_cast<TDPUsers*>(Remote->FindPluginByClass(&TDPUsers::ClassInfo()));
  ASSERT_NE(nullptr, store);
  ASSERT_NE(nullptr, users);

  // Who the client is comes from the server (command 10), its login from the users channel.
  const std::int32_t me = store->Blob_CurrentUser();
  ASSERT_NE(0, me) << ServerErrors();
  EXPECT_TEXT_EQ("admin", users->GetUserLogin(me));
  EXPECT_FALSE(users->GetUserIDs().empty());

  Put("Паспорт.txt", "первая");
  const std::int32_t id = store->Blob_AddFromFile(Path("Паспорт.txt"));
  const std::string copy = store->Blob_Fetch(id, 0, kBlobOpenWrite);
  EXPECT_EQ("первая", ReadFile(copy));
  {
    std::filesystem::permissions(plat::ToSystemPath(plat::ResolvePath(copy)),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    std::ofstream(plat::ToSystemPath(plat::ResolvePath(copy)), std::ios::trunc) << "вторая";
  }
  store->Blob_CheckIn(id);
  TBlobInfo info;
  ASSERT_TRUE(store->Blob_GetInfo(id, info, true));
  EXPECT_EQ(2, info.VersionCount);
  EXPECT_EQ(0, info.CheckOutUser);
  EXPECT_TEXT_EQ("admin", info.VersionUserName);
  EXPECT_TEXT_EQ("Паспорт.txt", info.Caption);

  // A rollback that names another user is stored as the door's user.
  store->Connection()->Call(kBlobCmdRollback, {id, 1, me + 1});
  TBlobVersionInfo version;
  ASSERT_TRUE(store->Blob_GetVersionInfo(id, 3, version));
  EXPECT_EQ(me, version.User);
  // The server's refusals come back as the call's errors.
  EXPECT_THROW_MSG(store->Blob_Fetch(id, 1, kBlobOpenWrite), EKRException,
                   "Недопустимо открытие старой версии объекта на запись");
  EXPECT_THROW(store->Blob_Rename(id, "../вне.txt"), EKRException);
  EXPECT_EQ(std::vector<std::int32_t>{id}, store->Blob_ListAll());
  EXPECT_TRUE(Remote->Shown.empty());
}

}  // namespace
}  // namespace kr::test
