/*
 * Checks the storage of old forms without running a conversion: how a configuration record loads,
 * and one sequence of writing, listing, reading and deleting that is applied alike to the file
 * store and the registry store. That sequence goes through the common base class, so both stores
 * must answer each step in the same way.
 */
#include <gtest/gtest.h>

#include <string>

#include "convert_fixture.h"
#include "storage/base/component_saver.h"

namespace kr::test {
namespace {

class OldFormsTest : public ConvertTest {};

// Each record pairs a good "GUID" of "B" with one value of the wrong type. GUID and Type must
// still be "A" and 1 after the throw, so a load may change the object only once the whole record
// has proved readable.
TEST_F(OldFormsTest, DamagedConfigurationRecordRaisesAndChangesNothing) {
  struct Case {
    const char* what;
    const char* key;
    PCell value;
  };
  const Case cases[] = {
      {"type as text", "Type", StringToCell("1")},
      {"name as number", "Name", IntegerToCell(7)},
      {"version as text", "Version", StringToCell("x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TObjMaker maker(TObjMaker::CreateNew);
    StoreKeyedValue(maker, "GUID", StringToCell("B"));
    StoreKeyedValue(maker, c.key, c.value);
    TCellHolder record(maker.DetachTree(true));
    TFROldConfiguration configuration;
    configuration.GUID = "A";
    configuration.Type = 1;
    EXPECT_ANY_THROW(configuration.LoadFromRecord(record.get()));
    EXPECT_EQ(configuration.GUID, "A");
    EXPECT_EQ(configuration.Type, 1);
  }
}

TEST_F(OldFormsTest, StoresListTheirConfigurationsAndKeepTheirRecords) {
  TFROldStoreZQSS file(Path("old.stg"));
  TFROldStoreReg registry("Scenario");
  for (TFROldStoreCustom* store : {static_cast<TFROldStoreCustom*>(&file),
                                   static_cast<TFROldStoreCustom*>(&registry)}) {
    SCOPED_TRACE(store == &file ? "file" : "registry");
    PutOldConfiguration(*store, "A", "Альфа", 1);
    PutOldConfiguration(*store, "B", "Бета", 0);
    PutOldRes(*store, "A", Model.Client, 2, OldRecord({{Model.Client, 1}}));
    // Both stores refuse a configuration key holding "_" or "\", and the count of 2 below shows
    // that the refused configuration left no entry.
    EXPECT_ANY_THROW(PutOldConfiguration(*store, "C_D", "", 0));
    EXPECT_ANY_THROW(PutOldRes(*store, "A\\B", Model.Client, 1, OldRecord({})));

    plat::TStringList names;
    store->ListConfigurations(names);
    ASSERT_EQ(names.Count(), 2);
    std::unique_ptr<TFROldConfiguration> a = store->ReadConfiguration("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Name, "Альфа");
    EXPECT_EQ(a->ParentGUID, "Forms");
    EXPECT_EQ(a->Type, 1);
    // PutOldConfiguration sets no version, so an old configuration reads back as 0.
    EXPECT_EQ(a->Version, 0);
    EXPECT_EQ(store->ReadConfiguration("Z"), nullptr);

    EXPECT_TRUE(store->ResExists(Model.Client, 2, "A"));
    EXPECT_FALSE(store->ResExists(Model.Client, 2, "B"));
    EXPECT_FALSE(store->ResExists(Model.Client, 1, "A"));
    TCellHolder res(store->ReadRes(Model.Client, 2, "A"));
    ASSERT_TRUE(res);
    ASSERT_EQ(Addrs(res.get()).size(), 1u);
    EXPECT_EQ(Addrs(res.get())[0].Index, 1);
    EXPECT_EQ(store->ReadRes(Model.Client, 3, "A"), nullptr);

    store->DeleteRes(Model.Client, 2, "A");
    EXPECT_FALSE(store->ResExists(Model.Client, 2, "A"));
    // A must stay listed although its one form record has just been deleted.
    store->DeleteConfiguration("B");
    names.Clear();
    store->ListConfigurations(names);
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(names.Strings(0), "A");
  }
}

}  // namespace
}  // namespace kr::test
