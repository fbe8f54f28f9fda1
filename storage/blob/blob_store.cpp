/*
 * Holds blob contents in memory and puts the check-out rules in front of the operations that each
 * concrete store implements. The blob and version handles keep only a store pointer and numbers,
 * and pass their calls to the store, so what they return is read anew each time. The guarded
 * operations look at the check-out user first, raise if the blob is in the wrong state, and only
 * then call the virtual method that does the work. New content, whether from a new blob or an
 * added state, reaches the store through StoreVersion, which takes a fresh version handle and
 * fills it.
 */
#include "storage/blob/blob_store.h"

#include "foundation/cells/compressed_cell.h"
#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/base/utils.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "storage/base/atom_value_base.h"
#include "storage/blob/blob_file_io.h"
#include "storage/blob/blob_names.h"

namespace kr {

namespace {

// Built on the first call, so the log object does not depend on the order in which static objects
// of different files are initialised.
const TSysLog& BlobLog() {
  static const TSysLog log("KRBlobStore");
  return log;
}

TDateTime TimeOrNow(TDateTime time) { return time == 0 ? plat::Now() : time; }

// Blob contents are kept in memory whole; this bounds what one file may bring in.
constexpr std::int64_t kMaxBlobFileSize = std::int64_t{1} << 31;

}  // namespace

// --- Value ---------------------------------------------------------------------------------------

TKRBlobValue::TKRBlobValue() = default;
TKRBlobValue::~TKRBlobValue() = default;

// The cast is there because the stream's Size is not a const method; the content is not changed.
std::int64_t TKRBlobValue::Size() const {
  return const_cast<plat::TMemoryStream&>(Stream).Size();
}

std::string_view TKRBlobValue::Bytes() const {
  return {reinterpret_cast<const char*>(Stream.Memory()), static_cast<std::size_t>(Size())};
}

// Replaces the whole content; the loaders all end here. The old bytes are cleared before the new
// ones are copied, so data must not point into this value's own stream. The position goes back to
// 0 so that the next reader of the stream starts at the first byte.
void TKRBlobValue::Assign(const void* data, std::size_t size) {
  Stream.Clear();
  if (size) Stream.WriteBuffer(data, static_cast<std::int64_t>(size));
  Stream.SetPosition(0);
}

void TKRBlobValue::LoadFromCell(PConstCell cell) { Assign(CellData(cell), CellDataSize(cell)); }

TCellHolder TKRBlobValue::SaveToCell() const {
  return TCellHolder(MakeCell(kCellNone, Stream.Memory(), static_cast<std::size_t>(Size())));
}

void TKRBlobValue::LoadFromAtom(const TAtomValue* atom) {
  if (!atom || !atom->GetData() || atom->GetDataSize() == 0) {
    Assign(nullptr, 0);
    return;
  }
  // Inflated into a separate buffer first, so an error in the compressed data is raised before
  // Assign touches the current content. The last argument bounds the output at 2^31 bytes, the
  // same limit as for files.
  const std::vector<std::uint8_t> bytes =
      ZDecompressBuffer(atom->GetData(), atom->GetDataSize(), 0, static_cast<std::size_t>(kMaxBlobFileSize));
  Assign(bytes.data(), bytes.size());
}

// An exception is logged and turned into nil, so callers must test the result: nil means the
// conversion failed, while an empty value is still compressed into an atom.
std::unique_ptr<TAtomExternal> TKRBlobValue::ToAtom() const {
  try {
    const std::vector<std::uint8_t> packed = ZCompressBuffer(Stream.Memory(), static_cast<std::size_t>(Size()), 2);
    auto atom = std::make_unique<TAtomExternal>();
    atom->SetBuffer(packed.data(), packed.size());
    return atom;
  } catch (const std::exception& e) {
    BlobLog().Write(std::string("ToAtom: ") + e.what());
    return nullptr;
  }
}

void TKRBlobValue::LoadFromString(std::string_view text) { Assign(text.data(), text.size()); }

void TKRBlobValue::LoadFromFile(std::string_view path) {
  // The file is read completely before Assign runs, so a missing, oversized or unreadable file
  // leaves the current content in place.
  const std::string bytes = ReadWholeFile(path, kMaxBlobFileSize);
  Assign(bytes.data(), bytes.size());
}

void TKRBlobValue::SaveToFile(std::string_view path) const {
  const std::string folder = ExtractFileDir(path);
  // A bare file name has no folder part, and then there is nothing to create.
  if (!folder.empty() && !plat::ForceDirectories(folder)) RaiseError("not ForceDirectories(Dir)");
  plat::TFile file(path, plat::fmCreate);
  // Empty content skips the write, but fmCreate has already made the file, so the result is an
  // empty file.
  if (Size()) file.Write(Stream.Memory(), Size());
}

// Returns a copy, which stays valid when the stream changes, unlike the view from Bytes.
std::string TKRBlobValue::GetText() const { return std::string(Bytes()); }

std::uint32_t TKRBlobValue::Checksum() const {
  return BufferChecksum(Stream.Memory(), static_cast<std::size_t>(Size()));
}

bool TKRBlobValue::ValuesEqual(const TKRBlobValue* a, const TKRBlobValue* b) {
  if (!a || !b) return !a && !b;
  return a->Bytes() == b->Bytes();
}

// --- Store ---------------------------------------------------------------------------------------

TKRBlobStoreCustom::TKRBlobStoreCustom() = default;
TKRBlobStoreCustom::~TKRBlobStoreCustom() = default;

void TKRBlobStoreCustom::DoStart() {}
void TKRBlobStoreCustom::DoStop() {}

// The id is reserved before any content is stored, so an error in StoreVersion passes on after
// NewBlobId has already run.
std::int32_t TKRBlobStoreCustom::DoAddBlob(const TKRBlobValue* value, std::int32_t user,
                                           TObject* extra, TDateTime time) {
  const std::int32_t id = NewBlobId(extra);
  StoreVersion(id, value, user, time);
  return id;
}

// Writes the time exactly as given: the replacement of 0 by the current time happens in AddState
// and AddBlob, so a direct caller must pass a real time. Value, time and user go to the store as
// three separate calls, the value first.
std::int32_t TKRBlobStoreCustom::StoreVersion(std::int32_t id, const TKRBlobValue* value,
                                              std::int32_t user, TDateTime time) {
  std::unique_ptr<TKRBlobVersion> version = NewVersion(id);
  version->SetValue(value);
  version->SetTime(time);
  version->SetUser(user);
  return version->Number;
}

void TKRBlobStoreCustom::ImportFrom(TKRBlobStoreCustom* source) {
  if (source->BlobCount() == 0) {
    BlobLog().Write("Нечего импортировать");
    return;
  }
  // Zero asks NextBlob for the first blob; each call then moves id on to the next one until it
  // returns false.
  std::int32_t id = 0;
  while (source->NextBlob(id)) {
    if (BlobExists(id)) continue;
    std::unique_ptr<TKRBlobVersion> last = source->LastVersion(id);
    // A blob without versions has no last handle, so an empty value is added for it.
    std::unique_ptr<TKRBlobValue> content =
        last ? last->GetValue() : std::make_unique<TKRBlobValue>();
    AddBlob(content.get(), 0, nullptr, plat::Now());
  }
}

// Started is set only after DoStart returns. If DoStart raises, the store still counts as stopped
// and StartWork can be called again.
void TKRBlobStoreCustom::StartWork() {
  if (Started) RaiseError("Work_Started");
  DoStart();
  Started = true;
}

// Started is cleared only after DoStop returns, so a stop that raised can be tried again.
void TKRBlobStoreCustom::StopWork() {
  if (!Started) RaiseError("not Work_Started");
  DoStop();
  Started = false;
}

bool TKRBlobStoreCustom::IsCheckedOut(std::int32_t id) { return CheckOutUser(id) != 0; }

void TKRBlobStoreCustom::CheckOut(std::int32_t id, std::int32_t user, TDateTime time) {
  if (IsCheckedOut(id)) RaiseErrorFmt("ресурс [%s] уже забран", {GetCaption(id)});
  // User 0 means nobody: such a check-out would leave the blob looking free.
  if (user == 0) {
    RaiseErrorFmt("невозможно забрать ресурс [%s] без пользователя", {GetCaption(id)});
  }
  DoCheckOut(id, user, TimeOrNow(time));
}

// The user is not an argument: the new version is credited to whoever holds the check-out, as the
// store recorded it. The caller's identity is not compared with that user here.
void TKRBlobStoreCustom::CheckIn(std::int32_t id, const TKRBlobValue* value, TDateTime time) {
  const std::int32_t user = CheckOutUser(id);
  if (user == 0) {
    RaiseErrorFmt("невозможно выполнить check in для свободного ресурса [%s]", {GetCaption(id)});
  }
  DoCheckIn(id, user, TimeOrNow(time), value);
}

void TKRBlobStoreCustom::CancelCheckOut(std::int32_t id) {
  if (!IsCheckedOut(id)) {
    RaiseErrorFmt("невозможно выполнить Check Cancel для свободного ресурса [%s]",
                  {GetCaption(id)});
  }
  DoCancelCheckOut(id);
}

std::int32_t TKRBlobStoreCustom::AddState(std::int32_t id, const TKRBlobValue* value,
                                          std::int32_t user, TDateTime time) {
  if (IsCheckedOut(id)) {
    RaiseErrorFmt("невозможно добавить состояние для занятого ресурса [%s]", {GetCaption(id)});
  }
  std::unique_ptr<TKRBlobVersion> last = LastVersion(id);
  // Only the last version is compared, so contents A, B, A make three versions, while A, A makes
  // one. The 0 cannot be mistaken for a version, since those count from 1.
  if (last && last->SameContent(value)) return 0;
  return StoreVersion(id, value, user, TimeOrNow(time));
}

std::int32_t TKRBlobStoreCustom::AddBlob(const TKRBlobValue* value, std::int32_t user,
                                         TObject* extra, TDateTime time) {
  return DoAddBlob(value, user, extra, TimeOrNow(time));
}

// Makes only a handle and reserves nothing in the store; AddBlob creates a blob. The handle does
// not own the store, which must outlive it.
std::unique_ptr<TKRBlob> TKRBlobStoreCustom::NewBlob(std::int32_t id) {
  return std::make_unique<TKRBlob>(this, id);
}

// Does not ask the store whether the version exists; a wrong number shows only when the handle is
// used.
std::unique_ptr<TKRBlobVersion> TKRBlobStoreCustom::MakeVersion(std::int32_t id,
                                                                std::int32_t number) {
  return std::make_unique<TKRBlobVersion>(this, id, number);
}

std::unique_ptr<TKRBlobVersion> TKRBlobStoreCustom::LastVersion(std::int32_t id) {
  const std::int32_t number = LastVersionNumber(id);
  if (number == 0) return nullptr;
  return MakeVersion(id, number);
}

std::string TKRBlobStoreCustom::LastVersionText(std::int32_t id) {
  // The temporary handle lives until the end of the full expression, so the raw pointer stays
  // valid during the call.
  return VersionText(LastVersion(id).get());
}

// --- Blob handle ---------------------------------------------------------------------------------

std::unique_ptr<TKRBlobVersion> TKRBlob::NewVersion() { return Store->NewVersion(Id); }
std::int32_t TKRBlob::VersionCount() { return Store->VersionCount(Id); }
void TKRBlob::CheckOut(std::int32_t user, TDateTime time) { Store->CheckOut(Id, user, time); }
void TKRBlob::CheckIn(const TKRBlobValue* value, TDateTime time) {
  Store->CheckIn(Id, value, time);
}
void TKRBlob::CancelCheckOut() { Store->CancelCheckOut(Id); }
TDateTime TKRBlob::CheckOutTime() { return Store->CheckOutTime(Id); }
std::int32_t TKRBlob::CheckOutUser() { return Store->CheckOutUser(Id); }
bool TKRBlob::IsCheckedOut() { return Store->IsCheckedOut(Id); }
std::unique_ptr<TKRBlobVersion> TKRBlob::LastVersion() { return Store->LastVersion(Id); }
std::string TKRBlob::GetCaption() { return Store->GetCaption(Id); }
void TKRBlob::SetCaption(std::string_view text) { Store->SetCaption(Id, text); }
std::int32_t TKRBlob::AddState(const TKRBlobValue* value, std::int32_t user, TDateTime time) {
  return Store->AddState(Id, value, user, time);
}
std::unique_ptr<TKRBlobVersion> TKRBlob::VersionByIndex(std::int32_t index) {
  return Store->VersionByIndex(Id, index);
}
std::unique_ptr<TKRBlobVersion> TKRBlob::MakeVersion(std::int32_t number) {
  return Store->MakeVersion(Id, number);
}
// History is kept: with versions 1 to 3 of different content, restoring 1 stores its content again
// as version 4, and restoring 3 stores nothing and returns 0. Since it goes through AddState, it
// raises while the blob is checked out.
std::int32_t TKRBlob::RestoreVersion(std::int32_t number, std::int32_t user, TDateTime time) {
  std::unique_ptr<TKRBlobValue> content = Store->VersionValue(Id, number);
  return AddState(content.get(), user, time);
}

// --- Version handle ------------------------------------------------------------------------------

std::unique_ptr<TKRBlobValue> TKRBlobVersion::GetValue() {
  return Store->VersionValue(BlobId, Number);
}
TDateTime TKRBlobVersion::GetTime() { return Store->VersionTime(BlobId, Number); }
std::int32_t TKRBlobVersion::GetUser() { return Store->VersionUser(BlobId, Number); }
void TKRBlobVersion::SetValue(const TKRBlobValue* value) {
  Store->SetVersionValue(BlobId, Number, value);
}
void TKRBlobVersion::SetTime(TDateTime time) { Store->SetVersionTime(BlobId, Number, time); }
void TKRBlobVersion::SetUser(std::int32_t user) { Store->SetVersionUser(BlobId, Number, user); }
// Loads the version's whole content from the store on each call, as do SameContent and GetText, so
// keep the value from GetValue when several of these are needed.
std::uint32_t TKRBlobVersion::GetChecksum() { return GetValue()->Checksum(); }
bool TKRBlobVersion::SameContent(const TKRBlobValue* value) {
  std::unique_ptr<TKRBlobValue> own = GetValue();
  return TKRBlobValue::ValuesEqual(own.get(), value);
}
std::string TKRBlobVersion::GetText() { return GetValue()->GetText(); }

std::string VersionText(TKRBlobVersion* version) { return version ? version->GetText() : ""; }

}  // namespace kr
