// The property editor panel on the headless screen: the common properties of a selection, rows
// made once per UID and shown again, the placeholder of a property without an editor, categories
// hidden while empty and collapsed together with their twins, the order of captions, the header
// texts, the simple panel's writes, the category colours, and one picture of the whole panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/base/com_props.h"
#include "components/base/prop_editor_panel.h"
#include "components_fixture.h"
#include "props/test_props.h"
#include "foundation/cells/cell.h"
#include "platform/gui/win_control.h"
#include "runtime/scenario/scenario_entity.h"
#include "support/build_paths.h"
#include "support/screen_golden.h"
#include "support/store_pictures.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/images/image.h"
#include "ui/images/image_cache.h"
#include "ui/images/image_fixture.h"
#include "ui/images/image_stores.h"

namespace kr::prop_panel_test {
namespace {

using comprops::TComPropCustom;
using test::Utf8;
using comprops::TListPropEditor;
using comprops::TPropMan;

// --- A small adapter over test objects ---

// A property that offers no list editor.
class TBareTestProp : public test::TTestTextProp {
 public:
  KR_CLASS(TBareTestProp, test::TTestTextProp)
  using test::TTestTextProp::TTestTextProp;
  TListPropEditor* CreateListEditor(plat::TComponent*) override { return nullptr; }
};

struct TPropSpec {
  std::string Uid;
  std::string Category;
  std::string Caption;
  bool Editor = true;
};

// An object that tells which properties it has and keeps their values.
class TPropTestObject : public TObject {
 public:
  std::vector<TPropSpec> Specs;
  std::map<std::string, std::string> Values;
  int Writes = 0;
  // What the object does after a value was written into it.
  std::function<void(TPropTestObject& object, const std::string& uid)> AfterWrite;
};

class TTestObjectAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TTestObjectAdapter, comprops::TComPropAdapter)
  void EntityAssigned() override {
    for (const TPropSpec& spec : Object().Specs) {
      if (spec.Editor) {
        AddProp(std::make_unique<test::TTestTextProp>(spec.Uid, spec.Category, "", spec.Caption));
      } else {
        AddProp(std::make_unique<TBareTestProp>(spec.Uid, spec.Category, "", spec.Caption));
      }
    }
  }
  void ReadProp(TComPropCustom* prop) override {
    dynamic_cast<test::TTestTextProp&>(*prop).SetValue(Object().Values[prop->Uid()]);
  }
  void WriteProp(TComPropCustom* prop) override {
    TPropTestObject& object = Object();
    object.Values[prop->Uid()] = dynamic_cast<test::TTestTextProp&>(*prop).Value;
    ++object.Writes;
    if (object.AfterWrite) object.AfterWrite(object, prop->Uid());
  }
  bool Accepts(TObject* object) const override {
    return dynamic_cast<TPropTestObject*>(object) != nullptr;
  }

 private:
  TPropTestObject& Object() const { return dynamic_cast<TPropTestObject&>(*Entity()); }
};

// A scenario entity with a kind caption of its own.
class TKindTestEntity : public TScenarioEntity {
 public:
  KR_CLASS(TKindTestEntity, TScenarioEntity)
  explicit TKindTestEntity(plat::TComponent* owner = nullptr) : TScenarioEntity(owner) {}
  std::string GetKindCaption() override { return "Тестовая сущность"; }
};

// UIDs: 32 hexadecimal digits; their order is the order rows are made in.
std::string Uid(int n) {
  std::string text = std::to_string(n);
  return std::string(32 - text.size(), '0') + text;
}

const std::string kName = Uid(1), kWidth = Uid(2), kColour = Uid(3), kHidden = Uid(4),
                  kTitle = Uid(5), kLeft = Uid(6), kTop = Uid(7), kNote = Uid(8);

// A 9 x 9 box with a plus (frame 0, collapsed) or a minus (frame 1, expanded).
std::uint32_t StatusPixel(std::int32_t frame, std::int32_t x, std::int32_t y) {
  constexpr std::uint32_t kInk = 0xFF404040, kFace = 0xFFFFFFFF;  // opaque (BGRA)
  if (x == 0 || y == 0 || x == 8 || y == 8) return kInk;
  if (y == 4 && x >= 2 && x <= 6) return kInk;
  if (frame == 0 && x == 4 && y >= 2 && y <= 6) return kInk;
  return kFace;
}

class PropEditorPanelTest : public test::ComponentsTest {
 protected:
  void SetUp() override {
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    TKRImageMan& man = ImageMan();
    if (man.StoreCount() < 2 || !man.GetStore(2)) RegisterRegistryImageStores();
    test::PutStorePicture(
        kStatus,
        test::MakeBitmapCell({.Width = 9, .Height = 9, .Frames = 2, .Alpha = true}, StatusPixel));
    Man.RegisterAdapter(&TTestObjectAdapter::ClassInfo());
    Top = std::make_unique<plat::TWinControl>();
    Top->SetBounds(0, 0, 600, 500);
    Top->ShowOnScreen();
    Run();
  }
  void TearDown() override {
    Panels.clear();
    Top.reset();
    TKRImageMan& man = ImageMan();
    if (man.StoreCount() >= 2 && man.GetStore(2)) man.SourceMan().Forget(man.GetStore(2), kStatus);
    test::ComponentsTest::TearDown();
  }

  // A panel of the class, shown on the screen.
  template <class T>
  T& Show(std::int32_t width = 400, std::int32_t height = 360) {
    auto panel = std::make_unique<T>();
    T& result = *panel;
    panel->SetParent(Top.get());
    panel->SetBounds(10, 10, width, height);
    panel->SetLayoutVisible(true);
    Panels.push_back(std::move(panel));
    Run();
    return result;
  }

  void Select(TPropEditorPanelCustom& panel, std::vector<TObject*> objects) {
    panel.SetSelectionProps(Man.GetSelectionProps(objects));
    Run();
  }

  // The UIDs of the rows shown.
  static std::vector<std::string> ShownUids(const TPropEditorPanelCustom& panel) {
    std::vector<std::string> uids;
    for (const auto& row : panel.Rows()) {
      if (row->Visible()) uids.push_back(row->Prop->Uid());
    }
    std::sort(uids.begin(), uids.end());
    return uids;
  }
  static test::TTestListEditor* EditorOf(const TPropEditorPanelCustom& panel,
                                         const std::string& uid) {
    TPropRecord* row = panel.FindRow(uid);
    return row ? dynamic_cast<test::TTestListEditor*>(row->Editor) : nullptr;
  }
  static std::string ShownValue(const TPropEditorPanelCustom& panel, const std::string& uid) {
    test::TTestListEditor* editor = EditorOf(panel, uid);
    return editor ? editor->Edit->Text().Text() : "<no editor>";
  }
  // The control's top on the screen.
  static std::int32_t ScreenTop(plat::TControl* control) {
    return control->ClientToScreen({0, 0}).Y;
  }
  void ClickCentre(plat::TControl* control) {
    const plat::TPoint point =
        control->ClientToScreen({control->Width() / 2, control->Height() / 2});
    Clock->Advance(1000);
    Backend->MouseMove(point);
    Backend->Click(point);
    Run();
  }

  static constexpr const char* kStatus = "tree_status";
  TPropMan Man;
  std::unique_ptr<plat::TWinControl> Top;
  std::vector<std::unique_ptr<TPropEditorPanelCustom>> Panels;
};

// Two objects show only what both have; showing them writes nothing back, and an edit in the
// docked panel is only announced.
TEST_F(PropEditorPanelTest, TwoObjectsShowTheirCommonPropertiesAndAnEditIsAnnounced) {
  TPropTestObject a, b;
  a.Specs = {{kName, "Общие", "Имя"}, {kWidth, "Общие", "Ширина"}, {kColour, "", "Цвет"}};
  b.Specs = {{kName, "Общие", "Имя"}, {kWidth, "Общие", "Ширина"}, {kHidden, "", "Скрыт"}};
  a.Values = {{kName, "Первый"}, {kWidth, "10"}};
  b.Values = {{kName, "Второй"}, {kWidth, "20"}};
  auto& panel = Show<TPropEditorPanel>();
  Select(panel, {&a, &b});

  EXPECT_TEXT_EQ("Выделено 2 объектов", panel.HeaderLabel()->Text().Text());
  EXPECT_EQ((std::vector<std::string>{kName, kWidth}), ShownUids(panel));
  // The first object's values, and nothing written while showing them.
  EXPECT_TEXT_EQ("Первый", ShownValue(panel, kName));
  EXPECT_TEXT_EQ("10", ShownValue(panel, kWidth));
  EXPECT_EQ(0, a.Writes);
  EXPECT_EQ(0, b.Writes);

  std::vector<TObject*> announced;
  struct TListener : TObject {
    std::vector<TObject*>* Out;
    void Heard(TObject* sender, std::intptr_t) { Out->push_back(sender); }
  } listener;
  listener.Out = &announced;
  panel.ChangeSignal().Connect(SignalHandler<&TListener::Heard>(&listener));
  EditorOf(panel, kName)->UserEdit("Третий");
  panel.ChangeSignal().DisconnectObject(&listener);
  ASSERT_EQ(1u, announced.size());
  EXPECT_EQ(panel.FindRow(kName)->Prop, announced.front());
  EXPECT_EQ(0, a.Writes);
  EXPECT_EQ(0, b.Writes);
}

// What the header says for each selection.
TEST_F(PropEditorPanelTest, TheHeaderTellsWhatIsSelected) {
  TPropTestObject a, b, c;
  TKindTestEntity entity;
  auto& panel = Show<TPropEditorPanel>();
  EXPECT_TEXT_EQ("Ничего не выделено", panel.HeaderLabel()->Text().Text());
  const struct {
    std::vector<TObject*> Objects;
    const char* Header;
  } cases[] = {
      {{&a}, "Выделен 1 объект"},
      {{&entity}, "Тестовая сущность"},
      {{&a, &b, &c}, "Выделено 3 объектов"},
      {{}, "Ничего не выделено"},
  };
  for (const auto& c : cases) {
    Select(panel, c.Objects);
    EXPECT_TEXT_EQ(c.Header, panel.HeaderLabel()->Text().Text()) << c.Objects.size();
  }
  panel.SetSelectionProps(nullptr);
  EXPECT_TEXT_EQ("Ничего не выделено", panel.HeaderLabel()->Text().Text());
  EXPECT_TRUE(ShownUids(panel).empty());
}

// A, then B with other properties, then A again: A's rows come back, none is made twice, and
// the values follow the object shown.
TEST_F(PropEditorPanelTest, RowsAreMadeOncePerUidAndShownAgain) {
  TPropTestObject a, b;
  a.Specs = {{kName, "Общие", "Имя"}, {kColour, "Вид", "Цвет"}};
  b.Specs = {{kName, "Общие", "Имя"}, {kHidden, "Вид", "Скрыт"}};
  a.Values = {{kName, "Первый"}, {kColour, "красный"}};
  b.Values = {{kName, "Второй"}, {kHidden, "да"}};
  auto& panel = Show<TPropEditorPanel>();

  Select(panel, {&a});
  ASSERT_EQ(2u, panel.Rows().size());
  TPropRecord* name = panel.FindRow(kName);
  TPropRecord* colour = panel.FindRow(kColour);
  ASSERT_NE(nullptr, name);
  ASSERT_NE(nullptr, colour);
  TKRCustomPanel* colourCaption = colour->CaptionPanel;
  comprops::TListPropEditor* colourEditor = colour->Editor;

  Select(panel, {&b});
  EXPECT_EQ(3u, panel.Rows().size());
  EXPECT_EQ((std::vector<std::string>{kName, kHidden}), ShownUids(panel));
  EXPECT_FALSE(colourCaption->Visible());
  EXPECT_FALSE(colour->EditorCell()->Visible());
  EXPECT_TEXT_EQ("Второй", ShownValue(panel, kName));

  Select(panel, {&a});
  EXPECT_EQ(3u, panel.Rows().size()) << "no second row for a UID";
  EXPECT_EQ(name, panel.FindRow(kName));
  EXPECT_EQ(colour, panel.FindRow(kColour));
  EXPECT_EQ(colourCaption, colour->CaptionPanel);
  EXPECT_EQ(colourEditor, colour->Editor);
  EXPECT_EQ((std::vector<std::string>{kName, kColour}), ShownUids(panel));
  EXPECT_TEXT_EQ("Первый", ShownValue(panel, kName));
  EXPECT_TEXT_EQ("красный", ShownValue(panel, kColour));
  EXPECT_EQ(3, panel.Shadows().Count());
  EXPECT_EQ(0, a.Writes + b.Writes);
}

TEST_F(PropEditorPanelTest, APropertyWithoutAnEditorShowsAPlaceholder) {
  TPropTestObject a;
  a.Specs = {{kNote, "Общие", "Примечание", false}, {kName, "Общие", "Имя"}};
  auto& panel = Show<TPropEditorPanel>();
  Select(panel, {&a});
  TPropRecord* note = panel.FindRow(kNote);
  ASSERT_NE(nullptr, note);
  EXPECT_EQ(nullptr, note->Editor);
  auto* label = dynamic_cast<TKRLabel*>(note->EditorCell());
  ASSERT_NE(nullptr, label);
  EXPECT_TEXT_EQ("Нет редактора", label->Text().Text());
  EXPECT_TRUE(label->Visible());
  EXPECT_EQ(20, label->Height());
  // Its caption stands level with the placeholder, as the edited row beside it does.
  EXPECT_EQ(ScreenTop(note->CaptionPanel), ScreenTop(label));
  TPropRecord* name = panel.FindRow(kName);
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(name->CaptionPanel->Height(), name->EditorCell()->Height());
  EXPECT_EQ(ScreenTop(name->CaptionPanel), ScreenTop(name->EditorCell()));
}

// A category whose rows are all hidden goes, innermost first, in both columns, and comes back
// with a selection that has a property in it; a parent with another shown row stays.
TEST_F(PropEditorPanelTest, CategoriesWithoutShownRowsAreHiddenAndComeBack) {
  TPropTestObject a, b;
  a.Specs = {{kName, "Общие", "Имя"},
             {kWidth, "Визуальные\\Размер", "Ширина"},
             {kColour, "Визуальные", "Цвет"}};
  b.Specs = {{kName, "Общие", "Имя"}, {kColour, "Визуальные", "Цвет"}};
  TPropTestObject c;
  c.Specs = {{kName, "Общие", "Имя"}};
  auto& panel = Show<TPropEditorPanel>();

  const struct {
    TPropTestObject* Object;
    bool Visual, Size;
  } steps[] = {{&a, true, true}, {&b, true, false}, {&c, false, false}, {&a, true, true}};
  for (const auto& step : steps) {
    Select(panel, {step.Object});
    for (bool captions : {true, false}) {
      SCOPED_TRACE(captions ? "captions" : "editors");
      TCategoryCtl* visual = panel.FindCategory("Визуальные", captions);
      TCategoryCtl* size = panel.FindCategory("Визуальные\\Размер", captions);
      TCategoryCtl* common = panel.FindCategory("Общие", captions);
      ASSERT_NE(nullptr, visual);
      ASSERT_NE(nullptr, size);
      ASSERT_NE(nullptr, common);
      EXPECT_EQ(step.Visual, visual->Visible());
      EXPECT_EQ(step.Size, size->Visible());
      EXPECT_TRUE(common->Visible());
    }
  }
}

// A click on a category's header in the captions column collapses it and its twin in the
// editors column; a click in the editors column does nothing.
TEST_F(PropEditorPanelTest, CollapsingACategoryCollapsesItsTwin) {
  TPropTestObject a;
  a.Specs = {{kName, "Общие", "Имя"}, {kWidth, "Визуальные\\Размер", "Ширина"}};
  auto& panel = Show<TPropEditorPanel>();
  Select(panel, {&a});
  TCategoryCtl* captions = panel.FindCategory("Визуальные", true);
  TCategoryCtl* editors = panel.FindCategory("Визуальные", false);
  ASSERT_NE(nullptr, captions);
  ASSERT_NE(nullptr, editors);
  ASSERT_EQ(editors, captions->Twin());
  ASSERT_EQ(captions, editors->Twin());
  TPropRecord* width = panel.FindRow(kWidth);
  ASSERT_NE(nullptr, width);
  ASSERT_TRUE(width->CaptionPanel->Showing());

  ClickCentre(editors->HeaderButton());
  EXPECT_TRUE(captions->Expanded());
  EXPECT_TRUE(editors->Expanded());

  ClickCentre(captions->HeaderButton());
  EXPECT_FALSE(captions->Expanded());
  EXPECT_FALSE(editors->Expanded());
  EXPECT_FALSE(width->CaptionPanel->Showing());
  EXPECT_FALSE(width->EditorCell()->Showing());
  // The category below still lines up with its twin.
  TCategoryCtl* common = panel.FindCategory("Общие", true);
  EXPECT_EQ(ScreenTop(common), ScreenTop(common->Twin()));

  ClickCentre(captions->HeaderButton());
  EXPECT_TRUE(captions->Expanded());
  EXPECT_TRUE(editors->Expanded());
  EXPECT_TRUE(width->EditorCell()->Showing());
  EXPECT_EQ(ScreenTop(width->CaptionPanel), ScreenTop(width->EditorCell()));
}

// Captions order by their order key, caption cells come before sub-categories, categories by
// name; each editor stands beside its caption.
TEST_F(PropEditorPanelTest, RowsFollowTheOrderKeysOfTheirCaptions) {
  TPropTestObject a;
  // UID order differs from the order the captions ask for.
  a.Specs = {{kTop, "Положение", "%02 Сверху"},
             {kLeft, "Положение", "%01 Слева"},
             {kName, "", "Имя"},
             {kTitle, "Вид", "Заголовок"},
             {kWidth, "Положение\\Размер", "Ширина"}};
  auto& panel = Show<TPropEditorPanel>();
  Select(panel, {&a});

  TPropRecord* left = panel.FindRow(kLeft);
  TPropRecord* top = panel.FindRow(kTop);
  ASSERT_NE(nullptr, left);
  ASSERT_NE(nullptr, top);
  EXPECT_TEXT_EQ("Слева", dynamic_cast<TKRLabel&>(*left->CaptionPanel).Text().Text());
  EXPECT_TEXT_EQ("Сверху", dynamic_cast<TKRLabel&>(*top->CaptionPanel).Text().Text());
  // Top to bottom: "Имя", then the categories "Вид" and "Положение"; inside "Положение" the
  // rows "Слева", "Сверху", then "Размер".
  const std::vector<plat::TControl*> order = {
      panel.FindRow(kName)->CaptionPanel, panel.FindCategory("Вид", true),
      panel.FindCategory("Положение", true), left->CaptionPanel, top->CaptionPanel,
      panel.FindCategory("Положение\\Размер", true)};
  for (std::size_t i = 1; i < order.size(); ++i) {
    ASSERT_NE(nullptr, order[i]);
    EXPECT_LT(ScreenTop(order[i - 1]), ScreenTop(order[i])) << i;
  }
  for (const std::string& uid : {kName, kTitle, kLeft, kTop, kWidth}) {
    TPropRecord* row = panel.FindRow(uid);
    EXPECT_EQ(ScreenTop(row->CaptionPanel), ScreenTop(row->EditorCell())) << Utf8(uid);
  }
}

// The simple panel writes an edit into the object at once and shows what the object made of it
// in every row; with two objects the edit reaches both.
TEST_F(PropEditorPanelTest, TheSimplePanelWritesAtOnceAndRefreshesEveryRow) {
  TPropTestObject a, b;
  for (TPropTestObject* object : {&a, &b}) {
    object->Specs = {{kName, "Общие", "Имя"}, {kTitle, "Общие", "Заголовок"}};
    // The object keeps its title in step with its name.
    object->AfterWrite = [](TPropTestObject& self, const std::string& uid) {
      if (uid == kName) self.Values[kTitle] = "«" + self.Values[kName] + "»";
    };
  }
  a.Values = {{kName, "Первый"}, {kTitle, "«Первый»"}};
  auto& panel = Show<TPropEditorSimplePanel>();
  panel.RegisterAdapter(&TTestObjectAdapter::ClassInfo());

  panel.EditObject(&a);
  Run();
  ASSERT_TEXT_EQ("«Первый»", ShownValue(panel, kTitle));
  EditorOf(panel, kName)->UserEdit("Новый");
  EXPECT_TEXT_EQ("Новый", a.Values[kName]);
  EXPECT_EQ(1, a.Writes);
  EXPECT_TEXT_EQ("«Новый»", ShownValue(panel, kTitle));
  EXPECT_TEXT_EQ("Новый", ShownValue(panel, kName));

  panel.EditObjects({&a, &b});
  Run();
  EditorOf(panel, kName)->UserEdit("Общий");
  EXPECT_TEXT_EQ("Общий", a.Values[kName]);
  EXPECT_TEXT_EQ("Общий", b.Values[kName]);
  EXPECT_TEXT_EQ("«Общий»", b.Values[kTitle]);
  EXPECT_TEXT_EQ("«Общий»", ShownValue(panel, kTitle));
}

// A UID shown before by a property of another class: the selection still shows, and an edit of
// that row is not forced onto the other class.
TEST_F(PropEditorPanelTest, AUidOfAnotherPropertyClassNeitherRaisesNorWrites) {
  TPropTestObject a, b;
  a.Specs = {{kName, "Общие", "Имя"}};
  b.Specs = {{kName, "Общие", "Имя", false}, {kTitle, "Общие", "Заголовок"}};
  a.Values = {{kName, "Первый"}};
  b.Values = {{kName, "Второй"}, {kTitle, "Т"}};
  auto& panel = Show<TPropEditorSimplePanel>();
  panel.RegisterAdapter(&TTestObjectAdapter::ClassInfo());
  panel.EditObject(&a);
  ASSERT_NO_THROW(panel.EditObject(&b));
  EXPECT_EQ((std::vector<std::string>{kName, kTitle}), ShownUids(panel));
  EXPECT_TEXT_EQ("Т", ShownValue(panel, kTitle));
  ASSERT_NO_THROW(EditorOf(panel, kName)->UserEdit("Третий"));
  EXPECT_TEXT_EQ("Второй", b.Values[kName]);
  EXPECT_EQ(0, b.Writes);
}

// A category's colour follows its name only: equal names at any depth and in both columns get
// one colour.
TEST_F(PropEditorPanelTest, EqualCategoryNamesGetEqualColours) {
  TPropTestObject a;
  a.Specs = {{kName, "Общие", "Имя"},
             {kWidth, "Вид\\Общие", "Ширина"},
             {kColour, "Вид", "Цвет"}};
  auto& panel = Show<TPropEditorPanel>();
  Select(panel, {&a});
  const plat::TColor common = CategoryColor("Общие");
  for (const char* path : {"Общие", "Вид\\Общие"}) {
    for (bool captions : {true, false}) {
      TCategoryCtl* category = panel.FindCategory(path, captions);
      ASSERT_NE(nullptr, category) << Utf8(path);
      EXPECT_EQ(common, category->CategoryColour()) << Utf8(path) << captions;
    }
  }
  EXPECT_EQ(CategoryColor("Вид"), panel.FindCategory("Вид", false)->CategoryColour());
  EXPECT_NE(common, CategoryColor("Вид"));
}

// The panel with two categories as the user sees it (KR_UPDATE_GOLDEN=1 writes it anew).
TEST_F(PropEditorPanelTest, APanelWithTwoCategories) {
  TPropTestObject a;
  a.Specs = {{kName, "Общие", "Имя"},
             {kNote, "Общие", "Примечание", false},
             {kLeft, "Положение", "%01 Слева"},
             {kTop, "Положение", "%02 Сверху"}};
  a.Values = {{kName, "Клиент"}, {kLeft, "10"}, {kTop, "20"}};
  auto& panel = Show<TPropEditorPanel>(300, 200);
  Select(panel, {&a});
  test::ExpectScreenMatchesPng(
      plat::Application().Screen(),
      std::string(test::kComponentsGoldenDir) + "/prop_editor_panel.png");
}

}  // namespace
}  // namespace kr::prop_panel_test
