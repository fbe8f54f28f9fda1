// The interface options' settings: written on apply under "TInterfaceOptsPlugin" in the
// registry's configuration store, read at start; stored names that are gone and values of the
// wrong kind leave the standard skin and the drag setting alone.
#include "ui/skins/interface_opts.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "support/temp_folder.h"
#include "support/text_print.h"
#include "ui/controls/panel.h"
#include "ui/skins/skin_tools.h"

namespace kr {
namespace {

class TOptsChangeCounter : public TObject {
 public:
  void Changed(TObject*, std::intptr_t) { ++Count; }
  int Count = 0;
};

class InterfaceOptsTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    OpenRegistry();
    SkinManager().ChangeSignal().Connect(SignalHandler<&TOptsChangeCounter::Changed>(&Changes));
  }
  void TearDown() override {
    SkinManager().ChangeSignal().DisconnectObject(&Changes);
    SkinManager().SelectSkin("Стандартный");
    SetOutlineDrag(false);
    CloseRegistryFile();
    TempFolderTest::TearDown();
  }
  void OpenRegistry() { ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0)); }
  // The program stops and starts again: the registry file is closed and opened anew, and the
  // settings are back at their start values.
  void Restart() {
    CloseRegistryFile();
    OpenRegistry();
    SkinManager().SelectSkin("Стандартный");
    SetOutlineDrag(false);
    Changes.Count = 0;
  }
  static std::string StoredHex(std::string_view name) {
    TConfigStore store("TInterfaceOptsPlugin");
    return CellToHex(store.ReadCell(name));
  }
  static void Store(std::string_view name, PCell cell) {
    TConfigStore("TInterfaceOptsPlugin").WriteCell(name, cell);
  }

  TOptsChangeCounter Changes;
};

TEST_F(InterfaceOptsTest, WrittenOnApplyAndInEffectAfterARestart) {
  SkinManager().SelectSkin("Легкий");
  SetOutlineDrag(true);
  WriteInterfaceOpts();
  // "Skin": a STR cell of the name and its zero; "SimpleDrag": a BOOL cell holding -1.
  EXPECT_EQ("0b000008cbe5e3eae8e900", StoredHex("Skin"));
  EXPECT_EQ("08000005ffffffff", StoredHex("SimpleDrag"));

  Restart();
  ReadInterfaceOpts();
  EXPECT_TEXT_EQ("Легкий", SkinManager().GetCurrentName());
  EXPECT_TRUE(OutlineDrag());
  EXPECT_EQ(1, Changes.Count);

  // Back to the standard skin without outline dragging.
  SkinManager().SelectSkin("Стандартный");
  SetOutlineDrag(false);
  WriteInterfaceOpts();
  EXPECT_EQ("0800000500000000", StoredHex("SimpleDrag"));
  Restart();
  SetOutlineDrag(true);
  ReadInterfaceOpts();
  EXPECT_TEXT_EQ("Стандартный", SkinManager().GetCurrentName());
  EXPECT_FALSE(OutlineDrag());
  EXPECT_EQ(0, Changes.Count);  // the stored skin is the current one: nothing made, nothing fired
}

TEST_F(InterfaceOptsTest, StoredSkinThatIsGoneKeepsTheStandardOne) {
  Store("Skin", StringToCell("Синий"));
  SetOutlineDrag(true);
  TSkinCustom* before = SkinManager().CurrentSkin();
  ReadInterfaceOpts();
  EXPECT_EQ(before, SkinManager().CurrentSkin());
  EXPECT_TEXT_EQ("Стандартный", SkinManager().GetCurrentName());
  EXPECT_TRUE(OutlineDrag());  // no "SimpleDrag": the setting stays
  EXPECT_EQ(0, Changes.Count);
}

TEST_F(InterfaceOptsTest, NothingStoredOrWrongKindsChangeNothing) {
  TSkinCustom* before = SkinManager().CurrentSkin();
  ReadInterfaceOpts();
  EXPECT_EQ(before, SkinManager().CurrentSkin());
  EXPECT_FALSE(OutlineDrag());

  Store("Skin", IntegerToCell(5));
  Store("SimpleDrag", StringToCell("да"));
  EXPECT_NO_THROW(ReadInterfaceOpts());
  EXPECT_EQ(before, SkinManager().CurrentSkin());
  EXPECT_FALSE(OutlineDrag());
  EXPECT_EQ(0, Changes.Count);
}

}  // namespace
}  // namespace kr
