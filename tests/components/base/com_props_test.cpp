// The property framework: which adapters a manager uses for an object, the common properties of
// a selection and how an edit reaches every selected object, captions, the enabled flag, who
// frees what, and the adapter over field-table rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/base/com_props.h"
#include "foundation/base/errors.h"
#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "props/test_props.h"
#include "support/text_print.h"

namespace kr {
namespace {

using comprops::TComPropAdapter;
using comprops::TComPropCustom;
using comprops::TPropList;
using comprops::TPropMan;
using comprops::TSelectionProps;
using test::TTestBarEditor;
using test::TTestIntProp;
using test::TTestListEditor;
using test::TTestPropBase;
using test::TTestTextProp;

constexpr const char* kWidth = "0000000000000000000000000000000A";
constexpr const char* kHeight = "0000000000000000000000000000000B";
constexpr const char* kName = "0000000000000000000000000000000C";
constexpr const char* kOnlyM = "0000000000000000000000000000000D";
constexpr const char* kOnlyZ = "0000000000000000000000000000000E";

// The objects the adapters describe.
struct TBox : TObject {
  int Width = 0;
  int Height = 0;
  std::string Name;
};
struct TLabelObj : TObject {
  std::string Name;
};
struct TSpecial : TObject {
  std::string Name;
};
struct TOther : TObject {};

int gLiveAdapters = 0;

// The test adapters count themselves so that a test sees which ones are alive.
class TCountedAdapter : public TComPropAdapter {
 public:
  KR_CLASS(TCountedAdapter, TComPropAdapter)
  TCountedAdapter() { ++gLiveAdapters; }
  ~TCountedAdapter() override { --gLiveAdapters; }
};

class TSizeAdapter : public TCountedAdapter {
 public:
  KR_CLASS(TSizeAdapter, TCountedAdapter)
  TSizeAdapter() {
    AddProp(std::make_unique<TTestIntProp>(kWidth, "Размер", "", "%01 Ширина"));
    AddProp(std::make_unique<TTestIntProp>(kHeight, "Размер", "", "%02 Высота"));
  }
  bool Accepts(TObject* object) const override { return dynamic_cast<TBox*>(object); }
  void ReadProp(TComPropCustom* prop) override {
    auto* box = static_cast<TBox*>(Entity());
    static_cast<TTestIntProp*>(prop)->SetValue(prop->Uid() == kWidth ? box->Width : box->Height);
  }
  void WriteProp(TComPropCustom* prop) override {
    auto* box = static_cast<TBox*>(Entity());
    (prop->Uid() == kWidth ? box->Width : box->Height) = static_cast<TTestIntProp*>(prop)->Value;
  }
};

// The name of every named object.
std::string* NameOf(TObject* object) {
  if (auto* box = dynamic_cast<TBox*>(object)) return &box->Name;
  if (auto* label = dynamic_cast<TLabelObj*>(object)) return &label->Name;
  if (auto* special = dynamic_cast<TSpecial*>(object)) return &special->Name;
  return nullptr;
}

class TNameAdapter : public TCountedAdapter {
 public:
  KR_CLASS(TNameAdapter, TCountedAdapter)
  TNameAdapter() { AddProp(std::make_unique<TTestTextProp>(kName, "Общие", "", "Имя")); }
  bool Accepts(TObject* object) const override { return NameOf(object); }
  void ReadProp(TComPropCustom* prop) override {
    static_cast<TTestTextProp*>(prop)->SetValue(*NameOf(Entity()));
  }
  void WriteProp(TComPropCustom* prop) override {
    *NameOf(Entity()) = static_cast<TTestTextProp*>(prop)->Value;
  }
};

// Offers the name's UID too; its class name sorts after TNameAdapter's.
class TNameTooAdapter : public TCountedAdapter {
 public:
  KR_CLASS(TNameTooAdapter, TCountedAdapter)
  TNameTooAdapter() { AddProp(std::make_unique<TTestTextProp>(kName, "Общие", "", "Имя 2")); }
  bool Accepts(TObject* object) const override { return dynamic_cast<TBox*>(object); }
};

class TMExclusiveAdapter : public TCountedAdapter {
 public:
  KR_CLASS(TMExclusiveAdapter, TCountedAdapter)
  TMExclusiveAdapter() { AddProp(std::make_unique<TTestIntProp>(kOnlyM, "Общие", "", "М")); }
  bool Accepts(TObject* object) const override { return dynamic_cast<TSpecial*>(object); }
  bool IsExclusive() const override { return true; }
};

class TZExclusiveAdapter : public TCountedAdapter {
 public:
  KR_CLASS(TZExclusiveAdapter, TCountedAdapter)
  TZExclusiveAdapter() { AddProp(std::make_unique<TTestIntProp>(kOnlyZ, "Общие", "", "Я")); }
  bool Accepts(TObject* object) const override { return dynamic_cast<TSpecial*>(object); }
  bool IsExclusive() const override { return true; }
};

// Exclusive, but accepts nothing: never in the way.
class TAExclusiveAdapter : public TCountedAdapter {
 public:
  KR_CLASS(TAExclusiveAdapter, TCountedAdapter)
  TAExclusiveAdapter() { AddProp(std::make_unique<TTestIntProp>(kOnlyM, "Общие", "", "А")); }
  bool Accepts(TObject*) const override { return false; }
  bool IsExclusive() const override { return true; }
};

std::vector<std::string> UidsOf(const TPropList& list) {
  std::vector<std::string> uids;
  for (int i = 0; i < list.Count(); ++i) uids.push_back(list.GetPropAt(i)->Uid());
  return uids;
}

// The editors' controls live on the headless window layer.
class ComPropsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{200, 150}),
                                   std::make_unique<plat::TManualClock>(1000));
  }
  void TearDown() override {
    plat::Application().Finalize();
    EXPECT_EQ(0, gLiveAdapters) << "an adapter outlived its test";
  }
};

TEST_F(ComPropsTest, TheManagerUsesTheAcceptingAdaptersOrOnlyTheFirstExclusiveOneInClassNameOrder) {
  struct TCase {
    const char* What;
    std::vector<TClass> Classes;  // registered in this order
    int Object;                   // 0 box, 1 special, 2 other
    std::vector<std::string> Uids;
    const char* NameCaption;  // the caption of the name property, when there is one
    int Adapters;             // kept by the manager while the list lives
  };
  const TClass size = &TSizeAdapter::ClassInfo();
  const TClass name = &TNameAdapter::ClassInfo();
  const TClass nameToo = &TNameTooAdapter::ClassInfo();
  const TClass exM = &TMExclusiveAdapter::ClassInfo();
  const TClass exZ = &TZExclusiveAdapter::ClassInfo();
  const TClass exA = &TAExclusiveAdapter::ClassInfo();
  const std::vector<TCase> cases = {
      {"no adapter accepts", {size, name}, 2, {}, nullptr, 0},
      {"every accepting one", {size, name}, 0, {kWidth, kHeight, kName}, "Имя", 2},
      {"a later class's property replaces an earlier one of the UID; the adapter left without "
       "properties goes",
       {nameToo, name}, 0, {kName}, "Имя 2", 1},
      {"an exclusive one that accepts is the only one", {name, exZ}, 1, {kOnlyZ}, nullptr, 1},
      {"of two exclusive ones the first by class name wins", {exZ, name, exM}, 1, {kOnlyM},
       nullptr, 1},
      {"an exclusive one that does not accept is no obstacle", {exA, name}, 1, {kName}, "Имя", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TPropMan manager;
    for (TClass adapterClass : c.Classes) manager.RegisterAdapter(adapterClass);
    TBox box;
    TSpecial special;
    TOther other;
    TObject* objects[] = {&box, &special, &other};
    std::unique_ptr<TPropList> list = manager.GetEntityProps(objects[c.Object]);
    EXPECT_EQ(c.Uids, UidsOf(*list));
    if (c.NameCaption) EXPECT_TEXT_EQ(c.NameCaption, list->FindProp(kName)->GetCaption());
    EXPECT_EQ(c.Adapters, manager.AdapterCount());
    EXPECT_EQ(c.Adapters, gLiveAdapters);
    list.reset();
    EXPECT_EQ(0, manager.AdapterCount());
    EXPECT_EQ(0, gLiveAdapters);
  }
}

TEST_F(ComPropsTest, TheClassListTakesAdaptersOnly) {
  TPropMan manager;
  manager.RegisterAdapters({&TSizeAdapter::ClassInfo(), &TNameAdapter::ClassInfo()});
  EXPECT_THROW(manager.RegisterAdapter(&TTestIntProp::ClassInfo()), plat::Exception);
  EXPECT_THROW(manager.RegisterAdapter(&TSizeAdapter::ClassInfo()), plat::Exception);
  // An abstract adapter could never be made; refused before any build fails on it.
  EXPECT_THROW(manager.RegisterAdapter(&TComPropAdapter::ClassInfo()), plat::Exception);
  ASSERT_EQ(2, manager.Classes().Count());
  EXPECT_TEXT_EQ("TNameAdapter", manager.Classes().ClassAt(0)->ClassName());
}

TEST_F(ComPropsTest, ASelectionShowsTheSharedPropertiesAndAnEditReachesEveryObject) {
  struct TCase {
    const char* What;
    std::vector<int> Objects;  // 0, 1 boxes, 2 label
    std::vector<std::string> Uids;
    bool Propagates;
    const char* Edited;  // the UID edited
  };
  const std::vector<TCase> cases = {
      {"two boxes share all", {0, 1}, {kWidth, kHeight, kName}, true, kWidth},
      {"a box and a label share the name only", {0, 2}, {kName}, true, kName},
      {"a label and a box: the first object's list is the one cut", {2, 0}, {kName}, true, kName},
      {"one object connects no propagation", {0}, {kWidth, kHeight, kName}, false, kHeight},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TPropMan manager;
    manager.RegisterAdapters({&TSizeAdapter::ClassInfo(), &TNameAdapter::ClassInfo()});
    TBox first, second;
    TLabelObj label;
    first.Width = 10, first.Height = 20, first.Name = "первый";
    second.Width = 11, second.Height = 21, second.Name = "второй";
    label.Name = "метка";
    TObject* pool[] = {&first, &second, &label};
    std::vector<TObject*> objects;
    for (int index : c.Objects) objects.push_back(pool[index]);

    std::unique_ptr<TSelectionProps> selection = manager.GetSelectionProps(objects);
    TPropList* props = selection->GetFirstProps();
    ASSERT_NE(nullptr, props);
    EXPECT_EQ(c.Uids, UidsOf(*props));
    EXPECT_EQ(c.Propagates, selection->Propagates());
    selection->ReadAll();

    auto* prop = dynamic_cast<TTestPropBase*>(props->FindProp(c.Edited));
    ASSERT_NE(nullptr, prop);
    // The first object's values were loaded.
    EXPECT_TEXT_EQ(c.Edited == kName ? *NameOf(objects[0])
                   : c.Edited == kWidth ? std::to_string(static_cast<TBox*>(objects[0])->Width)
                                        : std::to_string(static_cast<TBox*>(objects[0])->Height),
                   prop->Text());
    std::unique_ptr<TTestListEditor> editor(
        static_cast<TTestListEditor*>(prop->NewListEditor(nullptr)));
    editor->UserEdit(c.Edited == kName ? "новое" : "77");

    for (TObject* object : objects) {
      if (c.Edited == kName) {
        EXPECT_TEXT_EQ("новое", *NameOf(object));
      } else {
        auto* box = static_cast<TBox*>(object);
        EXPECT_EQ(77, c.Edited == kWidth ? box->Width : box->Height);
      }
    }
    // An object outside the selection keeps its values.
    if (std::find(c.Objects.begin(), c.Objects.end(), 1) == c.Objects.end()) {
      EXPECT_EQ(11, second.Width);
      EXPECT_EQ(21, second.Height);
      EXPECT_TEXT_EQ("второй", second.Name);
    }
    selection.reset();
    // The editor outlives the selection unbound.
    EXPECT_EQ(nullptr, editor->Prop());
    EXPECT_EQ(0, gLiveAdapters);
  }
}

TEST_F(ComPropsTest, ACaptionWithAnOrderKeyShowsTheTextAfterItsFirstBlank) {
  struct TCase {
    const char* Caption;
    const char* Shown;
    const char* OrderKey;
  };
  const TCase cases[] = {
      {"%01 Слева", "Слева", "01"},        {"%01   Слева справа  ", "Слева справа", "01"},
      {"%01", "", "01"},                   {"%", "", ""},
      {"% Слева", "Слева", ""},            {"Слева", "Слева", ""},
      {"Слева %01 справа", "Слева %01 справа", ""}, {"", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Caption);
    TTestTextProp prop(kName, "Общие", "", c.Caption);
    EXPECT_TEXT_EQ(c.Shown, prop.GetCaption());
    EXPECT_TEXT_EQ(c.OrderKey, prop.GetOrderKey());
    EXPECT_TEXT_EQ(c.Caption, prop.Caption());
  }
}

TEST_F(ComPropsTest, DisablingTellsEveryEditorAndEnablingAgainShowsTheCurrentValue) {
  TTestIntProp prop(kWidth, "Размер", "", "Ширина");
  prop.SetValue(5);
  plat::TComponent owner;
  auto* list = static_cast<TTestListEditor*>(prop.NewListEditor(&owner));
  auto* bar = static_cast<TTestBarEditor*>(prop.NewBarEditor(&owner));
  // A new list editor shows the value; a new bar editor takes the state.
  EXPECT_EQ(1, list->ShowCount);
  EXPECT_EQ(0, list->StateCount);
  EXPECT_EQ(0, bar->ShowCount);
  EXPECT_EQ(1, bar->StateCount);
  EXPECT_TEXT_EQ("5", list->Edit->Text().Text());

  struct TStep {
    bool Enabled;
    int Resets, States, Shows;  // after the step, per editor for States and Shows (list)
  };
  const TStep steps[] = {
      {false, 1, 1, 1},  // disabled: Reset, every editor's UpdateState, nothing shown
      {false, 1, 1, 1},  // unchanged: nothing at all
      {true, 2, 2, 2},   // enabled again: Reset, UpdateState, and the value shown again
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Enabled);
    if (step.Enabled) prop.Value = 9;  // changed behind the editors' back while disabled
    prop.SetEnabled(step.Enabled);
    EXPECT_EQ(step.Enabled, prop.Enabled());
    EXPECT_EQ(step.Resets, prop.ResetCount);
    EXPECT_EQ(step.States, list->StateCount);
    EXPECT_EQ(step.States + 1, bar->StateCount);
    EXPECT_EQ(step.Shows, list->ShowCount);
    EXPECT_EQ(step.Enabled, list->Edit->Enabled());
    EXPECT_EQ(step.Enabled, bar->Edit->Enabled());
  }
  EXPECT_TEXT_EQ("9", list->Edit->Text().Text());
  EXPECT_TEXT_EQ("9", bar->Edit->Text().Text());
}

TEST_F(ComPropsTest, WhoeverGoesFirstTheOtherSideIsLeftConsistent) {
  TBox box;
  box.Width = 3;
  // An editor freed first leaves its property; a property freed first unbinds its editors.
  {
    auto prop = std::make_unique<TTestIntProp>(kWidth, "Размер");
    std::unique_ptr<TTestListEditor> kept(
        static_cast<TTestListEditor*>(prop->NewListEditor(nullptr)));
    std::unique_ptr<TTestListEditor> freed(
        static_cast<TTestListEditor*>(prop->NewListEditor(nullptr)));
    freed.reset();
    ASSERT_EQ(1u, prop->Editors().size());
    prop.reset();
    EXPECT_EQ(nullptr, kept->Prop());
    kept->NotifyEdited();  // unbound: nothing happens
    EXPECT_FALSE(kept->IsPropEnabled());
  }
  // An adapter freed while a list holds its properties frees them; the list lets go of them and
  // they no longer report to the adapter.
  {
    auto adapter = std::make_unique<TSizeAdapter>();
    adapter->SetEntity(&box);
    TPropList list;
    list.AddProp(adapter->GetProp(0));
    list.AddProp(adapter->GetProp(1));
    plat::TComponent owner;
    auto* editor = static_cast<TTestListEditor*>(list.FindProp(kWidth)->NewListEditor(&owner));
    list.FindProp(kWidth)->ReadValue();
    EXPECT_TEXT_EQ("3", editor->Edit->Text().Text());
    adapter.reset();
    EXPECT_EQ(0, list.Count());
    EXPECT_EQ(nullptr, editor->Prop());
  }
  // A manager freed while its list lives (the program ending under an open panel): the list is
  // left empty, nothing dangles.
  {
    auto manager = std::make_unique<TPropMan>();
    manager->RegisterAdapters({&TSizeAdapter::ClassInfo(), &TNameAdapter::ClassInfo()});
    std::unique_ptr<TPropList> list = manager->GetEntityProps(&box);
    ASSERT_EQ(3, list->Count());
    manager.reset();
    EXPECT_EQ(0, list->Count());
  }
  // A property taken out of a list by deleting its entry goes, and its adapter with it when it
  // was the last one.
  {
    TPropMan manager;
    manager.RegisterAdapter(&TNameAdapter::ClassInfo());
    std::unique_ptr<TPropList> list = manager.GetEntityProps(&box);
    ASSERT_EQ(1, manager.AdapterCount());
    list->Delete(kName);
    EXPECT_EQ(0, manager.AdapterCount());
  }
}

TEST_F(ComPropsTest, AnAdapterWritesOnlyWhileAnEntityIsSet) {
  TBox box;
  box.Width = 4;
  auto adapter = std::make_unique<TSizeAdapter>();
  auto* width = static_cast<TTestIntProp*>(adapter->GetProp(0));
  // Before an entity: no read callback, no write.
  width->SetValue(8);
  width->ReadValue();
  width->NotifyEdited();
  EXPECT_EQ(8, width->Value);
  EXPECT_EQ(4, box.Width);
  // With one: both, also for properties added before it was set.
  adapter->SetEntity(&box);
  width->ReadValue();
  EXPECT_EQ(4, width->Value);
  width->SetValue(6);
  width->NotifyEdited();
  EXPECT_EQ(6, box.Width);
  // Without it again: neither.
  adapter->SetEntity(nullptr);
  width->SetValue(7);
  width->NotifyEdited();
  EXPECT_EQ(6, box.Width);
}

TEST_F(ComPropsTest, TheCatalogueHoldsEveryClassesPropertiesBoundToNothing) {
  TPropMan manager;
  manager.RegisterAdapters({&TSizeAdapter::ClassInfo(), &TNameAdapter::ClassInfo(),
                            &TMExclusiveAdapter::ClassInfo()});
  std::unique_ptr<TPropList> all = manager.GetAllProps();
  EXPECT_EQ((std::vector<std::string>{kWidth, kHeight, kName, kOnlyM}), UidsOf(*all));
  EXPECT_EQ(3, manager.AdapterCount());
  // Editing a catalogue property writes nowhere and reads nothing.
  auto* width = static_cast<TTestIntProp*>(all->FindProp(kWidth));
  width->ReadValue();
  width->SetValue(12);
  width->NotifyEdited();
  all.reset();
  EXPECT_EQ(0, manager.AdapterCount());
}

// Tools and templates know a property by its UID alone: a catalogue in which two classes offer
// one UID is refused, and nothing made for it stays alive.
TEST_F(ComPropsTest, TheCatalogueRefusesAUidThatTwoClassesOffer) {
  TPropMan manager;
  manager.RegisterAdapters({&TSizeAdapter::ClassInfo(), &TNameAdapter::ClassInfo(),
                            &TNameTooAdapter::ClassInfo()});
  EXPECT_THROW_MSG(manager.GetAllProps(), plat::Exception, "Повторный GUID");
  EXPECT_EQ(0, manager.AdapterCount());
  EXPECT_EQ(0, gLiveAdapters);
  // The entity lists of such classes still build: a later class's property replaces the other.
  TBox box;
  std::unique_ptr<TPropList> props = manager.GetEntityProps(&box);
  EXPECT_EQ((std::vector<std::string>{kWidth, kHeight, kName}), UidsOf(*props));
}

TEST_F(ComPropsTest, ALikePropertyCopiesTheIdentityAndClassButNotTheValue) {
  TTestIntProp prop(kWidth, "Визуальные\\Размер", "size", "%01 Ширина");
  prop.SetValue(42);
  std::unique_ptr<TComPropCustom> like = TComPropCustom::CreateLike(prop);
  auto* typed = dynamic_cast<TTestIntProp*>(like.get());
  ASSERT_NE(nullptr, typed);
  EXPECT_TEXT_EQ(kWidth, typed->Uid());
  EXPECT_TEXT_EQ("Визуальные\\Размер", typed->Category());
  EXPECT_TEXT_EQ("size", typed->Icon());
  EXPECT_TEXT_EQ("Ширина", typed->GetCaption());
  EXPECT_EQ(0, typed->Value);
  typed->AssignValue(prop);
  EXPECT_EQ(42, typed->Value);
  // A value of another class is refused.
  TTestTextProp text(kName, "Общие");
  EXPECT_THROW(typed->AssignValue(text), std::exception);
  EXPECT_EQ(42, typed->Value);
}

// --- The adapter over field-table rows -----------------------------------------------------------

class TFieldThing : public TObject, public plat::TFieldOwner {
 public:
  KR_FIELDS(TFieldThing, plat::TFieldOwner,
            plat::IntegerField<&TFieldThing::Width>("Width")
                .Property({"1111111111111111111111111111111A", "Размер", "%01 Ширина"}),
            plat::ByteField<&TFieldThing::Style>("Style")
                .Range(0, 4)
                .Property({"1111111111111111111111111111111B", "Рамка", "Стиль"}),
            plat::BooleanField<&TFieldThing::Visible>("Visible")
                .Property({"1111111111111111111111111111111C", "Общие", "Видимый"}),
            plat::TextField<&TFieldThing::Title>("Title")
                .Property({"1111111111111111111111111111111D", "Общие", "Заголовок"}),
            plat::IntegerField<&TFieldThing::Hidden>("Hidden"))

  std::int32_t Width = 100;
  std::uint8_t Style = 1;
  bool Visible = true;
  std::string Title = "окно";
  std::int32_t Hidden = 0;
};

TEST_F(ComPropsTest, FieldTableRowsWithAnIdentityBecomeTypedPropertiesOnlyThroughTheHook) {
  TFieldThing thing;
  {
    test::TScopedPropMan scoped(false);
    std::unique_ptr<TPropList> none = scoped.Manager().GetEntityProps(&thing);
    EXPECT_EQ(0, none->Count());
  }
  test::TScopedPropMan scoped;
  std::unique_ptr<TSelectionProps> selection = scoped.Manager().GetItemProps(&thing);
  TPropList& props = *selection->GetFirstProps();
  ASSERT_EQ((std::vector<std::string>{"1111111111111111111111111111111A",
                                      "1111111111111111111111111111111B",
                                      "1111111111111111111111111111111C",
                                      "1111111111111111111111111111111D"}),
            UidsOf(props));
  selection->ReadAll();
  auto text = [&](const char* uid) {
    return dynamic_cast<TTestPropBase*>(props.FindProp(uid))->Text();
  };
  EXPECT_TEXT_EQ("100", text("1111111111111111111111111111111A"));
  EXPECT_TEXT_EQ("1", text("1111111111111111111111111111111B"));
  EXPECT_TEXT_EQ("1", text("1111111111111111111111111111111C"));
  EXPECT_TEXT_EQ("окно", text("1111111111111111111111111111111D"));
  EXPECT_TEXT_EQ("Ширина", props.FindProp("1111111111111111111111111111111A")->GetCaption());
  EXPECT_TEXT_EQ("Рамка", props.FindProp("1111111111111111111111111111111B")->Category());

  struct TEdit {
    const char* Uid;
    const char* Text;
    bool Refused;
  };
  const TEdit edits[] = {
      {"1111111111111111111111111111111A", "250", false},
      {"1111111111111111111111111111111B", "3", false},
      {"1111111111111111111111111111111B", "5", true},    // outside the field's range
      {"1111111111111111111111111111111B", "300", true},  // no byte
      {"1111111111111111111111111111111C", "0", false},
      {"1111111111111111111111111111111D", "дверь", false},
  };
  plat::TComponent owner;
  for (const TEdit& edit : edits) {
    SCOPED_TRACE(std::string(edit.Uid) + " " + edit.Text);
    auto* editor = static_cast<TTestListEditor*>(props.FindProp(edit.Uid)->NewListEditor(&owner));
    if (edit.Refused) {
      EXPECT_THROW(editor->UserEdit(edit.Text), plat::Exception);
    } else {
      editor->UserEdit(edit.Text);
    }
  }
  EXPECT_EQ(250, thing.Width);
  EXPECT_EQ(3, thing.Style);
  EXPECT_FALSE(thing.Visible);
  EXPECT_TEXT_EQ("дверь", thing.Title);
}

TEST_F(ComPropsTest, TheComponentsStartMakesOneGlobalManagerAndTheStopFreesIt) {
  ASSERT_EQ(nullptr, comprops::GlobalPropMan());
  {
    test::TScopedPropMan scoped;
    TPropMan* manager = comprops::GlobalPropMan();
    ASSERT_NE(nullptr, manager);
    // A second start keeps the manager and its classes as they are.
    ComponentsModule().Start();
    EXPECT_EQ(manager, comprops::GlobalPropMan());
    // The field-table and template adapters, and the picture column's.
    EXPECT_EQ(3, manager->Classes().Count());
  }
  EXPECT_EQ(nullptr, comprops::GlobalPropMan());
}

}  // namespace
}  // namespace kr
