#include "script/units/cpmorion_unit.h"

#include <mutex>
#include <utility>
#include <vector>

#include "data/values/atom_values.h"
#include "foundation/base/utils.h"
#include "foundation/containers/class_list.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/debug_hooks.h"
#include "foundation/jobs/long_job.h"
#include "foundation/text/string_tools.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "platform/numconv.h"
#include "platform/process.h"
#include "storage/blob/blob_file_io.h"
#include "script/core/typed_decl.h"

namespace kr {

EScriptCPM::~EScriptCPM() = default;

namespace {

const TValuePhys kPhysDevice{1, "CPMOrion100"};

// The device's refusal of OPEN is the script's business, not the exception log's.
const bool kSilentRegistered = [] {
  AddSilentExceptionClass<EScriptCPM>();
  return true;
}();

// The largest answer read back: a device's goods database or operation log is far smaller.
constexpr std::int64_t kMaxAnswerSize = 64 << 20;
// Runs of one call while the answer stays empty: the first and ten more.
constexpr int kMaxRetries = 10;

std::mutex& SetupLock() {
  static std::mutex lock;
  return lock;
}

TCPMDriverSetup& Setup() {
  static TCPMDriverSetup setup;
  return setup;
}

// The folder the three files of one run lie in, made afresh under the temporary folder with a
// name nobody else guesses, and removed with everything in it when the run ends, whatever became
// of it: so no run ever reads a file another run left or wrote.
class TRunFolder {
 public:
  TRunFolder() {
    for (int attempt = 0; attempt < 8 && FPath.empty(); ++attempt) {
      const std::string path = JoinPath(TempFolder(), "cpmorion-" + NewGuidHex());
      if (plat::CreateDir(path)) FPath = path;
    }
    if (FPath.empty()) {
      throw plat::EInOutError("Cannot create a folder in \"" + TempFolder() + "\"", EIO);
    }
  }
  ~TRunFolder() { plat::DeleteTree(FPath); }
  TRunFolder(const TRunFolder&) = delete;
  TRunFolder& operator=(const TRunFolder&) = delete;

  std::string File(std::string_view name) const { return JoinPath(FPath, name); }

 private:
  std::string FPath;
};

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  plat::TFile file(path, plat::fmCreate);
  file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// One start of the driver: its answer (empty when none is wanted).
std::string RunDriverOnce(const TCPMDriverSetup& setup, const std::string& driver,
                          std::int32_t port, std::string_view command, std::string_view input,
                          bool answerWanted) {
  const TRunFolder folder;
  std::string inputArg = "none";
  if (!input.empty()) {
    inputArg = folder.File("in.xml");
    WriteWholeFile(inputArg, input);
  }
  const std::string outputArg = answerWanted ? folder.File("out.xml") : std::string("none");
  const std::string errorFile = folder.File("err.txt");

  // The driver's path is quoted like the files, so that a folder with a blank in its name
  // still reaches the right program.
  const std::string commandLine =
      plat::Format("\"%s\" %d %s \"%s\" \"%s\" \"%s\"",
                   {driver, port, command, inputArg, outputArg, errorFile});
  std::vector<std::string> args = plat::CommandLineToArgs(commandLine);
  const std::string program = std::move(args.front());
  args.erase(args.begin());
  plat::TProcess process = plat::CreateProcess(program, args);
  // A driver that outlasts the wait is ended first, so that it cannot write into the files
  // while they are read, nor into those of the next run.
  if (process.WaitFor(setup.WaitMs) != plat::wrSignaled) process.Terminate(0);

  if (plat::FileExists(errorFile)) {
    RaiseScriptError(TrimBlanks(ReadWholeFile(errorFile, kMaxAnswerSize)));
  }
  if (!answerWanted) return {};
  return ReadWholeFile(outputArg, kMaxAnswerSize);
}

// The device argument.
std::int32_t EvalPort(TParams* args, TContext* context) {
  TValueRef value(TParams::EvalParam(args, "CPM", context));
  auto* device = dynamic_cast<TValueCPMOrion*>(value.Get());
  if (!device) RaiseInvalidCast();
  return device->Port;
}

// The XML argument: a plain atom value over a text.
std::string EvalXmlText(TParams* args, TContext* context) {
  TValueRef value(TParams::EvalParam(args, "XML", context));
  auto* atomValue = dynamic_cast<TValueAtom*>(value.Get());
  auto* text = atomValue ? dynamic_cast<TAtomString*>(atomValue->GetAtom()) : nullptr;
  if (!text) RaiseInvalidCast();
  return text->GetValue();
}

class TFD_CPMO_Create : public TFD_Typed {
 public:
  TFD_CPMO_Create()
      : TFD_Typed("OPEN", "Создание объекта ЧПМ Орион 100. ID - номер com-порта.",
                  {{"ID", kPhysString}}, kPhysDevice) {}
  const char* ClassName() const override { return "TFD_CPMO_Create"; }
  TValue* Execute(TContext* context, TParams* args) override {
    try {
      return new TValueCPMOrion(plat::StrToInt(GetParamStr(args, context, "ID")));
    } catch (const EScriptHidden&) {
      throw;
    } catch (const Exception& e) {
      throw EScriptCPM(plat::Format("Ошибка инициализации драйвера ЧПМ Орион100: %s", {e.Message}));
    }
  }
};

// One device operation: the driver command, and the caption of the long job shown while it runs
// (none for the quick ones).
class TFD_CPMCall : public TFD_Typed {
 public:
  TFD_CPMCall(const char* className, std::string_view name, std::string_view help,
              std::string_view command, std::string_view jobCaption, bool push)
      : TFD_Typed(name, help,
                  push ? std::initializer_list<std::pair<std::string_view, TValuePhys>>{
                             {"CPM", kPhysDevice}, {"XML", kPhysString}}
                       : std::initializer_list<std::pair<std::string_view, TValuePhys>>{
                             {"CPM", kPhysDevice}},
                  push ? kPhysUnchecked : kPhysString),
        FClassName(className), FCommand(command), FJobCaption(jobCaption), FPush(push) {}
  const char* ClassName() const override { return FClassName; }
  TValue* Execute(TContext* context, TParams* args) override {
    const std::int32_t port = EvalPort(args, context);
    std::unique_ptr<TLongJob> job;
    if (!FJobCaption.empty()) job = std::make_unique<TLongJob>(FJobCaption, FJobCaption, 1, 0, 0);
    const std::string input = FPush ? EvalXmlText(args, context) : std::string();
    const std::string answer = RunCPMDriver(port, FCommand, input, !FPush);
    return FPush ? nullptr : NewStringValue(answer);
  }

 private:
  const char* FClassName;
  std::string FCommand;
  std::string FJobCaption;
  bool FPush;
};

}  // namespace

void TValueCPMOrion::GetPhys(TContext*, TValuePhys& phys) { phys = kPhysDevice; }

void SetCPMDriverSetup(TCPMDriverSetup setup) {
  std::lock_guard<std::mutex> guard(SetupLock());
  Setup() = std::move(setup);
}

TCPMDriverSetup CPMDriverSetup() {
  std::lock_guard<std::mutex> guard(SetupLock());
  return Setup();
}

std::string RunCPMDriver(std::int32_t port, std::string_view command, std::string_view input,
                         bool answerWanted) {
  const TCPMDriverSetup setup = CPMDriverSetup();
  const std::string driver =
      MakeAbsolutePath(setup.Program.empty() ? std::string(kCPMDriverName) : setup.Program);
  for (int depth = 0;; ++depth) {
    if (!plat::FileExists(driver)) {
      RaiseScriptError(plat::Format("Не найден драйвер: %s", {driver}));
    }
    std::string answer = RunDriverOnce(setup, driver, port, command, input, answerWanted);
    if (!answerWanted || !answer.empty() || depth >= kMaxRetries) return answer;
  }
}

void TFuncUnitCPMOrion::RegisterFunctions() {
  TContext* context = OwnContext();
  RegisterScriptFunction(context, std::make_unique<TFD_CPMO_Create>());
  struct TCall {
    const char* ClassName;
    const char* Name;
    const char* Command;
    const char* JobCaption;
    const char* Help;
  };
  static const TCall calls[] = {
      {"TFD_CPMO_GetLog", "GETLOG", "GetLog", "Получение журнала операций из ЧПМ",
       "Чтение лога в XML из ЧПМ CPM"},
      {"TFD_CPMO_PullDataBase", "PULLDATABASE", "PullDataBase",
       "Получение базы данных товаров из ЧПМ",
       "Получение базы данных товаров из ЧПМ в формате XML"},
      {"TFD_CPMO_PushDataBase", "PUSHDATABASE", "PushDataBase",
       "Сохранение базы данных товаров в ЧПМ",
       "Передача базы данных товаров в формате XML в ЧПМ"},
      {"TFD_CPMO_GetFWVersion", "GETFWVERSION", "GetFWVersion", "",
       "Получить версию прошивки ЧПМ CPM"},
      {"TFD_CPMO_GetSerial", "GETSERIAL", "GetSerial", "", "Получить серийный номер ЧПМ CPM"},
  };
  for (const TCall& call : calls) {
    const bool push = std::string_view(call.Command) == "PushDataBase";
    RegisterScriptFunction(context, std::make_unique<TFD_CPMCall>(call.ClassName, call.Name,
                                                                  call.Help, call.Command,
                                                                  call.JobCaption, push));
  }
}

}  // namespace kr
