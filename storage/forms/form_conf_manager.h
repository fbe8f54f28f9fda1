// The tree of form configurations with the active one, over the main form store and the
// configuration files of a configurations folder.
//
// The base configuration ("Forms") and the configurations of type 0 live in the main store
// file; each configuration of type 1 lives in a ".stg" file of its own in the configurations
// folder. Loading collects the configurations of the main store (in root-folder order) and of
// every structured storage "*.stg" of the folder (in listing order), and builds the tree from the
// base down: each configuration becomes a child of the configuration its ParentGUID names.
// Configurations whose parent never turns up, and later ones with a GUID already met, are left
// out. A ".stg" entry that is a link leading out of the folder (or to nothing) is skipped with a
// line on "FormResMan"; a new configuration file is named after the configuration (characters a
// file name cannot hold, NUL included, as "_"; at most 80 characters) and never made through a
// link. A configuration name with a NUL byte is refused when added or changed: no load could read
// it back.
//
// Every operation that takes a configuration GUID treats an empty GUID as the active
// configuration's and raises "Неверный GUID конфигурации" when no configuration has it (writing
// a form record only logs that on "FormResMan").
//
// The active configuration is always one of the tree. Deleting it, or one of its ancestors,
// makes the nearest surviving ancestor active (the change event is called).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/containers/root_object.h"
#include "platform/string_list.h"
#include "storage/forms/form_configurations.h"
#include "storage/forms/form_store.h"

namespace kr {

class TFRConfManager : public TObject {
 public:
  using TChangeEvent = std::function<void(TFRConfManager& sender)>;

  // Loads the tree; a new main store gets the base configuration ("Базовая", "Forms", type 0).
  // The active configuration becomes the deepest configuration of type 1 (the first met at the
  // greatest depth, children in order), else the base. A failure frees what was made and
  // passes on.
  TFRConfManager(std::string mainStoreFile, std::string configurationsFolder);
  ~TFRConfManager() override;
  TFRConfManager(const TFRConfManager&) = delete;
  TFRConfManager& operator=(const TFRConfManager&) = delete;

  TFRConfiguration* BaseConfiguration() const { return FBase.get(); }
  TFRConfiguration* ActiveConfiguration() const { return FActive; }
  TFRStoreZQSS* MainStore() const { return FMainStore.get(); }
  int OtherStoreCount() const { return static_cast<int>(FOtherStores.size()); }
  const std::string& MainStoreFile() const { return FMainStoreFile; }
  const std::string& ConfigurationsFolder() const { return FConfigurationsFolder; }

  // Empty GUID: the active configuration's. Nil when absent.
  TFRConfiguration* ConfigurationByGUID(std::string_view guid) const;
  // Trimmed names compared without regard to letter case; the base first, then depth-first.
  TFRConfiguration* ConfigurationByName(std::string_view name) const;

  // The configuration must be one of the tree. Calls the change event.
  void SetActiveConfiguration(TFRConfiguration* configuration);
  void SetOnChange(TChangeEvent handler) { FOnChange = std::move(handler); }

  // Adds the configuration below the one its ParentGUID names (the tree takes it over) and
  // writes its record: type 0 into the main store, type 1 into a new file of the configurations
  // folder named after it. A refused or failed add leaves nothing behind.
  TFRConfiguration* AddConfiguration(std::unique_ptr<TFRConfiguration> configuration);
  // Writes the configuration's record again after the caller changed its fields.
  void ChangeConfiguration(std::string_view guid);
  // Deletes the configuration with its descendants (last child first) and their records; a
  // configuration file left without configurations is deleted.
  void DeleteConfiguration(std::string_view guid);

  PCell ReadFormRecord(int kind, const TFormKey& key, std::string_view guid);
  void WriteFormRecord(int kind, const TFormKey& key, std::string_view guid, PConstCell cell);
  void DeleteFormRecord(int kind, const TFormKey& key, std::string_view guid);
  void ListFormRecords(int kind, std::int32_t typeId, std::string_view guid,
                       plat::TStringList& list);
  // From the configuration up to the base: each form UID not yet in the list is added with the
  // configuration that holds it as its object (the nearest one wins).
  void ListFormRecordsInherited(int kind, std::int32_t typeId, std::string_view guid,
                                plat::TStringList& list);
  // The active configuration's class-level declaration.
  void WriteClassDecl(std::int32_t typeId, PConstCell cell);

  // The file name a configuration of type 1 gets: the folder joined with the name, every
  // character that file names may not hold (" * / : < > ? \ |) made an underscore, ".stg";
  // then made unique.
  std::string ConfigurationFileName(std::string_view name) const;

 private:
  void LoadTree();
  TFRConfiguration* CheckedConfiguration(std::string_view guid) const;
  // Pre-order over the whole tree, children in order.
  std::vector<TFRConfiguration*> AllConfigurations() const;
  void ChangeActive(TFRConfiguration* configuration);
  void DeleteOne(TFRConfiguration* configuration);
  void ReleaseStoreIfUnused(TFRStoreCustom* store);

  std::string FMainStoreFile;
  std::string FConfigurationsFolder;
  std::unique_ptr<TFRStoreZQSS> FMainStore;
  std::vector<std::unique_ptr<TFRStoreZQSS>> FOtherStores;
  std::unique_ptr<TFRConfiguration> FBase;
  TFRConfiguration* FActive = nullptr;
  TChangeEvent FOnChange;
};

}  // namespace kr
