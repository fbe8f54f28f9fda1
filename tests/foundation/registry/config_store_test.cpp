/*
 * Checks that a config store keeps cells by name in a registry file, under a key of its own below
 * "Config\Store". The fixture fills a fresh file through a TRegistry, then opens it through the
 * global functions that the stores work on. The tests cover round trips, values that were not
 * written as cells, equal cells that cause no write, and the errors raised for a wrong kind or a
 * closed registry.
 */
#include "foundation/registry/config_store.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/registry/registry.h"
#include "platform/paths.h"
#include "support/text_print.h"

namespace kr {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class ConfigStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kr_config_store_test_XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern must be a writable array and is copied to
    // dir_ only afterwards.
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    dir_ = pattern;
    // A string and an integer value in the store "S", written into the file opened alone (the
    // access layer writes only cells).
    {
      // The enclosing block ends this object's life before the same file is opened through the
      // global functions.
      TRegistry registry(nullptr, "");
      registry.FileName = Path();
      ASSERT_TRUE(registry.Open());
      const std::int32_t key = registry.CreateKey(0, "Config\\Store\\S");
      ASSERT_TRUE(registry.WriteString(key, "str", "строка"));
      ASSERT_TRUE(registry.WriteInteger(key, "int", -7));
      ASSERT_TRUE(registry.CreateKey(key, "subkey") >= 0);
    }
    ASSERT_TRUE(OpenRegistryFile(Path(), 0));
  }
  void TearDown() override {
    // Also runs after a test that closed the file itself, so it must cope with no file being open.
    CloseRegistryFile();
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the teardown.
    fs::remove_all(dir_, ec);
  }

  std::string Path() const { return plat::FromSystemPath(dir_) + "/kr.krr"; }
  Bytes Read() const {
    std::ifstream in(dir_ + "/kr.krr", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
};

TEST_F(ConfigStoreTest, CellsRoundTrip) {
  {
    TConfigStore store("Forms");
    // A name that was never written reads as null and raises nothing.
    EXPECT_EQ(nullptr, store.ReadCell("size"));
    store.WriteCell("size", PairToCell(640, 480));
    store.WriteCell("title", StringToCell("Окно"));
    PConstCell size = store.ReadCell("size");
    ASSERT_NE(nullptr, size);
    std::int32_t w = 0, h = 0;
    CellToPair(size, w, h);
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
  }
  // Another store object over the same name sees them; they lie under "Config\Store\Forms".
  TConfigStore again("Forms");
  EXPECT_TEXT_EQ("Окно", CellToString(again.ReadCell("title")));
  // Goes past the store to the access layer, which proves where the values lie, not just that two
  // stores agree.
  const std::int32_t key = RegIntOpenKey(0, "Config\\Store\\Forms");
  ASSERT_GE(key, 0);
  EXPECT_TRUE(RegIntIsValue(key, "title"));
  RegIntCloseKey(key);
}

TEST_F(ConfigStoreTest, StringsAndIntegersReadAsCells) {
  TConfigStore store("S");
  PConstCell str = store.ReadCell("str");
  ASSERT_NE(nullptr, str);
  EXPECT_EQ(kCellStr, CellKind(str));
  EXPECT_TEXT_EQ("строка", CellToString(str));
  PConstCell integer = store.ReadCell("int");
  ASSERT_NE(nullptr, integer);
  EXPECT_EQ(-7, CellToInteger(integer));
  EXPECT_EQ(nullptr, store.ReadCell("subkey"));  // a key is not a value
  EXPECT_EQ(nullptr, store.ReadCell("none"));
}

TEST_F(ConfigStoreTest, AnEqualCellIsNotWrittenAgain) {
  TConfigStore store("S");
  store.WriteCell("c", StringToCell("same"));
  // The whole file is compared, so a rewrite that changed even one byte would show.
  const Bytes before = Read();
  store.WriteCell("c", StringToCell("same"));
  // The stored value is a plain integer, not a cell, yet it compares equal, so the call neither
  // writes nor raises; the next test shows that 8 in its place does raise.
  store.WriteCell("int", IntegerToCell(-7));  // equal to the integer value
  EXPECT_EQ(before, Read());
  store.WriteCell("c", StringToCell("other"));
  // The file is read while the registry is still open, so the new cell must have reached it
  // already.
  EXPECT_NE(before, Read());
  EXPECT_EQ("other", CellToString(store.ReadCell("c")));
}

TEST_F(ConfigStoreTest, ACellOverAValueOfAnotherKindFails) {
  TConfigStore store("S");
  EXPECT_THROW_MSG(store.WriteCell("int", IntegerToCell(8)), ERegistry,
                   "Не удалось записать ячейку");
  EXPECT_THROW_MSG(store.WriteCell("str", StringToCell("x")), ERegistry,
                   "Не удалось записать ячейку");
  // The refused write leaves the old value in place.
  EXPECT_EQ(-7, CellToInteger(store.ReadCell("int")));
}

TEST_F(ConfigStoreTest, ALinkIsNoValueKindOfTheStore) {
  // The link is made through a TRegistry of its own, so the shared file is closed first and opened
  // again afterwards.
  CloseRegistryFile();
  {
    TRegistry registry(nullptr, "");
    registry.FileName = Path();
    ASSERT_TRUE(registry.Open());
    ASSERT_TRUE(registry.CreateLink(registry.OpenKey(0, "Config\\Store\\S"), "L", "reg\\x"));
  }
  ASSERT_TRUE(OpenRegistryFile(Path(), 0));
  TConfigStore store("S");
  // Unlike a subkey, which reads as null, a link raises; writing over it gives this same message
  // and not the one for a failed write.
  EXPECT_THROW_MSG(store.ReadCell("L"), EKRException, "Неизвестный тип значения");
  EXPECT_THROW_MSG(store.WriteCell("L", IntegerToCell(1)), EKRException,
                   "Неизвестный тип значения");
}

TEST_F(ConfigStoreTest, WithoutARegistryTheStoreRaises) {
  CloseRegistryFile();
  // Creating the store works without a registry; the error comes with the first access, and even a
  // read reports that the key could not be created.
  TConfigStore store("S");
  EXPECT_THROW_MSG(store.ReadCell("x"), ERegistry, "Не удалось создать ключ");
  EXPECT_THROW_MSG(store.WriteCell("x", IntegerToCell(1)), ERegistry, "Не удалось создать ключ");
}

}  // namespace
}  // namespace kr
