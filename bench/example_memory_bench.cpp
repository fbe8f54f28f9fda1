// The example application used for a long while in one process, its memory measured: the data
// folder made as start.sh makes it (the designer's data start with the example), then the
// client's modules started as the program starts them, on the program's real window (SDL2; under
// Xvfb where there is no screen), and round after round of use as a person works: a user logs in,
// switches between the desktops, walks the category tree, searches the product grid by typing,
// edits a product's price on its card and stores or drops it, opens a new product's card and
// cancels it, opens and closes every form of the example's classes and logs out; then a designer
// logs in, switches the desktop into design mode and back with F5 and does the same on an open
// card. Keys and typing go through the window's event queue, as the keyboard's do.
//
// It prints the resident memory (with its anonymous part) and the allocator's bytes in use after
// the first round, once a minute and at the end, and their ratios. Aim: the anonymous resident
// memory and the bytes in use at the end at most 1.10x the first round's.
#include <SDL2/SDL.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/engine_modules.h"
#include "app/example/example_app.h"
#include "bench/bench_support.h"
#include "components/buttons/standard_buttons.h"
#include "components/data/data_field.h"
#include "components/design/design_forms.h"
#include "components/fields/edit_field.h"
#include "components/grid/grid.h"
#include "components/trees/data_tree.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "data/transactions/transaction_engine.h"
#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/backend.h"
#include "platform/gui/sdl_backend.h"
#include "runtime/app_start.h"
#include "runtime/base/common_types.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/data_start_program.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/session/client_session.h"
#include "support/sdl_input.h"
#include "support/sdl_leak_scope.h"
#include "ui/controls/text_container.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/tree.h"

namespace fs = std::filesystem;

namespace kr {
namespace {

using namespace example;

constexpr const char* kUsage =
    "usage: example_memory_bench [--minutes N] [--rounds N] [--config FILE]\n"
    "\n"
    "Uses the example application in one process, round after round (a user's and a designer's\n"
    "session each), on the program's window (a display is needed: run it under xvfb-run -a\n"
    "without one), and prints its memory after the first round and at the end.\n"
    "\n"
    "  --minutes  how long to go on (default 60); the round under way is finished\n"
    "  --rounds   stop after this many rounds at most (default: no limit)\n"
    "  --config   the folder configuration to start from (default: app/default/config.ini\n"
    "             of the source tree the program was built from)\n"
    "\n"
    "KR_BENCH_DIR names the folder to make the data folder in (default: the temporary folder).\n"
    "KR_TEST_TIME_SCALE multiplies the time a step may take before the run fails (default 1).\n";

constexpr plat::TSize kScreen{1280, 800};

fs::path& DataFolder() {
  static fs::path folder;
  return folder;
}

[[noreturn]] void Fail(const std::string& what) {
  // Straight out: the engine's threads are not wound down after a step that did not happen.
  std::fprintf(stderr, "example_memory_bench: %s\n", plat::AnsiToUtf8(what).c_str());
  std::fflush(stderr);
  std::error_code ignored;
  if (!DataFolder().empty()) fs::remove_all(DataFolder(), ignored);
  std::_Exit(1);
}

// --- Memory ---

struct TMemory {
  double ResidentMb = 0;   // the process's resident set
  double AnonymousMb = 0;  // its anonymous part: the heap, the stacks, the pixel buffers
  double InUseMb = 0;      // what the allocator has handed out and not had back
};

// The resident set and its anonymous part, from /proc/self/status. The rest of the resident set
// is pages of the program's files and libraries, which the system drops and reads again as the
// machine's other work needs memory: only the anonymous part shows what the process holds.
TMemory MeasureMemory() {
  TMemory memory;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status)) {
      if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) memory.ResidentMb = kb / 1024.0;
      if (std::sscanf(line, "RssAnon: %ld kB", &kb) == 1) memory.AnonymousMb = kb / 1024.0;
    }
    std::fclose(status);
  }
  const struct mallinfo2 info = ::mallinfo2();
  memory.InUseMb = static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
  return memory;
}

void PrintMemory(const char* when, const TMemory& memory) {
  std::printf("%s: resident %.1f MB (anonymous %.1f MB), in use %.2f MB\n", when,
              memory.ResidentMb, memory.AnonymousMb, memory.InUseMb);
  std::fflush(stdout);
}

// --- The data folder ---

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh folder with the configuration, under a program name of its own (no running program
// holds it), and its data made by the designer's data start in a child process, as start.sh runs
// it: the standard data, the built-in users and the example.
void MakeDataFolder(const fs::path& config) {
  const char* base = std::getenv("KR_BENCH_DIR");
  std::string pattern =
      (base && *base ? fs::path(base) : fs::temp_directory_path()) / "example_memory_bench.XXXXXX";
  if (!::mkdtemp(pattern.data())) Fail("no temporary folder under " + pattern);
  DataFolder() = pattern;
  std::string text = ReadFile(config);
  const std::size_t common = text.find("[common]\n");
  if (common == std::string::npos) Fail(config.string() + " has no [common] section");
  text.insert(common + 9, "appname=example-memory-bench-" + std::to_string(::getpid()) + "\n");
  if (text.find("[Example]\nBuild=1") == std::string::npos) text += "\n[Example]\nBuild=1\n";
  std::ofstream(DataFolder() / "config.ini", std::ios::binary) << text;

  // The child starts the engine in the folder and ends; this process has started nothing yet.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) Fail("fork failed");
  if (child == 0) {
    if (::chdir(DataFolder().c_str()) != 0) std::_Exit(kExitStartFailed);
    std::_Exit(RunDataStartProgram(TEngineStartOptions{ClientModules()}));
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != kExitOk) {
    Fail("the data start of " + DataFolder().string() + " failed");
  }
}

// --- The window's input, as the keyboard gives it ---

void PressKey(SDL_Scancode code) {
  if (!test::SdlKeyPushed(code)) Fail(std::string("SDL_PushEvent: ") + SDL_GetError());
}

// Engine text typed character by character.
void TypeText(const std::string& text) {
  if (!test::SdlTextPushed(plat::AnsiToUtf8(text))) {
    Fail(std::string("SDL_PushEvent: ") + SDL_GetError());
  }
}

// --- The running program ---

double TimeScale() {
  const char* scale = std::getenv("KR_TEST_TIME_SCALE");
  const double value = scale && *scale ? std::atof(scale) : 1.0;
  return value > 0 ? value : 1.0;
}

// Runs the message loop for `ms` of real time, as a user pauses between steps: the window's
// events, the timers and the posted calls all run.
void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  plat::TApplication& app = plat::Application();
  for (;;) {
    app.ProcessMessages();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return;
    app.Backend().WaitEvents(static_cast<int>(std::min<long long>(left, 20)));
  }
}

// Runs the loop until `done` answers true; a step that does not happen within its time fails
// the run with `what`.
void WaitFor(const std::function<bool()>& done, const std::string& what) {
  const auto limit = std::chrono::milliseconds(static_cast<long long>(60000 * TimeScale()));
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) Fail("waited in vain: " + what);
    Pump(10);
  }
}

// Every entity of the class in the subtree, depth first.
template <class T>
void CollectEntities(TCustomScenarioEntity& root, std::vector<T*>& found) {
  for (int i = 0; i < root.GetChildCount(); ++i) {
    TCustomScenarioEntity* child = root.GetChild(i);
    if (!child) continue;
    if (auto* wanted = dynamic_cast<T*>(child)) found.push_back(wanted);
    CollectEntities(*child, found);
  }
}
template <class T>
T* FindEntity(TCustomScenarioEntity& root) {
  std::vector<T*> found;
  CollectEntities(root, found);
  return found.empty() ? nullptr : found.front();
}

class TUseDriver {
 public:
  TUseDriver() {
    StartEngineModules(TEngineStartOptions{ClientModules()});
    {
      test::TSdlLeakScope scope;
      plat::Application().Initialize(plat::CreateDisplayBackend("Korvalenta", kScreen));
    }
    plat::Application().Title = "Korvalenta";
    App = std::make_unique<TClientApplication>();
    App->Initialize();
    // The logins are the driver's own: the application counts as started, so showing the main
    // window runs no login dialog.
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Pump(200);
  }
  ~TUseDriver() {
    if (App) App->StopSession();
    App.reset();
    {
      test::TSdlLeakScope scope;
      plat::Application().Finalize();
    }
    StopEngineModules();
  }

  void Round(int round) {
    UserSession(round);
    DesignerSession();
  }

 private:
  TClientSession* Session() const {
    return dynamic_cast<TClientSession*>(App->GetClientSession());
  }

  void Login(const std::string& name, std::uint8_t kind, const std::string& password) {
    App->StartSession(true, TUserLoginInfo{name, password, kind, ""});
    if (!Session()) Fail("no session for " + name);
    Pump(100);
  }
  void Logout() {
    App->StopSession();
    Pump(100);
  }

  // The forms of the open form store: the desktops of the superclass, and the object and list
  // forms of the example's classes.
  static std::vector<std::unique_ptr<TOMFormAddr>> FormsOf(TOMType* type,
                                                           const std::vector<TFormType>& kinds) {
    std::vector<std::unique_ptr<TOMFormAddr>> forms;
    TOMForm* form = nullptr;
    while (type && type->NextForm(form)) {
      const TFormDecl* decl = form->GetFormDecl();
      if (!form->IsDeleted() && decl &&
          std::find(kinds.begin(), kinds.end(), decl->FormType) != kinds.end()) {
        forms.push_back(form->FormAddr());
      }
    }
    return forms;
  }
  static TOMType* ExampleClass(const char* name) {
    const TType* type = GlobalTransactionEngine().CurrentDeclaration()->Types->TypeByName(name);
    if (!type) Fail(std::string("no class ") + name);
    return OMGlobal().TypeByIDT(type->IDT);
  }
  static std::string FormName(const TOMFormAddr& address) {
    const TFormDecl* decl = FindFormDecl(&address);
    return decl ? decl->Name : std::string("?");
  }

  TDesignDesktop* Desktop() const {
    return dynamic_cast<TDesignDesktop*>(Session()->DesktopEntity());
  }
  bool DesktopIs(const TOMFormAddr& address) const {
    auto* desktop = dynamic_cast<TCustomFormEntity*>(Session()->DesktopEntity());
    return desktop && desktop->FormAddr() && desktop->FormAddr()->IsEqualTo(address);
  }
  void SwitchDesktop(const TOMFormAddr& address) {
    Session()->SetDesktop(std::unique_ptr<TCustomValue>(address.Clone().release()));
    WaitFor([&] { return DesktopIs(address); }, "the desktop " + FormName(address));
    Pump(100);
  }
  // Every desktop in turn, the example's last.
  void SwitchDesktops(const std::vector<TFormType>& kinds) {
    std::vector<std::unique_ptr<TOMFormAddr>> desktops =
        FormsOf(OMGlobal().SuperclassType(), kinds);
    std::stable_partition(desktops.begin(), desktops.end(),
                          [](const auto& address) { return FormName(*address) != kDesktopForm; });
    if (desktops.empty() || FormName(*desktops.back()) != kDesktopForm) {
      Fail(std::string("no desktop ") + kDesktopForm);
    }
    for (const auto& address : desktops) SwitchDesktop(*address);
  }

  // A form opened as the session opens one by its address, then closed as its window is.
  void OpenAndClose(const TOMFormAddr& address, const std::function<void(TDesignCustomForm&)>& use) {
    const int before = Session()->GetFormCount();
    TFormLoadParams request;
    request.SetValue(std::unique_ptr<TCustomValue>(address.Clone().release()));
    Session()->RegisterForm(request);
    auto* form = dynamic_cast<TDesignCustomForm*>(request.Entity);
    if (!form) Fail("the form " + FormName(address) + " did not open");
    Pump(100);
    if (use) use(*form);
    form->Close();
    WaitFor([&] { return Session()->GetFormCount() <= before; },
            "the form " + FormName(address) + " to close");
    // The closed form is freed from the loop: a user looks at the screen before the next step.
    Pump(100);
  }
  void OpenEveryForm(const std::function<void(TDesignCustomForm&)>& use) {
    for (const char* name : {kProductClass, kCategoryClass}) {
      for (const auto& address : FormsOf(ExampleClass(name), {ftClass})) {
        OpenAndClose(*address, use);
      }
    }
  }

  // The card a desktop button opens, finished by its OK or Cancel button.
  TDesignCustomForm* OpenCard(TDModalFormButton& button, const char* what) {
    WaitFor([&] { return button.IsButtonEnabled(); }, std::string("\"") + what + "\" enabled");
    button.DoClick();
    WaitFor([&] { return button.Caller().OpenedEntity() != nullptr; },
            std::string("the card of \"") + what + "\"");
    auto* card = dynamic_cast<TDesignCustomForm*>(button.Caller().OpenedEntity());
    if (!card) Fail(std::string("\"") + what + "\" opened no form");
    Pump(100);
    return card;
  }
  template <class TButton>
  void Finish(TDModalFormButton& opener, TDesignCustomForm& card) {
    auto* button = FindEntity<TButton>(card);
    if (!button) Fail("the card has no OK or Cancel button");
    button->DoClick();
    WaitFor([&] { return opener.Caller().OpenedEntity() == nullptr; }, "the card to close");
    Pump(100);
  }

  void UserSession(int round) {
    Login("user", lkUser, "");
    SwitchDesktops({ftDesktop});
    TDesignDesktop* desktop = Desktop();
    auto* tree = FindEntity<TDPTree>(*desktop);
    auto* grid = FindEntity<TDGrid>(*desktop);
    auto* modify = FindEntity<TDModifyButton>(*desktop);
    auto* create = FindEntity<TDCreateButton>(*desktop);
    if (!tree || !grid || !modify || !create) Fail("the desktop lacks its tree, grid or buttons");

    // Every category of the tree chosen, its branch opened and a sub-category chosen.
    TKRTreeItemList* top = tree->Control()->Items();
    for (int i = 0; top && i < top->Count(); ++i) {
      TKRCustomTreeItem* node = top->GetItem(i);
      tree->Control()->SelectItem(node);
      Pump(50);
      node->SetExpanded(true);
      Pump(50);
      if (node->ChildList() && node->ChildList()->Count() > 0) {
        tree->Control()->SelectItem(node->ChildList()->GetItem(0));
        Pump(50);
      }
      node->SetExpanded(false);
      Pump(20);
    }
    if (top && top->Count() > 0) tree->Control()->SelectItem(top->GetItem(0));
    Pump(100);

    // The grid searched by typing the start of a product's name, then left with Home.
    grid->ControlInterface()->SetFocus();
    Pump(50);
    const std::string name = ExampleProduct(round % ExampleProductCount()).Name;
    TypeText(name.substr(0, 3));
    Pump(200);
    PressKey(SDL_SCANCODE_HOME);
    Pump(50);

    // The chosen product's price typed on its card: stored in one round, dropped in the next
    // (the stored prices take turns, so the data stays the same size).
    TDesignCustomForm* card = OpenCard(*modify, "Изменить");
    TDEditField* price = nullptr;
    std::vector<TDEditField*> fields;
    CollectEntities(*card, fields);
    for (TDEditField* field : fields) {
      if (field->DataPart() && field->DataPart()->GetDisplayName() == kProductPrice) price = field;
    }
    if (!price) Fail("the card has no price field");
    price->ControlInterface()->SetFocus();
    Pump(50);
    const std::string typed = round % 4 < 2 ? "321,5" : "123,25";
    TypeText(typed);
    WaitFor(
        [&] {
          return price->Editor() &&
                 price->Editor()->Text().Text().find(typed) != std::string::npos;
        },
        "the typed price in its field");
    PressKey(SDL_SCANCODE_TAB);
    Pump(100);
    if (round % 2 == 0) {
      Finish<TDOkButton>(*modify, *card);
    } else {
      Finish<TDCancelButton>(*modify, *card);
    }

    // A new product's card opened and dropped.
    TDesignCustomForm* fresh = OpenCard(*create, "Создать");
    Finish<TDCancelButton>(*create, *fresh);

    OpenEveryForm({});
    Logout();
  }

  void ToggleDesignMode(bool on) {
    PressKey(SDL_SCANCODE_F5);
    WaitFor([&] { return Session()->EditMode() == on; },
            on ? "design mode after F5" : "run mode after F5");
    Pump(100);
  }

  void DesignerSession() {
    Login("designer", lkDesigner, "250963");
    SwitchDesktops({ftDesktop, ftConstructDesktop});
    ToggleDesignMode(true);
    if (auto* grid = FindEntity<TDGrid>(*Desktop())) {
      Session()->Selection()->SetSelected(grid);
      Pump(50);
      Session()->Selection()->SetSelected(nullptr);
    }
    ToggleDesignMode(false);
    // Every form in design mode and back while it is open.
    OpenEveryForm([&](TDesignCustomForm&) {
      ToggleDesignMode(true);
      ToggleDesignMode(false);
    });
    Logout();
  }

  std::unique_ptr<TClientApplication> App;
};

int Main(int argc, char** argv) {
  bench::AnswerHelp(argc, argv, kUsage);
  double minutes = 60;
  long rounds = 0;
  std::error_code error;
  const fs::path bin = fs::read_symlink("/proc/self/exe", error).parent_path();
  fs::path config = (bin / "../../app/default/config.ini").lexically_normal();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--minutes" && i + 1 < argc && std::atof(argv[i + 1]) > 0) {
      minutes = std::atof(argv[++i]);
    } else if (arg == "--rounds" && i + 1 < argc && std::atol(argv[i + 1]) > 0) {
      rounds = std::atol(argv[++i]);
    } else if (arg == "--config" && i + 1 < argc) {
      config = argv[++i];
    } else {
      std::fprintf(stderr, "example_memory_bench: bad argument %s\n\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  std::string why;
  if (!plat::DisplayAvailable(&why)) Fail("no display (" + why + "): run it under xvfb-run -a");
  if (!fs::exists(config)) Fail("no configuration " + config.string());

  MakeDataFolder(config);
  if (::chdir(DataFolder().c_str()) != 0) Fail("cannot enter " + DataFolder().string());
  std::printf("example_memory_bench: %.0f minutes%s in %s\n", minutes,
              rounds ? (" or " + std::to_string(rounds) + " rounds").c_str() : "",
              DataFolder().c_str());
  std::fflush(stdout);

  TMemory first, last;
  long done = 0;
  {
    TUseDriver driver;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(static_cast<long long>(minutes * 60000));
    auto nextReport = start;
    do {
      driver.Round(static_cast<int>(done));
      ++done;
      last = MeasureMemory();
      if (done == 1) first = last;
      const auto now = std::chrono::steady_clock::now();
      if (done == 1 || now >= nextReport) {
        const double elapsed = std::chrono::duration<double>(now - start).count() / 60.0;
        char when[64];
        std::snprintf(when, sizeof when, "round %ld, %.1f min", done, elapsed);
        PrintMemory(when, last);
        nextReport = now + std::chrono::minutes(1);
      }
    } while (std::chrono::steady_clock::now() < end && (rounds == 0 || done < rounds));
  }
  const double anonymous = last.AnonymousMb / first.AnonymousMb;
  const double inUse = last.InUseMb / first.InUseMb;
  PrintMemory("after round 1", first);
  PrintMemory(("after round " + std::to_string(done)).c_str(), last);
  std::printf("ratios: resident %.3fx, anonymous %.3fx, in use %.3fx\n",
              last.ResidentMb / first.ResidentMb, anonymous, inUse);
  bench::PrintAim(anonymous <= 1.10,
                  "anonymous resident memory at the end at most 1.10x the first round's", "%.3fx",
                  anonymous);
  if (first.InUseMb > 0) {
    bench::PrintAim(inUse <= 1.10, "bytes in use at the end at most 1.10x the first round's",
                    "%.3fx", inUse);
  } else {
    // A sanitizer's allocator answers no figures to mallinfo2.
    bench::PrintAimNotMeasured("bytes in use at the end at most 1.10x the first round's",
                               "the allocator gives no figures");
  }
  fs::remove_all(DataFolder(), error);
  return 0;
}

}  // namespace
}  // namespace kr

int main(int argc, char** argv) {
  try {
    return kr::Main(argc, argv);
  } catch (const std::exception& error) {
    kr::Fail(error.what());
  }
}
