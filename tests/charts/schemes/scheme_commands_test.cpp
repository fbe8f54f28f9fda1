/*
 * Runs the registered scheme commands by name against a scheme held in memory and checks what they
 * leave in the element tree, the parameters P, the disk and the model's declaration. Modal windows
 * block inside Execute, so a test first queues its answers as script steps, then runs the command,
 * then checks the results. File choosers are answered through replaced GUI hooks instead. The
 * second fixture builds on the first and drives the designer's dialogs with synthetic clicks and
 * typed text. Command numbers, scheme children and the list of elements to show all count from 1.
 */
#include "charts/schemes/scheme_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "charts/schemes/scheme_editor.h"
#include "designer_om/attributes/attr_create_dialog.h"
#include "designer_om/attributes/attr_props_dialog.h"
#include "designer_om/classes/class_dialogs.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "runtime/omui/om_combos.h"
#include "runtime/omui/om_dialogs.h"
#include "ui/controls/edit.h"
#include "ui/trees/tree.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "platform/codepage.h"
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

// Reads the class number through an unchecked static_cast, so the element must be a class element;
// the tests that do not build it themselves check its kind as well.
std::int32_t ClassIDTOf(const TKRSchemeElementCustom* element) {
  return static_cast<const TKRSchemeEntityClass*>(element->Entity())->IDT;
}

// The commands over the fixture's scheme, with the window layer on the headless back end for the
// deletion's question and the file choosers replaced through the GUI hooks.
class SchemeCommandsTest : public SchemeTest {
 protected:
  // The order matters: the application needs its back end and clock before the desktop can be
  // shown, and the file hooks go in last, over the services in force by then.
  void SetUp() override {
    SchemeTest::SetUp();
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480});
    // The application takes ownership of the back end and the clock below; the raw pointers kept
    // here let the tests click, type and move time, and are valid only until TearDown finalizes
    // the application.
    Backend = backend.get();
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Clock = clock.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
    Desktop = ShowMainDesktop(640, 480, nullptr, false);
    Script.Install([] { return EndModalForms(2); }, true);
    // A copy of the hooks now in force: only the two file choosers are replaced and the rest stay
    // as they were.
    plat::TGuiHooks hooks = plat::EngineServices().Get<plat::TGuiHooks>();
    // An empty Chosen plays the user cancelling: the filter is still recorded, but the answer is
    // false and the file name is left untouched.
    hooks.OpenFile = [this](const plat::TFileDialogOptions& options, std::string& file) {
      Dialogs.push_back(options.Filter);
      if (!Chosen) return false;
      file = *Chosen;
      return true;
    };
    hooks.SaveFile = hooks.OpenFile;
    Hooks.emplace(plat::EngineServices().With(hooks));
  }
  // Undoes SetUp from the top down. The hooks go first because their lambda captures this fixture,
  // and the desktop is destroyed while the application, its back end and its clock still exist.
  void TearDown() override {
    Hooks.reset();
    // Cleared before the desktop goes, so that the application names no main form while the
    // windows are being destroyed.
    plat::Application().MainForm = nullptr;
    Desktop.reset();
    plat::Application().Finalize();
    plat::UseTestFont(false);
    SchemeTest::TearDown();
  }

  // Looks the command up by its registered name, not its caption. An unknown name is reported as a
  // failure and gives null, which Run would then dereference, so the names passed must be
  // registered ones.
  TKrschAction* Command(std::string_view name) {
    for (int i = 1; i <= TKrschemeManager::CommandCount(); ++i)
      if (TKrschemeManager::Command(i)->Name() == name) return TKrschemeManager::Command(i);
    ADD_FAILURE() << "no command " << name;
    return nullptr;
  }
  // Returns only when the command has ended, including any modal window it opened; whatever is to
  // answer that window must already be queued.
  void Run(std::string_view name) { Command(name)->Execute(P); }
  // The answer to the next question box; records its text.
  void Answer(bool yes) {
    // Must be called before the command runs, since both steps are played from inside the modal
    // loop.
    Script.Steps.push_back([this] { Clock->Advance(100); });  // the box is shown first
    Script.Steps.push_back([this, yes] {
      TKRMessageBox* box = ModalFormOf<TKRMessageBox>();
      // With no box open the step does nothing and Questions stays empty, which the caller's check
      // of the count then reports.
      if (!box) return;
      Questions.push_back(box->TextPanel->Text().Text());
      TKRButton* button = yes ? box->ButtonYes : box->ButtonNo;
      // The click goes to the middle of the button in screen coordinates, so it passes through the
      // same input path as a real mouse click instead of calling the button's handler.
      Backend->Click(button->ClientToScreen({button->Width() / 2, button->Height() / 2}));
      Clock->Advance(1000);
    });
  }

  // Not owned, like Clock below: the application holds both objects.
  plat::THeadlessBackend* Backend = nullptr;
  plat::TManualClock* Clock = nullptr;
  std::unique_ptr<TKRDesktopPanel> Desktop;
  TIdleScript Script;
  // Optional so that TearDown can end the replacement early, before the fixture's other members
  // are destroyed.
  std::optional<plat::TScopedEngineServices> Hooks;
  // The path both choosers answer with; empty means the chooser is cancelled.
  std::optional<std::string> Chosen;
  // The filter of each chooser that was opened, cancelled ones included, so its size also tells
  // how many choosers ran.
  std::vector<std::string> Dialogs;
  std::vector<std::string> Questions;
};

// The position in the table is the registration number, so a command inserted in the middle shifts
// the rows after it and fails them too.
TEST_F(SchemeCommandsTest, CommandsAreRegisteredInMenuOrderWithTheirCaptions) {
  const char* order[][3] = {
      {"TKrschActionPutClass", "Разместить класс", "Сущности ОМ"},
      {"TKrschActionSave", "Сохранить", "Main"},
      {"TKrschActionOpen", "Загрузить", "Main"},
      {"TKrschActionSaveAs", "Сохранить как", "Main"},
      {"TKrschActionClassPropperties", "Свойства класса", "Сущности ОМ"},
      {"TKrschActionClassConstructorForm", "Конструкторская форма", "Сущности ОМ"},
      {"TKrschActionPutAttr", "Разместить атрибут", "Сущности ОМ"},
      {"TKrschActionPutText", "Разместить текст", ""},
      {"TKrschActionDeleteSelection", "Удалить", ""},
      {"TKrschActionAttrPropperties", "Свойства атрибута", ""},
      {"TKrschActionPutSchemeRef", "Разместить ссылку на схему", ""},
      {"TKrschActionSchemeRefGo", "Перейти", ""},
      {"TKrschActionMakeClass", "Создать класс", ""},
      {"TKrschActionMakeClassOffspring", "Создать наследника", ""},
      {"TKrschActionMakeAttr", "Создать атрибут", ""},
      {"TKrschActionPutRelation", "Разместить отношение", ""},
      {"TKrschActionShowAllClassRelation", "Выложить все отношения класса", ""}};
  // An assertion, not an expectation: the loops below index the table and the registry up to 17
  // and must not run past either.
  ASSERT_EQ(17, TKrschemeManager::CommandCount());
  for (int i = 1; i <= 17; ++i) {
    const auto& row = order[i - 1];
    TKrschAction* command = TKrschemeManager::Command(i);
    EXPECT_EQ(row[0], command->Name()) << i;
    EXPECT_TEXT_EQ(row[1], command->Caption());
    EXPECT_EQ(row[2], command->Category());
  }
  // The default commands of the canvas.
  const std::vector<std::string> defaults = {"TKrschActionClassConstructorForm",
                                             "TKrschActionAttrPropperties",
                                             "TKrschActionSchemeRefGo"};
  for (int i = 1; i <= 17; ++i) {
    TKrschAction* command = TKrschemeManager::Command(i);
    // The three defaults never compete for one element: by the table in the next test, the
    // constructor form is enabled for a single class, the attribute properties for a single
    // attribute and the jump for a single link.
    const bool expected =
        std::find(defaults.begin(), defaults.end(), command->Name()) != defaults.end();
    EXPECT_EQ(expected, command->IsElementDefault()) << command->Name();
  }
}

// The order of selection counts as well as its content: with a class first and a text second the
// relation command is enabled, with the same two the other way round it is not. Saving and opening
// stay enabled in each row, and deletion in each row but the empty selection.
TEST_F(SchemeCommandsTest, EnabledStateFollowsTheSelection) {
  auto* cls = PutClass(Model.Client);
  auto* attr = PutAttr(cls, Model.Name);
  auto* link = Place(M.NewSchemeRef(P, "Другая.krs"));
  auto* text = Place(M.NewText(P));
  auto* order = PutClass(Model.Order);
  enum Sel { None, Class, Attr, Link, ClassAndText, TextAndClass, TwoClasses };
  // Registration order.
  const char* names[] = {"PutClass",      "Save",        "Open",           "SaveAs",
                         "ClassProps",    "ConstrForm",  "PutAttr",        "PutText",
                         "Delete",        "AttrProps",   "PutSchemeRef",   "SchemeRefGo",
                         "MakeClass",     "MakeOffspring", "MakeAttr",     "PutRelation",
                         "ShowAllRelations"};
  // One row per selection: the enabled state of each command, in registration order.
  const std::map<Sel, std::vector<bool>> expected = {
      {None, {1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0}},
      {Class, {0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1}},
      {Attr, {0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
      {Link, {0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0}},
      {ClassAndText, {0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}},
      {TextAndClass, {0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {TwoClasses, {0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}}};
  ASSERT_EQ(17, TKrschemeManager::CommandCount());
  // Column i of a row belongs to command i + 1. For example, in the row for one class, column 6 is
  // 1, so command 7, "Разместить атрибут", must be enabled.
  for (const auto& [sel, row] : expected) {
    switch (sel) {
      case None: Selection.Clear(); break;
      case Class: Select({cls}); break;
      case Attr: Select({attr}); break;
      case Link: Select({link}); break;
      case ClassAndText: Select({cls, text}); break;
      case TextAndClass: Select({text, cls}); break;
      case TwoClasses: Select({cls, order}); break;
    }
    for (std::size_t i = 0; i < row.size(); ++i)
      EXPECT_EQ(row[i], TKrschemeManager::Command(static_cast<int>(i) + 1)->IsEnabled(P))
          << "selection " << sel << ", " << names[i];
  }
  // "Сохранить как" wants a named root.
  Root->SetName("");
  // Saving under another name does not depend on the selection, so clearing it leaves the empty
  // root name as the only thing that can disable the command.
  Selection.Clear();
  EXPECT_FALSE(Command("TKrschActionSaveAs")->IsEnabled(P));
  // "Разместить класс" wants a root.
  P.Root = nullptr;
  EXPECT_FALSE(Command("TKrschActionPutClass")->IsEnabled(P));
  P.Root = Root.get();
}

// The count adds up, for each selected element, the element and its children. A class with two
// attributes gives 1 + 2 = 3. A class with one attribute, both selected, gives (1 + 1) + 1 = 3, as
// the attribute is counted under its class and again by itself. A count of 1 deletes without
// asking.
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
    // Reset for each case, so that the check after the run speaks of this case alone.
    Script.Stalled = false;
    auto* cls = PutClass(Model.Client);
    std::vector<TKRSchemeElementCustom*> attrs;
    for (int i = 0; i < c.attrs; ++i) attrs.push_back(PutAttr(cls, Model.Name));
    // The class is selected before its own attribute, so deleting the class takes away an element
    // that is itself still in the selection; the command has to cope with that.
    if (c.alsoSelectAttr) Select({cls, attrs[0]}); else Select({cls});
    if (c.answer) Answer(*c.answer);
    // Cleared before the run, because the last check expects the flag exactly when something was
    // deleted: a refused deletion must not ask for a reload.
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

// The file name comes from the root's name, and ".krs" is added where it is missing: "Новая схема"
// becomes "Новая схема.krs", and the chosen path "sub/Другая" becomes the name "Другая.krs" in the
// folder "sub".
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
  // One chooser for two commands: the plain save went straight to the store's folder without
  // asking.
  ASSERT_EQ(1u, Dialogs.size());
  EXPECT_EQ(kSchemeFileFilter, Dialogs[0]);

  // A cancelled chooser changes nothing.
  Chosen.reset();
  Run("TKrschActionSaveAs");
  EXPECT_TEXT_EQ("Другая.krs", Root->Name());

  // With no name there is nothing to build a file name from, so saving fails with an error and
  // does not fall back to a chooser.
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
  // Kept to show that opening fills the existing root and does not put a new object in its place;
  // pointers to the root held elsewhere, such as P.Root, stay valid.
  TKRSchemeElementCustom* shown = Root.get();

  // The store points elsewhere on purpose: the file must be found by the chosen path, and the
  // store's folder must follow it afterwards.
  Store.SetFolder(Path("elsewhere"));
  Chosen = Path("Схема.krs");
  Run("TKrschActionOpen");
  EXPECT_EQ(shown, Root.get());
  EXPECT_EQ(id, Root->Id());
  EXPECT_TEXT_EQ("Схема.krs", Root->Name());
  ASSERT_EQ(1, Root->ChildCount());
  // The loaded children must name the shown root as their parent, not a temporary root they may
  // have been read into.
  EXPECT_EQ(Root.get(), Root->Child(1)->Parent());
  EXPECT_EQ(1, Root->Child(1)->ChildCount());
  EXPECT_TEXT_EQ(Path(), Store.GetFolder());
  EXPECT_TRUE(P.Reload);

  // A damaged file leaves the shown scheme as it was.
  Put("bad.krs", "garbage");
  Chosen = Path("bad.krs");
  // The name and the child count checked next are those of the scheme opened before, so the file
  // has to be read successfully before anything shown is replaced.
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
  // The new element is also put on the list of elements to show, which is how the canvas learns
  // what to bring into view.
  EXPECT_EQ(1, P.ToShowCount());
  EXPECT_EQ(cls->Child(1), P.ToShow(1));

  Selection.Clear();
  // The folder part "far/" is dropped, leaving "Схема2.krs"; with nothing selected the link goes
  // into the root, as its second child after the class.
  Chosen = Path("far/Схема2.krs");
  Run("TKrschActionPutSchemeRef");
  ASSERT_EQ(2, Root->ChildCount());
  auto* link = Root->Child(2);
  EXPECT_EQ("Схема2.krs", static_cast<TKRSchemeEntitySchemeRef*>(link->Entity())->FileName);
  EXPECT_TEXT_EQ(Path(), Store.GetFolder());  // the store's folder is not changed
}

// The target is looked up first, the shown scheme is saved next, and only then is the root
// refilled. A missing target therefore changes nothing on disk or on screen.
TEST_F(SchemeCommandsTest, GoSavesTheShownSchemeAndOpensTheLinkedOne) {
  // The linked scheme, with one text.
  auto other = M.NewScheme("Вторая.krs");
  M.Place(*other, M.NewText(P), nullptr);
  auto keeper = Store.NewKeeper();
  other->SaveTo(Store, *keeper);

  PutClass(Model.Client);
  auto* missing = Place(M.NewSchemeRef(P, "Нет.krs"));
  Select({missing});
  // This fails before the save, hence the unchanged root and the absent file checked below.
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
  // The saved copy holds the class and both links, the dead one included: 1 + 2 = 3. The jump
  // itself is not undone by reading it, as ReadScheme builds a separate scheme.
  EXPECT_EQ(3, ReadScheme(Store, "Схема.krs")->ChildCount());
}

// The same relation is placed twice, once from each of its two attributes. The arrow must come out
// the same way both times, since its start depends on the directions of the ends and not on the
// attribute the placement began with.
TEST_F(SchemeCommandsTest, TheArrowStartsAtTheEndWhoseDirectionIsZero) {
  TAttr* reference = SchemeAttrOrNil(Model.Order, Model.OrderClient);
  TAttr* list = SchemeAttrOrNil(Model.Client, Model.Orders);
  ASSERT_TRUE(reference && list);
  const int refDir = TMetaConstructor::RelationDirection(reference);
  const int listDir = TMetaConstructor::RelationDirection(list);
  // Exactly one end must have direction 0; were both or neither 0, the choice of the start below
  // would have no meaning.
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
    // Placed from the class that owns the attribute c.ida towards the other one, so the second
    // pass swaps the two roles.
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
  // The last pass of the loop left one relation point in the client; the count after the error
  // shows that no half of a relation was added.
  EXPECT_THROW(PlaceRelation(P, client, 0, Model.Name, Model.Client, Root->Child(1)), Exception);
  EXPECT_EQ(1, client->ChildCount());
}

// A relation is two attributes, one in each class, yet it gives one point per class and not two.
// The second run must recognise the relation already on the scheme and add nothing.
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
  // The point in the client carries the client's own attribute, so each end can be traced back to
  // the class it sits in.
  EXPECT_EQ(Model.Orders, end->IDA);

  Run("TKrschActionShowAllClassRelation");
  EXPECT_EQ(1u, M.ChildrenOfKinds(*client, {skRelationPoint1, skRelationPoint2}).size());
  EXPECT_EQ(1u, M.ChildrenOfKinds(*order, {skRelationPoint1, skRelationPoint2}).size());
}

// --- the commands of the designer's dialogs ----------------------------------------------------

// Each dialog is answered by synthetic input on the headless screen: items clicked in its tree,
// names typed, then its OK or Cancel button clicked.
class SchemeDialogCommandsTest : public SchemeCommandsTest {
 protected:
  // Fetched again on each call, so a check after a command sees what its dialog has just added to
  // the model.
  TDeclaration& Decl() { return *OMGlobal().Constructor()->GetDeclaration(); }

  void ClickItem(TKRCustomTree* tree, TKRCustomTreeItem* item, bool ctrl) {
    // A failed assertion leaves only this helper; the steps queued after it still run, so the
    // dialog can still be closed.
    ASSERT_NE(nullptr, item);
    // Scrolling moves the items, so the pending messages are processed before the rectangle is
    // read; a rectangle taken earlier could point at another row.
    tree->MakeItemVisible(item);
    plat::Application().ProcessMessages();
    const plat::TRect rect = tree->ItemDisplayRect(item);
    // The point lies just past the indent, at half the item's height, so that the click falls on
    // the item and not on the space before it.
    const plat::TPoint at = tree->ClientPanel()->ClientToScreen(
        {rect.Left + tree->Indent() + 4, rect.Top + item->GetSize().cy / 2});
    if (ctrl) Backend->KeyDown(plat::VK_CONTROL);
    Backend->Click(at);
    if (ctrl) Backend->KeyUp(plat::VK_CONTROL);
    Clock->Advance(500);
  }
  // A step on the modal dialog of the class now running (a failure when none runs).
  template <class T>
  void Step(std::function<void(T&)> act) {
    // Queues the work and returns at once; it is played when the command opens its dialog. Close
    // must be queued after it and before Run.
    Script.Stalled = false;
    Script.Steps.push_back([this] { Clock->Advance(100); });  // the dialog is shown first
    // The action is copied into the step because this call has returned long before the step runs.
    // Locals of the test may still be captured by reference, as Run does not return until the
    // dialog is closed.
    Script.Steps.push_back([this, act] {
      T* dialog = ModalFormOf<T>();
      if (!dialog) {
        ADD_FAILURE() << "the dialog did not run";
        return;
      }
      Shown.push_back(dialog);
      act(*dialog);
    });
  }
  // The answer that closes the dialog now running: a click on its OK or Cancel button.
  void Close(bool ok) {
    // Asks for the common base of the dialogs, so one helper closes them all. If no dialog is
    // open, or it lacks that button, the step does nothing.
    Script.Steps.push_back([this, ok] {
      TKRCustomDialog* dialog = ModalFormOf<TKRCustomDialog>();
      if (!dialog) return;
      TKRButton* button = ok ? dialog->ButtonOk : dialog->ButtonCancel;
      if (!button) return;
      Backend->Click(button->ClientToScreen({button->Width() / 2, button->Height() / 2}));
      Clock->Advance(500);
    });
  }
  // The placement dialog with the attributes' items clicked (the first alone, the others with
  // Ctrl), then answered.
  void TickAttrs(std::vector<std::int32_t> idas, bool ok) {
    // Works in two rounds. First the manager selects each attribute in turn, only to find its tree
    // item; then the selection is cleared and the items are clicked, so that the final selection
    // comes from the clicks alone and in the order given.
    Step<TOMPlaceEntityDialog>([this, idas](TOMPlaceEntityDialog& d) {
      Offered = d.Tree()->Items()->Count();
      std::vector<TKRCustomTreeItem*> items;
      for (std::int32_t ida : idas) {
        TOMAttrAddr address(PlacedClass, ida, 0);
        d.Manager()->SelectEntity(&address);
        items.push_back(d.Tree()->FirstSelected());
      }
      d.Tree()->ClearSelection();
      // Only the first click is plain; a plain click on a later item would replace the selection
      // instead of adding to it.
      for (std::size_t i = 0; i < items.size(); ++i) ClickItem(d.Tree(), items[i], i > 0);
    });
    Close(ok);
  }
  std::vector<std::string> ElementNames(const TKRSchemeElementCustom& parent) {
    std::vector<std::string> names;
    for (int i = 1; i <= parent.ChildCount(); ++i) names.push_back(parent.Child(i)->Name());
    return names;
  }

  // Set it before TickAttrs is played: the attribute addresses are built from it, and an attribute
  // number alone does not name an attribute.
  std::int32_t PlacedClass = 0;  // the class whose attributes the placement dialog offers
  std::vector<TKRCustomForm*> Shown;
  int Offered = 0;  // the items the placement dialog showed at the top
};

TEST_F(SchemeDialogCommandsTest, PutClassPlacesTheClassChosenInTheHierarchy) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    Selection.Clear();
    Root->ClearChildren();
    // The class chosen through the dialog's own tree manager (the item selected and scrolled
    // into view), then OK or Cancel clicked.
    Step<TKRTypeHierarchySelectDialog>([this](TKRTypeHierarchySelectDialog& d) {
      const TOMTypeAddr order(Model.Order);
      d.Manager()->SelectType(&order);
    });
    Close(ok);
    Run("TKrschActionPutClass");
    // The steps are used up as they are played, so an empty queue proves that the dialog did open
    // and was answered.
    EXPECT_TRUE(Script.Steps.empty());
    EXPECT_FALSE(Script.Stalled);
    if (!ok) {
      EXPECT_EQ(0, Root->ChildCount());
      continue;
    }
    ASSERT_EQ(1, Root->ChildCount());
    EXPECT_EQ(skClass, Root->Child(1)->Kind());
    EXPECT_EQ(Model.Order, ClassIDTOf(Root->Child(1)));
    EXPECT_TEXT_EQ("Заказ", Root->Child(1)->Name());
    // Besides being placed, the new class is put on the list of elements to show, once.
    ASSERT_EQ(1, P.ToShowCount());
    EXPECT_EQ(Root->Child(1), P.ToShow(1));
    // The list still names the element that the next pass removes from the root, so it is emptied
    // here.
    P.ClearToShow();
  }
}

TEST_F(SchemeDialogCommandsTest, MakeClassAndOffspringCreateASuccessorAndPlaceIt) {
  struct Case {
    const char* command;
    bool ok;
    bool offspring;  // the selected "Клиент" is the base, else the standard class
  };
  const Case cases[] = {{"TKrschActionMakeClass", true, false},
                        {"TKrschActionMakeClass", false, false},
                        {"TKrschActionMakeClassOffspring", true, true},
                        {"TKrschActionMakeClassOffspring", false, true}};
  // Numbers the names, because a class made in one case stays in the model for the next. With one
  // shared name, the cancelled cases would find the class of the accepted one.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.ok ? " OK" : " Cancel"));
    Root->ClearChildren();
    auto* client = c.offspring ? PutClass(Model.Client) : nullptr;
    if (client) Select({client}); else Selection.Clear();
    // 1 when a base class is on the scheme and 0 otherwise, so the checks below hold for both
    // commands.
    const int before = Root->ChildCount();
    const std::int32_t types = Decl().Types->Count();
    const std::string name = "Новый класс " + std::to_string(++n);
    Step<TOMClassCreateDialog>([this, name](TOMClassCreateDialog& d) {
      // Typed characters go to the focused control, and the old text has to be emptied first or
      // the name would be added to it.
      d.NameEdit()->SetFocus();
      d.NameEdit()->SetTextSilently("");
      // The back end takes UTF-8, while the name itself is in the engine's ANSI code page and is
      // looked up in the declaration unconverted.
      Backend->TypeText(plat::AnsiToUtf8(name));
      Clock->Advance(100);
    });
    Close(c.ok);
    Run(c.command);
    EXPECT_TRUE(Script.Steps.empty());
    EXPECT_FALSE(Script.Stalled);
    TType* made = Decl().Types->TypeByName(name);
    if (!c.ok) {
      EXPECT_EQ(nullptr, made);
      EXPECT_EQ(types, Decl().Types->Count());
      EXPECT_EQ(before, Root->ChildCount());
      continue;
    }
    ASSERT_NE(nullptr, made);
    // ISA checks descent: from the selected class for the offspring command, from type 31 when
    // nothing is selected.
    EXPECT_TRUE(made->ISA(Decl().TypeByIDT(c.offspring ? Model.Client : 31)));
    ASSERT_EQ(before + 1, Root->ChildCount());
    TKRSchemeElementCustom* element = Root->Child(Root->ChildCount());
    EXPECT_EQ(skClass, element->Kind());
    EXPECT_EQ(made->IDT, ClassIDTOf(element));
    EXPECT_TEXT_EQ(name, element->Name());
  }
}

TEST_F(SchemeDialogCommandsTest, MakeAttrCreatesAnAttributeOfTheSelectedClassInItsElement) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    Root->ClearChildren();
    auto* client = PutClass(Model.Client);
    Select({client});
    // Two different names, so that the search after Cancel cannot find the attribute that the
    // accepted pass has already added to the class.
    const std::string name = ok ? "Телефон" : "Факс";
    std::int32_t owner = 0;
    Step<TOMAttrCreateDialog>([this, name, &owner](TOMAttrCreateDialog& d) {
      // Noted while the dialog is open: the owner must be preset from the selected element, as the
      // test never chooses it.
      owner = d.OwnerType() ? d.OwnerType()->IDT : 0;
      const TOMTypeAddr text(10);  // "Строка"
      d.TypeCombo()->SetSelectedType(&text);
      d.NameEdit()->SetFocus();
      d.NameEdit()->SetTextSilently("");
      Backend->TypeText(plat::AnsiToUtf8(name));
      Clock->Advance(100);
    });
    Close(ok);
    Run("TKrschActionMakeAttr");
    EXPECT_TRUE(Script.Steps.empty());
    EXPECT_EQ(Model.Client, owner);
    TAttr* made = Decl().TypeByIDT(Model.Client)->AttrByName(name);
    if (!ok) {
      EXPECT_EQ(nullptr, made);
      EXPECT_EQ(0, client->ChildCount());
      continue;
    }
    ASSERT_NE(nullptr, made);
    ASSERT_EQ(1, client->ChildCount());
    const auto* entity = static_cast<const TKRSchemeEntityAttr*>(client->Child(1)->Entity());
    EXPECT_EQ(skAttr, client->Child(1)->Kind());
    EXPECT_EQ(Model.Client, entity->IDT);
    EXPECT_EQ(made->IDA, entity->IDA);
  }
}

TEST_F(SchemeDialogCommandsTest, PutAttrPlacesEachTickedAttributeInTheClassInTheDialogsOrder) {
  PlacedClass = Model.Client;
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    Root->ClearChildren();
    auto* client = PutClass(Model.Client);
    Select({client});
    // Ticked against the order expected of no sorting: Dotted first, then Name, and the children
    // must appear as 1 = Dotted, 2 = Name.
    TickAttrs({Model.Dotted, Model.Name}, ok);
    Run("TKrschActionPutAttr");
    EXPECT_TRUE(Script.Steps.empty());
    EXPECT_LT(0, Offered) << "the class's attributes are offered";
    if (!ok) {
      EXPECT_EQ(0, client->ChildCount());
      continue;
    }
    // The order of the dialog's answer: the order in which they were ticked.
    ASSERT_EQ(2, client->ChildCount());
    const auto* first = static_cast<const TKRSchemeEntityAttr*>(client->Child(1)->Entity());
    const auto* second = static_cast<const TKRSchemeEntityAttr*>(client->Child(2)->Entity());
    EXPECT_EQ(Model.Dotted, first->IDA);
    EXPECT_EQ(Model.Name, second->IDA);
    EXPECT_EQ(Model.Client, first->IDT);
  }
}

TEST_F(SchemeDialogCommandsTest, PutRelationPlacesTickedRelationsAndSkipsOtherAttributes) {
  PlacedClass = Model.Order;
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    Root->ClearChildren();
    auto* order = PutClass(Model.Order);
    auto* client = PutClass(Model.Client);
    // The order of selection decides whose attributes are offered: the first class is the source
    // and the second the partner, which is why PlacedClass is the order's class.
    Select({order, client});
    // "Сумма" is no relation end: it is left out, the relation is placed.
    TickAttrs({Model.Total, Model.OrderClient}, ok);
    Run("TKrschActionPutRelation");
    EXPECT_TRUE(Script.Steps.empty());
    // Plain attributes are collected too, so that a count of 1 also shows that the skipped "Сумма"
    // was not placed as an ordinary attribute.
    const auto inOrder = M.ChildrenOfKinds(*order, {skRelationPoint1, skRelationPoint2, skAttr});
    const auto inClient =
        M.ChildrenOfKinds(*client, {skRelationPoint1, skRelationPoint2, skAttr});
    if (!ok) {
      EXPECT_TRUE(inOrder.empty());
      EXPECT_TRUE(inClient.empty());
      continue;
    }
    ASSERT_EQ(1u, inOrder.size());
    ASSERT_EQ(1u, inClient.size());
    EXPECT_EQ(skRelationPoint1, inOrder[0]->Kind());
    EXPECT_EQ(skRelationPoint2, inClient[0]->Kind());
    const auto* end = static_cast<const TKRSchemeEntityRelationPoint*>(inOrder[0]->Entity());
    EXPECT_EQ(Model.Order, end->IDT);
    EXPECT_EQ(Model.OrderClient, end->IDA);
  }
}

TEST_F(SchemeDialogCommandsTest, ClassPropertiesEditTheSelectedClassAndTheElementFollows) {
  auto* order = PutClass(Model.Order);
  Select({order});
  // Cancel comes first because OK renames the class for good; in the other order the cancelled
  // pass would no longer find "Заказ".
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    std::int32_t shownFor = 0;
    Step<TOMClassPropsDialog>([this, &shownFor](TOMClassPropsDialog& d) {
      shownFor = d.TypeAddr() ? d.TypeAddr()->IDT : 0;
      d.NameEdit()->SetFocus();
      d.NameEdit()->SetTextSilently("");
      Backend->TypeText(plat::AnsiToUtf8("Счёт"));
      Clock->Advance(100);
    });
    Close(ok);
    Run("TKrschActionClassPropperties");
    EXPECT_TRUE(Script.Steps.empty());
    EXPECT_EQ(Model.Order, shownFor);
    EXPECT_TEXT_EQ(ok ? "Счёт" : "Заказ", Decl().TypeByIDT(Model.Order)->Name);
    // The element is the same one through both passes: its caption follows the model without being
    // placed again.
    EXPECT_TEXT_EQ(ok ? "Счёт" : "Заказ", order->Entity()->GetCaption());
  }
}

TEST_F(SchemeDialogCommandsTest, AttrPropertiesShowTheAttributeWithoutWaiting) {
  auto* client = PutClass(Model.Client);
  auto* attr = PutAttr(client, Model.Marks);
  Select({attr});
  Run("TKrschActionAttrPropperties");
  // Nothing was queued, so this command must return by itself; the dialog stays open beside the
  // scheme, and the test looks for it among the registered panels.
  EXPECT_TRUE(Script.Steps.empty()) << "no modal run";
  TOMAttrPropDialog* shown = nullptr;
  for (TKRCustomPanel* panel : PanelRegistry())
    if (auto* dialog = dynamic_cast<TOMAttrPropDialog*>(panel)) shown = dialog;
  ASSERT_NE(nullptr, shown);
  EXPECT_TRUE(shown->Visible());
  EXPECT_FALSE(shown->IsModal());
  ASSERT_NE(nullptr, shown->AttrAddr());
  EXPECT_EQ(Model.Client, shown->AttrAddr()->IDT);
  EXPECT_EQ(Model.Marks, shown->AttrAddr()->IDA);
  // No modal loop ends this dialog, so the test frees it while the desktop and the application
  // still exist.
  delete shown;
}

// A class or attribute that no longer exists fails the command with the lookup's error before
// any dialog runs; a class without a constructor form fails with its text.
TEST_F(SchemeDialogCommandsTest, CommandsOnWhatNoLongerExistsFailClearly) {
  auto* client = PutClass(Model.Client);
  auto* attr = PutAttr(client, Model.Name);
  // The element can be placed although the lookup of its class fails; that gives a scheme pointing
  // at a class the model does not have.
  auto* archive = PutClass(Model.Archive);
  struct Case {
    const char* command;
    TKRSchemeElementCustom* selected;
    const char* error;
  };
  const Case cases[] = {
      {"TKrschActionClassPropperties", archive, "Нет класса с номером"},
      {"TKrschActionPutAttr", archive, "Нет класса с номером"},
      {"TKrschActionMakeClassOffspring", archive, "Нет класса с номером"},
      {"TKrschActionMakeAttr", archive, "Нет класса с номером"},
      {"TKrschActionClassConstructorForm", archive, "Нет класса с номером"},
      {"TKrschActionClassConstructorForm", client,
       "Форма не назначена и не найдено ни одной доступной у класса"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Select({c.selected});
    try {
      Run(c.command);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      // Only part of the message is compared, since the lookup error goes on with the class
      // number.
      EXPECT_NE(std::string::npos, e.Message.find(c.error)) << plat::AnsiToUtf8(e.Message);
    }
    EXPECT_TRUE(Shown.empty()) << "no dialog ran";
  }
  // The failed commands left the scheme alone: two classes in the root and the one attribute in
  // the client.
  EXPECT_EQ(2, Root->ChildCount());
  EXPECT_EQ(1, client->ChildCount());
  // An attribute deleted from the model.
  OMGlobal().Constructor()->BeginAlteration();
  // Done last, as it changes the model. Only the attribute goes; its element stays on the scheme
  // and can still be selected, so the command meets an address that leads nowhere.
  OMGlobal().Constructor()->DeleteAttr(Model.Client, Model.Name);
  OMGlobal().Constructor()->EndAlteration(true);
  Select({attr});
  EXPECT_THROW(Run("TKrschActionAttrPropperties"), Exception);
}

}  // namespace
}  // namespace kr::test
