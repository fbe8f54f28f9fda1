// The filters of the reference-value selector: small rules that a candidate object must pass to
// be offered when a user sets a reference, and the chain that holds them together with the
// selector's position and call path (which tell each filter whether it applies at the current
// level). The chain is rebuilt by the selector after every step (BuildFilters in
// ref_val_selector.h); the server half of a reference setting asks it about every candidate.
//
// Main thread, inside a session of data (candidates are read through the value tree).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/values/atom_paths.h"
#include "data/values/value_tree.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/decl_type.h"

namespace kr {

class TRVSFilters;

// The selector's log channel, "omRefValSelector".
const TSysLog& RefValSelectorLog();

// The base of all filters.
class TRVSFilterCustom : public TObject {
 public:
  KR_ROOT_CLASS(TRVSFilterCustom)

  TRVSFilterCustom() = default;
  TRVSFilterCustom(const TRVSFilterCustom&) = delete;
  TRVSFilterCustom& operator=(const TRVSFilterCustom&) = delete;

  // The candidate is the value of the object offered.
  virtual bool Accepts(TStructVal& candidate, TRVSFilters& chain) = 0;
  // Whether the filter applies at the chain's current position.
  virtual bool IsApplicable(TRVSFilters& chain) = 0;
  // Copies the active flag; every kind also copies its own members.
  virtual void Assign(const TRVSFilterCustom& source);
  // The class name, with " (off)" when inactive; kinds append ": " and their members.
  virtual std::string GetDebugText() const;

  // A new filter of the same class filled from the given one; nil for nil.
  static std::unique_ptr<TRVSFilterCustom> Clone(const TRVSFilterCustom* source);
  // True for an inactive filter, else Accepts.
  bool AcceptsIfActive(TStructVal& candidate, TRVSFilters& chain) {
    return !Active || Accepts(candidate, chain);
  }

  bool Active = false;
};

// The object reached from the candidate along the path (from the step the chain's position
// numbers to the last) must equal the value; a step that holds no object lets the candidate pass.
class TRVSFilterDirect : public TRVSFilterCustom {
 public:
  KR_CLASS(TRVSFilterDirect, TRVSFilterCustom)

  TRVSFilterDirect() = default;
  TRVSFilterDirect(std::unique_ptr<TAtomPath> path, std::unique_ptr<TAtomValue> value)
      : Path(std::move(path)), Value(std::move(value)) {}

  bool Accepts(TStructVal& candidate, TRVSFilters& chain) override;
  // Position 0 logs and does not apply; 1 applies; beyond the path's steps + 1 does not; else
  // the first position - 1 steps of the call path and of the filter's path must agree.
  bool IsApplicable(TRVSFilters& chain) override;
  void Assign(const TRVSFilterCustom& source) override;
  std::string GetDebugText() const override;

  std::unique_ptr<TAtomPath> Path;
  std::unique_ptr<TAtomValue> Value;
};

// Refuses everything: nothing may be chosen.
class TRVSFilterLocker : public TRVSFilterCustom {
 public:
  KR_CLASS(TRVSFilterLocker, TRVSFilterCustom)
  bool Accepts(TStructVal&, TRVSFilters&) override { return false; }
  bool IsApplicable(TRVSFilters&) override { return true; }
  std::string GetDebugText() const override;
};

// A candidate of the object type (or a type derived from it) passes only when its list holds no
// entry under the key; other candidates pass without their list being read.
class TRVSFilterListKeyRestriction : public TRVSFilterCustom {
 public:
  KR_CLASS(TRVSFilterListKeyRestriction, TRVSFilterCustom)

  bool Accepts(TStructVal& candidate, TRVSFilters& chain) override;
  // Position 1 only.
  bool IsApplicable(TRVSFilters& chain) override;
  void Assign(const TRVSFilterCustom& source) override;
  std::string GetDebugText() const override;

  std::int32_t ListIDA = 0;
  std::uint32_t ListElem = 0;
  std::unique_ptr<TAtomValue> KeyVal;
  TType* ObjType = nullptr;
};

// The candidate passes when the list of the list object does not hold it.
class TRVSFilterListKeyRestriction2 : public TRVSFilterCustom {
 public:
  KR_CLASS(TRVSFilterListKeyRestriction2, TRVSFilterCustom)

  bool Accepts(TStructVal& candidate, TRVSFilters& chain) override;
  // Position 1 only.
  bool IsApplicable(TRVSFilters& chain) override;
  void Assign(const TRVSFilterCustom& source) override;
  std::string GetDebugText() const override;

  std::unique_ptr<TAtomDataAddr> ListObj;
  std::int32_t ListIDA = 0;
  std::uint32_t ListElem = 0;
};

// The candidate's type must be the redefined type or derive from it.
class TRVSFilterRedefinedReference : public TRVSFilterCustom {
 public:
  KR_CLASS(TRVSFilterRedefinedReference, TRVSFilterCustom)

  bool Accepts(TStructVal& candidate, TRVSFilters& chain) override;
  // Position 1 only.
  bool IsApplicable(TRVSFilters& chain) override;
  void Assign(const TRVSFilterCustom& source) override;
  std::string GetDebugText() const override;

  TType* RedefinedType = nullptr;
};

// With the equal flag only the object passes; without it every candidate but the object.
class TRVSFilterConcreteObject : public TRVSFilterCustom {
 public:
  KR_CLASS(TRVSFilterConcreteObject, TRVSFilterCustom)

  bool Accepts(TStructVal& candidate, TRVSFilters& chain) override;
  bool IsApplicable(TRVSFilters&) override { return true; }
  void Assign(const TRVSFilterCustom& source) override;
  std::string GetDebugText() const override;

  std::unique_ptr<TAtomDataAddr> Obj;
  bool Equal = false;
};

// Only candidates whose address carries this relation number (the address's element) pass.
class TRVSFilterRelNum : public TRVSFilterCustom {
 public:
  KR_CLASS(TRVSFilterRelNum, TRVSFilterCustom)

  TRVSFilterRelNum() = default;
  explicit TRVSFilterRelNum(std::uint32_t relNum) : RelNum(relNum) {}

  bool Accepts(TStructVal& candidate, TRVSFilters& chain) override;
  bool IsApplicable(TRVSFilters&) override { return true; }
  void Assign(const TRVSFilterCustom& source) override;
  std::string GetDebugText() const override;

  std::uint32_t RelNum = 0;
};

// The chain: owned filters (1-based access), the current call position and the call path.
class TRVSFilters : public TObject {
 public:
  TRVSFilters() = default;
  TRVSFilters(const TRVSFilters&) = delete;
  TRVSFilters& operator=(const TRVSFilters&) = delete;

  // Takes the filter over.
  void Add(std::unique_ptr<TRVSFilterCustom> filter);
  void Clear() { FFilters.clear(); }
  std::int32_t GetCount() const { return static_cast<std::int32_t>(FFilters.size()); }
  // 1-based; outside 1..count raises.
  TRVSFilterCustom* GetFilter(std::int32_t n) const;
  void SetCallPath(std::unique_ptr<TAtomPath> path) { CallPath = std::move(path); }
  // Clones of the other chain's filters, its position and a copy of its call path.
  void Assign(const TRVSFilters& source);
  // Nil for nil.
  static std::unique_ptr<TRVSFilters> Clone(const TRVSFilters* source);
  // A chain that exists and holds a filter.
  static bool HasFilters(const TRVSFilters* chain) { return chain && chain->GetCount() > 0; }
  // Every active filter accepts (an empty chain accepts everything); the first refusal ends.
  bool Accepts(TStructVal& candidate);
  // The position becomes the one given and every filter is switched on exactly when it applies
  // there.
  void ApplyPosition(std::int32_t position);
  // One debug text per filter (for the selector's state dump).
  std::vector<std::string> DebugLines() const;

  std::int32_t CurCallPos = 0;
  std::unique_ptr<TAtomPath> CallPath;

 private:
  std::vector<std::unique_ptr<TRVSFilterCustom>> FFilters;
};

}  // namespace kr
