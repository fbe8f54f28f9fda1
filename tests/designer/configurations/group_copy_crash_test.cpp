// Crash safety of the group copy: a child process copies 50 forms with histories from the base
// configuration into an external configuration, as the group copy does, and packs that
// configuration's store; it is killed with SIGKILL at varied moments. After each kill the stores
// must open without help, every form the target lists must read whole (declaration, resources,
// history) and equal the base's form, every copy the child saw return must be listed, and the
// base configuration must be as it was.
//
// KR_CRASH_ROUNDS sets the number of rounds (8 by default); KR_CRASH_SEED repeats a run.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "group_copy_crash_support.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/string_list.h"
#include "runtime/convert/conv_map.h"
#include "storage/forms/form_conf_manager.h"
#include "storage/forms/form_declarations.h"
#include "support/build_paths.h"
#include "support/crash_child.h"
#include "support/temp_folder.h"

namespace kr {
namespace {

// The records of one form, in the order decl, res, history.
struct TFormRecords {
  TCellHolder Records[3];
};

class GroupCopyCrashTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::filesystem::create_directories(SystemPath("template"));
    std::string failure;
    bool prepared = false;
    ASSERT_TRUE(test::RunCrashChild(
        {test::kGroupCopyCrashChild, Path("template"), "prepare"}, 1000, 0,
        [&](const std::string& line) {
          std::istringstream in(line);
          std::string kind;
          in >> kind;
          if (kind != "P") return;
          in >> First >> Second;
          prepared = true;
        },
        failure))
        << failure;
    ASSERT_TRUE(prepared);
    TFRConfManager configs(Path("template/Scenario.stg"), Path("template/Forms"));
    Base = Read(configs, configs.BaseConfiguration()->GUID);
    ASSERT_EQ(static_cast<std::size_t>(test::kGroupCopyFormCount), Base.size());
    ASSERT_NE(nullptr, configs.ConfigurationByGUID(test::kGroupCopyTargetGUID));
  }

  // Every form the configuration lists for the two classes, each read whole; a form missing
  // a record fails the test.
  std::map<std::string, TFormRecords> Read(TFRConfManager& configs, const std::string& conf) {
    std::map<std::string, TFormRecords> forms;
    for (std::int32_t idt : {First, Second}) {
      plat::TStringList names;
      configs.ListFormRecords(kFormRecordDecl, idt, conf, names);
      for (int i = 0; i < names.Count(); ++i) {
        TGUID guid{};
        EXPECT_TRUE(HexToBytes16(names.Strings(i), &guid)) << names.Strings(i);
        const TFormKey key = MakeFormKey(idt, guid);
        TFormRecords& records = forms[std::to_string(idt) + "/" + names.Strings(i)];
        for (int kind : {kFormRecordDecl, kFormRecordRes, kFormRecordHistory}) {
          records.Records[kind].reset(configs.ReadFormRecord(kind, key, conf));
          EXPECT_NE(nullptr, records.Records[kind])
              << "form " << names.Strings(i) << " lacks record " << kind;
        }
        TFormDecl decl;
        decl.LoadFromRecord(records.Records[kFormRecordDecl].get());
        TFormHistory history;
        history.LoadFromRecord(records.Records[kFormRecordHistory].get());
        EXPECT_GT(history.Count(), 0) << names.Strings(i);
      }
    }
    return forms;
  }

  // The round's folder as the kill left it: opens, the target's forms whole and equal to the
  // base's, the base unchanged. Answers the number of forms the target lists.
  int Verify(const std::string& folder) {
    try {
      TFRConfManager configs(Path(folder + "/Scenario.stg"), Path(folder + "/Forms"));
      TFRConfiguration* target = configs.ConfigurationByGUID(test::kGroupCopyTargetGUID);
      if (!target) {
        ADD_FAILURE() << "the target configuration is gone";
        return 0;
      }
      const std::string base = configs.BaseConfiguration()->GUID;
      const std::map<std::string, TFormRecords> now = Read(configs, base);
      EXPECT_EQ(Base.size(), now.size()) << "the base's form count changed";
      for (const auto& [name, records] : Base) {
        auto found = now.find(name);
        if (found == now.end()) {
          ADD_FAILURE() << "the base lost form " << name;
          continue;
        }
        for (int kind = 0; kind < 3; ++kind) {
          EXPECT_TRUE(SameCell(records.Records[kind].get(), found->second.Records[kind].get()))
              << "the base's form " << name << " changed in record " << kind;
        }
      }
      const std::map<std::string, TFormRecords> copied = Read(configs, target->GUID);
      for (const auto& [name, records] : copied) {
        auto original = Base.find(name);
        if (original == Base.end()) {
          ADD_FAILURE() << "the target lists a form the base has not: " << name;
          continue;
        }
        for (int kind = 0; kind < 3; ++kind) {
          EXPECT_TRUE(SameCell(records.Records[kind].get(), original->second.Records[kind].get()))
              << "the copy of " << name << " differs in record " << kind;
        }
        const std::size_t slash = name.find('/');
        TGUID guid{};
        EXPECT_TRUE(HexToBytes16(name.substr(slash + 1), &guid));
        const TFormKey key = MakeFormKey(std::stoi(name.substr(0, slash)), guid);
        EXPECT_EQ(kHistoriesEqual,
                  CompareFormHistories(*configs.BaseConfiguration(), *target, key))
            << name;
      }
      return static_cast<int>(copied.size());
    } catch (const plat::Exception& e) {
      ADD_FAILURE() << "the stores do not open: " << plat::AnsiToUtf8(e.Message);
    }
    return 0;
  }

  std::int32_t First = 0, Second = 0;
  std::map<std::string, TFormRecords> Base;
};

TEST_F(GroupCopyCrashTest, KilledCopyAndPackLeaveWholeFormsAndTheSourceUnchanged) {
  const std::uint32_t rounds = test::EnvNumber("KR_CRASH_ROUNDS", 8);
  const std::uint32_t seed = test::EnvNumber("KR_CRASH_SEED", std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with KR_CRASH_SEED=" +
               std::to_string(seed) + ")");
  std::mt19937 random(seed);
  bool packed = false;
  for (std::uint32_t round = 1; round <= rounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string folder = "round" + std::to_string(round);
    std::filesystem::copy(SystemPath("template"), SystemPath(folder),
                          std::filesystem::copy_options::recursive);
    // Kills land while the child starts, among the copies (the line count ends on a copy), in
    // the packing, or never (after the last line).
    const int lines = test::kGroupCopyFormCount + 3;
    const int killAfter = round == rounds ? lines + 1 : static_cast<int>(random() % (lines + 1));
    const unsigned delayUs = random() % 2 == 0 ? random() % 500 : random() % 5000;
    int acked = 0;
    bool done = false;
    std::string failure;
    ASSERT_TRUE(test::RunCrashChild(
        {test::kGroupCopyCrashChild, Path(folder), "copy"}, killAfter, delayUs,
        [&](const std::string& line) {
          std::istringstream in(line);
          std::string kind;
          in >> kind;
          if (kind == "C") in >> acked;
          if (kind == "D") done = true;
        },
        failure))
        << failure;
    const int listed = Verify(folder);
    EXPECT_GE(listed, acked) << "a copy that returned is not listed";
    if (done) {
      EXPECT_EQ(test::kGroupCopyFormCount, listed);
      packed = true;
    }
    std::filesystem::remove_all(SystemPath(folder));
  }
  if (!HasFailure()) EXPECT_TRUE(packed) << "no round copied and packed to the end";
}

}  // namespace
}  // namespace kr
