// The outgoing functionals a data part's panel offers for an attribute: which apply to the
// attribute's type and shape and give a value the part's field shows, and the types of their
// parameters (the attribute part's and the page sum part's panels list them alike).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kr {

class TCustomDataPart;
class TCustomValue;
class TFuncEx;
class TOMAttr;
class TOMAttrAddr;
class TOutFuncDecl;
class TType;

struct TOutFuncChoice {
  std::int32_t Index = 0;
  const TOutFuncDecl* Decl = nullptr;  // nil: the functional is not offered
  TType* NearType = nullptr;           // nil: no parameter field
  TType* FarType = nullptr;
};

// The facade of an attribute address; nil without a valid address or open metadata.
TOMAttr* PartAttrOf(const TOMAttrAddr* address);

// The outgoing functional of the index; nil when the index names none.
std::unique_ptr<TFuncEx> MakeOutgoingFunc(std::int32_t index);

// What the functional at the index offers on the attribute. With offered, a nil Decl when it does
// not apply (its source type is not the attribute's type or an ancestor, or the attribute's
// physics does not fit it) or the part does not take its result; otherwise (a functional already
// chosen) only its parameters are looked up. A parameter whose description names no type takes
// the attribute's own type when untypedTakesAttrType is set, else it gets no field.
TOutFuncChoice OutFuncChoiceFor(TOMAttr& attr, TCustomDataPart& part, std::int32_t index,
                                bool offered, bool untypedTakesAttrType);

// The text of a stored parameter value; empty for none.
std::string OutFuncParamText(const TCustomValue* value);
// A value of the parameter's type parsed from the text; nil for an empty text or no type. A text
// the type does not read raises its error.
std::unique_ptr<TCustomValue> ParseOutFuncParam(TType* type, const std::string& text);

}  // namespace kr
