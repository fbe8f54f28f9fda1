// The object search part over the fixture's local session (a user's, in run mode): the value it
// holds only with an attribute, the typed text making the first matching object of a client list
// current (plain and "*" texts; nothing said when nothing matches), its record, its panel driven
// by synthetic input, and the plug-in's placing of a search field with its mapper.
#include "components/parts/search_part.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/attr/dp_attr_panel.h"
#include "components/design/design_forms.h"
#include "components/fields/edit_field.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "panel_input.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "storage/base/component_saver.h"
#include "ui/controls/button.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr::test {
namespace {

// Stands for the scenario designer's decor panel, which the mapper knows by class name only.
class TDecorPanel : public TScenarioEntity {
 public:
  KR_CLASS(TDecorPanel, TScenarioEntity)
  explicit TDecorPanel(plat::TComponent* owner = nullptr) : TScenarioEntity(owner) {}
};

class SearchPartTest : public PanelInputTest {
 protected:
  SearchPartTest() { SessionKind = lkUser; }

  void SetUp() override {
    PanelInputTest::SetUp();
    if (HasFatalFailure()) return;
    Group = dynamic_cast<TDSClGroup*>(Session()->GetDSGroup());
    ASSERT_NE(nullptr, Group);
    ASSERT_TRUE(Session()->IsRunMode());
  }
  void TearDown() override {
    delete Dialog;
    Dialog = nullptr;
    Parts.clear();
    Sources.clear();
    PanelInputTest::TearDown();
  }

  TOMAttrAddr ClientName() const { return TOMAttrAddr(Model.Client, Model.ClientName, 0); }

  // A list of the class's objects (none for 0: a source without class).
  TClDataSource* Source(std::int32_t idt, bool list = true) {
    Sources.push_back(Session()->CreateDataSource());
    auto* source = dynamic_cast<TClDataSource*>(Sources.back().get());
    EXPECT_NE(nullptr, source);
    if (!source) return nullptr;
    if (idt) source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    source->SetIsList(list);
    source->SetPageSize(10);
    return source;
  }
  // A search part on the source (nil: none), searching the address (nil: no attribute).
  TDPSearch* Part(TClDataSource* source, const TOMAttrAddr* address) {
    Parts.push_back(std::make_unique<TDPSearch>(address ? CloneOMAddr(address) : nullptr));
    auto* part = static_cast<TDPSearch*>(Parts.back().get());
    part->SetSession(Session());
    part->SetDataSource(source);
    return part;
  }
  // The client name of the source's current row, read by a part of its own.
  std::string CurrentName(TClDataSource* source) {
    auto reader = TDPAttr::CreateFor(ClientName());
    reader->SetSession(Session());
    reader->SetDataSource(source);
    reader->UpdateContext();
    Group->RefreshAll();
    Run();
    return reader->GetValueText();
  }
  // The panel on the part in a property host dialog on the main window (the previous one freed).
  TDPSearchPropPanel* Host(TDPSearch* part) {
    delete Dialog;
    Dialog = new TKRPropHostDialog();
    Dialog->SetParent(plat::Application().MainForm);
    Dialog->SetBounds(0, 0, 500, 300);
    auto* panel = new TDPSearchPropPanel(Dialog);
    panel->SetDataPart(part);
    Dialog->SetPanel(panel);
    return panel;
  }
  // The entity dialog now running modally; nil when none.
  static TOMSelectEntityDialog* RunningEntityDialog() {
    for (TKRCustomPanel* panel : PanelRegistry()) {
      if (auto* d = dynamic_cast<TOMSelectEntityDialog*>(panel); d && d->IsModal()) return d;
    }
    return nullptr;
  }
  TObjectSearcherPlugin* Plugin() const {
    return dynamic_cast<TObjectSearcherPlugin*>(
        App->FindPluginByClass(&TObjectSearcherPlugin::ClassInfo()));
  }

  TDSClGroup* Group = nullptr;
  TKRPropHostDialog* Dialog = nullptr;
  std::vector<std::unique_ptr<TScenarioDataSource>> Sources;
  std::vector<std::unique_ptr<TCustomDataPart>> Parts;
};

// --- The value ---------------------------------------------------------------------------------

// The part holds a string value only while its attribute address is valid; without one it has
// no value, is not editable and a typed text changes nothing.
TEST_F(SearchPartTest, ValueAndEditabilityFollowTheAttribute) {
  const TOMAttrAddr name = ClientName();
  const TOMAttrAddr invalid;
  struct Case {
    const char* What;
    const TOMAttrAddr* Address;
    bool HasValue;
  };
  const Case cases[] = {
      {"no attribute", nullptr, false},
      {"an invalid address", &invalid, false},
      {"the client's name", &name, true},
  };
  TClDataSource* clients = Source(Model.Client);
  const std::string before = CurrentName(clients);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TDPSearch* part = Part(clients, c.Address);
    EXPECT_EQ(c.HasValue, part->GetVal() != nullptr);
    EXPECT_EQ(c.HasValue, part->IsEditable());
    EXPECT_EQ(c.HasValue, part->CanEdit());
    if (c.HasValue) {
      EXPECT_EQ(&TAtomString::ClassInfo(), &AtomOf(part->GetVal())->ClassType());
    } else {
      EXPECT_NO_THROW(part->SetValueText("Петров"));
      EXPECT_EQ(nullptr, part->Val());
      EXPECT_TEXT_EQ(before, CurrentName(clients));
    }
  }

  // Losing the address drops the held text with the holder.
  TDPSearch* part = Part(clients, &name);
  part->SetValueText("Никто");
  ASSERT_NE(nullptr, part->Val());
  part->SetAttrAddr(nullptr);
  EXPECT_EQ(nullptr, part->Val());
  EXPECT_FALSE(part->IsEditable());
}

// --- The search --------------------------------------------------------------------------------

// A typed text makes the first object of the list (Иванов, Петров, Сидоров) whose name matches it
// current: a plain text by prefix regardless of case, a "*" text as a pattern; a text that
// matches nothing leaves the current object and no message is shown.
TEST_F(SearchPartTest, TypedTextMakesTheFirstMatchingObjectCurrent) {
  struct Case {
    const char* Typed;
    const char* Current;  // the current client afterwards
  };
  const Case cases[] = {
      {"Петров", "Петров"},   {"иван", "Иванов"},   {"С*", "Сидоров"},
      {"*ов", "Иванов"},      {"п*ов", "Петров"},   {"Никто", "Петров"},
      {"*я*", "Петров"},      {"Сидоров.", "Петров"},
  };
  TClDataSource* clients = Source(Model.Client);
  const TOMAttrAddr name = ClientName();
  TDPSearch* part = Part(clients, &name);
  ASSERT_TEXT_EQ("Иванов", CurrentName(clients));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    // Every case starts on Петров, so that a case that finds nothing shows it kept the row.
    ASSERT_TRUE(clients->Locate(name, "Петров"));
    part->SetValueText(c.Typed);
    Run();
    EXPECT_TEXT_EQ(c.Current, CurrentName(clients));
    EXPECT_TEXT_EQ(c.Typed, part->GetValueText());
    EXPECT_FALSE(Script.Stalled) << "no message box";
    EXPECT_EQ(nullptr, TKRPopupWindow::Instance()) << "no notice";
  }
}

// The search changes nothing itself: it begins no modification of the list. One begun on the
// object current before the search would stay open while another object is shown, and the next
// value typed into the form would be written to the object the user had left.
TEST_F(SearchPartTest, SearchingBeginsNoModification) {
  TClDataSource* clients = Source(Model.Client);
  const TOMAttrAddr name = ClientName();
  TDPSearch* part = Part(clients, &name);
  ASSERT_TEXT_EQ("Иванов", CurrentName(clients));
  part->SetValueText("Сидоров");
  Run();
  EXPECT_FALSE(clients->IsModifying());

  // The name typed into the form's name field after the search goes to the client found.
  auto writer = TDPAttr::CreateFor(name);
  writer->SetSession(Session());
  writer->SetDataSource(clients);
  writer->UpdateContext();
  Group->RefreshAll();
  Run();
  ASSERT_TEXT_EQ("Сидоров", writer->GetValueText());
  writer->SetValueText("Сидорова");
  Run();
  if (clients->IsModifying()) clients->EndModify(true, false);
  Run();
  ASSERT_TRUE(clients->Locate(name, "Иванов"));
  EXPECT_TEXT_EQ("Иванов", CurrentName(clients)) << "the client left keeps its name";
  ASSERT_TRUE(clients->Locate(name, "Сидоров"));
  EXPECT_TEXT_EQ("Сидорова", CurrentName(clients)) << "the client found has the new one";
}

// The errors of the search come from the data source: a source that is no list refuses.
TEST_F(SearchPartTest, ASourceThatIsNoListRefusesTheSearch) {
  TClDataSource* single = Source(Model.Client, false);
  const TOMAttrAddr name = ClientName();
  TDPSearch* part = Part(single, &name);
  EXPECT_THROW_MSG(part->SetValueText("Петров"), plat::Exception,
                   "Источник данных не списковый. Поиск не возможен.");
}

// --- The record and the captions ---------------------------------------------------------------

// The address is the part's stored state besides the text part's: a copy searches the same
// attribute, a part without one stores none, and a damaged address leaves the part as it was.
TEST_F(SearchPartTest, RecordKeepsTheAttribute) {
  const TOMAttrAddr name = ClientName();
  TDPSearch* part = Part(nullptr, &name);
  part->SetTemplate("%s");
  EXPECT_TEXT_EQ("Поиск по \"Имя\"", part->GetDisplayName());
  EXPECT_TEXT_EQ("Поиск объекта", part->ClassCaption());

  std::unique_ptr<TCustomDataPart> copy = CloneDataPart(part);
  auto* search = dynamic_cast<TDPSearch*>(copy.get());
  ASSERT_NE(nullptr, search);
  ASSERT_NE(nullptr, search->GetAttrAddr());
  EXPECT_TRUE(search->GetAttrAddr()->IsEqualTo(name));
  EXPECT_EQ("%s", search->Template());

  // A part without attribute copies as one: the copy's address goes.
  TDPSearch* empty = Part(nullptr, nullptr);
  search->Assign(empty);
  EXPECT_EQ(nullptr, search->GetAttrAddr());

  // An "AttrAddr" that is no attribute address: refused, the part keeps its own.
  const TOMTypeAddr classAddr(Model.Client);
  struct Damaged {
    const char* What;
    PCell Cell;
  };
  const Damaged damaged[] = {
      {"a text", StringToCell("не адрес")},
      {"a class address", ValueToCell(&classAddr)},
  };
  for (const Damaged& d : damaged) {
    SCOPED_TRACE(d.What);
    TObjMaker maker(TObjMaker::CreateNew);
    StoreKeyedValue(maker, "AttrAddr", d.Cell);
    TCellHolder record(maker.DetachTree(true));
    TDPSearch* kept = Part(nullptr, &name);
    EXPECT_ANY_THROW(kept->LoadFromCell(record.get()));
    ASSERT_NE(nullptr, kept->GetAttrAddr());
    EXPECT_TRUE(kept->GetAttrAddr()->IsEqualTo(name));
  }
}

// --- The panel ---------------------------------------------------------------------------------

// The panel shows the part's attribute; the field's button opens the entity dialog on the source's
// class next to itself, a chosen attribute is shown there and OK writes it to the part; Cancel
// in the dialog keeps what was shown.
TEST_F(SearchPartTest, PanelChoosesTheAttributeInTheEntityDialog) {
  TClDataSource* clients = Source(Model.Client);
  TDPSearch* part = Part(clients, nullptr);
  TDPSearchPropPanel* panel = Host(part);
  ASSERT_EQ(&TDPSearchPropPanel::ClassInfo(), part->GetPropPanelClass());
  TKRButton* button = panel->AttrField()->GetButton();
  ASSERT_NE(nullptr, button);

  std::string shownAtStart = "?", shownAfterCancel = "?", shownAfterPick;
  TObject* target = nullptr;
  bool rooted = false;
  Step([&] { shownAtStart = panel->AttrField()->Text().Text(); });
  // Cancelled first, then the name picked.
  ClickStep(button);
  Step([&] {
    TOMSelectEntityDialog* dialog = RunningEntityDialog();
    ASSERT_NE(nullptr, dialog);
    ClickNow(Centre(dialog->ButtonCancel));
  });
  Step([&] { shownAfterCancel = panel->AttrField()->Text().Text(); });
  ClickStep(button);
  Step([&] {
    TOMSelectEntityDialog* dialog = RunningEntityDialog();
    ASSERT_NE(nullptr, dialog);
    target = dialog->Target();
    auto* root = dynamic_cast<const TOMTypeAddr*>(dialog->Manager()->RootAddr());
    rooted = root && root->IDT == Model.Client;
    TKRTreeItemList* items = dialog->Tree()->Items();
    for (TKRCustomTreeItem* item = items->Count() ? items->GetItem(0) : nullptr; item;
         item = item->NextItem()) {
      auto* address = dynamic_cast<TOMAttrAddr*>(ControlEntityAddr(item));
      if (address && address->IsEqualTo(ClientName())) {
        dialog->Tree()->SelectItem(item);
        ClickNow(Centre(dialog->ButtonOk));
        return;
      }
    }
    ADD_FAILURE() << "no item for the name";
  });
  Step([&] { shownAfterPick = panel->AttrField()->Text().Text(); });
  ClickStep(Dialog->ButtonOk);
  EXPECT_EQ(mrOk, Dialog->ShowModal());
  EXPECT_FALSE(Script.Stalled);
  EXPECT_TEXT_EQ("", shownAtStart);
  EXPECT_TEXT_EQ("", shownAfterCancel);
  EXPECT_TEXT_EQ("Имя", shownAfterPick);
  EXPECT_EQ(button, target) << "the dialog is placed next to the button";
  EXPECT_TRUE(rooted);
  ASSERT_NE(nullptr, part->GetAttrAddr());
  EXPECT_TRUE(part->GetAttrAddr()->IsEqualTo(ClientName()));

  // Shown again from the part.
  panel->LoadValues();
  EXPECT_TEXT_EQ("Имя", panel->AttrField()->Text().Text());
}

// Without a source, or with a source without class, the button refuses with the message and no
// dialog is shown.
TEST_F(SearchPartTest, PanelRefusesWithoutASourceClass) {
  const TOMAttrAddr name = ClientName();
  for (const bool withSource : {false, true}) {
    SCOPED_TRACE(withSource ? "a source without class" : "no source");
    TDPSearch* part = Part(withSource ? Source(0) : nullptr, &name);
    TDPSearchPropPanel* panel = Host(part);
    panel->LoadValues();
    EXPECT_THROW_MSG(panel->ChooseAttr(), plat::Exception, kNoSourceClass);
    EXPECT_EQ(nullptr, RunningEntityDialog());
    ASSERT_NE(nullptr, panel->AttrAddr());
    EXPECT_TRUE(panel->AttrAddr()->IsEqualTo(name));
  }
}

// --- Placing -------------------------------------------------------------------------------------

class SearchPlaceTest : public SearchPartTest {
 protected:
  void TearDown() override {
    Session()->Selection()->SetSelected(nullptr);
    if (Form) FreeEntity(Form);
    Form = nullptr;
    SearchPartTest::TearDown();
  }
  // Opens the client list; its own data sources are the search field's.
  void OpenList() {
    Form = dynamic_cast<TDesignCustomForm*>(OpenForm(*Model.ClientList));
    Run();
    ASSERT_NE(nullptr, Form);
    ASSERT_FALSE(Form->GetDataSources(true).empty());
  }

  TDesignCustomForm* Form = nullptr;
};

// The action places a text field with a search part without attribute under the selected form,
// at the selection's point, on the form's first own data source, and focuses it.
TEST_F(SearchPlaceTest, PlaceSearchPutsASearchFieldAtTheSelectionPoint) {
  OpenList();
  TObjectSearcherPlugin* plugin = Plugin();
  ASSERT_NE(nullptr, plugin);
  ASSERT_NE(nullptr, plugin->Action());
  EXPECT_EQ(plugin->Action(), Session()->SessionActions()->FindByName(kPlaceSearchAction));
  EXPECT_EQ(4, plugin->Action()->DesignKinds());

  Session()->Selection()->SetSelected(Form);
  // The designer's click, at (40, 30) of the form's client area, as the screen point the
  // selection keeps.
  auto* formPanel = dynamic_cast<TKRCustomPanel*>(Form->GetControl());
  ASSERT_NE(nullptr, formPanel);
  ASSERT_NE(nullptr, formPanel->GetChildHost());
  Session()->Selection()->Point = formPanel->GetChildHost()->ClientToScreen({40, 30});
  const int children = Form->GetChildCount();
  ASSERT_TRUE(plugin->Action()->Execute());
  Run();
  ASSERT_EQ(children + 1, Form->GetChildCount());
  auto* field = dynamic_cast<TDEditField*>(Form->GetChild(children));
  ASSERT_NE(nullptr, field);
  auto* part = dynamic_cast<TDPSearch*>(field->DataPart());
  ASSERT_NE(nullptr, part);
  EXPECT_EQ(nullptr, part->GetAttrAddr());
  EXPECT_FALSE(field->IsEditable());
  EXPECT_EQ(Form->GetDataSources(true).front(), field->DataSource());
  EXPECT_EQ(field->DataSource(), part->DataSource());
  auto* control = dynamic_cast<plat::TControl*>(field->GetControl());
  ASSERT_NE(nullptr, control);
  EXPECT_TRUE(control->Visible());
  EXPECT_EQ(40, control->Left());
  EXPECT_EQ(30, control->Top());
}

// On the list form, the attribute chosen, a name typed into the placed field and Enter make
// the first client it matches the form's current object.
TEST_F(SearchPlaceTest, TypingIntoThePlacedFieldMovesTheForm) {
  OpenList();
  Session()->Selection()->SetSelected(Form);
  auto* field = dynamic_cast<TDEditField*>(Plugin()->PlaceSearch());
  ASSERT_NE(nullptr, field);
  Session()->Selection()->SetSelected(nullptr);
  auto* part = dynamic_cast<TDPSearch*>(field->DataPart());
  ASSERT_NE(nullptr, part);
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(ClientName()));
  auto* source = dynamic_cast<TClDataSource*>(field->DataSource());
  ASSERT_NE(nullptr, source);
  ASSERT_TEXT_EQ("Иванов", CurrentName(source));
  field->RefreshView();
  Run();
  ASSERT_TRUE(field->IsEditable());

  field->Editor()->SetFocus();
  Run();
  Backend->TypeText(Utf8("сид"));
  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_TEXT_EQ("Сидоров", CurrentName(source));
  EXPECT_FALSE(source->IsModifying());
  EXPECT_FALSE(Script.Stalled) << "no message box";
}

// Where no entity up the tree has data sources of its own, placing refuses and leaves nothing.
TEST_F(SearchPlaceTest, PlaceSearchWithoutDataSourcesRefuses) {
  TObjectSearcherPlugin* plugin = Plugin();
  ASSERT_NE(nullptr, plugin);
  auto* entity = new TScenarioEntity(Session()->EntityOwner());
  entity->SetSession(Session());
  Session()->Selection()->SetSelected(entity);
  EXPECT_THROW_MSG(plugin->PlaceSearch(), plat::Exception, kSearchNoDataSource);
  EXPECT_EQ(0, entity->GetChildCount());
  Session()->Selection()->SetSelected(nullptr);
  FreeEntity(entity);
}

// Offered outside the designer desktop for designer forms and decor panels only.
TEST_F(SearchPlaceTest, MapperOffersPlacingOnFormsAndDecorPanels) {
  OpenList();
  TObjectSearcherPlugin* plugin = Plugin();
  ASSERT_NE(nullptr, plugin);
  auto* decor = new TDecorPanel(Session()->EntityOwner());
  auto* plain = new TScenarioEntity(Session()->EntityOwner());
  struct Case {
    const char* What;
    TScenarioEntity* Selected;
    bool DesignerDesktop;
    bool Offered;
  };
  const Case cases[] = {
      {"a designer form", Form, false, true},
      {"a decor panel", decor, false, true},
      {"another entity", plain, false, false},
      {"a designer form on the designer desktop", Form, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Session()->SetDesignerDesktop(c.DesignerDesktop);
    Session()->Selection()->SetSelected(c.Selected);
    Session()->MapContextActions();
    EXPECT_EQ(c.Offered, Session()->ContextActions().IsVisible(plugin->Action()));
  }
  Session()->SetDesignerDesktop(false);
  Session()->Selection()->SetSelected(nullptr);
  FreeEntity(decor);
  FreeEntity(plain);
}

}  // namespace
}  // namespace kr::test
