// What the structure alteration and the cache sweep ask of the functionals about their
// declarations: the parameter declarations of incoming functionals, the marks of outgoing and
// source declarations, and a few registry services. The functionals lie above the metadata and
// install an implementation at start (beside the functional registry of prop_records.h).
//
// Without an installed hook the metadata knows no declaration: every parameter counts as
// declared and plain (not a list), every permission is given and every result fits, so the
// activity of a source is decided by the structure alone (competition, independence, type
// relation of kind-4 sockets), and the sweep leaves the functional-dependent marks clear.
//
// Parameters are numbered from 1, as the sockets' parameter numbers are.
#pragma once

#include <cstdint>
#include <memory>

#include "metadata/func_point.h"

namespace kr {

class TType;

// Value flags of a source or an attribute, the bits of a functional's flag set: interval 4,
// simple 8, list 16, single 32.
inline constexpr std::uint32_t vfInterval = 4;
inline constexpr std::uint32_t vfSimple = 8;
inline constexpr std::uint32_t vfList = 16;
inline constexpr std::uint32_t vfSingle = 32;
// The flags a value physics byte gives: list or single by its element kind, interval or simple
// by its complex flag.
std::uint32_t PhysValueFlags(std::uint8_t valPhys);
// Every bit of flags is set in mask.
inline bool AllBitsSet(std::uint32_t mask, std::uint32_t flags) { return (mask & flags) == flags; }

class TFunctionalDecls {
 public:
  virtual ~TFunctionalDecls();

  // --- Incoming functionals: the parameter declaration `param` of the functional -------------
  // The functional's declaration has the parameter.
  virtual bool HasParam(const TFunctional& in, int param) const = 0;
  // A list parameter takes several sources at once (they do not compete).
  virtual bool IsListParam(const TFunctional& in, int param) const = 0;
  // Sockets with option 5 (reverse) may feed the parameter; on chains that pass a list
  // transport only with the second permission.
  virtual bool AllowsReverseSockets(const TFunctional& in, int param) const = 0;
  virtual bool AllowsReverseOnListChains(const TFunctional& in, int param) const = 0;
  // The parameter takes only chains whose every transport hop carries option 3 (4).
  virtual bool NeedsChainOption3(const TFunctional& in, int param) const = 0;
  virtual bool NeedsChainOption4(const TFunctional& in, int param) const = 0;
  // In direct mode (chain mode 0) any origin is accepted.
  virtual bool AcceptsAnyDirectOrigin(const TFunctional& in, int param) const = 0;
  // The functional supports the parameter's kind (asked in chain mode 1).
  virtual bool SupportsParamKind(const TFunctional& in, int param) const = 0;
  // The value flags the functional accepts for the parameter, asked at the binding point.
  virtual std::uint32_t ResultKindMask(const TFunctional& in, int param,
                                       const TFuncPnt& point) const = 0;
  // The shape of the parameter's result; 1 needs an origin whose outgoing declaration allows it.
  virtual int ResultShape(const TFunctional& in, int param, const TFuncPnt& point) const = 0;
  // The type of the parameter's attribute, which the origin's result type must fit; nil when
  // the functional sets no type for the parameter.
  virtual TType* ParamAttrType(const TFunctional& in, int param, const TFuncPnt& point) const = 0;
  // The parameter's active mark (an outgoing list socket that ends at it is active) and its
  // reversible mark.
  virtual bool IsActiveParam(const TFunctional& in, int param) const = 0;
  virtual bool IsReversibleParam(const TFunctional& in, int param) const = 0;
  // The functional's own test: the parameter is paired with the other parameters it marks.
  virtual bool MarksPairedParam(const TFunctional& in, int param) const = 0;

  // --- Outgoing functionals --------------------------------------------------------------------
  virtual bool HasOutDecl(const TFunctional& out) const = 0;
  virtual bool AllowsActivity(const TFunctional& out) const = 0;
  virtual bool BarsDirectMode(const TFunctional& out) const = 0;
  virtual bool AllowsShape1(const TFunctional& out) const = 0;
  // The value flags and the result type the functional gives at the origin point; false when it
  // does not say (the origin attribute's own then count).
  virtual bool PointFlags(const TFunctional& out, const TFuncPnt& point,
                          std::uint32_t& flags) const = 0;
  virtual bool ResultType(const TFunctional& out, const TFuncPnt& point, TType*& type) const = 0;

  // --- Source functionals ----------------------------------------------------------------------
  // The value flags of the source functional's result kind.
  virtual std::uint32_t SourceKindFlags(const TFunctional& source) const = 0;

  // --- Registry --------------------------------------------------------------------------------
  // One of the generic bases (a binding whose class is not known).
  virtual bool IsGenericFunctional(const TFunctional& functional) const = 0;
  // The built-in equality outgoing functional, for a list or a single attribute.
  virtual std::unique_ptr<TFunctional> CreateDefaultOutFunc(bool isList) const = 0;
};

// Installs the hook (not owned; nil removes it). Set at start, before any metadata is altered.
void SetFunctionalDecls(const TFunctionalDecls* decls);
const TFunctionalDecls* FunctionalDecls();

}  // namespace kr
