// What the editable entities ask of the functional layer beyond the registry of prop_records.h:
// the outgoing functionals by their declaration index (routes name them by index), the marks of
// functional declarations and parameters that decide activity and required parameters, and
// whether a functional may be bound at a point. The functional layer sits above the metadata and
// installs an implementation at start; without one every question gets the permissive answer
// (no index, no required parameters, activity allowed, every binding applicable).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr {

class TDeclaration;
class TFuncPnt;
class TFunctional;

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

class TFunctionalDeclInfo {
 public:
  virtual ~TFunctionalDeclInfo();
  // The key of the outgoing functional with this 1-based index of the outgoing list; empty when
  // there is none. And back: 0 for an unknown key.
  virtual std::string OutFuncKey(std::int32_t index) const = 0;
  virtual std::int32_t OutFuncIndex(std::string_view key) const = 0;
  virtual TOutFuncMarks OutFuncMarks(std::string_view key) const = 0;
  // The built-in comparison functional's key for a list or a single attribute.
  virtual std::string EqualityOutFuncKey(bool isList) const = 0;
  virtual TInParamMarks InParamMarks(const TFunctional& functional, std::int32_t paramNo) const = 0;
  virtual bool IsApplicable(const TFunctional& functional, const TFuncPnt& point) const = 0;
  // Whether the atom value class of the built-in type supports intervals.
  virtual bool SupportsIntervals(const TDeclaration& declaration, std::int32_t idt) const = 0;
  // The key of the source functional with this 1-based index of the source list (empty when
  // none), and the default texts of its parameters.
  virtual std::string SourceFuncKey(std::int32_t index) const = 0;
  virtual std::vector<std::string> SourceFuncDefaults(std::string_view key) const = 0;
};

// Installs the hook (not owned; nil removes it).
void SetFunctionalDeclInfo(const TFunctionalDeclInfo* info);
const TFunctionalDeclInfo* FunctionalDeclInfo();

// The answers with the permissive defaults when no hook is installed.
std::string OutFuncKeyOf(std::int32_t index);
std::int32_t OutFuncIndexOf(std::string_view key);
TOutFuncMarks OutFuncMarksOf(std::string_view key);
std::string EqualityOutFuncKeyOf(bool isList);
TInParamMarks InParamMarksOf(const TFunctional* functional, std::int32_t paramNo);
bool FunctionalApplicable(const TFunctional& functional, const TFuncPnt& point);
bool TypeSupportsIntervals(const TDeclaration& declaration, std::int32_t idt);

// Keys of the functionals the entities name themselves.
inline constexpr std::string_view kKeyInFuncDirect = "TInFunc_Direct";
inline constexpr std::string_view kKeyInFuncListOfValues = "TInFunc_ListOfValues";
inline constexpr std::string_view kKeyInFuncAnySimple = "TInFunc_AnySimpleEqualWithoutUnset";
inline constexpr std::string_view kKeyInFuncAtomBack = "TInFunc_AtomBack";
inline constexpr std::string_view kKeyOutFuncKeyLocker = "TOutFunc_EqualWithKeyAndLogicLocker";
inline constexpr std::string_view kKeyOutFuncFAR = "TOutFunc_FAR";
inline constexpr std::string_view kKeySourceFuncAtomConst = "TAtomConstSourceFunc";

// The default incoming functional: for lists, or for single values.
inline std::string_view DefaultIncomingKey(bool isList) {
  return isList ? kKeyInFuncListOfValues : kKeyInFuncAnySimple;
}

}  // namespace kr
