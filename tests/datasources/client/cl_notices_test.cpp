// What a client data source tells the user and the log about the server's commands: selections
// that arrive out of order, a report that waits in vain, and the server's errors in the notice
// window.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cl_fixture.h"
#include "support/sys_log_test.h"
#include "platform/paths.h"
#include "support/text_print.h"
#include "ui/dialogs/dialogs.h"
#include "ui/controls/image_panel.h"

namespace kr::test {
namespace {

using TLog = std::vector<std::string>;

// The client fixture with the system log open in a folder of its own.
class ClNoticesTest : public ClDsTest {
 protected:
  void SetUp() override {
    ClDsTest::SetUp();
    std::string pattern = "/tmp/kr_ClNoticesTest_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    Folder = pattern;
    LoadLogLibrary(kLogLibrary);
    ASSERT_TRUE(TSysLog::Enabled());
    InitSystemLog(3, plat::FromSystemPath(Folder) + "/test.log", "");
  }
  void TearDown() override {
    ShutdownSystemLog();
    UnloadLogLibrary();
    std::error_code ignored;
    if (!Folder.empty()) std::filesystem::remove_all(Folder, ignored);
    ClDsTest::TearDown();
  }
  // The lines written on the client data sources' channel so far.
  std::vector<std::string> ClientLines() const {
    return ChannelLines(std::filesystem::path(Folder) / "test.log", "SC_ClientDS");
  }
  void SendSelection(std::uint32_t serial) {
    TFakeSelection fake;
    fake.Serial = serial;
    Core.Post("TClDataSource1", dsc::Selection, {FakeSelectionCell(fake)});
    Pump();
  }

  std::string Folder;  // the log's folder (system path)
};

TEST_F(ClNoticesTest, SelectionsOutOfOrderAndAReportTimeOutAreLogged) {
  TClDataSource* source = NewSource();
  SendSelection(4000000000u);
  EXPECT_TRUE(ClientLines().empty());
  SendSelection(7);
  SendSelection(8);
  EXPECT_EQ(TLog{"Внимание! Нарушение чередования выборок."}, ClientLines())
      << "only the older number is logged";
  EXPECT_EQ(8u, source->Selection().Serial) << "both were loaded";

  source->RequestReportSelection();
  plat::Application().OnIdle = [this] {
    Clock->Advance(5000);
    plat::Application().Backend().Wake();
  };
  EXPECT_FALSE(source->NextReportRow());
  plat::Application().OnIdle = nullptr;
  const TLog lines = ClientLines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_TEXT_EQ("Время ожидания отчетного ответа истекло", lines[1]);
}

TEST_F(ClNoticesTest, AServerErrorShowsInTheNoticeWindow) {
  NewSource();
  Core.Post("TClDataSource1", dsc::ServerError, {"Объект заблокирован"});
  Pump();
  TKRPopupWindow* notice = TKRPopupWindow::Instance();
  ASSERT_NE(nullptr, notice);
  EXPECT_TRUE(notice->Visible());
  EXPECT_TEXT_EQ("Сервер :", notice->TitlePanel()->Text().Text());
  EXPECT_TEXT_EQ("Объект заблокирован", notice->TextPanel()->Text().Text());
  EXPECT_TEXT_EQ("res>error", notice->GetImage()->ImageAddr());
}

}  // namespace
}  // namespace kr::test
