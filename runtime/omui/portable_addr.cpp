/*
 * Rewrites object-model addresses between a database's own ids and declaration-wide numbers, with
 * IsText telling which form an address is in. Both directions work on a clone and walk from the
 * root type along the path, since each attribute is looked up in the type reached by the step
 * before it. Going out, the walk also builds the readable text; coming back, only the numbers are
 * used and the text is ignored. Whole form records pass through the same converter, where a
 * failing address is dropped or kept instead of ending the conversion.
 */
#include "runtime/omui/portable_addr.h"

#include <exception>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/format.h"
#include "storage/forms/form_configurations.h"
#include "storage/forms/form_declarations.h"

namespace kr {

namespace {

[[noreturn]] void RaiseUnsupported() { RaiseError("Неподдерживаемый тип адреса"); }

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }
std::string ElemText(std::int32_t elem) { return elem ? plat::Format(":%d", {elem}) : std::string(); }

bool IsPortableKind(const TOMAddr& address) {
  const std::uint8_t kind = address.GetKind();
  return kind == TOMTypeAddr::kKind || kind == TOMAttrAddr::kKind || kind == TOMFormAddr::kKind;
}

// The declaration entity with that number; nil outside the register.
TDeclEntity* EntityByNumber(const TDeclaration& decl, std::int32_t uid) {
  // Numbers start at 1 and the count itself is valid: with 50 entities, 50 is looked up while 0
  // and 51 give nil.
  if (uid < 1 || uid > decl.Entities->GetCount()) return nullptr;
  return decl.EntityByUID(uid);
}

TDeclaration& DeclOf(TOMGlobal& global) {
  TDeclaration* decl = global.Declaration();
  if (!decl) RaiseError("нет метаданных");
  return *decl;
}

// --- to the portable form ---

TOMType* LiveType(TOMGlobal& global, std::int32_t idt) {
  TOMType* type = global.TypeByIDT(idt);
  if (!type || !type->Type || type->IsDeleted()) RaiseErrorFmt("Тип адреса не найден: IDT=%d", {idt});
  return type;
}

// A null type is accepted because a path may run through an attribute that has no value type; the
// next lookup then raises the same error as a missing attribute.
TOMAttr* LiveAttr(TOMType* type, std::int32_t ida) {
  TOMAttr* attr = type ? type->AttrByIDA(ida) : nullptr;
  if (!attr || !attr->Attr || attr->IsDeleted()) RaiseError("Атрибут не найден в классе");
  return attr;
}

std::string RelatedName(const TOMAttr& attr) {
  return attr.ValueType && attr.ValueType->Type ? attr.ValueType->Type->Name : std::string();
}

// Renumbers the type part and gives its text; the type reached goes to `reached`.
std::string TypePartToText(TOMGlobal& global, TOMTypeAddr& address, TOMType*& reached) {
  TOMType* type = LiveType(global, address.IDT);
  std::string text = Quoted(type->Type->Name);
  // The field holds the old id and later the new number, so the lookup above must come before this
  // write. The steps below follow the same order.
  address.IDT = type->Type->UID;
  for (int i = 1; i <= address.PathCount(); ++i) {
    TOMPathStep& step = address.PathItem(i);
    TOMAttr* attr = LiveAttr(type, step.IDA);
    // Only relation steps show in the text; other steps are still renumbered below.
    if (attr->IsRelation()) text += "-" + Quoted(RelatedName(*attr)) + ElemText(step.Elem);
    step.IDA = attr->Attr->UID;
    type = attr->ValueType;
  }
  // May be null when the last step's attribute has no value type. The callers check it: a type
  // address raises directly, an attribute address raises in LiveAttr.
  reached = type;
  return text;
}

// Turns the copy into its portable form (ids renumbered) and gives its text.
std::string MakePortable(TOMGlobal& global, TOMAddr& copy) {
  // Called only for its check: without metadata it raises before any id is changed.
  DeclOf(global);
  switch (copy.GetKind()) {
    case TOMTypeAddr::kKind: {
      auto& address = static_cast<TOMTypeAddr&>(copy);
      TOMType* reached = nullptr;
      std::string text = TypePartToText(global, address, reached);
      if (!reached) RaiseError("Атрибут не найден в классе");
      return text;
    }
    case TOMAttrAddr::kKind: {
      auto& address = static_cast<TOMAttrAddr&>(copy);
      TOMType* reached = nullptr;
      std::string text = TypePartToText(global, address, reached);
      // The final attribute belongs to the type at the end of the path, which is the root type
      // when the path is empty.
      TOMAttr* attr = LiveAttr(reached, address.IDA);
      text += ".";
      text += attr->IsRelation() ? "@" + Quoted(RelatedName(*attr)) : Quoted(attr->Attr->Name);
      text += ElemText(address.Elem);
      address.IDA = attr->Attr->UID;
      return text;
    }
    case TOMFormAddr::kKind: {
      auto& address = static_cast<TOMFormAddr&>(copy);
      TOMType* type = LiveType(global, address.IDT);
      std::string name;
      // A form that is not found, has no declaration or has an empty name does not fail here; its
      // GUID stands in for the name. Only the way back, in Resolve, insists that the form exists.
      if (TOMForm* form = type->FormByGUID(address.FormGUID))
        if (TFormDecl* decl = form->GetFormDecl()) name = decl->Name;
      if (name.empty()) name = FormUID(address.FormGUID);
      address.IDT = type->Type->UID;
      return plat::Format("%s.\"%s\"", {type->Type->Name, name});
    }
    default:
      RaiseUnsupported();
  }
}

// --- back from the portable form ---

TOMType* TypeByNumber(TOMGlobal& global, std::int32_t uid) {
  auto* type = dynamic_cast<TType*>(EntityByNumber(DeclOf(global), uid));
  TOMType* facade = type && !type->Deleted ? global.TypeByIDT(type->IDT) : nullptr;
  if (!facade || facade->Type != type) RaiseError("Не удалось найти тип по UID");
  return facade;
}

// The attribute of that number, required to be the type's own attribute of its id.
TOMAttr* AttrByNumber(TOMGlobal& global, TOMType* type, std::int32_t uid) {
  auto* attr = dynamic_cast<TAttr*>(EntityByNumber(DeclOf(global), uid));
  if (!attr || attr->Deleted) RaiseError("Не найден атрибут по UID");
  // The number is unique across the whole declaration, so it can name an attribute of a different
  // type. Looking up its IDA in the reached type and comparing the objects rules that out.
  TOMAttr* facade = type ? type->AttrByIDA(attr->IDA) : nullptr;
  if (!facade || facade->Attr != attr) RaiseError("Атрибут не найден в классе");
  return facade;
}

TOMType* ResolveTypePart(TOMGlobal& global, TOMTypeAddr& address) {
  TOMType* type = TypeByNumber(global, address.IDT);
  address.IDT = type->ID;
  for (int i = 1; i <= address.PathCount(); ++i) {
    TOMPathStep& step = address.PathItem(i);
    TOMAttr* attr = AttrByNumber(global, type, step.IDA);
    step.IDA = attr->ID;
    type = attr->ValueType;
  }
  // Null when the last attribute has no value type; AttrByNumber raises if it is then asked for an
  // attribute of it.
  return type;
}

void Resolve(TOMGlobal& global, TOMAddr& copy) {
  switch (copy.GetKind()) {
    case TOMTypeAddr::kKind:
      ResolveTypePart(global, static_cast<TOMTypeAddr&>(copy));
      break;
    case TOMAttrAddr::kKind: {
      auto& address = static_cast<TOMAttrAddr&>(copy);
      TOMType* reached = ResolveTypePart(global, address);
      address.IDA = AttrByNumber(global, reached, address.IDA)->ID;
      break;
    }
    case TOMFormAddr::kKind: {
      auto& address = static_cast<TOMFormAddr&>(copy);
      TOMType* type = TypeByNumber(global, address.IDT);
      address.IDT = type->ID;
      if (!type->FormByGUID(address.FormGUID)) RaiseError("Не удалось найти форму по UID");
      break;
    }
    default:
      RaiseUnsupported();
  }
}

}  // namespace

TAddrConverter::TAddrConverter() : FGlobal(OMGlobal()) {}
TAddrConverter::TAddrConverter(TOMGlobal& global) : FGlobal(global) {}

std::unique_ptr<TOMAddr> TAddrConverter::ToText(const TOMAddr& address) const {
  if (!IsPortableKind(address)) RaiseUnsupported();
  // Working on the clone leaves the caller's address unchanged, and an error halfway discards the
  // partly renumbered copy.
  std::unique_ptr<TOMAddr> copy = CloneOMAddr(&address);
  if (address.IsText) return copy;
  // A stored address reads back as portable only when its text is not empty, so an address
  // that names nothing (and would get the empty text) has no portable form.
  if (!address.IsKindValid()) RaiseError("Пустой адрес не имеет переносимой формы");
  copy->Text = MakePortable(FGlobal, *copy);
  copy->IsText = true;
  return copy;
}

std::unique_ptr<TOMAddr> TAddrConverter::FromText(const TOMAddr& portable) const {
  if (!IsPortableKind(portable)) RaiseUnsupported();
  std::unique_ptr<TOMAddr> copy = CloneOMAddr(&portable);
  if (!portable.IsText) return copy;
  Resolve(FGlobal, *copy);
  // The flag and text are cleared only after every id has been resolved, so the copy returned
  // never mixes the two forms.
  copy->IsText = false;
  copy->Text.clear();
  return copy;
}

// Expects database ids, as MakePortable looks them up as such. The renumbering touches only the
// clone, which is thrown away; any conversion error gives the empty text, so this can serve
// display code without a handler.
std::string TAddrConverter::ReadableText(const TOMAddr& address) const {
  if (!IsPortableKind(address) || !TOMAddr::IsValid(&address)) return {};
  try {
    std::unique_ptr<TOMAddr> copy = CloneOMAddr(&address);
    return MakePortable(FGlobal, *copy);
  } catch (const std::exception&) {
    return {};
  }
}

PCell ConvertFormAddrs(PConstCell record, int mode, TOMGlobal& global) {
  const TAddrConverter converter(global);
  return ConvertRecordAddrs(
      record, nullptr, [&](const TCustomValue& value, void*, PCell& replacement, bool& drop) {
        const auto* address = dynamic_cast<const TOMAddr*>(&value);
        if (!address) return;
        std::unique_ptr<TOMAddr> result;
        // Errors are caught per address, so one that cannot be converted does not stop the rest of
        // the record.
        try {
          if (mode == kFormAddrsToText) {
            // An address that is already portable gets no result and so no replacement. In
            // kFormAddrsKeep neither branch runs, which leaves every address in place.
            if (!address->IsText) result = converter.ToText(*address);
          } else if (mode == kFormAddrsFromText && address->IsText) {
            result = converter.FromText(*address);
          }
        } catch (const std::exception&) {
          // No result: the address is dropped when made portable, else it stays.
          drop = mode == kFormAddrsToText;
          return;
        }
        if (result) replacement = ValueToCell(result.get());
      });
}

PCell ConvertFormAddrs(PConstCell record, int mode) { return ConvertFormAddrs(record, mode, OMGlobal()); }

PCell FormResourceToText(PConstCell record) { return ConvertFormAddrs(record, kFormAddrsToText); }

PCell ConvertFormResource(PConstCell record, int mode) { return ConvertFormAddrs(record, mode); }

}  // namespace kr
