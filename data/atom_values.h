// The atom value kinds of text, number and logic (the base, TAtomValue, is in storage).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "storage/base/atom_value_base.h"

namespace kr {

class TAtomString : public TAtomValue {
 public:
  KR_CLASS(TAtomString, TAtomValue)

  static std::unique_ptr<TAtomString> CreateStr(std::string_view text);
  const std::string& GetValue() const { return FValue; }
  void SetValue(std::string_view text);

  const void* GetData() const override { return FValue.empty() ? nullptr : FValue.data(); }
  std::size_t GetDataSize() const override { return FValue.size(); }
  bool IsEmpty() const override { return FValue.empty(); }
  std::string GetText() const override { return FValue; }
  void SetText(std::string_view text) override { SetValue(text); }

 protected:
  void DoAssign(const TAtomValue& source) override;
  bool DoIsEqual(const TAtomValue& other) const override;
  void DoClear() override { FValue.clear(); }

 private:
  std::string FValue;
};

class TAtomFloat : public TAtomValue {
 public:
  KR_CLASS(TAtomFloat, TAtomValue)

  static std::unique_ptr<TAtomFloat> CreateNum(long double value);
  long double GetValue() const { return FValue; }
  void SetValue(long double value);

  // Two numbers are equal when they differ by less than 1e-10.
  static bool SameNumber(long double a, long double b);

  bool IsEmpty() const override { return SameNumber(FValue, 0); }
  // Without needless zeros, "," as the decimal separator.
  std::string GetText() const override;
  // Either "," or "." as the decimal separator; a text that is no number raises the
  // conversion error.
  void SetText(std::string_view text) override;

 protected:
  void DoAssign(const TAtomValue& source) override;
  bool DoIsEqual(const TAtomValue& other) const override;
  void DoClear() override { FValue = 0; }

 private:
  long double FValue = 0;
};

class TAtomLogic : public TAtomValue {
 public:
  KR_CLASS(TAtomLogic, TAtomValue)

  static std::unique_ptr<TAtomLogic> CreateBool(bool value);
  bool GetValue() const { return FValue; }
  void SetValue(bool value);

  bool IsEmpty() const override { return !FValue; }
  // "true" or "false".
  std::string GetText() const override;
  // Trimmed, ASCII letters folded to lower case: "false", "n", "нет" give false; "true", "y",
  // "да" give true; anything else raises "Не удалось загрузить значение [TAtomLogic] из строки:
  // %s / дополнительная информация: Константа логики не распознана".
  void SetText(std::string_view text) override;

 protected:
  void DoAssign(const TAtomValue& source) override;
  bool DoIsEqual(const TAtomValue& other) const override;
  void DoClear() override { FValue = false; }

 private:
  bool FValue = false;
};

}  // namespace kr
