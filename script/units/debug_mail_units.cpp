#include "script/units/debug_mail_units.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "foundation/base/errors.h"
#include "foundation/files/folders.h"
#include "foundation/jobs/sys_log.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "script/core/typed_decl.h"

namespace kr {

namespace {

const TSysLog kMailLog("FunctionUnitMail");

// --- DEBUG -----------------------------------------------------------------------------------

class TFD_SysLog : public TFD_Typed {
 public:
  TFD_SysLog()
      : TFD_Typed("SYSLOG",
                  "Вывести сообщение MSG в системный лог. Можно указать имя модуля MODULE, "
                  "породившего это сообщение.",
                  {{"MSG", kPhysString}, {"MODULE", kPhysUnchecked}}, kPhysUnchecked) {}
  TValue* Execute(TContext* context, TParams* args) override {
    std::string message = GetParamStr(args, context, "MSG");
    std::string module = GetParamStr(args, context, "MODULE");
    if (module.empty()) module = "no module";
    if (message.empty()) message = "no message";
    TSysLog::WriteAs(module, message);
    return nullptr;
  }
};

class TFD_Sleep : public TFD_Typed {
 public:
  TFD_Sleep()
      : TFD_Typed("SLEEP", "Засыпание на MSEC милисекунд.", {{"MSEC", kPhysNumber}},
                  kPhysUnchecked) {}
  // Whole milliseconds, cut toward zero; a negative (or undefined) time returns at once, and
  // the longest pause is the platform's longest finite one.
  TValue* Execute(TContext* context, TParams* args) override {
    const long double msec = std::trunc(GetParamNum(args, context, "MSEC"));
    if (!(msec > 0)) return nullptr;
    constexpr auto kLongest = std::numeric_limits<std::uint32_t>::max() - 1;
    plat::Sleep(msec >= kLongest ? kLongest : static_cast<std::uint32_t>(msec));
    return nullptr;
  }
};

// --- MAIL ------------------------------------------------------------------------------------

class TFD_SendMail : public TFD_Typed {
 public:
  TFD_SendMail()
      : TFD_Typed("SENDMAIL", "Отправить электронное письмо.",
                  {{"RECEIVERNAME", kPhysString},
                   {"RECEIVERADDR", kPhysString},
                   {"SUBJECT", kPhysString},
                   {"TEXT", kPhysString}},
                  kPhysString) {}
  // The letter goes to a text file that the program registered for texts shows; no mail leaves
  // the machine.
  TValue* Execute(TContext* context, TParams* args) override {
    const std::string name = GetParamStr(args, context, "RECEIVERNAME");
    const std::string address = GetParamStr(args, context, "RECEIVERADDR");
    const std::string subject = GetParamStr(args, context, "SUBJECT");
    const std::string text = GetParamStr(args, context, "TEXT");
    SaveTextLines(kMailTextFile,
                  name + "\r\n" + address + "\r\n\r\n" + subject + "\r\n\r\n\r\n" + text);
    kMailLog.Write(std::string("Текст письма выгружен в файл - ") + kMailTextFile);
    TFileExecuter executer;
    executer.File = kMailTextFile;
    try {
      executer.Execute();
    } catch (const plat::EProcessError&) {
      // The letter is written; whether a viewer could be started is not the script's concern.
    }
    return NewStringValue("");
  }
};

// --- Ean13 -----------------------------------------------------------------------------------

// The characters an article may carry that transliteration drops.
bool IsDroppedArticleChar(char c) {
  return std::string_view(" ()*+-[]|").find(c) != std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Two decimal digits of a letter number 1..32.
void AppendLetterCode(std::string& out, int number) {
  out += static_cast<char>('0' + number / 10);
  out += static_cast<char>('0' + number % 10);
}

std::string TransliterateArticle(std::string_view article) {
  std::string out;
  for (const char c : article) {
    const auto code = static_cast<unsigned char>(c);
    if (IsDigit(c)) {
      out += c;
    } else if (c >= 'A' && c <= 'Z') {
      AppendLetterCode(out, c - 'A' + 1);
    } else if (c >= 'a' && c <= 'z') {
      AppendLetterCode(out, c - 'a' + 1);
    } else if (code >= 192) {  // А..Я and а..я of the 1251 code page
      AppendLetterCode(out, (code - 192) % 32 + 1);
    } else if (!IsDroppedArticleChar(c)) {
      RaiseError("uncorrect articul char 0");
    }
  }
  return out;
}

// Parity patterns of the six left-hand digits by the first digit.
constexpr const char* kFirstDigitPatterns[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL",
                                                 "LGLLGG", "LGGLLG", "LGGGLL", "LGLGLG",
                                                 "LGLGGL", "LGGLGL"};
constexpr const char kFontSetL[] = "ABCDEFGHIJ";
constexpr const char kFontSetG[] = "KLMNOPQRST";
constexpr const char kFontSetR[] = "abcdefghij";

char FontChar(char set, char digit) {
  const int value = digit - '0';
  switch (set) {
    case 'L':
      return kFontSetL[value];
    case 'G':
      return kFontSetG[value];
    case 'R':
      return kFontSetR[value];
    default:
      RaiseError("uncnown lgr");
  }
}

class TFDEan13_ArticulToEan13 : public TFD_Typed {
 public:
  TFDEan13_ArticulToEan13()
      : TFD_Typed("ARTICULTOEAN13",
                  "Получение кода EAN13 из артикула. ARTICUL - строка, максимум 12 значимых "
                  "цифр. Если длина больше 12 символов, то остальные не учитываются "
                  "(отбрасываются символы справа). Если длина меньше 12 символов, то артикул "
                  "дополняется символами DUMP (дополнение выполняется слева строки).",
                  {{"ARTICUL", kPhysString}, {"DUMP", kPhysString}, {"EX", kPhysLogic}},
                  kPhysAny) {}
  TValue* Execute(TContext* context, TParams* args) override {
    const std::string article = GetParamStr(args, context, "ARTICUL");
    const bool transliterate = GetParamBool(args, context, "EX", false);
    const std::string dump = GetParamStr(args, context, "DUMP");
    return NewStringValue(ArticulToEan13Code(article, dump.empty() ? '0' : dump[0], transliterate));
  }
};

class TFDEan13_Ean13ToFont : public TFD_Typed {
 public:
  TFDEan13_Ean13ToFont()
      : TFD_Typed("EAN13TOFONT",
                  "Получение символов для шрифта [Code EAN13] из строки, содержащей код ean13.",
                  {{"EAN13", kPhysString}}, kPhysAny) {}
  TValue* Execute(TContext* context, TParams* args) override {
    return NewStringValue(Ean13ToFontText(GetParamStr(args, context, "EAN13")));
  }
};

}  // namespace

std::string ArticulToEan13Code(std::string_view article, char pad, bool transliterate) {
  constexpr std::size_t kDigits = 12;
  std::string code = transliterate ? TransliterateArticle(article) : std::string(article);
  if (code.size() > kDigits) code.resize(kDigits);
  code.insert(0, kDigits - code.size(), pad);
  int sum = 0;
  for (std::size_t i = 0; i < kDigits; ++i) {
    if (!IsDigit(code[i])) RaiseError("uncorrect articul char");
    sum += (code[i] - '0') * (i % 2 == 0 ? 1 : 3);  // digits 1, 3, ... weigh 1; 2, 4, ... weigh 3
  }
  code += static_cast<char>('0' + (10 - sum % 10) % 10);
  return code;
}

std::string Ean13ToFontText(std::string_view code) {
  if (code.empty()) return std::string();
  if (code.size() != 13) RaiseError("length(code) <> 13");
  for (const char c : code)
    if (!IsDigit(c)) RaiseError("uncorrect code char");
  const char* pattern = kFirstDigitPatterns[code[0] - '0'];
  std::string out(1, code[0]);
  for (std::size_t i = 1; i <= 6; ++i) out += FontChar(pattern[i - 1], code[i]);
  out += '*';
  for (std::size_t i = 7; i <= 12; ++i) out += FontChar('R', code[i]);
  out += '+';
  return out;
}

void TFuncUnitDebug::RegisterFunctions() {
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_SysLog>());
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_Sleep>());
}

void TFuncUnitMail::RegisterFunctions() {
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_SendMail>());
}

void TFuncUnitEan13::RegisterFunctions() {
  RegisterScriptFunction(OwnContext(), std::make_unique<TFDEan13_ArticulToEan13>());
  RegisterScriptFunction(OwnContext(), std::make_unique<TFDEan13_Ean13ToFont>());
}

}  // namespace kr
