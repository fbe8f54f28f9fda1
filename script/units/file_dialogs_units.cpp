/*
 * Reads and writes files, starts programs and talks to the user on behalf of scripts. Each
 * function is a class whose constructor hands its name, help text and types to TFD_Typed, and
 * whose Execute reads the arguments by name. The two RegisterFunctions at the end put the
 * instances into the context of their unit. Calls that need the user interface fetch a hook from
 * ScriptHooks() when they run, so hooks may be filled after registration. LOAD, SAVE and the
 * answer of OPENFILE use the file store's form of a name, while SAVE_WIN and EXEC pass theirs on
 * unconverted.
 */
#include "script/units/file_dialogs_units.h"

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/cells/cell.h"
#include "foundation/files/engine_paths.h"
#include "foundation/files/folders.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "platform/gui/hooks.h"
#include "platform/string_list.h"
#include "script/core/script_hooks.h"
#include "script/core/typed_decl.h"
#include "storage/base/vfs.h"
#include "storage/blob/blob_file_io.h"
#include "storage/service/object_holders.h"

namespace kr {

namespace {

// Gives back the hook it was handed, by reference, once it is known to be filled; an empty one
// raises kNoUIHooks as a script error instead of being called.
template <class THook>
const THook& RequireUIHook(const THook& hook) {
  if (!hook) RaiseScriptError(kNoUIHooks);
  return hook;
}

// --- FILE ----------------------------------------------------------------------------------------

class TFD_Load : public TFD_Typed {
 public:
  TFD_Load()
      : TFD_Typed("LOAD", "Загрузить файл FILENAME в строку. Возвращает полученную строку.",
                  {{"FILENAME", kPhysString}}, kPhysString) {}
  const char* ClassName() const override { return "TFD_Load"; }
  // Through the context's file store: the bytes as they stand.
  TValue* Execute(TContext* context, TParams* args) override {
    TVFSCustom* store = GetFileStore(context);
    TCellHolder cell = store->ReadFile(GetParamStr(args, context, "FILENAME"));
    // The bytes read are held against the run's budget until they become the text.
    TScriptHeldBytes read;
    // The charge follows the read because the size is known only then; a null cell counts as 0
    // bytes.
    read.Charge(cell ? CellSize(cell.get()) : 0);
    ScriptWalk(read.Bytes());
    std::string text = CellToString(cell.get());
    // The cell is freed before its charge is cleared, so the budget counts the bytes for as long
    // as they are in memory.
    cell.reset();
    read.Clear();
    return NewStringValueFrom(std::move(text));
  }
};

class TFD_Save : public TFD_Typed {
 public:
  TFD_Save() : TFD_Save("SAVE", "Сохранить строку Value в файл FILENAME.") {}
  const char* ClassName() const override { return "TFD_Save"; }
  // FILENAME in the local-disk form of the file store ("file:\C\dir\a.txt"); the file store
  // itself is not used.
  TValue* Execute(TContext* context, TParams* args) override {
    // The file store's form becomes a system path here, which is what SaveTextLines is given.
    // SAVE_WIN leaves out just this step.
    const std::string file = FileURLToPath(GetParamStr(args, context, "FILENAME"));
    SaveTextLines(file, GetParamStr(args, context, "VALUE"));
    return nullptr;
  }

 protected:
  // Lets a derived class declare itself under another name and help text while it keeps the same
  // two parameters.
  TFD_Save(std::string_view name, std::string_view help)
      : TFD_Typed(name, help, {{"FILENAME", kPhysString}, {"VALUE", kPhysString}}, kPhysAny) {}
};

// Takes the parameter list from SAVE and replaces Execute: FILENAME is used as a system path
// already. The result is an empty text, where SAVE gives null.
class TFD_SaveWIN : public TFD_Save {
 public:
  TFD_SaveWIN()
      : TFD_Save("SAVE_WIN", "Тоже самое, что и SAVE, но имя файла в обычнойм WIN формате.") {}
  const char* ClassName() const override { return "TFD_SaveWIN"; }
  TValue* Execute(TContext* context, TParams* args) override {
    SaveTextLines(GetParamStr(args, context, "FILENAME"), GetParamStr(args, context, "VALUE"));
    return NewStringValue("");
  }
};

class TFD_FileExec : public TFD_Typed {
 public:
  TFD_FileExec()
      : TFD_Typed("EXEC", "Открыть файл редактором по-умолчанию.", {{"FILENAME", kPhysString}},
                  kPhysAny) {}
  const char* ClassName() const override { return "TFD_FileExec"; }
  // Started without waiting; a failing start raises the platform's error.
  TValue* Execute(TContext* context, TParams* args) override {
    TFileExecuter executer;
    executer.File = GetParamStr(args, context, "FILENAME");
    executer.Execute();
    return NewStringValue("");
  }
};

// The path as one argument of a command line: in double quotes, a quote inside doubled, so that a
// base folder with blanks reaches the viewer whole.
std::string QuotedArgument(std::string_view path) {
  // Examples: C:\my app\r.krp comes out as "C:\my app\r.krp", and a"b as "a""b". An empty path
  // gives "", which still holds its place as an argument.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

class TFD_FileExecKrp : public TFD_Typed {
 public:
  // The result is declared as kPhysAny because Execute answers with two kinds of value: logic
  // false when it gives up, and an empty text once the viewer is started.
  TFD_FileExecKrp()
      : TFD_Typed("EXECKRP", "Открыть отчёт редактором отчётов.",
                  {{"REPORTTEXT", kPhysString}, {"AUTOPRINT", kPhysLogic}}, kPhysAny) {}
  const char* ClassName() const override { return "TFD_FileExecKrp"; }
  // Every name other than AUTOPRINT counts as text, so a new parameter of another type needs a
  // case here as well as an entry in the constructor's list.
  void GetParamType(TContext*, std::string_view param, TValuePhys& phys) override {
    phys = param == "AUTOPRINT" ? kPhysLogic : kPhysString;
  }
  // A missing viewer or a report folder that cannot be made is told in a message box and
  // answers false; otherwise the report is written and the viewer started without waiting.
  TValue* Execute(TContext* context, TParams* args) override {
    const std::string text = GetParamStr(args, context, "REPORTTEXT");
    const bool autoPrint = GetParamBool(args, context, "AUTOPRINT", false);
    // The viewer is looked for first, so that without it neither the folder nor the report file is
    // made.
    if (!plat::FileExists(kReportViewer)) {
      RequireUIHook(ScriptHooks().ShowMessage)(std::string(kReportViewer) + " не найден");
      return NewLogicValue(false);
    }
    // The report has one fixed place, so each call writes to the same file. The absolute form
    // keeps the name valid whatever the current folder of the viewer is.
    const std::string report = MakeAbsolutePath(kReportFile);
    const std::string folder = ExtractFileDir(report);
    if (!plat::ForceDirectories(folder)) {
      RequireUIHook(ScriptHooks().ShowMessage)("путь [" + folder + "] не создан");
      return NewLogicValue(false);
    }
    SaveTextLines(report, text);
    TFileExecuter executer;
    executer.File = kReportViewer;
    // With AUTOPRINT true and a base folder C:\app this gives -q "C:\app\reports\Report.krp"; the
    // blank between the two belongs to the "-q " literal. With AUTOPRINT false the quoted path
    // stands alone.
    executer.Parameters = (autoPrint ? "-q " : "") + QuotedArgument(report);
    executer.Execute();
    return NewStringValue("");
  }
};

// --- DIALOGS -------------------------------------------------------------------------------------

class TFD_HintInfo : public TFD_Typed {
 public:
  TFD_HintInfo()
      : TFD_Typed("HINTINFO",
                  "Вывод информационного всплывающего сообщения TEXT с заголовком CAPTION.",
                  {{"TEXT", kPhysString}, {"CAPTION", kPhysString}}, kPhysUnchecked) {}
  const char* ClassName() const override { return "TFD_HintInfo"; }
  TValue* Execute(TContext* context, TParams* args) override {
    // The hook is fetched before the arguments are evaluated, so without a user interface the
    // error comes before any side effect of TEXT or CAPTION.
    const auto& show = RequireUIHook(ScriptHooks().ShowInfoNotice);
    show(GetParamStr(args, context, "TEXT"), GetParamStr(args, context, "CAPTION"));
    return nullptr;
  }
};

// The chooser of OPENFILETEXT and OPENFILE, with CAPTION as its title; false when cancelled.
bool ChooseFile(TParams* args, TContext* context, std::string& fileName) {
  plat::TFileDialogOptions options;
  options.Title = TFunctionDecl::GetParamStr(args, context, "CAPTION");
  return plat::ExecuteOpenFileDialog(options, fileName);
}

// The largest file OPENFILETEXT reads: a chosen file is read whole into one script text.
constexpr std::int64_t kMaxOpenedText = 64 << 20;

class TFD_OpenFileText : public TFD_Typed {
 public:
  TFD_OpenFileText()
      : TFD_Typed("OPENFILETEXT", "Открыть текст из файла. CAPTION - заголовок диалога.",
                  {{"CAPTION", kPhysString}}, kPhysString) {}
  const char* ClassName() const override { return "TFD_OpenFileText"; }
  // The chosen file's lines, each followed by CR LF; the empty text when cancelled.
  TValue* Execute(TContext* context, TParams* args) override {
    std::string fileName;
    if (!ChooseFile(args, context, fileName)) return NewStringValue("");
    plat::TStringList lines;
    // The limit, 64 << 20, is 67,108,864 bytes. Passing the text through the line list makes the
    // line ends uniform: a last line without a line end gets one, so "a", CR LF, "b" comes back
    // with CR LF after "b" too.
    lines.SetText(ReadWholeFile(fileName, kMaxOpenedText));
    return NewStringValue(lines.Text());
  }
};

class TFD_OpenFile : public TFD_Typed {
 public:
  TFD_OpenFile()
      : TFD_Typed("OPENFILE",
                  "Открыть файл. CAPTION - заголовок диалога. Результат - путь к файлу.",
                  {{"CAPTION", kPhysString}}, kPhysString) {}
  const char* ClassName() const override { return "TFD_OpenFile"; }
  TValue* Execute(TContext* context, TParams* args) override {
    std::string fileName;
    // The empty text stands for a cancelled dialog, so a script has to test for it before it hands
    // the answer to LOAD.
    if (!ChooseFile(args, context, fileName)) return NewStringValue("");
    // The answer suits LOAD and SAVE as it is. SAVE_WIN and EXEC do not convert their FILENAME, so
    // they expect a system path instead.
    return NewStringValue(ChosenFileURL(fileName));
  }
};

class TFD_DlgQuestion : public TFD_Typed {
 public:
  TFD_DlgQuestion()
      : TFD_Typed("DLGQUESTION",
                  "Диалог-вопрос с заголовком CAPTION и текстом вопроса TEXT. Возвращает TRUE "
                  "если пользователь нажал кнопку \"Да\"",
                  {{"TEXT", kPhysString}, {"CAPTION", kPhysString}}, kPhysLogic) {}
  const char* ClassName() const override { return "TFD_DlgQuestion"; }
  TValue* Execute(TContext* context, TParams* args) override {
    const std::string text = GetParamStr(args, context, "TEXT");
    std::string caption = GetParamStr(args, context, "CAPTION");
    if (caption.empty()) caption = "Вопрос";
    // This hook takes the caption first and the text second, the reverse of ShowInfoNotice in
    // HINTINFO. Both are strings, so the compiler does not notice a swap.
    return NewLogicValue(RequireUIHook(ScriptHooks().AskYesNo)(caption, text));
  }
};

class TFD_APPMSGS : public TFD_Typed {
 public:
  TFD_APPMSGS() : TFD_Typed("APPMSGS", "Application.ProcessMessages", {}, kPhysUnchecked) {}
  const char* ClassName() const override { return "TFD_APPMSGS"; }
  // The window layer's pump, which works only on its GUI thread; without a user interface (a
  // server, a program without windows) there is nothing to process.
  TValue* Execute(TContext*, TParams*) override {
    // A plain test in place of RequireUIHook: an unfilled pump must not raise the kNoUIHooks
    // error.
    if (const auto& pump = ScriptHooks().ProcessMessages) pump();
    return nullptr;
  }
};

class TFD_SetFocus : public TFD_Typed {
 public:
  TFD_SetFocus()
      : TFD_Typed("SETFOCUS",
                  "Установка фокуса на именованную сущность. См. свойства "
                  "сущности->Идентификационное имя.",
                  {{"ENT_NAME", kPhysString}}, kPhysUnchecked) {}
  const char* ClassName() const override { return "TFD_SetFocus"; }
  TValue* Execute(TContext* context, TParams* args) override {
    // The cast gives null when the context has no such item or holds something other than an
    // object holder; the test of entity below turns a missing object into a script error before
    // ENT_NAME is evaluated.
    auto* holder = dynamic_cast<TRefObjCustom*>(context->FindItem(kEntityKey));
    TObject* entity = GetHeldObject(holder);
    if (!entity) RaiseScriptError("Доступ к сущности не возможен");
    const std::string name = GetParamStr(args, context, "ENT_NAME");
    // Two failures are told apart here: an unfilled hook raises kNoUIHooks, while a hook that
    // answers false means that no entity has this name.
    if (!RequireUIHook(ScriptHooks().FocusEntity)(entity, name))
      RaiseScriptError(plat::Format("Сущность \"%s\" не найдена ", {name}));
    return nullptr;
  }
};

}  // namespace

std::string ChosenFileURL(std::string_view chosen) {
  std::string path(chosen);
  std::replace(path.begin(), path.end(), '/', '\\');
  // The slashes are already turned, so one test covers both "/x" and "\x". The test for an empty
  // path has to come first, since front() needs a character. A path such as "D:\x.txt" keeps its
  // own drive.
  if (!path.empty() && path.front() == '\\') path.insert(0, "c:");
  return MakeFileURL(path);
}

// The context takes over each declaration; a new function of the unit needs its class above and a
// line here.
void TFuncUnitFile::RegisterFunctions() {
  TContext* context = OwnContext();
  RegisterScriptFunction(context, std::make_unique<TFD_Load>());
  RegisterScriptFunction(context, std::make_unique<TFD_Save>());
  RegisterScriptFunction(context, std::make_unique<TFD_SaveWIN>());
  RegisterScriptFunction(context, std::make_unique<TFD_FileExec>());
  RegisterScriptFunction(context, std::make_unique<TFD_FileExecKrp>());
}

void TFuncUnitDialogs::RegisterFunctions() {
  TContext* context = OwnContext();
  RegisterScriptFunction(context, std::make_unique<TFD_HintInfo>());
  RegisterScriptFunction(context, std::make_unique<TFD_OpenFileText>());
  RegisterScriptFunction(context, std::make_unique<TFD_OpenFile>());
  RegisterScriptFunction(context, std::make_unique<TFD_DlgQuestion>());
  RegisterScriptFunction(context, std::make_unique<TFD_APPMSGS>());
  RegisterScriptFunction(context, std::make_unique<TFD_SetFocus>());
}

}  // namespace kr
