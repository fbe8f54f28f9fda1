// Additive analytics: a keyed list attribute that keeps the running balance of the amounts fed to
// it, and the reader that shows such a list as the amounts again.
//
// Stored list of running totals (the attribute computed by TInFunc_AdditiveAnalytic), ascending
// by key (usually a date):
//   element k   key k, value T(k) = the sum of every amount at keys up to and including k,
//               rounded to the attribute's exactness (decimal places, halves away from zero)
// Only the keys where the balance changes are kept: no element holds the total of the element
// before it, and the first element never holds 0 (the balance before it is 0).
//
// While the analytics apply an amount they also hand the amount itself on as an element change
// with pass marker 1: only the additive reader passes such changes, every other reader passes
// the changes of the totals (marker 0). A second level of analytics reads the first through the
// additive reader and so sees amounts, not totals.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "data/values/list_values.h"
#include "functionals/core/func_kinds.h"

namespace kr {

// The unit's log channel, "omInFunc_AdditiveAnalytic".
const TSysLog& AdditiveAnalyticLog();

// Keeps the running totals. Input 1 "A+" adds its amounts, input 2 "A+(neg)" subtracts them;
// each takes single values or keyed lists of numbers.
class TInFunc_AdditiveAnalytic : public TListIncomingFunc {
 public:
  KR_CLASS(TInFunc_AdditiveAnalytic, TListIncomingFunc)

  // Amounts with their keys (either may be nil).
  using TAmounts = std::vector<std::pair<std::unique_ptr<TAtomValue>, std::unique_ptr<TAtomValue>>>;

  void FillDecl(TInFuncDecl& decl) const override;
  // Keeps the bound attribute's exactness.
  void Prepare(const TFuncPnt& point) override;
  int GetResultShape(int n) const override { return 1; }
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  // The numeric type (standard type 14) for either input.
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // Refuses an impulse without data, and an update carrying no amount: none, an empty amount
  // view or a single 0.
  bool AcceptsImpulse(TIncomingImpulse& impulse) override;
  bool IsIncrementalParam(int n) const override { return n == 1 || n == 2; }

  // Empties the list, then adds every value of input 1 and subtracts every value of input 2.
  void CalcFull(TFullInExec& exec) override;
  // A single value moves the balance at its key by new - old; lists: the old list's amounts
  // leave and the new list's arrive.
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  // Phase 4 adds the values arriving through the impulse's socket, phase 0 subtracts them;
  // another phase raises "UR.Phase".
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  // The same for the value the impulse carries (its key is the other value); "D.Phase".
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnListInsert(TFullInExec& exec, TListInsertIID& data) override;
  void OnListDelete(TFullInExec& exec, TListDeleteIID& data) override;

  // Moves the balance at the key (and every later one) by newAmount - oldAmount (negated with
  // negate), then hands the amounts on. Nothing for an absent or unset key; either amount may
  // be absent.
  void Apply(TFullInExec& exec, TAtomValue* key, TAtomValue* newAmount, TAtomValue* oldAmount,
             bool negate);

 private:
  // Apply for each (amount, key) arriving (add) or leaving.
  void ApplyAmounts(TFullInExec& exec, TAmounts& amounts, bool add, bool negate);
  // The totals from the position on, each moved by delta.
  void Propagate(TFullInExec& exec, int position, long double delta);
  // The element (key, total) inserted into the list; false when the key's domain refused it.
  bool AddTotal(TFullInExec& exec, const TAtomValue& key, long double total);
  // The amount changes as element changes of pass marker 1.
  void Emit(TFullInExec& exec, TAtomValue& key, TAtomValue* newAmount, TAtomValue* oldAmount,
            bool negate);
  long double Rounded(TFullInExec& exec, long double value);

  std::int16_t FExactness = 0;
  bool FPrepared = false;
};

// The running totals as the amounts: each element's total less the total before it.
class TOutFunc_AdditiveAnalytic : public TListOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_AdditiveAnalytic, TListOutgoingFunc)

  void FillDecl(TOutFuncDecl& decl) const override;
  // A TAdditiveList over a copy of the stored list.
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // The list's key type and key shape.
  void GetContextParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
  // Only the amount changes (pass marker 1).
  bool AcceptsModifier(TModifier& modifier) override { return modifier.PassMarker == 1; }
};

// A read-only view of a list of running totals as amounts: position p of the view is position p
// of the underlying list; its value there is the total at p less the total at p - 1 (the total
// itself at 0), its key the key at p. Writes raise ETransactError.
class TAdditiveList : public TListValEx {
 public:
  KR_CLASS(TAdditiveList, TListValEx)
  TAdditiveList() = default;
  // Takes the list over, with its attributes.
  explicit TAdditiveList(std::unique_ptr<TListVal> list);
  ~TAdditiveList() override;

  // --- reading ---
  int Count() override;
  TAtomValue* CurrentValue() override;
  TAtomValue* CurrentKey() override;
  int Position() override { return FPosition; }
  // 0 .. Count() (the append position); else "невозможно установить заданную позицию".
  void SetPosition(int position) override;
  // On the underlying list, whose position the view then takes.
  bool Locate(int mode, const TAtomValue* key, const TAtomValue* value) override;
  int Move(int delta) override;
  // "Count = 0" on an empty view.
  void First() override;
  void Last() override;
  void PushPosition() override;
  void PopPosition() override;

  // --- writing: refused ---
  // "недопустимый вызов".
  void Insert(const TAtomValue* key, const TAtomValue* value) override;
  void DeleteCurrent() override;
  // "Недопустимый вызов".
  void DoLoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  void DoSaveToPoint(THDSPoint& point) override;
  void DoClear() override;
  // The attributes; a deep assignment needs another view ("недопустимый вызов" else), logs
  // "нежелательный вызов" and takes a copy of its underlying list.
  void Assign(TCustomVal& source, bool deep) override;

  // The underlying list of totals; nil for none.
  TListVal* Totals() const { return FList.get(); }

 private:
  // The underlying list at the view's position.
  void Sync();

  std::unique_ptr<TListVal> FList;
  int FPosition = -1;
};

}  // namespace kr
