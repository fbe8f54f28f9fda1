// Form configurations and the abstract store of form records.
//
// A configuration is a named layer of forms; every configuration but the base one ("Forms") has
// a parent, and a record found in a configuration overrides the same record of its ancestors.
//
// Configuration record: a keyed record (component_saver.h) with the entries
//   "GUID" STR, "Name" STR, "ParentGUID" STR, "Type" INT (0 or 1), "Version" INT
// missing entries read as empty text or 0 (a record without "Version" is of the older layout).
//
// Form key: the type id (IDT, > 0) of the type a form belongs to and the form GUID (not null).
// Form record kinds: 0 "decl" (form_declarations.h), 1 "res" (the form's content, a cell tree,
// plain or compressed, owned by the runtime's form code), 2 "history".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/containers/root_object.h"
#include "platform/string_list.h"

namespace kr {

struct TFormKey {
  std::int32_t TypeID = 0;
  TGUID FormGUID;
};

TFormKey MakeFormKey(std::int32_t typeId, const TGUID& formGuid);
// Raises "Неверный ключ формы" unless the type id is positive and the GUID is not null.
void CheckFormKey(const TFormKey& key);
// Raises "Неверный ключ формы" unless the type id is positive.
void CheckFormTypeID(std::int32_t typeId);
// The form GUID's 16 bytes as 32 upper-case hexadecimal digits in byte order.
std::string FormUID(const TGUID& formGuid);

inline constexpr int kFormRecordDecl = 0;
inline constexpr int kFormRecordRes = 1;
inline constexpr int kFormRecordHistory = 2;
// "decl", "res", "history"; another kind raises "CASE OUT OF RANGE: Kind".
std::string_view FormRecordKindName(int kind);

// The GUID of the base configuration.
inline constexpr std::string_view kBaseConfigurationGUID = "Forms";
inline constexpr std::int32_t kConfigurationVersion = 3;

// A configuration GUID names files and folders of a storage and is found again by the text
// before "_conf.kro": 1 to 255 characters, none of them "_", "\" or a control character.
bool IsValidConfigurationGUID(std::string_view guid);

class TFRStoreCustom;

class TFRConfiguration : public TObject {
 public:
  // Version 3, Type 0.
  TFRConfiguration();
  // Frees the children and takes itself out of its parent.
  ~TFRConfiguration() override;
  TFRConfiguration(const TFRConfiguration&) = delete;
  TFRConfiguration& operator=(const TFRConfiguration&) = delete;

  std::string Name;
  // "Forms" for the base configuration; 32 hexadecimal digits for those the editor makes.
  std::string GUID;
  // Empty only for the base configuration.
  std::string ParentGUID;
  // 0 kept in the main store file, 1 in a file of its own.
  std::int32_t Type = 0;
  std::int32_t Version = kConfigurationVersion;

  // Reads a configuration record (checked; a damaged one raises and leaves the object as it
  // was; `what` names the record in that message). The cell stays the caller's.
  void LoadFromRecord(PConstCell cell, std::string_view what = "conf");
  // A new packed keyed record.
  PCell SaveToRecord() const;

  // Moves the configuration under a parent, which then owns it; nil takes it out of its parent,
  // and whoever calls that owns it from then on (it is not freed).
  void SetParent(TFRConfiguration* parent);
  TFRConfiguration* Parent() const { return FParent; }
  int ChildCount() const { return static_cast<int>(FChildren.size()); }
  // Index from 0; outside the children raises the list index error.
  TFRConfiguration* ChildAt(int index) const;
  void ClearChildren();

  // The store holding this configuration's records (not owned).
  TFRStoreCustom* Store() const { return FStore; }
  void SetStore(TFRStoreCustom* store) { FStore = store; }

 private:
  TFRConfiguration* FParent = nullptr;
  std::vector<std::unique_ptr<TFRConfiguration>> FChildren;
  TFRStoreCustom* FStore = nullptr;
};

// The store of form records. Cells passed in stay the caller's; cells handed out belong to the
// caller. Every record read is checked before it is handed out.
class TFRStoreCustom : public TObject {
 public:
  ~TFRStoreCustom() override;

  virtual void WriteFormRecord(int kind, const TFormKey& key, std::string_view confGUID,
                               PConstCell cell) = 0;
  // Nil when there is no such record.
  virtual PCell ReadFormRecord(int kind, const TFormKey& key, std::string_view confGUID) = 0;
  virtual void DeleteFormRecord(int kind, const TFormKey& key, std::string_view confGUID) = 0;
  virtual bool FormRecordExists(int kind, const TFormKey& key, std::string_view confGUID) = 0;
  // Adds the form UIDs of that kind and type.
  virtual void ListFormRecords(int kind, std::int32_t typeId, plat::TStringList& list,
                               std::string_view confGUID) = 0;
  // Adds the GUIDs of the configurations held.
  virtual void ListConfigurations(plat::TStringList& list) = 0;
  // A new configuration, or nil when the store does not hold it.
  virtual std::unique_ptr<TFRConfiguration> ReadConfiguration(std::string_view guid) = 0;
  virtual void WriteConfiguration(const TFRConfiguration& configuration) = 0;
  // The configuration record and everything in the configuration's folder.
  virtual void DeleteConfiguration(std::string_view guid) = 0;
  virtual PCell ReadClassDecl(std::int32_t typeId, std::string_view confGUID) = 0;
  virtual void WriteClassDecl(std::int32_t typeId, PConstCell cell, std::string_view confGUID) = 0;
  virtual PCell ReadConvMap() = 0;
  virtual void WriteConvMap(PConstCell cell) = 0;
  // Removes empty folders and compacts the file.
  virtual void Pack() = 0;
  // Closes the storage and gives the file's length in whole units of 128 bytes.
  virtual std::int64_t FileSize() = 0;
};

}  // namespace kr
