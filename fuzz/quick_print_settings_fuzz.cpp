// Quick-print settings from any bytes: read as the settings file or parsed as the dialog's memo
// text. A file is refused with an engine error or read into records whose text form parses back
// to the same records; a memo text gives records that survive the file whole. Then the records,
// each program replaced by the stand-in for outside programs (no input may start a program of
// its choice), are printed through PrintFile in quick-print mode: a parameter format that does
// not take the one file name, a missing file or a start that fails raises an engine error, and
// nothing else may happen. The stand-in is also the document opener and the report viewer.
//
// The stand-in (fake_launcher) is looked for beside this program.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/files/engine_paths.h"
#include "fuzz_support.h"
#include "platform/exception.h"
#include "platform/process.h"
#include "reporting/quickprint/quick_print.h"

namespace {

struct TFuzzSetting {
  std::string Folder;    // the settings, the viewer and the files to print
  std::string Launcher;  // the stand-in
  std::unique_ptr<kr::TDPQuickPrint> Plugin;
};

TFuzzSetting& Setting() {
  static TFuzzSetting setting;
  return setting;
}

bool SameRecords(const kr::TDPQuickPrintSettings& a, const kr::TDPQuickPrintSettings& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 1; i <= a.Count(); ++i) {
    if (a.GetExtension(i) != b.GetExtension(i) || a.GetProgram(i) != b.GetProgram(i) ||
        a.GetParameters(i) != b.GetParameters(i)) {
      return false;
    }
  }
  return true;
}

bool HoldsLineBreak(const kr::TDPQuickPrintSettings& settings) {
  for (int i = 1; i <= settings.Count(); ++i) {
    for (const std::string& text :
         {settings.GetExtension(i), settings.GetProgram(i), settings.GetParameters(i)}) {
      if (text.find_first_of("\r\n") != std::string::npos) return true;
    }
  }
  return false;
}

// An extension that can end a file name of the folder.
bool UsableExtension(const std::string& extension) {
  if (extension.size() < 2 || extension.size() > 40 || extension[0] != '.') return false;
  return extension.find_first_of(std::string_view("/\\:.\0", 5), 1) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  TFuzzSetting& setting = Setting();
  setting.Folder = kr::fuzz::ProcessPath("quick_print");
  std::filesystem::create_directories(setting.Folder);
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
  setting.Launcher = (self.parent_path() / "fake_launcher").string();
  if (!std::filesystem::exists(setting.Launcher)) {
    std::fprintf(stderr, "fake_launcher is missing beside %s\n", (*argv)[0]);
    std::abort();
  }
  std::filesystem::create_symlink(setting.Launcher, setting.Folder + "/listavo.exe");
  for (const char* name : {"doc.txt", "doc.krp", "doc.pdf"}) {
    kr::fuzz::WriteFile(setting.Folder + "/" + name, reinterpret_cast<const std::uint8_t*>("x"), 1);
  }
  // The stand-in is built with the sanitizers too: its leak check at every exit would cost more
  // than the input that started it.
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string childOptions =
      (options && *options ? std::string(options) + ":" : std::string()) + "detect_leaks=0";
  ::setenv("ASAN_OPTIONS", childOptions.c_str(), 1);
  kr::plat::SetDocumentOpener(setting.Launcher);
  setting.Plugin = std::make_unique<kr::TDPQuickPrint>();
  setting.Plugin->SetFolder(setting.Folder);
  setting.Plugin->PushSettings(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  TFuzzSetting& setting = Setting();
  const std::string settingsPath = setting.Plugin->SettingsPath();
  const std::string_view payload(reinterpret_cast<const char*>(data) + 2, size - 2);
  kr::TDPQuickPrintSettings settings;
  if (data[0] & 1) {
    // The memo's text: its records survive the file whole and their text form.
    settings.FromText(payload);
    kr::TDPQuickPrintSettings again;
    again.FromText(settings.ToText());
    if (!SameRecords(settings, again)) std::abort();
    settings.SaveToFile(settingsPath);
    kr::TDPQuickPrintSettings read;
    read.LoadFromFile(settingsPath);
    if (!SameRecords(settings, read)) std::abort();
  } else {
    kr::fuzz::WriteFile(settingsPath, data + 2, size - 2);
    try {
      settings.LoadFromFile(settingsPath);
    } catch (const kr::plat::Exception&) {
      if (settings.Count() != 0) std::abort();
      return 0;
    }
    if (!HoldsLineBreak(settings)) {
      kr::TDPQuickPrintSettings again;
      again.FromText(settings.ToText());
      if (!SameRecords(settings, again)) std::abort();
    }
  }

  // The records with the stand-in in place of every program.
  kr::TDPQuickPrintSettings safe;
  for (int i = 1; i <= settings.Count() && i <= 64; ++i) {
    safe.AddRecord(settings.GetExtension(i),
                   settings.GetProgram(i).empty() ? std::string() : setting.Launcher,
                   settings.GetParameters(i));
  }
  safe.SaveToFile(settingsPath);
  std::string file;
  switch (data[1] & 3) {
    case 0: file = "doc.txt"; break;
    case 1: file = "doc.krp"; break;
    case 2: file = "doc.pdf"; break;
    default: {
      const std::string extension = safe.Count() > 0 ? safe.GetExtension(1) : std::string();
      file = UsableExtension(extension) ? "doc" + extension : "doc.txt";
    }
  }
  try {
    setting.Plugin->PrintFile(setting.Folder + "/" + file);
  } catch (const kr::plat::Exception&) {
    // a format that does not take the name, a missing file: refused, nothing started
  }
  return 0;
}
