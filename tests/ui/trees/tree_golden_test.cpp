// Pictures of a tree with columns and of an open combo box in both skins: the header of columns,
// indented rows with connector lines and expand buttons, a grey row, whole-line selection, check
// and radio items; the combo box with its list open below it and one item highlighted.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "support/temp_folder.h"
#include "trees/tree_pictures.h"
#include "ui/skins/light_skin.h"
#include "ui/skins/skin_tools.h"
#include "ui/skins/standard_skin.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_search.h"
#include "ui_fixture.h"

namespace kr::test {
namespace {

using plat::TSize;

const std::pair<const char*, const char*> kSkins[] = {
    {TSkinStandart::kName, "standard"},
    {TSkinLite::kName, "light"},
};

// A 260 x 220 screen and the trees' pictures in the "sys" store.
class TreeGoldenTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    Pictures = std::make_unique<TTreePictures>(Path("kr.krr"));
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(TSize{260, 220});
    auto clock = std::make_unique<plat::TManualClock>(1000);
    plat::Application().Initialize(std::move(backend), std::move(clock));
    Former = SkinManager().GetCurrentName();
  }
  void TearDown() override {
    Host.reset();
    SkinManager().SelectSkin(Former);
    plat::Application().Finalize();
    plat::UseTestFont(false);
    Pictures.reset();
    TempFolderTest::TearDown();
  }
  // Builds the scene on a fresh white host in each skin and compares the screen with
  // stem + "standard.png" and stem + "light.png".
  void ExpectInBothSkins(const std::string& stem, const std::function<void()>& scene) {
    for (const auto& [skin, suffix] : kSkins) {
      SCOPED_TRACE(suffix);
      SkinManager().SelectSkin(skin);
      Host = std::make_unique<TKRCustomPanel>();
      Host->SetBounds(0, 0, 260, 220);
      Host->SetColor(plat::clWhite);
      Host->ShowOnScreen();
      scene();
      Run();
      ExpectUiScreenEquals(plat::Application().Screen(), stem + suffix + ".png");
      Host.reset();
    }
  }
  void Run() { plat::Application().ProcessMessages(); }

  std::unique_ptr<TTreePictures> Pictures;
  std::unique_ptr<TKRCustomPanel> Host;
  std::string Former;
};

// The expanded and the collapsed buttons, the lines, the header, the grey rows, the highlight
// across both columns of "Счета", the checked check item and radio item.
TEST_F(TreeGoldenTest, TreeWithColumnsInBothSkins) {
  ExpectInBothSkins("tree_columns_", [this] {
    auto* tree = new TKRTree(Host.get());
    tree->SetParent(Host.get());
    tree->SetBounds(10, 10, 240, 160);
    tree->SetItemHeight(20);
    tree->SetIndent(16);
    tree->SetShowGrayRows(true);
    tree->SetSelectLine(true);
    tree->AddColumn("Имя", "", 140);
    tree->AddColumn("Кол-во", "", 60);
    tree->BeginUpdate();
    auto row = [](TObject* parent, const char* name, const char* count) {
      auto* item = new TKRTreeItem(parent, "", name);
      if (*count) item->GetValue(1)->GetTextContainer()->SetText(count);
      return item;
    };
    TKRTreeItem* docs = row(tree, "Документы", "3");
    TKRTreeItem* bills = row(docs, "Счета", "12");
    row(docs, "Акты", "4");
    TKRTreeItem* archive = row(docs, "Архив", "");
    row(archive, "2024", "7");
    row(tree, "Склад", "1");
    auto* check = new TKRCustomLogicItem(tree, "tree_check", "Проверено");
    check->SetChecked(true);
    auto* radio = new TKRRadioItem(tree, "Вариант", 0);
    radio->SetChecked(true);
    docs->SetExpanded(true);
    tree->EndUpdate();
    tree->SelectItem(bills);
    tree->SetFocus();
  });
}

// The list open below the combo box with "Февраль" highlighted.
TEST_F(TreeGoldenTest, OpenComboBoxInBothSkins) {
  ExpectInBothSkins("combo_open_", [this] {
    auto* combo = new TKRComboBox(Host.get());
    combo->SetParent(Host.get());
    combo->SetBounds(20, 15, 150, 22);
    combo->AddStrings({"Январь", "Февраль", "Март", "Апрель"});
    combo->SetItemIndex(1);
    Run();
    combo->DropDown();
    Run();
    ASSERT_TRUE(combo->DroppedDown());
    EXPECT_EQ(combo->Popup()->BoundsRect().Top, 37);
    EXPECT_EQ(combo->List()->FirstSelected(), combo->Selected());
  });
}

}  // namespace
}  // namespace kr::test
