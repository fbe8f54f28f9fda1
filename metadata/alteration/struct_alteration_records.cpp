/*
 * Turns property records into calls of the open alteration. A method first checks that the
 * alteration is open, then fetches the declaration, fills a scratch entity from the record and
 * passes that entity to the FAlteration method of the same name. The change methods start from a
 * copy of the present entity and the create methods from a blank one. The helpers above the class
 * methods look up identifiers without raising, so the caller decides whether a missing entity is
 * an error.
 */
#include "metadata/alteration/struct_alteration_records.h"

#include "foundation/base/errors.h"
#include "metadata/alteration/struct_alteration.h"
#include "metadata/entities/prop_records.h"

namespace kr {

namespace {

// Returns a reference, so the callers need no null test; an alteration without a declaration ends
// here with an error.
TDeclaration& DeclarationOf(const TMetaStructAlteration& alteration) {
  TDeclaration* decl = alteration.Declaration();
  if (!decl) RaiseError("нет метаданных");
  return *decl;
}

// The tests run from cheap to specific: AttrByIDA is reached only for a positive number that the
// type has and that is not a hole. A null type or ida 0 gives null, which is how a record says "no
// attribute".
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
  // Starting from a copy keeps the present value of whatever WriteTo leaves alone.
  std::unique_ptr<TType> scratch = real ? ReadTypeRecord(*real) : std::make_unique<TType>();
  scratch->SetDeclaration(&decl);
  record.WriteTo(decl, *scratch);
  // These six lookups come after WriteTo so that their results are the ones that stay. With no
  // real type they all become null whatever numbers the record holds, and an unknown number
  // likewise becomes null without an error.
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

std::int32_t TStructAlterationRecords::CreateType(const TTypeProps& record) {
  FAlteration.CheckOpen();
  TDeclaration& decl = DeclarationOf(FAlteration);
  // The detached type is a temporary destroyed at the end of this statement, so nothing may keep a
  // pointer to it.
  return FAlteration.CreateType(*DetachedType(decl, nullptr, record));
}

void TStructAlterationRecords::ChangeTypeProps(std::int32_t idt, const TTypeProps& record) {
  FAlteration.CheckOpen();
  TDeclaration& decl = DeclarationOf(FAlteration);
  FAlteration.ChangeTypeProps(idt, *DetachedType(decl, FAlteration.TypeOf(idt), record));
}

std::int32_t TStructAlterationRecords::CreateAttr(std::int32_t idt, const TAttrProps& record,
                                                  std::int32_t ida) {
  FAlteration.CheckOpen();
  TDeclaration& decl = DeclarationOf(FAlteration);
  return FAlteration.CreateAttr(idt, *DetachedAttr(decl, nullptr, record), ida);
}

void TStructAlterationRecords::ChangeAttrProps(std::int32_t idt, std::int32_t ida,
                                               const TAttrProps& record) {
  FAlteration.CheckOpen();
  TDeclaration& decl = DeclarationOf(FAlteration);
  // An ida that is not found is not reported here: AttrOrNil gives null, the scratch starts blank,
  // and ChangeAttrProps still receives the identifiers.
  FAlteration.ChangeAttrProps(idt, ida,
                              *DetachedAttr(decl, AttrOrNil(FAlteration.TypeOf(idt), ida), record));
}

std::int32_t TStructAlterationRecords::CreateSocket(std::int32_t idt, std::int32_t ida,
                                                    const TSocketProps& record, std::int32_t ids) {
  FAlteration.CheckOpen();
  TDeclaration& decl = DeclarationOf(FAlteration);
  TType* type = FAlteration.TypeOf(idt);
  TSocket scratch;
  scratch.SetDeclaration(&decl);
  // The callback works on the real type and not on the scratch socket: if WriteTo calls it,
  // MakeAttrOwn is applied to the holder even before CreateSocket runs.
  record.WriteTo(decl, *type, ida, scratch, [this](TType& holder, std::int32_t at) {
    return FAlteration.MakeAttrOwn(&holder, at, amrsRedefined);
  });
  return FAlteration.CreateSocket(idt, ida, scratch, ids);
}

void TStructAlterationRecords::ChangeSocketProps(std::int32_t idt, std::int32_t ida,
                                                 std::int32_t ids, const TSocketProps& record) {
  FAlteration.CheckOpen();
  TDeclaration& decl = DeclarationOf(FAlteration);
  TType* type = FAlteration.TypeOf(idt);
  TAttr* attr = AttrOrNil(type, ida);
  // HasIDS guards SocketByIDS, and a missing type, attribute or socket all end in the one error
  // below, which names the three numbers.
  TSocket* socket = attr && attr->HasIDS(ids) ? attr->Sockets->SocketByIDS(ids) : nullptr;
  if (!socket) RaiseErrorFmt("сокет не найден: %d.%d.%d", {idt, ida, ids});
  std::unique_ptr<TSocket> scratch = ReadSocketRecord(*socket);
  scratch->SetDeclaration(&decl);
  record.WriteTo(decl, *type, ida, *scratch, [this](TType& holder, std::int32_t at) {
    return FAlteration.MakeAttrOwn(&holder, at, amrsRedefined);
  });
  FAlteration.ChangeSocketProps(idt, ida, ids, *scratch);
}

std::int32_t TStructAlterationRecords::CreateRole(const TRoleProps& record) {
  FAlteration.CheckOpen();
  TDeclaration& decl = DeclarationOf(FAlteration);
  TRoleEntity scratch;
  scratch.SetDeclaration(&decl);
  record.WriteTo(decl, scratch);
  return FAlteration.CreateRole(scratch);
}

void TStructAlterationRecords::ChangeRole(std::int32_t roleID, const TRoleProps& record) {
  FAlteration.CheckOpen();
  TDeclaration& decl = DeclarationOf(FAlteration);
  // Role numbers start at 1: with three roles, 1 to 3 are accepted, while 0 and 4 give null and so
  // the error.
  TRoleEntity* role =
      roleID >= 1 && roleID <= decl.Roles->Count() ? decl.Roles->RoleAt(roleID) : nullptr;
  if (!role) RaiseErrorFmt("роль не найдена: %d", {roleID});
  TRoleEntity scratch;
  // The order matters: the copy comes first, then the declaration, then the record, so that the
  // record's values win over the copied ones.
  scratch.Assign(*role);
  scratch.SetDeclaration(&decl);
  record.WriteTo(decl, scratch);
  FAlteration.ChangeRole(roleID, scratch);
}

}  // namespace kr
