// The document attribute (dp_blob.h).
#include "exchange/documents/dp_blob.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "exchange/documents/blob_dialogs.h"
#include "exchange/documents/blob_store_plugin.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/session/client_session.h"
#include "storage/base/atom_value_base.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

// Links a form field holding a document id to the document store plug-in, and puts the id's
// standard type into declarations. An action's handler gets the id from GetBlobID, calls the
// plug-in found by GetPlugin, then refreshes the source so that the form shows the result. A new
// or picked document goes the other way, through SetBlobID into the attribute. FBlobId caches the
// id between calls and must be dropped whenever the value changes. UpdateActions asks the store
// afresh who holds the document and enables the actions to match.
void TBlobTypePlugin::Run(TMetaConstructor& constructor, bool onlyLook) {
  TDeclaration* decl = constructor.GetDeclaration();
  if (!decl) return;
  TType* ancestor = decl->Types->TypeByGUID(ExternalDataTypeGUID);
  GetOrCreateType(constructor, onlyLook, ancestor, kDocumentTypeGUID, kDocumentTypeName);
}

void RegisterBlobTypePlugin() {
  static std::once_flag once;
  // A repeated call does nothing, and a concurrent one waits until the first has registered. What
  // is registered is a factory, so a plug-in object is made only when that factory is called.
  std::call_once(once, [] { RegisterTypePlugin([] { return std::make_unique<TBlobTypePlugin>(); }); });
}

const TType* RegisteredDocumentType(const TDeclaration& declaration) {
  return declaration.Types ? declaration.Types->TypeByGUID(kDocumentTypeGUID) : nullptr;
}

const TSysLog& DPBlobLog() {
  // Built on the first call. The exchange module calls this during registration and ignores the
  // result, so the channel exists from then on.
  static const TSysLog log("DP_Blob");
  return log;
}

TDPBlob::TDPBlob(plat::TComponent* owner) : TDPAttr(owner) {
  // Builds one action and returns what AddAction gives back; the constructor keeps that pointer in
  // a field because UpdateActions later switches the actions through these fields. The caption
  // serves as the hint too.
  const auto make = [this](const char* name, const char* caption, const char* image,
                           std::function<void(TObject*)> run) {
    auto* action = new TDPAction(this);
    action->SetName(name);
    action->SetImageAddr(image);
    action->SetCaption(caption);
    action->SetHint(caption);
    // The handler gets the control that ran the action (ExecuteWith), else the action.
    action->OnExecute = [action, run = std::move(run)](TObject* sender) {
      run(action->SourceObject() ? action->SourceObject() : sender);
    };
    return AddAction(action);
  };
  // The handlers that take a target hand it on to the question or dialog they show; NewBlob and
  // OpenView have no use for it and drop it.
  aNewBlob = make("aNewBlob", "Поместить новый документ", "add", [this](TObject*) { NewBlob(); });
  aOpenView = make("aOpenView", "Просмотр документа", "view", [this](TObject*) { OpenView(); });
  aOpenModify = make("aOpenModify", "Редакция документа", "edit",
                     [this](TObject* target) { OpenModify(target); });
  aApplyModify = make("aApplyModify", "Применить редакцию", "res>ok",
                      [this](TObject* target) { ApplyModify(target); });
  aCancelModify = make("aCancelModify", "Отменить редакцию", "res>cancel",
                       [this](TObject* target) { CancelModify(target); });
  aSelectExistBlob = make("aSelectExistBlob", "Выбрать существующий документ из каталога",
                          "scroll::::view", [this](TObject* target) { SelectExistBlob(target); });
  aDialog = make("aDialog", "Информация", "res>info", [this](TObject* target) { ShowDialog(target); });
}

TDPBlob::~TDPBlob() = default;

TBlobStorePlugin* TDPBlob::GetPlugin() {
  // Only a successful search is remembered. While no plug-in is found, FPluginSought stays false
  // and the next call searches again, so a plug-in that appears later is still picked up.
  if (!FPluginSought) {
    FPlugin = FindBlobStorePlugin();
    FPluginSought = FPlugin != nullptr;
  }
  return FPlugin;
}

std::int32_t TDPBlob::GetBlobID() {
  // Zero doubles as "nothing cached", so an empty attribute is read again from the source on each
  // call, while a real id is read once.
  if (FBlobId != 0) return FBlobId;
  TClDataSource* source = DataSource();
  const TOMAttrAddr* address = GetAttrAddr();
  if (!source || !source->HasCurrentObject() || !address) return 0;
  std::unique_ptr<TCustomVal> value = source->GetAttrValue(*address, 0, nullptr);
  auto* atomValue = dynamic_cast<TAtomVal*>(value.get());
  const TAtomValue* atom = atomValue ? atomValue->GetAtom() : nullptr;
  // The size check must come before the four bytes are read: a shorter atom counts as no document.
  if (!atom || TAtomValue::IsEmptyOrDefault(atom) || atom->GetDataSize() < 4) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(atom->GetData());
  // Each byte is widened to unsigned before its shift, since a high byte shifted by 24 as a signed
  // int could overflow. Bytes 01 02 00 00 give 1 + 2 * 256 = 513.
  FBlobId = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) |
                                      static_cast<std::uint32_t>(bytes[1]) << 8 |
                                      static_cast<std::uint32_t>(bytes[2]) << 16 |
                                      static_cast<std::uint32_t>(bytes[3]) << 24);
  return FBlobId;
}

void TDPBlob::SetBlobID(std::int32_t id) {
  TClDataSource* source = DataSource();
  if (!source) return;
  // A modification already running is joined, not restarted. Nothing here ends it, so the new id
  // stays part of the open edit.
  if (!source->IsModifying()) source->BeginModify(dmtEdit, nullptr, false);
  const auto raw = static_cast<std::uint32_t>(id);
  // Split by shifts, so the stored order does not depend on the processor and matches what
  // GetBlobID reads: 513 becomes 01 02 00 00.
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(raw), static_cast<std::uint8_t>(raw >> 8),
                                 static_cast<std::uint8_t>(raw >> 16),
                                 static_cast<std::uint8_t>(raw >> 24)};
  TAtomExternal atom;
  atom.SetBuffer(bytes, sizeof bytes);
  source->SetContextValue(Context(), AtomValueToCell(atom), true, true);
  if (TClientSession* session = Session()) {
    if (auto* group = dynamic_cast<TDSClGroup*>(session->GetDSGroup())) group->RecheckAndRefresh();
  }
}

void TDPBlob::NotifyValueChanged() {
  TDPAttr::NotifyValueChanged();
  // Without this GetBlobID would go on returning the earlier id after the field moved to another
  // object or got another value.
  FBlobId = 0;
}

std::string TDPBlob::ClassCaption() const { return "Внешний документ"; }

std::string TDPBlob::GetDescription() { return "Внешний документ"; }

void TDPBlob::UpdateActions() {
  TDPAttr::UpdateActions();
  TDPAction* all[] = {aNewBlob,      aOpenView,        aOpenModify, aApplyModify,
                      aCancelModify, aSelectExistBlob, aDialog};
  // Everything is switched off first, so that each early return below leaves a consistent state:
  // without a running session or a plug-in, all seven actions stay disabled.
  for (TDPAction* action : all) action->SetEnabled(false);
  TClientSession* session = Session();
  TBlobStorePlugin* plugin = GetPlugin();
  if (!session || !session->IsRunMode() || !plugin) return;
  // These two need no existing document, so they are enabled before the store is asked and remain
  // so for an empty attribute.
  aNewBlob->SetEnabled(true);
  aSelectExistBlob->SetEnabled(true);
  const std::int32_t id = GetBlobID();
  TBlobInfo info;
  if (!plugin->Blob_GetInfo(id, info, false)) return;
  const std::int32_t me = plugin->Blob_CurrentUser();
  // The test for 0 matters when the current user is 0 as well: a free document must not then pass
  // for one's own.
  const bool mine = info.CheckOutUser != 0 && info.CheckOutUser == me;
  aOpenView->SetEnabled(info.Exists);
  aDialog->SetEnabled(info.Exists);
  // Editing is open to a free document or to its present holder. With the document held by user 7,
  // user 7 may edit, apply and cancel, while user 5 may only view it and see its information.
  aOpenModify->SetEnabled((info.Exists && info.CheckOutUser == 0) || mine);
  aApplyModify->SetEnabled(info.Exists && mine);
  aCancelModify->SetEnabled(info.Exists && mine);
}

void TDPBlob::RefreshSource() {
  if (TClDataSource* source = DataSource()) source->NotifyChanged(false);
}

void TDPBlob::NewBlob() {
  TBlobStorePlugin* plugin = GetPlugin();
  std::int32_t id = 0;
  // On false the attribute keeps its old id and no modification is begun.
  if (!plugin || !plugin->Blob_ChooseAndAdd(id)) return;
  SetBlobID(id);
  RefreshSource();
}

void TDPBlob::OpenView() {
  const std::int32_t id = GetBlobID();
  if (id != 0 && GetPlugin()) GetPlugin()->Blob_Open(id, kBlobOpenRead, 0);
}

void TDPBlob::OpenModify(TObject* target) {
  if (!AskYesNo("Редакция", "Вы действительно желаете отредактировать документ ?", target)) return;
  const std::int32_t id = GetBlobID();
  if (id != 0 && GetPlugin()) GetPlugin()->Blob_Open(id, kBlobOpenWrite, 0);
  // The open for writing may have changed who holds the document, so the actions are worked out
  // again; this is what turns on applying and cancelling.
  UpdateActions();
  RefreshSource();
}

void TDPBlob::ApplyModify(TObject* target) {
  if (!AskYesNo("Редакция", "Применить редакцию ?", target)) return;
  const std::int32_t id = GetBlobID();
  // With no id or no plug-in there is nothing to check in, and the method ends without touching
  // the actions or the source.
  if (id == 0 || !GetPlugin()) return;
  GetPlugin()->Blob_CheckIn(id);
  UpdateActions();
  RefreshSource();
}

void TDPBlob::CancelModify(TObject* target) {
  if (!AskYesNo("Редакция", "Отменить редакцию ?", target)) return;
  const std::int32_t id = GetBlobID();
  if (id == 0 || !GetPlugin()) return;
  GetPlugin()->Blob_CancelCheckOut(id);
  UpdateActions();
  RefreshSource();
}

void TDPBlob::SelectExistBlob(TObject* target) {
  // Zero means that no document was picked, and the attribute is left as it was.
  const std::int32_t id = ChooseBlob(GetPlugin(), true, target);
  if (id == 0) return;
  SetBlobID(id);
  RefreshSource();
}

void TDPBlob::ShowDialog(TObject* target) {
  ShowBlobInfo(GetPlugin(), GetBlobID(), target);
  UpdateActions();
}

void RegisterBlobDataPartClass() {
  static std::mutex lock;
  const std::lock_guard<std::mutex> guard(lock);
  // The lock spans both the test and the registration, so two threads cannot both find the class
  // absent and add it twice.
  if (!DataPartClassList().Contains(&TDPBlob::ClassInfo())) {
    RegisterDataPartClasses({&TDPBlob::ClassInfo()});
  }
}

}  // namespace kr
