// The late-transactions file: actions a session defers until it has been applied, appended to a
// plain temporary file and replayed after the apply.
//
// "LateTrans <date time>.tmp" in the temp folder: a 100-byte text header of blanks, then records
// to the end of the file (little-endian):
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

#include "data/session/session_services.h"
#include "data/actions/transact_actions.h"
#include "foundation/files/file_streams.h"

namespace kr {

inline constexpr std::int32_t kLateFileHeaderSize = 100;
inline constexpr std::uint32_t kLateRecordSize = 20;

class TLateTransactionsFile : public TSessionLateFile {
 public:
  // Create: a new file (a header of blanks), else an existing one opened for reading.
  TLateTransactionsFile(std::string_view fileName, bool create);
  ~TLateTransactionsFile() override;

  // A new file of a session: "LateTrans " + the current date and time + ".tmp", characters a
  // file name may not hold replaced by "_", in the temp folder (made when missing), made unique
  // when that name cannot be written. The file is deleted when the object goes.
  static std::unique_ptr<TLateTransactionsFile> CreateForSession();
  // "LateTrans <text>.tmp" for the date and time text.
  static std::string LateFileName(std::string_view dateTimeText);

  // Appends one record. An action that is no transaction action raises the invalid-cast error,
  // one of an unregistered class names the class; nothing is written then.
  void Append(TOMDataAction& action, std::int32_t group);
  void AddAction(TOMDataAction& action, std::int32_t group) override { Append(action, group); }

  // Data position 0.
  void Rewind();
  // The next record: false at the end of the data (or after a record cut short, which is
  // logged). The action read before is freed.
  bool ReadNext();
  // The action and group read last (the action still owned by the file; nil before a read).
  TCustomTransactionAction* Action() const { return FAction.get(); }
  std::int32_t Group() const { return FGroup; }

  const std::string& FileName() const { return FStream.FileName(); }
  TFileStreamWithTextHeader& Stream() { return FStream; }

 private:
  TFileStreamWithTextHeader FStream;
  // A session's own file goes with the object: its actions have run (or were dropped with a
  // cancelled session) by then, and nothing reads it again.
  bool FRemoveWhenDone = false;
  std::unique_ptr<TCustomTransactionAction> FAction;
  std::int32_t FGroup = 0;
};

// The sessions' late-file maker (TSessionMakers::LateFile, which the data module fills):
// TLateTransactionsFile::CreateForSession.
std::unique_ptr<TSessionLateFile> MakeSessionLateFile();

// Deletes the sessions' late files of the temp folder that no session holds open (left by a
// process that was killed); the count deleted. A file another session holds stays.
int RemoveStaleLateFiles();

}  // namespace kr
