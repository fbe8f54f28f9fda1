// Conditions: tests of an object that answer true or false, joined by AND or OR into lists that
// are conditions themselves, so that conditions nest into trees. Any condition can be negated.
// Concrete conditions belong to the modules that need them; each declares its class reference
// (KR_CLASS) so that a list can copy it (Assign makes a new object of the condition's own class,
// which needs a default constructor).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/class_list.h"
#include "foundation/containers/obj_list.h"
#include "foundation/containers/root_object.h"

namespace kr {

class TCndCustom : public TObject {
 public:
  KR_ROOT_CLASS(TCndCustom)

  TCndCustom() = default;
  ~TCndCustom() override;

  bool Negate = false;

  // The condition's text for messages and logs; here "CUSTOM".
  virtual std::string ToText() const;
  virtual bool Test(TObject* object) = 0;
  // Takes over the source's settings; here Negate.
  virtual void Assign(const TCndCustom& source);

  // The default for a nil condition; otherwise Test, inverted when Negate is set.
  static bool Evaluate(TCndCustom* condition, TObject* object, bool defaultResult);
};

// "nil" for nil; otherwise ToText, after "NOT " when Negate is set.
std::string CondText(const TCndCustom* condition);

class TCndList : public TCndCustom {
 public:
  KR_CLASS(TCndList, TCndCustom)

  static constexpr std::uint8_t opAnd = 0;
  static constexpr std::uint8_t opOr = 1;

  explicit TCndList(std::uint8_t operation = opAnd) : FOperation(operation) {}
  ~TCndList() override;

  std::uint8_t Operation() const { return FOperation; }
  void SetOperation(std::uint8_t operation) { FOperation = operation; }

  // Appends the condition (the list owns it; nil is allowed and tests as true), setting its
  // Negate; returns its 1-based position.
  int Add(std::unique_ptr<TCndCustom> condition, bool negate = false);
  // The condition at a 1-based position (the list's index error outside 1..Count).
  TCndCustom* GetCondition(int index) const;
  int Count() const { return FConditions ? FConditions->GetCount() : 0; }
  static constexpr int LowIndex() { return 1; }
  // The list itself (nil before the first Add), for callers that edit it.
  TIndexList* Conditions() const { return FConditions.get(); }

  // Without conditions: true. Otherwise AND or OR of the conditions in order (each through
  // Evaluate with default true), stopping at the first false (AND) or true (OR). An Operation
  // other than AND and OR raises "CASE OUT OF RANGE: Operation". The list's own Negate is applied
  // by whoever evaluates the list.
  bool Test(TObject* object) override;
  // "(nil)" before the first Add; else "(" + " [A] AND [B]" ... + ")".
  std::string ToText() const override;
  // The source must be a TCndList (else "Invalid class typecast"). Copies Negate and Operation
  // and appends a copy of each source condition; the conditions already here stay.
  void Assign(const TCndCustom& source) override;

 private:
  std::uint8_t FOperation;
  std::unique_ptr<TIndexList> FConditions;
};

}  // namespace kr
