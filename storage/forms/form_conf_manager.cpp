/*
 * Builds one tree of form configurations out of the main store and the ".stg" files, and passes
 * form-record calls on to the store of the configuration they name. LoadTree fills the stores, the
 * tree under FBase and FActive; later calls find a configuration by walking that tree and then
 * work through its Store(). Parents own their children from FBase down, while FActive and the
 * store pointers in the configurations are plain borrowed pointers. So a configuration has to be
 * freed before its store, and FActive has to move away before its configuration is freed. Adding
 * and deleting keep the tree, the store objects and the files on disk in step.
 */
#include "storage/forms/form_conf_manager.h"

#include <algorithm>
#include <set>
#include <utility>

#include "foundation/base/errors.h"
#include "foundation/files/folders.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/text/string_tools.h"
#include "platform/collation.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/paths.h"

namespace kr {

namespace {

// The log is made on first use, so it does not depend on the order in which static objects of
// other files are built.
const TSysLog& FormResManLog() {
  static const TSysLog log("FormResMan");
  return log;
}

constexpr const char* kBadConfGUID = "Неверный GUID конфигурации";

}  // namespace

// If LoadTree throws, the destructor does not run and the members clean up by themselves, in
// reverse order of declaration. FBase is declared after both store members, so the configurations
// still go before the stores; keep that order in the class.
TFRConfManager::TFRConfManager(std::string mainStoreFile, std::string configurationsFolder)
    : FMainStoreFile(std::move(mainStoreFile)),
      FConfigurationsFolder(std::move(configurationsFolder)) {
  LoadTree();
}

TFRConfManager::~TFRConfManager() {
  FActive = nullptr;
  FBase.reset();  // the configurations before the stores they point at
  FOtherStores.clear();
  FMainStore.reset();
}

void TFRConfManager::LoadTree() {
  // The active configuration is kept as a GUID, since the object itself is freed with the old
  // tree. With no active configuration yet, as during construction, the text is empty and the
  // choice by depth below applies.
  const std::string remembered = FActive ? FActive->GUID : std::string();
  FActive = nullptr;
  if (!FMainStore) FMainStore = std::make_unique<TFRStoreZQSS>(FMainStoreFile);

  std::unique_ptr<TFRConfiguration> base =
      FMainStore->ReadConfiguration(kBaseConfigurationGUID);
  // A main store without a base record gets one written at once, so the tree has a root to grow
  // from.
  if (!base) {
    base = std::make_unique<TFRConfiguration>();
    base->Name = "Базовая";
    base->GUID = std::string(kBaseConfigurationGUID);
    base->Type = 0;
    FMainStore->WriteConfiguration(*base);
  }
  // The base is made a root in memory whatever its record says about a parent; the record itself
  // is not rewritten here.
  base->ParentGUID.clear();
  base->SetStore(FMainStore.get());
  base->ClearChildren();
  // The old tree goes first, because its configurations hold plain pointers to the stores cleared
  // on the next line.
  FBase.reset();
  FOtherStores.clear();
  FBase = std::move(base);

  // Collect, in order: the main store's configurations, then those of each configuration file.
  std::vector<std::unique_ptr<TFRConfiguration>> collected;
  // Starts with the base GUID, so no collected configuration can share it; the base has been read
  // separately above.
  std::set<std::string> seen{std::string(kBaseConfigurationGUID)};
  auto collect = [&](TFRStoreZQSS& store) {
    plat::TStringList guids;
    store.ListConfigurations(guids);
    for (int i = 0; i < guids.Count(); ++i) {
      const std::string& guid = guids.Strings(i);
      if (guid == kBaseConfigurationGUID) continue;
      // A listed GUID the store cannot deliver is passed over before it enters the seen set, so a
      // readable configuration with the same GUID in a later store can still be taken.
      std::unique_ptr<TFRConfiguration> configuration = store.ReadConfiguration(guid);
      if (!configuration) continue;
      if (!seen.insert(guid).second) {
        FormResManLog().WriteFmt("Конфигурация %s в %s пропущена: такой GUID уже есть",
                                 {guid, store.FileName()});
        continue;
      }
      configuration->SetStore(&store);
      collected.push_back(std::move(configuration));
    }
  };
  // The main store is collected first, so on a duplicate GUID its configuration wins over one from
  // a file.
  collect(*FMainStore);
  if (!FConfigurationsFolder.empty() && plat::DirectoryExists(FConfigurationsFolder)) {
    plat::TStringList files;
    FindFilesByMask(JoinPath(FConfigurationsFolder, "*.stg"), false, files);
    for (int i = 0; i < files.Count(); ++i) {
      const std::string& file = files.Strings(i);
      // The main store may itself lie in this folder under a matching name. It has been collected
      // already, and opening it again would only yield duplicates.
      if (file == FMainStoreFile) continue;
      // Only the path check is covered by the try. An error while opening or reading a store is
      // not caught here and ends the whole load.
      try {
        plat::ConfinePath(FConfigurationsFolder, file);
      } catch (const plat::EInOutError& e) {
        FormResManLog().Write("Файл конфигурации пропущен: " + e.Message);
        continue;
      }
      if (!CreateStructuredStorage()->IsStructuredStorage(file)) continue;
      // The list holds pointers to the stores, so a store keeps its address when the list grows
      // and the configurations can point at it.
      FOtherStores.push_back(std::make_unique<TFRStoreZQSS>(file));
      collect(*FOtherStores.back());
    }
  }

  // Build the tree from the base down. GUIDs are unique here, so taking every configuration
  // that names a parent, in collection order, gives the same tree as taking them one by one.
  std::vector<TFRConfiguration*> pending{FBase.get()};
  // Each round takes one parent and moves its children out of the collected list. A taken slot
  // becomes null, so a configuration is attached once and the loop ends. Two configurations that
  // name each other as parent are never reached from the base and stay behind in the list.
  while (!pending.empty()) {
    TFRConfiguration* parent = pending.back();
    pending.pop_back();
    std::vector<TFRConfiguration*> children;
    for (auto& item : collected) {
      if (!item || item->ParentGUID != parent->GUID) continue;
      TFRConfiguration* child = item.release();
      child->SetParent(parent);
      children.push_back(child);
    }
    // Pushed in reverse, so the first child is the next one taken from the back and the walk stays
    // depth-first in child order.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  collected.clear();  // frees the configurations whose parent never turned up

  if (!remembered.empty()) FActive = ConfigurationByGUID(remembered);
  if (!FActive) {
    // The deepest configuration of type 1, the first met at the greatest depth.
    int bestDepth = -1;
    std::vector<std::pair<TFRConfiguration*, int>> stack{{FBase.get(), 0}};
    while (!stack.empty()) {
      auto [configuration, depth] = stack.back();
      stack.pop_back();
      // The strict comparison keeps the first one met at a given depth. With type 1 configurations
      // A at depth 1, then B and C at depth 2, the depth goes from -1 to 1 to 2; B is chosen and C
      // does not replace it.
      if (configuration->Type == 1 && depth > bestDepth) {
        FActive = configuration;
        bestDepth = depth;
      }
      // Children go on the stack last to first, so they come off in their own order, which decides
      // which one counts as the first met.
      for (int i = configuration->ChildCount() - 1; i >= 0; --i)
        stack.emplace_back(configuration->ChildAt(i), depth + 1);
    }
  }
  if (!FActive) FActive = FBase.get();
}

// The result is a snapshot of plain pointers, valid until a configuration is deleted. Callers that
// change the tree have to fetch it again.
std::vector<TFRConfiguration*> TFRConfManager::AllConfigurations() const {
  std::vector<TFRConfiguration*> result;
  if (!FBase) return result;
  std::vector<TFRConfiguration*> stack{FBase.get()};
  while (!stack.empty()) {
    TFRConfiguration* configuration = stack.back();
    stack.pop_back();
    result.push_back(configuration);
    for (int i = configuration->ChildCount() - 1; i >= 0; --i)
      stack.push_back(configuration->ChildAt(i));
  }
  return result;
}

// For an empty GUID the view is pointed at the active configuration's own text, which stays alive
// during the search.
TFRConfiguration* TFRConfManager::ConfigurationByGUID(std::string_view guid) const {
  if (guid.empty()) {
    if (!FActive) return nullptr;
    guid = FActive->GUID;
  }
  for (TFRConfiguration* configuration : AllConfigurations())
    if (configuration->GUID == guid) return configuration;
  return nullptr;
}

TFRConfiguration* TFRConfManager::ConfigurationByName(std::string_view name) const {
  const std::string_view wanted = TrimBlanks(name);
  for (TFRConfiguration* configuration : AllConfigurations())
    if (plat::AnsiSameText(TrimBlanks(configuration->Name), wanted)) return configuration;
  return nullptr;
}

// The lookup for callers that cannot go on without a configuration: it returns a valid pointer or
// raises.
TFRConfiguration* TFRConfManager::CheckedConfiguration(std::string_view guid) const {
  TFRConfiguration* configuration = ConfigurationByGUID(guid);
  if (!configuration) RaiseError(kBadConfGUID);
  return configuration;
}

// The field is set before the event, so a handler that asks for the active configuration sees the
// new one. The event is called even when the same configuration is set again.
void TFRConfManager::ChangeActive(TFRConfiguration* configuration) {
  FActive = configuration;
  if (FOnChange) FOnChange(*this);
}

void TFRConfManager::SetActiveConfiguration(TFRConfiguration* configuration) {
  // The pointer is compared by address with those in the tree and not followed until it has been
  // found there.
  const std::vector<TFRConfiguration*> all = AllConfigurations();
  if (!configuration || std::find(all.begin(), all.end(), configuration) == all.end())
    RaiseError(kBadConfGUID);
  ChangeActive(configuration);
}

namespace {

// A stored name is a zero-terminated text: a NUL inside would make a record that no load reads.
void CheckConfigurationName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) {
    RaiseErrorFmt("Недопустимое имя конфигурации \"%s\"", {plat::ShortName(name)});
  }
}

}  // namespace

std::string TFRConfManager::ConfigurationFileName(std::string_view name) const {
  // The file name keeps the configuration's name as far as the system allows: characters a file
  // name cannot hold become "_", and a long name is cut so that the name with its copy number
  // fits the system's limit (three bytes per character at most).
  constexpr std::size_t kMaxStem = 80;
  std::string safe(name.substr(0, kMaxStem));
  // NUL is tested on its own because the list of characters is a zero-terminated literal and
  // cannot contain it. A name such as "a/b:c" gives "a_b_c.stg".
  for (char& c : safe)
    if (c == '\0' || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  // A planted link in the folder is never written through.
  return plat::ConfinePath(FConfigurationsFolder,
                           FreeFileName(JoinPath(FConfigurationsFolder, safe + ".stg"), false));
}

TFRConfiguration* TFRConfManager::AddConfiguration(
    std::unique_ptr<TFRConfiguration> configuration) {
  if (!configuration) RaiseError(kBadConfGUID);
  // An empty GUID means the active configuration in this lookup, so it is refused here as already
  // present.
  if (ConfigurationByGUID(configuration->GUID)) RaiseError("Конфигурация с таким GUID уже есть");
  if (!IsValidConfigurationGUID(configuration->GUID))
    RaiseError("Недопустимый GUID конфигурации");
  // This has to come before the parent lookup, where an empty GUID would quietly pick the active
  // configuration as the parent.
  if (configuration->ParentGUID.empty()) RaiseError("Вторая базовая конфигурация не возможна");
  TFRConfiguration* parent = ConfigurationByGUID(configuration->ParentGUID);
  if (!parent) RaiseError("Неверный GUID родительской конфигурации");
  if (configuration->Type != 0 && configuration->Type != 1)
    RaiseError("Неверный тип конфигурации");
  CheckConfigurationName(configuration->Name);

  // All checks are done by now, so a refusal above leaves the tree and the files untouched. From
  // SetParent on the parent owns the object and only the plain pointer is kept.
  TFRConfiguration* added = configuration.release();
  added->SetParent(parent);
  std::string newFile;
  try {
    if (added->Type == 0) {
      added->SetStore(FMainStore.get());
      FMainStore->WriteConfiguration(*added);
    } else {
      if (!plat::ForceDirectories(FConfigurationsFolder))
        RaiseErrorFmt("Не удалось создать папку %s", {FConfigurationsFolder});
      // From here on newFile is not empty, which tells the handler below that a store and a file
      // may have to be removed.
      newFile = ConfigurationFileName(added->Name);
      FOtherStores.push_back(std::make_unique<TFRStoreZQSS>(newFile));
      added->SetStore(FOtherStores.back().get());
      FOtherStores.back()->WriteConfiguration(*added);
    }
  } catch (...) {
    // The configuration is freed before its store, and the store object before the file is
    // deleted. The handler looks the store up by file name because the failure may have come
    // before the store was added.
    delete added;  // leaves its parent
    if (!newFile.empty()) {
      auto it = std::find_if(FOtherStores.begin(), FOtherStores.end(),
                             [&](const auto& store) { return store->FileName() == newFile; });
      if (it != FOtherStores.end()) FOtherStores.erase(it);
      plat::DeleteFile(newFile);
    }
    throw;
  }
  return added;
}

void TFRConfManager::ChangeConfiguration(std::string_view guid) {
  TFRConfiguration* configuration = CheckedConfiguration(guid);
  if (configuration == FBase.get()) RaiseError("Базовую конфигурацию изменять нельзя");
  // A refused name leaves the stored record as it was, although the object in the tree still
  // carries the new name.
  CheckConfigurationName(configuration->Name);
  configuration->Store()->WriteConfiguration(*configuration);
}

// Called after a configuration has left the tree, since one still there would count as a user of
// the store. Pointers to the main store or to an unknown store are ignored.
void TFRConfManager::ReleaseStoreIfUnused(TFRStoreCustom* store) {
  if (store == FMainStore.get()) return;
  auto it = std::find_if(FOtherStores.begin(), FOtherStores.end(),
                         [&](const auto& other) { return other.get() == store; });
  if (it == FOtherStores.end()) return;
  for (TFRConfiguration* configuration : AllConfigurations())
    if (configuration->Store() == store) return;
  // The file may also hold configurations that were left out of the tree, such as duplicates or
  // those without a parent. The file is then kept, so their records are not lost.
  plat::TStringList left;
  store->ListConfigurations(left);
  if (left.Count() > 0) return;
  // The name is copied because erasing the entry destroys the store that holds it.
  const std::string file = (*it)->FileName();
  FOtherStores.erase(it);
  plat::DeleteFile(file);
}

void TFRConfManager::DeleteOne(TFRConfiguration* configuration) {
  // The pointer is saved because it is needed after the configuration is freed. The record is
  // deleted first, so if that fails the object is still in the tree.
  TFRStoreCustom* store = configuration->Store();
  store->DeleteConfiguration(configuration->GUID);
  // The active configuration never points at a freed one: it falls back to the parent.
  if (FActive == configuration) FActive = configuration->Parent();
  delete configuration;  // leaves its parent
  ReleaseStoreIfUnused(store);
}

void TFRConfManager::DeleteConfiguration(std::string_view guid) {
  TFRConfiguration* configuration = CheckedConfiguration(guid);
  if (configuration == FBase.get()) RaiseError("Базовую конфигурацию удалять нельзя");

  // Children before their parent, the last child first: the reverse of the pre-order.
  std::vector<TFRConfiguration*> order;
  // For A with children B and C the list becomes A, B, C and is deleted as C, B, A. Each DeleteOne
  // therefore gets a configuration whose children are already gone.
  std::vector<TFRConfiguration*> stack{configuration};
  while (!stack.empty()) {
    TFRConfiguration* item = stack.back();
    stack.pop_back();
    order.push_back(item);
    for (int i = item->ChildCount() - 1; i >= 0; --i) stack.push_back(item->ChildAt(i));
  }
  // FActive may move up several times during the loop, for example from C to A and then to A's
  // parent. Comparing with the value from before gives one event for the whole deletion.
  TFRConfiguration* const activeBefore = FActive;
  try {
    for (auto it = order.rbegin(); it != order.rend(); ++it) DeleteOne(*it);
  } catch (...) {
    // What was deleted before the failure stays deleted, so listeners still have to hear of a
    // changed active configuration before the error goes on.
    if (FActive != activeBefore && FOnChange) FOnChange(*this);
    throw;
  }
  if (FActive != activeBefore && FOnChange) FOnChange(*this);
}

PCell TFRConfManager::ReadFormRecord(int kind, const TFormKey& key, std::string_view guid) {
  TFRConfiguration* configuration = CheckedConfiguration(guid);
  // The configuration's own GUID is passed on, as the argument may be empty. Only this one
  // configuration is read; ancestors are not searched.
  return configuration->Store()->ReadFormRecord(kind, key, configuration->GUID);
}

void TFRConfManager::WriteFormRecord(int kind, const TFormKey& key, std::string_view guid,
                                     PConstCell cell) {
  TFRConfiguration* configuration = ConfigurationByGUID(guid);
  // A form may still be open when its configuration is deleted, so a late save is logged and
  // dropped instead of raising.
  if (!configuration) {
    FormResManLog().Write("Сохранение формы проигнорировано, т.к. её конфигурация была удалена");
    return;
  }
  configuration->Store()->WriteFormRecord(kind, key, configuration->GUID, cell);
}

void TFRConfManager::DeleteFormRecord(int kind, const TFormKey& key, std::string_view guid) {
  TFRConfiguration* configuration = CheckedConfiguration(guid);
  configuration->Store()->DeleteFormRecord(kind, key, configuration->GUID);
}

void TFRConfManager::ListFormRecords(int kind, std::int32_t typeId, std::string_view guid,
                                     plat::TStringList& list) {
  TFRConfiguration* configuration = CheckedConfiguration(guid);
  configuration->Store()->ListFormRecords(kind, typeId, list, configuration->GUID);
}

void TFRConfManager::ListFormRecordsInherited(int kind, std::int32_t typeId,
                                              std::string_view guid, plat::TStringList& list) {
  // Walking from the nearest configuration upwards makes the first entry win. If a child holds X
  // and its parent X and Y, X is listed with the child and Y with the parent. UIDs the caller's
  // list already had also count as taken.
  for (TFRConfiguration* configuration = CheckedConfiguration(guid); configuration;
       configuration = configuration->Parent()) {
    plat::TStringList own;
    configuration->Store()->ListFormRecords(kind, typeId, own, configuration->GUID);
    for (int i = 0; i < own.Count(); ++i)
      if (list.IndexOf(own.Strings(i)) < 0) list.AddObject(own.Strings(i), configuration);
  }
}

void TFRConfManager::WriteClassDecl(std::int32_t typeId, PConstCell cell) {
  // The empty GUID stands for the active configuration, so a missing one raises here.
  TFRConfiguration* active = CheckedConfiguration({});
  active->Store()->WriteClassDecl(typeId, cell, active->GUID);
}

}  // namespace kr
