// Crash safety of saving a form: a child process saves a form's resource again and again, to the
// form store and, in the other case, to the form's override file, and is killed with SIGKILL at
// varied moments. After each kill the store must open without help and hold the last save that
// returned or the one under way, whole; the override file likewise, with no half-written file
// left beside it.
//
// KR_CRASH_ROUNDS sets the number of rounds (25 by default); KR_CRASH_SEED repeats a run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/registry/keeper.h"
#include "form_save_crash_support.h"
#include "platform/codepage.h"
#include "storage/blob/blob_file_io.h"
#include "storage/forms/form_conf_manager.h"
#include "support/build_paths.h"
#include "support/crash_child.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

// What the parent learned from the child's lines.
struct TSaves {
  std::uint32_t Acked = 0;     // the last save that returned
  std::uint32_t Underway = 0;  // a save that began and did not return, 0 when none
};

void TakeLine(const std::string& line, TSaves& saves) {
  std::istringstream in(line);
  std::string kind;
  std::uint32_t n = 0;
  in >> kind >> n;
  if (kind == "S") {
    saves.Acked = n;
    saves.Underway = 0;
  } else if (kind == "W") {
    saves.Underway = n;
  } else if (kind == "A") {
    saves.Acked = n;
    saves.Underway = 0;
  }
}

struct TCrashCase {
  const char* Mode;
};

class FormSaveCrashTest : public test::TempFolderTest,
                          public ::testing::WithParamInterface<TCrashCase> {
 protected:
  // The resource the folder holds now (nil when none), read as a fresh process would.
  TCellHolder Stored() {
    const std::string mode = GetParam().Mode;
    if (mode == "file") {
      // As the program reads it: a replacement that the kill cut short is finished first.
      const std::string file = Path("Forms/" + FormUID(test::CrashFormGUID()) + ".fr");
      FinishFileReplacement(file);
      if (!OnDisk("Forms/" + FormUID(test::CrashFormGUID()) + ".fr")) return nullptr;
      const std::string bytes = ReadWholeFile(file, kMaxCellSize);
      return TCellHolder(ReadCellFromBytes(bytes.data(), bytes.size()));
    }
    TFRConfManager configs(Path("Scenario.stg"), Path("Configs"));
    return TCellHolder(configs.ReadFormRecord(
        kFormRecordRes, MakeFormKey(test::kCrashFormType, test::CrashFormGUID()),
        configs.ActiveConfiguration()->GUID));
  }

  // The folder holds save `acked` or save `underway`, whole. Answers the save it holds (0 for
  // none or after a failure).
  std::uint32_t Verify(const TSaves& saves) {
    TCellHolder resource;
    try {
      resource = Stored();
    } catch (const plat::Exception& e) {
      ADD_FAILURE() << "the saved form does not open: " << plat::AnsiToUtf8(e.Message);
      return 0;
    }
    if (!resource) {
      EXPECT_EQ(0u, saves.Acked) << "save " << saves.Acked << " returned, and nothing is stored";
      return 0;
    }
    EXPECT_EQ(17, CellKind(resource.get()));
    TCellHolder record;
    try {
      record.reset(ZDecompressCell(resource.get()));
      CheckCellTreeBlock(record.get(), CellSize(record.get()));
    } catch (const plat::Exception& e) {
      ADD_FAILURE() << "the stored resource is damaged: " << plat::AnsiToUtf8(e.Message);
      return 0;
    }
    TObjMaker reader(TObjMaker::CreateOn, record.get(), false);
    const auto n = static_cast<std::uint32_t>(reader.ReadInteger(2));
    EXPECT_TRUE(n == saves.Acked || (saves.Underway != 0 && n == saves.Underway))
        << "stored save " << n << ", last returned " << saves.Acked << ", under way "
        << saves.Underway;
    TCellHolder expected = test::CrashFormRecord(n);
    EXPECT_TRUE(CellSize(expected.get()) == CellSize(record.get()) &&
                std::memcmp(expected.get(), record.get(), CellSize(record.get())) == 0)
        << "save " << n << " is not whole";
    return n;
  }
};

TEST_P(FormSaveCrashTest, KilledSaveLeavesTheOldFormOrTheNewOneWhole) {
  const std::uint32_t rounds = test::EnvNumber("KR_CRASH_ROUNDS", 25);
  const std::uint32_t seed = test::EnvNumber("KR_CRASH_SEED", std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with KR_CRASH_SEED=" +
               std::to_string(seed) + ")");
  std::mt19937 random(seed);
  TSaves saves;
  std::uint32_t stored = 0;
  for (std::uint32_t round = 1; round <= rounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Some kills land while the child opens the store; most land just after a save began (an
    // even line count ends on "W"), a short while into it.
    const int killAfter = random() % 8 == 0 ? 0 : 2 * (1 + static_cast<int>(random() % 20));
    const unsigned delayUs = random() % 2 == 0 ? random() % 400 : random() % 4000;
    std::string failure;
    ASSERT_TRUE(test::RunCrashChild({test::kFormSaveCrashChild, Path(), GetParam().Mode},
                                    killAfter, delayUs,
                                    [&](const std::string& line) { TakeLine(line, saves); },
                                    failure))
        << failure;
    const std::uint32_t now = Verify(saves);
    if (HasFailure()) break;
    EXPECT_GE(now, stored) << "an older save came back";
    stored = now;
  }
  if (!HasFailure()) EXPECT_GT(stored, 0u) << "no save was stored in any round";
  if (std::string(GetParam().Mode) == "file" && !HasFailure()) {
    // Killed saves leave no temporary files behind to pile up.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(SystemPath("Forms")))
      names.push_back(entry.path().filename().string());
    EXPECT_LE(names.size(), 2u) << "files in Forms: " << ::testing::PrintToString(names);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FormSaveCrashTest,
                         ::testing::Values(TCrashCase{"store"}, TCrashCase{"file"}),
                         [](const auto& info) { return std::string(info.param.Mode); });

}  // namespace
}  // namespace kr
