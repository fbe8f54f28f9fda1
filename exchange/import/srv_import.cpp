/*
 * Carries one packed row transaction through a block check, unpacking, a content check and
 * re-execution to a commit, and separately searches a class's objects for a text match. The
 * content check lets the first action settle the class and then judges each later action against
 * that class. It runs inside the write block because it has to look up existing objects. Every
 * refusal is a raised exception, so control leaves before the commit, which comes last. The lookup
 * helpers answer nil on failure, and their callers choose the error text.
 */
#include "exchange/import/srv_import.h"

#include <memory>
#include <typeinfo>

#include "data/actions/object_actions.h"
#include "data/actions/om_actions.h"
#include "data/actions/value_actions.h"
#include "data/engine/data_engine.h"
#include "data/engine/om_readers.h"
#include "data/session/data_session.h"
#include "data/transactions/transactions.h"
#include "data/values/atom_paths.h"
#include "data/values/value_tree.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "platform/format.h"

namespace kr {

namespace {

// A live user class of the declaration; nil for anything else.
const TType* LiveUserClass(const TDeclaration& declaration, std::int32_t idt) {
  // TypeByIDT is asked only for a number HasIDT knows. A deleted class answers nil like an unknown
  // one, so callers need a single test.
  if (!declaration.Types || !declaration.Types->HasIDT(idt)) return nullptr;
  const TType* type = declaration.TypeByIDT(idt);
  return type && type->IsUserClass() && !type->Deleted ? type : nullptr;
}

// The attribute of the class; nil when the class has none of that number.
const TAttr* AttrOfClass(const TType& type, std::int32_t ida) {
  // Numbers outside 1 to 65535 end here without a lookup: 0 and 65536 both give nil. A platform
  // exception from the lookup also becomes nil.
  if (ida < 1 || ida > 0xFFFF) return nullptr;
  try {
    return type.AttrByIDAOrNil(ida);
  } catch (const plat::Exception&) {
    return nullptr;
  }
}

// The class of an existing object; nil when there is none.
const TType* ObjectClass(TObjId id) {
  // Identifier 0 means no object and is not read at all. A read that raises counts as "no such
  // object", so a bad number leads to the caller's own refusal.
  if (id == 0) return nullptr;
  std::unique_ptr<TStructVal> object;
  try {
    object = TStructVal::CreateByID(id);
  } catch (const plat::Exception&) {
    return nullptr;
  }
  return object ? object->Type : nullptr;
}

// A value of one attribute of the class as the import sets it.
void CheckSetValue(const TActionSetAtomValue& action, const TType& type, int position) {
  // Each call of this raises, so later lines rely on what earlier ones established, such as a
  // non-nil path or attribute. The position is the action's number from 1, for the message.
  const auto refuse = [position](const char* what) {
    RaiseError(plat::Format("Транзакция импорта: действие %d: %s", {position, what}));
  };
  const TAtomPath* path = action.AttrPath();
  if (!path || path->GetCount() != 1) refuse("путь атрибута не из одного шага");
  const TPathStep step = path->GetStep(1);
  const TAttr* attr = AttrOfClass(type, step.IDA);
  if (!attr || type.IsStandardAttrID(step.IDA)) refuse("атрибут не принадлежит классу");
  // A single value or a single reference: neither an array nor a list.
  if (Phys_Get_Array(attr->Physic) || Phys_Get_Element(attr->Physic)) refuse("атрибут не является одиночным");
  // The step may carry nothing but the attribute number; a non-zero flag, filler or element would
  // address something other than the plain attribute.
  if (step.Flag != 0 || step.Zero != 0 || step.IDE != 0) refuse("неверный шаг пути");
  if (action.OutFunc != 0) refuse("функционал записи не допускается");
  TType* valueType = attr->ValueType();
  if (!valueType) refuse("атрибут без типа значения");
  std::unique_ptr<TAtomValue> value;
  try {
    // Building the value is itself the type test: the result is inspected below and then dropped,
    // nothing is stored. Empty bytes are passed as a nil pointer with size 0.
    value = CreateAtomForAttr(valueType, attr->ValComplex(), action.Value.empty() ? nullptr : action.Value.data(),
                              action.Value.size());
  } catch (const plat::Exception&) {
    refuse("значение не соответствует типу атрибута");
  }
  // A reference names an existing object of the attribute's type.
  if (const auto* reference = dynamic_cast<const TAtomDataAddr*>(value.get())) {
    // A reference with object number 0 points at nothing, so there is no target to look up and it
    // is accepted as it is.
    if (reference->GetObjectID() != 0) {
      if (reference->GetCount() != 0) refuse("ссылка с путем не допускается");
      const TType* target = ObjectClass(reference->GetObjectID());
      if (!target || !target->ISA(valueType)) refuse("ссылка на объект другого класса");
    }
  }
}

}  // namespace

void CheckImportTransaction(TTransaction& transaction, const TDeclaration& declaration) {
  const auto refuse = [](const std::string& what) {
    RaiseError("Транзакция импорта: " + what);
  };
  if (transaction.Session().Count() != 0) refuse("действия сессии не допускаются");
  // Only the executed list is checked from here on, since the session list has just been found
  // empty.
  TActionList& executed = transaction.Executed();
  const int count = executed.Count();
  if (count < 1) refuse("нет действий");
  // The limit itself passes: 4097 actions are accepted, 4098 are refused before the first is read.
  if (count > kMaxImportActions) refuse("слишком много действий");
  const TType* type = nullptr;
  for (int i = 1; i <= count; ++i) {
    if (executed.HasNested(i)) refuse(plat::Format("действие %d имеет вложенные действия", {i}));
    std::unique_ptr<TCustomTransactionAction> action = executed.GetAction(i);
    if (!action) refuse(plat::Format("действие %d не прочитано", {i}));
    // The exact dynamic type is compared, so an action of a class derived from a permitted one is
    // refused too. This also makes the static casts below valid.
    const std::type_info& kind = typeid(*action);
    if (i == 1) {
      if (kind == typeid(TActionCreateNewObject)) {
        const auto& create = static_cast<const TActionCreateNewObject&>(*action);
        // Set by the first action and used by all later ones. As a failed check raises, it is
        // never nil when the loop reaches action 2.
        type = LiveUserClass(declaration, create.ObjClass);
        if (!type) refuse("класс не является классом пользователя");
        if (create.ObjID != 0) refuse("номер нового объекта задан");
      } else if (kind == typeid(TActionDObjSetCurrent)) {
        const auto& current = static_cast<const TActionDObjSetCurrent&>(*action);
        const TAtomDataAddr* address = current.ObjAddr();
        if (!address || address->GetCount() != 0 || address->GetIDE() != 0)
          refuse("неверный адрес объекта");
        const TType* objectClass = ObjectClass(address->GetObjectID());
        // The object's class is looked up again by number in the current declaration, so an object
        // of a deleted or non-user class is refused just like a missing one.
        type = objectClass ? LiveUserClass(declaration, objectClass->IDT) : nullptr;
        if (!type) refuse("объект не найден среди объектов классов пользователя");
      } else {
        refuse("первое действие не создает объект и не делает его текущим");
      }
      continue;
    }
    if (kind != typeid(TActionSetAtomValue))
      refuse(plat::Format("действие %d не устанавливает значение атрибута", {i}));
    CheckSetValue(static_cast<const TActionSetAtomValue&>(*action), *type, i);
  }
}

TObjId ApplyImportTransaction(PConstCellTree packed, TObjId user) {
  if (CellKind(packed) != kCellTree) RaiseError("Транзакция импорта не является деревом ячеек");
  // The raw block is checked against its own size before unpacking, which relies on its structure.
  // The transaction is then made from a copy, because the packed tree stays the caller's.
  CheckCellTreeBlock(packed, CellSize(packed));
  std::unique_ptr<TTransaction> transaction = TTransaction::CreateFromData(CopyCell(packed), true);
  TTransactionBlocks& engine = GlobalTransactionEngine();
  // The transaction's recorded user is the client's word; the session's user stands instead.
  transaction->SetUser(user);
  // Opened before the declaration is fetched and the check is run, so checking and re-execution
  // share one block.
  TWriteBlock block(engine, user);
  const TDeclaration* declaration = engine.CurrentDeclaration();
  if (!declaration) RaiseError("Транзакция импорта: нет текущей декларации");
  CheckImportTransaction(*transaction, *declaration);
  TSessionContext* ctx = CurrentSessionContext();
  ReexecuteTransaction(ctx, *transaction, false);
  // The identifier comes from the object the session context is left on after re-execution, which
  // covers both a newly created object and one made current.
  TStructVal* current = ctx ? ctx->CurObject() : nullptr;
  const TObjId id = current && current->Addr ? current->Addr->GetObjectID() : 0;
  if (id == 0) RaiseError("ошибка... IDO = 0");
  // Reached only with a non-zero identifier. An exception on the way here leaves the block without
  // this commit.
  block.End(true);
  return id;
}

TObjId FindObjectByUnique(std::int32_t classIDT, std::int32_t ida, std::int32_t elem,
                          const std::string& key, TObjId user) {
  TTransactionBlocks& engine = GlobalTransactionEngine();
  const TDeclaration* declaration = engine.CurrentDeclaration();
  if (!declaration) RaiseError("Поиск объекта: нет текущей декларации");
  const TType* type = LiveUserClass(*declaration, classIDT);
  if (!type) RaiseError(plat::Format("Поиск объекта: класс %d не является классом пользователя", {classIDT}));
  const TAttr* attr = AttrOfClass(*type, ida);
  if (!attr) RaiseError(plat::Format("Поиск объекта: атрибут %d не найден в классе %d", {ida, classIDT}));
  // Element 0 asks for the attribute without an element and passes whatever the count. With three
  // elements, 3 is accepted and 4 raises; a negative number must stop here because it is cast to
  // unsigned below.
  if (elem < 0 || (elem > 0 && elem > attr->ElementCount))
    RaiseError(plat::Format("Поиск объекта: неверный элемент %d атрибута %d", {elem, ida}));
  TReadBlock block(engine, user);
  std::unique_ptr<TCustomVal> list = ReadClassList(*type);
  const int count = list ? ListCount(*list) : 0;
  // A linear walk in list order that stops at the first match, so a miss costs a read of every
  // object in the class. Entries that hold no object address, or whose object cannot be made, are
  // passed over.
  for (int position = 0; position < count; ++position) {
    TListItem item = ListElement(*list, position);
    auto* object = dynamic_cast<TAtomDataAddr*>(item.Value.get());
    if (!object) continue;
    std::unique_ptr<TStructVal> value = TStructVal::CreateByAddr(*object);
    if (!value) continue;
    std::unique_ptr<TCustomVal> read = CurrentDataEngine().ReadOutValue(
        *value, ida, nullptr, nullptr, 0, static_cast<std::uint32_t>(elem));
    // The comparison is exact, with no trimming or case folding. An empty key is not special: it
    // matches the first object whose text is empty.
    if (TCustomVal::GetText(read.get()) == key) return object->GetObjectID();
  }
  return 0;
}

}  // namespace kr
