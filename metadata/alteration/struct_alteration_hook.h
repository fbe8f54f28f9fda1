// What the metadata asks of the functionals about their declarations, one small interface per
// question: the incoming functionals and their parameter declarations (TIncomingDecls), the
// outgoing functionals (TOutgoingDecls), the source functionals (TSourceDecls), the registry's
// catalogue and offers (TFuncCatalogue), and binding a functional to its point (TFuncBinder).
// The structure alteration, the cache sweep, the editable entities and the constructor's
// relation, value-source and reverse operations ask through them. The functionals lie above the
// metadata and install an implementation in the metadata's part of the engine services
// (metadata/model/metadata_services.h; the wiring is functionals/engine_wiring.h).
//
// The declarations count as installed when any of the five is (HasFunctionalDecls). Without them
// each caller keeps its own answer: the alteration counts every parameter as declared and plain
// (not a list), every permission as given and every result as fitting, so the activity of a
// source is decided by the structure alone, and the sweep leaves the functional-dependent marks
// clear; the entities see no index, no required parameter, activity allowed and every binding
// applicable (OutFuncKeyOf and the other wrappers below); the constructor's operations that need
// the marks raise (the Require accessors), and no socket can be made reverse.
//
// The accessors give the installed interface or, when that one is not installed, its base
// class, whose answers restrict nothing (the defaults of the methods below). So an installed
// implementation answers every question, and what it does not override gets the base's answer.
//
// Parameters are numbered from 1, as the sockets' parameter numbers are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/model/func_point.h"
#include "metadata/model/metadata_services.h"
#include "metadata/model/value_shapes.h"

namespace kr {

class TDeclaration;
class TType;

// Marks of an outgoing functional's declaration. Parameter needs: 0 not used, 1 allowed,
// 2 required.
struct TOutFuncMarks {
  bool Known = false;
  std::uint8_t SourceParamNeed = 1;
  std::uint8_t TargetParamNeed = 1;
  bool IterativeMemory = false;
  bool AllowsActivity = true;
};

// Marks of one parameter declaration of an incoming functional.
struct TInParamMarks {
  bool Known = false;
  bool AlwaysActive = false;    // the parameter accepts an active source whatever the functional
  bool ActivityPermit1 = true;  // P1: option 3 of transport sockets
  bool ActivityPermit2 = true;  // P2: option 4 of transport sockets, option 2 of the final socket
  std::string Name;
};

// The incoming functionals: their declarations and the parameter declaration `param`.
class TIncomingDecls {
 public:
  virtual ~TIncomingDecls();

  // The functional's declaration has the parameter.
  virtual bool HasParam(const TFunctional& in, int param) const;
  // A list parameter takes several sources at once (they do not compete).
  virtual bool IsListParam(const TFunctional& in, int param) const;
  // Sockets with option 5 (reverse) may feed the parameter; on chains that pass a list
  // transport only with the second permission (the parameter then takes a reverse that
  // iterates over a list transport).
  virtual bool AllowsReverseSockets(const TFunctional& in, int param) const;
  virtual bool AllowsReverseOnListChains(const TFunctional& in, int param) const;
  // The parameter takes only chains whose every transport hop carries option 3 (4).
  virtual bool NeedsChainOption3(const TFunctional& in, int param) const;
  virtual bool NeedsChainOption4(const TFunctional& in, int param) const;
  // In direct mode (chain mode 0) any origin is accepted.
  virtual bool AcceptsAnyDirectOrigin(const TFunctional& in, int param) const;
  // The functional supports the parameter's kind (asked in chain mode 1).
  virtual bool SupportsParamKind(const TFunctional& in, int param) const;
  // The value flags the functional accepts for the parameter, asked at the binding point.
  virtual std::uint32_t ResultKindMask(const TFunctional& in, int param,
                                       const TFuncPnt& point) const;
  // The shape of the parameter's result; 1 needs an origin whose outgoing declaration allows it.
  virtual int ResultShape(const TFunctional& in, int param, const TFuncPnt& point) const;
  // The type of the parameter's attribute, which the origin's result type must fit; nil when
  // the functional sets no type for the parameter.
  virtual TType* ParamAttrType(const TFunctional& in, int param, const TFuncPnt& point) const;
  // The parameter's active mark (an outgoing list socket that ends at it is active; the
  // constructor keeps such a connection active) and its reversible mark (a socket feeding it
  // can be made reverse).
  virtual bool IsActiveParam(const TFunctional& in, int param) const;
  virtual bool IsReversibleParam(const TFunctional& in, int param) const;
  // The functional's own test: the parameter is paired with the other parameters it marks.
  virtual bool MarksPairedParam(const TFunctional& in, int param) const;
  // The functional's declaration is marked always-active.
  virtual bool IsAlwaysActive(const TFunctional& in) const;
  // The parameter's marks as the editable connections read them.
  virtual TInParamMarks InParamMarks(const TFunctional& in, int param) const;
  // The calculating functional allows several reversed sockets for one element.
  virtual bool AllowsSeveralReversed(const TFunctional& calcFunc) const;
};

// The outgoing functionals: their declarations, and their keys by index in the outgoing list.
class TOutgoingDecls {
 public:
  virtual ~TOutgoingDecls();

  virtual bool HasOutDecl(const TFunctional& out) const;
  virtual bool AllowsActivity(const TFunctional& out) const;
  virtual bool BarsDirectMode(const TFunctional& out) const;
  virtual bool AllowsShape1(const TFunctional& out) const;
  // The value flags and the result type the functional gives at the origin point; false when it
  // does not say (the origin attribute's own then count).
  virtual bool PointFlags(const TFunctional& out, const TFuncPnt& point,
                          std::uint32_t& flags) const;
  virtual bool ResultType(const TFunctional& out, const TFuncPnt& point, TType*& type) const;
  // The outgoing functional accepts a value flowing back. Nil: the source socket has none of its
  // own and reads through the built-in equality functional.
  virtual bool AcceptsReverse(const TFunctional* out) const;
  // The key of the outgoing functional with this 1-based index of the outgoing list; empty when
  // there is none. And back: 0 for an unknown key.
  virtual std::string OutFuncKey(std::int32_t index) const;
  virtual std::int32_t OutFuncIndex(std::string_view key) const;
  virtual TOutFuncMarks OutFuncMarks(std::string_view key) const;
  // The built-in equality functional's key for a list or a single attribute.
  virtual std::string EqualityOutFuncKey(bool isList) const;
};

// The source functionals.
class TSourceDecls {
 public:
  virtual ~TSourceDecls();

  // The value flags of the source functional's result kind.
  virtual std::uint32_t SourceKindFlags(const TFunctional& source) const;
  // The key of the source functional with this 1-based index of the source list (empty when
  // none), and the default texts of its parameters.
  virtual std::string SourceFuncKey(std::int32_t index) const;
  virtual std::vector<std::string> SourceFuncDefaults(std::string_view key) const;
};

// The registry's catalogue: its generic bases, the built-in functionals it makes, the interval
// support of atom classes, and its declaration lists as the constructor offers them.
class TFuncCatalogue {
 public:
  virtual ~TFuncCatalogue();

  // One of the generic bases (a binding whose class is not known).
  virtual bool IsGenericFunctional(const TFunctional& functional) const;
  // The built-in equality outgoing functional, for a list or a single attribute; nil when the
  // hook makes none.
  virtual std::unique_ptr<TFunctional> CreateDefaultOutFunc(bool isList) const;
  // Whether the atom value class of the built-in type supports intervals.
  virtual bool SupportsIntervals(const TDeclaration& declaration, std::int32_t idt) const;

  // What the constructor's offers of functionals read of the registry's incoming and outgoing
  // declaration lists (1-based positions, registry order). The base knows no declaration, so
  // every offer is empty.
  struct TInFuncDeclInfo {
    bool Known = false;            // a declaration stands at the position (not a reserved slot)
    std::uint32_t Shapes = 0;      // the declaration's shape flag set
    std::uint32_t UsageFlags = 0;  // the class's usage flags
    bool Hidden = false;           // the class's exclusion test: not offered for new bindings
    bool Limiting = false;         // the class descends from TLimitIncomingFunc
  };
  struct TOutFuncDeclInfo {
    bool Known = false;
    std::uint32_t Shapes = 0;
    std::int32_t SourceType = 0;  // the standard type (IDT) a read type must be or inherit from
  };
  virtual std::int32_t InFuncDeclCount() const { return 0; }
  virtual std::int32_t OutFuncDeclCount() const { return 0; }
  virtual TInFuncDeclInfo InFuncDeclInfo(std::int32_t) const { return {}; }
  virtual TOutFuncDeclInfo OutFuncDeclInfo(std::int32_t) const { return {}; }
  // The incoming declaration's own applicability test at the point.
  virtual bool InFuncDeclApplicable(std::int32_t, const TFuncPnt&) const { return false; }
  // The class name of the incoming declaration at the position; empty when there is none.
  virtual std::string InFuncKey(std::int32_t) const { return {}; }
};

// The grouping that feeds input 5 of the direct reference functional, as the cache sweep finds
// it on the grouping socket: the attribute of the bound object's type through which the grouping
// route reaches the holder object (its IDA and the element read), the IDA of the holder's group
// list where the route ends, and the two flags by which the holder is read element by element
// (PerElement), and then at the bound point's own element (ByPointElement) rather than at every
// element. All zero: no grouping to narrow by.
struct TDirectGrouping {
  std::int32_t ListAttr = 0;
  std::int32_t Element = 0;
  std::int32_t GroupingAttr = 0;
  bool PerElement = false;
  bool ByPointElement = false;
  bool operator==(const TDirectGrouping&) const = default;
};

// Binding a functional to a point, and the cache sweep's tests of bound functionals.
class TFuncBinder {
 public:
  virtual ~TFuncBinder();

  // The functional may be bound at the point.
  virtual bool IsApplicable(const TFunctional& functional, const TFuncPnt& point) const;
  // Binds an attribute's functional to its binding point; the point lives as long as the
  // attribute. Nothing in the base.
  virtual void BindFunctional(TFunctional& functional, const TFuncPnt& point) const;
  // The incoming functional calculates (it is not a limiting one); true in the base.
  virtual bool IsCalcFunctional(const TFunctional& in) const;
  // The calculating functional's own test for the socket the point was prepared from, given the
  // exactness of the last attribute of the socket's source chain; false in the base (the
  // calculation mark stays clear).
  virtual bool CalcTest(const TFunctional& in, const TFuncPnt& point,
                        std::int16_t sourceExactness) const;
  // Hands the grouping the sweep found for an attribute's calculating functional to it; only the
  // direct reference functional keeps it. Nothing in the base.
  virtual void SetDirectGrouping(TFunctional& calc, const TDirectGrouping& grouping) const;
};

// One implementation that answers every question (the registry's, and most test fakes);
// TMetadataServices::SetFunctionalDecls installs it for all five.
class TFunctionalDecls : public TIncomingDecls,
                         public TOutgoingDecls,
                         public TSourceDecls,
                         public TFuncCatalogue,
                         public TFuncBinder {};

// True when the functionals' declarations are installed (any of the five interfaces).
bool HasFunctionalDecls();
// The installed interface, or its base when it is not installed.
const TIncomingDecls& IncomingDecls();
const TOutgoingDecls& OutgoingDecls();
const TSourceDecls& SourceDecls();
const TFuncCatalogue& FuncCatalogue();
const TFuncBinder& FuncBinder();
// The same; raise "не установлена служба метаданных: TFunctionalDecls" when the declarations are
// not installed.
const TIncomingDecls& RequireIncomingDecls();
const TOutgoingDecls& RequireOutgoingDecls();
const TSourceDecls& RequireSourceDecls();
const TFuncCatalogue& RequireFuncCatalogue();
const TFuncBinder& RequireFuncBinder();

// The entities' answers, with the permissive defaults when no hook is installed.
std::string OutFuncKeyOf(std::int32_t index);
std::int32_t OutFuncIndexOf(std::string_view key);
TOutFuncMarks OutFuncMarksOf(std::string_view key);
std::string EqualityOutFuncKeyOf(bool isList);
TInParamMarks InParamMarksOf(const TFunctional* functional, std::int32_t paramNo);
bool FunctionalApplicable(const TFunctional& functional, const TFuncPnt& point);
bool TypeSupportsIntervals(const TDeclaration& declaration, std::int32_t idt);

}  // namespace kr
