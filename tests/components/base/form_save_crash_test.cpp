// Crash safety of saving a form: a child process saves a form (a form entity with parts, packed
// as a form is saved) again and again, to the form store and, in the other case, to the form's
// override file, and is killed with SIGKILL at varied moments. After each kill the store must
// open without help and hold the last save that returned or the one under way, whole, and the
// form must open from it as that save's entity tree; the override file likewise, with no more
// than one half-written file left beside it.
//
// KR_CRASH_ROUNDS sets the number of rounds (25 by default); KR_CRASH_SEED repeats a run.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "components/base/form_entity.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/registry/keeper.h"
#include "form_save_crash_support.h"
#include "platform/codepage.h"
#include "runtime/scenario/entity_tree_record.h"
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
  std::uint32_t Acked = 0;     // the last save that returned (0: none yet)
  std::uint32_t Underway = 0;  // a save that began and did not return, 0 when none
};

void TakeLine(const std::string& line, TSaves& saves) {
  std::istringstream in(line);
  std::string kind;
  std::uint32_t n = 0;
  in >> kind >> n;
  if (kind == "W") {
    saves.Underway = n;
  } else if (kind == "A") {
    saves.Acked = n;
    saves.Underway = 0;
  }
}

// The entity tree as a text: class, hint and name of each entity, depth first.
std::string TreeText(TCustomScenarioEntity* entity) {
  auto* scenario = dynamic_cast<TScenarioEntity*>(entity);
  std::string text = std::string(entity->ClassType().ClassName()) + " [" +
                     (scenario ? scenario->UserHint() : std::string()) + "] " +
                     entity->IdentName() + "\n";
  for (int i = 0; i < entity->GetChildCount(); ++i) text += TreeText(entity->GetChild(i));
  return text;
}

struct TCrashCase {
  const char* Mode;
};

class FormSaveCrashTest : public test::TempFolderTest,
                          public ::testing::WithParamInterface<TCrashCase> {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    test::RegisterCrashFormClasses();
  }

  // The resource the folder holds now (nil when none), read as a fresh process would.
  TCellHolder Stored() {
    if (std::string(GetParam().Mode) == "file") {
      // As the program reads it: a replacement that the kill cut short is finished first.
      const std::string name = "Forms/" + FormUID(test::CrashFormGUID()) + ".fr";
      FinishFileReplacement(Path(name));
      if (!OnDisk(name)) return nullptr;
      const std::string bytes = ReadWholeFile(Path(name), kMaxCellSize);
      return TCellHolder(ReadCellFromBytes(bytes.data(), bytes.size()));
    }
    TFRConfManager configs(Path("Scenario.stg"), Path("Configs"));
    return TCellHolder(configs.ReadFormRecord(
        kFormRecordRes, MakeFormKey(test::kCrashFormType, test::CrashFormGUID()),
        configs.ActiveConfiguration()->GUID));
  }

  // The folder holds save `acked` or save `underway`, whole, and the form opens from it as that
  // save's tree. Answers the save it holds (0 for none or after a failure).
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
    std::uint32_t held = 0;
    for (std::uint32_t n : {saves.Acked, saves.Underway}) {
      if (n != 0 && SameCell(resource.get(), test::CrashFormResource(n).get())) held = n;
    }
    if (held == 0) {
      ADD_FAILURE() << "the stored form is neither save " << saves.Acked << " nor save "
                    << saves.Underway << " whole";
      return 0;
    }
    // The form opens from it as that save's tree.
    plat::TComponent owner;
    TCustomFormEntity* expected = test::MakeCrashForm(held, &owner);
    try {
      TCellHolder record(ZDecompressCell(resource.get()));
      CheckCellTreeBlock(record.get(), CellSize(record.get()));
      TObjMaker reader(TObjMaker::CreateOn, record.get(), false);
      std::uint8_t errors = 0;
      TCustomScenarioEntity* loaded =
          LoadEntity(reader, nullptr, errors, kLoadNoViews, &owner, nullptr, nullptr);
      EXPECT_EQ(0, errors);
      EXPECT_NE(nullptr, dynamic_cast<TCustomFormEntity*>(loaded));
      EXPECT_TEXT_EQ(TreeText(expected), TreeText(loaded));
    } catch (const plat::Exception& e) {
      ADD_FAILURE() << "the form does not load: " << plat::AnsiToUtf8(e.Message);
    }
    return held;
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
    saves.Acked = stored;
    saves.Underway = 0;
    std::string failure;
    ASSERT_TRUE(test::RunCrashChild(
        {test::kFormSaveCrashChild, Path(), GetParam().Mode, std::to_string(stored + 1)},
        killAfter, delayUs, [&](const std::string& line) { TakeLine(line, saves); }, failure))
        << failure;
    const std::uint32_t now = Verify(saves);
    if (HasFailure()) break;
    EXPECT_GE(now, stored) << "an older save came back";
    stored = now;
  }
  if (!HasFailure()) {
    EXPECT_GT(stored, 0u) << "no save was stored in any round";
  }
  if (std::string(GetParam().Mode) == "file" && !HasFailure()) {
    // Killed saves leave at most the one temporary file that the next save writes over.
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
