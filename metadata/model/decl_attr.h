// Attributes and the attribute map.
//
// A type keeps its attributes in numbered slots (IDA, 1-based); each slot record holds
//   state (TAttrsRecState) | attribute | defining type (IDT hint) | IDV (value slot number).
// A base or redefined slot owns its attribute; an inherited slot refers to the ancestor's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/model/decl_socket.h"
#include "metadata/model/declaration.h"
#include "metadata/model/func_point.h"
#include "metadata/model/value_physics.h"
#include "platform/string_list.h"

namespace kr {

enum TAttrsRecState : std::uint8_t {
  amrsBase = 0,
  amrsInherited = 1,
  amrsRedefined = 2,
  amrsHole = 3
};
// Raises "AState" (case out of range) for a byte that is no slot state.
TAttrsRecState CheckAttrsRecState(std::uint8_t state);

struct TAttrsRec {
  TAttrsRecState State = amrsBase;
  TAttr* Attr = nullptr;
  std::int32_t DefiningIDT = 0;
  std::int16_t IDV = 0;
};

class TAttrs : public TCustomMap {
 public:
  TAttrs() = default;
  ~TAttrs() override;
  TAttrs(const TAttrs&) = delete;
  TAttrs& operator=(const TAttrs&) = delete;

  // Appends a slot; the attribute (when given) takes the new IDA and is registered. A base or
  // redefined slot takes ownership. Returns the IDA.
  std::int32_t AddSlot(TAttrsRecState state, TAttr* attr, std::int32_t definingIDT);
  void SetAttr(std::int32_t ida, TAttr* attr);
  // Fills an inherited slot with the attribute an ancestor holds at the same IDA, which is
  // registered in this declaration already: only the slot changes, the attribute and the registry
  // are not touched (SetAttr would register it again). Any other slot takes SetAttr.
  void FillInherited(std::int32_t ida, TAttr* attr);
  void SetState(std::int32_t ida, TAttrsRecState state);
  void SetIDV(std::int32_t ida, std::int16_t idv);
  void SetDefiningIDT(std::int32_t ida, std::int32_t idt);
  // Gives the old record and leaves a hole; the attribute is not freed (the caller owns it).
  void MakeHole(std::int32_t ida, TAttrsRec& old);

  // Slot access raises the list's index error outside 1..Count.
  void GetSlot(std::int32_t ida, TAttrsRec& rec) const { rec = Slot(ida); }
  TAttr* AttrByIDA(std::int32_t ida) const { return Slot(ida).Attr; }
  TAttr* AttrByIDAOrNil(std::int32_t ida) const { return ida == 0 ? nullptr : AttrByIDA(ida); }
  TAttrsRecState StateByIDA(std::int32_t ida) const { return Slot(ida).State; }
  bool IsHole(std::int32_t ida) const { return StateByIDA(ida) == amrsHole; }
  std::int32_t DefiningIDT(std::int32_t ida) const { return Slot(ida).DefiningIDT; }
  std::int16_t IDVByIDA(std::int32_t ida) const { return Slot(ida).IDV; }
  std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
  bool HasIDA(std::int32_t ida) const { return ida >= 1 && ida <= Count(); }

 private:
  const TAttrsRec& Slot(std::int32_t ida) const;
  TAttrsRec& Slot(std::int32_t ida);
  std::vector<TAttrsRec> FItems;
};

// Attribute option bits.
inline constexpr int aoIsDynamic = 0;
inline constexpr int aoIsAutoFill = 1;
inline constexpr int aoIsLateFill = 2;
inline constexpr int aoKeyUnique = 3;
inline constexpr int aoIsObjHEntry = 5;
inline constexpr int aoMountPoint = 7;

// Marks derived from the declaration by the metadata constructor's cache sweep.
struct TAttrCache {
  bool InternalRelation = false;  // relation kind rkInternal
  bool DirectedList = false;      // a list of a relation, not on the own side, not a sorting
  bool ClassName = false;         // the type's class-name attribute
  bool Volatile = false;          // depends on a volatile (stored kind 2 or 3) attribute
  bool ActiveListOut = false;     // a list with an active outgoing socket
  bool Reverse = false;           // has a socket with option 5
  bool SelfSource = false;        // fed from another attribute's SELF source over a sorting feed
  TAttr* OppositeAttr = nullptr;  // the other end of a relation end
  // The binding points of the initialising, calculating and limiting functionals (index kind -
  // 1). The functionals are bound to them and may keep them: they live as long as the attribute.
  TFuncPnt FuncBindings[3];
};

class TAttr : public TDeclEntity {
 public:
  TAttr();
  ~TAttr() override;

  std::int32_t IDA = 0;
  std::string Name;
  TType* AType = nullptr;
  std::int16_t Exactness = 0;
  std::uint8_t Physic = PhysSingle;
  std::unique_ptr<TSockets> Sockets;
  std::int32_t ElementCount = 0;
  TType* KeyType = nullptr;
  plat::TStringList ElementNames;
  std::string ExtraText;
  std::unique_ptr<TFunctional> InitFunc;   // kind 1, owned
  std::unique_ptr<TFunctional> CalcFunc;   // kind 2, owned
  std::unique_ptr<TFunctional> LimitFunc;  // kind 3, owned
  std::uint8_t KeyComplex = 0;
  TAttrLink X1 = 0;
  std::int16_t KeyEtn = 0;
  TTypeList VTL_TABOO;
  TTypeList VTL_LEGAL;
  std::uint8_t DelTrigger = 0;
  std::uint8_t RstrDelTrgr = 0;
  std::uint8_t RstrLackTrgr = 0;
  std::string IOMask;
  std::uint8_t Store = 0;
  std::uint8_t EVisibility = 0;
  std::int32_t ModifierCount = 0;      // counted by the data engine
  std::int32_t ModificationCount = 0;  // counted by the data engine
  std::string GUID;                    // at most 38 characters
  std::uint16_t Options = 0;
  TAttrCache Cached;
  // While set, the attribute's interval list accepts overlapping intervals (the overlap control
  // of a list of ranges is suspended). A run-time switch: not stored, not copied.
  std::uint8_t IntervalSwitch = 0;

  std::int32_t PlaceID() const override { return IDA; }
  void DeclarationChanged() override;
  void Assign(const TDeclEntity& source) override;

  // Physics.
  TValMethod ValMethod() const { return static_cast<TValMethod>(Phys_Get_Method(Physic)); }
  TValComplex ValComplex() const { return static_cast<TValComplex>(Phys_Get_Complex(Physic)); }
  std::uint8_t ElementKind() const { return Phys_Get_Element(Physic); }
  bool IsArray() const { return Phys_Get_Array(Physic) != 0; }
  bool IsNotArray() const { return !IsArray(); }
  bool IsList() const { return IsListPhys(Physic); }
  bool IsSingle() const { return !IsList(); }
  bool IsInterval() const { return ValComplex() == vcInterval; }
  bool IsNotInterval() const { return !IsInterval(); }
  bool IsArrayWhen(int flag) const { return flag == 0 && IsArray(); }
  bool IsAtomicSingle() const;
  std::string PhysDescription(std::int32_t n) const;

  // Identity.
  bool IsTypeAttr() const { return IDA == 1; }
  bool IsDeletedAttr() const { return IDA == 2; }
  bool IsSelfAttr() const { return IDA == 3; }
  bool RefersToSuperclass() const;
  bool IsNumericValued() const;

  // Value types.
  TType* ValueType() const;
  bool IsNarrowed() const { return ValueType() != AType; }
  std::int32_t NarrowedIDT() const;

  std::string GetElementName(std::int32_t n) const;
  std::string GetDisplayName() const;

  // The key under which a context attribute (store kind 4) finds its value in a session's
  // context: the attribute's own entity, which the sockets that feed it name (TSocket::
  // ContextKey).
  const TDeclEntity* ContextKey() const { return this; }
  // Whether the attribute's values depend on the current user: it is a user attribute (store
  // kind 2 or 3) or is fed from one (the volatile mark of the cache sweep).
  bool IsUserDependent() const { return Cached.Volatile; }

  bool HasOption(int n) const { return n >= 0 && n <= 15 && ((Options >> n) & 1); }
  void SetOption(int n, bool on);
  void SetAType(TType* type) { AType = type; }
  void SetGUID(std::string_view guid);

  // Functionals. GetInFunc: 1 InitFunc, 2 CalcFunc, 3 LimitFunc, 0 and 4 nil; a kind above 4
  // raises "AInFuncKind". The setters take the functional over and free the old one (setting
  // the held object again changes nothing).
  TFunctional* GetInFunc(std::uint8_t kind) const;
  void SetInitFunc(TFunctional* functional) { SetOwnedFunctional(InitFunc, functional); }
  void SetCalcFunc(TFunctional* functional) { SetOwnedFunctional(CalcFunc, functional); }
  void SetLimitFunc(TFunctional* functional) { SetOwnedFunctional(LimitFunc, functional); }

  // Sockets.
  std::int32_t SocketCount() const { return Sockets->Count(); }
  bool HasIDS(std::int32_t ids) const { return Sockets->HasIDS(ids); }
  bool NextSocketID(std::int32_t& ids, std::uint8_t mask) const;
  bool NextSocket(TSocket*& socket, std::uint8_t mask) const;
  void RebuildSocketOrder();
  bool NextOrderedSocket(TSocket*& socket) const;
  int SocketOrderIndex(const TSocket* socket) const;

  // A copy for a descendant's redefinition: UID, CID and GUID cleared, sockets inherited.
  std::unique_ptr<TAttr> CloneForDescendant() const;

 private:
  std::vector<TSocket*> FSocketOrder;
};

}  // namespace kr
