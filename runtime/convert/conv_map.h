// The conversion map of old forms, the redefinition map, the two stepwise corrections of form
// configurations and the operations on one form across configurations.
//
// Old form stores numbered forms per class (class id IDT, form index IDF, numeric UID); the
// conversion gives every old form a GUID and remembers the pair in the conversion map, stored as
// the "conv_map" record of the main form store:
//
//   root  1 NODE, one child per entry in list order: NODE { 1 INT IDT, 2 INT IDF, 3 INT UID,
//                                                         4 GUID form GUID }
//
// A form of a class that redefined an ancestor's form (slot state rrsRedefined) was converted to
// a GUID of its own; correction #2 moves such forms onto the ancestor form's GUID and correction
// #3 re-points the class-level default forms likewise.
//
// Configuration versions ("Version" of a configuration record): 0 old layout, 1 converted, 2
// after correction #2, 3 after correction #3 (the current layout). Versions only grow.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/containers/root_object.h"
#include "storage/forms/form_configurations.h"
#include "storage/forms/form_declarations.h"
#include "storage/forms/form_store.h"

namespace kr {

class TDeclaration;
class TType;

// Entries of the "conv_map" record beyond this count are refused as damaged.
inline constexpr int kMaxConvertMapEntries = 1 << 20;

struct TCVMapRec {
  std::int32_t ClassID = 0;
  std::int32_t OldFormIndex = 0;
  std::int32_t OldFormUID = 0;
  TGUID FormGUID;
};

// Owns its entries; lookups give the first match in list order, nil when none.
class TConvertMap : public TObject {
 public:
  TCVMapRec* Add(std::int32_t classId, std::int32_t index, std::int32_t uid, const TGUID& guid);
  int Count() const { return static_cast<int>(FItems.size()); }
  TCVMapRec* At(int index) const { return FItems.at(static_cast<std::size_t>(index)).get(); }
  TCVMapRec* ByClassIndex(std::int32_t classId, std::int32_t index) const;
  TCVMapRec* ByUID(std::int32_t uid) const;
  TCVMapRec* ByGUID(const TGUID& guid) const;
  void Clear() { FItems.clear(); }
  // True when entries were added since the map was made or loaded: only then has the store's
  // "conv_map" record anything to learn.
  bool Modified() const { return FModified; }
  void MarkSaved() { FModified = false; }

  // Replaces the entries by those of a "conv_map" record (nil reads as empty). A damaged
  // record raises "Повреждена запись формы (conv_map): ..." and leaves the map as it was.
  void LoadFromRecord(PConstCell cell);
  PCell SaveToRecord() const;

 private:
  std::vector<std::unique_ptr<TCVMapRec>> FItems;
  bool FModified = false;
};

// A form that redefines an ancestor's form: its GUID, its map entry and the ancestor form's GUID.
struct TC2MapRec {
  TGUID FormGUID;
  const TCVMapRec* Entry = nullptr;
  TGUID AncestorGUID;
};

class TC2Map : public TObject {
 public:
  void Add(const TC2MapRec& rec) { FItems.push_back(rec); }
  int Count() const { return static_cast<int>(FItems.size()); }
  const TC2MapRec& At(int index) const { return FItems.at(static_cast<std::size_t>(index)); }
  // Nil when the GUID is no redefining form's.
  const TC2MapRec* ByGUID(const TGUID& guid) const;

 private:
  std::vector<TC2MapRec> FItems;
};

// A form record scheduled for deletion.
struct TResDelRec {
  int Kind = kFormRecordDecl;  // kFormRecordDecl, kFormRecordRes, kFormRecordHistory
  TFormKey Key;
};

// The conversion context: one for the whole program, filled again by every conversion run.
struct TCorrectGlobalConf {
  double StartTime = 0;
  std::string UserName;
  // "Scenario.krr" or "ScenarioUser.krr" in the base folder.
  std::string OldStoreFile;
  // "Scenario" or "ScenarioUser": the registry key of the old configurations.
  std::string OldRegKey;
  // The scenario folder joined with "ScenarioDesigner.stg" or "Scenario.stg".
  std::string NewStoreFile;
  // The scenario folder joined with "FormsDesigner" or "Forms".
  std::string FormsFolder;
  // The metadata of the run (not owned); nil outside a run.
  TDeclaration* Declaration = nullptr;
  std::unique_ptr<TFRStoreZQSS> Store;

  // Fills the fields for a designer session or another one; frees a store left from before.
  void Fill(bool designer, const std::string& baseFolder, const std::string& scenarioFolder,
            TDeclaration* declaration);
  // The store over NewStoreFile, made on first use.
  TFRStoreZQSS& MainStore();
  // Frees the store (closing its file).
  void FreeStore();
  // The run's metadata; outside a run the facade's, else the data service's; raises "Нет
  // текущих метаданных" without any.
  TDeclaration& Decl() const;
};

TCorrectGlobalConf& CorrectGlobalConf();

// The types of the declaration in declaration (IDT) order, the conversion's order of classes.
std::vector<TType*> DeclaredTypes(const TDeclaration& declaration);

// The conversion map, made on first use and filled from the main store's "conv_map" record.
TConvertMap& GetConvertMap();
bool ConvertMapLoaded();
// When the map exists: writes the "conv_map" record into the main store (only when entries were
// added, so a run that converted nothing writes nothing) and frees the map.
void SaveConvertMap();
// The same without freeing the map: a step that converted forms records their GUIDs before it
// moves its stores into place, so a later failure or stop of the run does not lose them.
void WriteConvertMap();
// Frees the map without writing it (a failed run).
void FreeConvertMap();

// From the conversion map and the current metadata; log channel "ScenarioCorrectCommon".
std::unique_ptr<TC2Map> BuildRedefinitionMap();

// Every form configuration of the main store (with the unwritten base configuration "Forms" of
// version 1 first when the store has none) and of the "*.stg" stores in the forms folder; each
// bound to its store for the call.
using TConfigurationCallback = std::function<void(TFRConfiguration& configuration)>;
void ForEachConfiguration(const TConfigurationCallback& callback);

// Version 1 to 2 (channel "ScenarioCorrect2") and 2 to 3 (channel "ScenarioCorrect3") over
// every configuration; other versions are left alone.
void ScenarioCorrection2();
void ScenarioCorrection3();

// --- one form across configurations (each configuration bound to its store) ---

// The record of that kind for the key, else the first found with the same GUID in the class's
// direct ancestors (in ancestor order, recursively); nil when none.
PCell FindFormRecordInAncestors(int kind, TFRConfiguration& configuration, const TFormKey& key);
// Copies declaration, resources and (unless withoutHistory) history, each found through the
// ancestors; with withoutHistory a compressed resource is stored decompressed. The target's
// class-level declaration takes the form where the source's names it as a default form.
void CopyFormToConfiguration(TFRConfiguration& source, TFRConfiguration& target,
                             const TFormKey& key, bool withoutHistory);
// Deletes the form's "decl", "res" and "history" records.
void DeleteFormFromConfiguration(TFRConfiguration& configuration, const TFormKey& key);
// Results of CompareFormHistories.
inline constexpr int kHistoryFirstMissing = 0;   // the first has a declaration, no history
inline constexpr int kHistoriesEqual = 1;
inline constexpr int kHistoryFormMissing = 2;    // a configuration has neither
inline constexpr int kHistorySecondShorter = 3;
inline constexpr int kHistoryFirstShorter = 4;
inline constexpr int kHistoriesDiffer = 5;
// 0..5 as above; the first configuration is checked for missing records before the second.
int CompareFormHistories(TFRConfiguration& first, TFRConfiguration& second, const TFormKey& key);
std::unique_ptr<TFormDecl> ReadConfigurationFormDecl(TFRConfiguration& configuration,
                                                     const TFormKey& key);
std::unique_ptr<TFormHistory> ReadConfigurationFormHistory(TFRConfiguration& configuration,
                                                           const TFormKey& key);
// "%s.%s": the class name and the form's caption; the GUID text stands for a form without a
// declaration.
std::string FormFullCaption(TFRConfiguration& configuration, const TFormKey& key);
// Nil when the configuration has no class-level declaration for the class.
std::unique_ptr<TFormTypeDecl> ReadClassFormDecl(TFRConfiguration& configuration,
                                                 std::int32_t classId);
void WriteClassFormDecl(TFRConfiguration& configuration, std::int32_t classId,
                        const TFormTypeDecl& decl);

}  // namespace kr
