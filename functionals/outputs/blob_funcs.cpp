/*
 * Keeps texts as blobs in the session's store while the attribute holds just the blob's id.
 * BlobIdOf and BlobIdValue are the two directions of that id's stored form and must agree with
 * each other. On the making side, Execute gathers the inputs and MakeBlob decides between leaving
 * the blob alone, adding a version and adding a blob. The two readers start from the id in the
 * source and ask the store for the caption or the last text. A written caption goes through
 * RenameBlob, which changes the store and leaves the attribute's id as it is.
 */
#include "functionals/outputs/blob_funcs.h"

#include <cstring>

#include "data/values/atom_values.h"
#include "data/session/data_session.h"
#include "data/actions/transact_actions.h"
#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/sys_log.h"
#include "functionals/outputs/out_text.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/declaration.h"
#include "storage/blob/blob_store.h"

namespace kr {

namespace {

// The declaration's own setting wins over the lookup by GUID. The result may be null, so callers
// test it before use.
TType* ExternalTypeOf(const TDeclaration* decl) {
  if (!decl) return nullptr;
  return decl->ExternalDataType ? decl->ExternalDataType
                                : decl->Types->TypeByGUID(ExternalDataTypeGUID);
}

// Whether the attribute holds blob ids: its value type is the blob type or descends from it.
bool HoldsBlobIds(const TAttr* attr) {
  TType* blob = attr ? ExternalTypeOf(attr->Declaration) : nullptr;
  TType* type = attr ? attr->ValueType() : nullptr;
  return blob && type && type->ISA(blob);
}

// The text an input brings: the atom's text, empty for none or an unset atom.
std::string ParamText(TCustomVal* value) {
  TAtomValue* atom = AtomOf(value);
  return atom && !atom->IsUnset() ? atom->GetText() : std::string();
}

// A missing, unset or non-logic value counts as false, which gives the optional inputs 3 and 4 the
// default named in their captions.
bool ParamTrue(TCustomVal* value) {
  auto* logic = dynamic_cast<TAtomLogic*>(AtomOf(value));
  return logic && !logic->IsUnset() && logic->GetValue();
}

TKRBlobStoreCustom* SessionBlobStore() {
  TSessionContext* session = CurrentSessionContext();
  return session ? session->BlobStore : nullptr;
}


}  // namespace

std::optional<std::int32_t> BlobIdOf(TCustomVal* value) {
  auto* external = dynamic_cast<TAtomExternal*>(AtomOf(value));
  if (!external || external->IsUnset() || external->GetSize() < sizeof(std::int32_t))
    return std::nullopt;
  std::int32_t id = 0;
  // Just the first four bytes are read, in the machine's byte order, as BlobIdValue writes them.
  // Copying the bytes puts no demand on the buffer's alignment.
  std::memcpy(&id, external->GetBuffer(), sizeof id);
  return id;
}

std::unique_ptr<TCustomVal> BlobIdValue(std::int32_t id, TType* type) {
  auto atom = std::make_unique<TAtomExternal>();
  atom->SetBuffer(&id, sizeof id);
  return TAtomVal::CreateAtom(std::move(atom), type);
}

TType* BlobTypeOf(const TFuncPnt& point) { return ExternalTypeOf(point.Declaration()); }

// --- Making a blob -------------------------------------------------------------------------------

void TInFunc_Blob_Make::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Создание блоба";
  decl.ShortCaption = "BlobMake";
  decl.IconKey = "list:new";
  decl.Hint =
      "Создает новый блоб с переданным именем и телом. Возможна блокировка создания по "
      "условию. Если указано \"Всегда создавать\" то, даже если уже есть блоб, всегда "
      "создается новый.";
  decl.FixedType = 0;
  decl.Shapes = 168;
  // Cleared so that the numbering starts afresh. The order of adding then fixes the numbers
  // Execute and GetParamType rely on: 1 name, 2 body, 3 make a new blob, 4 lock.
  decl.Params->Clear();
  AddParam(*decl.Params, "Имя", "", false, false);
  for (const char* caption : {"Тело блоба", "Всегда создавать новый блоб (false)",
                              "Блокировка создания блоба (логика) (false)"}) {
    TInParam* param = AddParam(*decl.Params, caption, "", true, false);
    param->ChainOption3 = 1;
    param->ActiveLink = 1;
  }
}

// Without an attribute, or in a declaration that has no blob type, the answer is false. Types
// descending from the blob type are accepted.
bool TInFunc_Blob_Make::AcceptsSocketType(const TFuncPnt& point) const {
  TType* blob = BlobTypeOf(point);
  TType* type = point.GetAttr() ? point.ValueType() : nullptr;
  return blob && type && type->ISA(blob);
}

TType* TInFunc_Blob_Make::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2: return point.StringType();
    case 3:
    case 4: return point.LogicType();
    default: return RaiseCaseOutOfRange("Param");
  }
}

void TInFunc_Blob_Make::Execute(TFullInExec& exec, int) {
  TSingleModifier* modifier = exec.SingleModifier();
  if (!modifier) RaiseUnexpectedBranch("Modifier is TSingleModifier");
  TBlobMakeParams params;
  // The lock is read first, and when it is true the other three inputs are not read at all.
  params.Locked = ParamTrue(GetParamValue(exec, 4).get());
  if (!params.Locked) {
    params.Name = ParamText(GetParamValue(exec, 1).get());
    params.Body = ParamText(GetParamValue(exec, 2).get());
    params.AlwaysNew = ParamTrue(GetParamValue(exec, 3).get());
  }
  // Called under a lock too, because MakeBlob is what puts the current value into NewVal.
  MakeBlob(*modifier, exec.Attr().ValueType(), CurrentSessionContext(), params);
}

// Suppose the attribute holds blob 7 with last text "abc". Body "abc" without AlwaysNew adds no
// version and sets the caption; body "abd" adds a version to blob 7; body "abd" with AlwaysNew
// adds another blob, whose id becomes the new value.
void TInFunc_Blob_Make::MakeBlob(TSingleModifier& modifier, TType* valueType,
                                 TSessionContext* session, const TBlobMakeParams& params) {
  // Done before anything can return, so that a lock, a missing store or an empty body leaves the
  // attribute with its current value.
  modifier.NewVal = TCustomVal::Copy(modifier.OldVal.get(), true);
  if (params.Locked) return;
  const std::string name = ReplaceInvalidFileNameChars(params.Name, '_');
  const std::optional<std::int32_t> current = BlobIdOf(modifier.OldVal.get());
  TKRBlobStoreCustom* store = session ? session->BlobStore : nullptr;
  if (!store) {
    // A missing store is logged, not raised, so the modification goes on with the old value.
    TSysLog::WriteAs("omInFunc_Blob", "TInFunc_Blob_Make: хранилище блобов не доступно.");
    return;
  }
  // An empty body stops before the store is asked for anything: no version is added and the
  // caption stays too.
  if (params.Body.empty()) return;
  const auto user = static_cast<std::int32_t>(session->User);
  // Tested before the store is changed, and even when the body is the same, since the caption
  // below would still be set. With AlwaysNew the test is skipped.
  if (!params.AlwaysNew && current && store->NewBlob(*current)->IsCheckedOut())
    RaiseError("Нет возможности выполнить модификацию блоба. Блоб занят.");
  // An attribute without a blob counts as changed without asking the store. Otherwise comparing
  // with the last text avoids storing an identical version again.
  const bool changed = !current || store->LastVersionText(*current) != params.Body;
  // The 0 does not reach the store: without a current blob changed is true, and AddBlob supplies
  // the id.
  std::int32_t id = current.value_or(0);
  if (changed) {
    TKRBlobValue body;
    body.LoadFromString(params.Body);
    if (!current || params.AlwaysNew)
      id = store->AddBlob(&body, user, nullptr, 0);
    else
      store->AddState(id, &body, user, 0);
  }
  // Adding a version keeps the id, so the copy made at the start remains the right value.
  if (!current || id != *current) modifier.NewVal = BlobIdValue(id, valueType);
  // Reached with an unchanged body as well, so a new name alone is enough to rename the blob.
  store->NewBlob(id)->SetCaption(name);
}

// --- Reading a blob ------------------------------------------------------------------------------

void TOutFunc_BlobCaption::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Caption = "Имя большого объекта";
  decl.Hint = "Возвращает имя большого объекта, поддерживает реверс.";
  decl.ShortCaption = "BlobCaption";
  decl.SourceType = 1;
  decl.Shapes = 172;
  decl.WholeValue = 1;
  decl.ReverseAllowed = 1;
}

TType* TOutFunc_BlobCaption::GetResultType(const TFuncPnt& point) const {
  return point.StringType();
}

std::unique_ptr<TOutResult> TOutFunc_BlobCaption::Calculate(TOutCalcRecord& record) {
  // Without a blob id, or a store to ask, the reader sees no value.
  const std::optional<std::int32_t> id = BlobIdOf(record.Source.get());
  TKRBlobStoreCustom* store = SessionBlobStore();
  if (!id || !store) return nullptr;
  return OwnedStringResult(record.Attr, store->GetCaption(*id));
}

// Narrows the declaration's ReverseAllowed to sockets whose attribute holds blob ids; with no
// attribute the answer is false.
bool TOutFunc_BlobCaption::CanReverse(const TSocket& socket) const {
  return HoldsBlobIds(socket.AttrByDirection(0));
}

void TOutFunc_BlobCaption::ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) {
  RenameBlob(SingleModifierOf(exec), impulse);
}

void TOutFunc_BlobCaption::RenameBlob(TSingleModifier& modifier, TReverseImpulse& impulse) {
  TCustomVal* written = SingleReverseValue(impulse);
  // The value under CurRef takes precedence over OldVal. The same value supplies the id to rename
  // and is copied back below, so the two cannot differ.
  TCustomVal* current = modifier.CurRef ? modifier.CurRef->Val : modifier.OldVal.get();
  const std::optional<std::int32_t> id = BlobIdOf(current);
  TKRBlobStoreCustom* store = SessionBlobStore();
  // Reading gives no value in this case, but a write has to raise, or the new name would be lost
  // without notice.
  if (!id || !store) RaiseError("Не удалось получить большой объект для изменения имени");
  // An unset or missing written value becomes an empty caption.
  store->NewBlob(*id)->SetCaption(ParamText(written));
  // The stored id stays.
  modifier.NewVal = TCustomVal::Copy(current, true);
}

void TOutFunc_BlobLastVersionValue::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Caption = "Сожержимое последней версии блоба";
  decl.Hint = decl.Caption;
  decl.SourceType = 1;
  decl.Shapes = 172;
  decl.WholeValue = 1;
}

TType* TOutFunc_BlobLastVersionValue::GetResultType(const TFuncPnt& point) const {
  return point.StringType();
}

std::unique_ptr<TOutResult> TOutFunc_BlobLastVersionValue::Calculate(TOutCalcRecord& record) {
  const std::optional<std::int32_t> id = BlobIdOf(record.Source.get());
  TKRBlobStoreCustom* store = SessionBlobStore();
  // Existence is asked before the text, so an id whose blob is not in the store reads as no value.
  if (!id || !store || !store->BlobExists(*id)) return nullptr;
  return OwnedStringResult(record.Attr, store->LastVersionText(*id));
}

bool TOutFunc_BlobLastVersionValue::CanReverse(const TSocket& socket) const {
  return HoldsBlobIds(socket.AttrByDirection(0));
}

}  // namespace kr
