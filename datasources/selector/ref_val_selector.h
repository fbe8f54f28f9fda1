// The reference-value selector: what the server half offers when a user sets a reference
// attribute. For the object being edited (the prime object) and the attribute path to the
// reference it answers the current owner object, the one-step attribute path of the candidate
// list on that owner, the object to preselect, the position along the call path (1 = the level
// of the reference itself) and a chain of filters every candidate must pass. The user steps down
// into an object (Select_Exec) or up a level (Up_Exec); every successful step rebuilds the
// filters for the new level.
//
// Main thread; every operation reads object data in a read block of the program's transaction
// engine (nested in the caller's session when one is open). An operation that fails writes the
// selector's state to the "omRefValSelector" channel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/values/atom_paths.h"
#include "data/values/value_tree.h"
#include "datasources/selector/rvs_filters.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"

namespace kr {

class TRefValSelector : public TObject {
 public:
  // Takes everything over.
  TRefValSelector(std::unique_ptr<TAtomDataAddr> primeObjAddr, std::uint8_t direction,
                  std::unique_ptr<TAtomPath> callPath, std::unique_ptr<TAtomPath> primeRefPath);
  ~TRefValSelector() override;
  TRefValSelector(const TRefValSelector&) = delete;
  TRefValSelector& operator=(const TRefValSelector&) = delete;

  // Setters free the previous value.
  void SetPrimeObjAddr(std::unique_ptr<TAtomDataAddr> addr) { FPrimeObjAddr = std::move(addr); }
  void SetCallPath(std::unique_ptr<TAtomPath> path) { FCallPath = std::move(path); }
  void SetPrimeRefPath(std::unique_ptr<TAtomPath> path) { FPrimeRefPath = std::move(path); }
  void SetCurObjAddr(std::unique_ptr<TAtomDataAddr> addr) { FCurObjAddr = std::move(addr); }
  void SetListPath(std::unique_ptr<TAtomPath> path) { FListPath = std::move(path); }
  void SetPreselObjAddr(std::unique_ptr<TAtomDataAddr> addr) { FPreselObjAddr = std::move(addr); }

  const TAtomDataAddr* PrimeObjAddr() const { return FPrimeObjAddr.get(); }
  const TAtomDataAddr* PreselObjAddr() const { return FPreselObjAddr.get(); }
  const TAtomDataAddr* CurObjAddr() const { return FCurObjAddr.get(); }
  const TAtomPath* CallPath() const { return FCallPath.get(); }
  const TAtomPath* PrimeRefPath() const { return FPrimeRefPath.get(); }
  const TAtomPath* ListPath() const { return FListPath.get(); }
  std::int32_t CurPos() const { return FCurPos; }
  std::uint8_t Direction() const { return FDirection; }
  // The working chain (nil before the first build) and the filters a caller adds for the next
  // build.
  TRVSFilters* Filters() const { return FFilters.get(); }
  TRVSFilters& ExtraFilters() { return *FExtraFilters; }

  // Object hierarchies may be stepped through (the reference setting turns it on).
  bool ObjHierAvail = false;

  // The first positioning; see the implementation for the cases.
  bool Exec_Begin();
  // Steps into the object at the position; on success the state becomes the step's result and
  // the filters are rebuilt and applied.
  bool Select_Exec(const TAtomDataAddr& object, std::int32_t position);
  // Steps one level up from the object at the position; as Select_Exec.
  bool Up_Exec(const TAtomDataAddr& object, std::int32_t position);
  // Whether those steps are possible, without changing anything; an error gives false.
  bool Select_Avail(const TAtomDataAddr& object, std::int32_t position);
  bool Up_Avail(const TAtomDataAddr& object, std::int32_t position);
  // Whether the user may choose the reference at all: false when the model computes it.
  bool CanSelect();
  // Rebuilds the working chain for the current state, then activates its filters for the
  // current position.
  void BuildFilters();
  void ApplyPosition();

  // The reference attribute holds a list.
  bool IsListRef();
  // Hierarchy navigation is on and the type is not a free user type.
  bool HierarchyUsable(const TType* type) const;
  // The one-step paths (attribute, element) from which direct incoming functionals fill the
  // attribute: the sources of its incoming main sockets of functional kind 1 or 2 whose
  // functional is a direct one, followed transitively, each (attribute, element) once; an array
  // source gives each of its elements.
  std::vector<std::unique_ptr<TAtomPath>> DirectSourcePaths(std::int32_t idt, std::int32_t ida);
  // From the reference attribute in the type, steps 1..count of the call path along the value
  // types; the attribute reached, with the last type and the last step's element (nil when the
  // way breaks).
  TAttr* AttrAtPosition(TType* type, std::int32_t count, TType** lastType = nullptr,
                        std::uint32_t* element = nullptr);

  // Writes the state lines to the channel.
  void DumpState(const std::string& heading);
  std::vector<std::string> DumpLines(const std::string& heading) const;

 private:
  // The result of a step, applied only when it is possible.
  struct TStep {
    bool Possible = false;
    std::int32_t Pos = 0;
    std::unique_ptr<TAtomDataAddr> CurObj;
    std::unique_ptr<TAtomPath> ListPath;
    std::unique_ptr<TAtomDataAddr> Presel;
  };
  // A constant incoming socket of the direct functional fixes the reference to an object; Id is
  // that object (0 when the fixed value names none).
  struct TFixed {
    bool Fixed = false;
    std::uint32_t Id = 0;
  };
  // Through the functional of the kind given (initialising or computing; another raises).
  TFixed FixedObject(TStructVal& holder, TAttr& ref, std::uint32_t element, std::uint8_t byKind);
  TFixed FixedObject(TStructVal& holder, TAttr& ref, std::uint32_t element);
  // The first positioning named by the scenario rules of the reference's direct functional: the
  // list its incoming socket reads, on the holder or on the object the socket's chain reaches.
  // False when no such socket leads to a list.
  bool PositionFromRules(TStructVal& holder, TAttr& ref, std::uint32_t value);
  // The value the model decides for the holder's attribute that the transfer-get socket of
  // `from` (the reference, or a holder attribute such a socket feeds) fills from the object
  // `from` holds (fixed to an object, or computed from another source); nil when the model
  // leaves it open.
  std::unique_ptr<TAtomValue> DecidedThroughSocket(TStructVal& holder, TAttr& from,
                                                   const TSocket& socket);
  // Narrows the level list of the first positioning back down the call path: from the
  // reference, the transfer-get sockets that read the next step of the call path lead level by
  // level to holder attributes; the lowest level whose owner the model decides wins.
  void NarrowToDecidedOwner(TStructVal& holder, TAttr& ref, TStep& step);
  // The lowest level (from `level` + 1 on) whose owner the model decides through the sockets of
  // `from`; 0 when none. `visited` keeps the walk off cycles of holder attributes.
  // On success the step takes that level, its owner and the owner's list.
  std::int32_t DecidedLevel(TStructVal& holder, TAttr& from, std::int32_t level,
                            std::vector<const TAttr*>& visited, TStep& step);
  // The direct filters that the transfer-get sockets of `from` call for, followed on through
  // the holder attributes they feed; `prefix` leads from a candidate to the object `from` holds.
  void AddTransferFilters(TStructVal& holder, TAttr& from, const TAtomPath& prefix,
                          std::vector<const TAttr*>& visited);
  // The list-key restrictions of the sortings with a unique key over the list the reference
  // fills.
  void AddListKeyRestrictions(TStructVal& holder, TAttr& ref);
  // The same for the lists the reference's outgoing equal-context sockets fill.
  void AddListObjectRestrictions(TStructVal& holder, TAttr& ref);
  TStep ComputeSelect(const TAtomDataAddr& object, std::int32_t position);
  TStep ComputeUp(const TAtomDataAddr& object, std::int32_t position);
  bool ApplyStep(TStep& step);
  void SetSuperObjectList(TStep& step, const TType* type);
  // The object that holds the reference (the prime object followed along all steps of the prime
  // reference path but the last), the reference attribute and its element.
  std::unique_ptr<TStructVal> OpenHolder(TAttr*& attr, std::uint32_t& element);
  std::string StepHeading(const char* name, const TAtomDataAddr& object, std::int32_t position);

  std::unique_ptr<TAtomDataAddr> FPrimeObjAddr;
  std::unique_ptr<TAtomDataAddr> FPreselObjAddr;
  std::unique_ptr<TAtomPath> FCallPath;
  std::unique_ptr<TAtomPath> FPrimeRefPath;
  std::int32_t FCurPos = 0;
  std::unique_ptr<TAtomDataAddr> FCurObjAddr;
  std::uint8_t FDirection = 0;
  std::unique_ptr<TRVSFilters> FFilters;
  std::unique_ptr<TAtomPath> FListPath;
  std::unique_ptr<TRVSFilters> FExtraFilters;
};

}  // namespace kr
