// The designer's entity clipboard on the client card ("Карточка клиента") of a designer's
// session in design mode: what a copy takes, where a pasted group lands, entities of another
// design-menu kind skipped, plain text pasted as a label (through the label text hook), whole
// forms copied and pasted, and clipboard texts from outside that do not fit refused with what was
// pasted before the fault kept.
#include "components/design/entity_clipboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "components/design/design_forms.h"
#include "components/fields/edit_field.h"
#include "components_fixture.h"
#include "foundation/base/utils.h"
#include "foundation/cells/obj_maker.h"
#include "runtime/client/client_application.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/scenario/entity_tree_record.h"
#include "runtime/omui/portable_addr.h"
#include "runtime/scenario/xml_dump.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/image_panel.h"

namespace kr {
namespace entity_clipboard_test {

// An entity of the tests with a panel of its own on its parent's panel; its children stand on it.
class TClipPanel : public TScenarioEntity {
 public:
  KR_CLASS(TClipPanel, TScenarioEntity)
  using TScenarioEntity::TScenarioEntity;
  void CreateView() override {
    TScenarioEntity::CreateView();
    auto* panel = new TKRPanel(this);
    if (TKRCustomPanel* host = GetParentClientPanel()) panel->SetParent(host);
    panel->SetBounds(0, 0, 60, 20);
    panel->SetOptions(panel->Options() | poFocusable | poDesignSelectable);
    SetControl(panel);
  }
};

// A leaf of the tests (stands for a field).
class TClipField : public TClipPanel {
 public:
  KR_CLASS(TClipField, TClipPanel)
  using TClipPanel::TClipPanel;
};

// A page-report page's item: its own design-menu kind is that of page reports.
class TClipReportItem : public TClipPanel {
 public:
  KR_CLASS(TClipReportItem, TClipPanel)
  using TClipPanel::TClipPanel;
  int GetContainerKind() const override { return 3; }
};

// Stands for the scenario designer's decoration label, which the clipboard finds by class name.
class TDecorLabel : public TClipPanel {
 public:
  KR_CLASS(TDecorLabel, TClipPanel)
  using TClipPanel::TClipPanel;
  std::string Text;
};

class EntityClipboardTest : public test::ComponentsTest {
 protected:
  void SetUp() override {
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    for (TClass entityClass : {&TClipPanel::ClassInfo(), &TClipField::ClassInfo(),
                               &TClipReportItem::ClassInfo(), &TDecorLabel::ClassInfo()}) {
      if (!ScenarioEntityClassList().Contains(entityClass)) {
        RegisterScenarioEntityClasses({entityClass});
      }
    }
    Session()->DesktopPanel()->SetBounds(0, 0, 700, 500);
    Session()->SetEditMode(true);
    Run();
    ASSERT_FALSE(Session()->IsRunMode());
    FormsBefore = Session()->GetFormCount();
    Card = dynamic_cast<TDesignCustomForm*>(OpenForm(*Model.ClientCard));
    Run();
    ASSERT_NE(nullptr, Card);
    CopyTextToClipboard("");
  }
  void TearDown() override {
    if (Session()) Clear();
    test::CloseFormsAfter(Session(), FormsBefore);
    // The label class belongs to another program part: no other suite finds it.
    ScenarioEntityClassList().UnregisterClass(&TDecorLabel::ClassInfo());
    test::ComponentsTest::TearDown();
  }

  // A new entity of the class on the parent, its panel at the bounds (parent's coordinates).
  template <class T>
  T* Add(TCustomScenarioEntity* parent, const plat::TRect& bounds) {
    auto* entity = new T(parent);
    entity->SetParentEntity(parent);
    entity->SetSession(Session());
    entity->BuildView();
    Control(entity)->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    entity->ShowView();
    return entity;
  }
  static TKRCustomPanel* Control(TCustomScenarioEntity* entity) {
    return dynamic_cast<TKRCustomPanel*>(entity->GetControl());
  }
  static plat::TRect Bounds(TCustomScenarioEntity* entity) {
    return entity->ControlInterface()->GetBoundsRect();
  }
  // The screen point of a point of the entity's children panel.
  static plat::TPoint ScreenOf(TCustomScenarioEntity* parent, plat::TPoint point) {
    return Control(parent)->GetChildHost()->ClientToScreen(point);
  }

  // --- Selection ---
  void Clear() {
    TScenarioSelection* selection = Session()->Selection();
    std::vector<TScenarioEntity*> listed;
    for (int i = 0; i < selection->GetCount(); ++i) listed.push_back(selection->GetItem(i));
    for (TScenarioEntity* entity : listed) selection->RemoveEntity(entity);
    selection->SetSelected(nullptr);
  }
  void Select(const std::vector<TScenarioEntity*>& entities) {
    Clear();
    for (TScenarioEntity* entity : entities) Session()->Selection()->AddEntity(entity);
  }
  // The target of a paste and the designer's last click (a screen point).
  void Target(TScenarioEntity* entity, plat::TPoint screen = {}) {
    Clear();
    Session()->Selection()->SetSelected(entity);
    Session()->Selection()->Point = screen;
  }
  std::string CopyText(const std::vector<TScenarioEntity*>& entities) {
    Select(entities);
    return EntityClipboardText(*Session());
  }

  // --- Clipboard records ---
  // The class names of the entities the text holds, in order.
  static std::vector<std::string> CopiedClasses(const std::string& text) {
    TCellHolder record(XMLToCellTree(text));
    TObjMaker reader(TObjMaker::CreateOn, record.get(), false);
    std::vector<std::string> classes;
    TMakerChildScope list(reader, 3);
    for (int i = 1; i <= reader.ChildCount(0); ++i) {
      TMakerChildScope entry(reader, i);
      TMakerChildScope entity(reader, 2);
      classes.push_back(reader.ReadString(1));
    }
    return classes;
  }
  // A clipboard text of the current metadata with the entries written by the callback.
  static std::string ClipText(int formMode, const std::function<void(TObjMaker&)>& entries) {
    TObjMaker writer(TObjMaker::CreateWithTree, true, true, kCellTree);
    writer.WriteString(1, OMGlobal().Declaration()->GUID);
    writer.WriteInteger(2, formMode);
    {
      TMakerChildScope list(writer, 3);
      entries(writer);
    }
    TCellHolder record(writer.DetachTree(true));
    return CellTreeToXML(record.get());
  }
  // Entry n: the kind and the entity's record (nil: a record naming no entity class).
  static void Entry(TObjMaker& m, int n, int kind, TCustomScenarioEntity* entity) {
    TMakerChildScope item(m, n);
    m.WriteInteger(1, kind);
    TMakerChildScope record(m, 2);
    if (entity) {
      SaveEntity(m, entity, kSaveClipboard);
    } else {
      m.WriteString(1, "TNoSuchEntity");
    }
  }

  int FormsBefore = 0;
  TDesignCustomForm* Card = nullptr;
};

// A copy takes every selected entity once, leaving out those whose ancestor is selected too:
// they come with it.
TEST_F(EntityClipboardTest, ACopyTakesTheSelectedEntitiesWithoutThoseInsideOthers) {
  auto* panel = Add<TClipPanel>(Card, {10, 10, 210, 110});
  auto* inside = Add<TClipField>(panel, {5, 5, 65, 25});
  auto* deeper = Add<TClipField>(Add<TClipPanel>(panel, {80, 5, 180, 60}), {2, 2, 30, 12});
  auto* loose = Add<TClipField>(Card, {250, 10, 310, 30});
  struct TCase {
    const char* Name;
    std::vector<TScenarioEntity*> Selected;
    std::vector<std::string> Copied;
  };
  const TCase cases[] = {
      {"the panel and a field inside", {panel, inside}, {"TClipPanel"}},
      {"the field first", {inside, panel}, {"TClipPanel"}},
      {"a field two levels down", {deeper, panel}, {"TClipPanel"}},
      {"a field twice", {loose, loose}, {"TClipField"}},
      {"two unrelated entities in selection order", {loose, inside}, {"TClipField", "TClipField"}},
      {"nothing", {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text = CopyText(c.Selected);
    if (c.Copied.empty()) {
      EXPECT_EQ("", text);
      continue;
    }
    ASSERT_TRUE(IsObjectXML(text));
    EXPECT_EQ(c.Copied, CopiedClasses(text));
  }
  // The panel's copy holds its whole subtree: pasted, it brings the fields along.
  const std::string text = CopyText({inside, panel});
  Target(Card, ScreenOf(Card, {300, 200}));
  const std::vector<TCustomScenarioEntity*> pasted = PasteEntities(*Session(), text);
  ASSERT_EQ(1u, pasted.size());
  ASSERT_EQ(2, pasted[0]->GetChildCount());
  EXPECT_EQ(1, pasted[0]->GetChild(1)->GetChildCount());
  EXPECT_EQ(Card, pasted[0]->ParentEntity());
  EXPECT_EQ(Card, pasted[0]->Owner());
}

// A pasted group keeps its members' relative positions, its top-left corner at the last click;
// the first pasted entity takes the designer's focus (its sizing frame). The action goes through the clipboard itself.
TEST_F(EntityClipboardTest, APastedGroupLandsWithItsCornerAtTheClickedPoint) {
  auto* first = Add<TClipField>(Card, {40, 60, 100, 80});
  auto* second = Add<TClipField>(Card, {20, 90, 120, 130});
  auto* plugin = dynamic_cast<TEntityClipboardPlugin*>(
      App->FindPluginByClass(&TEntityClipboardPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  ASSERT_NE(nullptr, plugin->CopyAction());
  ASSERT_NE(nullptr, plugin->PasteAction());
  struct TCase {
    const char* Name;
    plat::TPoint Click;  // on the card's children panel
  };
  const TCase cases[] = {
      {"right and below", {300, 200}},
      {"left and above the copied corner", {5, 7}},
      {"the copied corner itself", {20, 60}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Select({first, second});
    Session()->MapContextActions();
    plugin->CopyAction()->Execute();
    ASSERT_TRUE(IsObjectXML(ClipboardText()));
    Target(Card, ScreenOf(Card, c.Click));
    const int before = Card->GetChildCount();
    Session()->MapContextActions();
    plugin->PasteAction()->Execute();
    Run();
    ASSERT_EQ(before + 2, Card->GetChildCount());
    TCustomScenarioEntity* a = Card->GetChild(before);
    TCustomScenarioEntity* b = Card->GetChild(before + 1);
    const plat::TPoint corner = c.Click;
    EXPECT_EQ((plat::TRect{corner.X + 20, corner.Y, corner.X + 80, corner.Y + 20}), Bounds(a));
    EXPECT_EQ((plat::TRect{corner.X, corner.Y + 30, corner.X + 100, corner.Y + 70}), Bounds(b));
    EXPECT_TRUE(a->ControlInterface()->GetDesignSelected());
    EXPECT_FALSE(b->ControlInterface()->GetDesignSelected());
    // The originals stay where they were.
    EXPECT_EQ((plat::TRect{40, 60, 100, 80}), Bounds(first));
  }
}

// Entities copied from a page report do not belong on a designer form: they are skipped, and
// the rest of the group is pasted.
TEST_F(EntityClipboardTest, EntitiesOfAnotherDesignMenuKindAreSkipped) {
  auto* report = Add<TClipReportItem>(Card, {10, 10, 110, 60});
  auto* field = Add<TClipField>(Card, {200, 10, 260, 30});
  ASSERT_EQ(3, report->GetDesignMenuKind());
  ASSERT_EQ(2, field->GetDesignMenuKind());
  struct TCase {
    const char* Name;
    std::vector<TScenarioEntity*> Copied;
    std::vector<std::string> Pasted;
  };
  const TCase cases[] = {
      {"a report item alone", {report}, {}},
      {"a report item before a field", {report, field}, {"TClipField"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text = CopyText(c.Copied);
    Target(Card, ScreenOf(Card, {50, 50}));
    const int before = Card->GetChildCount();
    std::vector<std::string> pasted;
    for (TCustomScenarioEntity* entity : PasteEntities(*Session(), text)) {
      pasted.push_back(entity->ClassType().ClassName());
    }
    EXPECT_EQ(c.Pasted, pasted);
    EXPECT_EQ(before + static_cast<int>(c.Pasted.size()), Card->GetChildCount());
  }
}

// Text without the object dump's marker words becomes one label with that text at the click, on
// a designer form only and only while the label text hook is filled; the paste records its
// design change first.
TEST_F(EntityClipboardTest, PlainTextIsPastedAsALabelThroughTheLabelHook) {
  auto* report = Add<TClipReportItem>(Card, {10, 10, 110, 60});
  std::vector<std::string> hookTexts;
  TComponentsServices services = plat::ServicePart<TComponentsServices>();
  services.SetLabelText = [&](TCustomScenarioEntity* label, const std::string& text) {
    hookTexts.push_back(text);
    if (auto* decor = dynamic_cast<TDecorLabel*>(label)) decor->Text = text;
  };
  struct TCase {
    const char* Name;
    bool Hook;
    TScenarioEntity* Target;
    bool Pasted;
  };
  const TCase cases[] = {
      {"a designer form with the hook", true, Card, true},
      {"a designer form without the hook", false, Card, false},
      {"a page-report item", true, report, false},
  };
  const std::string text = "Итого по \"заказам\"";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::optional<plat::TScopedEngineServices> installed;
    if (c.Hook) installed.emplace(plat::EngineServices().With(services));
    hookTexts.clear();
    CopyTextToClipboard(text);
    Target(c.Target, ScreenOf(Card, {150, 120}));
    const int before = c.Target->GetChildCount();
    PasteFromClipboard(*Session());
    Run();
    if (!c.Pasted) {
      EXPECT_EQ(before, c.Target->GetChildCount());
      EXPECT_TRUE(hookTexts.empty());
      continue;
    }
    ASSERT_EQ(before + 1, c.Target->GetChildCount());
    auto* label = dynamic_cast<TDecorLabel*>(c.Target->GetChild(before));
    ASSERT_NE(nullptr, label);
    EXPECT_TEXT_EQ(text, label->Text);
    EXPECT_EQ(std::vector<std::string>{text}, hookTexts);
    // Placed on the grid of the default gap at the click.
    EXPECT_EQ((plat::TPoint{150, 120}), (plat::TPoint{Bounds(label).Left, Bounds(label).Top}));
    EXPECT_TRUE(label->ControlInterface()->GetDesignSelected());
  }
}

// A whole form copies alone and pastes only onto a form shown as a form, which it rebuilds.
TEST_F(EntityClipboardTest, FormModeCopiesAndPastesWholeFormsAndRefusesMixtures) {
  auto* field = Add<TClipField>(Card, {10, 10, 70, 30});
  EXPECT_THROW_MSG(CopyText({Card, field}), plat::Exception,
                   "Невозможно скопировать форму и выделенные другие компоненты одновременно");
  EXPECT_THROW_MSG(CopyText({field, Card}), plat::Exception,
                   "Невозможно скопировать форму и выделенные другие компоненты одновременно");

  const std::string formText = CopyText({Card});
  ASSERT_TRUE(IsObjectXML(formText));
  struct TCase {
    const char* Name;
    std::string Text;
    TScenarioEntity* Target;
    const char* Error;
  };
  const std::string twoForms = ClipText(1, [&](TObjMaker& m) {
    Entry(m, 1, 2, Card);
    Entry(m, 2, 2, Card);
  });
  const TCase cases[] = {
      {"a form onto a field", formText, field, "Режим вставки формы. Необходимо указать форму."},
      {"a form record with two entities", twoForms, Card, "Ошибка в содержимом буфера обмена"},
  };
  const int before = Card->GetChildCount();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Target(c.Target);
    EXPECT_THROW_MSG(PasteEntities(*Session(), c.Text), plat::Exception, c.Error);
    EXPECT_EQ(before, Card->GetChildCount());
  }

  // Pasted onto the form itself, the form is rebuilt as it was copied: an entity added since
  // goes, the copied ones come back.
  Add<TClipField>(Card, {100, 100, 160, 120});
  ASSERT_EQ(before + 1, Card->GetChildCount());
  Target(Card);
  const std::vector<TCustomScenarioEntity*> pasted = PasteEntities(*Session(), formText);
  Run();
  ASSERT_EQ(1u, pasted.size());
  EXPECT_EQ(Card, pasted[0]);
  ASSERT_EQ(before, Card->GetChildCount());
  EXPECT_EQ((plat::TRect{10, 10, 70, 30}), Bounds(Card->GetChild(before - 1)));
  EXPECT_TRUE(Card->ViewBuilt());
}

// Clipboard text comes from outside: what is no object dump, or a dump of another shape, is
// refused before anything is pasted; an entity that fails to load is freed, the ones pasted
// before it stay (at the click) and the error passes on.
TEST_F(EntityClipboardTest, ClipboardTextsThatDoNotFitAreRefused) {
  auto* field = Add<TClipField>(Card, {10, 10, 70, 30});
  const auto record = [](const std::function<void(TObjMaker&)>& fill) {
    TObjMaker writer(TObjMaker::CreateWithTree, true, true, kCellTree);
    fill(writer);
    TCellHolder tree(writer.DetachTree(true));
    return CellTreeToXML(tree.get());
  };
  struct TCase {
    const char* Name;
    std::string Text;
    const char* Error;  // nil: any error
    int Pasted;         // entities left on the card
  };
  const TCase cases[] = {
      {"malformed XML", "<?xml version=\"1.0\"?><KRObject Version=\"1,0\"><Value", nullptr, 0},
      {"another root element", "<?xml version=\"1.0\"?><Other/>", "XML не описывает KRObject", 0},
      {"an empty record", record([](TObjMaker&) {}), "Ошибка в содержимом буфера обмена", 0},
      {"the entity list as a text",
       record([](TObjMaker& m) {
         m.WriteString(1, "");
         m.WriteInteger(2, 0);
         m.WriteString(3, "entities");
       }),
       "Ошибка в содержимом буфера обмена", 0},
      {"an entry that is no node",
       ClipText(0, [](TObjMaker& m) { m.WriteInteger(1, 2); }),
       "Ошибка в содержимом буфера обмена", 0},
      {"an entry whose kind is a text",
       ClipText(0,
                [&](TObjMaker& m) {
                  Entry(m, 1, 2, field);
                  TMakerChildScope item(m, 1);
                  m.WriteString(1, "2");
                }),
       "Ошибка в содержимом буфера обмена", 0},
      {"an entry without its entity record",
       ClipText(0,
                [&](TObjMaker& m) {
                  TMakerChildScope item(m, 1);
                  m.WriteInteger(1, 2);
                }),
       "Ошибка в содержимом буфера обмена", 0},
      {"an unknown entity class after a good one",
       ClipText(0,
                [&](TObjMaker& m) {
                  Entry(m, 1, 2, field);
                  Entry(m, 2, 2, nullptr);
                  Entry(m, 3, 2, field);
                }),
       nullptr, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Target(Card, ScreenOf(Card, {200, 150}));
    const int before = Card->GetChildCount();
    if (c.Error) {
      EXPECT_THROW_MSG(PasteEntities(*Session(), c.Text), plat::Exception, c.Error);
    } else {
      EXPECT_ANY_THROW(PasteEntities(*Session(), c.Text));
    }
    Run();
    ASSERT_EQ(before + c.Pasted, Card->GetChildCount());
    if (c.Pasted > 0) {
      EXPECT_EQ((plat::TRect{200, 150, 260, 170}), Bounds(Card->GetChild(before)));
      FreeEntity(Card->GetChild(before));
    }
  }
}

// A field's attribute address travels in its portable form and comes back as the same address
// under the same metadata.
TEST_F(EntityClipboardTest, AddressesComeBackUnderTheSameMetadata) {
  const TOMAttrAddr name(Model.Client, Model.ClientName, 0);
  auto* field = new TDEditField(Card);
  field->SetParentEntity(Card);
  field->SetSession(Session());
  field->SetDataSource(Card->DataSource());
  field->SetDataPart(TDPAttr::CreateFor(name));
  field->BuildView();
  field->ShowView();
  const std::string text = CopyText({field});
  // The copied record holds the address in its text form.
  TCellHolder portable(XMLToCellTree(text));
  TCellHolder resolved(ConvertFormResource(portable.get(), kFormAddrsFromText));
  EXPECT_FALSE(SameCell(portable.get(), resolved.get()));

  Target(Card, ScreenOf(Card, {20, 200}));
  const std::vector<TCustomScenarioEntity*> pasted = PasteEntities(*Session(), text);
  ASSERT_EQ(1u, pasted.size());
  auto* copy = dynamic_cast<TDEditField*>(pasted[0]);
  ASSERT_NE(nullptr, copy);
  auto* part = dynamic_cast<TDPAttr*>(copy->DataPart());
  ASSERT_NE(nullptr, part);
  ASSERT_NE(nullptr, part->GetAttrAddr());
  EXPECT_TRUE(part->GetAttrAddr()->IsEqualTo(name));
}

// The mapper offers nothing in run mode or without a selected entity; otherwise "Copy", and
// "Paste" while the clipboard holds text.
TEST_F(EntityClipboardTest, TheMapperOffersCopyAndPasteInDesignMode) {
  auto* field = Add<TClipField>(Card, {10, 10, 70, 30});
  const auto offered = [this](const char* name) {
    TKRCustomAction* action = Session()->SessionActions()->FindByName(name);
    return action && Session()->ContextActions().IsVisible(action);
  };
  struct TCase {
    const char* Name;
    bool Design;
    TScenarioEntity* Selected;
    const char* Clipboard;
    bool Copy, Paste;
  };
  const TCase cases[] = {
      {"design mode, a field, text", true, field, "текст", true, true},
      {"design mode, the form, no text", true, Card, "", true, false},
      {"design mode, nothing selected", true, nullptr, "текст", false, false},
      {"run mode", false, field, "текст", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Session()->SetEditMode(c.Design);
    Run();
    CopyTextToClipboard(c.Clipboard);
    Target(c.Selected);
    Session()->MapContextActions();
    EXPECT_EQ(c.Copy, offered(kEntityCopyAction));
    EXPECT_EQ(c.Paste, offered(kEntityPasteAction));
  }
  Session()->SetEditMode(true);
  Run();
}

}  // namespace entity_clipboard_test
}  // namespace kr
