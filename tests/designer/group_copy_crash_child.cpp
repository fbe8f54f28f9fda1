// The group copy crash test's child: over the small object model and a form store in a folder,
// "prepare" writes 50 forms with histories into the base configuration and makes the external
// configuration the copies go to; "copy" copies every form as the group copy does and packs the
// target's store, until the parent kills it. It writes one line to its standard output per step,
// which the parent reads:
//
//   P <idt> <idt>   (prepare) done: the two classes the forms belong to
//   S               (copy) started: the model and the stores are open
//   C <n>           (copy) form n has been copied (n counts from 1)
//   K               (copy) the target's store is being packed
//   D               (copy) done
//
// Usage: group_copy_crash_child <folder> prepare|copy. The folder becomes the base folder: the
// main store is "<folder>/Scenario.stg", the external configuration's file is in "<folder>/Forms".
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "designer/configurations/group_copy.h"
#include "foundation/base/utils.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/cells/obj_maker.h"
#include "group_copy_crash_support.h"
#include "om_model.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "storage/forms/form_conf_manager.h"
#include "storage/forms/form_declarations.h"
#include "tests/support/crash_line.h"

namespace {

using namespace kr;
using namespace kr::test;

void Emit(const std::string& line) { EmitCrashLine(line); }

// Text of 1251 letters, poorly compressible, so that resources span many blocks of the store.
std::string Letters(std::mt19937& random, std::uint32_t longest) {
  std::string text(1 + random() % longest, ' ');
  for (char& c : text) c = static_cast<char>(0xC0 + random() % 64);
  return text;
}

void Prepare(TOmModel& model) {
  TFRConfManager& configs = *OMGlobal().FormConfigs();
  const std::string base = configs.BaseConfiguration()->GUID;
  for (int i = 0; i < kGroupCopyFormCount; ++i) {
    const TFormKey key = GroupCopyFormKey(i, model.Client, model.Order);
    std::mt19937 random(static_cast<std::uint32_t>(i) * 2654435761u + 7u);
    TFormDecl decl;
    decl.GUID = key.FormGUID;
    decl.Name = "Форма " + std::to_string(i + 1);
    decl.FormType = ftClass;
    decl.FormKind = i % 3 == 0 ? fkList : fkObject;
    decl.Created = 46000 + i;
    TCellHolder declCell(decl.SaveToRecord());
    TObjMaker maker(TObjMaker::CreateNew);
    maker.WriteString(1, decl.Name);
    maker.WriteString(2, Letters(random, 20000));
    TCellHolder tree(maker.DetachTree(true));
    TCellHolder resource(ZCompressCell(tree.get(), kCellZip));
    TFormHistory history;
    for (int j = 0; j <= i % 5; ++j)
      history.Add(std::make_unique<TFormHistoryRec>("admin", i * 10 + j, 46000.0 + j));
    TCellHolder historyCell(history.SaveToRecord());
    configs.WriteFormRecord(kFormRecordRes, key, base, resource.get());
    configs.WriteFormRecord(kFormRecordHistory, key, base, historyCell.get());
    configs.WriteFormRecord(kFormRecordDecl, key, base, declCell.get());
  }
  auto target = std::make_unique<TFRConfiguration>();
  target->GUID = kGroupCopyTargetGUID;
  target->ParentGUID = base;
  target->Name = "Внешняя";
  target->Type = 1;
  configs.AddConfiguration(std::move(target));
  Emit("P " + std::to_string(model.Client) + " " + std::to_string(model.Order));
}

void Copy() {
  TOMGlobal& global = OMGlobal();
  TFRConfManager& configs = *global.FormConfigs();
  // The forms are the base configuration's, as the group copy of a designer working there sees
  // them.
  configs.SetActiveConfiguration(configs.BaseConfiguration());
  global.ResetFormCaches();
  TFRConfiguration* target = configs.ConfigurationByGUID(kGroupCopyTargetGUID);
  if (!target) throw std::runtime_error("no target configuration");
  TFormAddrList forms;
  TOMType* type = nullptr;
  while (global.NextType(type)) {
    if (!type) continue;
    for (int n = 1; n <= type->FormCount(); ++n) {
      TOMForm* form = type->FormAt(n);
      TOMForm* declaring = form ? form->DeclaringForm() : nullptr;
      if (declaring) forms.Add(*declaring->FormAddr());
    }
  }
  std::vector<const TOMFormAddr*> marked;
  for (int i = 0; i < forms.Count(); ++i) marked.push_back(&forms.At(i));
  Emit("S");
  CopyFormsToConfiguration(marked, kGroupCopyTargetGUID,
                           [](int, const std::string&) { return true; },
                           [](int count) { Emit("C " + std::to_string(count)); });
  Emit("K");
  target->Store()->Pack();
  Emit("D");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "prepare") != 0 && std::strcmp(argv[2], "copy") != 0)) {
    std::fprintf(stderr, "usage: group_copy_crash_child <folder> prepare|copy\n");
    return 2;
  }
  if (::chdir(argv[1]) != 0) {
    std::perror("group_copy_crash_child: chdir");
    return 2;
  }
  try {
    TOmModel model;
    OMGlobal().OpenWithStore(model.mc.get(), 0, "", "Scenario.stg", "Forms");
    if (std::strcmp(argv[2], "prepare") == 0) {
      Prepare(model);
    } else {
      Copy();
    }
    OMGlobal().Close();
    return 0;
  } catch (const plat::Exception& e) {
    std::fprintf(stderr, "group_copy_crash_child: %s\n", plat::AnsiToUtf8(e.Message).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "group_copy_crash_child: %s\n", plat::AnsiToUtf8(e.what()).c_str());
  }
  return 1;
}
