/*
 * Gives scripts their text functions, each one a declaration class whose Execute evaluates the
 * named arguments, works on the text and returns a new value. Arguments are read as views into
 * holders that live until Execute returns, so the pieces are cut without copying the source first.
 * Functions whose work grows with the text charge it to the run's budget through ScriptWalk, and
 * several ask ScriptCheckRoom before they build a result. JOIN and EACHLINE differ from the rest:
 * they evaluate an argument again for each item, in a child context that carries $CUR, and treat
 * BREAK and CONTINUE as loop control. RegisterFunctions puts one object of each declaration into
 * the unit's own context.
 */
#include "script/units/str_unit.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "foundation/base/utils.h"
#include "foundation/text/number_format.h"
#include "foundation/text/string_tools.h"
#include "functionals/core/value_templates.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/string_list.h"
#include "script/core/script_budget.h"
#include "script/core/typed_decl.h"

namespace kr {

namespace {

const TValuePhys kPhysList{2, ""};
const TValuePhys kPhysStringList{2, "TAtomString"};

// The list argument evaluated (a new reference), nil when absent or nil; a value that is not a
// list is the invalid cast.
TValueRef EvalListArg(TParams* args, TContext* context, std::string_view name) {
  // The reference is owned here, so the list outlives the calls the function makes while it reads
  // items. The class is checked once at this point, and AsList relies on that check for its
  // unchecked cast.
  TValueRef value(TParams::EvalParam(args, name, context));
  if (value && !dynamic_cast<TValueListCustom*>(value.Get())) RaiseInvalidCast();
  return value;
}

// Valid just for a value that came from EvalListArg. A nil reference stays a nil pointer, which
// callers must handle before they use it.
TValueListCustom* AsList(const TValueRef& value) {
  return static_cast<TValueListCustom*>(value.Get());
}

// Adds a string atom for the piece unless it is empty and empty pieces are not wanted. Each piece
// is a step of the run, and its bytes are walked.
void AddPiece(TValueListSimple& list, std::string_view piece, bool allowEmpty) {
  // The charge comes before the test for emptiness, so a piece that is dropped is still counted by
  // the budget.
  ScriptWalk(static_cast<std::int64_t>(piece.size()));
  if (allowEmpty || !piece.empty()) list.Add(NewStringValue(piece));
}

// A text a function builds piece by piece, its bytes held against the run's budget as it grows,
// so that a result the budget has no room for fails while it is made. Made into a value at the
// end without a copy.
class TGrowingText {
 public:
  // Both budget calls come before the append: when either raises, the text has not grown beyond
  // what was charged.
  void Append(std::string_view piece) {
    ScriptWalk(static_cast<std::int64_t>(piece.size()));
    FHeld.Charge(static_cast<std::int64_t>(piece.size()));
    FText.append(piece);
  }
  std::string& Text() { return FText; }
  // To be called once, as the last step: it gives up the held bytes and moves the text out,
  // leaving nothing dependable behind for another Append.
  TValue* MakeValue() {
    FHeld.Clear();
    return NewStringValueFrom(std::move(FText));
  }

 private:
  TScriptHeldBytes FHeld;
  std::string FText;
};

// Copies the literal stretches between placeholders and fills the placeholders from LIST. With
// "%1-%%" and ["a"], the first round appends "a" and moves to offset 2, the second appends "-%"
// and skips the doubled sign, and the result is "a-%".
class TFD_StrFormat : public TFD_Typed {
 public:
  TFD_StrFormat()
      : TFD_Typed("FORMAT",
                  "Форматирование строки текста STR. Вместо символа \"%n\" подставляется n-тый "
                  "элемент из списка LIST. Для ввода символа \"%\" используйте комбинацию "
                  "\"%%\". Например: format(\"Hello, %1!\", [\"Vasja\"]) = \"Hello, Vasja!\"",
                  {{"STR", kPhysString}, {"LIST", kPhysList}}, kPhysString) {}

  // Placeholders are "%%" and "%" with a run of digits; each is replaced once, left to right,
  // and the replacement is never scanned again.
  TValue* Execute(TContext* context, TParams* args) override {
    // The view taken from this holder is used until the end of the method, so the holder must stay
    // a named local.
    const TTextArg format(args, context, "STR");
    // Evaluated once, before any placeholder is met. A LIST of the wrong kind therefore raises
    // here, outside the handler in Placeholder that turns errors into a marker text.
    TValueRef list = EvalListArg(args, context, "LIST");
    const std::string_view text = format.Text();
    TGrowingText result;
    // Everything before done is already in the result; position is where the search for the next
    // "%" goes on.
    std::size_t done = 0;
    std::size_t position = 0;
    while ((position = text.find('%', position)) != std::string_view::npos) {
      std::size_t end = position + 1;
      if (end < text.size() && text[end] == '%') {
        // The length takes in the first "%" of the pair, and the step of end past the second one
        // keeps it out of the result.
        result.Append(text.substr(done, position + 1 - done));
        ++end;
      } else {
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == position + 1) {  // a lone "%" is no placeholder
          // Only position moves, not done, so the lone "%" is copied later as part of the next
          // literal stretch: "50% of %1" keeps its first sign.
          ++position;
          continue;
        }
        result.Append(text.substr(done, position - done));
        result.Append(Placeholder(text.substr(position + 1, end - position - 1), AsList(list),
                                  context));
      }
      // Both offsets jump past the placeholder in the source text. The inserted text lives in the
      // result alone, so a "%2" inside an item is not expanded.
      done = position = end;
    }
    result.Append(text.substr(done));
    return result.MakeValue();
  }

 private:
  // Item n - 1 of the list as text; "#ошибка#" for anything that cannot fill the placeholder.
  static std::string Placeholder(std::string_view digits, TValueListCustom* list,
                                 TContext* context) {
    // The throws inside this block are a way out to the marker text below, so one bad placeholder
    // does not stop the formatting of the others.
    try {
      std::int64_t n = 0;
      for (char digit : digits) {
        // The limit is tested after each digit, so n is at most 2147483647 before the next
        // multiplication and a long run of digits cannot overflow the 64-bit number.
        n = n * 10 + (digit - '0');
        if (n > std::numeric_limits<std::int32_t>::max()) RaiseError("#");
      }
      if (!list) RaiseError("#");
      // Placeholders count from 1 and items from 0: "%1" reads item 0.
      TValueRef item(list->GetItem(static_cast<int>(n - 1)));
      // A nil item is a filled placeholder with no text, unlike an item that could not be read,
      // which gives the marker.
      if (!item) return std::string();
      TValueRef value(item->Evaluate(context));
      return ValueText(value.Get());
    } catch (const EScriptBudget&) {
      // Running out of budget must end the script. Without this handler the one below would turn
      // it into marker text and the run would go on.
      throw;
    } catch (...) {
      return "#ошибка#";
    }
  }
};

// Evaluates each item, asks COND about it and appends the text of those kept. COND is optional;
// without it every item is joined and $CUR is not set.
class TFD_StrJoin : public TFD_Typed {
 public:
  TFD_StrJoin()
      : TFD_Typed("JOIN",
                  "Объединение значений из списка LIST в строку с разделителем DELIM. Если "
                  "условие COND возвращает true то значение включается в функцию. Текущее "
                  "значение сидит в переменной $CUR. Функция BREAK может прервать исполнение "
                  "цикла.",
                  {{"LIST", kPhysList}, {"DELIM", kPhysString}, {"COND", kPhysLogic}},
                  kPhysString) {}

  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef list = EvalListArg(args, context, "LIST");
    // A nil list gives nil rather than an empty text, and DELIM is then not evaluated at all.
    if (!list) return nullptr;
    const std::string delimiter = GetParamStr(args, context, "DELIM");
    // Fetched without being evaluated, because its answer depends on $CUR and has to be worked out
    // anew for each item.
    TValue* condition = TParams::FindParam(args, "COND");
    // $CUR is written into this child context, so the loop does not leave the variable behind in
    // the caller's.
    auto child = TContext::CreateChild(context);
    TGrowingText text;
    auto iterator = AsList(list)->CreateIterator();
    while (iterator->Next()) {
      // The handlers sit inside the loop: CONTINUE raised by an item or by COND skips that item,
      // while BREAK ends the loop and keeps the text joined so far.
      try {
        TValue* expression = iterator->Current();
        TValueRef item(expression ? expression->Evaluate(child.get()) : nullptr);
        if (condition) {
          // The variable gets a reference of its own, since item is still needed for the text
          // after COND has run.
          SetScriptVar(child.get(), "CUR", TValue::AddRef(item.Get()), true);
          TValueRef keep(condition->Evaluate(child.get()));
          if (!ValueBool(keep.Get())) continue;
        }
        // A nil item fails this cast as well and raises. The test comes after COND, so a condition
        // that rejects nil items or lists keeps them from reaching it.
        auto* atom = dynamic_cast<TValueAtom*>(item.Get());
        if (!atom) RaiseInvalidCast();
        // The delimiter depends on the text gathered so far, not on the item's number. The texts
        // "a", "", "b" with "," join as "a,,b", while "", "a" join as "a".
        if (!text.Text().empty()) text.Append(delimiter);
        text.Append(ValueText(atom));
      } catch (const EScriptContinue&) {
      } catch (const EScriptBreak&) {
        break;
      }
    }
    return text.MakeValue();
  }
};

// Cuts the text at each delimiter, from left to right. "a,,b" split by "," gives "a", "" and "b",
// or just "a" and "b" when ALLOWEMPTY is false.
class TFD_StrSplit : public TFD_Typed {
 public:
  TFD_StrSplit()
      : TFD_Typed("SPLIT",
                  "Разделение строки STR на список подстрок, используя разделитель DELIM. "
                  "Логика ALLOWEMPTY разрешает пустые подстроки.",
                  {{"STR", kPhysString}, {"DELIM", kPhysString}, {"ALLOWEMPTY", kPhysLogic}},
                  kPhysStringList) {}
  TValue* Execute(TContext* context, TParams* args) override {
    const TTextArg source(args, context, "STR");
    const std::string delimiter = GetParamStr(args, context, "DELIM");
    const bool allowEmpty = GetParamBool(args, context, "ALLOWEMPTY", true);
    // The pieces become values as they are found: no copy of them all is made first.
    TValueRef result(new TValueListSimple());
    auto& list = *static_cast<TValueListSimple*>(result.Get());
    const std::string_view text = source.Text();
    std::size_t from = 0;
    // An empty delimiter would be found at the same offset again and again, and the loop would not
    // end. Skipping the loop leaves the whole text as one piece.
    if (!delimiter.empty()) {
      for (std::size_t at = text.find(delimiter); at != std::string_view::npos;
           at = text.find(delimiter, from)) {
        AddPiece(list, text.substr(from, at - from), allowEmpty);
        // The next search starts behind the whole delimiter, so matches do not overlap: "aaa"
        // split by "aa" gives "" and "a".
        from = at + delimiter.size();
      }
    }
    // The rest after the last delimiter is a piece too, so "a," ends with an empty one. Here from
    // is at most the text's size, which substr accepts.
    AddPiece(list, text.substr(from), allowEmpty);
    // Until this point the reference owns the list, so a budget error in the middle of the split
    // frees the pieces already made.
    return result.Detach();
  }
};

class TFD_StrLineSplit : public TFD_Typed {
 public:
  TFD_StrLineSplit()
      : TFD_Typed("LINESPLIT",
                  "Разделение строки STR на список строк, по символам перевода строки "
                  "(распознается как CR/LF(dos,windows), так и LF(unix)). Логика ALLOWEMPTY "
                  "разрешает пустые строки.",
                  {{"STR", kPhysString}, {"ALLOWEMPTY", kPhysLogic}}, kPhysStringList) {}
  TValue* Execute(TContext* context, TParams* args) override {
    const TTextArg text(args, context, "STR");
    // The work is shared with EACHLINE through SplitTextLines. Empty lines are kept unless the
    // script says otherwise, as in SPLIT.
    return SplitTextLines(text.Text(), GetParamBool(args, context, "ALLOWEMPTY", true));
  }
};

// The functions of one text argument STR whose result is a text made from it.
// growth: how many times the text's length the result may reach.
class TFD_StrOfText : public TFD_Typed {
 public:
  using TConvert = std::string (*)(std::string_view);
  // The conversion is a plain function pointer, so what is passed must be a function or a lambda
  // without captures. A conversion that can lengthen the text must come with a growth that covers
  // its worst case, because Execute asks for room by that number.
  TFD_StrOfText(std::string_view name, std::string_view help, TValuePhys result,
                TConvert convert, std::int64_t growth = 1)
      : TFD_Typed(name, help, {{"STR", kPhysString}}, std::move(result)), FConvert(convert),
        FGrowth(growth) {}
  TValue* Execute(TContext* context, TParams* args) override {
    const TTextArg text(args, context, "STR");
    // Budget first, conversion second: the converter itself makes no budget calls here. With a
    // growth of 3, a text of 10 bytes needs room for 30 before it is converted.
    ScriptWalk(text.Size());
    ScriptCheckRoom(text.Size() * FGrowth);
    return NewStringValueFrom(FConvert(text.Text()));
  }

 private:
  TConvert FConvert;
  std::int64_t FGrowth;
};

class TFD_StrNum : public TFD_Typed {
 public:
  TFD_StrNum()
      : TFD_Typed("NUM",
                  "Преобразование строки STR в число. Если передана пустая строка то "
                  "возвращает 0.",
                  {{"STR", kPhysString}}, kPhysAny) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // Blanks at the ends are taken off before the loose conversion, which works on a text copied
    // from the argument.
    return NewNumberValue(LooseTextToFloat(TrimBlanks(GetParamStr(args, context, "STR"))));
  }
};

class TFD_StrTemplate : public TFD_Typed {
 public:
  TFD_StrTemplate()
      : TFD_Typed("TEMPLATE",
                  "Применение шаблона TEMPL к строке STR. Пример допустимых шаблонов: "
                  "|s|*...|, |n|@990.00|, |d|D.M.YC h:m:s|.",
                  {{"TEMPL", kPhysString}, {"STR", kPhysString}}, kPhysString) {}
  TValue* Execute(TContext* context, TParams* args) override {
    const TTextArg templateText(args, context, "TEMPL");
    const TTextArg value(args, context, "STR");
    ScriptWalk(templateText.Size() + value.Size());
    // The room asked for is the sum of both lengths, an estimate made before formatting, since the
    // size of the shown text is not known yet.
    ScriptCheckRoom(templateText.Size() + value.Size());
    std::string shown;
    // The value goes first and the template second, the reverse of the script's parameter order.
    FormatByMask(value.Text(), templateText.Text(), shown);
    return NewStringValueFrom(std::move(shown));
  }
};

class TFD_StrGuid : public TFD_Typed {
 public:
  TFD_StrGuid() : TFD_Typed("GUID", "Создать GUID.", {}, kPhysString) {}
  // Makes a new identifier on each call, so two calls in one script are not interchangeable.
  TValue* Execute(TContext*, TParams*) override { return NewStringValue(NewGuidHex()); }
};

class TFD_StrLen : public TFD_Typed {
 public:
  TFD_StrLen()
      : TFD_Typed("LEN", "Возвращает длину строки STR.", {{"STR", kPhysString}}, kPhysNumber) {}
  TValue* Execute(TContext* context, TParams* args) override {
    return NewNumberValue(static_cast<long double>(TTextArg(args, context, "STR").Size()));
  }
};

// Positions count from 1: in "abc", position 3 reads offset 2 and gives "c", while 0 and 4 give
// the empty text.
class TFD_StrChar : public TFD_Typed {
 public:
  TFD_StrChar()
      : TFD_Typed("CHAR", "Получить символ с позицией POS из строки STR",
                  {{"STR", kPhysString}, {"POS", kPhysNumber}}, kPhysString) {}
  // A position outside the text has no character: the empty text.
  TValue* Execute(TContext* context, TParams* args) override {
    const TTextArg source(args, context, "STR");
    const std::string_view text = source.Text();
    const std::int32_t position = GetParamInt(args, context, "POS");
    // The test below 1 must come first: a negative position turned into an unsigned size would
    // become a huge number.
    if (position < 1 || static_cast<std::size_t>(position) > text.size())
      return NewStringValue("");
    return NewStringValue(text.substr(static_cast<std::size_t>(position - 1), 1));
  }
};

class TFD_StrPos : public TFD_Typed {
 public:
  TFD_StrPos()
      : TFD_Typed("POS", "Поиск позиции строки SUBSTR в строке STR",
                  {{"SUBSTR", kPhysString}, {"STR", kPhysString}}, kPhysNumber) {}
  TValue* Execute(TContext* context, TParams* args) override {
    const TTextArg pattern(args, context, "SUBSTR");
    const TTextArg text(args, context, "STR");
    // The whole text is charged in advance, even if the pattern turns up near its start.
    ScriptWalk(text.Size());
    return NewNumberValue(FindSubStrFrom(pattern.Text(), text.Text(), 1));
  }
};

class TFD_StrCopy : public TFD_Typed {
 public:
  TFD_StrCopy()
      : TFD_Typed("COPY",
                  "Копирует COUNT символов из строки STR, начиная с позиции POS. COUNT может "
                  "быть больше длины строки",
                  {{"STR", kPhysString}, {"POS", kPhysNumber}, {"COUNT", kPhysNumber}},
                  kPhysString) {}
  TValue* Execute(TContext* context, TParams* args) override {
    const TTextArg source(args, context, "STR");
    const std::string_view text = source.Text();
    // A position below 1 is raised to 1 and COUNT is left as it is: position -2 with count 3 on
    // "abcdef" gives "abc".
    const std::int64_t position = std::max<std::int64_t>(GetParamInt(args, context, "POS"), 1);
    const std::int32_t count = GetParamInt(args, context, "COUNT");
    // substr throws for a start beyond the end of the text, and a negative count would become a
    // huge size, so both cases end here with the empty text.
    if (count <= 0 || position > static_cast<std::int64_t>(text.size())) return NewStringValue("");
    // substr shortens a count that runs past the end: position 5 with count 10 on "abcdef" gives
    // "ef".
    const std::string_view part =
        text.substr(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(count));
    ScriptWalk(static_cast<std::int64_t>(part.size()));
    return NewStringValue(part);
  }
};

// Overwrites part of STR with the first COUNT characters of PAST and lets the text grow at its
// end. "abcdef" with "XYZ", position 3 and count 2 becomes "abXYef"; "abc" with "XY", position 4
// and count 2 becomes "abcXY".
class TFD_StrPast : public TFD_Typed {
 public:
  TFD_StrPast()
      : TFD_Typed("PAST",
                  "Копирует COUNT символов из строки PAST,  в строку STR в позицию POS с "
                  "заменой.",
                  {{"STR", kPhysString}, {"PAST", kPhysString}, {"POS", kPhysNumber},
                   {"COUNT", kPhysNumber}},
                  kPhysString) {}
  // Only a position within the text or just past its end, and a count within the pasted text,
  // are defined; anything else would read or write outside the texts and is refused.
  TValue* Execute(TContext* context, TParams* args) override {
    const TTextArg source(args, context, "STR");
    const TTextArg pasted(args, context, "PAST");
    const std::string_view paste = pasted.Text();
    const std::int32_t position = GetParamInt(args, context, "POS");
    const std::int32_t count = GetParamInt(args, context, "COUNT");
    const std::string_view text = source.Text();
    // One position past the end is allowed, since pasting there is appending. The check also keeps
    // at within the size that substr accepts below.
    if (position < 1 || static_cast<std::size_t>(position) > text.size() + 1)
      RaiseScriptError(plat::Format("PAST: позиция POS=%d вне строки STR длиной %d",
                                    {position, static_cast<int>(text.size())}));
    if (count < 0 || static_cast<std::size_t>(count) > paste.size())
      RaiseScriptError(plat::Format("PAST: число символов COUNT=%d вне строки PAST длиной %d",
                                    {count, static_cast<int>(paste.size())}));
    const auto at = static_cast<std::size_t>(position - 1);
    const auto n = static_cast<std::size_t>(count);
    // The result is as long as STR, or longer when the pasted part reaches past its end: for 3
    // characters, at 3 and n 2, it is 5.
    const std::size_t size = std::max(text.size(), at + n);
    ScriptWalk(static_cast<std::int64_t>(size));
    ScriptCheckRoom(static_cast<std::int64_t>(size));
    std::string result;
    result.reserve(size);
    result.append(text.substr(0, at));
    result.append(paste.substr(0, n));
    // When the pasted part reaches the end of STR there is no tail to copy, and a start beyond the
    // end would make substr throw.
    if (at + n < text.size()) result.append(text.substr(at + n));
    return NewStringValueFrom(std::move(result));
  }
};

// Evaluates FUNCTOR once per non-empty line with the line in $CUR. The results are dropped, so a
// functor matters for its side effects.
class TFD_EachLine : public TFD_Typed {
 public:
  TFD_EachLine()
      : TFD_Typed("EACHLINE", "Запускает функтора для каждой строки.",
                  {{"STR", kPhysString}, {"FUNCTOR", kPhysString}}, kPhysAny) {}
  TValue* Execute(TContext* context, TParams* args) override {
    const TTextArg text(args, context, "STR");
    // A text of blanks runs nothing and returns an atom value without an atom, while the normal
    // way out returns nil. The two results are different values for the caller.
    if (TrimBlanks(text.Text()).empty()) return new TValueAtom(nullptr);
    auto child = TContext::CreateChild(context);
    TValueRef lines(SplitTextLines(text.Text(), false));
    // Kept unevaluated, so that it can run again for each line in the child context.
    TValue* functor = TParams::FindParam(args, "FUNCTOR");
    for (TValue* line : static_cast<TValueListSimple*>(lines.Get())->Items()) {
      if (!functor) RaiseScriptError("EACHLINE: не задан функтор FUNCTOR");
      // The list keeps its own reference to the line; the added one belongs to the variable.
      SetScriptVar(child.get(), "CUR", TValue::AddRef(line), true);
      try {
        TValueRef result(functor->Evaluate(child.get()));
      } catch (const EScriptContinue&) {
      } catch (const EScriptBreak&) {
        break;
      }
    }
    return nullptr;
  }
};

// Takes off one pair of quote characters per round while the first and last characters are the
// same one. Blanks are trimmed once, before the first round, so those inside the quotes stay. A
// single quote character is left alone, because a pair needs two.
std::string TrimQuotationMarks(std::string_view text) {
  text = TrimBlanks(text);
  // The cast to unsigned char keeps characters above 127 from becoming negative numbers in the
  // lookup.
  while (text.size() >= 2 && QuoteChars().test(static_cast<unsigned char>(text.front())) &&
         text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  return std::string(text);
}

// Walks the text twice, first to count the matches and then to build a result of known size. For
// "aaa" with "aa" replaced by "b", one match is counted, the size is 3 + 1 * (1 - 2) = 2, and the
// result is "ba".
class TFD_StrReplace : public TFD_Typed {
 public:
  TFD_StrReplace()
      : TFD_Typed("REPLACE", "Замена подстроки",
                  {{"STR", kPhysString}, {"STR_FOR_DELETE", kPhysUnchecked},
                   {"STR_FOR_INSERT", kPhysUnchecked}},
                  kPhysString) {}
  TValue* Execute(TContext* context, TParams* args) override {
    const TTextArg source(args, context, "STR");
    const TTextArg deleted(args, context, "STR_FOR_DELETE");
    const TTextArg inserted(args, context, "STR_FOR_INSERT");
    const std::string_view text = source.Text();
    const std::string_view pattern = deleted.Text();
    const std::string_view replacement = inserted.Text();
    // An empty pattern would match without moving forward, and the loops below would not end. The
    // text is returned unchanged.
    if (pattern.empty()) return NewStringValue(text);
    // The result's size is known after one walk: one the budget has no room for is never made.
    std::int64_t count = 0;
    for (std::size_t from = 0, at; (at = text.find(pattern, from)) != std::string_view::npos;
         from = at + pattern.size()) {
      // Charged match by match, so a run short of budget stops during the count and not after it.
      ScriptWalk(static_cast<std::int64_t>(at - from + pattern.size()));
      ++count;
    }
    // The lengths are made signed before the subtraction, because a replacement shorter than the
    // pattern gives a negative difference.
    const std::int64_t size =
        static_cast<std::int64_t>(text.size()) +
        count * (static_cast<std::int64_t>(replacement.size()) -
                 static_cast<std::int64_t>(pattern.size()));
    ScriptCheckRoom(size);
    ScriptWalk(size);
    std::string result;
    result.reserve(static_cast<std::size_t>(size));
    std::size_t from = 0;
    // This scan must step exactly as the counting one does; otherwise the size checked against the
    // budget would not be the size made.
    for (std::size_t at; (at = text.find(pattern, from)) != std::string_view::npos;
         from = at + pattern.size()) {
      result.append(text.substr(from, at - from));
      result.append(replacement);
    }
    result.append(text.substr(from));
    return NewStringValueFrom(std::move(result));
  }
};

class TFD_StrChr : public TFD_Typed {
 public:
  TFD_StrChr() : TFD_Typed("CHR", "CHR", {{"ORDER", kPhysNumber}}, kPhysString) {}
  // Only the low eight bits of the code count.
  TValue* Execute(TContext* context, TParams* args) override {
    // The unsigned form makes the mask plain for negative codes too: -1 gives byte 255, and 321
    // gives 65, the letter "A".
    const auto code = static_cast<std::uint32_t>(GetParamInt(args, context, "ORDER"));
    return NewStringValue(std::string(1, static_cast<char>(code & 0xFF)));
  }
};

}  // namespace

// Scans for LF and looks one character back for a CR. "a\r\nb\n" gives "a", "b" and, with
// allowEmpty, a last empty line. The caller gets the one reference to the list.
TValueListSimple* SplitTextLines(std::string_view text, bool allowEmpty) {
  // Holds the list while pieces are added, so that a budget error raised in AddPiece does not leak
  // it.
  TValueRef owner(new TValueListSimple());
  auto& result = *static_cast<TValueListSimple*>(owner.Get());
  std::size_t start = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', start)) {
    // CR LF is one break; a CR elsewhere is an ordinary character.
    const std::size_t end = at > start && text[at - 1] == '\r' ? at - 1 : at;
    AddPiece(result, text.substr(start, end - start), allowEmpty);
    start = at + 1;
  }
  AddPiece(result, text.substr(start), allowEmpty);
  return static_cast<TValueListSimple*>(owner.Detach());
}

// Each declaration is made once and handed over to the unit's own context. Functions that merely
// convert one text share TFD_StrOfText and differ in name, help, result type and conversion.
void TFuncUnitString::RegisterFunctions() {
  TContext* context = OwnContext();
  auto add = [context](std::unique_ptr<TFunctionDecl> declaration) {
    RegisterScriptFunction(context, std::move(declaration));
  };
  add(std::make_unique<TFD_StrFormat>());
  add(std::make_unique<TFD_StrJoin>());
  add(std::make_unique<TFD_StrSplit>());
  add(std::make_unique<TFD_StrLineSplit>());
  // The lambda captures nothing, which lets it become the plain function pointer that
  // TFD_StrOfText stores.
  add(std::make_unique<TFD_StrOfText>(
      "DOSTOWIN", "Преобразование строки STR из кодировки DOS в кодировку Windows.", kPhysAny,
      [](std::string_view text) { return OemToAnsiText(text); }));
  add(std::make_unique<TFD_StrNum>());
  add(std::make_unique<TFD_StrTemplate>());
  add(std::make_unique<TFD_StrGuid>());
  add(std::make_unique<TFD_StrOfText>(
      "LOWER", "Возвращает строку STR в нижнем регистре.", kPhysString,
      [](std::string_view text) { return plat::AnsiLowerCase(text); }));
  add(std::make_unique<TFD_StrOfText>(
      "UPPER", "Возвращает строку STR в верхнем регистре.", kPhysString,
      [](std::string_view text) { return plat::AnsiUpperCase(text); }));
  add(std::make_unique<TFD_StrLen>());
  add(std::make_unique<TFD_StrChar>());
  add(std::make_unique<TFD_StrPos>());
  add(std::make_unique<TFD_StrCopy>());
  add(std::make_unique<TFD_StrPast>());
  add(std::make_unique<TFD_EachLine>());
  add(std::make_unique<TFD_StrOfText>(
      "TRIMQM",
      "Трим для кавычек. Убирает только симметричные кавычки следующих видов:  \", <, >, «, », "
      "'', [, ].",
      kPhysAny, TrimQuotationMarks));
  // The 3 is the growth: this conversion may make the text up to three times as long, and room for
  // that is asked before it runs.
  add(std::make_unique<TFD_StrOfText>(
      "TOREPORTVAL", "Преобразование строки STR в строку для Listavo.", kPhysAny,
      [](std::string_view text) { return EscapeControlChars(text); }, 3));
  add(std::make_unique<TFD_StrReplace>());
  add(std::make_unique<TFD_StrChr>());
}

}  // namespace kr
