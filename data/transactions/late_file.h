// The late-transactions file: actions a session defers until it has been applied, appended to a
// plain temporary file and replayed after the apply.
//
// "LateTrans <date time>.tmp" in the temp folder: a 100-byte text header, then records to the end
// of the file. The header is blank until the file is tied to a commit; then it holds decimal
// numbers, each left-aligned in its field and padded with blanks:
//
//   0   10  journal key: a hash of the name of the journal the commit goes to
//   10  10  live-from version: once the journal holds this transaction, the file's actions must
//           run (the session's own transaction; for a session that stored nothing itself, the
//           first write session of the replay); 0 while not known
//   20  10  user the actions run as
//   30  20  stored-to: the data offset of the first record whose write session is not stored
//   50  20  storing-to: the data offset where the write session being stored now ends
//   70  10  that write session's version; 0 for none
//   80  20  blanks
//
// The header is written whole and synced before the journal record it refers to, so that after a
// crash the next start can tell from the journal what of the file has run (TakeLeftLateFiles
// below). Records (little-endian):
//
//   0   u32  group number given by the caller
//   4   u32  class index of the action (1-based registry position)
//   8   u32  length L of the action cell, its 4-byte header included
//   12  u32  0
//   16  u32  0
//   20  L    the action cell (TCustomTransactionAction.PackToCell)
//
// The reader checks every record: one cut short in its 20 bytes ends the replay with a log line;
// a length below a cell header, beyond 8 MB or past the end of the file, a cell whose own size
// differs from L, or a class index outside the registry raises.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/session/session_services.h"
#include "data/actions/transact_actions.h"
#include "foundation/files/file_streams.h"

namespace kr {

inline constexpr std::int32_t kLateFileHeaderSize = 100;
inline constexpr std::uint32_t kLateRecordSize = 20;

// What the header says of the file's place in the commits (all 0 in a blank header).
struct TLateFileTie {
  std::uint32_t JournalKey = 0;
  std::uint32_t LiveFrom = 0;
  std::uint32_t User = 0;
  std::int64_t StoredTo = 0;
  std::int64_t StoringTo = 0;
  std::uint32_t StoringVersion = 0;
};

// The journal key of a journal name (never 0).
std::uint32_t LateJournalKey(std::string_view journalName);

class TLateTransactionsFile : public TSessionLateFile {
 public:
  // Create: a new file (a header of blanks), else an existing one opened for reading.
  TLateTransactionsFile(std::string_view fileName, bool create);
  ~TLateTransactionsFile() override;

  // A new file of a session: "LateTrans " + the current date and time + ".tmp", characters a
  // file name may not hold replaced by "_", in the temp folder (made when missing), made unique
  // when that name cannot be written. The file is deleted when the object goes (unless kept).
  static std::unique_ptr<TLateTransactionsFile> CreateForSession();
  // A file left by an earlier process, opened for reading and writing by this process alone
  // (raises while another holds it open). The file stays when the object goes unless told.
  static std::unique_ptr<TLateTransactionsFile> OpenLeft(std::string_view fileName);
  // "LateTrans <text>.tmp" for the date and time text.
  static std::string LateFileName(std::string_view dateTimeText);

  // Appends one record. An action that is no transaction action raises the invalid-cast error,
  // one of an unregistered class names the class; nothing is written then.
  void Append(TOMDataAction& action, std::int32_t group);
  void AddAction(TOMDataAction& action, std::int32_t group) override { Append(action, group); }

  // --- the file's place in the commits (see the header's layout) ---
  // Ties the file to the transaction of the version about to be journalled (0: the first write
  // session of the replay will tie it) and syncs it and its folder.
  void Tie(std::uint32_t journalKey, std::uint32_t version, std::uint32_t user);
  // The commit was not journalled after all: the header is blank again (synced).
  void Untie();
  // The write session of the version is about to store the records up to the data offset.
  void NoteStoring(std::int64_t storingTo, std::uint32_t version);
  // That session is stored: the next header written says so (a file not yet live becomes live
  // from its version).
  void NoteStored();
  // That session was not stored: the header forgets it (synced).
  void NoteNotStored();
  bool Tied() const { return FTie.JournalKey != 0; }
  const TLateFileTie& TieInfo() const { return FTie; }
  // Reads the header; a field that holds no number, or one out of its bounds, raises with the
  // file's name.
  void ReadTie();
  // Takes the tie as the start found it and goes to the first record not stored.
  void ResumeFrom(const TLateFileTie& tie);
  // The file stays when the object goes (its actions are run at the next start).
  void Keep() { FRemoveWhenDone = false; }
  // The file goes with the object.
  void RemoveWhenDone() { FRemoveWhenDone = true; }

  // Data position 0.
  void Rewind();
  std::int64_t Position() { return FStream.DataPosition(); }
  void SetPosition(std::int64_t position) { FStream.SetDataPosition(position); }
  // The next record: false at the end of the data (or after a record cut short, which is
  // logged). The action read before is freed.
  bool ReadNext();
  // The action and group read last (the action still owned by the file; nil before a read).
  TCustomTransactionAction* Action() const { return FAction.get(); }
  // The data offset of the record read last (or being read when it raised).
  std::int64_t ActionPosition() const { return FActionPosition; }
  std::int32_t Group() const { return FGroup; }

  const std::string& FileName() const { return FStream.FileName(); }
  TFileStreamWithTextHeader& Stream() { return FStream; }

 private:
  TLateTransactionsFile(std::string_view fileName, std::uint32_t mode);
  // Deletes the file unless a session holds it open.
  static void RemoveIfNotHeld(const std::string& name);
  void WriteTie();

  TFileStreamWithTextHeader FStream;
  TLateFileTie FTie;
  // A session's own file goes with the object: its actions have run (or were dropped with a
  // cancelled session) by then, and nothing reads it again, unless it is kept for the next start.
  bool FRemoveWhenDone = false;
  std::unique_ptr<TCustomTransactionAction> FAction;
  std::int64_t FActionPosition = 0;
  std::int32_t FGroup = 0;
};

// The sessions' late-file maker (TSessionMakers::LateFile, which the data module fills):
// TLateTransactionsFile::CreateForSession.
std::unique_ptr<TSessionLateFile> MakeSessionLateFile();

// The late files of the temp folder left tied to a commit of the journal (by a process that was
// killed, or whose replay a failure of the service stopped), for the start to run: opened for
// this process alone, positioned at the first record not stored, in the order of their commits.
// The data version is what the data holds after the journal's re-execution: a file whose commit
// is beyond it was never stored and is deleted, as are files that belong to no commit. Files of
// another journal, and files another session holds, are left alone. A header that cannot be read
// raises with the file's name.
std::vector<std::unique_ptr<TLateTransactionsFile>> TakeLeftLateFiles(std::uint32_t journalKey,
                                                                      std::uint32_t dataVersion);

}  // namespace kr
