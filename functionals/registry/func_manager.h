// The functional registry: a declaration record for every functional class of the program, in
// three lists by kind (0 incoming, with the limit functionals; 1 outgoing; 2 source), and the
// creation of functional objects for bindings.
//
// A class is known by its class name, which the metadata stores for every binding, and by its
// 1-based position in its kind's list, which the rest of the program uses at run time and which
// form components store (outgoing positions). The registration order is therefore a stored
// format: positions never move. 0 means no functional. Incoming position 78 is reserved: its slot
// holds no declaration.
//
// The process's registry (FuncManager()) is built once, at first use, before any metadata loads,
// and only read afterwards.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "foundation/containers/class_list.h"
#include "foundation/containers/obj_list.h"
#include "functionals/core/func_ex.h"

namespace kr {

class TInFuncDecl;

// List kinds.
inline constexpr int fmkIncoming = 0;
inline constexpr int fmkOutgoing = 1;
inline constexpr int fmkSource = 2;

// Built-in positions.
inline constexpr int ofAtomEqual = 1;           // TOutFunc_AtomEqual
inline constexpr int ofListEqual = 2;           // TOutFunc_ListEqual
inline constexpr int ofAtomEqualContext = 3;    // TOutFunc_AtomEqualContext
inline constexpr int ofHaveData = 4;            // TOutFunc_HaveData
inline constexpr int ofNotHaveData = 5;         // TOutFunc_NotHaveData
inline constexpr int ofEqualWithLogicLocker = 6;  // TOutFunc_EqualWithLogicLocker
inline constexpr int ofLogicNot = 7;            // TOutFunc_LogicNot
inline constexpr int ifDefaultSingle = 1;       // TInFunc_AnySimpleEqualWithoutUnset
inline constexpr int ifDefaultList = 2;         // TInFunc_ListOfValues

class TFuncManager : public TObject {
 public:
  // The registry of every functional class of the program, in registration order.
  TFuncManager();
  // A registry of the given classes (nil reserves a position); each must descend from its
  // kind's generic base. Lets a test build a registry of classes of its own.
  TFuncManager(std::initializer_list<TClass> incoming, std::initializer_list<TClass> outgoing,
               std::initializer_list<TClass> source);
  ~TFuncManager() override;
  TFuncManager(const TFuncManager&) = delete;
  TFuncManager& operator=(const TFuncManager&) = delete;

  // The kind's list; any other kind raises "CASE OUT OF RANGE: AKind".
  TFuncDelcList& DeclList(int kind) const;
  TFuncDelcList& InFuncDecls() const { return DeclList(fmkIncoming); }
  TFuncDelcList& OutFuncDecls() const { return DeclList(fmkOutgoing); }
  TFuncDelcList& SourceFuncDecls() const { return DeclList(fmkSource); }

  // The first position whose class is that very class (no inheritance); 0 for nil or absent.
  int IndexOfClass(TClass funcClass, int kind) const;
  // "TOutFunc_WeightByInterval" is read as "TOutFunc_IntegralWeightByInterval" and
  // "TOutFunc_GetDateByWeight" as "TOutFunc_IntegralGetSecondDate"; then the first position
  // whose class name equals the name exactly; 0 for an empty or unknown name.
  int IndexOfClassName(std::string_view name, int kind) const;
  // The position in the incoming list, else in the outgoing, else in the source list.
  int IndexOfClassAnyKind(TClass funcClass) const;

  // Position 0 (and the reserved position): nil. Else a new functional of the declaration's
  // class with its default parameter values and its Decl set. A position beyond the list raises
  // the list's index error.
  std::unique_ptr<TFuncEx> CreateFunctional(int kind, int position) const;
  // Nil when the name is not registered.
  std::unique_ptr<TFuncEx> CreateByClassName(int kind, std::string_view name) const;
  // A placeholder: the kind's generic functional keeping `name` as its class name; any other
  // kind raises "CASE OUT OF RANGE: AKind".
  std::unique_ptr<TFuncEx> CreateGenericFunctional(std::string_view name, int kind) const;

  static int EqualityFunc(bool isList, bool withContext);
  static int FuncOrDefault(int position, bool isList);
  // Atom and list equality only.
  static bool IsEqualityFunc(int position);
  // 0 and the outgoing positions 1, 2, 4, 5, 6, 7.
  static bool IsBuiltinOutFunc(int position);
  int KeyLockerEqualityFunc() const;
  static int DefaultInFunc(bool isList) { return isList ? ifDefaultList : ifDefaultSingle; }
  const TInFuncDecl* DefaultInFuncDecl(bool isList) const;
  int DeletedFuncIndex() const;
  // The functional is, or descends from, one of the assignment classes.
  static bool IsAssignmentFunc(const TFunctional* functional);
  // TIncomingFunc, TOutgoingFunc or TSourceFunc exactly.
  static bool IsGenericClass(TClass funcClass);
  static bool IsGenericFunctional(const TFunctional* functional);

 private:
  void Register(int kind, TClass funcClass);

  TIndexList FLists{omObject};  // item k + 1: the TFuncDelcList of kind k
};

// The process's registry.
TFuncManager& FuncManager();

}  // namespace kr
