// The structure alteration's operations for property records: each record is written into a
// detached entity (a copy of the present entity, or a new one), whose references are then
// resolved against the real entity where the record names them by identifiers.
#include "foundation/base/errors.h"
#include "metadata/entities/prop_records.h"
#include "metadata/alteration/struct_alteration.h"

namespace kr {

namespace {

TDeclaration& DeclarationOf(const TMetaStructAlteration& alteration) {
  TDeclaration* decl = alteration.Declaration();
  if (!decl) RaiseError("нет метаданных");
  return *decl;
}

TAttr* AttrOrNil(const TType* type, std::int32_t ida) {
  return type && ida > 0 && type->HasIDA(ida) && !type->Attrs->IsHole(ida)
             ? type->Attrs->AttrByIDA(ida)
             : nullptr;
}

TResource* FormOrNil(const TType* type, std::int32_t idf) {
  return type && idf > 0 && type->HasIDF(idf) && type->Resources->StateByIDF(idf) != rrsHole
             ? type->Resources->ResourceByIDF(idf)
             : nullptr;
}

// The type record as a detached type whose attribute and form references name the real type's
// entities (none for a new type).
std::unique_ptr<TType> DetachedType(TDeclaration& decl, const TType* real,
                                    const TTypeProps& record) {
  std::unique_ptr<TType> scratch = real ? ReadTypeRecord(*real) : std::make_unique<TType>();
  scratch->SetDeclaration(&decl);
  record.WriteTo(decl, *scratch);
  scratch->NameAttr = AttrOrNil(real, record.NameAttr);
  scratch->PrimaryAttr = AttrOrNil(real, record.PrimaryAttr);
  scratch->FormCreate = FormOrNil(real, record.FormCreate);
  scratch->FormModify = FormOrNil(real, record.FormModify);
  scratch->FormList = FormOrNil(real, record.FormList);
  scratch->FormSelect = FormOrNil(real, record.FormSelect);
  return scratch;
}

std::unique_ptr<TAttr> DetachedAttr(TDeclaration& decl, const TAttr* real,
                                    const TAttrProps& record) {
  std::unique_ptr<TAttr> scratch = real ? ReadAttrRecord(*real) : std::make_unique<TAttr>();
  scratch->SetDeclaration(&decl);
  record.WriteTo(decl, *scratch);
  return scratch;
}

}  // namespace

std::int32_t TMetaStructAlteration::CreateType(const TTypeProps& record) {
  CheckOpen();
  TDeclaration& decl = DeclarationOf(*this);
  return CreateType(*DetachedType(decl, nullptr, record));
}

void TMetaStructAlteration::ChangeTypeProps(std::int32_t idt, const TTypeProps& record) {
  CheckOpen();
  TDeclaration& decl = DeclarationOf(*this);
  ChangeTypeProps(idt, *DetachedType(decl, TypeOf(idt), record));
}

std::int32_t TMetaStructAlteration::CreateAttr(std::int32_t idt, const TAttrProps& record,
                                               std::int32_t ida) {
  CheckOpen();
  TDeclaration& decl = DeclarationOf(*this);
  return CreateAttr(idt, *DetachedAttr(decl, nullptr, record), ida);
}

void TMetaStructAlteration::ChangeAttrProps(std::int32_t idt, std::int32_t ida,
                                            const TAttrProps& record) {
  CheckOpen();
  TDeclaration& decl = DeclarationOf(*this);
  ChangeAttrProps(idt, ida, *DetachedAttr(decl, AttrOrNil(TypeOf(idt), ida), record));
}

std::int32_t TMetaStructAlteration::CreateSocket(std::int32_t idt, std::int32_t ida,
                                                 const TSocketProps& record, std::int32_t ids) {
  CheckOpen();
  TDeclaration& decl = DeclarationOf(*this);
  TType* type = TypeOf(idt);
  TSocket scratch;
  scratch.SetDeclaration(&decl);
  record.WriteTo(decl, *type, ida, scratch, [this](TType& holder, std::int32_t at) {
    return MakeAttrOwn(&holder, at, amrsRedefined);
  });
  return CreateSocket(idt, ida, scratch, ids);
}

void TMetaStructAlteration::ChangeSocketProps(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                              const TSocketProps& record) {
  CheckOpen();
  TDeclaration& decl = DeclarationOf(*this);
  TType* type = TypeOf(idt);
  TAttr* attr = AttrOrNil(type, ida);
  TSocket* socket = attr && attr->HasIDS(ids) ? attr->Sockets->SocketByIDS(ids) : nullptr;
  if (!socket) RaiseErrorFmt("сокет не найден: %d.%d.%d", {idt, ida, ids});
  std::unique_ptr<TSocket> scratch = ReadSocketRecord(*socket);
  scratch->SetDeclaration(&decl);
  record.WriteTo(decl, *type, ida, *scratch, [this](TType& holder, std::int32_t at) {
    return MakeAttrOwn(&holder, at, amrsRedefined);
  });
  ChangeSocketProps(idt, ida, ids, *scratch);
}

std::int32_t TMetaStructAlteration::CreateRole(const TRoleProps& record) {
  CheckOpen();
  TDeclaration& decl = DeclarationOf(*this);
  TRoleEntity scratch;
  scratch.SetDeclaration(&decl);
  record.WriteTo(decl, scratch);
  return CreateRole(scratch);
}

void TMetaStructAlteration::ChangeRole(std::int32_t roleID, const TRoleProps& record) {
  CheckOpen();
  TDeclaration& decl = DeclarationOf(*this);
  TRoleEntity* role =
      roleID >= 1 && roleID <= decl.Roles->Count() ? decl.Roles->RoleAt(roleID) : nullptr;
  if (!role) RaiseErrorFmt("роль не найдена: %d", {roleID});
  TRoleEntity scratch;
  scratch.Assign(*role);
  scratch.SetDeclaration(&decl);
  record.WriteTo(decl, scratch);
  ChangeRole(roleID, scratch);
}

}  // namespace kr
