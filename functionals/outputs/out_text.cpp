/*
 * Builds new values, mostly texts, from the source value and bound attribute carried in a
 * calculation record. FillDecl describes a reader, and in most classes it calls the base version
 * first and then overwrites fields. Calculate produces the result. In the conversion, text form,
 * in-words and file name families, a shared Calculate calls a virtual hook (Convert, TextOf, Words
 * or Part), so a subclass mainly supplies that step. The numbering readers differ: they ignore the
 * source, keep a counter name in the reader and advance a counter held by the current session. The
 * file name readers also work backwards, merging a written part into the current text.
 */
#include "functionals/outputs/out_text.h"

#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/session/data_session.h"
#include "data/actions/transact_actions.h"
#include "foundation/base/errors.h"
#include "data/values/value_tree.h"
#include "foundation/files/engine_paths.h"
#include "foundation/text/number_format.h"
#include "functionals/core/value_templates.h"
#include "functionals/core/padeg.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "storage/base/calendar_text.h"
#include "storage/base/exactness.h"
#include "storage/base/packed_dates.h"

namespace kr {

// A missing attribute and an attribute without a declaration both give nullptr, which
// OwnedStringResult passes on as the type. A declaration that is present must have its Types set,
// because that pointer is followed without a test.
TType* AttrStringType(const TAttr* attr) {
  TDeclaration* decl = attr ? attr->Declaration : nullptr;
  return decl ? decl->Types->StringType() : nullptr;
}

// The value is created as a single one, filled while it is still held here, and then moved into
// the result, which becomes its owner.
std::unique_ptr<TOutResult> OwnedStringResult(const TAttr* attr, std::string_view text) {
  std::unique_ptr<TCustomVal> value = CreateValueForAttr(AttrStringType(attr), PhysSingle);
  SetValStr(value.get(), text);
  return TOutResult::Owned(std::move(value));
}

namespace {

// The text of the source, empty when it is absent or holds nothing.
std::string SourceText(TCustomVal* source) {
  // An unset value and a stored empty string both come back as "", so callers cannot tell them
  // apart. Readers that need the difference ask HasNumber instead.
  TAtomValue* atom = AtomOf(source);
  return atom && !atom->IsUnset() ? atom->GetText() : std::string();
}

// "Class.Attribute": the class that introduces the attribute (the object's class, climbed up
// while an ancestor still has the attribute) and the attribute's display name.
std::string CounterNameOf(const TOutCalcRecord& record) {
  // Without an object the class part of the name stays empty, and the loop below does not run.
  TType* type = record.Object ? record.Object->Type : nullptr;
  const std::int32_t ida = record.Attr ? record.Attr->IDA : 0;
  // The ancestor lists are acyclic; the bound keeps a damaged declaration from looping.
  for (int guard = 0; type && type->Ancestors && guard < 1000; ++guard) {
    TType* introducing = nullptr;
    // Ancestors are numbered from 1, and the first one in list order that has the attribute wins.
    // The type itself is skipped, so a list that contains its own class does not stop the climb.
    for (int i = 1; i <= type->Ancestors->Count() && !introducing; ++i) {
      TType* ancestor = type->Ancestors->TypeAt(i);
      if (ancestor && ancestor != type && ancestor->HasIDA(ida)) introducing = ancestor;
    }
    // No ancestor knows the attribute, so the current type is the one that introduces it. For
    // example, if Invoice descends from Document and both have Number, the first pass moves to
    // Document, the second ends here, and the name is "Document.Number".
    if (!introducing) break;
    type = introducing;
  }
  // The dot is added even when both parts are missing, so the result is never empty. CounterStep
  // relies on this when it takes an empty name to mean "not made yet".
  return (type ? type->Name : std::string()) + "." +
         (record.Attr ? record.Attr->GetDisplayName() : std::string());
}

// The session counter's next number; a read outside a session counts alone.
std::int32_t CounterStep(std::string& name, const TOutCalcRecord& record,
                         const TAtomValue* scope) {
  // The name is made from the first record and reused for later ones, which saves the climb
  // through the ancestors on each read. A reader instance must therefore stay with one attribute,
  // since a later record with another attribute would still advance the first counter.
  if (name.empty()) name = CounterNameOf(record);
  TSessionContext* session = CurrentSessionContext();
  // A null scope numbers across all objects. Without a session nothing is remembered, so each call
  // returns 1.
  return session ? session->SessionNumInc(name, scope) : 1;
}

// Sets the fields the numbering readers have in common. It must run after the base FillDecl, or
// the base could overwrite them. Reverse is switched off because the number is generated and does
// not come from the source.
void FillNumberingDecl(TOutFuncDecl& decl, std::string_view caption, std::string_view hint,
                       std::uint8_t sourceType) {
  decl.Caption = caption;
  decl.Hint = hint;
  decl.ShortCaption = caption;
  decl.SourceType = sourceType;
  decl.Shapes = shSingleAny;
  decl.ReverseAllowed = 0;
}

}  // namespace

// --- Session numbering ---------------------------------------------------------------------------

void TSessionNumInc::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  FillNumberingDecl(decl, "Сессионный инкремент",
                    "Инкрементирует числовое значение в пределах выборки", 1);
}

std::unique_ptr<TOutResult> TSessionNumInc::Calculate(TOutCalcRecord& record) {
  return TOutResult::Owned(ResultFromFloat(record, CounterStep(CounterName, record, nullptr)));
}

void TSessionNumIncRelative::FillDecl(TOutFuncDecl& decl) const {
  // Takes the source type, shapes and reverse setting from the plain numbering reader; just the
  // texts are replaced below.
  TSessionNumInc::FillDecl(decl);
  decl.Caption = "Сессионный инкремент относительный";
  decl.Hint = "Инкрементирует числовое значение в пределах объекта в пределах выборки";
  decl.ShortCaption = decl.Caption;
}

std::unique_ptr<TOutResult> TSessionNumIncRelative::Calculate(TOutCalcRecord& record) {
  // The object's address is the scope that separates one object's count from another's. It is a
  // borrowed pointer, still owned by the object. Without an object the scope is null and the count
  // runs as in TSessionNumInc.
  const TAtomValue* scope = record.Object ? record.Object->Addr.get() : nullptr;
  return TOutResult::Owned(ResultFromFloat(record, CounterStep(CounterName, record, scope)));
}

void TSessionNumIncInWords::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  FillNumberingDecl(decl, "Сессионный инкремент прописью",
                    "Инкрементирует числовое значение в пределах выборки", 2);
}

TType* TSessionNumIncInWords::GetResultType(const TFuncPnt& point) const {
  return point.StringType();
}

std::unique_ptr<TOutResult> TSessionNumIncInWords::Calculate(TOutCalcRecord& record) {
  // The name is built in the same way as in TSessionNumInc, so a reader in words and a numeric one
  // on the same attribute draw from one sequence: if one takes 4, the other gets the next number.
  const std::int32_t n = CounterStep(CounterName, record, nullptr);
  return OwnedStringResult(record.Attr, MoneyToWords(false, n));
}

// --- String conversions --------------------------------------------------------------------------

void TOutFunc_StrToStrCustom::FillDecl(TOutFuncDecl& decl) const {
  // Subclasses call this first and then add their captions with FillConversionDecl, which leaves
  // the three settings made here untouched.
  TAtomOutgoingFunc::FillDecl(decl);
  decl.SourceType = 10;
  decl.Shapes = shSingleAny;
  decl.WholeValue = 1;
}

std::unique_ptr<TOutResult> TOutFunc_StrToStrCustom::Calculate(TOutCalcRecord& record) {
  // Works on a copy of the text, so Convert can change it in place without touching the source
  // value. An absent or unset source still goes through Convert, as an empty string, and yields a
  // result.
  std::string text = SourceText(record.Source.get());
  Convert(text);
  return TOutResult::Owned(ResultFromStr(record, text));
}

namespace {

void FillConversionDecl(TOutFuncDecl& decl, std::string_view caption, std::string_view hint,
                        std::string_view shortCaption) {
  decl.Caption = caption;
  decl.Hint = hint;
  decl.ShortCaption = shortCaption;
}

}  // namespace

void TOutFunc_StrUpperCase::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_StrToStrCustom::FillDecl(decl);
  FillConversionDecl(decl, "Верхний регистр (аБв->АБВ)",
                     "Преобразует все символы в верхний регистр.", "UpperCase");
}

void TOutFunc_StrUpperCase::Convert(std::string& text) const { text = plat::AnsiUpperCase(text); }

void TOutFunc_StrLowerCase::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_StrToStrCustom::FillDecl(decl);
  FillConversionDecl(decl, "Нижний регистр (аБв->абв)",
                     "Преобразует все символы строки в нижний регистр.", "LowerCase");
}

void TOutFunc_StrLowerCase::Convert(std::string& text) const { text = plat::AnsiLowerCase(text); }

void TOutFunc_StrAnsiToUtf8::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_StrToStrCustom::FillDecl(decl);
  FillConversionDecl(decl, "AnsiToUtf8",
                     "Преобразует все символы строки из Windows кодировки в Utf-8.", "AnsiToUtf8");
}

void TOutFunc_StrAnsiToUtf8::Convert(std::string& text) const { text = plat::AnsiToUtf8(text); }

void TOutFunc_StrUtf8ToAnsi::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_StrToStrCustom::FillDecl(decl);
  FillConversionDecl(decl, "Utf8ToAnsi",
                     "Преобразует все символы строки из Utf-8 в Windows кодировку.", "Utf8ToAnsi");
}

void TOutFunc_StrUtf8ToAnsi::Convert(std::string& text) const { text = plat::Utf8ToAnsi(text); }

// --- Declension ----------------------------------------------------------------------------------

void TOutFunc_StrPadegFIOCustom::Convert(std::string& text) const {
  // The one place where the name readers call the library. Subclasses differ by CaseNumber alone:
  // the dative reader returns 3, so the name is requested in case 3.
  if (PadegReady()) text = PadegDeclineFIO(text, CaseNumber());
}

void TOutFunc_StrPadegFIOGenitive::FillDecl(TOutFuncDecl& decl) const {
  // The intermediate class has no FillDecl of its own, so this call reaches
  // TOutFunc_StrToStrCustom::FillDecl and takes the string source settings from there. The same
  // holds for the other three cases.
  TOutFunc_StrPadegFIOCustom::FillDecl(decl);
  FillConversionDecl(decl, "ФИО в родительном падеже (Кого? Чего?)",
                     "Преобразует ФИО в родительный падеж. Пол определяется по отчеству.",
                     "FIO_Genetive");
}

void TOutFunc_StrPadegFIODative::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_StrPadegFIOCustom::FillDecl(decl);
  FillConversionDecl(decl, "ФИО в дательном падеже (Кому? Чему?)",
                     "Преобразует ФИО в дательный падеж. Пол определяется по отчеству.",
                     "FIO_Dative");
}

void TOutFunc_StrPadegFIOAccusative::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_StrPadegFIOCustom::FillDecl(decl);
  FillConversionDecl(decl, "ФИО в винительном падеже (Кого? Что?)",
                     "Преобразует ФИО в винительный падеж. Пол определяется по отчеству.",
                     "FIO_Accusative");
}

void TOutFunc_StrPadegFIOAblative::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_StrPadegFIOCustom::FillDecl(decl);
  FillConversionDecl(decl, "ФИО в творительном падеже (Кем? Чем?)",
                     "Преобразует ФИО в творительном падеже. Пол определяется по отчеству.",
                     "FIO_Ablative");
}

void TOutFunc_StrFIOGetSex::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  FillConversionDecl(decl, "ФИО или Отчество мужское?",
                     "Определение пола по ФИО или отчеству. Возвращает true если мужчина.",
                     "FIO_Sex");
  // These repeat the settings of TOutFunc_StrToStrCustom, because this reader returns a logical
  // value and does not derive from that class.
  decl.SourceType = 10;
  decl.Shapes = shSingleAny;
  decl.WholeValue = 1;
}

TType* TOutFunc_StrFIOGetSex::GetResultType(const TFuncPnt& point) const {
  return point.LogicType();
}

std::unique_ptr<TOutResult> TOutFunc_StrFIOGetSex::Calculate(TOutCalcRecord& record) {
  // The order of the test matters: without the library the left side is already true and
  // PadegIsMale is not called.
  const bool male = !PadegReady() || PadegIsMale(SourceText(record.Source.get()));
  TDeclaration* decl = record.Attr ? record.Attr->Declaration : nullptr;
  return TOutResult::Owned(ResultFromBool(decl ? decl->Types->LogicType() : nullptr, male));
}

// --- Text forms ----------------------------------------------------------------------------------

void TOutFunc_ToStr::FillDecl(TOutFuncDecl& decl) const {
  // Only what the reader declares; the base's defaults are not taken.
  decl.Caption = "В строку (только для отладки)";
  decl.Hint = "Например, можно посмотреть списковые атрибуты.";
  // The base FillDecl is not called here, so whatever the record held before has to be cleared
  // explicitly.
  decl.ShortCaption.clear();
  decl.SourceType = 2;
  decl.Shapes = 188;
  decl.WholeValue = 1;
  decl.ReverseAllowed = 0;
}

TType* TOutFunc_ToStr::GetResultType(const TFuncPnt& point) const {
  return point.StringType();
}

std::string TOutFunc_ToStr::TextOf(TCustomVal* source) const {
  // Passes the whole value on, not its atom as SourceText does, which is what lets lists through.
  // The null test covers an absent source.
  return source ? TCustomVal::GetText(source) : std::string();
}

std::unique_ptr<TOutResult> TOutFunc_ToStr::Calculate(TOutCalcRecord& record) {
  // TextOf is virtual, so the sorting reader reuses this method and replaces nothing but the text
  // it produces.
  return OwnedStringResult(record.Attr, TextOf(record.Source.get()));
}

void TOutFunc_ToSortingStr::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_ToStr::FillDecl(decl);
  decl.Caption = "В строку для сортировки";
  // The inherited hint speaks of looking at list attributes while debugging, which does not apply
  // to the sorting text.
  decl.Hint.clear();
}

std::string TOutFunc_ToSortingStr::TextOf(TCustomVal* source) const {
  return source ? TCustomVal::GetSortText(source) : std::string();
}

// --- In words ------------------------------------------------------------------------------------

TType* TOutFunc_InWordsCustom::GetResultType(const TFuncPnt& point) const {
  return point.StringType();
}

std::unique_ptr<TOutResult> TOutFunc_InWordsCustom::Calculate(TOutCalcRecord& record) {
  // When Words returns nothing, the result is still a value, holding an empty text, and not a null
  // result.
  return OwnedStringResult(record.Attr, Words(record));
}

namespace {

// Leaves ShortCaption and WholeValue as the base FillDecl set them, so it has to follow that call.
void FillInWordsDecl(TOutFuncDecl& decl, std::string_view caption, std::string_view hint,
                     std::uint8_t sourceType) {
  decl.Caption = caption;
  decl.Hint = hint;
  decl.SourceType = sourceType;
  decl.Shapes = shSingleSimple;
}

// The date in words at the bound attribute's exactness; 0 (and an absent source) gives nothing.
std::string DateWords(TOutCalcRecord& record, int form) {
  const std::int32_t day = ValToDayNum(record.Source.get());
  if (day == 0) return {};
  // Without a bound attribute the date is shown to the day.
  const auto exactness = static_cast<TEventExactness>(
      record.Attr ? IntToEventExactness(record.Attr->Exactness) : etnDay);
  // An exactness beyond etnDay is cut back to etnDay, while one below it passes unchanged. The day
  // number is converted first because the formatter takes a packed date. The form picks the
  // month's case: 0 gives "11 декабрь", 1 gives "11 декабря".
  return PackedDateToStrByExactness(DaysToPackedDate(day), form,
                                    exactness > etnDay ? etnDay : exactness);
}

// Tells a stored zero from no value: a set 0 passes and is put into words, while an unset or
// absent source gives the empty text. It does not check that the atom is numeric.
bool HasNumber(TCustomVal* source) {
  TAtomValue* atom = AtomOf(source);
  return atom && !atom->IsUnset();
}

}  // namespace

void TOutFunc_NumInWords::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_InWordsCustom::FillDecl(decl);
  FillInWordsDecl(decl, "Прописью", "Прописью целая часть числа ... 345,321 -> стриста цорок пять",
                  14);
}

std::string TOutFunc_NumInWords::Words(TOutCalcRecord& record) const {
  if (!HasNumber(record.Source.get())) return {};
  // The false flag asks for the number without currency, so 345,321 gives the words for 345.
  // TOutFunc_NumInWordsValuta passes true to add roubles and kopecks.
  return MoneyToWords(false, ValToFloat(record.Source.get()));
}

void TOutFunc_NumInWordsValuta::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_InWordsCustom::FillDecl(decl);
  FillInWordsDecl(decl, "Прописью + рубли/копейки",
                  "Прописью... 345 -> стриста цорок пять рублей 00 копеек", 14);
}

std::string TOutFunc_NumInWordsValuta::Words(TOutCalcRecord& record) const {
  if (!HasNumber(record.Source.get())) return {};
  return MoneyToWords(true, ValToFloat(record.Source.get()));
}

void TOutFunc_DateInWords::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_InWordsCustom::FillDecl(decl);
  FillInWordsDecl(decl, "Прописью / именительный падеж",
                  "Прописью. 2006.12.11 -> 11 декабрь 2006 г.", 11);
}

std::string TOutFunc_DateInWords::Words(TOutCalcRecord& record) const {
  return DateWords(record, 0);
}

void TOutFunc_DateInWordsGenitive::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_InWordsCustom::FillDecl(decl);
  FillInWordsDecl(decl, "Прописью / родительный падеж",
                  "Прописью. 2006.12.11 -> 11 декабря 2006 г.", 11);
}

std::string TOutFunc_DateInWordsGenitive::Words(TOutCalcRecord& record) const {
  return DateWords(record, 1);
}

// --- File name parts -----------------------------------------------------------------------------

TType* TOutFunc_FileNamePartCustom::GetResultType(const TFuncPnt& point) const {
  return point.StringType();
}

void TOutFunc_StrTemplate::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Caption = "По шаблону";
  decl.Hint = "К хранимому значению применяется пользовательский шаблон";
  decl.SourceType = 2;
  decl.Shapes = 188;
  decl.WholeValue = 1;
}

TType* TOutFunc_StrTemplate::GetResultType(const TFuncPnt& point) const {
  return point.StringType();
}

// An empty date stays empty rather than showing the template's zero date; a template error is
// passed on.
std::unique_ptr<TOutResult> TOutFunc_StrTemplate::Calculate(TOutCalcRecord& record) {
  std::string text = SourceText(record.Source.get());
  const std::string mask = record.Attr ? record.Attr->IOMask : std::string();
  // The kind has to be taken from the atom, because an empty text no longer shows whether it came
  // from a date. The cast of a null atom gives null, so an absent source does not count as a date.
  const bool isDate = dynamic_cast<TAtomDate*>(AtomOf(record.Source.get())) != nullptr;
  // Without a mask the stored text is returned as it is. With one, a non-empty text is formatted
  // whatever its type, and an empty text is formatted unless it belongs to a date.
  if (!mask.empty() && (!text.empty() || !isDate)) {
    std::string shown;
    FormatByMask(text, mask, shown);
    text = std::move(shown);
  }
  return OwnedStringResult(record.Attr, text);
}

std::unique_ptr<TOutResult> TOutFunc_FileNamePartCustom::Calculate(TOutCalcRecord& record) {
  return OwnedStringResult(record.Attr, Part(SourceText(record.Source.get())));
}

// Writes a part back by rebuilding the full text: it reads the current text, lets Replaced merge
// in the written part, and hands a new string value to the modifier as NewVal, leaving the old
// value unchanged. With the current text "report.doc", writing "summary" through
// TOutFunc_StrFileNameWOExt stores "summary.doc".
void TOutFunc_FileNamePartCustom::ExecuteReverse(TFullOutReverseExec& exec,
                                                 TReverseImpulse& impulse) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  // CurRef, when present, takes precedence over the old value as the text to merge into. If
  // neither holds a value, the merge starts from an empty text.
  TCustomVal* current = modifier.CurRef ? modifier.CurRef->Val : modifier.OldVal.get();
  const std::string text = Replaced(SourceText(current), SourceText(SingleReverseValue(impulse)));
  std::unique_ptr<TCustomVal> value =
      CreateValueForAttr(AttrStringType(&exec.Point.Attr), PhysSingle);
  SetValStr(value.get(), text);
  modifier.NewVal = std::move(value);
}

void TOutFunc_StrFileNameWOExt::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_FileNamePartCustom::FillDecl(decl);
  decl.Caption = "Имя файла без расширения";
  decl.Hint =
      "Возвращает строку, содержащую имя файла без расширения. Поддерживает реверс.";
  decl.ShortCaption = "FileNameWOExt";
  decl.SourceType = 2;
  decl.Shapes = 188;
  // Goes together with the inherited ExecuteReverse. In these declarations, the two file name
  // readers are the ones that switch reverse on.
  decl.ReverseAllowed = 1;
  decl.ReverseAsState = 1;
}

std::string TOutFunc_StrFileNameWOExt::Part(const std::string& text) const {
  return ExtractFileTitle(text);
}

std::string TOutFunc_StrFileNameWOExt::Replaced(const std::string& source,
                                                const std::string& written) const {
  // The extension comes with its own dot, so none is added: "summary" and ".doc" give
  // "summary.doc". A source without an extension adds nothing.
  return written + ExtractFileExt(source);
}

void TOutFunc_StrFileNameExt::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_FileNamePartCustom::FillDecl(decl);
  decl.Caption = "Расширение имени файла";
  decl.Hint = "Возвращает строку, содержащую расширение файла без точки. Поддерживает реверс.";
  decl.ShortCaption = "FileNameExt";
  decl.SourceType = 2;
  decl.Shapes = 188;
  decl.WholeValue = 1;
  decl.ReverseAllowed = 1;
  decl.ReverseAsState = 1;
}

std::string TOutFunc_StrFileNameExt::Part(const std::string& text) const {
  const std::string ext = ExtractFileExt(text);
  // Drops the leading dot, so ".doc" becomes "doc". The empty case must be tested first, because
  // substr(1) on an empty string throws std::out_of_range.
  return ext.empty() ? ext : ext.substr(1);
}

std::string TOutFunc_StrFileNameExt::Replaced(const std::string& source,
                                              const std::string& written) const {
  const std::string title = ExtractFileTitle(source);
  // The written extension is expected without a dot, just as Part returns it, since the dot is
  // added here: "report.doc" with "pdf" gives "report.pdf". Writing an empty text removes the
  // extension together with its dot and leaves "report".
  return written.empty() ? title : title + "." + written;
}

}  // namespace kr
