// Scenario entities and their tree record over a fake session and fake data sources: round trips
// of trees, damaged records, edit order, links between siblings, unique names, per-user settings,
// clipboard copies finding their data source, user actions and action references, design-menu
// kinds and the designer's selection.
#include "runtime/client/app_signals.h"
#include "runtime/scenario/scenario_entity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/registry/config_store.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/scenario/entity_tree_record.h"
#include "runtime/runtime_start.h"
#include "shell_fixture.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/panel.h"

namespace kr::test {
namespace {

// --- Fakes of the layers above -------------------------------------------------------------------

class TFakeDataSource : public TScenarioDataSource {
 public:
  explicit TFakeDataSource(std::string name = {}, bool list = false)
      : Name(std::move(name)), FList(list) {
    FChange = new TSignal(this);
  }
  TSignal& ChangeSignal() override { return *FChange; }
  int DirectoryIndex() const override { return Index; }
  void SetLoading(bool loading) override { Loading = loading; }
  void RefreshLinks() override { ++Refreshed; }
  void SaveToRecord(TObjMaker& maker) override { maker.WriteString(1, Name); }
  void LoadFromRecord(TObjMaker& maker) override { Name = maker.ReadString(1); }
  std::string DataSourceName() const override { return Name; }
  PCell ClassAddressCell() const override { return StringToCell("class:" + Name); }
  bool IsListSource() const override { return FList; }
  std::string DataSourceCaption() const override { return "Источник " + Name; }

  std::string Name;
  int Index = 0;
  bool Loading = false;
  int Refreshed = 0;

 private:
  TSignal* FChange;
  bool FList;
};

class TFakeDirectory : public TScenarioDSDirectory {
 public:
  void RegisterDataSource(TScenarioDataSource* source, bool freshIndex) override {
    auto* fake = static_cast<TFakeDataSource*>(source);
    if (freshIndex || fake->Index == 0) fake->Index = static_cast<int>(FSources.size()) + 1;
    FSources.push_back(fake);
  }
  int DataSourceCount() const override { return static_cast<int>(FSources.size()); }
  TScenarioDataSource* DataSourceAt(int index) const override { return FSources.at(index); }
  TScenarioDataSource* FindByIndex(int index) const override {
    for (TFakeDataSource* s : FSources) {
      if (s->Index == index) return s;
    }
    return nullptr;
  }
  TScenarioDataSource* FindByReference(const std::string& name, PConstCell classAddress,
                                       bool list) const override {
    for (TFakeDataSource* s : FSources) {
      TCellHolder address(s->ClassAddressCell());
      if (s->DataSourceName() == name && SameCell(address.get(), classAddress) &&
          s->IsListSource() == list) {
        return s;
      }
    }
    return nullptr;
  }
  std::vector<TFakeDataSource*> FSources;
};

class TFakeSession : public IEntitySession {
 public:
  plat::TComponent* EntityOwner() override { return &Owner; }
  std::string EntityUserName() const override { return "ivan"; }
  bool IsRunMode() const override { return RunMode; }
  TSignal& ModeChangedSignal() override { return ModeSignal; }
  TScenarioSelection* Selection() override { return &Sel; }
  void SelectEntity(TScenarioEntity* entity, plat::TPoint, plat::TPoint) override {
    Clicked.push_back(entity);
  }
  std::unique_ptr<TScenarioDataSource> CreateDataSource() override {
    return std::make_unique<TFakeDataSource>();
  }
  void ShowLoadNotice(const std::string& text) override { Notices.push_back(text); }

  bool RunMode = true;
  std::vector<std::string> Notices;
  std::vector<TScenarioEntity*> Clicked;
  TSignal ModeSignal;
  TScenarioSelection Sel;
  // Declared last so that the entities go first, while the rest of the session still stands.
  plat::TComponent Owner;
};

// --- Entity classes of the tests ---------------------------------------------------------------

// A field-like entity with a panel of its own inside its parent's panel.
class TTestEntity : public TScenarioEntity {
 public:
  KR_CLASS(TTestEntity, TScenarioEntity)
  KR_PUBLISHED(TTestEntity, TScenarioEntity,
               plat::StringProp<&TTestEntity::Caption, &TTestEntity::Caption>("Caption"))
  explicit TTestEntity(plat::TComponent* owner = nullptr) : TScenarioEntity(owner) {}

  void CreateView() override {
    TScenarioEntity::CreateView();
    auto* panel = new TKRCustomPanel(this);
    panel->SetOptions(panel->Options() | poDesignSelectable);
    if (TKRCustomPanel* host = GetParentClientPanel()) panel->SetParent(host);
    SetControl(panel);
  }
  bool IsInEditOrder() const override { return true; }
  int GetContainerKind() const override { return ContainerKind; }
  TKRCustomPanel* Panel() const { return dynamic_cast<TKRCustomPanel*>(GetControl()); }

  std::string Caption;
  int ContainerKind = 0;
};

// A form: owns the data-source directory that names and data sources are looked up in.
class TTestForm : public TTestEntity {
 public:
  KR_CLASS(TTestForm, TTestEntity)
  explicit TTestForm(plat::TComponent* owner = nullptr) : TTestEntity(owner) {
    SetDirectory(std::make_unique<TFakeDirectory>());
    SetStateBits(kEntityForm, true);
    ContainerKind = 2;
  }
  bool IsInEditOrder() const override { return false; }
  TFakeDirectory& Directory() { return *static_cast<TFakeDirectory*>(OwnDirectory()); }
};

// Keeps a GUID and per-user settings: one number in its settings store.
class TSettingsEntity : public TTestEntity {
 public:
  KR_CLASS(TSettingsEntity, TTestEntity)
  explicit TSettingsEntity(plat::TComponent* owner = nullptr) : TTestEntity(owner) {
    SetOptions(Options() | kEntityKeepGuid);
  }
  void LoadConfig(TConfigStore& store) override {
    LoadedFrom = store.StoreName();
    Width = CellToInteger(store.ReadCell("Width"));
  }
  void SaveConfig(TConfigStore& store) override { store.WriteCell("Width", IntegerToCell(Width)); }
  std::string LoadedFrom;
  int Width = 0;
};

// A user action whose own record is its caption.
class TTestAction : public TKRAction {
 public:
  KR_CLASS(TTestAction, TKRAction)
  explicit TTestAction(plat::TComponent* owner = nullptr) : TKRAction(owner) {
    OnExecute = [this](TObject*) { ++Runs; };
  }
  void SaveToMaker(TObjMaker& maker) override { maker.WriteString(1, Caption()); }
  void LoadFromMaker(TObjMaker& maker) override { SetCaption(maker.ReadString(1)); }
  int Runs = 0;
};

// An action reference as the entity base drives it.
class TTestRefAction : public TTestAction, public IEntityRefAction {
 public:
  KR_CLASS(TTestRefAction, TTestAction)
  explicit TTestRefAction(plat::TComponent* owner = nullptr) : TTestAction(owner) {
    OnExecute = [this](TObject*) {
      if (Resolver) Resolver->ResolveEntityRef(this);
    };
  }
  std::string RefEntityName() const override { return Entity; }
  std::string RefActionName() const override { return Action; }
  void SetResolver(TCustomScenarioEntity* resolver) override { Resolver = resolver; }
  std::string Entity, Action;
  TCustomScenarioEntity* Resolver = nullptr;
};

void RegisterTestClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterScenarioEntityClasses({&TTestEntity::ClassInfo(), &TTestForm::ClassInfo(),
                                   &TSettingsEntity::ClassInfo()});
    ActionClassList().RegisterClasses({&TTestAction::ClassInfo(), &TTestRefAction::ClassInfo()});
  });
}

class ScenarioEntityTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RegisterRuntimeClasses();
    InstallAppSignals();  // what the client runtime module's start does
    RegisterTestClasses();
    Session = std::make_unique<TFakeSession>();
  }
  void TearDown() override {
    Session.reset();
    ShellTest::TearDown();
  }

  template <class T = TTestEntity>
  T* Add(TCustomScenarioEntity* parent, const std::string& caption = {}) {
    auto* entity = new T(parent ? static_cast<plat::TComponent*>(parent) : &Session->Owner);
    entity->SetSession(Session.get());
    entity->Caption = caption;
    entity->SetParentEntity(parent);
    entity->BuildView();
    return entity;
  }

  // The tree's record as a packed tree the test owns.
  TCellHolder Save(TCustomScenarioEntity* root, std::uint8_t flags = 0) {
    TObjMaker maker(TObjMaker::CreateNew);
    SaveEntity(maker, root, flags);
    return TCellHolder(maker.DetachTree(true));
  }
  TCustomScenarioEntity* Load(PConstCell record, std::uint8_t loadFlags = 0,
                              TCustomScenarioEntity* parent = nullptr,
                              std::uint8_t* errors = nullptr) {
    TObjMaker maker(TObjMaker::CreateOn, const_cast<PCell>(record), false);
    std::uint8_t flags = 0;
    TCustomScenarioEntity* root =
        LoadEntity(maker, nullptr, flags, loadFlags, nullptr, parent, Session.get());
    if (errors) *errors = flags;
    return root;
  }

  static std::vector<std::string> Captions(TCustomScenarioEntity* entity) {
    std::vector<std::string> list;
    for (int i = 0; i < entity->GetChildCount(); ++i) {
      list.push_back(static_cast<TTestEntity*>(entity->GetChild(i))->Caption);
    }
    return list;
  }

  std::unique_ptr<TFakeSession> Session;
};

// --- Entity tree records -------------------------------------------------------------------

TEST_F(ScenarioEntityTest, SavedTreeLoadsBackWithClassesPropertiesControlStatesAndChildOrder) {
  TTestForm* form = Add<TTestForm>(nullptr, "form");
  form->Panel()->SetBounds(0, 0, 300, 200);
  TTestEntity* a = Add(form, "a");
  TSettingsEntity* b = Add<TSettingsEntity>(form, "b");
  TTestEntity* c = Add(b, "c");
  a->Panel()->SetBounds(10, 20, 50, 25);
  b->Panel()->SetBounds(100, 20, 120, 90);
  c->Panel()->SetBounds(5, 5, 30, 30);
  a->SetIdentName("Поле1");
  a->SetUserHint("подсказка");
  a->SetEditStop(true);
  b->SetIndex(0);  // child order b, a
  a->Link().LinkTo(b);
  form->RenumberEditOrder();  // as a loaded tree has it
  b->RenumberEditOrder();

  TCellHolder record = Save(form);
  std::uint8_t errors = 0xFF;
  auto* copy = dynamic_cast<TTestForm*>(Load(record.get(), 0, nullptr, &errors));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(errors, 0);
  EXPECT_TRUE(Session->Notices.empty());
  EXPECT_EQ(copy->Owner(), &Session->Owner);
  EXPECT_EQ(Captions(copy), (std::vector<std::string>{"b", "a"}));
  auto* b2 = dynamic_cast<TSettingsEntity*>(copy->GetChild(0));
  auto* a2 = dynamic_cast<TTestEntity*>(copy->GetChild(1));
  ASSERT_NE(b2, nullptr);
  ASSERT_NE(a2, nullptr);
  ASSERT_EQ(b2->GetChildCount(), 1);
  auto* c2 = static_cast<TTestEntity*>(b2->GetChild(0));
  EXPECT_EQ(&c2->ClassType(), &TTestEntity::ClassInfo());
  EXPECT_EQ(c2->Caption, "c");
  EXPECT_EQ(c2->Owner(), b2);
  EXPECT_TEXT_EQ("Поле1", a2->IdentName());
  EXPECT_TEXT_EQ("подсказка", a2->UserHint());
  EXPECT_TRUE(a2->EditStop());
  EXPECT_EQ(a2->EditOrder(), a->EditOrder());
  EXPECT_EQ(b2->EditOrder(), b->EditOrder());
  // Control states, the panels inside their parents' panels.
  EXPECT_EQ(a2->Panel()->BoundsRect(), (plat::TRect{10, 20, 60, 45}));
  EXPECT_EQ(c2->Panel()->BoundsRect(), (plat::TRect{5, 5, 35, 35}));
  EXPECT_EQ(c2->Panel()->Parent(), b2->Panel());
  EXPECT_EQ(TCustomScenarioEntity::FindByControl(a2->Panel()), a2);
  // The link found its master again; nothing is left loading.
  EXPECT_EQ(a2->Link().Master(), b2);
  for (TCustomScenarioEntity* e : std::vector<TCustomScenarioEntity*>{copy, a2, b2, c2}) {
    EXPECT_FALSE(e->IsLoading());
  }
  // Saving the copy gives the same record.
  TCellHolder again = Save(copy);
  EXPECT_TRUE(SameCell(record.get(), again.get()));
}

TEST_F(ScenarioEntityTest, LoadingWithoutViewsMakesNoControlsAndReadsNoControlState) {
  TTestForm* form = Add<TTestForm>(nullptr, "form");
  Add(form, "a")->Panel()->SetBounds(10, 10, 20, 20);
  TCellHolder record = Save(form);
  TCustomScenarioEntity* copy = Load(record.get(), kLoadNoViews);
  ASSERT_EQ(copy->GetChildCount(), 1);
  EXPECT_EQ(copy->GetControl(), nullptr);
  EXPECT_EQ(copy->GetChild(0)->GetControl(), nullptr);
  EXPECT_FALSE(copy->GetChild(0)->ViewBuilt());
  // Saved again, it has no control states (field 3) at all.
  TCellHolder again = Save(copy);
  TObjMaker maker(TObjMaker::CreateOn, again.get(), false);
  EXPECT_EQ(maker.CellAt(3), nullptr);
  maker.EnterPath({4, 1}, true);
  EXPECT_EQ(maker.CellAt(3), nullptr);
}

// Records of one form (class TTestForm) whose second child is damaged in a way the table names;
// the first and third children are sound.
struct TDamageCase {
  const char* Name;
  void (*Damage)(TObjMaker& child);  // the maker is at field 4 of the root
};

const TDamageCase kDamageCases[] = {
    {"unknown class", [](TObjMaker& m) { m.EnterChild(2); m.WriteString(1, "TNoSuchEntity"); m.LeaveChild(); }},
    {"class name not a text", [](TObjMaker& m) { m.EnterChild(2); m.WriteInteger(1, 7); m.LeaveChild(); }},
    {"class of another list", [](TObjMaker& m) { m.EnterChild(2); m.WriteString(1, "TTestAction"); m.LeaveChild(); }},
    {"child not a record", [](TObjMaker& m) { m.WriteString(2, "x"); }},
    {"properties not a record", [](TObjMaker& m) { m.EnterChild(2); m.WriteInteger(2, 1); m.LeaveChild(); }},
    {"property of a wrong kind", [](TObjMaker& m) {
       m.EnterPath({2, 2}, true);
       StoreKeyedValue(m, "EditOrder", StringToCell("много"));
       m.LeaveChild();
     }},
    {"user actions not a tree", [](TObjMaker& m) {
       m.EnterPath({2, 2}, true);
       StoreKeyedValue(m, "UserActions", IntegerToCell(3));
       m.LeaveChild();
     }},
    {"user action of an unknown class", [](TObjMaker& m) {
       TObjMaker actions(TObjMaker::CreateNew);
       actions.EnterChild(1);
       actions.WriteString(1, "TNoSuchAction");
       actions.LeaveChild();
       m.EnterPath({2, 2}, true);
       StoreKeyedValue(m, "UserActions", actions.DetachTree(true));
       m.LeaveChild();
     }},
    {"GUID of a wrong kind", [](TObjMaker& m) {
       m.EnterChild(2);
       m.WriteString(1, "TSettingsEntity");
       m.EnterChild(2);
       StoreKeyedValue(m, "GUID", StringToCell("{0}"));
       m.LeaveChild();
       m.LeaveChild();
     }},
};

class DamagedChildTest : public ScenarioEntityTest,
                         public ::testing::WithParamInterface<TDamageCase> {};

TEST_P(DamagedChildTest, BadChildIsLeftOutWithOneNotice) {
  TTestForm* form = Add<TTestForm>(nullptr, "form");
  Add(form, "a");
  Add(form, "b");
  Add(form, "c");
  TCellHolder sound = Save(form);
  TObjMaker maker(TObjMaker::CreateOn, CopyCell(sound.get()), true);
  maker.EnterChild(4);
  GetParam().Damage(maker);
  maker.LeaveChild();
  TCellHolder damaged(maker.DetachTree(true));
  const int ownedBefore = Session->Owner.ComponentCount();

  std::uint8_t errors = 0;
  TCustomScenarioEntity* copy = Load(damaged.get(), 0, nullptr, &errors);
  EXPECT_EQ(errors, kLoadChildFailed);
  EXPECT_EQ(Captions(copy), (std::vector<std::string>{"a", "c"}));
  ASSERT_EQ(Session->Notices.size(), 1u);
  EXPECT_TEXT_EQ("В процессе загрузки произошла ошибка", Session->Notices[0]);
  EXPECT_EQ(Session->Owner.ComponentCount(), ownedBefore + 1);
  // Nothing of the bad child stays: the form's panel holds only the two sound children.
  EXPECT_EQ(static_cast<TTestEntity*>(copy)->Panel()->ControlCount(), 2);
  // Edit orders renumbered over the survivors.
  EXPECT_EQ(copy->GetChild(0)->EditOrder(), 0);
  EXPECT_EQ(copy->GetChild(1)->EditOrder(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedChildTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.Name; *p; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

TEST_F(ScenarioEntityTest, BadRootOrChildListFailsAsTheRecordSays) {
  TTestForm* form = Add<TTestForm>(nullptr, "form");
  Add(form, "a");
  TCellHolder sound = Save(form);
  const int ownedBefore = Session->Owner.ComponentCount();

  // An unknown root class fails the whole load and leaves nothing.
  {
    TObjMaker maker(TObjMaker::CreateOn, CopyCell(sound.get()), true);
    maker.WriteString(1, "TNoSuchEntity");
    TCellHolder bad(maker.DetachTree(true));
    EXPECT_THROW_MSG(Load(bad.get()), EKRException, "Класс \"TNoSuchEntity\" не зарегистрирован");
    EXPECT_EQ(Session->Owner.ComponentCount(), ownedBefore);
  }
  // An existing root of another class.
  {
    TObjMaker maker(TObjMaker::CreateOn, sound.get(), false);
    TTestEntity other(&Session->Owner);
    std::uint8_t errors = 0;
    EXPECT_THROW_MSG(LoadEntity(maker, &other, errors, 0, nullptr, nullptr, Session.get()),
                     EKRException, "Не совпадают классы загружаемой сущности с существующей");
  }
  // A child list that is no NODE: the form loads without children, with the notice.
  {
    TObjMaker maker(TObjMaker::CreateOn, CopyCell(sound.get()), true);
    maker.WriteInteger(4, 5);
    TCellHolder bad(maker.DetachTree(true));
    std::uint8_t errors = 0;
    TCustomScenarioEntity* copy = Load(bad.get(), 0, nullptr, &errors);
    EXPECT_EQ(copy->GetChildCount(), 0);
    EXPECT_EQ(errors, kLoadChildFailed);
    EXPECT_EQ(Session->Notices.size(), 1u);
  }
}

TEST_F(ScenarioEntityTest, ExistingRootIsFilledInPlace) {
  TTestForm* form = Add<TTestForm>(nullptr, "form");
  Add(form, "a");
  TCellHolder record = Save(form);
  TTestForm target(&Session->Owner);
  target.SetSession(Session.get());
  TObjMaker maker(TObjMaker::CreateOn, record.get(), false);
  std::uint8_t errors = 0;
  EXPECT_EQ(LoadEntity(maker, &target, errors, 0, nullptr, nullptr, Session.get()), &target);
  EXPECT_EQ(target.Caption, "form");
  EXPECT_EQ(Captions(&target), (std::vector<std::string>{"a"}));
}

TEST_F(ScenarioEntityTest, TooDeepTreeIsCutWithANotice) {
  // Nested records deeper than the loader takes: the levels below the limit are dropped.
  TObjMaker maker(TObjMaker::CreateNew);
  const int depth = kMaxEntityTreeDepth + 5;
  for (int i = 0; i < depth; ++i) {
    maker.WriteString(1, "TTestEntity");
    maker.EnterPath({4, 1}, true);
  }
  maker.WriteString(1, "TTestEntity");
  for (int i = 0; i < depth; ++i) maker.LeaveChild();
  TCellHolder record(maker.DetachTree(true));
  std::uint8_t errors = 0;
  TCustomScenarioEntity* root = Load(record.get(), kLoadNoViews, nullptr, &errors);
  int levels = 0;
  for (TCustomScenarioEntity* e = root; e->GetChildCount() > 0; e = e->GetChild(0)) ++levels;
  EXPECT_EQ(levels, kMaxEntityTreeDepth);
  EXPECT_EQ(errors, kLoadChildFailed);
}

// --- Edit order --------------------------------------------------------------------------------

TEST_F(ScenarioEntityTest, EditOrderSwapsRenumbersAndListsDepthFirst) {
  TTestForm* form = Add<TTestForm>(nullptr);
  TTestEntity* a = Add(form, "a");
  TTestEntity* b = Add(form, "b");
  TTestEntity* c = Add(form, "c");
  EXPECT_EQ((std::vector<int>{a->EditOrder(), b->EditOrder(), c->EditOrder()}),
            (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(a->NextEditOrder(), 4);

  a->SetEditOrder(3);  // c had 3: it takes a's 1
  EXPECT_EQ((std::vector<int>{a->EditOrder(), b->EditOrder(), c->EditOrder()}),
            (std::vector<int>{3, 2, 1}));
  // The tab order follows the edit order.
  EXPECT_LT(c->Panel()->TabOrder(), b->Panel()->TabOrder());
  EXPECT_LT(b->Panel()->TabOrder(), a->Panel()->TabOrder());

  b->SetStateBits(kEntityLoading, true);
  b->SetEditOrder(3);  // no swap while loading
  b->SetStateBits(kEntityLoading, false);
  EXPECT_EQ(a->EditOrder(), 3);
  EXPECT_EQ(b->EditOrder(), 3);

  // Removing a child renumbers the rest 0, 1, ... in their edit order (ties keep child order).
  delete c;
  EXPECT_EQ(a->EditOrder(), 0);
  EXPECT_EQ(b->EditOrder(), 1);

  // The list of the edit chain: each level sorted, depth first; the first edit stop.
  TTestEntity* a1 = Add(a, "a1");
  TTestEntity* a2 = Add(a, "a2");
  a2->SetEditOrder(0);
  a1->SetEditOrder(5);
  a1->SetEditStop(true);
  b->SetEditStop(true);
  EXPECT_EQ(form->ListEditOrder(), (std::vector<TCustomScenarioEntity*>{a, a2, a1, b}));
  EXPECT_EQ(form->FindFirstEditStop(), a1);
}

TEST_F(ScenarioEntityTest, TreeChangesAreSignalledWithTheChildAndKind) {
  TTestForm* form = Add<TTestForm>(nullptr);
  struct TListener : TCoreComponent {
    std::vector<std::pair<TObject*, std::intptr_t>> Seen;
    void Changed(TObject* sender, std::intptr_t kind) { Seen.emplace_back(sender, kind); }
  } listener;
  listener.GetConnections()->Connect(form->ChangeSignal(),
                                     SignalHandler<&TListener::Changed>(&listener));
  TTestEntity* a = Add(form, "a");
  TTestEntity* b = Add(form, "b");
  b->SetIndex(0);
  b->SetParentEntity(nullptr);
  using P = std::pair<TObject*, std::intptr_t>;
  EXPECT_EQ(listener.Seen, (std::vector<P>{{a, kChildAdded}, {b, kChildAdded},
                                           {b, kChildOrderChanged}, {b, kChildRemoved}}));
  EXPECT_EQ(b->GetIndex(), -1);
  EXPECT_EQ(a->GetIndex(), 0);
  delete b;
}

TEST_F(ScenarioEntityTest, FreeChildrenSignalsEachChildAndLeavesTheOrderSound) {
  TTestForm* form = Add<TTestForm>(nullptr);
  TTestEntity* a = Add(form, "a");
  Add(a, "a1");
  Add(a, "a2");
  TTestEntity* b = Add(form, "b");
  Add(form, "c");
  b->SetEditOrder(0);
  struct TListener : TCoreComponent {
    std::vector<std::intptr_t> Removed;
    void Changed(TObject*, std::intptr_t kind) {
      if (kind == kChildRemoved) Removed.push_back(kind);
    }
  } listener;
  listener.GetConnections()->Connect(form->ChangeSignal(),
                                     SignalHandler<&TListener::Changed>(&listener));
  form->FreeChildren();
  EXPECT_EQ(form->GetChildCount(), 0);
  EXPECT_EQ(listener.Removed.size(), 3u);
  // Children added afterwards are numbered as on a fresh form.
  TTestEntity* x = Add(form, "x");
  TTestEntity* y = Add(form, "y");
  TTestEntity* z = Add(form, "z");
  EXPECT_EQ((std::vector<int>{x->EditOrder(), y->EditOrder(), z->EditOrder()}),
            (std::vector<int>{1, 2, 3}));
  z->SetEditOrder(x->EditOrder());
  EXPECT_EQ(form->ListEditOrder(), (std::vector<TCustomScenarioEntity*>{z, y, x}));
  // A single child leaving still renumbers the rest, and the tab order follows.
  delete y;
  EXPECT_EQ(z->EditOrder(), 0);
  EXPECT_EQ(x->EditOrder(), 1);
  EXPECT_LT(z->Panel()->TabOrder(), x->Panel()->TabOrder());
}

// --- Links ---------------------------------------------------------------------------------------

TEST_F(ScenarioEntityTest, SlavesFollowTheMastersEdges) {
  TTestForm* form = Add<TTestForm>(nullptr);
  form->Panel()->SetBounds(0, 0, 400, 300);
  TTestEntity* master = Add(form, "m");
  TTestEntity* right = Add(form, "r");
  TTestEntity* below = Add(form, "b");
  master->Panel()->SetBounds(10, 10, 40, 20);  // (10, 10) - (50, 30)
  right->Panel()->SetBounds(60, 10, 20, 20);   // left of it at the master's right edge or beyond
  below->Panel()->SetBounds(10, 40, 40, 20);   // top at the master's bottom edge or below
  right->Link().LinkTo(master);
  below->Link().LinkTo(master);
  EXPECT_EQ(master->Link().GetLinkedCount(), 2);

  struct TCase {
    plat::TRect Master;
    plat::TPoint Right, Below;  // top-left corners after the change
  };
  const TCase cases[] = {
      {{20, 10, 60, 30}, {70, 10}, {20, 40}},  // moved right by 10: both follow by 10
      {{20, 10, 70, 30}, {80, 10}, {20, 40}},  // wider by 10: only the right one moves
      {{20, 10, 70, 45}, {80, 10}, {20, 55}},  // taller by 15: only the lower one moves
      {{20, 5, 70, 40}, {80, 5}, {20, 50}},    // up by 5: right by the top, lower by the bottom
  };
  for (const TCase& c : cases) {
    master->Panel()->SetBoundsRect(c.Master);
    EXPECT_EQ(right->Panel()->Left(), c.Right.X);
    EXPECT_EQ(right->Panel()->Top(), c.Right.Y);
    EXPECT_EQ(below->Panel()->Left(), c.Below.X);
    EXPECT_EQ(below->Panel()->Top(), c.Below.Y);
    EXPECT_EQ(right->Panel()->Width(), 20);  // sizes kept
    EXPECT_EQ(master->LastBounds(), c.Master);
  }
  // While the master loads the slaves stay, and the new bounds still become the last known.
  master->SetStateBits(kEntityLoading, true);
  master->Panel()->SetBoundsRect({0, 0, 50, 20});
  master->SetStateBits(kEntityLoading, false);
  EXPECT_EQ(right->Panel()->Left(), 80);
  EXPECT_EQ(master->LastBounds(), (plat::TRect{0, 0, 50, 20}));
  // A freed slave leaves the link; a freed master is forgotten.
  delete right;
  EXPECT_EQ(master->Link().GetLinkedCount(), 1);
  delete master;
  EXPECT_EQ(below->Link().Master(), nullptr);
}

TEST_F(ScenarioEntityTest, MasterIdsAreNumberedAmongSiblings) {
  TTestForm* form = Add<TTestForm>(nullptr);
  TTestEntity* a = Add(form);
  TTestEntity* b = Add(form);
  TTestEntity* c = Add(form);
  b->Link().LinkTo(a);
  c->Link().LinkTo(b);
  EXPECT_EQ(a->Link().MasterID(), 1);
  EXPECT_EQ(b->Link().MasterID(), 2);
  EXPECT_EQ(b->Link().SlaveID(), 1);
  EXPECT_EQ(c->Link().SlaveID(), 2);
  EXPECT_EQ(c->Link().FindSibling(1), a);
  EXPECT_EQ(a->Link().NextMasterID(), 3);
}

// --- Names -----------------------------------------------------------------------------------

TEST_F(ScenarioEntityTest, UniqueNamesHoldWithinOneForm) {
  TTestForm* form1 = Add<TTestForm>(nullptr);
  TTestForm* form2 = Add<TTestForm>(nullptr);
  TTestEntity* a = Add(form1);
  TTestEntity* b = Add(Add(form1));
  TTestEntity* c = Add(form2);
  a->SetIdentName("Имя");
  EXPECT_THROW_MSG(b->SetIdentName("Имя"), EKRException, "Сущность с таким именем уже существует");
  EXPECT_TRUE(b->IdentName().empty());
  c->SetIdentName("Имя");  // another form
  b->SetIdentName("Другое");
  a->SetIdentName("Имя");  // unchanged: no clash with itself
  EXPECT_EQ(b->FindByName("Имя"), a);
  EXPECT_EQ(c->FindByName("Имя"), c);
  EXPECT_EQ(a->FindByName("имя"), nullptr);  // exact match only
  // Without a directory owner up the tree there is no form to look in.
  TTestEntity loose(&Session->Owner);
  loose.SetIdentName("Имя");
  EXPECT_EQ(loose.FindByName("Имя"), nullptr);
}

// --- Per-user settings -------------------------------------------------------------------------

TEST_F(ScenarioEntityTest, SettingsEntityGetsAGuidInDesignModeAndKeepsItsSettingsPerUser) {
  TTestForm* form = Add<TTestForm>(nullptr);
  Add<TSettingsEntity>(form, "s");
  // Saved while the GUID is still null (run mode makes none), loaded in design mode.
  TCellHolder record = Save(form);
  Session->RunMode = false;
  TCustomScenarioEntity* designed = Load(record.get());
  auto* entity = static_cast<TSettingsEntity*>(designed->GetChild(0));
  ASSERT_FALSE(IsNullGuid(entity->Guid()));
  EXPECT_TRUE(entity->LoadedFrom.empty());  // no settings read in design mode
  const std::string storeName = "ivan_" + Bytes16ToHex(&entity->Guid());
  TCellHolder withGuid = Save(designed);
  FreeEntity(designed);  // design mode: nothing written
  EXPECT_EQ(TConfigStore(storeName).ReadCell("Width"), nullptr);

  TConfigStore(storeName).WriteCell("Width", IntegerToCell(77));
  Session->RunMode = true;
  TCustomScenarioEntity* running = Load(withGuid.get());
  auto* loaded = static_cast<TSettingsEntity*>(running->GetChild(0));
  EXPECT_TEXT_EQ(storeName, loaded->LoadedFrom);
  EXPECT_EQ(loaded->Width, 77);
  loaded->Width = 99;
  FreeEntity(running);
  EXPECT_EQ(CellToInteger(TConfigStore(storeName).ReadCell("Width")), 99);

  // In run mode an entity without a GUID gets none and reads no settings.
  TCustomScenarioEntity* plain = Load(record.get());
  auto* noGuid = static_cast<TSettingsEntity*>(plain->GetChild(0));
  EXPECT_TRUE(IsNullGuid(noGuid->Guid()));
  EXPECT_TRUE(noGuid->LoadedFrom.empty());
}

// --- Data sources ------------------------------------------------------------------------------

TEST_F(ScenarioEntityTest, DataSourceReferenceIsFoundByIndexOrForClipboardCopiesByName) {
  TTestForm* form = Add<TTestForm>(nullptr);
  auto* first = static_cast<TFakeDataSource*>(form->AddDataSource(true));
  ASSERT_NE(first, nullptr);
  auto* second = static_cast<TFakeDataSource*>(form->AddDataSource(true));
  first->Name = "Первый";
  second->Name = "Заказы";
  TTestEntity* field = Add(form, "f");
  field->SetDataSource(second);
  EXPECT_EQ(field->DSIndex(), 2);

  // A plain record refers by directory index; the form's own sources come back with it.
  TCellHolder record = Save(form);
  auto* copy = static_cast<TTestForm*>(Load(record.get()));
  ASSERT_EQ(copy->OwnDataSourceCount(), 2);
  EXPECT_TEXT_EQ("Первый", copy->OwnDataSource(0)->DataSourceName());
  EXPECT_TEXT_EQ("Заказы", copy->OwnDataSource(1)->DataSourceName());
  EXPECT_EQ(copy->GetChild(0)->DataSource(), copy->OwnDataSource(1));
  EXPECT_EQ(static_cast<TFakeDataSource*>(copy->OwnDataSource(0))->Refreshed, 1);

  // A clipboard copy of the field pasted into a form whose directory numbers differently finds
  // the source by name, class address and list flag.
  TCellHolder clip = Save(field, kSaveClipboard);
  TTestForm* target = Add<TTestForm>(nullptr);
  auto* other = new TFakeDataSource("Другой");
  auto* same = new TFakeDataSource("Заказы");
  auto* sameList = new TFakeDataSource("Заказы", true);
  std::vector<std::unique_ptr<TFakeDataSource>> keep;
  for (TFakeDataSource* s : {other, sameList, same}) {
    target->Directory().RegisterDataSource(s, true);
    keep.emplace_back(s);
  }
  TCustomScenarioEntity* pasted = Load(clip.get(), kLoadClipboard, target);
  EXPECT_EQ(pasted->DataSource(), same);
  EXPECT_EQ(pasted->ParentEntity(), target);
  EXPECT_EQ(pasted->State() & kEntityClipboard, 0);
  // The clipboard record carries no index and no own sources.
  TObjMaker clipMaker(TObjMaker::CreateOn, clip.get(), false);
  clipMaker.EnterChild(2);
  EXPECT_EQ(FindKeyedValue(clipMaker, "DSIndex"), nullptr);
  EXPECT_EQ(FindKeyedValue(clipMaker, "Link"), nullptr);
  EXPECT_NE(FindKeyedValue(clipMaker, "CB_DataSource"), nullptr);
  clipMaker.LeaveChild();

  // A freed source leaves the reference.
  keep.clear();
  EXPECT_EQ(pasted->DataSource(), nullptr);
}

TEST_F(ScenarioEntityTest, FollowingTheDataSourceAndItsLoadingFlag) {
  TTestForm* form = Add<TTestForm>(nullptr);
  TFakeDataSource source("s");
  struct TWatcher : TTestEntity {
    int Changes = 0;
    void DataSourceChanged() override { ++Changes; }
  };
  auto* watcher = new TWatcher;
  Session->Owner.InsertComponent(watcher);
  watcher->SetParentEntity(form);
  watcher->SetDataSource(&source);
  source.ChangeSignal().Emit();
  EXPECT_EQ(watcher->Changes, 0);  // option bit 1 is off
  watcher->SetOptions(kEntityFollowDataSource);
  source.ChangeSignal().Emit();
  EXPECT_EQ(watcher->Changes, 1);
  watcher->SetOptions(0);
  source.ChangeSignal().Emit();
  EXPECT_EQ(watcher->Changes, 1);
  watcher->SetStateBits(kEntityLoading, true);
  EXPECT_TRUE(source.Loading);
  watcher->SetStateBits(kEntityLoading, false);
  EXPECT_FALSE(source.Loading);
  EXPECT_EQ(watcher->FindDataSourceRef(), &source);
  EXPECT_EQ(Add(watcher)->FindDataSourceRef(), &source);
  EXPECT_TEXT_EQ("« TTestEntity »\rИсточник данных: Источник s", watcher->GetDesignCaption());
  delete watcher;
}

// --- User actions ------------------------------------------------------------------------------

TEST_F(ScenarioEntityTest, UserActionsRoundTripPublishAndRunReferencedActions) {
  TTestForm* form = Add<TTestForm>(nullptr);
  TTestEntity* target = Add(form, "t");
  target->SetIdentName("Цель");
  auto* run1 = new TTestAction(target);
  auto* run2 = new TTestAction(target);
  auto* other = new TTestAction(target);
  run1->SetCaption("Пуск");
  run2->SetCaption("Пуск");
  other->SetCaption("Стоп");
  for (TTestAction* a : {run1, run2, other}) target->EntityActions().AddAction(a);

  TTestEntity* button = Add(form, "b");
  auto* reference = new TTestRefAction;
  reference->SetCaption("Ссылка");
  reference->Entity = "Цель";
  reference->Action = "Пуск";
  button->UserActions().AddAction(reference);
  // Bound and published on the change of the list.
  EXPECT_EQ(reference->Resolver, button);
  EXPECT_EQ(button->Panel()->GetActionList()->Count(), 1);

  reference->Execute();
  EXPECT_EQ(run1->Runs, 1);
  EXPECT_EQ(run2->Runs, 1);  // every action of that caption
  EXPECT_EQ(other->Runs, 0);
  target->SetIdentName("Переименована");
  reference->Execute();
  EXPECT_EQ(run1->Runs, 1);  // the target now bears another name

  // Saved and loaded, the reference is bound to the new entity and published on its control.
  TCellHolder record = Save(button);
  TTestForm* form2 = Add<TTestForm>(nullptr);
  TCustomScenarioEntity* copy = Load(record.get(), 0, form2);
  ASSERT_EQ(copy->UserActions().Count(), 1);
  auto* loaded = dynamic_cast<TTestRefAction*>(copy->UserActions().GetAction(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TEXT_EQ("Ссылка", loaded->Caption());
  EXPECT_EQ(loaded->Resolver, copy);
  TKRActionList* published = static_cast<TTestEntity*>(copy)->Panel()->GetActionList();
  ASSERT_EQ(published->Count(), 1);
  EXPECT_EQ(published->GetAction(0), loaded);
  // Publishing again replaces what was published, it does not add twice.
  copy->PublishUserActions();
  EXPECT_EQ(published->Count(), 1);
  // A control whose action list owns its actions is refused.
  published->SetOwnsActions(true);
  EXPECT_THROW_MSG(copy->PublishUserActions(), EKRException,
                   "Список действий в компоненте не должен владеть действиями");
  published->SetOwnsActions(false);
}

// --- Controls, design-menu kinds, selection ------------------------------------------------------

TEST_F(ScenarioEntityTest, SecondControlIsRefused) {
  TTestEntity* entity = Add(nullptr);
  TKRCustomPanel other;
  EXPECT_THROW_MSG(entity->SetControl(&other), EKRException, "Компонент уже назначен");
  EXPECT_EQ(TCustomScenarioEntity::FindByControl(&other), nullptr);
  TKRCustomPanel* panel = entity->Panel();
  entity->TearDownView();
  EXPECT_EQ(TCustomScenarioEntity::FindByControl(panel), nullptr);
  EXPECT_FALSE(entity->ViewBuilt());
}

TEST_F(ScenarioEntityTest, DesignMenuKindIsTheFirstContainerKindUpTheTree) {
  TTestForm* form = Add<TTestForm>(nullptr);  // kind 2
  TTestEntity* page = Add(form);
  TTestEntity* item = Add(page);
  EXPECT_EQ(item->GetDesignMenuKind(), 2);
  page->ContainerKind = 3;
  EXPECT_EQ(item->GetDesignMenuKind(), 3);
  EXPECT_EQ(form->GetDesignMenuKind(), 2);
  EXPECT_EQ(Add(nullptr)->GetDesignMenuKind(), 0);
}

TEST_F(ScenarioEntityTest, SelectionKeepsTheSelectedEntityAndAnnouncesLater) {
  TScenarioSelection& selection = Session->Sel;
  struct TListener : TCoreComponent {
    int Changes = 0;
    void Changed(TObject*, std::intptr_t) { ++Changes; }
  } listener;
  listener.GetConnections()->Connect(selection.ChangeSignal(),
                                     SignalHandler<&TListener::Changed>(&listener));
  TTestForm* form = Add<TTestForm>(nullptr);
  TTestEntity* a = Add(form);
  TTestEntity* b = Add(form);
  a->SetDesignSelected(true);
  b->SetDesignSelected(true);
  EXPECT_EQ(selection.Selected(), b);  // the entity not yet listed becomes the selected one
  EXPECT_EQ(selection.GetCount(), 2);
  EXPECT_EQ(listener.Changes, 0);  // announced from the message loop
  App().ProcessMessages();
  EXPECT_EQ(listener.Changes, 1);  // once for both changes

  selection.StartIteration();
  EXPECT_EQ(selection.NextItem(), b);
  EXPECT_EQ(selection.NextItem(), a);
  EXPECT_EQ(selection.NextItem(), nullptr);

  b->SetDesignSelected(false);  // the first remaining one becomes selected
  EXPECT_EQ(selection.Selected(), a);
  b->SetDesignSelected(true);
  EXPECT_EQ(selection.Selected(), b);
  a->SetDesignSelected(false);
  EXPECT_EQ(selection.Selected(), b);
  delete b;  // a freed entity leaves the selection
  EXPECT_EQ(selection.GetCount(), 0);
  EXPECT_EQ(selection.Selected(), nullptr);
  selection.RemoveEntity(a);  // nothing to remove
  App().ProcessMessages();
  EXPECT_EQ(listener.Changes, 2);

  // Only the selected entity set: it counts as one item.
  selection.SetSelected(a);
  EXPECT_EQ(selection.GetCount(), 1);
  EXPECT_EQ(selection.GetItem(0), a);
}

TEST_F(ScenarioEntityTest, SelectingInAnotherFormDeselectsTheEarlierOnes) {
  SetDesignMode(true);
  TTestForm* form1 = Add<TTestForm>(nullptr);
  TTestForm* form2 = Add<TTestForm>(nullptr);
  TTestEntity* a = Add(form1);
  TTestEntity* b = Add(form1);
  TTestEntity* c = Add(form2);
  for (TTestEntity* e : {a, b, c}) AttachSizeEditor(e->Panel(), false);
  Session->Sel.AddEntity(a);
  Session->Sel.AddEntity(b);
  App().ProcessMessages();
  EXPECT_TRUE(a->ControlInterface()->GetDesignSelected());
  Session->Sel.AddEntity(c);
  App().ProcessMessages();
  EXPECT_FALSE(a->ControlInterface()->GetDesignSelected());
  EXPECT_FALSE(b->ControlInterface()->GetDesignSelected());
  EXPECT_TRUE(c->ControlInterface()->GetDesignSelected());
  SetDesignMode(false);
}

// What an exit handler frees: it runs after the thread's own objects are gone.
TFakeSession* gExitSession = nullptr;
TTestForm* gExitForm = nullptr;

// A client that ends in an exit handler frees its forms and their selection after the thread's
// own objects are gone: the entities leave the selection, a selection and an entity made then
// behave as before, and the process ends cleanly.
TEST_F(ScenarioEntityTest, FormsAndTheSelectionFreedByAnExitHandlerGoCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the exit's own order
  EXPECT_EXIT(
      {
        gExitForm = Add<TTestForm>(nullptr);
        Add(gExitForm)->SetDesignSelected(true);
        Add(gExitForm)->SetDesignSelected(true);
        if (Session->Sel.GetCount() != 2) std::_Exit(2);
        gExitSession = Session.release();
        std::atexit([] {
          try {
            TScenarioSelection& selection = gExitSession->Sel;
            FreeEntity(gExitForm);
            if (selection.GetCount() != 0 || selection.Selected()) std::_Exit(3);
            delete gExitSession;
            // A selection and an entity made after the session went.
            TScenarioSelection late;
            auto* entity = new TTestEntity;
            late.SetSelected(entity);
            if (late.GetCount() != 1) std::_Exit(4);
            FreeEntity(entity);
            if (late.GetCount() != 0) std::_Exit(5);
          } catch (const std::exception&) {
            std::_Exit(6);
          }
        });
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);  // this process's own folder
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ScenarioEntityTest, DesignerClickSelectsOnlyOutsideRunMode) {
  TTestForm* form = Add<TTestForm>(nullptr);
  form->Panel()->SetBounds(0, 0, 200, 200);
  TTestEntity* a = Add(form);
  TKRClickRec click;
  a->ControlInterface()->GetNotifySignal()->Fire(nullptr, nullptr,
                                                 reinterpret_cast<std::intptr_t>(&click));
  EXPECT_TRUE(Session->Clicked.empty());
  Session->RunMode = false;
  a->ControlInterface()->GetNotifySignal()->Fire(nullptr, nullptr,
                                                 reinterpret_cast<std::intptr_t>(&click));
  EXPECT_EQ(Session->Clicked, (std::vector<TScenarioEntity*>{a}));
}

}  // namespace
}  // namespace kr::test
