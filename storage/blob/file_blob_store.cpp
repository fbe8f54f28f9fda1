/*
 * Stores blobs as nested folders of numbered version files, with a blob's caption, check-out state
 * and version details in a Caption.ini beside them. Blob and version numbers come from scanning
 * these folders rather than from a stored counter, and paths are built from numbers that are
 * range-checked on the way. The check-out list is a second record of what the ini files say:
 * DoStart loads it, DoStop saves it and lets it go, and check-outs, check-ins and queries over
 * checked-out blobs raise an error outside that span. A check-out change goes to the blob's ini
 * first and then to the list, because the list can be rebuilt from the ini files but not the other
 * way round.
 */
#include "storage/blob/file_blob_store.h"

#include <cerrno>
#include <limits>
#include <set>

#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "platform/collation.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "storage/blob/blob_file_io.h"
#include "storage/blob/blob_names.h"

namespace kr {

namespace {

constexpr std::string_view kMain = "main";
constexpr std::string_view kName = "name";
constexpr std::string_view kCheckOutUser = "checkout_user";
constexpr std::string_view kCheckOutTime = "checkout_time";
constexpr std::string_view kCaptionFile = "Caption.ini";
constexpr std::string_view kCheckOutFile = "checkedout.txt";
// Six digits at most, which matches the longest file name that VersionNumbers and FindVersionFile
// accept as a version.
constexpr std::int32_t kMaxVersion = 999999;
// The check-out list holds a line per blob; no sound list comes near this.
constexpr std::int64_t kMaxCheckOutListSize = std::int64_t{64} << 20;
// Attempts to reserve a blob folder when other stores take the same numbers meanwhile.
constexpr int kNewBlobAttempts = 100;

void CheckVersionNumber(std::int32_t number) {
  if (number < 1 || number > kMaxVersion) RaiseErrorFmt("Неверный номер версии %d", {number});
}

// Version 7 gives "Verion007" and version 1234 gives "Verion1234". The text is part of the stored
// format: with another spelling, times and users already written would no longer be found.
std::string VersionSection(std::int32_t number) { return "Verion" + PadNumber(number, 3); }

// The greatest number among the subfolders of the folder named by 10 digits; 0 for none.
std::int32_t GreatestBlobFolder(const std::string& folder) {
  std::int32_t greatest = 0;
  for (const auto& entry : plat::ScanFolder(JoinPath(folder, "*"), plat::faAnyFile)) {
    if (!(entry.Attr & plat::faDirectory)) continue;
    std::int32_t number = 0;
    // Names that are not exactly 10 digits are passed over, so stray folders do not affect the
    // numbering.
    if (ParseDigits(entry.Name, 10, 10, number) && number > greatest) greatest = number;
  }
  return greatest;
}

}  // namespace

// --- Check-out list ------------------------------------------------------------------------------

TKRFileBlobCheckOutList::TKRFileBlobCheckOutList(TKRFileBlobStore* store, std::string path)
    : Path(std::move(path)), Store(store) {}

TKRFileBlobCheckOutList::~TKRFileBlobCheckOutList() = default;

// The user comes first in the line although the id comes first in the parameters; ParseLine reads
// them back in the same order.
std::string TKRFileBlobCheckOutList::FormatLine(std::int32_t id, std::int32_t user) {
  return PadSigned(user, 11) + "->" + PadSigned(id, 11);
}

bool TKRFileBlobCheckOutList::ParseLine(std::string_view line, std::int32_t& id,
                                        std::int32_t& user) {
  // 11 characters of user, 2 of arrow and 11 of id make 24, so the id starts at offset 13.
  if (line.size() != 24 || line.substr(11, 2) != "->") return false;
  // User 0 means "not checked out" in the ini file, so a line carrying it counts as damaged, as
  // does an id below 1.
  return ParseSigned(line.substr(0, 11), user) && ParseSigned(line.substr(13), id) && id > 0 &&
         user != 0;
}

void TKRFileBlobCheckOutList::Load() {
  Lines.Clear();
  const std::string twin = plat::ConfinePath(ExtractFileDir(Path), Path + "2");
  if (plat::FileExists(Path)) Lines.SetText(ReadWholeFile(Path, kMaxCheckOutListSize));
  // Save writes the main file before the twin, so an interruption between the two leaves them
  // different, and this comparison notices it at the next start.
  bool sound = plat::FileExists(Path) && plat::FileExists(twin) && SameFileContents(Path, twin);
  for (int i = 0; sound && i < Lines.Count(); ++i) {
    std::int32_t id = 0, user = 0;
    sound = ParseLine(Lines.Strings(i), id, user);
  }
  // One bad line discards the whole list, including the lines that parsed, because the ini files
  // can supply all of it again.
  if (!sound) Rebuild();
}

// Takes the user from each blob's Caption.ini through the store. It runs inside DoStart, before
// the store has set CheckOuts, so it must not call store methods that go through CheckOutList().
// The rebuilt lines are in order of blob number, whereas Add appends in order of check-out.
void TKRFileBlobCheckOutList::Rebuild() {
  Lines.Clear();
  const std::int32_t last = Store->LastBlobNumber();
  for (std::int32_t id = 1; id <= last; ++id) {
    const std::int32_t user = Store->CheckOutUser(id);
    if (user != 0) Lines.Add(FormatLine(id, user));
  }
  Save();
}

void TKRFileBlobCheckOutList::Save() {
  const std::string twin = plat::ConfinePath(ExtractFileDir(Path), Path + "2");
  // A store without check-outs gets no list files. Once either file exists, an emptied list must
  // still be written, or the old lines would come back at the next start.
  if (!plat::FileExists(Path) && !plat::FileExists(twin) && Lines.Count() == 0) return;
  const std::string folder = ExtractFileDir(Path);
  if (!folder.empty() && !plat::ForceDirectories(folder)) RaiseError("not ForceDirectories(Dir)");
  std::string text;
  // The last line also ends with CR LF, and an empty list gives an empty file.
  for (int i = 0; i < Lines.Count(); ++i) text += Lines.Strings(i) + "\r\n";
  WriteFileReplacing(Path, text.data(), text.size(), true);
  WriteFileReplacing(twin, text.data(), text.size(), true);
}

void TKRFileBlobCheckOutList::Add(std::int32_t id, std::int32_t user) {
  Lines.Add(FormatLine(id, user));
  Save();
}

// The index is 1-based as in IdAt and UserAt, while Lines counts from 0.
void TKRFileBlobCheckOutList::Remove(int index) {
  Lines.Delete(index - 1);
  Save();
}

// Gives 0 for a line that does not parse, which cannot be confused with a real blob because ids
// start at 1.
std::int32_t TKRFileBlobCheckOutList::IdAt(int index) const {
  std::int32_t id = 0, user = 0;
  return ParseLine(Lines.Strings(index - 1), id, user) ? id : 0;
}

std::int32_t TKRFileBlobCheckOutList::UserAt(int index) const {
  std::int32_t id = 0, user = 0;
  return ParseLine(Lines.Strings(index - 1), id, user) ? user : 0;
}

// --- Store ---------------------------------------------------------------------------------------

TKRFileBlobStore::TKRFileBlobStore() = default;
TKRFileBlobStore::~TKRFileBlobStore() = default;

// Blob 37 gives g25 = 36 / 25 * 25 + 1 = 26 and g5 = 36 / 5 * 5 + 1 = 36, so it lies in
// blobs/0000000026/0000000036/0000000037. The integer divisions must come before the
// multiplications. Subtracting 1 first keeps blob 25 in group 1 instead of opening a new one.
std::string TKRFileBlobStore::BlobFolder(std::int32_t id) const {
  CheckBlobNumber(id);
  const std::int32_t g25 = (id - 1) / 25 * 25 + 1;
  const std::int32_t g5 = (id - 1) / 5 * 5 + 1;
  return plat::ConfinePath(Root, JoinPath(Root, "blobs/" + PadNumber(g25, 10) + "/" +
                                                   PadNumber(g5, 10) + "/" + PadNumber(id, 10)));
}

std::string TKRFileBlobStore::CaptionPath(std::int32_t id) const {
  return plat::ConfinePath(Root, JoinPath(BlobFolder(id), kCaptionFile));
}

std::string TKRFileBlobStore::VersionFilePath(std::int32_t id, std::int32_t number) const {
  CheckVersionNumber(number);
  return plat::ConfinePath(Root, JoinPath(BlobFolder(id), PadNumber(number, 3)));
}

// Descends into the greatest folder of each level instead of scanning every blob. This works
// because a group is named after the lowest number it can hold, so a greater group holds only
// greater blobs. A group without subfolders yields its own number, so the result may belong to a
// blob that has no folder.
std::int32_t TKRFileBlobStore::LastBlobNumber() {
  const std::string blobs = JoinPath(Root, "blobs");
  const std::int32_t g25 = GreatestBlobFolder(blobs);
  if (g25 == 0) return 0;
  const std::string g25Folder = JoinPath(blobs, PadNumber(g25, 10));
  const std::int32_t g5 = GreatestBlobFolder(g25Folder);
  if (g5 == 0) return g25;
  const std::int32_t n = GreatestBlobFolder(JoinPath(g25Folder, PadNumber(g5, 10)));
  return n == 0 ? g5 : n;
}

TKRFileBlobCheckOutList& TKRFileBlobStore::CheckOutList() {
  if (!CheckOuts) RaiseError("not Work_Started");
  return *CheckOuts;
}

void TKRFileBlobStore::RequireBlob(std::int32_t id) {
  if (!BlobExists(id)) RaiseErrorFmt("Ресурс %d не найден", {id});
}

void TKRFileBlobStore::DoStart() {
  RootDir = std::make_unique<TDirectory>(Root);
  BlobsDir = std::make_unique<TDirectory>(JoinPath(Root, "blobs"));
  auto list = std::make_unique<TKRFileBlobCheckOutList>(
      this, plat::ConfinePath(Root, JoinPath(Root, kCheckOutFile)));
  // The list is loaded before it becomes the member: if loading fails, CheckOuts stays null and
  // CheckOutList() keeps refusing work.
  list->Load();
  CheckOuts = std::move(list);
}

void TKRFileBlobStore::DoStop() {
  RootDir.reset();
  BlobsDir.reset();
  // Moved out before saving, so the store no longer has a list even when Save raises an error.
  std::unique_ptr<TKRFileBlobCheckOutList> list = std::move(CheckOuts);
  if (list) list->Save();
}

// Uses the file system as the arbiter between stores sharing one root. Each attempt scans for the
// greatest number, makes the group folders and then tries to create the blob folder itself; the
// store whose creation succeeds owns the number. The new folder is the reservation, so the blob
// exists from here on, still without a version or caption.
std::int32_t TKRFileBlobStore::NewBlobId(TObject* /*extra*/) {
  for (int attempt = 0; attempt < kNewBlobAttempts; ++attempt) {
    const std::int32_t last = LastBlobNumber();
    // Without this test, last + 1 would overflow.
    if (last == std::numeric_limits<std::int32_t>::max()) RaiseError("Нет свободного номера ресурса");
    const std::int32_t id = last + 1;
    const std::string folder = BlobFolder(id);
    if (!plat::ForceDirectories(ExtractFileDir(folder))) RaiseError("not ForceDirectories");
    // Making the last level alone tells whether another store took the number meanwhile.
    if (plat::CreateDir(folder)) return id;
    // Only "already exists" means a lost race worth another scan. errno has to be read straight
    // after CreateDir, before another call can change it.
    if (errno != EEXIST) RaiseError("not ForceDirectories");
  }
  RaiseError("Нет свободного номера ресурса");
}

bool TKRFileBlobStore::BlobExists(std::int32_t id) {
  // Answers false for such ids, where BlobFolder would refuse the number with an error.
  if (id < 1) return false;
  return plat::DirectoryExists(BlobFolder(id));
}

// Numbers whose folder is absent are counted too: with blobs 1, 2 and 5 the result is 5.
std::int32_t TKRFileBlobStore::BlobCount() { return LastBlobNumber(); }

// Start a walk with id at 0 or below and pass the same variable back until the result is false.
// The upper bound is taken once, at the start, so blobs added later are not visited. It lives in
// LastNumber, which the store has once, so starting a second walk replaces the bound of the first.
// Gaps in the numbering are skipped.
bool TKRFileBlobStore::NextBlob(std::int32_t& id) {
  if (id <= 0) {
    id = 0;
    LastNumber = LastBlobNumber();
  }
  while (id < LastNumber) {
    ++id;
    if (BlobExists(id)) return true;
  }
  return false;
}

// Lists every number up to the greatest without looking for its folder, so unlike NextBlob it can
// return ids for which BlobExists is false.
TBlobIdList TKRFileBlobStore::AllBlobs() {
  TBlobIdList ids;
  const std::int32_t last = LastBlobNumber();
  ids.reserve(static_cast<std::size_t>(last));
  for (std::int32_t id = 1; id <= last; ++id) ids.push_back(id);
  return ids;
}

// Answered from the list in memory, in line order, without opening any ini file.
TBlobIdList TKRFileBlobStore::CheckedOutBlobs() {
  TBlobIdList ids;
  TKRFileBlobCheckOutList& list = CheckOutList();
  for (int i = 1; i <= list.Count(); ++i) ids.push_back(list.IdAt(i));
  return ids;
}

TBlobIdList TKRFileBlobStore::BlobsCheckedOutBy(std::int32_t user) {
  TBlobIdList ids;
  TKRFileBlobCheckOutList& list = CheckOutList();
  for (int i = 1; i <= list.Count(); ++i) {
    if (list.UserAt(i) == user) ids.push_back(list.IdAt(i));
  }
  return ids;
}

// Does not require the blob to exist: a blob without a caption and a missing blob both give the
// default text.
std::string TKRFileBlobStore::GetCaption(std::int32_t id) {
  plat::TIniFile ini(CaptionPath(id));
  return ini.ReadString(kMain, kName, "не задано");
}

void TKRFileBlobStore::SetCaption(std::int32_t id, std::string_view text) {
  RequireBlob(id);
  plat::TIniFile ini(CaptionPath(id));
  ini.WriteString(kMain, kName, text);
}

// The keys that SetProperty refuses can still be read here.
std::string TKRFileBlobStore::GetProperty(std::int32_t id, std::string_view key) {
  plat::TIniFile ini(CaptionPath(id));
  return ini.ReadString(kMain, key, "");
}

void TKRFileBlobStore::SetProperty(std::int32_t id, std::string_view key, std::string_view value) {
  // A property of these names would change the caption or the check-out state behind the
  // check-out list's back.
  // Compared as the ini file will store the key: without the blanks around it.
  std::string_view stored = key;
  while (!stored.empty() && static_cast<unsigned char>(stored.front()) <= ' ') stored.remove_prefix(1);
  while (!stored.empty() && static_cast<unsigned char>(stored.back()) <= ' ') stored.remove_suffix(1);
  if (stored.size() > plat::kMaxNameText) {
    RaiseErrorFmt("Недопустимое имя свойства \"%s\"", {plat::ShortName(key)});
  }
  for (std::string_view own : {kName, kCheckOutUser, kCheckOutTime}) {
    // The comparison ignores case, so " Name " is trimmed to "Name" and refused just like "name".
    if (plat::AnsiSameText(stored, own)) {
      RaiseErrorFmt("Свойство \"%s\" зарезервировано", {plat::ShortName(key)});
    }
  }
  RequireBlob(id);
  plat::TIniFile ini(CaptionPath(id));
  ini.WriteString(kMain, key, value);
}

TDateTime TKRFileBlobStore::CheckOutTime(std::int32_t id) {
  plat::TIniFile ini(CaptionPath(id));
  return ini.ReadDateTime(kMain, kCheckOutTime, 0);
}

// Reads the ini file, not the list, which is what lets Rebuild use it while the list is still
// being loaded.
std::int32_t TKRFileBlobStore::CheckOutUser(std::int32_t id) {
  plat::TIniFile ini(CaptionPath(id));
  return ini.ReadInteger(kMain, kCheckOutUser, 0);
}

void TKRFileBlobStore::DoCheckOut(std::int32_t id, std::int32_t user, TDateTime time) {
  RequireBlob(id);
  // Fetched before the first write, so a store that is not started fails with the ini file
  // unchanged.
  TKRFileBlobCheckOutList& list = CheckOutList();
  plat::TIniFile ini(CaptionPath(id));
  ini.WriteInteger(kMain, kCheckOutUser, user);
  ini.WriteDateTime(kMain, kCheckOutTime, time);
  list.Add(id, user);
}

namespace {

// The first line of the blob in the list; 0 when there is none.
int FirstLineOf(const TKRFileBlobCheckOutList& list, std::int32_t id) {
  for (int i = 1; i <= list.Count(); ++i) {
    if (list.IdAt(i) == id) return i;
  }
  return 0;
}

}  // namespace

// Frees the blob, records the new version and drops its line from the list, in that order. The
// blob and the list are both checked before anything is written.
void TKRFileBlobStore::DoCheckIn(std::int32_t id, std::int32_t user, TDateTime time,
                                 const TKRBlobValue* value) {
  RequireBlob(id);
  TKRFileBlobCheckOutList& list = CheckOutList();
  {
    // The inner scope ends this ini object before AddState runs, so it does not overlap with
    // another one opened on the same Caption.ini.
    plat::TIniFile ini(CaptionPath(id));
    ini.WriteInteger(kMain, kCheckOutUser, 0);
    ini.WriteDateTime(kMain, kCheckOutTime, 0);
  }
  AddState(id, value, user, time);
  // Line numbers start at 1, so 0 can stand for "not listed"; the list files are then left as they
  // are.
  if (const int line = FirstLineOf(list, id)) list.Remove(line);
}

// The same release as in DoCheckIn, but without a new version.
void TKRFileBlobStore::DoCancelCheckOut(std::int32_t id) {
  RequireBlob(id);
  TKRFileBlobCheckOutList& list = CheckOutList();
  {
    plat::TIniFile ini(CaptionPath(id));
    ini.WriteInteger(kMain, kCheckOutUser, 0);
    ini.WriteDateTime(kMain, kCheckOutTime, 0);
  }
  if (const int line = FirstLineOf(list, id)) list.Remove(line);
}

// The set both sorts and removes duplicates: files "001" and "0001" are the single version 1.
// "000" is left out because versions start at 1, and Caption.ini because its name is not made of
// digits.
std::vector<std::int32_t> TKRFileBlobStore::VersionNumbers(std::int32_t id) const {
  std::set<std::int32_t> numbers;
  for (const auto& entry : plat::ScanFolder(JoinPath(BlobFolder(id), "*"), plat::faAnyFile)) {
    if (entry.Attr & plat::faDirectory) continue;
    std::int32_t number = 0;
    if (ParseDigits(entry.Name, 3, 6, number) && number > 0) numbers.insert(number);
  }
  return {numbers.begin(), numbers.end()};
}

// Version 12 is looked for as "012" first and then under other spellings such as "0012". When
// there is none, the canonical path comes back although no such file exists, so readers must test
// for the file while SetVersionValue can write to it directly.
std::string TKRFileBlobStore::FindVersionFile(std::int32_t id, std::int32_t number) const {
  const std::string canonical = VersionFilePath(id, number);
  if (plat::FileExists(canonical)) return canonical;
  for (const auto& entry : plat::ScanFolder(JoinPath(BlobFolder(id), "*"), plat::faAnyFile)) {
    if (entry.Attr & plat::faDirectory) continue;
    std::int32_t found = 0;
    if (ParseDigits(entry.Name, 3, 6, found) && found == number) {
      return plat::ConfinePath(Root, JoinPath(BlobFolder(id), entry.Name));
    }
  }
  return canonical;
}

// The numbers are ascending, so the last one is the greatest; 0 means no versions.
std::int32_t TKRFileBlobStore::LastVersionNumber(std::int32_t id) {
  const auto numbers = VersionNumbers(id);
  return numbers.empty() ? 0 : numbers.back();
}

std::int32_t TKRFileBlobStore::VersionCount(std::int32_t id) {
  return static_cast<std::int32_t>(VersionNumbers(id).size());
}

// The index is a position among the existing versions, not a version number: with versions 1, 2
// and 5, index 3 gives version 5 and index 4 gives null.
std::unique_ptr<TKRBlobVersion> TKRFileBlobStore::VersionByIndex(std::int32_t id,
                                                                 std::int32_t index) {
  const auto numbers = VersionNumbers(id);
  if (index < 1 || static_cast<std::size_t>(index) > numbers.size()) return nullptr;
  return MakeVersion(id, numbers[static_cast<std::size_t>(index) - 1]);
}

// Counts on from the greatest version file found, so the same number is handed out again until a
// file of that number exists. Past 999999 an error is raised.
std::unique_ptr<TKRBlobVersion> TKRFileBlobStore::NewVersion(std::int32_t id) {
  const std::int32_t number = LastVersionNumber(id) + 1;
  CheckVersionNumber(number);
  return MakeVersion(id, number);
}

TDateTime TKRFileBlobStore::VersionTime(std::int32_t id, std::int32_t number) {
  CheckVersionNumber(number);
  plat::TIniFile ini(CaptionPath(id));
  return ini.ReadDateTime(VersionSection(number), "time", 0);
}

std::int32_t TKRFileBlobStore::VersionUser(std::int32_t id, std::int32_t number) {
  CheckVersionNumber(number);
  plat::TIniFile ini(CaptionPath(id));
  return ini.ReadInteger(VersionSection(number), "user", 0);
}

// Needs the blob's folder but not the version's file, so the details can be recorded before or
// after the content.
void TKRFileBlobStore::SetVersionTime(std::int32_t id, std::int32_t number, TDateTime time) {
  CheckVersionNumber(number);
  RequireBlob(id);
  plat::TIniFile ini(CaptionPath(id));
  ini.WriteDateTime(VersionSection(number), "time", time);
}

void TKRFileBlobStore::SetVersionUser(std::int32_t id, std::int32_t number, std::int32_t user) {
  CheckVersionNumber(number);
  RequireBlob(id);
  plat::TIniFile ini(CaptionPath(id));
  ini.WriteInteger(VersionSection(number), "user", user);
}

// A version without a file gives an empty value, not null, so it looks the same as a version
// stored empty.
std::unique_ptr<TKRBlobValue> TKRFileBlobStore::VersionValue(std::int32_t id,
                                                             std::int32_t number) {
  auto value = std::make_unique<TKRBlobValue>();
  const std::string file = FindVersionFile(id, number);
  if (plat::FileExists(file)) value->LoadFromFile(file);
  return value;
}

void TKRFileBlobStore::SetVersionValue(std::int32_t id, std::int32_t number,
                                       const TKRBlobValue* value) {
  const std::string folder = BlobFolder(id);
  // Both numbers are checked before the folder is made, so a refused call leaves nothing behind.
  // The folder is created when missing, where the ini setters raise an error instead.
  CheckVersionNumber(number);
  if (!plat::ForceDirectories(folder)) RaiseError("not ForceDirectories(Dir)");
  const std::string_view bytes = value ? value->Bytes() : std::string_view();
  // Writing to the file that was found keeps one file per version: an existing "0012" is replaced
  // rather than joined by "012". A null value stores an empty file.
  WriteFileReplacing(FindVersionFile(id, number), bytes.data(), bytes.size(), true);
}

void TKRFileBlobStore::DeleteVersion(std::int32_t id, std::int32_t number) {
  CheckVersionNumber(number);
  // Every file of that number goes, so that no older copy takes its place.
  for (;;) {
    const std::string file = FindVersionFile(id, number);
    // With "012" and "0012" both present, two passes delete them and the third ends here. A
    // version that has no file is therefore deleted without an error.
    if (!plat::FileExists(file)) return;
    // A failed deletion must raise an error, since the next pass would find the same file again
    // and the loop would not end.
    if (!plat::DeleteFile(file)) {
      RaiseErrorFmt("Не удалось удалить версию %d ресурса %d: %s",
                    {number, id, plat::FileErrorText(errno)});
    }
  }
}

}  // namespace kr
