// The form store inside one structured-storage file (".stg").
//
// Layout (conf: a configuration GUID; IDT: the type id in decimal; UID: FormUID of the form):
//
//   \conf_conf.kro                 the configuration record
//   \conf\IDT\class_decl           the type's class-level declaration in that configuration
//   \conf\IDT\decl\UID.kro         a declaration record
//   \conf\IDT\res\UID.kro          a resource record
//   \conf\IDT\history\UID.kro      a history record
//   \conv_map                      the conversion map of the scenario conversion
//
// A file holds one cell with its 4-byte header; readers read exactly one cell. The configurations
// a file holds are its root data files named "<GUID>_conf.kro".
//
// The storage sits on a journaled stream (journaled_stream.h): its block writes reach the file
// only when the store commits, each change as a whole, so a crash leaves the storage as one commit
// or the next, never torn, and a record written and committed is the old one or the new one.
// Stores written before the journal replaced a record through "<name>tmp" and "<name>new": when
// the storage is opened, every "<name>new" of a record (configuration records and the conversion
// map in the root, class-level declarations in the type folders, form records in the kind
// folders) is complete and replaces "<name>" first; a "<name>tmp" left behind is dropped.
//
// The storage is opened at the first operation on a file stream owned here: an existing file
// read and write with others allowed only to read (mode 22h), a missing one is created; a file
// shorter than one storage block but not empty is refused ("Файл %s не является хранилищем
// форм") rather than overwritten. After a
// form record was deleted the next operation compacts the storage first (long job "Упаковка
// сценария").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/stream.h"
#include "storage/forms/form_configurations.h"
#include "storage/structured/journaled_stream.h"
#include "storage/structured/structured_storage.h"

namespace kr {

// A structured-storage file of forms opened for reading and writing (made when missing): the file
// stream and the storage on it. A file shorter than one block is somebody else's, not an empty
// store (the storage would write a new header over it): "Файл %s не является хранилищем форм".
struct TFormStoreFile {
  std::unique_ptr<TJournaledFileStream> Stream;
  std::shared_ptr<IZqStructuredStorage> Storage;
  bool Existed = false;  // the file was there before
};
TFormStoreFile OpenFormStoreFile(const std::string& fileName);

class TFRStoreZQSS : public TFRStoreCustom {
 public:
  explicit TFRStoreZQSS(std::string fileName);
  ~TFRStoreZQSS() override;

  const std::string& FileName() const { return FFileName; }
  bool PackPending() const { return FPackPending; }
  bool IsOpen() const { return static_cast<bool>(FStorage); }

  void WriteFormRecord(int kind, const TFormKey& key, std::string_view confGUID,
                       PConstCell cell) override;
  PCell ReadFormRecord(int kind, const TFormKey& key, std::string_view confGUID) override;
  void DeleteFormRecord(int kind, const TFormKey& key, std::string_view confGUID) override;
  bool FormRecordExists(int kind, const TFormKey& key, std::string_view confGUID) override;
  // Lists only files whose names are form UIDs with ".kro".
  void ListFormRecords(int kind, std::int32_t typeId, plat::TStringList& list,
                       std::string_view confGUID) override;
  void ListConfigurations(plat::TStringList& list) override;
  // A record whose GUID differs from the one asked for counts as damaged.
  std::unique_ptr<TFRConfiguration> ReadConfiguration(std::string_view guid) override;
  void WriteConfiguration(const TFRConfiguration& configuration) override;
  void DeleteConfiguration(std::string_view guid) override;
  PCell ReadClassDecl(std::int32_t typeId, std::string_view confGUID) override;
  void WriteClassDecl(std::int32_t typeId, PConstCell cell, std::string_view confGUID) override;
  PCell ReadConvMap() override;
  void WriteConvMap(PConstCell cell) override;
  void Pack() override;
  std::int64_t FileSize() override;

  // Paths inside the storage.
  static std::string ConfigurationPath(std::string_view confGUID);
  static std::string TypeFolderPath(std::string_view confGUID, std::int32_t typeId);
  static std::string FormRecordPath(int kind, const TFormKey& key, std::string_view confGUID);

 private:
  enum class TCellCheck { Tree, TreeOrCompressed, Any };

  // The open storage; with packFirst a pending pack runs first.
  IZqStructuredStorage& Storage(bool packFirst = true);
  void Drop();
  // After a failed change: the storage is closed without saving what it holds in memory and the
  // stream's uncommitted writes are forgotten, so that the next operation opens the store as the
  // last flush left it.
  void Abandon();
  template <class TWork>
  auto Guarded(TWork&& work) -> decltype(work());
  // Writes the storage file through to the disk.
  void Sync();
  void FinishReplacements();
  bool FinishReplacementsIn(const std::string& folder,
                            std::string_view (*record)(std::string_view, std::string_view));
  // The cell of the file at the path (nil when there is none), checked as asked.
  PCell ReadCellAt(std::string_view path, TCellCheck check);
  // Writes the record in place and commits: the storage's changes reach its file through the
  // journal one commit at a time, so a crash leaves the old record or the new one. (Stores written
  // before the journal replaced records through "<path>tmp" and "<path>new"; FinishReplacements
  // completes what such a store was left with.)
  void ReplaceCellAt(std::string_view path, PConstCell cell);
  bool RemoveEmptyFolders(const std::string& path, int depth);

  std::string FFileName;
  std::unique_ptr<TJournaledFileStream> FStream;
  std::shared_ptr<IZqStructuredStorage> FStorage;
  bool FPackPending = false;
};

}  // namespace kr
