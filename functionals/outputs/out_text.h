// The readers that turn a value into text: the session numbering, the string conversions (case,
// code page, declension of full names and the sex by the patronymic), the text and sort text of
// any value, numbers, sums and dates in words, and the name and extension parts of a file name.
#pragma once

#include <memory>
#include <string>

#include "functionals/core/func_kinds.h"
#include "functionals/outputs/out_equal.h"

namespace kr {

// The standard string type of the attribute's declaration; nil without one.
TType* AttrStringType(const TAttr* attr);
// A result owning a new value of that string type holding the text.
std::unique_ptr<TOutResult> OwnedStringResult(const TAttr* attr, std::string_view text);

// Every read gives the next number of a counter the session keeps; the counter is named after
// the class that introduces the bound attribute and the attribute ("Invoice.Number"), so all
// numbering readers of one attribute share it. The source value is not read.
class TSessionNumInc : public TOutFunc_AtomEqual {
 public:
  KR_CLASS(TSessionNumInc, TOutFunc_AtomEqual)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;

 protected:
  // Made on the first calculation and kept.
  std::string CounterName;
};

// Counts the reads of one object in a row: a different object restarts at 1.
class TSessionNumIncRelative : public TSessionNumInc {
 public:
  KR_CLASS(TSessionNumIncRelative, TSessionNumInc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
};

// The numbering in Russian words, first letter in upper case.
class TSessionNumIncInWords : public TOutFunc_AtomEqual {
 public:
  KR_CLASS(TSessionNumIncInWords, TOutFunc_AtomEqual)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;

 private:
  std::string CounterName;
};

// A string changed by the class's conversion; an absent source is the empty string.
class TOutFunc_StrToStrCustom : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_StrToStrCustom, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // Changes the text in place; nothing in the base.
  virtual void Convert(std::string& text) const {}
};

class TOutFunc_StrUpperCase : public TOutFunc_StrToStrCustom {
 public:
  KR_CLASS(TOutFunc_StrUpperCase, TOutFunc_StrToStrCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  void Convert(std::string& text) const override;
};

class TOutFunc_StrLowerCase : public TOutFunc_StrToStrCustom {
 public:
  KR_CLASS(TOutFunc_StrLowerCase, TOutFunc_StrToStrCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  void Convert(std::string& text) const override;
};

class TOutFunc_StrAnsiToUtf8 : public TOutFunc_StrToStrCustom {
 public:
  KR_CLASS(TOutFunc_StrAnsiToUtf8, TOutFunc_StrToStrCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  void Convert(std::string& text) const override;
};

class TOutFunc_StrUtf8ToAnsi : public TOutFunc_StrToStrCustom {
 public:
  KR_CLASS(TOutFunc_StrUtf8ToAnsi, TOutFunc_StrToStrCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  void Convert(std::string& text) const override;
};

// A full name put into a case by the declension library (functionals/core/padeg.h); unchanged when
// the library is not there.
class TOutFunc_StrPadegFIOCustom : public TOutFunc_StrToStrCustom {
 public:
  KR_CLASS(TOutFunc_StrPadegFIOCustom, TOutFunc_StrToStrCustom)
  void Convert(std::string& text) const override;
  // 2 genitive, 3 dative, 4 accusative, 5 instrumental.
  virtual int CaseNumber() const { return 2; }
};

class TOutFunc_StrPadegFIOGenitive : public TOutFunc_StrPadegFIOCustom {
 public:
  KR_CLASS(TOutFunc_StrPadegFIOGenitive, TOutFunc_StrPadegFIOCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  int CaseNumber() const override { return 2; }
};

class TOutFunc_StrPadegFIODative : public TOutFunc_StrPadegFIOCustom {
 public:
  KR_CLASS(TOutFunc_StrPadegFIODative, TOutFunc_StrPadegFIOCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  int CaseNumber() const override { return 3; }
};

class TOutFunc_StrPadegFIOAccusative : public TOutFunc_StrPadegFIOCustom {
 public:
  KR_CLASS(TOutFunc_StrPadegFIOAccusative, TOutFunc_StrPadegFIOCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  int CaseNumber() const override { return 4; }
};

class TOutFunc_StrPadegFIOAblative : public TOutFunc_StrPadegFIOCustom {
 public:
  KR_CLASS(TOutFunc_StrPadegFIOAblative, TOutFunc_StrPadegFIOCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  int CaseNumber() const override { return 5; }
};

// True for a male full name or patronymic (and for every name without the library).
class TOutFunc_StrFIOGetSex : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_StrFIOGetSex, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
};

// The text form of any value, lists included ("Count=%d" and a line per element).
class TOutFunc_ToStr : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_ToStr, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // The text of the source (empty when absent).
  virtual std::string TextOf(TCustomVal* source) const;
};

// The text whose order follows the value's order (dates as YYYY.MM.DD, numbers zero-padded).
class TOutFunc_ToSortingStr : public TOutFunc_ToStr {
 public:
  KR_CLASS(TOutFunc_ToSortingStr, TOutFunc_ToStr)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::string TextOf(TCustomVal* source) const override;
};

// The in-words readers: a text in the declaration's string type.
class TOutFunc_InWordsCustom : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_InWordsCustom, TAtomOutgoingFunc)
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  virtual std::string Words(TOutCalcRecord& record) const { return {}; }
};

// The whole part of a number in words; an absent source gives the empty text.
class TOutFunc_NumInWords : public TOutFunc_InWordsCustom {
 public:
  KR_CLASS(TOutFunc_NumInWords, TOutFunc_InWordsCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::string Words(TOutCalcRecord& record) const override;
};

// A sum in roubles and kopecks.
class TOutFunc_NumInWordsValuta : public TOutFunc_InWordsCustom {
 public:
  KR_CLASS(TOutFunc_NumInWordsValuta, TOutFunc_InWordsCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::string Words(TOutCalcRecord& record) const override;
};

// A date at the bound attribute's exactness with the nominative month ("11 декабрь 2006 г.").
class TOutFunc_DateInWords : public TOutFunc_InWordsCustom {
 public:
  KR_CLASS(TOutFunc_DateInWords, TOutFunc_InWordsCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::string Words(TOutCalcRecord& record) const override;
};

// ... with the genitive month ("11 декабря 2006 г.").
class TOutFunc_DateInWordsGenitive : public TOutFunc_InWordsCustom {
 public:
  KR_CLASS(TOutFunc_DateInWordsGenitive, TOutFunc_InWordsCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::string Words(TOutCalcRecord& record) const override;
};

// The stored value laid into the attribute's own value template.
class TOutFunc_StrTemplate : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_StrTemplate, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
};

// The file name parts of a text; a written part goes back into the source with the other part
// kept.
class TOutFunc_FileNamePartCustom : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_FileNamePartCustom, TAtomOutgoingFunc)
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  void ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) override;
  // The part of the source text; the text itself in the base.
  virtual std::string Part(const std::string& text) const { return text; }
  // The source text with the part replaced by the written text; the written text in the base.
  virtual std::string Replaced(const std::string& source, const std::string& written) const {
    return written;
  }
};

// The file name without folder and extension.
class TOutFunc_StrFileNameWOExt : public TOutFunc_FileNamePartCustom {
 public:
  KR_CLASS(TOutFunc_StrFileNameWOExt, TOutFunc_FileNamePartCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::string Part(const std::string& text) const override;
  std::string Replaced(const std::string& source, const std::string& written) const override;
};

// The extension without its dot.
class TOutFunc_StrFileNameExt : public TOutFunc_FileNamePartCustom {
 public:
  KR_CLASS(TOutFunc_StrFileNameExt, TOutFunc_FileNamePartCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::string Part(const std::string& text) const override;
  std::string Replaced(const std::string& source, const std::string& written) const override;
};

}  // namespace kr
