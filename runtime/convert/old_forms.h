// Form stores of the older layout, read by the scenario conversion.
//
// Old stores number forms per class: a resource is addressed by the class id (IDT), the form
// index (IDF) and the configuration name. Two kinds:
//
//   registry (TFROldStoreReg), under the root key K of the program's registry:
//     configuration record  value "<name>_conf" of K, a cell
//     form resource         key "K\<name>\<IDT>", value named by the IDF in decimal, a cell
//   structured storage (TFROldStoreZQSS), one ".stg" file:
//     configuration record  stream "\<name>_conf.kro", one cell
//     form resource         stream "\<name>\<IDT>\<IDF>_res.kro", one cell
//
// A configuration record is a keyed record with "Name", "GUID", "ParentGUID" and "Type" (and,
// in files of the current layout, "Version": a store whose first configuration has a version
// above 0 is no longer of the old layout).
//
// The metadata still lists every old form as a resource of its class: IDF, the numeric UID (the
// resource's entity UID), Name, the form type (Setting1), the form kind (Setting2) and the
// deleted flag; the class's FormCreate, FormModify, FormList and FormSelect name its default old
// forms.
//
// Everything read is checked: a damaged record raises a clear error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/containers/root_object.h"
#include "platform/string_list.h"
#include "storage/forms/form_declarations.h"
#include "storage/structured/journaled_stream.h"
#include "storage/structured/structured_storage.h"

namespace kr {

class TResource;

// The form type and kind an old form resource keeps; an ordinal out of range reads as none.
TFormType OldFormType(const TResource& resource);
TFormKind OldFormKind(const TResource& resource);

class TFROldConfiguration : public TObject {
 public:
  TFROldConfiguration() = default;
  ~TFROldConfiguration() override;
  TFROldConfiguration(const TFROldConfiguration&) = delete;
  TFROldConfiguration& operator=(const TFROldConfiguration&) = delete;

  std::string Name;
  std::string GUID;
  std::string ParentGUID;
  std::int32_t Type = 0;
  // Only in records of the current layout; 0 in old ones.
  std::int32_t Version = 0;

  // Reads a configuration record (the cell stays the caller's; nil reads as empty). A damaged
  // record raises and leaves the object as it was.
  void LoadFromRecord(PConstCell cell);
  PCell SaveToRecord() const;

  // The parent owns its children.
  TFROldConfiguration* Parent() const { return FParent; }
  TFROldConfiguration* AddChild(std::unique_ptr<TFROldConfiguration> child);
  int ChildCount() const { return static_cast<int>(FChildren.size()); }
  TFROldConfiguration* ChildAt(int index) const {
    return FChildren.at(static_cast<std::size_t>(index)).get();
  }

 private:
  TFROldConfiguration* FParent = nullptr;
  std::vector<std::unique_ptr<TFROldConfiguration>> FChildren;
};

class TFROldStoreCustom : public TObject {
 public:
  ~TFROldStoreCustom() override;

  // Cells passed in stay the caller's; cells handed out are the caller's.
  virtual void WriteRes(std::int32_t idt, std::int32_t idf, std::string_view conf,
                        PConstCell cell) = 0;
  // Nil when absent.
  virtual PCell ReadRes(std::int32_t idt, std::int32_t idf, std::string_view conf) = 0;
  virtual void DeleteRes(std::int32_t idt, std::int32_t idf, std::string_view conf) = 0;
  virtual bool ResExists(std::int32_t idt, std::int32_t idf, std::string_view conf) = 0;
  // Adds the names of the configurations held.
  virtual void ListConfigurations(plat::TStringList& list) = 0;
  // Nil when the store has no record of that name.
  virtual std::unique_ptr<TFROldConfiguration> ReadConfiguration(std::string_view name) = 0;
  virtual void WriteConfiguration(const TFROldConfiguration& configuration) = 0;
  virtual void DeleteConfiguration(std::string_view name) = 0;
};

// A configuration name names registry keys and storage folders: 1 to 255 characters, none of
// them "_", "\", "/" or a control character; others raise "Недопустимое имя конфигурации".
void CheckOldConfigurationName(std::string_view name);

class TFROldStoreReg : public TFROldStoreCustom {
 public:
  // The root key K below the registry's root.
  explicit TFROldStoreReg(std::string rootKey);

  void WriteRes(std::int32_t idt, std::int32_t idf, std::string_view conf,
                PConstCell cell) override;
  PCell ReadRes(std::int32_t idt, std::int32_t idf, std::string_view conf) override;
  void DeleteRes(std::int32_t idt, std::int32_t idf, std::string_view conf) override;
  bool ResExists(std::int32_t idt, std::int32_t idf, std::string_view conf) override;
  void ListConfigurations(plat::TStringList& list) override;
  std::unique_ptr<TFROldConfiguration> ReadConfiguration(std::string_view name) override;
  void WriteConfiguration(const TFROldConfiguration& configuration) override;
  void DeleteConfiguration(std::string_view name) override;

 private:
  std::string ResKey(std::int32_t idt, std::string_view conf) const;
  std::string FRootKey;
};

class TFROldStoreZQSS : public TFROldStoreCustom {
 public:
  explicit TFROldStoreZQSS(std::string fileName);
  ~TFROldStoreZQSS() override;

  // A file that is a structured storage (a missing or unreadable one is not).
  static bool IsStructuredStorageFile(std::string_view fileName);

  void WriteRes(std::int32_t idt, std::int32_t idf, std::string_view conf,
                PConstCell cell) override;
  PCell ReadRes(std::int32_t idt, std::int32_t idf, std::string_view conf) override;
  void DeleteRes(std::int32_t idt, std::int32_t idf, std::string_view conf) override;
  bool ResExists(std::int32_t idt, std::int32_t idf, std::string_view conf) override;
  void ListConfigurations(plat::TStringList& list) override;
  std::unique_ptr<TFROldConfiguration> ReadConfiguration(std::string_view name) override;
  void WriteConfiguration(const TFROldConfiguration& configuration) override;
  void DeleteConfiguration(std::string_view name) override;

  // Closes the file (flushed); the next operation opens it again.
  void Close();

 private:
  // The open storage; pending deletions are committed first.
  IZqStructuredStorage& Storage();
  PCell ReadCellAt(const std::string& path);
  void WriteCellAt(const std::string& path, PConstCell cell);
  static std::string ResPath(std::int32_t idt, std::int32_t idf, std::string_view conf);

  std::string FFileName;
  std::unique_ptr<TJournaledFileStream> FStream;
  std::shared_ptr<IZqStructuredStorage> FStorage;
  bool FDeletePending = false;
};

}  // namespace kr
