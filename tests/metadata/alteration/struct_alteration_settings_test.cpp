// The reduction table's settings file: modes read by row number, a missing file keeping the
// defaults, a damaged one refused as a whole.
#include <gtest/gtest.h>

#include <string>

#include "foundation/registry/container_index_keeper.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/alteration/struct_alteration.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

class ReductionSettings : public test::TempFolderTest {
 protected:
  // A settings file: per (kind, row) the two items; an empty value leaves the item out. With
  // completeTables every row is first written with its default modes.
  struct TRow {
    int Kind;
    int Row;
    TKeeperValue Mode0;
    TKeeperValue Mode1;
  };
  std::string Write(const std::string& name, std::initializer_list<TRow> rows,
                    bool completeTables = true) {
    TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
    TPropMan defaults;
    if (completeTables) {
      // Every row present with its default modes, so that the file is whole.
      for (int kind = 1; kind <= 2; ++kind) {
        const TMeta& table =
            kind == 1 ? static_cast<const TMeta&>(*defaults.TypeProps) : *defaults.AttrProps;
        for (int n = 1; n <= table.PropCount(); ++n) {
          keeper.BeginChild(kind, n);
          keeper.SetItemValue(1, static_cast<std::int32_t>(table.PropAt(n)->GetLevel(0)));
          keeper.SetItemValue(2, static_cast<std::int32_t>(table.PropAt(n)->GetLevel(1)));
          keeper.EndChild();
        }
      }
    }
    for (const TRow& row : rows) {
      keeper.BeginChild(row.Kind, row.Row);
      if (!row.Mode0.IsEmpty()) keeper.SetItemValue(1, row.Mode0);
      if (!row.Mode1.IsEmpty()) keeper.SetItemValue(2, row.Mode1);
      keeper.EndChild();
    }
    keeper.SaveToFile(Path(name));
    return Path(name);
  }

  static void ExpectSameLevels(const TMeta& expected, const TMeta& actual) {
    ASSERT_EQ(expected.PropCount(), actual.PropCount());
    for (int n = 1; n <= actual.PropCount(); ++n) {
      EXPECT_EQ(expected.PropAt(n)->GetLevel(0), actual.PropAt(n)->GetLevel(0)) << n;
      EXPECT_EQ(expected.PropAt(n)->GetLevel(1), actual.PropAt(n)->GetLevel(1)) << n;
    }
  }
  static void ExpectDefaults(const TPropMan& table) {
    TPropMan defaults;
    ExpectSameLevels(*defaults.TypeProps, *table.TypeProps);
    ExpectSameLevels(*defaults.AttrProps, *table.AttrProps);
  }
};

TEST_F(ReductionSettings, RowsAreTakenByNumberFromBothTables) {
  const std::string file = Write("PropsReductionSettings.xml",
                                 {{1, 3, std::int32_t{3}, std::int32_t{1}},
                                  {2, 1, std::int32_t{2}, std::int32_t{0}},
                                  {2, 29, std::int16_t{1}, std::int16_t{1}}});  // kept as texts
  TPropMan table;
  table.LoadReductionSettings(file);
  EXPECT_EQ(3, table.TypeProps->LevelOf("Exactness", 0));
  EXPECT_EQ(1, table.TypeProps->LevelOf("Exactness", 1));
  EXPECT_EQ(2, table.AttrProps->LevelOf("Name", 0));
  EXPECT_EQ(0, table.AttrProps->LevelOf("Name", 1));
  EXPECT_EQ(1, table.AttrProps->LevelOf("GUID", 0));
  EXPECT_EQ(1, table.AttrProps->LevelOf("GUID", 1));
  EXPECT_EQ(1, table.AttrProps->LevelOf("Physic", 1));  // untouched rows keep their levels
}

TEST_F(ReductionSettings, AMissingOrEmptyFileKeepsTheDefaults) {
  TPropMan table;
  table.LoadReductionSettings(Path("нет такого.xml"));
  ExpectDefaults(table);
  const std::string empty = Write("empty.xml", {}, false);
  table.LoadReductionSettings(empty);
  ExpectDefaults(table);
}

TEST_F(ReductionSettings, ADamagedFileIsRefusedWholeAndLoggedByTheAlteration) {
  struct Case {
    const char* name;
    TRow row;
  } cases[] = {
      {"mode out of range", {2, 5, std::int32_t{7}, std::int32_t{1}}},
      {"negative mode", {1, 2, std::int32_t{-1}, std::int32_t{1}}},
      {"text that is no number", {2, 5, "три", std::int32_t{1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first rows are good: a table must not keep half a file.
    TRow row = c.row;
    const std::string file = Write("bad.xml", {{1, 3, std::int32_t{3}, std::int32_t{1}}});
    {
      TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
      keeper.LoadFromFile(file);
      keeper.BeginChild(row.Kind, row.Row);
      if (!row.Mode0.IsEmpty()) keeper.SetItemValue(1, row.Mode0);
      if (!row.Mode1.IsEmpty()) keeper.SetItemValue(2, row.Mode1);
      keeper.EndChild();
      keeper.SaveToFile(file);
    }
    TPropMan table;
    EXPECT_THROW(table.LoadReductionSettings(file), std::exception);
    ExpectDefaults(table);
    EXPECT_FALSE(LoadReductionTable(table, file));
    ExpectDefaults(table);
  }
  // Only the type rows: the attribute rows are missing, and the good type rows are not kept.
  {
    TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
    TPropMan defaults;
    for (int n = 1; n <= defaults.TypeProps->PropCount(); ++n) {
      keeper.BeginChild(1, n);
      keeper.SetItemValue(1, std::int32_t{3});
      keeper.SetItemValue(2, std::int32_t{3});
      keeper.EndChild();
    }
    keeper.SaveToFile(Path("types only.xml"));
    TPropMan table;
    EXPECT_FALSE(LoadReductionTable(table, Path("types only.xml")));
    ExpectDefaults(table);
  }
  // Not a cell tree at all.
  Put("garbage.xml", "<?xml version=\"1.0\"?><Top/>");
  TPropMan table;
  EXPECT_FALSE(LoadReductionTable(table, Path("garbage.xml")));
  ExpectDefaults(table);
}

}  // namespace
}  // namespace kr
