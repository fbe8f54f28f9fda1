// Takes arbitrary bytes as a stored entity tree record (a packed cell tree, as a form store, a file
// or the clipboard hands it over) and loads it without views into a session with a few entity
// classes: a form with a data-source directory, a plain entity and one that keeps a GUID, with
// user actions of one class. Loading must end in a tree or a clean error; whatever tree comes
// out must save, and its record must load again without errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "runtime/scenario/entity_tree_record.h"
#include "runtime/scenario/scenario_entity.h"
#include "ui/actions/kr_action.h"
#include "fuzz_support.h"

using namespace kr;

namespace {

class TFuzzDirectory;

class TFuzzDataSource : public TScenarioDataSource {
 public:
  TFuzzDataSource() { FChange = new TSignal(this); }
  ~TFuzzDataSource() override;
  TFuzzDirectory* Directory = nullptr;
  TSignal& ChangeSignal() override { return *FChange; }
  int DirectoryIndex() const override { return Index; }
  void SetLoading(bool) override {}
  void RefreshLinks() override {}
  void SaveToRecord(TObjMaker& maker) override { maker.WriteString(1, FName); }
  void LoadFromRecord(TObjMaker& maker) override { FName = maker.ReadString(1); }
  std::string DataSourceName() const override { return FName; }
  PCell ClassAddressCell() const override { return StringToCell(FName); }
  bool IsListSource() const override { return false; }
  std::string DataSourceCaption() const override { return FName; }
  int Index = 0;

 private:
  TSignal* FChange;
  std::string FName;
};

class TFuzzDirectory : public TScenarioDSDirectory {
 public:
  ~TFuzzDirectory() override {
    for (TScenarioDataSource* s : FSources) static_cast<TFuzzDataSource*>(s)->Directory = nullptr;
  }
  void RegisterDataSource(TScenarioDataSource* source, bool) override {
    auto* fuzz = static_cast<TFuzzDataSource*>(source);
    fuzz->Index = static_cast<int>(FSources.size()) + 1;
    fuzz->Directory = this;
    FSources.push_back(source);
  }
  void Forget(TScenarioDataSource* source) { std::erase(FSources, source); }
  int DataSourceCount() const override { return static_cast<int>(FSources.size()); }
  TScenarioDataSource* DataSourceAt(int index) const override { return FSources.at(index); }
  TScenarioDataSource* FindByIndex(int index) const override {
    for (TScenarioDataSource* s : FSources) {
      if (s->DirectoryIndex() == index) return s;
    }
    return nullptr;
  }
  TScenarioDataSource* FindByReference(const std::string& name, PConstCell,
                                       bool) const override {
    for (TScenarioDataSource* s : FSources) {
      if (s->DataSourceName() == name) return s;
    }
    return nullptr;
  }

 private:
  // The sources are the entities'; a freed source leaves the directory.
  std::vector<TScenarioDataSource*> FSources;
};

TFuzzDataSource::~TFuzzDataSource() {
  if (Directory) Directory->Forget(this);
}

class TFuzzSession : public IEntitySession {
 public:
  plat::TComponent* EntityOwner() override { return &Owner; }
  std::string EntityUserName() const override { return "fuzz"; }
  bool IsRunMode() const override { return RunMode; }
  TSignal& ModeChangedSignal() override { return ModeSignal; }
  TScenarioSelection* Selection() override { return nullptr; }
  void SelectEntity(TScenarioEntity*, plat::TPoint, plat::TPoint) override {}
  std::unique_ptr<TScenarioDataSource> CreateDataSource() override {
    return std::make_unique<TFuzzDataSource>();
  }
  void ShowLoadNotice(const std::string&) override { ++Notices; }
  bool RunMode = false;
  int Notices = 0;
  TSignal ModeSignal;
  plat::TComponent Owner;  // last: its entities go first
};

class TFuzzEntity : public TScenarioEntity {
 public:
  KR_CLASS(TFuzzEntity, TScenarioEntity)
  KR_PUBLISHED(TFuzzEntity, TScenarioEntity,
               plat::StringProp<&TFuzzEntity::Caption, &TFuzzEntity::Caption>("Caption"))
  explicit TFuzzEntity(plat::TComponent* owner = nullptr) : TScenarioEntity(owner) {}
  bool IsInEditOrder() const override { return true; }
  std::string Caption;
};

class TFuzzForm : public TFuzzEntity {
 public:
  KR_CLASS(TFuzzForm, TFuzzEntity)
  explicit TFuzzForm(plat::TComponent* owner = nullptr) : TFuzzEntity(owner) {
    SetDirectory(std::make_unique<TFuzzDirectory>());
    SetStateBits(kEntityForm, true);
  }
  bool IsInEditOrder() const override { return false; }
};

class TFuzzGuidEntity : public TFuzzEntity {
 public:
  KR_CLASS(TFuzzGuidEntity, TFuzzEntity)
  explicit TFuzzGuidEntity(plat::TComponent* owner = nullptr) : TFuzzEntity(owner) {
    SetOptions(kEntityKeepGuid | kEntityFollowDataSource);
  }
};

class TFuzzAction : public TKRAction {
 public:
  KR_CLASS(TFuzzAction, TKRAction)
  explicit TFuzzAction(plat::TComponent* owner = nullptr) : TKRAction(owner) {}
  void SaveToMaker(TObjMaker& maker) override { maker.WriteString(1, Caption()); }
  void LoadFromMaker(TObjMaker& maker) override { SetCaption(maker.ReadString(1)); }
};

void RegisterClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterScenarioEntityClasses({&TFuzzEntity::ClassInfo(), &TFuzzForm::ClassInfo(),
                                   &TFuzzGuidEntity::ClassInfo()});
    ActionClassList().RegisterClasses({&TFuzzAction::ClassInfo()});
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5 || size > kMaxCellSize) return 0;
  RegisterClasses();
  // The first byte chooses the load: clipboard record, run mode, a form to paste into.
  const std::uint8_t mode = data[0];
  ++data;
  --size;
  TCellHolder cell = fuzz::InputAsTreeCell(data, size);
  try {
    CheckCellTreeBlock(cell.get(), CellSize(cell.get()));
  } catch (const std::exception&) {
    return 0;
  }

  TFuzzSession session;
  session.RunMode = (mode & 2) != 0;
  const std::uint8_t loadFlags = kLoadNoViews | ((mode & 1) ? kLoadClipboard : 0);
  TFuzzForm* target = nullptr;
  if (mode & 4) {
    target = new TFuzzForm(&session.Owner);
    target->SetSession(&session);
  }
  TCustomScenarioEntity* root = nullptr;
  try {
    TObjMaker maker(TObjMaker::CreateOn, cell.get(), false);
    std::uint8_t errors = 0;
    root = LoadEntity(maker, nullptr, errors, loadFlags, nullptr, target, &session);
  } catch (const std::exception&) {
    return 0;
  }
  // A loaded tree saves, and its record loads again cleanly.
  TObjMaker saved(TObjMaker::CreateNew);
  SaveEntity(saved, root, (mode & 1) ? kSaveClipboard : 0);
  TCellHolder record(saved.DetachTree(true));
  TObjMaker again(TObjMaker::CreateOn, record.get(), false);
  std::uint8_t errors = 0;
  const int notices = session.Notices;
  TCustomScenarioEntity* copy =
      LoadEntity(again, nullptr, errors, loadFlags, nullptr, target, &session);
  if (errors != 0 || session.Notices != notices) std::abort();
  FreeEntity(copy);
  FreeEntity(root);
  return 0;
}
