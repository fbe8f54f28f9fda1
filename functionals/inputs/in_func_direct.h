// The reference functional: the computing functional of reference attributes (their value is the
// address of another object). It gathers the reference from several kinds of sources at once and
// settles conflicts between them; when no source names an object it can create the referenced
// (grouping) object on the spot and delete the one it replaces.
//
// Inputs: 1 "=*" and 2 the dependencies, the conflict-ruled sources; 3 the initial value; 4 the
// scenario rules; 5 the grouping, which selects the object automatically and makes a new one when
// it finds none; 6 the permission to create (absent: allowed); 7 the reference source (a
// relation's other end), taken only when nothing else names an object; 8 the relation number of
// the grouping's list; 9 MustDel, the deletion of a replaced grouping object; 10 CreateByTrue,
// creation on demand when the attribute is empty.
//
// While the session re-executes stored transactions, or suppresses object creation, nothing is
// created and no derived action is added: the stored transaction carries them already.
#pragma once

#include <cstdint>

#include "functionals/core/func_kinds.h"

namespace kr {

class TInFunc_Direct : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_Direct, TAtomIncomingFunc)

  // --- The grouping, filled by the metadata's cache sweep (TFuncBinder::SetDirectGrouping) ---
  // The attribute of the bound object's type through which the grouping reaches its holder
  // object; 0: the narrowing is off.
  std::int32_t GroupingListAttr = 0;
  // The holder class's attribute (its group list) whose value type, as the holder's own class
  // declares it, is the narrower type of a created object.
  std::int32_t GroupingAttr = 0;
  // The element of GroupingListAttr read when the grouping is not per element.
  std::int32_t GroupingElement = 0;
  bool GroupingPerElement = false;
  bool GroupingByPointElement = false;
  // Input 10 has a bound socket at the binding point (Prepare).
  bool CreationSwitchBound = false;

  void FillDecl(TInFuncDecl& decl) const override;
  // The grouping fields and the switch are copied with the binding.
  void CopyFrom(const TFunctional& source) override;
  void Prepare(const TFuncPnt& point) override;

  // Inputs 1-5 and 7 the attribute's value type, 6, 9 and 10 logic, 8 numeric; another input
  // raises "CASE OUT OF RANGE: Param".
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // 184 for inputs 4 and 5, 168 for the others.
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  bool IsEqualityKind() const override { return true; }
  bool SupportsKind(int n) const override;
  bool WatchesParam(int n) const override { return n != 4; }
  bool WatchesParamData(int n) const override { return n == 2 || n == 3 || n >= 10; }
  bool IsParamIgnored(const TFuncPnt&, int n) const override {
    return n == 6 || n == 8 || n == 9;
  }
  // One value per input: a value outside the attribute's domain is ignored, an equal second one
  // logged, a different second one refused ("второе значение не ожидалось").
  void AccumulateParamValue(TParamAccumulateRec& record) override;

  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;

 private:
  // The core step: gathers the sources into the new value, creating a grouping object when
  // allowed and none is named.
  void Recompute(TFullInExec& exec, bool creationAllowed, bool emptyAllowed);
  // The type of a created object: the attribute's value type, narrowed by the grouping.
  TType* CreationType(TFullInExec& exec, TCustomVal* grouping) const;
  // Creates the object and queues the write of its address; answers the new reference.
  std::unique_ptr<TCustomVal> CreateReferenced(TFullInExec& exec, TType& type);
  // Queues the optional deletion of the replaced object when input 9 says so.
  void DeleteReplaced(TFullInExec& exec, TCustomVal* replaced);
  // The initialisation from input 3: its value while the attribute names no object.
  void Initialise(TFullInExec& exec, TCustomVal* value);
};

}  // namespace kr
