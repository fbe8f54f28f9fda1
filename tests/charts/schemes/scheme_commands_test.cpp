#include "charts/schemes/scheme_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "charts/schemes/scheme_editor.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "platform/datetime.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/hooks.h"
#include "platform/gui/test_font.h"
#include "scheme_fixture.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "ui/controls/button.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/main_desktop.h"

namespace kr::test {
namespace {

std::int32_t ClassIDTOf(const TKRSchemeElementCustom* element) {
  return static_cast<const TKRSchemeEntityClass*>(element->Entity())->IDT;
}

// The commands over the fixture's scheme, with the window layer on the headless back end for the
// deletion's question and the file choosers replaced through the GUI hooks.
class SchemeCommandsTest : public SchemeTest {
 protected:
  void SetUp() override {
    SchemeTest::SetUp();
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480});
    Backend = backend.get();
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Clock = clock.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
    Desktop = ShowMainDesktop(640, 480, nullptr, false);
    Script.Install([] { return EndModalForms(2); }, true);
    plat::TGuiHooks hooks = plat::EngineServices().Get<plat::TGuiHooks>();
    hooks.OpenFile = [this](const plat::TFileDialogOptions& options, std::string& file) {
      Dialogs.push_back(options.Filter);
      if (!Chosen) return false;
      file = *Chosen;
      return true;
    };
    hooks.SaveFile = hooks.OpenFile;
    Hooks.emplace(plat::EngineServices().With(hooks));
  }
  void TearDown() override {
    Hooks.reset();
    plat::Application().MainForm = nullptr;
    Desktop.reset();
    plat::Application().Finalize();
    plat::UseTestFont(false);
    SchemeTest::TearDown();
  }

  TKrschAction* Command(std::string_view name) {
    for (int i = 1; i <= TKrschemeManager::CommandCount(); ++i)
      if (TKrschemeManager::Command(i)->Name() == name) return TKrschemeManager::Command(i);
    ADD_FAILURE() << "no command " << name;
    return nullptr;
  }
  void Run(std::string_view name) { Command(name)->Execute(P); }
  // The answer to the next question box; records its text.
  void Answer(bool yes) {
    Script.Steps.push_back([this] { Clock->Advance(100); });  // the box is shown first
    Script.Steps.push_back([this, yes] {
      TKRMessageBox* box = ModalFormOf<TKRMessageBox>();
      if (!box) return;
      Questions.push_back(box->TextPanel->Text().Text());
      TKRButton* button = yes ? box->ButtonYes : box->ButtonNo;
      Backend->Click(button->ClientToScreen({button->Width() / 2, button->Height() / 2}));
      Clock->Advance(1000);
    });
  }

  plat::THeadlessBackend* Backend = nullptr;
  plat::TManualClock* Clock = nullptr;
  std::unique_ptr<TKRDesktopPanel> Desktop;
  TIdleScript Script;
  std::optional<plat::TScopedEngineServices> Hooks;
  std::optional<std::string> Chosen;
  std::vector<std::string> Dialogs;
  std::vector<std::string> Questions;
};

TEST_F(SchemeCommandsTest, CommandsAreRegisteredInMenuOrderWithTheirCaptions) {
  const char* order[][3] = {
      {"TKrschActionSave", "Сохранить", "Main"},
      {"TKrschActionOpen", "Загрузить", "Main"},
      {"TKrschActionSaveAs", "Сохранить как", "Main"},
      {"TKrschActionPutText", "Разместить текст", ""},
      {"TKrschActionDeleteSelection", "Удалить", ""},
      {"TKrschActionPutSchemeRef", "Разместить ссылку на схему", ""},
      {"TKrschActionSchemeRefGo", "Перейти", ""},
      {"TKrschActionShowAllClassRelation", "Выложить все отношения класса", ""}};
  int last = 0;
  for (const auto& row : order) {
    int at = 0;
    for (int i = 1; i <= TKrschemeManager::CommandCount(); ++i)
      if (TKrschemeManager::Command(i)->Name() == row[0]) at = i;
    ASSERT_GT(at, last) << row[0];
    last = at;
    EXPECT_TEXT_EQ(row[1], TKrschemeManager::Command(at)->Caption());
    EXPECT_EQ(row[2], TKrschemeManager::Command(at)->Category());
  }
  EXPECT_TRUE(Command("TKrschActionSchemeRefGo")->IsElementDefault());
  EXPECT_FALSE(Command("TKrschActionPutText")->IsElementDefault());
}

TEST_F(SchemeCommandsTest, EnabledStateFollowsTheSelection) {
  auto* cls = PutClass(Model.Client);
  auto* attr = PutAttr(cls, Model.Name);
  auto* link = Place(M.NewSchemeRef(P, "Другая.krs"));
  auto* text = Place(M.NewText(P));
  enum Sel { None, Class, Attr, Link, ClassAndText, TextAndClass };
  const char* names[] = {"TKrschActionSave",        "TKrschActionOpen",
                         "TKrschActionSaveAs",      "TKrschActionPutText",
                         "TKrschActionDeleteSelection", "TKrschActionPutSchemeRef",
                         "TKrschActionSchemeRefGo", "TKrschActionShowAllClassRelation"};
  // One row per selection: the enabled state of each command above, in order.
  const std::map<Sel, std::vector<bool>> expected = {
      {None, {1, 1, 1, 1, 0, 1, 0, 0}},         {Class, {1, 1, 1, 1, 1, 1, 0, 1}},
      {Attr, {1, 1, 1, 1, 1, 1, 0, 0}},         {Link, {1, 1, 1, 0, 1, 0, 1, 0}},
      {ClassAndText, {1, 1, 1, 0, 1, 0, 0, 0}}, {TextAndClass, {1, 1, 1, 0, 1, 0, 0, 0}}};
  for (const auto& [sel, row] : expected) {
    switch (sel) {
      case None: Selection.Clear(); break;
      case Class: Select({cls}); break;
      case Attr: Select({attr}); break;
      case Link: Select({link}); break;
      case ClassAndText: Select({cls, text}); break;
      case TextAndClass: Select({text, cls}); break;
    }
    for (std::size_t i = 0; i < row.size(); ++i)
      EXPECT_EQ(row[i], Command(names[i])->IsEnabled(P)) << sel << " " << names[i];
  }
  // "Сохранить как" wants a named root.
  Root->SetName("");
  Selection.Clear();
  EXPECT_FALSE(Command("TKrschActionSaveAs")->IsEnabled(P));
}

TEST_F(SchemeCommandsTest, DeletionAsksWithTheCountOfElementsAndNoEndsIt) {
  struct Case {
    const char* what;
    int attrs;             // attribute elements in the class
    bool alsoSelectAttr;   // the first attribute selected as well
    std::optional<bool> answer;
    const char* question;  // nullptr: none asked
    int classesLeft;
  };
  const Case cases[] = {
      {"a class with two attributes, yes", 2, false, true, "Удалить 3 элементов схемы?", 0},
      {"a class with two attributes, no", 2, false, false, "Удалить 3 элементов схемы?", 1},
      {"one element without children", 0, false, std::nullopt, nullptr, 0},
      {"a class and its own attribute", 1, true, true, "Удалить 3 элементов схемы?", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Root->ClearChildren();
    Questions.clear();
    Script.Stalled = false;
    auto* cls = PutClass(Model.Client);
    std::vector<TKRSchemeElementCustom*> attrs;
    for (int i = 0; i < c.attrs; ++i) attrs.push_back(PutAttr(cls, Model.Name));
    if (c.alsoSelectAttr) Select({cls, attrs[0]}); else Select({cls});
    if (c.answer) Answer(*c.answer);
    P.Reload = false;
    Run("TKrschActionDeleteSelection");
    if (c.question) {
      ASSERT_EQ(1u, Questions.size());
      EXPECT_TEXT_EQ(c.question, Questions[0]);
    } else {
      EXPECT_TRUE(Questions.empty());
    }
    EXPECT_FALSE(Script.Stalled);
    EXPECT_EQ(c.classesLeft, Root->ChildCount());
    EXPECT_EQ(c.classesLeft == 0, P.Reload);
  }
}

TEST_F(SchemeCommandsTest, SaveNamesTheRootAfterItsFileAndSaveAsTakesTheChosenFolder) {
  Root->SetName("Новая схема");
  PutClass(Model.Client);
  Run("TKrschActionSave");
  EXPECT_TEXT_EQ("Новая схема.krs", Root->Name());
  EXPECT_TRUE(OnDisk("Новая схема.krs"));

  Chosen = Path("sub/Другая");
  MakeFolder("sub");
  Run("TKrschActionSaveAs");
  EXPECT_TEXT_EQ("Другая.krs", Root->Name());
  EXPECT_TEXT_EQ(Path("sub"), Store.GetFolder());
  EXPECT_TRUE(OnDisk("sub/Другая.krs"));
  ASSERT_EQ(1u, Dialogs.size());
  EXPECT_EQ(kSchemeFileFilter, Dialogs[0]);

  // A cancelled chooser changes nothing.
  Chosen.reset();
  Run("TKrschActionSaveAs");
  EXPECT_TEXT_EQ("Другая.krs", Root->Name());

  Root->SetName("");
  EXPECT_THROW_MSG(Run("TKrschActionSave"), Exception, "Имя не назначено");
}

TEST_F(SchemeCommandsTest, OpenReadsTheChosenFileIntoTheShownRoot) {
  auto* cls = PutClass(Model.Client);
  PutAttr(cls, Model.Name);
  const std::string id = Root->Id();
  SaveScheme(P, "Схема.krs");
  Root->ClearChildren();
  Root->SetName("Другое");
  TKRSchemeElementCustom* shown = Root.get();

  Store.SetFolder(Path("elsewhere"));
  Chosen = Path("Схема.krs");
  Run("TKrschActionOpen");
  EXPECT_EQ(shown, Root.get());
  EXPECT_EQ(id, Root->Id());
  EXPECT_TEXT_EQ("Схема.krs", Root->Name());
  ASSERT_EQ(1, Root->ChildCount());
  EXPECT_EQ(Root.get(), Root->Child(1)->Parent());
  EXPECT_EQ(1, Root->Child(1)->ChildCount());
  EXPECT_TEXT_EQ(Path(), Store.GetFolder());
  EXPECT_TRUE(P.Reload);

  // A damaged file leaves the shown scheme as it was.
  Put("bad.krs", "garbage");
  Chosen = Path("bad.krs");
  EXPECT_THROW(Run("TKrschActionOpen"), Exception);
  EXPECT_TEXT_EQ("Схема.krs", Root->Name());
  EXPECT_EQ(1, Root->ChildCount());
}

TEST_F(SchemeCommandsTest, PutTextGoesIntoTheSelectedClassAndALinkKeepsTheFileNameOnly) {
  auto* cls = PutClass(Model.Client);
  Select({cls});
  Run("TKrschActionPutText");
  ASSERT_EQ(1, cls->ChildCount());
  EXPECT_EQ(skRect, cls->Child(1)->Kind());
  EXPECT_EQ(1, P.ToShowCount());
  EXPECT_EQ(cls->Child(1), P.ToShow(1));

  Selection.Clear();
  Chosen = Path("far/Схема2.krs");
  Run("TKrschActionPutSchemeRef");
  ASSERT_EQ(2, Root->ChildCount());
  auto* link = Root->Child(2);
  EXPECT_EQ("Схема2.krs", static_cast<TKRSchemeEntitySchemeRef*>(link->Entity())->FileName);
  EXPECT_TEXT_EQ(Path(), Store.GetFolder());  // the store's folder is not changed
}

TEST_F(SchemeCommandsTest, GoSavesTheShownSchemeAndOpensTheLinkedOne) {
  // The linked scheme, with one text.
  auto other = M.NewScheme("Вторая.krs");
  M.Place(*other, M.NewText(P), nullptr);
  auto keeper = Store.NewKeeper();
  other->SaveTo(Store, *keeper);

  PutClass(Model.Client);
  auto* missing = Place(M.NewSchemeRef(P, "Нет.krs"));
  Select({missing});
  EXPECT_THROW_MSG(Run("TKrschActionSchemeRefGo"), Exception, "Нет такой схемы: Нет.krs");
  EXPECT_TEXT_EQ("Схема.krs", Root->Name());
  EXPECT_EQ(2, Root->ChildCount());
  EXPECT_FALSE(OnDisk("Схема.krs"));  // nothing saved

  auto* link = Place(M.NewSchemeRef(P, "Вторая.krs"));
  Select({link});
  Run("TKrschActionSchemeRefGo");
  EXPECT_TRUE(OnDisk("Схема.krs"));
  EXPECT_TEXT_EQ("Вторая.krs", Root->Name());
  ASSERT_EQ(1, Root->ChildCount());
  EXPECT_EQ(skRect, Root->Child(1)->Kind());
  EXPECT_EQ(3, ReadScheme(Store, "Схема.krs")->ChildCount());
}

TEST_F(SchemeCommandsTest, TheArrowStartsAtTheEndWhoseDirectionIsZero) {
  TAttr* reference = SchemeAttrOrNil(Model.Order, Model.OrderClient);
  TAttr* list = SchemeAttrOrNil(Model.Client, Model.Orders);
  ASSERT_TRUE(reference && list);
  const int refDir = TMetaConstructor::RelationDirection(reference);
  const int listDir = TMetaConstructor::RelationDirection(list);
  ASSERT_NE(refDir != 0, listDir != 0) << refDir << " " << listDir;
  struct Case {
    std::int32_t idt, ida;
  };
  for (const Case& c : {Case{Model.Order, Model.OrderClient}, Case{Model.Client, Model.Orders}}) {
    SCOPED_TRACE(c.ida);
    Root->ClearChildren();
    auto* order = PutClass(Model.Order);
    auto* client = PutClass(Model.Client);
    auto* a = c.idt == Model.Order ? order : client;
    auto* b = a == order ? client : order;
    PlaceRelation(P, a, 0, c.ida, c.idt, b);
    // End 1 (kind 7) sits at the class whose end has direction 0.
    auto* start = refDir == 0 ? order : client;
    auto* head = start == order ? client : order;
    ASSERT_EQ(1, start->ChildCount());
    ASSERT_EQ(1, head->ChildCount());
    EXPECT_EQ(skRelationPoint1, start->Child(1)->Kind());
    EXPECT_EQ(skRelationPoint2, head->Child(1)->Kind());
    const auto* p1 = static_cast<TKRSchemeEntityRelationPoint*>(start->Child(1)->Entity());
    EXPECT_EQ(ClassIDTOf(start), p1->IDT);
  }
  // An attribute that is no relation end places nothing.
  auto* client = Root->Child(2);
  EXPECT_THROW(PlaceRelation(P, client, 0, Model.Name, Model.Client, Root->Child(1)), Exception);
  EXPECT_EQ(1, client->ChildCount());
}

TEST_F(SchemeCommandsTest, ShowAllRelationsPlacesEachMissingRelationOnce) {
  auto* client = PutClass(Model.Client);
  auto* order = PutClass(Model.Order);
  PutClass(Model.Client);  // another element of the same class is not a partner class
  Select({client});
  Run("TKrschActionShowAllClassRelation");
  const auto points = M.ChildrenOfKinds(*client, {skRelationPoint1, skRelationPoint2});
  ASSERT_EQ(1u, points.size());
  EXPECT_EQ(1u, M.ChildrenOfKinds(*order, {skRelationPoint1, skRelationPoint2}).size());
  const auto* end = static_cast<TKRSchemeEntityRelationPoint*>(points[0]->Entity());
  EXPECT_EQ(Model.Client, end->IDT);
  EXPECT_EQ(Model.Orders, end->IDA);

  Run("TKrschActionShowAllClassRelation");
  EXPECT_EQ(1u, M.ChildrenOfKinds(*client, {skRelationPoint1, skRelationPoint2}).size());
  EXPECT_EQ(1u, M.ChildrenOfKinds(*order, {skRelationPoint1, skRelationPoint2}).size());
}

}  // namespace
}  // namespace kr::test
