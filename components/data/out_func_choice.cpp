/*
 * Works out which outgoing functionals can be applied to an attribute and what types their
 * parameters have, and converts parameter values to and from text. Indexes start at 1 and are
 * checked against the function manager's declaration list before use. OutFuncChoiceFor builds a
 * functional through MakeOutgoingFunc and questions it about its result and parameters at a point
 * made from the attribute. Nothing is kept between calls, so each call makes its own functional
 * and point.
 */
#include "components/data/out_func_choice.h"

#include <exception>
#include <string>

#include "components/data/data_part.h"
#include "data/facade/om_global.h"
#include "data/values/value_tree.h"
#include "functionals/core/func_ex.h"
#include "functionals/core/func_kinds.h"
#include "functionals/registry/func_manager.h"
#include "metadata/addr/om_addr.h"
#include "metadata/alteration/struct_alteration.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "runtime/base/om_value.h"
#include "foundation/base/errors.h"

namespace kr {

TOMAttr* PartAttrOf(const TOMAttrAddr* address) {
  if (!TOMAddr::IsValid(address)) return nullptr;
  try {
    // The lookup reports failure by exception, which becomes nil here, so callers need only one
    // test.
    return OMGlobal().AttrByAddr(*address);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<TFuncEx> MakeOutgoingFunc(std::int32_t index) {
  // With five declarations, indexes 1 to 5 pass, while 0 and 6 give nil.
  if (index <= 0 || index > FuncManager().OutFuncDecls().Count()) return nullptr;
  std::unique_ptr<TFuncEx> made = FuncManager().CreateFunctional(fmkOutgoing, index);
  // OutFuncChoiceFor relies on this test when it casts the result statically to TOutgoingFunc.
  if (!dynamic_cast<TOutgoingFunc*>(made.get())) return nullptr;
  return made;
}

std::string OutFuncParamText(const TCustomValue* value) {
  const auto* om = dynamic_cast<const TOMValue*>(value);
  if (!om || om->IsEmpty()) return std::string();
  return TCustomVal::GetText(om->GetVal());
}

std::unique_ptr<TCustomValue> ParseOutFuncParam(TType* type, const std::string& text) {
  if (!type || text.empty()) return nullptr;
  auto value = std::make_unique<TOMValue>(type->IDT, PhysSingle);
  TAtomValue* atom = AtomOf(value->GetVal());
  // A type whose value holds no atom cannot take text, so it raises an error instead of returning
  // nil.
  if (!atom) RaiseError(kBadValueKind);
  atom->SetText(text);
  return value;
}

TOutFuncChoice OutFuncChoiceFor(TOMAttr& attr, TCustomDataPart& part, std::int32_t index,
                                bool offered, bool untypedTakesAttrType) {
  TOutFuncChoice choice;
  if (index <= 0 || index > FuncManager().OutFuncDecls().Count()) return choice;
  auto* decl = dynamic_cast<const TOutFuncDecl*>(FuncManager().OutFuncDecls().GetDecl(index));
  TType* type = attr.Attr ? attr.Attr->ValueType() : nullptr;
  if (!decl || !type || !type->Declaration) return choice;
  std::unique_ptr<TFuncEx> made = MakeOutgoingFunc(index);
  if (!made) return choice;
  auto& outgoing = static_cast<TOutgoingFunc&>(*made);
  std::unique_ptr<TFuncPnt> point = attr.MakeFuncPnt(static_cast<std::uint8_t>(fmkOutgoing), 0);
  if (offered) {
    // The declared source type is looked up in the attribute type's own declaration, so its
    // presence there is tested before TypeByIDT.
    if (!type->Declaration->Types->HasIDT(decl->SourceType)) return choice;
    const TType* source = type->Declaration->TypeByIDT(decl->SourceType);
    if (!source || !type->ISA(source)) return choice;
    if (!TMetaStructAlteration::PhysFitsFuncFlags(attr.Attr->Physic, decl->Shapes)) return choice;
    // The result type depends on the point, so it is asked from the functional itself; the part
    // then judges it together with the attribute's physics.
    TType* result = outgoing.ResultTypeFor(*point);
    if (!result) return choice;
    if (!part.AcceptsValueType(TDPValueType{attr.Attr->Physic, ValueClassOf(result), result})) {
      return choice;
    }
  }
  TType* untyped = untypedTakesAttrType ? type : nullptr;
  if (decl->NearParamMode != 0) {
    TOutParamInfo info;
    outgoing.NearParamInfo(*point, info);
    choice.NearType = info.Type ? info.Type : untyped;
  }
  if (decl->FarParamMode != 0) {
    TOutParamInfo info;
    outgoing.GetFarParamInfo(*point, info);
    choice.FarType = info.Type ? info.Type : untyped;
  }
  // Index and Decl are filled in last: every earlier return hands back a choice with a nil Decl
  // and no parameter types.
  choice.Index = index;
  choice.Decl = decl;
  return choice;
}

}  // namespace kr
