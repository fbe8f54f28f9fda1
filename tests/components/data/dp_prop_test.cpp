// Data-bound switches of a form entity: receivers stored by position and matched back by UID,
// damaged records, the values a switch reads from its receiver, the entity hearing of changes,
// the data source reaching the receivers, and the receivers panel driven on the headless screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/data/dp_prop.h"
#include "components_fixture.h"
#include "data/values/atom_dates.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "platform/gui/keys.h"
#include "storage/base/component_saver.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "ui/controls/button.h"
#include "ui/controls/desktop.h"
#include "ui/dialogs/dialogs.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::dpprop_test {
namespace {

// The scenario designer's user-actions panel, as far as its class name goes.
class TSEUserActionsPanel : public TObject {
 public:
  KR_ROOT_CLASS(TSEUserActionsPanel)
};

using test::TOtherTestDataPart;
using test::TTestDataPart;

// An entity with the four switches of fields and buttons; it records every change it hears of.
class TSwitchEntity : public TDPListEntity {
 public:
  KR_CLASS(TSwitchEntity, TDPListEntity)
  explicit TSwitchEntity(plat::TComponent* owner = nullptr) : TDPListEntity(owner) {
    std::vector<std::unique_ptr<TDPProp>> props;
    for (const TDPPropDecl* decl : {&kDPPropVisible, &kDPPropUnlocked, &kDPPropEditable,
                                    &kDPPropCaption}) {
      props.push_back(std::make_unique<TDPProp>(*decl));
    }
    GetPropList()->AddProps(std::move(props));
  }
  void PropChanged(TDPProp* prop) override { Changes.push_back(prop); }

  TDPProp* Prop(int index) { return GetPropList()->GetProp(index); }
  // A test part of the class as the receiver of the property; the part stays the property's.
  TTestDataPart* Bind(int index, TClass partClass = &TTestDataPart::ClassInfo()) {
    std::unique_ptr<TTestDataPart> part = partClass->CreateAs<TTestDataPart>();
    TTestDataPart* raw = part.get();
    Prop(index)->SetReceiver(std::move(part));
    return raw;
  }

  std::vector<TDPProp*> Changes;
};

struct TEntityFree {
  void operator()(TCustomScenarioEntity* entity) const { FreeEntity(entity); }
};
using TSwitchEntityPtr = std::unique_ptr<TSwitchEntity, TEntityFree>;

// Tells whether a component it watches was freed.
class TFreeProbe : public plat::TComponent {
 public:
  void Watch(plat::TComponent* component) { FreeNotification(component); }
  int Freed = 0;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override {
    plat::TComponent::Notification(component, operation);
    if (operation == plat::TOperation::opRemove) ++Freed;
  }
};

// Whether the keyed record holds an entry of that name (with or without a value).
bool HasEntry(TObjMaker& maker, std::string_view name) {
  for (int i = 1; i <= maker.ChildCount(0); ++i) {
    if (!maker.IsNode(i)) continue;
    TMakerChildScope entry(maker, i);
    PCell key = maker.CellAt(1);
    if (key && CellKind(key) == kCellStr && CellToString(key) == name) return true;
  }
  return false;
}

// A receiver's keyed record: the class name (unless empty) and the part's record (unless nil).
void WriteReceiver(TObjMaker& maker, const std::string& className, PCell part) {
  TComponentSaver saver(&maker);
  if (!className.empty()) saver.WriteValue(kDataPartClassKey, StringToCell(className));
  if (part) saver.WriteValue(kDataPartKey, part);
}

// A stored property list with one child per (number, UID, class name, note).
struct TStoredChild {
  int Number;
  std::string UID;
  std::string ClassName;
  std::string Note;
};
PCell StoredList(const std::vector<TStoredChild>& children) {
  TObjMaker maker(TObjMaker::CreateNew);
  for (const TStoredChild& child : children) {
    TMakerChildScope scope(maker, child.Number);
    maker.WriteString(1, child.UID);
    TMakerChildScope receiver(maker, 2);
    TTestDataPart part;
    part.Note = child.Note;
    WriteReceiver(maker, child.ClassName, part.SaveToCell());
  }
  return maker.DetachTree(true);
}

class DPPropTest : public test::ComponentsTest {
 protected:
  DPPropTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    test::RegisterTestDataParts();
  }

  TSwitchEntityPtr NewEntity() {
    TSwitchEntityPtr entity(new TSwitchEntity());
    entity->SetSession(Session());
    return entity;
  }
  // The entity saved as its record and loaded into a new entity.
  TSwitchEntityPtr RoundTrip(TSwitchEntity& source) {
    TObjMaker maker(TObjMaker::CreateNew);
    source.SaveToMaker(maker);
    TSwitchEntityPtr loaded = NewEntity();
    loaded->LoadFromMaker(maker);
    return loaded;
  }
};

// --- The stored form -----------------------------------------------------------------------------

TEST_F(DPPropTest, SavedListHoldsOnlyPropertiesWithReceiversUnderTheirPositions) {
  struct TCase {
    const char* Name;
    std::vector<int> Bound;  // 0-based positions given a receiver
  };
  const TCase cases[] = {
      {"none", {}},
      {"first and third", {0, 2}},
      {"last only", {3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSwitchEntityPtr entity = NewEntity();
    for (int index : c.Bound) entity->Bind(index)->Note = "note " + std::to_string(index);

    TObjMaker record(TObjMaker::CreateNew);
    entity->SaveToMaker(record);
    // The key is always written; without receivers its value is empty.
    EXPECT_TRUE(HasEntry(record, kDPPropListKey));
    PCell stored = TComponentSaver(&record).ReadValue(kDPPropListKey);
    if (c.Bound.empty()) {
      EXPECT_EQ(nullptr, stored);
    } else {
      ASSERT_NE(nullptr, stored);
      TObjMaker list(TObjMaker::CreateOn, CopyCell(stored), true);
      std::vector<int> children;
      for (int n = 1; n <= list.ChildCount(0); ++n) {
        if (list.IsNode(n)) children.push_back(n);
      }
      std::vector<int> expected;
      for (int index : c.Bound) expected.push_back(index + 1);
      EXPECT_EQ(expected, children);
      for (int index : c.Bound) {
        TMakerChildScope child(list, index + 1);
        EXPECT_TEXT_EQ(entity->Prop(index)->UID(), list.ReadString(1));
        TMakerChildScope receiver(list, 2);
        PCell className = TComponentSaver(&list).ReadValue(kDataPartClassKey);
        ASSERT_NE(nullptr, className);
        EXPECT_EQ("TTestDataPart", CellToString(className));
      }
    }

    // Read back, each receiver is on its own property again with its record.
    TSwitchEntityPtr loaded = RoundTrip(*entity);
    for (int index = 0; index < 4; ++index) {
      const bool bound = std::find(c.Bound.begin(), c.Bound.end(), index) != c.Bound.end();
      EXPECT_EQ(bound, loaded->Prop(index)->HasReceiver()) << index;
      if (!bound) continue;
      auto* part = dynamic_cast<TTestDataPart*>(loaded->Prop(index)->Receiver());
      ASSERT_NE(nullptr, part);
      EXPECT_EQ("note " + std::to_string(index), part->Note);
      EXPECT_FALSE(part->Loading()) << "a loaded receiver is done loading";
      EXPECT_EQ(loaded.get(), part->OwnerEntity());
    }
    EXPECT_TRUE(loaded->Changes.empty()) << "loading tells the entity nothing";
  }
}

TEST_F(DPPropTest, StoredChildrenAreMatchedByUidAndUnknownOnesAreSkipped) {
  // Positions do not count: an older entity stored its properties in another order, and one
  // that no longer exists.
  TCellHolder stored(StoredList({
      {1, "00000000000000000000000000000000", "TTestDataPart", "gone"},
      {2, kDPPropEditable.UID, "TOtherTestDataPart", "editable"},
      {7, kDPPropVisible.UID, "TTestDataPart", "visible"},
      // Letter case counts in a UID.
      {8, "40ac46044e40470c911ddace6e1ad190", "TTestDataPart", "lower case"},
  }));
  TSwitchEntityPtr entity = NewEntity();
  entity->GetPropList()->LoadFromCell(stored.get());

  auto* visible = dynamic_cast<TTestDataPart*>(entity->Prop(0)->Receiver());
  auto* editable = dynamic_cast<TOtherTestDataPart*>(entity->Prop(2)->Receiver());
  ASSERT_NE(nullptr, visible);
  ASSERT_NE(nullptr, editable);
  EXPECT_EQ("visible", visible->Note);
  EXPECT_EQ("editable", editable->Note);
  EXPECT_FALSE(entity->Prop(1)->HasReceiver());
  EXPECT_FALSE(entity->Prop(3)->HasReceiver());

  // A list without properties reads nothing, not even a damaged record.
  TDPPropList empty;
  TCellHolder notATree(StringToCell("x"));
  EXPECT_NO_THROW(empty.LoadFromCell(notATree.get()));
  EXPECT_EQ(0, empty.GetCount());
}

TEST_F(DPPropTest, DamagedReceiverRecordsFailOrPassWithoutHarm) {
  struct TCase {
    const char* Name;
    std::function<PCell()> Make;
    const char* Error;        // nullptr: loads
    bool VisibleBound;        // after a load that succeeded
  };
  const auto child = [](std::function<void(TObjMaker&)> fill) {
    return [fill] {
      TObjMaker maker(TObjMaker::CreateNew);
      {
        TMakerChildScope scope(maker, 1);
        fill(maker);
      }
      return maker.DetachTree(true);
    };
  };
  const TCase cases[] = {
      {"class not registered",
       child([](TObjMaker& m) {
         m.WriteString(1, kDPPropVisible.UID);
         TMakerChildScope r(m, 2);
         WriteReceiver(m, "TNoSuchPart", nullptr);
       }),
       "Класс \"TNoSuchPart\" не зарегистрирован", false},
      // A class the program knows, but no data part: the data-part list does not hold it.
      {"class of another list",
       child([](TObjMaker& m) {
         m.WriteString(1, kDPPropVisible.UID);
         TMakerChildScope r(m, 2);
         WriteReceiver(m, "TDPListPropPanel", nullptr);
       }),
       "Класс \"TDPListPropPanel\" не зарегистрирован", false},
      {"class name not a text",
       child([](TObjMaker& m) {
         m.WriteString(1, kDPPropVisible.UID);
         TMakerChildScope r(m, 2);
         TComponentSaver(&m).WriteValue(kDataPartClassKey, IntegerToCell(5));
       }),
       "Неверный тип значения \"DataPartClass\"", false},
      {"part record not a tree",
       child([](TObjMaker& m) {
         m.WriteString(1, kDPPropVisible.UID);
         TMakerChildScope r(m, 2);
         WriteReceiver(m, "TTestDataPart", StringToCell("garbage"));
       }),
       "Повреждено дерево ячеек: ячейка не является деревом", false},
      // Harmless: nothing to read, so nothing changes.
      {"no class name",
       child([](TObjMaker& m) {
         m.WriteString(1, kDPPropVisible.UID);
         TMakerChildScope r(m, 2);
         WriteReceiver(m, "", nullptr);
       }),
       nullptr, false},
      {"UID not a text",
       child([](TObjMaker& m) {
         m.WriteInteger(1, 1);
         TMakerChildScope r(m, 2);
         WriteReceiver(m, "TTestDataPart", nullptr);
       }),
       nullptr, false},
      {"receiver not a record",
       child([](TObjMaker& m) {
         m.WriteString(1, kDPPropVisible.UID);
         m.WriteString(2, "TTestDataPart");
       }),
       nullptr, false},
      {"class without part record",
       child([](TObjMaker& m) {
         m.WriteString(1, kDPPropVisible.UID);
         TMakerChildScope r(m, 2);
         WriteReceiver(m, "TTestDataPart", nullptr);
       }),
       nullptr, true},
      {"list value not a tree", [] { return StringToCell("DPPropList"); },
       "Повреждено дерево ячеек: ячейка не является деревом", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSwitchEntityPtr entity = NewEntity();
    // Read through the entity record, as the form loader does.
    TObjMaker record(TObjMaker::CreateNew);
    entity->SaveToMaker(record);
    TComponentSaver(&record).WriteValue(kDPPropListKey, c.Make());
    TSwitchEntityPtr loaded = NewEntity();
    if (c.Error) {
      EXPECT_THROW_MSG(loaded->LoadFromMaker(record), Exception, c.Error);
      EXPECT_FALSE(loaded->Prop(0)->HasReceiver()) << "a receiver read halfway does not stay";
    } else {
      EXPECT_NO_THROW(loaded->LoadFromMaker(record));
      EXPECT_EQ(c.VisibleBound, loaded->Prop(0)->HasReceiver());
    }
  }
}

// --- Values --------------------------------------------------------------------------------------

TEST_F(DPPropTest, SwitchReadsALogicalValueAndKeepsItsDefaultOtherwise) {
  struct TCase {
    const char* Name;
    bool Bound;
    TClass HolderClass;
    const char* Text;
    bool WithTrue, WithFalse;  // AsBoolean(true), AsBoolean(false)
  };
  const TCase cases[] = {
      {"no receiver", false, nullptr, "", true, false},
      {"true", true, &TAtomLogic::ClassInfo(), "true", true, true},
      {"false", true, &TAtomLogic::ClassInfo(), "false", false, false},
      {"logical without value", true, &TAtomLogic::ClassInfo(), "", true, false},
      {"text \"false\"", true, &TAtomString::ClassInfo(), "false", true, false},
      {"number 0", true, &TAtomFloat::ClassInfo(), "0", true, false},
      {"no value holder", true, nullptr, "", true, false},
      // The receiver cannot make its value: the switch stays usable.
      {"reading fails", true, &TAtomLogic::ClassInfo(), "maybe", true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSwitchEntityPtr entity = NewEntity();
    TDPProp* visible = entity->Prop(0);
    if (c.Bound) {
      TTestDataPart* part = entity->Bind(0);
      part->HolderClass = c.HolderClass;
      part->InitialText = c.Text;
    }
    EXPECT_EQ(c.WithTrue, visible->AsBoolean(true));
    EXPECT_EQ(c.WithFalse, visible->AsBoolean(false));
  }
}

TEST_F(DPPropTest, DateNumberAndTextReadingsGiveZeroOrEmptyForOtherValues) {
  struct TCase {
    const char* Name;
    bool Bound;
    TClass HolderClass;
    const char* Text;
    plat::TDateTime DateTime;
    long double Float;
    const char* AsText;
  };
  const TCase cases[] = {
      {"no receiver", false, nullptr, "", 0, 0, ""},
      {"no value holder", true, nullptr, "", 0, 0, ""},
      // 15.03.2007 is day 39156 after 30.12.1899.
      {"date", true, &TAtomDate::ClassInfo(), "15.03.2007", 39156, 0, "15.03.2007"},
      {"date without value", true, &TAtomDate::ClassInfo(), "", 0, 0, ""},
      {"float", true, &TAtomFloat::ClassInfo(), "2,5", 0, 2.5L, "2,5"},
      // An index is unsigned: its largest value is no -1.
      {"largest index", true, &TAtomIndex::ClassInfo(), "4294967295", 0, 4294967295.0L,
       "4294967295"},
      {"text", true, &TAtomString::ClassInfo(), "Итого", 0, 0, "Итого"},
      {"logical", true, &TAtomLogic::ClassInfo(), "true", 0, 0, "true"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSwitchEntityPtr entity = NewEntity();
    TDPProp* caption = entity->Prop(3);
    if (c.Bound) {
      TTestDataPart* part = entity->Bind(3);
      part->HolderClass = c.HolderClass;
      part->InitialText = c.Text;
    }
    EXPECT_DOUBLE_EQ(c.DateTime, caption->AsDateTime());
    EXPECT_EQ(c.Float, caption->AsFloat());
    EXPECT_TEXT_EQ(c.AsText, caption->AsText());
  }
}

// --- Changes, clearing and copies ------------------------------------------------------------------

TEST_F(DPPropTest, ReceiverChangesReachTheEntityAndAClearedReceiverIsFreedSilently) {
  TSwitchEntityPtr entity = NewEntity();
  TTestDataPart* unlocked = entity->Bind(1);
  TTestDataPart* caption = entity->Bind(3);
  unlocked->NotifyValueChanged();
  caption->NotifyValueChanged();
  unlocked->NotifyValueChanged();
  EXPECT_EQ((std::vector<TDPProp*>{entity->Prop(1), entity->Prop(3), entity->Prop(1)}),
            entity->Changes);

  // A replaced receiver is freed and says nothing more; its successor is heard.
  TFreeProbe probe;
  probe.Watch(unlocked);
  TTestDataPart* successor = entity->Bind(1);
  EXPECT_EQ(1, probe.Freed);
  entity->Changes.clear();
  successor->NotifyValueChanged();
  EXPECT_EQ(std::vector<TDPProp*>{entity->Prop(1)}, entity->Changes);

  // Clearing frees the receiver without telling the entity: the control keeps its state until
  // the next change, and the switch reads its default.
  probe.Watch(successor);
  entity->Changes.clear();
  entity->Prop(1)->SetReceiver(nullptr);
  EXPECT_EQ(2, probe.Freed);
  EXPECT_TRUE(entity->Changes.empty());
  EXPECT_FALSE(entity->Prop(1)->HasReceiver());
  EXPECT_TRUE(entity->Prop(1)->AsBoolean(true));
}

// A test part that counts what the entity's form steps ask of it.
class TCountingPart : public TTestDataPart {
 public:
  KR_CLASS(TCountingPart, TTestDataPart)
  void OutFuncChanged() override { ++Reloads; }
  void UpdateContext() override { ++ContextUpdates; }
  int Reloads = 0, ContextUpdates = 0;
};

TEST_F(DPPropTest, FormStepsOfTheEntityReachEveryReceiver) {
  TSwitchEntityPtr entity = NewEntity();
  auto* first = static_cast<TCountingPart*>(entity->Bind(0, &TCountingPart::ClassInfo()));
  auto* last = static_cast<TCountingPart*>(entity->Bind(3, &TCountingPart::ClassInfo()));
  first->SetLoading(true);
  last->SetLoading(true);
  // Once the form is complete the receivers stop loading and read what they show.
  entity->ResolveLinks();
  for (TCountingPart* part : {first, last}) {
    EXPECT_FALSE(part->Loading());
    EXPECT_EQ(1, part->Reloads);
    EXPECT_EQ(0, part->ContextUpdates);
  }
  // A built view makes them refresh what they send to the server.
  entity->ViewCreated();
  for (TCountingPart* part : {first, last}) EXPECT_EQ(1, part->ContextUpdates);
}

TEST_F(DPPropTest, CloneCopiesTheIdentityAndAnOwnCopyOfTheReceiver) {
  TSwitchEntityPtr entity = NewEntity();
  auto* part = dynamic_cast<TOtherTestDataPart*>(
      entity->Bind(2, &TOtherTestDataPart::ClassInfo()));
  part->Note = "copied";
  part->InitialText = "not stored";

  std::unique_ptr<TDPProp> copy = TDPProp::CloneDPProp(entity->Prop(2));
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(kDPPropEditable.UID, copy->UID());
  EXPECT_TEXT_EQ(kDPPropEditable.Caption, copy->Caption());
  EXPECT_EQ(kDPPropEditable.IconName, copy->IconName());
  EXPECT_EQ(nullptr, copy->List());
  auto* copied = dynamic_cast<TOtherTestDataPart*>(copy->Receiver());
  ASSERT_NE(nullptr, copied);
  EXPECT_NE(part, copied);
  EXPECT_EQ("copied", copied->Note);
  EXPECT_EQ("", copied->InitialText) << "only what the record holds is copied";

  // A copy of a property without receiver has none; nil copies to nil.
  EXPECT_FALSE(TDPProp::CloneDPProp(entity->Prop(0))->HasReceiver());
  EXPECT_EQ(nullptr, TDPProp::CloneDPProp(nullptr));
}

TEST_F(DPPropTest, EntityDataSourceReachesEveryReceiverAndIsForgottenWhenFreed) {
  TSwitchEntityPtr entity = NewEntity();
  TTestDataPart* before = entity->Bind(0);
  std::unique_ptr<TScenarioDataSource> made = Session()->CreateDataSource();
  auto* source = dynamic_cast<TClDataSource*>(made.get());
  ASSERT_NE(nullptr, source);

  entity->SetDataSource(source);
  EXPECT_EQ(source, entity->GetPropList()->DataSource());
  EXPECT_EQ(source, before->DataSource());
  // A receiver set later is bound at once.
  TTestDataPart* after = entity->Bind(2);
  EXPECT_EQ(source, after->DataSource());
  EXPECT_EQ(Session(), after->Session());

  made.reset();
  EXPECT_EQ(nullptr, entity->GetPropList()->DataSource());
  EXPECT_EQ(nullptr, before->DataSource());
  // Nothing dangles: binding again after the source went gives none.
  EXPECT_EQ(nullptr, entity->Bind(1)->DataSource());
}

TEST_F(DPPropTest, PanelsOfTheEntityIncludeTheUserActionsPanelOnlyWhenRegistered) {
  TSwitchEntityPtr entity = NewEntity();
  std::vector<TClass> classes;
  entity->GetPropPanelClasses(classes);
  EXPECT_EQ(std::vector<TClass>{&TDPListPropPanel::ClassInfo()}, classes);

  StoredClassList().RegisterClass(&TSEUserActionsPanel::ClassInfo());
  classes.clear();
  entity->GetPropPanelClasses(classes);
  StoredClassList().UnregisterClass(&TSEUserActionsPanel::ClassInfo());
  EXPECT_EQ((std::vector<TClass>{&TDPListPropPanel::ClassInfo(),
                                 &TSEUserActionsPanel::ClassInfo()}),
            classes);
}

// --- The receivers panel -----------------------------------------------------------------------

class DPListPanelTest : public DPPropTest {
 protected:
  void SetUp() override {
    DPPropTest::SetUp();
    if (HasFatalFailure()) return;
    // A desktop on the screen of its own, where the panel and its dialog open.
    Desktop = std::make_unique<TKRDesktopPanel>();
    Desktop->SetBounds(0, 0, 700, 500);
    Desktop->SetOptions(Desktop->Options() & ~poFocusable);
    Desktop->SetLayoutVisible(true);
    Desktop->ShowOnScreen();
    SavedMainForm = plat::Application().MainForm;
    plat::Application().MainForm = Desktop.get();
    Run();
    // Steps queued by a test run one by one; a modal run left waiting is cancelled.
    Script.Install(
        [] { return test::EndModalForms(mrCancel); },
        true);
    Entity = NewEntity();
    Host = new TKRPropHostDialog();
    Host->SetParent(Desktop.get());
    Host->SetBounds(10, 10, 450, 300);
    Panel = new TDPListPropPanel(Host);
    Panel->SetEntity(Entity.get());
    Host->SetPanel(Panel);
    Host->SetLayoutVisible(true);
    Run();
  }
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    delete Host;
    Entity.reset();
    if (Desktop) plat::Application().MainForm = SavedMainForm;
    Desktop.reset();
    DPPropTest::TearDown();
  }

  static plat::TPoint Centre(plat::TControl* control) {
    return control->ClientToScreen({control->Width() / 2, control->Height() / 2});
  }
  void Click(plat::TPoint point) {
    Backend->Click(point);
    Run();
    Clock->Advance(1000);
  }
  // The panel's button bound to the action.
  TKRButton* ButtonOf(TKRAction* action) {
    for (int i = 0; i < Panel->ComponentCount(); ++i) {
      auto* button = dynamic_cast<TKRButton*>(Panel->Components(i));
      if (button && button->Action() == action) return button;
    }
    return nullptr;
  }
  TKRTreeItem* Row(int index) {
    return dynamic_cast<TKRTreeItem*>(Panel->Tree()->Items()->GetItem(index));
  }
  void ClickRow(int index) {
    TKRTree* tree = Panel->Tree();
    const plat::TRect rect = tree->ItemDisplayRect(Row(index));
    Click(tree->ClientPanel()->ClientToScreen({rect.Left + 10, (rect.Top + rect.Bottom) / 2}));
  }
  // The texts of a column, row by row, in UTF-8 so that a failure reads on a terminal.
  std::vector<std::string> Column(int column) {
    std::vector<std::string> texts;
    for (int i = 0; i < Panel->Tree()->Items()->Count(); ++i) {
      TKRItemValue* value = Row(i)->ValueAt(column);
      TKRTextContainer* text = value ? value->TextContainer() : nullptr;
      texts.push_back(test::Utf8(text ? text->Text() : std::string()));
    }
    return texts;
  }
  static std::vector<std::string> Utf8(std::initializer_list<const char*> texts) {
    std::vector<std::string> converted;
    for (const char* text : texts) converted.push_back(test::Utf8(text));
    return converted;
  }
  static TKRPropHostDialog* RunningEditDialog() {
    for (TKRCustomPanel* panel : PanelRegistry()) {
      auto* dialog = dynamic_cast<TKRPropHostDialog*>(panel);
      if (dialog && dialog->IsModal() && dialog->Name() == kEditDPPropDialogName) return dialog;
    }
    return nullptr;
  }

  test::TIdleScript Script;
  std::unique_ptr<TKRDesktopPanel> Desktop;
  plat::TWinControl* SavedMainForm = nullptr;
  TSwitchEntityPtr Entity;
  TKRPropHostDialog* Host = nullptr;
  TDPListPropPanel* Panel = nullptr;
};

TEST_F(DPListPanelTest, RowsShowEachPropertyAndItsReceiver) {
  Entity->Bind(1);
  Panel->LoadValues();
  EXPECT_TEXT_EQ("Список получателей свойств", Panel->Caption());
  EXPECT_EQ("scroll", Panel->ImageAddr());
  ASSERT_EQ(2, Panel->Tree()->ColumnCount());
  EXPECT_EQ(Utf8({"Видимость", "Разблокированность", "Редактируемость", "Заголовок"}),
            Column(0));
  // A receiver without a display name shows as assigned; no receiver shows nothing.
  EXPECT_EQ(Utf8({"", "Назначен", "", ""}), Column(1));
}

TEST_F(DPListPanelTest, EditSetsTheReceiverChosenInTheDialogAndClearRemovesIt) {
  TKRButton* edit = ButtonOf(Panel->EditAction());
  TKRButton* clear = ButtonOf(Panel->ClearAction());
  ASSERT_NE(nullptr, edit);
  ASSERT_NE(nullptr, clear);
  // Nothing selected: nothing to do.
  EXPECT_FALSE(Panel->EditAction()->Enabled());
  EXPECT_FALSE(Panel->ClearAction()->Enabled());

  ClickRow(2);
  EXPECT_EQ(Entity->Prop(2), Panel->SelectedProp());
  EXPECT_TRUE(Panel->EditAction()->Enabled());
  EXPECT_FALSE(Panel->ClearAction()->Enabled()) << "no receiver to clear";

  // The dialog: the kind box dropped down, the other kind clicked in its list, then OK.
  bool dialogSeen = false, editBoxHidden = false;
  const auto kindPanel = [] {
    TKRPropHostDialog* dialog = RunningEditDialog();
    return dialog ? dynamic_cast<TSelectDataPartPropPanel*>(dialog->Panel()) : nullptr;
  };
  Script.Steps.push_back([&] {
    TSelectDataPartPropPanel* kinds = kindPanel();
    if (!kinds) return;
    dialogSeen = true;
    Backend->Click(Centre(kinds->KindCombo()));
  });
  Script.Steps.push_back([&] {
    TSelectDataPartPropPanel* kinds = kindPanel();
    if (!kinds) return;
    TKRTree* list = kinds->KindCombo()->List();
    auto* item = list->Items()->FindByData(
        reinterpret_cast<std::intptr_t>(&TOtherTestDataPart::ClassInfo()));
    if (!item) return;
    const plat::TRect rect = list->ItemDisplayRect(item);
    Backend->Click(list->ClientPanel()->ClientToScreen({rect.Left + 10, (rect.Top + rect.Bottom) / 2}));
  });
  Script.Steps.push_back([&] {
    TSelectDataPartPropPanel* kinds = kindPanel();
    if (!kinds) return;
    editBoxHidden = kinds->PartPanel() && !kinds->PartPanel()->EditBox()->Visible();
    Backend->Click(Centre(RunningEditDialog()->ButtonOk));
  });
  Click(Centre(edit));
  EXPECT_FALSE(Script.Stalled);
  EXPECT_TRUE(dialogSeen);
  EXPECT_TRUE(editBoxHidden) << "a receiver's edit mode is not offered";
  EXPECT_NE(nullptr, dynamic_cast<TOtherTestDataPart*>(Entity->Prop(2)->Receiver()));
  EXPECT_EQ(Utf8({"", "", "Назначен", ""}), Column(1));
  EXPECT_TRUE(Panel->ClearAction()->Enabled());

  // Double-clicking the row opens the same dialog; Cancel leaves the receiver as it was.
  TCustomDataPart* kept = Entity->Prop(2)->Receiver();
  bool reopened = false;
  Script.Steps.push_back([&] {
    if (TKRPropHostDialog* dialog = RunningEditDialog()) {
      reopened = true;
      Backend->Click(Centre(dialog->ButtonCancel));
    }
  });
  {
    TKRTree* tree = Panel->Tree();
    const plat::TRect rect = tree->ItemDisplayRect(Row(2));
    const plat::TPoint point =
        tree->ClientPanel()->ClientToScreen({rect.Left + 10, (rect.Top + rect.Bottom) / 2});
    Backend->Click(point);
    Backend->Click(point);
    Run();
    Clock->Advance(1000);
  }
  EXPECT_FALSE(Script.Stalled);
  EXPECT_TRUE(reopened);
  EXPECT_EQ(kept, Entity->Prop(2)->Receiver());

  Click(Centre(clear));
  EXPECT_FALSE(Entity->Prop(2)->HasReceiver());
  EXPECT_EQ(Utf8({"", "", "", ""}), Column(1));
  EXPECT_FALSE(Panel->ClearAction()->Enabled());
  EXPECT_TRUE(Entity->Changes.empty()) << "the designer's changes tell the entity nothing";
}

}  // namespace
}  // namespace kr::dpprop_test
