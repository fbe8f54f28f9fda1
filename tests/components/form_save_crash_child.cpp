// The form-save crash test's child: saves a form again and again (a form entity with parts,
// packed as a form is saved), to the form store of a folder or to the form's override file, until
// the parent kills it. It writes one line to its standard output per step, which the parent
// reads:
//
//   S          started: the store is open (or, for the override file, nothing to open)
//   W <n>      save n begins
//   A <n>      save n returned
//
// Usage: form_save_crash_child <folder> store|file <first n>. The folder becomes the base folder:
// the store is "<folder>/Scenario.stg" with its configurations in "<folder>/Configs", the
// override file goes to "<folder>/Forms".
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "foundation/cells/obj_maker.h"
#include "foundation/files/engine_paths.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "runtime/omui/form_files.h"
#include "storage/forms/form_conf_manager.h"
#include "form_save_crash_support.h"
#include "tests/support/crash_line.h"

namespace {

using namespace kr;
using namespace kr::test;

void Emit(const std::string& line) { kr::test::EmitCrashLine(line); }

int Run(const std::string& mode, std::uint32_t n) {
  const TFormKey key = MakeFormKey(kCrashFormType, CrashFormGUID());
  if (mode == "file") {
    Emit("S");
    for (;; ++n) {
      Emit("W " + std::to_string(n));
      WriteFormOverrideFile(CrashFormGUID(), CrashFormResource(n).release());
      Emit("A " + std::to_string(n));
    }
  }
  TFRConfManager configs(JoinPath(BaseFolder(), "Scenario.stg"), JoinPath(BaseFolder(), "Configs"));
  const std::string conf = configs.ActiveConfiguration()->GUID;
  Emit("S");
  for (;; ++n) {
    Emit("W " + std::to_string(n));
    // As a form's resource is stored: the record, then its history entry.
    TCellHolder resource = CrashFormResource(n);
    configs.WriteFormRecord(kFormRecordRes, key, conf, resource.get());
    TObjMaker history(TObjMaker::CreateNew);
    history.WriteInteger(1, static_cast<std::int32_t>(n));
    history.WriteString(2, std::string(n % 700, 'h'));
    TCellHolder record(history.DetachTree(true));
    configs.WriteFormRecord(kFormRecordHistory, key, conf, record.get());
    Emit("A " + std::to_string(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: form_save_crash_child <folder> store|file <first n>\n");
    return 2;
  }
  if (::chdir(argv[1]) != 0) {
    std::perror("form_save_crash_child: chdir");
    return 2;
  }
  try {
    return Run(argv[2], static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  } catch (const plat::Exception& e) {
    std::fprintf(stderr, "form_save_crash_child: %s\n", plat::AnsiToUtf8(e.Message).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "form_save_crash_child: %s\n", plat::AnsiToUtf8(e.what()).c_str());
  }
  return 1;
}
