/*
 * Keeps a run of numbered bank files in one folder and presents them as one unit: a byte stream, a
 * set of records addressed by cluster, a few header fields, or a journal of numbered transactions.
 * Load lists the files, has the derived block make a bank object for each, checks and repairs
 * them, then calls AfterLoad so that the derived block can rebuild its own state. FConsistent
 * carries the verdict, and Open reads it to decide on one BeforeReload and a second Load. Banks
 * are numbered from 1 and their order is the order of the data. Load destroys the bank objects, so
 * references taken before it must not be used after it.
 */
#include "storage/store/block_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>

#include "foundation/base/errors.h"
#include "foundation/files/folders.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "platform/format.h"
#include "storage/store/store_interface.h"

namespace kr {

namespace {

std::string LowerAscii(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The extension comes back without its dot, and a name with no dot gives an empty string.
std::string ExtensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

std::string NameOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// --- Cluster arithmetic --------------------------------------------------------------------------

std::uint32_t GlobalCluster(TClusterPos pos, std::uint32_t c) {
  // Banks and clusters count from 1, and 0 stands for no cluster. With c = 100, bank 2 and cluster
  // 5 give 5 + 100 * 1 = 105.
  if (pos.Bank == 0 || pos.Cluster == 0) return 0;
  return pos.Cluster + c * (pos.Bank - 1);
}

TClusterPos ClusterPosOf(std::uint32_t g, std::uint32_t c) {
  if (g == 0 || c == 0) return {};
  // The inverse of GlobalCluster. Taking 1 off first keeps the last cluster in its own bank: with
  // c = 100, g = 100 gives bank 1, cluster 100, and g = 105 gives bank 2, cluster 5.
  return {(g - 1) / c + 1, (g - 1) % c + 1};
}

// Clips a run of clusters to the end of its bank. With c = 100, a run of 5 from cluster 98 would
// end at 102, so 100 - 98 + 1 = 3 clusters remain.
std::uint32_t ClustersWithin(std::uint32_t cluster, std::uint32_t count, std::uint32_t c) {
  if (cluster > c) return 0;
  // The sum is taken in 64 bits, because a large count could wrap a 32-bit sum and pass for a run
  // that fits.
  if (std::uint64_t{cluster} + count - 1 > c) return c - cluster + 1;
  return count;
}

// The result is 0 for before, 1 for equal and 2 for after, not the usual negative, zero and
// positive. A position with a zero bank or cluster becomes 0 and sorts before any real one.
int ComparePositions(TClusterPos a, TClusterPos b, std::uint32_t c) {
  const std::uint32_t ga = GlobalCluster(a, c);
  const std::uint32_t gb = GlobalCluster(b, c);
  return ga < gb ? 0 : (ga == gb ? 1 : 2);
}

double PackingThreshold(std::uint32_t bank, std::uint32_t bankCount) {
  if (bankCount == 0) return 0.05;
  // The threshold starts at 0.05 for bank 1 and rises by 0.25 / bankCount with each bank: bank 5
  // of 5 gives 4 * 0.25 / 5 + 0.05 = 0.25. The cast comes before the subtraction so that bank 0
  // does not wrap around.
  return (static_cast<double>(bank) - 1) * 0.25 / bankCount + 0.05;
}

// --- TKRSBlock -----------------------------------------------------------------------------------

TKRSBlock::TKRSBlock(std::string folder, TKrsCommunicator* communicator)
    : FFolder(std::move(folder)), FCommunicator(communicator) {}

TKRSBlock::~TKRSBlock() = default;

// There is one retry at most, and its outcome stands, so FConsistent can still be false on return.
// A failure in BeforeReload is logged and does not prevent the second Load.
void TKRSBlock::Open() {
  Load();
  if (!FConsistent) {
    try {
      BeforeReload();
    } catch (const std::exception& e) {
      StoreEngineLog().Write(e.what());
    }
    Load();
  }
}

// Only the file's extension is lowered before the comparison, so GetExtension has to return lower
// case without a dot. The prefix is matched with its case and may stand anywhere in the name.
bool TKRSBlock::BelongsToBlock(const std::string& fileName) const {
  if (LowerAscii(ExtensionOf(fileName)) == GetExtension()) return true;
  const std::string prefix = GetPrefix();
  return !prefix.empty() && fileName.find(prefix) != std::string::npos;
}

// Reads exactly five digits, from just after the prefix if the name holds it, else from the start:
// "00012.x" gives 12. A shorter name or a non-digit among the five gives -1, and whatever follows
// the fifth digit is ignored.
int TKRSBlock::NumberOfFileName(const std::string& fileName) const {
  const std::string prefix = GetPrefix();
  std::size_t start = 0;
  if (!prefix.empty()) {
    const auto at = fileName.find(prefix);
    if (at != std::string::npos) start = at + prefix.size();
  }
  if (fileName.size() < start + 5) return -1;
  int number = 0;
  for (std::size_t i = start; i < start + 5; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(fileName[i]))) return -1;
    number = number * 10 + (fileName[i] - '0');
  }
  return number;
}

// The zero padding makes the order of names equal the order of numbers, 00002 before 00010, and
// the sort in BlockFileNames depends on that.
std::string TKRSBlock::BankFileName(int number) const {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", number);
  return JoinFolder(FFolder, std::string(digits) + "." + GetExtension());
}

std::vector<std::string> TKRSBlock::BlockFileNames(const std::string& folder) const {
  std::vector<std::string> names;
  if (!plat::DirectoryExists(folder)) return names;
  for (const plat::TSearchRec& rec : plat::ScanFolder(JoinFolder(folder, "*"), plat::faAnyFile)) {
    if (rec.Attr & (plat::faDirectory | plat::faSysFile)) continue;
    if (BelongsToBlock(rec.Name)) names.push_back(rec.Name);
  }
  // The folder scan promises no order, while a bank's place in this list becomes its number in the
  // block.
  std::sort(names.begin(), names.end());
  return names;
}

// Standard exceptions do not leave this method: they are logged and turn into FConsistent = false.
// In that case AfterLoad may not have run, and FBanks keeps the banks opened before the failure.
void TKRSBlock::Load() {
  FConsistent = true;
  FBrokenFiles = false;
  FBanks.clear();
  FLastNumber = 0;
  try {
    int previous = -1;
    for (const std::string& name : BlockFileNames(FFolder)) {
      const int number = NumberOfFileName(name);
      // The files must be numbered without holes, though the first may have any number: 5, 6, 8
      // clears the flag at 8. A name with no number clears it too.
      if (number < 0 || (previous >= 0 && number != previous + 1)) FConsistent = false;
      previous = number;
      const std::string path = JoinFolder(FFolder, name);
      std::unique_ptr<TKRStoreBank> bank;
      try {
        // A bank file is a file of the folder: a link leading out of it is a broken file.
        plat::ConfinePath(FFolder, path);
        bank = MakeBankObject(path);
        bank->Attach();
        FCommunicator->GetIdentity(bank->StoreIdentity());
        BankOpened(*bank);
      } catch (const std::exception&) {
        // The flag is set before the rethrow, so a broken file can be told from other causes even
        // when it ends the load. With DeleteBrokenFiles off, the first such file ends it.
        FBrokenFiles = true;
        if (!FCommunicator->DeleteBrokenFiles) throw;
        // The bank object is destroyed first, so that it does not hold the file while the file is
        // being removed.
        bank.reset();
        RemoveFileOrDir(path);
        StoreEngineLog().Write("Внимание! Файл завален, удаляется: " + path);
        continue;
      }
      try {
        // The second hurdle: a bank may open and still fail its header check. It is then handled
        // like one that did not open.
        bank->CheckHeader();
      } catch (const std::exception&) {
        FBrokenFiles = true;
        bank.reset();
        if (!FCommunicator->DeleteBrokenFiles) throw;
        RemoveFileOrDir(path);
        StoreEngineLog().Write("Внимание! Файл не прошел тест, удаляется: " + path);
        continue;
      }
      FBanks.push_back(std::move(bank));
    }
    for (auto& bank : FBanks) {
      // Repairs start only after the loop above has gone through all files, so a broken file that
      // ends the load does so before any bank is repaired.
      bank->Repair();
      const std::int64_t number = bank->Number();
      // -1 is no version: it only marks the bank as left open.
      if (number == -1)
        FConsistent = false;
      else
        FLastNumber = std::max(FLastNumber, static_cast<std::uint32_t>(number));
      FCommunicator->GetIdentity(bank->StoreIdentity());
    }
    AfterLoad();
  } catch (const std::exception& e) {
    StoreEngineLog().Write(e.what());
    FConsistent = false;
  }
}

TKRStoreBank& TKRSBlock::Bank(int i) const {
  if (i < 1 || i > Count()) RaiseErrorFmt("Банк %d не существует (банков %d)", {i, Count()});
  return *FBanks[static_cast<std::size_t>(i - 1)];
}

// On an empty block this asks for bank 0, so it raises an error; callers test for banks first.
TKRStoreBank& TKRSBlock::LastBank() const { return Bank(Count()); }

// Expects a bare file name without its folder, matched with its case. The pointer is owned by
// FBanks.
TKRStoreBank* TKRSBlock::FindBank(const std::string& fileName) const {
  for (const auto& bank : FBanks)
    if (NameOf(bank->FileName()) == fileName) return bank.get();
  return nullptr;
}

// The upper limit follows from the five digits in a file name. The bank goes to the end of FBanks
// whatever its number, while the next Load sorts by name, so the number should be higher than
// those present.
TKRStoreBank& TKRSBlock::AddBankNumbered(int number) {
  if (number < 1 || number > 99999) RaiseErrorFmt("Недопустимый номер банка %d", {number});
  FCommunicator->CheckWritable();
  auto bank = MakeBankObject(BankFileName(number));
  // Attach comes before the push, so a bank that fails to attach does not enter FBanks.
  bank->Attach();
  FBanks.push_back(std::move(bank));
  BankAdded(*FBanks.back());
  return *FBanks.back();
}

TKRStoreBank& TKRSBlock::NewBank() {
  // The number continues from the last file's name, not from the count: a block holding 00007 and
  // 00008 goes on with 00009.
  const int number = FBanks.empty() ? 1 : NumberOfFileName(NameOf(LastBank().FileName())) + 1;
  return AddBankNumbered(std::max(number, 1));
}

// Any folder in the argument is dropped and the block's own is used. Unlike AddBankNumbered, this
// neither checks for write access nor calls BankAdded.
TKRStoreBank& TKRSBlock::AddBank(const std::string& fileName) {
  auto bank = MakeBankObject(JoinFolder(FFolder, NameOf(fileName)));
  bank->Attach();
  FBanks.push_back(std::move(bank));
  return *FBanks.back();
}

void TKRSBlock::EnsureBank() {
  if (FBanks.empty()) NewBank();
}

void TKRSBlock::CloseAll(std::int64_t number) {
  for (auto& bank : FBanks) bank->Close(number);
}

void TKRSBlock::AbandonAll() {
  for (auto& bank : FBanks) bank->Abandon();
}

void TKRSBlock::DeleteFiles(const std::string& folder) {
  // Works from the files on disk rather than FBanks, so it also takes files that did not become
  // banks. The names are collected before the first removal.
  for (const std::string& name : BlockFileNames(folder)) RemoveFileOrDir(JoinFolder(folder, name));
}

void TKRSBlock::Clear() {
  FCommunicator->CheckWritable();
  // The banks are closed and their objects destroyed before the files go. The final Load then
  // resets the flags, the last number and the derived block's state.
  CloseAll(0);
  FBanks.clear();
  DeleteFiles(FFolder);
  Load();
}

// Clears out the target as the flags ask, then copies bank by bank under the same file names. The
// target is reloaded after each round of deletions, so that FindBank does not return a bank whose
// file is gone.
void TKRSBlock::CopyTo(int mode, TKRSBlock& target, std::uint32_t flags) {
  if (flags & kCopyClearFirst) target.Clear();
  if (flags & kCopyDropUnfinished) {
    bool deleted = false;
    for (auto& bank : target.FBanks)
      if (bank->Number() == -1) {
        // An unfinished bank is removed before the copy loop, so that its save counter cannot make
        // the loop skip it.
        bank->Delete();
        deleted = true;
      }
    if (deleted) target.Load();
  }
  if (flags & kCopyDropStale) {
    bool deleted = false;
    for (auto& bank : target.FBanks)
      if (!FindBank(NameOf(bank->FileName()))) {
        StoreEngineLog().Write("Удаляется отсутствующий целевой банк: " + bank->FileName());
        bank->Delete();
        deleted = true;
      }
    if (deleted) target.Load();
  }
  for (auto& source : FBanks) {
    const std::string name = NameOf(source->FileName());
    TKRStoreBank* existing = target.FindBank(name);
    // An equal or higher counter in the target counts as up to date: 7 against 7 is skipped, 7
    // against 8 is copied.
    if (existing && (flags & kCopySkipUnchanged) &&
        existing->SaveCounter() >= source->SaveCounter())
      continue;
    if (existing) existing->Delete();
    auto bank = target.MakeBankObject(JoinFolder(target.FFolder, name));
    // The new bank object is not added to the target's FBanks. It only produces the file, and the
    // closing Load picks that up.
    bank->CopyFrom(*source, mode);
  }
  target.Load();
}

// Lists this block's banks that have no twin of the same name and state in the reference. Banks
// found only in the reference are not reported.
std::vector<std::string> TKRSBlock::BanksUnlike(const TKRSBlock& reference) const {
  std::vector<std::string> names;
  for (const auto& bank : FBanks) {
    const std::string name = NameOf(bank->FileName());
    TKRStoreBank* twin = reference.FindBank(name);
    bool same = false;
    try {
      same = twin && bank->SameStateAs(*twin);
    } catch (const std::exception& e) {
      // A header that cannot be read tells nothing: the bank counts as changed.
      StoreEngineLog().Write(e.what());
    }
    if (!same) names.push_back(name);
  }
  return names;
}

void TKRSBlock::DeleteBanks(const std::vector<std::string>& names) {
  FCommunicator->CheckWritable();
  bool deleted = false;
  // Unknown names are passed over, and one reload after the loop serves all deletions.
  for (const std::string& name : names)
    if (TKRStoreBank* bank = FindBank(name)) {
      bank->Delete();
      deleted = true;
    }
  if (deleted) Load();
}

std::string TKRSBlock::Identity() const {
  return FBanks.empty() ? std::string() : FBanks.front()->StoreIdentity();
}

// Reads the identity from the first file by name without loading the folder as a block. An empty
// result means that no file of the block was found, or that the file gave none.
std::string TKRSBlock::FindIdentityIn(const std::string& folder) const {
  const std::vector<std::string> names = BlockFileNames(folder);
  if (names.empty()) return {};
  return TKRStoreBank::ReadIdentityOf(JoinFolder(folder, names.front()));
}

void TKRSBlock::MarkLastModified() {
  if (!FBanks.empty()) LastBank().MarkModified();
}

bool TKRSBlock::AnyModified() const {
  return std::any_of(FBanks.begin(), FBanks.end(), [](const auto& b) { return b->IsModified(); });
}

bool TKRSBlock::AnyOpenForWrite() const {
  return std::any_of(FBanks.begin(), FBanks.end(),
                     [](const auto& b) { return b->Writable() || b->IsModified(); });
}

// --- TKrsBytesBlock ------------------------------------------------------------------------------

void TKrsBytesBlock::AfterLoad() {
  // The position is dropped with the old banks; bank 0 means that no position is set.
  FTotalSize = 0;
  for (auto& bank : FBanks) FTotalSize += bank->DataSize();
  FCurrentBank = 0;
  FCurrentOffset = 0;
}

// Turns a stream position into FCurrentBank and FCurrentOffset. With two banks of 100 bytes,
// position 150 becomes bank 2, offset 50. A position equal to the total size lies past the data,
// so without create it is refused, unless it is 0 and a bank exists.
bool TKrsBytesBlock::SeekTo(bool create, bool mustExist, std::int64_t position) {
  if (position < 0) RaiseError("Невозможно осуществить позиционирование в файле");
  // Reading never makes files: only a seek that may create starts the first bank.
  if (FBanks.empty() && create) NewBank();
  std::int64_t rest = position;
  for (int i = 1; i <= Count(); ++i) {
    const std::int64_t size = Bank(i).DataSize();
    // The test for zero lets the start of the stream land in a first bank that holds no data yet.
    if (rest == 0 || rest < size) {
      FCurrentBank = i;
      FCurrentOffset = rest;
      return true;
    }
    rest -= size;
  }
  if (!create) {
    if (mustExist) RaiseError("Невозможно осуществить позиционирование в файле");
    return false;
  }
  // The last bank is filled up first, so that every bank but the last stays full and the
  // stream has no holes between banks.
  if (rest > 0) {
    TKRStoreBank& last = LastBank();
    const std::int64_t grow = std::min(rest, last.GetCapacity() - last.DataSize());
    if (grow > 0) {
      last.SetDataSize(last.DataSize() + grow);
      FTotalSize += grow;
      rest -= grow;
    }
  }
  // With a capacity of 100 and a single bank holding 70, position 250 leaves 180 to add: 30 fill
  // the first bank, then new banks of 100 and 50 follow.
  while (rest > 0) {
    TKRStoreBank& bank = NewBank();
    const std::int64_t size = std::min(rest, bank.GetCapacity());
    bank.SetDataSize(size);
    FTotalSize += bank.DataSize();
    rest -= size;
  }
  FCurrentBank = Count();
  // The offset may equal the capacity here. WriteAt then finds no room and moves on to the next
  // bank.
  FCurrentOffset = LastBank().DataSize();
  return true;
}

// Gives no sign of a short read: the buffer is zeroed first, so the part beyond the end of the
// data reads as zeros. The buffer must hold count bytes.
void TKrsBytesBlock::ReadAt(void* buffer, std::int64_t count, std::int64_t position) {
  if (count <= 0) return;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::memset(out, 0, static_cast<std::size_t>(count));
  if (!SeekTo(false, false, position)) return;
  std::int64_t done = 0;
  while (done < count) {
    TKRBytesBank& bank = BytesBank(FCurrentBank);
    const std::int64_t n = std::min(bank.DataSize() - FCurrentOffset, count - done);
    if (n <= 0) break;
    bank.ReadBytes(out + done, n, FCurrentOffset);
    done += n;
    FCurrentOffset += n;
    // The position moves to the next bank only while bytes are still wanted, so a read that ends
    // with a bank stays at that bank's end.
    if (done < count) {
      if (FCurrentBank >= Count()) break;
      ++FCurrentBank;
      FCurrentOffset = 0;
    }
  }
}

std::int64_t TKrsBytesBlock::WriteAt(const void* buffer, std::int64_t count,
                                     std::int64_t position) {
  // This check has to precede SeekTo, which may create and enlarge files to reach the position.
  FCommunicator->CheckWritable();
  SeekTo(true, true, position);
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    TKRBytesBank& bank = BytesBank(FCurrentBank);
    // The piece is bounded by capacity, not by data size, so a bank can grow in place. With a
    // capacity of 100, writing 50 bytes at 80 puts 20 in bank 1 and 30 at the start of bank 2.
    const std::int64_t n = std::min(bank.GetCapacity() - FCurrentOffset, count - done);
    if (n > 0) {
      bank.WriteBytes(in + done, n, FCurrentOffset);
      bank.Flush();
      done += n;
      FCurrentOffset += n;
    }
    if (done < count) {
      if (FCurrentBank >= Count()) NewBank();
      ++FCurrentBank;
      FCurrentOffset = 0;
    }
  }
  // Summed afresh because the writes may have enlarged banks, which SeekTo's own additions do not
  // cover.
  FTotalSize = 0;
  for (auto& bank : FBanks) FTotalSize += bank->DataSize();
  return position + count;
}

std::unique_ptr<TKRStoreBank> TKrsDatBlock::MakeBankObject(std::string fileName) {
  return std::make_unique<TKRDATBank>(std::move(fileName), FCommunicator);
}

// --- TKrsMapBlock --------------------------------------------------------------------------------

std::unique_ptr<TKRStoreBank> TKrsMapBlock::MakeBankObject(std::string fileName) {
  return std::make_unique<TKRMapBank>(std::move(fileName), FCommunicator);
}

void TKrsMapBlock::BankAdded(TKRStoreBank& bank) {
  // The stored sizes are read back from the last bank, so each newly created bank has to carry
  // them.
  bank.WriteField(kFieldMapClasterSize, FCommunicator->ClasterSize());
  bank.WriteField(kFieldMapClastersByBank, FCommunicator->ClastersByBank());
}

std::int64_t TKrsMapBlock::LastBankField(TBankField field) const {
  // An empty block answers 0, which looks the same as a stored 0.
  return FBanks.empty() ? 0 : LastBank().ReadField(field);
}

std::int64_t TKrsMapBlock::Generation() const { return LastBankField(kFieldGeneration); }
std::int64_t TKrsMapBlock::StoredClasterSize() const {
  return LastBankField(kFieldMapClasterSize);
}
std::int64_t TKrsMapBlock::StoredClastersByBank() const {
  return LastBankField(kFieldMapClastersByBank);
}

// The bank counts live in the first bank, unlike the fields read through LastBankField.
// WriteBankCounts uses the same place, and the two must stay in step.
void TKrsMapBlock::ReadBankCounts(std::int64_t& dataBanks, std::int64_t& objDatBanks,
                                  std::int64_t& listDatBanks) const {
  dataBanks = objDatBanks = listDatBanks = 0;
  if (FBanks.empty()) return;
  TKRStoreBank& first = Bank(1);
  dataBanks = first.ReadField(kFieldMapDataBanks);
  objDatBanks = first.ReadField(kFieldMapObjDatBanks);
  listDatBanks = first.ReadField(kFieldMapListDatBanks);
}

void TKrsMapBlock::WriteBankCounts(std::int64_t dataBanks, std::int64_t objDatBanks,
                                   std::int64_t listDatBanks) {
  // Without this, Bank(1) would raise an error on an empty block.
  EnsureBank();
  TKRStoreBank& first = Bank(1);
  first.WriteField(kFieldMapDataBanks, dataBanks);
  first.WriteField(kFieldMapObjDatBanks, objDatBanks);
  first.WriteField(kFieldMapListDatBanks, listDatBanks);
}

// --- TKrsObjectsBlock ----------------------------------------------------------------------------

std::unique_ptr<TKRStoreBank> TKrsObjectsBlock::MakeBankObject(std::string fileName) {
  auto bank = std::make_unique<TKRObjBank>(std::move(fileName), FCommunicator);
  // Load and NewBank both come through here, so banks made after SetWriteBehind follow the current
  // mode too.
  bank->SetWriteBehind(FWriteBehind);
  return bank;
}

void TKrsObjectsBlock::SetWriteBehind(bool on) {
  // Pending writes go out before the mode changes. If one fails, the exception leaves the block
  // and its banks in write-behind mode.
  if (!on) WritePending();
  FWriteBehind = on;
  for (auto& bank : FBanks) bank->SetWriteBehind(on);
}

// A failing bank does not stop the others from writing. The first error is kept and rethrown once
// all have been tried.
void TKrsObjectsBlock::WritePending() {
  std::exception_ptr first;
  for (auto& bank : FBanks) {
    try {
      bank->WritePending();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

std::string TKrsObjectsBlock::WriteFailure() const {
  for (const auto& bank : FBanks)
    if (!bank->WriteFailure().empty()) return bank->WriteFailure();
  return {};
}

TKRObjBank& TKrsObjectsBlock::CheckedBank(std::uint32_t bank) const {
  if (bank < 1 || bank > static_cast<std::uint32_t>(Count()))
    RaiseErrorFmt("Банк объектов %d не существует (банков %d)", {bank, Count()});
  return ObjBank(static_cast<int>(bank));
}

PCellTree TKrsObjectsBlock::ReadObject(std::uint32_t g) {
  // Cluster 0 means no object and gives null, whereas a bank outside the block raises an error in
  // CheckedBank.
  if (g == 0) return nullptr;
  const TClusterPos pos = ClusterPosOf(g, C());
  return ReadObjectAt(pos.Bank, pos.Cluster);
}

PCellTree TKrsObjectsBlock::ReadObjectAt(std::uint32_t bank, std::uint32_t cluster) {
  return CheckedBank(bank).ReadRecord(cluster);
}

void TKrsObjectsBlock::WriteObjectAt(std::uint32_t bank, std::uint32_t cluster,
                                     std::uint32_t expectedChecksum, std::uint32_t id,
                                     PConstCellTree tree) {
  CheckedBank(bank).WriteRecord(cluster, tree, expectedChecksum, id);
  if (++FWriteCount % 1000 == 0) StoreEngineLog().WriteFmt("итераций записи=%d", {FWriteCount});
}

// A missing bank or cluster gives false and leaves the header untouched. Global cluster 0 maps to
// bank 0, so ReadHeader ends here for it too.
bool TKrsObjectsBlock::ReadHeaderAt(std::uint32_t bank, std::uint32_t cluster,
                                    TRecordHeader& header) {
  if (bank < 1 || bank > static_cast<std::uint32_t>(Count())) return false;
  TKRObjBank& b = ObjBank(static_cast<int>(bank));
  if (!b.ClusterExists(cluster)) return false;
  header = b.ReadRecordHeader(cluster);
  return true;
}

bool TKrsObjectsBlock::ReadHeader(std::uint32_t g, TRecordHeader& header, bool mustExist) {
  const TClusterPos pos = ClusterPosOf(g, C());
  const bool found = ReadHeaderAt(pos.Bank, pos.Cluster, header);
  if (!found && mustExist) RaiseError("Заголовок объекта не прочитан");
  return found;
}

std::uint32_t TKrsObjectsBlock::DataClustersOf(std::uint32_t bank) {
  return CheckedBank(bank).DataClusters();
}

void TKrsObjectsBlock::WriteFreeRun(std::uint32_t bank, std::uint32_t cluster,
                                    const TRecordHeader& header) {
  CheckedBank(bank).WriteRecordHeader(cluster, header);
  ++FFreeRunCount;
}

std::uint32_t TKrsObjectsBlock::ClustersOf(PConstCellTree tree) const {
  // The qualifier is needed: the member hides the free function of the same name.
  return kr::ClustersOf(tree, static_cast<std::uint32_t>(FCommunicator->ClasterSize()));
}

std::uint32_t TKrsObjectsBlock::RecordClusters(const TRecordHeader& header) const {
  return kr::RecordClusters(header, static_cast<std::uint32_t>(FCommunicator->ClasterSize()));
}

// --- TKrsTransactBlock ---------------------------------------------------------------------------

std::unique_ptr<TKRStoreBank> TKrsTransactBlock::MakeBankObject(std::string fileName) {
  return std::make_unique<TKRTransactBank>(std::move(fileName), FCommunicator);
}

void TKrsTransactBlock::AfterLoad() {
  FEnumBank = 0;
  // A journal bank without data marks the block inconsistent, which makes Open call BeforeReload,
  // where such banks are deleted.
  for (int i = 1; i <= Count(); ++i)
    if (Bank(i).DataSize() == 0) FConsistent = false;
  // The last transaction must carry the highest number recorded by the banks. The test is skipped
  // once the block is inconsistent, so LastNo is not asked of an empty last bank here.
  if (FConsistent && Count() > 0 && TransBank(Count()).LastNo() != FLastNumber)
    FConsistent = false;
}

void TKrsTransactBlock::BeforeReload() {
  if (FCommunicator->ReadOnly()) return;
  for (auto& bank : FBanks)
    if (bank->DataSize() == 0) bank->Delete();
  // A crash while the next bank file was being made leaves it shorter than its header: it holds
  // no transaction, yet it would keep the journal (and the store) from loading. Only the last
  // file of the block can be such a file.
  const std::vector<std::string> names = BlockFileNames(FFolder);
  if (names.empty()) return;
  const std::string path = JoinFolder(FFolder, names.back());
  // A file that was loaded as a bank is not a leftover of an interrupted creation.
  if (FindBank(names.back())) return;
  std::int64_t size = -1;
  try {
    plat::TFile file(path, plat::fmOpenRead | plat::fmShareDenyNone);
    size = file.Size();
  } catch (const std::exception&) {
    return;
  }
  // A file at least as long as the header may hold data and is left alone.
  if (size < 0 || size >= kBankHeaderSize) return;
  if (!plat::DeleteFile(path)) return;
  plat::FlushFolder(FFolder);
  StoreEngineLog().WriteFmt(
      "Внимание! Удален файл журнала %s длиной %d байт, короче своего заголовка: создание банка "
      "было прервано, транзакций в нем нет",
      {path, size});
}

// With allowOlder, a number at or below the last one is quietly ignored: after 41, appending 41
// returns without writing. Otherwise it is an error.
void TKrsTransactBlock::Append(std::uint32_t n, PConstCellTree tree, bool allowOlder,
                               bool flush) {
  // A journal whose write or sync failed may have lost what it wrote since its last good sync
  // (a failed fsync is reported once, and the pages may be gone), so nothing is built on it:
  // the store has to be closed and opened again, and the open recovers from what is on disk.
  if (!FFailure.empty())
    RaiseError("Журнал транзакций не принимает записи после ошибки записи (" + FFailure +
               "); хранилище нужно закрыть и открыть снова");
  if (n <= FLastNumber) {
    if (!allowOlder) RaiseError("Переданная транзакция младше последней");
    return;
  }
  // A journal without data may start at any number, so its first transaction is no gap.
  const bool gap = n != FLastNumber + 1 && !IsEmptyOfData();
  FCommunicator->CheckWritable();
  bool newBank = Count() == 0;
  if (Count() > 0) {
    TKRTransactBank& last = TransBank(Count());
    const std::int64_t need =
        std::int64_t{ClustersOfSize(CellSize(tree), FCommunicator->ClasterSize())} *
        FCommunicator->ClasterSize();
    // A record that ends exactly at the capacity still fits. The need is counted in whole clusters
    // and in 64 bits.
    newBank = last.DataSize() + need > last.GetCapacity();
  }
  // The load refuses a journal whose next bank does not begin where the last one ends, so a
  // gap is not written there.
  if (gap && newBank)
    RaiseErrorFmt("Нарушение строгой последовательности транзакций: %d -> %d; номер %d не может "
                  "начать новый банк журнала",
                  {FLastNumber, n, n});
  if (gap)
    StoreEngineLog().WriteFmt("Нарушение строгой последовательности транзакций: %d -> %d",
                              {FLastNumber, n});
  try {
    if (newBank && Count() > 0) {
      TKRTransactBank& last = TransBank(Count());
      // The full bank gets its last position and is closed under its own last number before the
      // next file is created.
      last.WriteLastPosition();
      last.Close(last.LastNo());
    }
    if (newBank) NewBank();
    TransBank(Count()).Append(n, tree, flush);
  } catch (const std::exception& e) {
    // Failures in closing the old bank or making the new one count as well. Load does not clear
    // this text, so a reload alone does not reopen the journal for writing.
    FFailure = e.what();
    throw;
  }
  // Only a transaction that is written counts: a retry of a failed one must write it.
  FLastNumber = n;
}

// Keeps transaction n, drops those after it and returns how many went. With banks 1 to 10 and 11
// to 20, n = 8 removes 10 and then 2, so 12. The result is 0 both for a refused call and when n is
// already the last.
std::uint32_t TKrsTransactBlock::Truncate(std::uint32_t n) {
  const std::uint32_t first = FirstNo();
  const std::uint32_t last = LastNo();
  if (IsEmptyOfData() || n < first || n > last) {
    StoreEngineLog().Write(
        "Усечение журнала транзакций не возможно, так как блок транзакций не содержит "
        "транзакцию с переданным номером");
    StoreEngineLog().WriteFmt("транзакции блока: %d->%d, номер переданной транзакции %d",
                              {first, last, n});
    return 0;
  }
  FCommunicator->CheckWritable();
  std::uint32_t removed = 0;
  // Goes from the last bank backwards, so an interruption between banks leaves a shorter journal
  // rather than one with a hole in the middle.
  for (int i = Count(); i >= 1; --i) {
    TKRTransactBank& bank = TransBank(i);
    const std::uint32_t bankFirst = bank.FirstNo();
    const std::uint32_t bankLast = bank.LastNo();
    if (bankFirst > n) {
      removed += bankLast - bankFirst + 1;
      bank.Delete();
      continue;
    }
    removed += bankLast - n;
    bank.CutAfter(n);
    // Closing under n gives the number that AfterLoad compares with LastNo during the Load below.
    bank.Close(n);
    break;
  }
  Load();
  return removed;
}

// Bank 0 means that the walk has not started. At the end it is set back to 0, so a further call
// begins again from the first transaction.
bool TKrsTransactBlock::Next() {
  if (FEnumBank == 0) {
    if (Count() == 0) return false;
    FEnumBank = 1;
    TransBank(1).Rewind();
  }
  while (FEnumBank <= Count()) {
    if (TransBank(FEnumBank).ReadNext()) return true;
    ++FEnumBank;
    // A bank keeps its own reading position, so it is rewound on entry in case an earlier walk
    // left it part way.
    if (FEnumBank <= Count()) TransBank(FEnumBank).Rewind();
  }
  FEnumBank = 0;
  return false;
}

// Leaves n as the current record, so the following Next gives the one after it. If n is older than
// the journal, the walk is only reset and Next starts at the first transaction.
void TKrsTransactBlock::PositionAt(std::uint32_t n) {
  ResetEnum();
  if (Count() == 0 || n < TransBank(1).FirstNo()) return;
  int found = 0;
  // Numbers rise from bank to bank, so the first bank whose last number reaches n is the only one
  // that can hold it.
  for (int i = 1; i <= Count() && !found; ++i)
    if (TransBank(i).LastNo() >= n) found = i;
  if (!found) RaiseError("Не удалось спозиционироваться на транзакцию");
  FEnumBank = found;
  TKRTransactBank& bank = TransBank(found);
  bank.Rewind();
  while (true) {
    if (!bank.ReadNext()) RaiseError("Не удалось спозиционироваться на транзакцию");
    // The match must be exact: a number missing because of a gap runs to the end of the bank and
    // raises the error.
    if (bank.CurrentNo() == n) return;
  }
}

std::uint32_t TKrsTransactBlock::CurrentNo() const {
  return FEnumBank == 0 ? 0 : TransBank(FEnumBank).CurrentNo();
}

PConstCellTree TKrsTransactBlock::CurrentRecord() const {
  return FEnumBank == 0 ? nullptr : TransBank(FEnumBank).CurrentRecord();
}

bool TKrsTransactBlock::IsEmptyOfData() const {
  // With no banks at all this is true as well, and Append and Truncate count on that.
  return std::all_of(FBanks.begin(), FBanks.end(),
                     [](const auto& bank) { return bank->DataSize() == 0; });
}

std::uint32_t TKrsTransactBlock::FirstNo() const {
  return Count() == 0 ? 0 : TransBank(1).FirstNo();
}

std::uint32_t TKrsTransactBlock::LastNo() const {
  return Count() == 0 ? 0 : TransBank(Count()).LastNo();
}

// The record is owned by FLastRecord, so the returned pointer is valid only until the next call.
// Null means that there is no last record to read.
PConstCellTree TKrsTransactBlock::ReadLast() {
  FLastRecord.reset();
  if (Count() == 0) return nullptr;
  TKRTransactBank& bank = TransBank(Count());
  const std::int64_t last = bank.LastRecordPosition();
  if (last > 0 && bank.DataSize() > 0)
    FLastRecord.reset(bank.ReadRecord(static_cast<std::uint32_t>(last)));
  return FLastRecord.get();
}

PCellTree TKrsTransactBlock::FindRecord(std::uint32_t n) {
  for (int i = 1; i <= Count(); ++i)
    if (TransBank(i).LastNo() >= n) return TransBank(i).FindRecord(n);
  return nullptr;
}

TKRTransactBank& TKrsTransactBlock::NewBankNumbered(int k) {
  // The cast relies on MakeBankObject of this block creating TKRTransactBank objects.
  return static_cast<TKRTransactBank&>(AddBankNumbered(k));
}

void TKrsTransactBlock::FlushAll() {
  for (int i = 1; i <= Count(); ++i) TransBank(i).WriteLastPosition();
}

}  // namespace kr
