/*
 * Computes attribute values from text: joins and formats strings, overlays them, counts them up,
 * cuts pieces out by position, separator or regular expression, and reads text and ini files. In
 * each functional FillDecl declares the inputs and GetParamType gives their types; Execute or
 * CalcFull then folds an input through GetParamValue or walks its separate values with
 * WalkParamValues, and leaves the result in NewVal of the execution's single modifier. A null
 * NewVal stands for no value. File names taken from inputs pass through DataFolderFile before a
 * file is opened, which confines them to the data files folder and refuses the program's own
 * files.
 */
#include "functionals/inputs/in_func_strings.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/errors.h"
#include "foundation/config/app_config.h"
#include "foundation/config/global_info.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/registry/registry.h"
#include "foundation/text/string_tools.h"
#include "functionals/core/func_work.h"
#include "functionals/inputs/in_func_lists.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/declaration.h"
#include "platform/collation.h"
#include "platform/engine_services.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "platform/regex.h"
#include "platform/string_list.h"

namespace kr {

namespace {

// Each FillDecl here calls this right after the base class's FillDecl, with the same two closing
// numbers, so a change to them reaches every functional of the file.
void FillStringDecl(TInFuncDecl& decl, std::string_view caption, std::string_view shortCaption,
                    std::string_view icon, std::string_view hint) {
  SetInDeclTexts(decl, caption, shortCaption, icon, hint, 10, 168);
}

// The type of input n by a table of standard type numbers (1-based); another input raises the
// case error "Param".
TType* TypeByTable(int n, const TFuncPnt& point, std::initializer_list<int> types) {
  // The table's length is the number of inputs accepted: with {10, 14} inputs 1 and 2 pass, while
  // 0 and 3 raise the error before the table is indexed. The table must grow together with the
  // AddInput calls of the functional's FillDecl.
  if (n < 1 || n > static_cast<int>(types.size())) return RaiseCaseOutOfRange("Param");
  return StandardTypeOf(point, *(types.begin() + (n - 1)));
}

// The text of the value input n folds to; empty for none.
std::string TextOf(TIncomingFunc& functional, TFullInExec& exec, int n) {
  // The value returned by GetParamValue is owned by a temporary that lives to the end of this
  // expression, so the raw pointer stays valid while GetText reads it.
  return TCustomVal::GetText(functional.GetParamValue(exec, n).get());
}

// The number input n folds to, rounded by the rule; 0 for none.
template <class Round>
long double NumberOf(TIncomingFunc& functional, TFullInExec& exec, int n, Round round) {
  // The result stays a long double, so NaN and huge numbers reach the caller, which has to test
  // the range before casting to an integer type.
  return round(ValToFloat(functional.GetParamValue(exec, n).get()));
}

bool LogicOf(TIncomingFunc& functional, TFullInExec& exec, int n) {
  return ValToBool(functional.GetParamValue(exec, n).get());
}

// A string result, or no value for the empty text.
std::unique_ptr<TCustomVal> NonEmptyResult(TFullInExec& exec, const std::string& text) {
  return text.empty() ? nullptr : TIncomingFunc::ResultFromStr(exec.Point, text);
}

// Drops the fraction towards zero: 2.7 gives 2 and -2.7 gives -2.
long double Truncate(long double x) { return std::trunc(x); }
// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
long double RoundHalfAway(long double x) { return std::round(x); }

}  // namespace

// --- TInFunc_StrFormat ----------------------------------------------------------------------

void TInFunc_StrFormat::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillStringDecl(decl, "Форматирование строки", "str_format", "caption",
                 "Вместо идентификатора параметра (#1, #2, ...) вставляет его значение.Для "
                 "вставки символа \"#\" пишите \"##\". Например, \"Параметр ##1=#1\".");
  AddInput(*decl.Params, "Строка формата", "", 0);
  // The format string is input 1, so placeholder #n is fed by input n + 1; the caption shows the
  // placeholder's number, not the input's. Execute relies on the same shift.
  for (int n = 1; n <= kPlaceholders; ++n)
    AddInput(*decl.Params, plat::Format("#%d", {n}), "", ipSeveral | ipLink);
}

TType* TInFunc_StrFormat::GetParamType(int n, const TFuncPnt& point) const {
  if (n < 1 || n > kPlaceholders + 1) return RaiseCaseOutOfRange("Param");
  return StandardTypeOf(point, 10);
}

// Appends the text of the current value to what has been gathered, with nothing in between: "ab"
// and then "cd" give "abcd". JoinedText joins the separate values itself, because it has to put a
// separator between them.
void TInFunc_StrFormat::AccumulateParamValue(TParamAccumulateRec& record) {
  std::string text = TCustomVal::GetText(record.Accumulated.get());
  FuncWorkAppend(text, TCustomVal::GetText(record.Current));
  record.Accumulated = TAtomVal::CreateAtom(TAtomString::CreateStr(text), nullptr);
}

// Joins the values of input n, treating those that begin with "##" as instructions. The values
// "a", "##; ", "b", "###." give "a; b.": the second changes the separator for the values walked
// after it, and the last sets a suffix that goes to the end wherever it stood. A later instruction
// of the same kind replaces the earlier one.
std::string TInFunc_StrFormat::JoinedText(TFullInExec& exec, int n, const std::string& separator) {
  std::string joined, suffix, between = separator;
  WalkParamValues(exec, n, [&](TCustomVal* value) {
    const std::string text = TCustomVal::GetText(value);
    // Skipping empty texts keeps separators from doubling up.
    if (text.empty()) return;
    // "###" has to be tested before "##", which it also begins with. The length tests ask for at
    // least one character after the mark, so a bare "##" is joined as plain text, and a bare "###"
    // falls to the next branch and sets the separator to "#".
    if (text.size() >= 4 && text.starts_with("###"))
      suffix = text.substr(3);
    else if (text.size() >= 3 && text.starts_with("##"))
      between = text.substr(2);
    else {
      if (!joined.empty()) FuncWorkAppend(joined, between);
      FuncWorkAppend(joined, text);
    }
  });
  // The suffix is added only to some text, so an input holding nothing but instructions inserts
  // nothing.
  if (!joined.empty()) FuncWorkAppend(joined, suffix);
  return joined;
}

// Copies the format piece by piece, replacing each placeholder on the way. With "a#1b##" and "x"
// in input 2 it appends "a", "x", "b" and "#", giving "axb#". Only the format is scanned, so a
// "#2" inside an inserted value stays as it is.
void TInFunc_StrFormat::Execute(TFullInExec& exec, int) {
  std::string separator = ", ";
  std::string format = TextOf(*this, exec, 1);
  // "##x" in front sets the separator to x and a blank; it is tested before the placeholders.
  if (format.size() >= 3 && format.starts_with("##")) {
    // With "##;#1" the separator becomes "; " and "#1" is left to scan. A format starting with
    // "##" and a third character is therefore not read as starting with an escaped "#".
    separator = std::string(1, format[2]) + " ";
    format.erase(0, 3);
  }
  // The expression takes at most two digits, so "#123" is placeholder 12 followed by the character
  // "3". It is compiled once, on the first execution.
  static const plat::TRegExpr placeholder = [] {
    plat::TRegExpr expression("(#(#|[0-9]{1,2}))");
    expression.Compile();
    return expression;
  }();
  // Each execution works on its own copy, because Exec and ExecNext keep the current match in the
  // object.
  plat::TRegExpr scan(placeholder);
  std::string result;
  std::size_t done = 0;
  FuncWorkWalk(static_cast<std::int64_t>(format.size()));
  for (bool found = scan.Exec(format); found; found = scan.ExecNext()) {
    FuncWorkAppend(result, std::string_view(format).substr(
                               done, static_cast<std::size_t>(scan.MatchPos(0)) - done));
    const std::string inner = scan.Match(2);
    if (inner == "#") {
      FuncWorkAppend(result, "#");
    } else {
      // #0 and the numbers past the declared inputs name no input and insert nothing.
      const int n = plat::StrToInt(inner);
      if (n >= 1 && n <= kPlaceholders) FuncWorkAppend(result, JoinedText(exec, n + 1, separator));
    }
    // Marks the end of the match, where the next piece of plain text starts; after the loop it
    // marks the start of the tail.
    done = static_cast<std::size_t>(scan.MatchPos(0) + scan.MatchLen(0));
  }
  FuncWorkAppend(result, std::string_view(format).substr(done));
  SingleOf(exec).NewVal = ResultFromStr(exec.Point, result);
}

// --- TInFunc_StringUnion --------------------------------------------------------------------

void TInFunc_StringUnion::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillStringDecl(decl, "Объединение строк с использованием разделителя", "SU", "caption", "");
  AddInput(*decl.Params, "Терминальная строка", "вставляется между строк", 0);
  for (int n = 1; n <= 10; ++n)
    AddInput(*decl.Params, "Набор строк №" + std::to_string(n), "", ipSeveral | ipLink);
}

TType* TInFunc_StringUnion::GetParamType(int n, const TFuncPnt& point) const {
  if (n < 1 || n > 11) return RaiseCaseOutOfRange("Param");
  return StandardTypeOf(point, 10);
}

// All ten sets go into one result, so the separator also stands between the last text of one set
// and the first of the next. With ", " the sets {a, b}, {} and {c} give "a, b, c".
void TInFunc_StringUnion::CalcFull(TFullInExec& exec) {
  const std::string separator = TextOf(*this, exec, 1);
  std::string result;
  for (int n = 2; n <= 11; ++n)
    WalkParamValues(exec, n, [&](TCustomVal* value) {
      const std::string text = TCustomVal::GetText(value);
      if (text.empty()) return;
      if (!result.empty()) FuncWorkAppend(result, separator);
      FuncWorkAppend(result, text);
    });
  SingleOf(exec).NewVal = ResultFromStr(exec.Point, result);
}

// --- TInFunc_StringReduction ----------------------------------------------------------------

void TInFunc_StringReduction::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillStringDecl(decl, "Сведение строк", "Сведение строк", "caption",
                 "Посимвольное сложение строк в столбик. Символ второй строки перебивает символы "
                 "второй строки.");
  AddInput(*decl.Params, "Сводимая строка №1", "", ipLink);
  AddInput(*decl.Params, "Сводимая строка №2", "", ipLink);
}

TType* TInFunc_StringReduction::GetParamType(int n, const TFuncPnt& point) const {
  return TypeByTable(n, point, {10, 10});
}

// Lays input 2 over input 1, right ends together: "abcdef" and "XY" give "abcdXY". Blanks in the
// later string overwrite as well, and a later string at least as long as the first replaces it
// whole.
void TInFunc_StringReduction::Execute(TFullInExec& exec, int) {
  std::string result;
  for (int n = 1; n <= 2; ++n) {
    std::unique_ptr<TCustomVal> value = GetParamValue(exec, n);
    // An input with no value leaves the result as it stands, so either string alone comes through
    // unchanged.
    if (!value) continue;
    const std::string over = TCustomVal::GetText(value.get());
    FuncWorkWalk(static_cast<std::int64_t>(over.size()));
    // Both aligned at the right end; the characters of the later one win.
    if (over.size() > result.size()) result.insert(0, over.size() - result.size(), ' ');
    // The padding above makes the result at least as long as the string laid over it, so the
    // subtraction cannot wrap below zero.
    result.replace(result.size() - over.size(), over.size(), over);
  }
  SingleOf(exec).NewVal = ResultFromStr(exec.Point, result);
}

// --- TInFunc_StringAutoInc ------------------------------------------------------------------

void TInFunc_StringAutoInc::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillStringDecl(decl, "Строковый автоинкремент", "Строковый автоинкремент", "add",
                 "Строковый автоинкремент");
  AddInput(*decl.Params, "Предыдущее значение", "", ipLink);
  AddInput(*decl.Params, "Количество позиций", "", ipLink);
}

TType* TInFunc_StringAutoInc::GetParamType(int n, const TFuncPnt& point) const {
  return TypeByTable(n, point, {10, 14});
}

// Adds one to a string of digits and pads it with zeros on the left: "0099" with width 4 gives
// "0100". The width is only a minimum, so "999" with width 2 gives "1000".
void TInFunc_StringAutoInc::Execute(TFullInExec& exec, int) {
  const std::string previous = TextOf(*this, exec, 1);
  const long double width = NumberOf(*this, exec, 2, Truncate);
  // An empty text, or one holding a sign, a blank or a letter, is not converted at all; the count
  // then starts from 0 and the result is 1 before padding.
  const bool digits = !previous.empty() && std::all_of(previous.begin(), previous.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
  // A digit string beyond the 32-bit range raises the conversion error.
  const std::int64_t value = digits ? plat::StrToInt(previous) : 0;
  // The sum is taken in 64 bits, so 2147483647 goes on to 2147483648 without overflow.
  std::string text = std::to_string(value + 1);
  // A width that is no number pads nothing.
  const std::size_t wanted =
      width > 0 ? static_cast<std::size_t>(std::min<long double>(width, kMaxWidth)) : 0;
  if (text.size() < wanted) text.insert(0, wanted - text.size(), '0');
  SingleOf(exec).NewVal = ResultFromStr(exec.Point, text);
}

// --- TInFunc_StrCopy ------------------------------------------------------------------------

void TInFunc_StrCopy::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillStringDecl(decl, "Извлечение части строки", "Copy", "view", "Извлечение части строки");
  for (const char* caption : {"Исходная строка", "Первый символ", "Количество символов"})
    AddInput(*decl.Params, caption, "", ipSeveral | ipChain3 | ipLink);
}

TType* TInFunc_StrCopy::GetParamType(int n, const TFuncPnt& point) const {
  return TypeByTable(n, point, {10, 14, 14});
}

void TInFunc_StrCopy::Execute(TFullInExec& exec, int) {
  TSingleModifier& modifier = SingleOf(exec);
  // Clears the result first, so that each early return below leaves no value.
  modifier.NewVal.reset();
  const std::string text = TextOf(*this, exec, 1);
  if (text.empty()) return;
  const long double first = NumberOf(*this, exec, 2, RoundHalfAway);
  const long double count = NumberOf(*this, exec, 3, RoundHalfAway);
  // Positions count from 1. Written as a negated test because comparisons with NaN are false, so
  // NaN also ends here. Past this line the first position lies between 1 and the text's length and
  // can be cast.
  if (!(first > 0 && count > 0) || first > text.size()) return;
  // The count is capped by the text's length before the cast, and substr cuts off what runs past
  // the end: "abcdef" from 5 with count 10 becomes substr(4, 6), which gives "ef".
  const std::size_t length = static_cast<std::size_t>(std::min<long double>(count, text.size()));
  modifier.NewVal = NonEmptyResult(exec, text.substr(static_cast<std::size_t>(first) - 1, length));
}

// --- TInFunc_StrCopyByDelim -----------------------------------------------------------------

void TInFunc_StrCopyByDelim::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillStringDecl(decl, "Извлечение части строки по разделителю", "DelimCopy", "view",
                 "Извлечение части строки по разделителю");
  for (const char* caption :
       {"Исходная строка", "Терминальные строки", "Взять строку после разделителя(false)",
        "взять последний разделитель(false)"})
    AddInput(*decl.Params, caption, "", ipSeveral | ipChain3 | ipLink);
}

TType* TInFunc_StrCopyByDelim::GetParamType(int n, const TFuncPnt& point) const {
  return TypeByTable(n, point, {10, 10, 4, 4});
}

void TInFunc_StrCopyByDelim::Execute(TFullInExec& exec, int) {
  TSingleModifier& modifier = SingleOf(exec);
  modifier.NewVal.reset();
  const std::string text = TextOf(*this, exec, 1);
  if (text.empty()) return;
  // Starts empty, so a split that puts nothing here ends as no value.
  std::string part;
  SplitAtSeparator(text, TextOf(*this, exec, 2), LogicOf(*this, exec, 3), part,
                   LogicOf(*this, exec, 4));
  modifier.NewVal = NonEmptyResult(exec, part);
}

// --- TInFunc_RegExpr ------------------------------------------------------------------------

void TInFunc_RegExpr::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillStringDecl(decl, "Разбор строки по регулярному выражению", "RegExpr", "view",
                 "Разбор строки по регулярному выражению");
  for (const char* caption :
       {"Исходная строка", "Регулярное выражение", "Номер результата (def=1)"})
    AddInput(*decl.Params, caption, "", ipSeveral | ipChain3 | ipLink);
}

TType* TInFunc_RegExpr::GetParamType(int n, const TFuncPnt& point) const {
  return TypeByTable(n, point, {10, 10, 14});
}

void TInFunc_RegExpr::Execute(TFullInExec& exec, int) {
  TSingleModifier& modifier = SingleOf(exec);
  modifier.NewVal.reset();
  const std::string text = TextOf(*this, exec, 1);
  const std::string expression = TextOf(*this, exec, 2);
  // Both texts are needed; otherwise there is no value and nothing is compiled or logged.
  if (text.empty() || expression.empty()) return;
  FuncWorkWalk(static_cast<std::int64_t>(text.size()));
  FuncWorkCheckRoom(static_cast<std::int64_t>(text.size()));
  plat::TRegExpr matcher(expression);
  try {
    matcher.Compile();
  } catch (const plat::ERegExpr&) {
    // Only the first failure counted is written to the log, which keeps repeated recalculations
    // from filling it. A later failure, even of another expression, just gives no value.
    if (++FFailedCompilations == 1)
      InFuncSimplestLog().Write("Регулярное выражение некорректно: " + expression);
    return;
  }
  if (!matcher.Exec(text)) return;
  // A fraction is dropped, so 0.5 becomes 0. A missing number is 0 as well, so an explicit 0
  // cannot be told from it, and both take the default below.
  long double n = NumberOf(*this, exec, 3, Truncate);
  // Element k of an array takes subexpression k.
  if (n == 0) n = exec.Attr().IsArray() ? exec.Element() : 1;
  if (!(n >= 0 && n <= plat::TRegExpr::MaxSubExpr)) return;  // NaN included
  modifier.NewVal = NonEmptyResult(exec, matcher.Match(static_cast<int>(n)));
}

// --- Files of the data files folder --------------------------------------------------------

namespace {

// Callers pass the name as it was given and not the resolved path, so the message does not show
// where the folder lies. Being noreturn, it also ends the catch branch of DataFolderFile without a
// path to return.
[[noreturn]] void RaiseOutsideDataFolder(std::string_view name) {
  RaiseErrorFmt("Имя файла вне папки данных: %s", {plat::ShortName(name)});
}

// Tells whether functionals of this program may read its settings. It governs both the settings
// files in DataFolderFile and the configuration branch of TInFunc_IniValue.
bool ReadsConfiguration() { return plat::ServicePart<TFileFuncServices>().ReadsConfiguration; }

// Whether the path is the folder or lies below it (paths resolved alike, case not counted).
bool IsAtOrBelow(std::string_view path, std::string_view folder) {
  // An empty folder holds nothing; without this test it would be a prefix of every path.
  if (folder.empty() || path.size() < folder.size()) return false;
  if (!plat::AnsiSameText(path.substr(0, folder.size()), folder)) return false;
  // The prefix must end at a separator: "/data" holds "/data/x" but not "/database/x". A folder
  // that ends in "/" itself, such as the root, already includes it.
  return path.size() == folder.size() || path[folder.size()] == '/' || folder.back() == '/';
}

// The program's own files, which a folder of data files set to hold them must still not give
// out: the store's folders, the registry, the log and the first passwords.
bool IsProgramFile(const std::string& file) {
  // The file must come in already resolved, since it is compared as text with paths resolved here.
  const std::string& base = BaseFolder();
  // An empty path stays empty instead of being resolved, so an unset folder matches nothing in
  // IsAtOrBelow.
  const auto resolved = [](std::string_view path) {
    return path.empty() ? std::string() : plat::ResolvePath(path);
  };
  const TKRGlobalInfo& info = GlobalInfo();
  for (const std::string& folder : {resolved(DataRootFolder()), resolved(info.WorkPath()),
                                    resolved(info.RollbackPath()), resolved(info.FullJournalPath())})
    if (IsAtOrBelow(file, folder)) return true;
  for (std::string_view own : {kRegistryFileName, kServerPasswordsFile})
    if (plat::AnsiSameText(file, resolved(JoinPath(base, own)))) return true;
  const std::string log = SystemLogFileName();
  if (!log.empty() && plat::AnsiSameText(file, resolved(log))) return true;
  // The log's default place: a ".log" file of the base folder.
  return plat::AnsiSameText(ExtractFileExt(file), ".log") &&
         plat::AnsiSameText(ExtractFileDir(file), resolved(base));
}

}  // namespace

std::string DataFilesFolder() {
  // The default serves twice: for a missing setting, and below for one that is present but empty.
  const std::string setting =
      ConfigValueAsString(ConfigValue("common", kDataFilesFolderKey), kDataFilesFolderDefault);
  return plat::ResolvePath(setting.empty() ? std::string(kDataFilesFolderDefault) : setting);
}

// Turns a name from an input into a full path or raises an error. The name is tested first as
// text, then the joined path is confined to the folder, and last the resulting file is compared
// with the program's own. Existence is not tested; callers ask for it themselves.
std::string DataFolderFile(std::string_view name) {
  plat::CheckPathText(name);
  if (!IsRelativePath(name)) RaiseOutsideDataFolder(name);
  const std::string relative = plat::NormalizeSeparators(name);
  // Looks at the parts between separators one by one. Only a part that is exactly ".." is refused,
  // so "a..b" passes, while "a/../b" does not, though it would stay inside the folder. At the last
  // part find gives npos, which min turns into the length, and the next start then ends the loop.
  for (std::size_t start = 0; start <= relative.size();) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    if (std::string_view(relative).substr(start, end - start) == "..") {
      RaiseOutsideDataFolder(name);
    }
    start = end + 1;
  }
  const std::string root = DataFilesFolder();
  std::string file;
  try {
    // A path that ConfinePath rejects gets the same message as a name with "..".
    file = plat::ConfinePath(root, JoinPath(root, relative));
  } catch (const plat::EInOutError&) {
    RaiseOutsideDataFolder(name);
  }
  // This has to follow ConfinePath, because the comparison needs the final path and not the name:
  // a data folder set to hold the store would otherwise give its files out.
  if (IsProgramFile(file))
    RaiseErrorFmt("Служебный файл программы недоступен: %s", {plat::ShortName(name)});
  // The settings files are refused only in a program whose functionals do not read the
  // configuration.
  if (!ReadsConfiguration()) {
    const std::string& base = BaseFolder();
    for (std::string_view config : {kConfigFileName, kKorvalentaIniFileName}) {
      if (plat::AnsiSameText(file, plat::ResolvePath(JoinPath(base, config)))) {
        RaiseErrorFmt("Файл настроек программы недоступен: %s", {plat::ShortName(name)});
      }
    }
  }
  return file;
}

// --- TInFunc_TextFromFile -------------------------------------------------------------------

void TInFunc_TextFromFile::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillStringDecl(decl, "Текст из файла", "File Text", "fileopen", "Текст из файла");
  AddInput(*decl.Params, "Имя файла", "Имя файла", 0);
  AddInput(*decl.Params, "При отсутствии файла", "При отсутствии файла", 0);
}

TType* TInFunc_TextFromFile::GetParamType(int n, const TFuncPnt& point) const {
  return TypeByTable(n, point, {10, 10});
}

namespace {

// The file's lines, each ended by CR LF; the fixed text when it cannot be read.
std::string FileText(const std::string& path) {
  constexpr const char* kUnreadable = "Не удалось загрузить данные из файла";
  std::int64_t size = 0;
  try {
    // The file object is a temporary, closed at the end of this statement, before LoadFromFile
    // opens the file again. Taking the size first keeps a file above the limit from being loaded
    // at all.
    size = plat::TFile(path, plat::fmOpenRead | plat::fmShareDenyWrite).Size();
  } catch (const std::exception&) {
    return kUnreadable;
  }
  if (size > TInFunc_TextFromFile::kMaxFileSize) return kUnreadable;
  // Charged outside the reading's own errors, which give the fixed text: the lines and their
  // joined text are held at once.
  FuncWorkWalk(size);
  FuncWorkCheckRoom(2 * size);
  try {
    plat::TStringList lines;
    lines.LoadFromFile(path);
    return lines.Text();
  } catch (const std::exception&) {
    return kUnreadable;
  }
}

}  // namespace

void TInFunc_TextFromFile::CalcFull(TFullInExec& exec) {
  const std::string name = TextOf(*this, exec, 1);
  std::string path;
  if (!name.empty()) {
    // A name that is not allowed raises an error here, while an allowed name with no file behind
    // it leaves the path empty.
    std::string file = DataFolderFile(name);
    if (plat::FileExists(file)) path = std::move(file);
  }
  // Input 2 stands in for an empty name or a missing file only. A file that exists but cannot be
  // read, or is too large, gives the fixed text of FileText instead.
  const std::string text = path.empty() ? TextOf(*this, exec, 2) : FileText(path);
  SingleOf(exec).NewVal = ResultFromStr(exec.Point, text);
}

// --- TInFunc_IniValue -----------------------------------------------------------------------

void TInFunc_IniValue::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillStringDecl(decl, "Значение из ini-файла", "Значение из ini-файла", "fileopen",
                 "Значение из системы ini-файлов или из конкретно указанного.");
  decl.FixedType = 2;
  for (const char* caption : {"Файл(можно не указывать)", "[Секция]", "Ключ"})
    AddInput(*decl.Params, caption, "", ipSeveral | ipChain3 | ipChain4 | ipLink);
}

TType* TInFunc_IniValue::GetParamType(int n, const TFuncPnt& point) const {
  return TypeByTable(n, point, {10, 10, 10});
}

namespace {

// The value kinds an ini value is read as.
enum class TIniKind { Other, String, Number, Logic };

// An attribute without a value type or a declaration counts as Other, which Execute reports to the
// log.
TIniKind IniKindOf(const TAttr& attr) {
  TType* type = attr.ValueType();
  TDeclaration* decl = attr.Declaration;
  if (!type || !decl) return TIniKind::Other;
  if (type->ISA(decl->Types->StringType())) return TIniKind::String;
  if (type->ISA(decl->Types->NumericType())) return TIniKind::Number;
  if (type->ISA(decl->Types->LogicType())) return TIniKind::Logic;
  return TIniKind::Other;
}

}  // namespace

// Reads one key either from the ini file named by input 1 or, when that is empty, from the
// program's configuration. The attribute's own type decides how the value is read.
void TInFunc_IniValue::Execute(TFullInExec& exec, int) {
  TSingleModifier& modifier = SingleOf(exec);
  modifier.NewVal.reset();
  std::string file = TextOf(*this, exec, 1);
  const std::string section = TextOf(*this, exec, 2);
  const std::string key = TextOf(*this, exec, 3);
  if (section.empty() || key.empty()) return;
  const TIniKind kind = IniKindOf(exec.Attr());
  std::unique_ptr<TCustomVal> result = CreateResultVal(exec.Point);
  if (!file.empty()) {
    // From here on the variable holds the full path, so the extension is tested on the file that
    // would be opened; the message below folds input 1 again to show the name as given.
    file = DataFolderFile(file);
    // Only ini files: other files of the data folder are no settings.
    if (!plat::AnsiSameText(ExtractFileExt(file), ".ini")) {
      RaiseErrorFmt("Файл не является ini-файлом: %s", {plat::ShortName(TextOf(*this, exec, 1))});
    }
    // A missing file gives no value, but a key missing from an existing file gives the default
    // passed to the read: an empty text, 0 or false.
    if (!plat::FileExists(file)) return;
    plat::TMemIniFile ini(file);
    switch (kind) {
      case TIniKind::String:
        SetValStr(result.get(), ini.ReadString(section, key, ""));
        break;
      case TIniKind::Number:
        SetValFloat(result.get(), ini.ReadFloat(section, key, 0));
        break;
      case TIniKind::Logic:
        SetValBool(result.get(), ini.ReadBool(section, key, false));
        break;
      case TIniKind::Other:
        break;
    }
  } else {
    // The configuration is the client program's own; the server program keeps its settings.
    if (!ReadsConfiguration()) return;
    const TACValue value = ConfigValue(section, key);
    // Unlike a key missing from an ini file, a missing configuration value gives no value and not
    // a default.
    if (ConfigValueMissing(value)) return;
    switch (kind) {
      case TIniKind::String:
        SetValStr(result.get(), ConfigValueAsString(value, ""));
        break;
      case TIniKind::Number:
        SetValFloat(result.get(), ConfigValueAsInt(value, 0));
        break;
      case TIniKind::Logic:
        SetValBool(result.get(), ConfigValueAsBool(value, false));
        break;
      case TIniKind::Other:
        break;
    }
  }
  // For such a type neither branch has filled the result, so it is dropped and NewVal stays null.
  // A missing file or configuration value returns earlier and is not logged.
  if (kind == TIniKind::Other) {
    InFuncSimplestLog().Write(
        "! TInFunc_IniValue.CalcResult функционал не может получить значение");
    return;
  }
  modifier.NewVal = std::move(result);
}

}  // namespace kr
