// The selection of a referenced object by the attribute part over the fixture's local session:
// the client setting opens the class's selection form, the chosen object is written to the
// reference, a cancel writes nothing, a typed value finds the object at once, a second start is
// refused, a part freed mid-selection releases its setting; in design mode the selection
// settings are edited instead; the designer's action is offered only for a field whose part
// selects its reference.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/attr/dp_attr_plugin.h"
#include "components/attr/setting_panel.h"
#include "components/data/data_field.h"
#include "components_fixture.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/values/atom_values.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/settings/cl_setting.h"
#include "runtime/omui/packed_atom.h"
#include "support/idle_script.h"
#include "test_data_part.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace {

// A field of the tests: every value type, every container.
class TSelectionTestField : public TEditableDataFieldCustom {
 public:
  KR_CLASS(TSelectionTestField, TEditableDataFieldCustom)
  using TEditableDataFieldCustom::TEditableDataFieldCustom;
  bool AcceptsValueType(const TDPValueType&) const override { return true; }
  bool CanPlaceIn(TCustomScenarioEntity*) const override { return true; }
};

class SelectionTest : public test::ComponentsTest {
 protected:
  // A user's session: run mode.
  SelectionTest() { SessionKind = lkUser; }
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    Part.reset();
    Source.reset();
    test::ComponentsTest::TearDown();
  }

  // A data source of the orders standing on Ivanov's first order (made once), and a new attribute
  // part on it
  // showing the address, selecting over its default edit reference ("Клиент").
  void MakePart(std::unique_ptr<TOMAttrAddr> address, TDPAEditMethod method) {
    if (!Source) {
      std::unique_ptr<TScenarioDataSource> made = Session()->CreateDataSource();
      Source.reset(dynamic_cast<TClDataSource*>(made.release()));
      ASSERT_NE(nullptr, Source);
      Source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
      Source->SetIsList(true);
      Run();
      Source->GoToObject(TOMDObjAddr::CreateByID(Order()).get());
      Run();
    }
    Part = std::make_unique<TDPAttr>();
    Part->SetSession(Session());
    Part->SetDataSource(Source.get());
    Part->SetAttrAddr(std::move(address));
    Part->SetEditMethod(method);
    Part->OnSettingStarted = [this](TCustomDataPart*, TDPAction* action) {
      Events.push_back(std::string("started ") + (action ? action->Name() : "-"));
    };
    Part->OnSettingFinished = [this](TCustomDataPart*, TDPAction*, bool success) {
      Events.push_back(success ? "finished" : "failed");
    };
    Part->OnValueApplied = [this](TCustomDataPart*) { Events.push_back("applied"); };
  }
  void MakeClientPart() {
    MakePart(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderClient, 0), dpaeSelect);
  }
  TObjId Order() const { return Model.IvanovOrders[0]; }
  // The client the order refers to, as stored (its id).
  TObjId StoredClient() { return Model.StoredOrderClient(); }
  // The order's client written back to Ivanov and applied; the part and its source dropped, so
  // that the next case of a table starts afresh.
  void StartOverFromIvanov() {
    Source->BeginModify(dmtEdit, nullptr, false);
    Source->SetAttrValue(TOMAttrAddr(Model.Order, Model.OrderClient, 0),
                         AtomValueToCell(TOMDObjAddr::CreateByID(Model.Ivanov)->DataAddr()),
                         false, 0);
    Source->EndModify(true, false);
    Run();
    Part.reset();
    Source.reset();
  }
  // Puts the current step's form on the client, as the user's click would, then asks for it.
  void Choose(TObjId client) {
    TClientSetting* setting = Part->RunningSetting();
    ASSERT_NE(nullptr, setting);
    ASSERT_NE(nullptr, setting->CurrentSource());
    setting->CurrentSource()->GoToObject(TOMDObjAddr::CreateByID(client).get());
    Run();
    setting->PostAction(0);
    Run();
  }

  std::unique_ptr<TClDataSource> Source;
  std::unique_ptr<TDPAttr> Part;
  std::vector<std::string> Events;
};

// Without a typed value the setting opens the list form of the reference's class; the object
// chosen there is written to the reference and applied when the part applies automatically.
TEST_F(SelectionTest, AChosenObjectIsWrittenToTheReference) {
  for (bool autoApply : {true, false}) {
    SCOPED_TRACE(autoApply ? "applied at once" : "left to the user");
    MakeClientPart();
    Part->SetAutoApply(autoApply);
    Events.clear();
    Part->SelectAction(Part->SelectActionItem());
    Run();
    TClientSetting* setting = Part->RunningSetting();
    ASSERT_NE(nullptr, setting);
    EXPECT_EQ(Events, std::vector<std::string>{"started Select"});
    EXPECT_TRUE(Source->IsModifying()) << "the modification begins with the selection";
    ASSERT_EQ(Session()->GetFormCount(), 1) << "the selection form";
    ASSERT_EQ(setting->FormRecords().Count(), 1);
    EXPECT_EQ(setting->CurrentSource()->GetClassAddr()->IDT, Model.Client);

    Choose(Model.Petrov);
    EXPECT_EQ(Part->RunningSetting(), nullptr);
    EXPECT_EQ(Events, (std::vector<std::string>{"started Select", "applied", "finished"}));
    EXPECT_EQ(Session()->GetFormCount(), 0) << "the released setting closed its form";
    EXPECT_EQ(App->PendingReleaseCount(), 0);
    EXPECT_EQ(Source->IsModifying(), !autoApply);
    if (!autoApply) Source->EndModify(true, false);
    Run();
    EXPECT_EQ(StoredClient(), Model.Petrov);
    StartOverFromIvanov();
  }
}

// A cancelled selection writes nothing and releases the setting; the part can select again.
TEST_F(SelectionTest, ACancelledSelectionWritesNothing) {
  MakeClientPart();
  Part->SelectAction(Part->SelectActionItem());
  Run();
  ASSERT_NE(nullptr, Part->RunningSetting());
  Part->RunningSetting()->Cancel();
  Run();
  EXPECT_EQ(Part->RunningSetting(), nullptr);
  EXPECT_EQ(Events, (std::vector<std::string>{"started Select", "finished"}));
  EXPECT_EQ(Session()->GetFormCount(), 0);
  EXPECT_EQ(StoredClient(), Model.Ivanov);

  Part->SelectAction(Part->SelectActionItem());
  Run();
  EXPECT_NE(nullptr, Part->RunningSetting());
  Choose(Model.Sidorov);
  EXPECT_EQ(StoredClient(), Model.Sidorov);
}

// A value typed into a part that finds and selects: a text that names one client writes it at
// once without a form; a wildcard opens the form.
TEST_F(SelectionTest, ATypedValueStartsTheSelectionWithIt) {
  struct TCase {
    const char* Typed;
    int Forms;
    TObjId Written;
  };
  // Written 0: the reference keeps Ivanov.
  const TCase cases[] = {{"*", 1, 0}, {"Петров", 0, Model.Petrov}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    // "Имя" of the order's "Клиент": the edit reference is "Клиент".
    auto name = std::make_unique<TOMAttrAddr>(Model.Order, Model.ClientName, 0);
    name->AddStep(Model.OrderClient, 0);
    MakePart(std::move(name), dpaeFindAndSelect);
    ASSERT_TRUE(Part->IsSelectBased());
    Events.clear();
    EXPECT_THROW(Part->SetValueText(c.Typed), plat::EAbort) << "the edit ends with the start";
    Run();
    EXPECT_EQ(Session()->GetFormCount(), c.Forms);
    EXPECT_EQ(StoredClient(), c.Written ? c.Written : Model.Ivanov);
    EXPECT_EQ(Part->RunningSetting() != nullptr, c.Forms > 0);
    if (Part->RunningSetting()) Part->RunningSetting()->Cancel();
    Run();
    EXPECT_EQ(Events.back(), "finished");
    Part.reset();
    Source.reset();
  }
}

// The options a setting starts with: the stored ones without a typed value; with one the options
// for typed values, else only the first stored step.
TEST_F(SelectionTest, TheOptionsDependOnTheTypedValue) {
  const auto steps = [this](int count) {
    auto options = std::make_unique<TSettingOptions>();
    const TOMAttrAddr reference(Model.Order, Model.OrderClient, 0);
    for (int i = 0; i < count; ++i)
      options->Add(TSettingOption::Clone(MakeAttrSettingOptions(reference)->GetOption(0)));
    return options;
  };
  struct TCase {
    const char* Name;
    int Select, Direct;  // stored steps; -1: none stored
    bool Typed;
    int Sent;  // -1: none
  };
  const TCase cases[] = {
      {"stored, no value", 2, -1, false, 2},
      {"nothing stored, no value", -1, -1, false, -1},
      {"typed, only the first stored step", 2, -1, true, 1},
      {"typed, the options for typed values", 2, 3, true, 3},
      {"typed, nothing stored", -1, -1, true, -1},
  };
  TAtomString typed;
  typed.SetText("Петров");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeClientPart();
    Part->SetSelectOptions(c.Select < 0 ? nullptr : steps(c.Select));
    Part->SetSelectDirectOptions(c.Direct < 0 ? nullptr : steps(c.Direct));
    // Nothing runs the loop: the setting is inspected as it was sent.
    Part->StartSelection(*Part->GetEditRefAddr(), nullptr, c.Typed ? &typed : nullptr);
    ASSERT_NE(nullptr, Part->RunningSetting());
    const TSettingOptions* sent = Part->RunningSetting()->Options();
    EXPECT_EQ(sent ? sent->GetCount() : -1, c.Sent);
    EXPECT_TRUE(Part->RunningSetting()->AttrAddr()->IsEqualTo(*Part->GetEditRefAddr()));
    Part.reset();
    Run();
    Source.reset();
  }
}

// A second start while one runs is refused and tells the field; the running one goes on.
TEST_F(SelectionTest, OneSelectionAtATime) {
  MakeClientPart();
  Part->SelectAction(Part->SelectActionItem());
  Run();
  TClientSetting* running = Part->RunningSetting();
  ASSERT_NE(nullptr, running);
  EXPECT_THROW_MSG(Part->SelectAction(Part->SelectActionItem()), Exception,
                   "Процесс выбора уже запущен");
  EXPECT_EQ(Events, (std::vector<std::string>{"started Select", "started Select", "failed"}));
  EXPECT_EQ(Part->RunningSetting(), running);
  Choose(Model.Petrov);
  EXPECT_EQ(StoredClient(), Model.Petrov);
}

// A part freed while its selection runs releases the setting: its form closes, the setting is
// freed, and nothing reaches the freed part (the sanitizers watch).
TEST_F(SelectionTest, APartFreedMidSelectionReleasesItsSetting) {
  MakeClientPart();
  Part->SelectAction(Part->SelectActionItem());
  Run();
  const plat::TComponent* setting = Part->RunningSetting();
  ASSERT_NE(nullptr, setting);
  ASSERT_EQ(Session()->GetFormCount(), 1);
  Part.reset();
  Run();
  EXPECT_EQ(Session()->GetFormCount(), 0);
  EXPECT_EQ(App->PendingReleaseCount(), 0);
  for (int i = 0; i < Session()->ComponentCount(); ++i)
    EXPECT_NE(Session()->Components(i), setting) << "the setting is gone";
  EXPECT_EQ(StoredClient(), Model.Ivanov);
}

// The server answers the editability of a context only with a read that carried it: a part bound
// to a source that has read already has the source read again, once for every part bound
// meanwhile, so that it is editable and offers its selection at once; the answer holds with or
// without a modification running.
TEST_F(SelectionTest, APartBoundToASourceThatHasReadIsEditableAtOnce) {
  MakeClientPart();
  Run();
  ASSERT_NE(nullptr, Part->Context().EditAddr());
  EXPECT_TRUE(Part->IsEditable()) << "the server answered for the bound part";
  EXPECT_TRUE(Part->SelectActionItem()->Visible());
  // Two more parts bound one after the other before the loop runs: one read carries both.
  const int readBefore = Source->DataVersion();
  std::vector<std::unique_ptr<TDPAttr>> earlier;
  for (int i = 0; i < 2; ++i) {
    earlier.push_back(std::move(Part));
    MakeClientPart();
  }
  Run();
  EXPECT_EQ(readBefore + 1, Source->DataVersion());
  EXPECT_TRUE(Part->IsEditable());
  EXPECT_TRUE(earlier.back()->IsEditable());
  Run();
  EXPECT_EQ(readBefore + 1, Source->DataVersion()) << "nothing changed, nothing is read";
  Source->BeginModify(dmtEdit, nullptr, false);
  Run();
  EXPECT_TRUE(Part->IsEditable()) << "the object under modification is answered for";
  Source->EndModify(false, false);
  Run();
  EXPECT_TRUE(Part->IsEditable());
  earlier.clear();
}

// A data source freed in the middle of a modification (with or without a value written and not
// applied) leaves nothing behind on the server that keeps a new source on the same object from
// writing the chosen object. Freeing the source cancels its edit, so a value written before the
// free goes back.
TEST_F(SelectionTest, ANewSourceWritesAfterAModifyingOneWasFreed) {
  for (bool written : {false, true}) {
    SCOPED_TRACE(written ? "a value written, not applied" : "nothing written");
    MakeClientPart();
    Source->BeginModify(dmtEdit, nullptr, false);
    if (written)
      Source->SetAttrValue(TOMAttrAddr(Model.Order, Model.OrderClient, 0),
                           AtomValueToCell(TOMDObjAddr::CreateByID(Model.Sidorov)->DataAddr()),
                           false, 0);
    Run();
    ASSERT_TRUE(Source->IsModifying());
    Part.reset();
    Source.reset();
    Run();
    EXPECT_EQ(StoredClient(), Model.Ivanov) << "the cancelled edit is put back";
    MakeClientPart();
    Events.clear();
    Part->SelectAction(Part->SelectActionItem());
    Run();
    ASSERT_NE(nullptr, Part->RunningSetting());
    Choose(Model.Petrov);
    EXPECT_EQ(Events, (std::vector<std::string>{"started Select", "applied", "finished"}));
    EXPECT_FALSE(Source->IsModifying());
    EXPECT_EQ(StoredClient(), Model.Petrov);
    StartOverFromIvanov();
  }
}

// A second part on the same source selects after the first one was freed mid-selection, made
// before or after the first is freed (then it takes the freed context's slot): the freed part's
// context leaves the source's list, and the second selection runs and writes (the sanitizers
// watch the context lists of both halves).
TEST_F(SelectionTest, ASecondPartSelectsAfterTheFirstWasFreedMidSelection) {
  for (bool madeBefore : {true, false}) {
    SCOPED_TRACE(madeBefore ? "second made before the first is freed" : "made after");
    MakeClientPart();
    std::unique_ptr<TDPAttr> first = std::move(Part);
    first->SelectAction(first->SelectActionItem());
    Run();
    ASSERT_NE(nullptr, first->RunningSetting());
    if (madeBefore) {
      MakeClientPart();
      Run();
    }
    first.reset();
    Run();
    EXPECT_EQ(Session()->GetFormCount(), 0);
    if (!madeBefore) MakeClientPart();
    Events.clear();
    Part->SelectAction(Part->SelectActionItem());
    Run();
    ASSERT_NE(nullptr, Part->RunningSetting());
    Choose(Model.Sidorov);
    EXPECT_EQ(Events, (std::vector<std::string>{"started Select", "applied", "finished"}));
    EXPECT_EQ(StoredClient(), Model.Sidorov);
    Source->NotifyChanged(false);
    Run();
    EXPECT_TRUE(Part->IsEditable()) << "the server answers for the second part's context";
    StartOverFromIvanov();
  }
}

// --- Design mode ---------------------------------------------------------------------------------

class SelectionDesignTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    if (HasFatalFailure()) return;
    // A client belongs to a group: the tree of the settings has three levels.
    OMGlobal().BeginUpdate();
    TMetaConstructor& constructor = *GetCurrentMetaConstructor();
    TDeclaration& decl = *constructor.GetDeclaration();
    constructor.CreateRelationEnd(decl.TypeByIDT(Model.Client), 0, 0, 0, 0, 1, 0, rkSingle,
                                  "Клиенты", "Группа", decl.TypeByIDT(Model.Group));
    OMGlobal().EndUpdate();
    Session()->SetEditMode(true);
    Run();
    Script.Install([] { return RunningDialog() != nullptr; }, true);
  }
  static TKRPropHostDialog* RunningDialog() {
    for (TKRCustomPanel* panel : PanelRegistry()) {
      auto* dialog = dynamic_cast<TKRPropHostDialog*>(panel);
      if (dialog && dialog->IsModal()) return dialog;
    }
    return nullptr;
  }
  // Queues the steps on the settings dialog: the route through the node, then OK or Cancel.
  void Answer(int node, bool ok) {
    Script.Steps.push_back([this, node, ok] {
      TKRPropHostDialog* dialog = RunningDialog();
      ASSERT_NE(nullptr, dialog);
      DialogName = dialog->Name();
      auto* panel = dynamic_cast<TSettingPropPanel*>(dialog->Panel());
      ASSERT_NE(nullptr, panel);
      Marked.clear();
      TKRTreeItemList* roots = panel->Tree()->Items();
      std::vector<TKRCustomTreeItem*> nodes;
      for (TKRCustomTreeItem* item = roots->Count() ? roots->GetItem(0) : nullptr; item;
           item = item->NextItem()) {
        nodes.push_back(item);
        Marked.push_back(TSettingPropPanel::NodeMarked(item));
      }
      ASSERT_LT(static_cast<std::size_t>(node), nodes.size());
      panel->Tree()->ClearSelection();
      panel->Tree()->SelectItem(nodes[static_cast<std::size_t>(node)]);
      panel->RouteAction()->Execute();
      (ok ? panel->OKAction() : panel->CancelAction())->Execute();
    });
  }

  test::TIdleScript Script;
  std::string DialogName;
  std::vector<bool> Marked;
};

// In design mode "Select" edits the selection settings: they start from options made for the
// reference (its root marked); OK stores the route, Cancel keeps what was stored.
TEST_F(SelectionDesignTest, SelectEditsTheSettingsInDesignMode) {
  MakeClientPart();
  ASSERT_FALSE(Session()->IsRunMode());
  Answer(2, true);
  Part->SelectAction(Part->SelectActionItem());
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(DialogName, "TSettingDialog");
  EXPECT_EQ(Marked, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(Part->RunningSetting(), nullptr) << "no selection runs in design mode";
  ASSERT_NE(nullptr, Part->GetSelectOptions());
  EXPECT_EQ(Part->GetSelectOptions()->GetCount(), 3);

  // Shown again with the stored route; Cancel keeps it.
  Answer(0, false);
  Part->SelectAction(Part->SelectActionItem());
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(Marked, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(Part->GetSelectOptions()->GetCount(), 3);
}

// --- The designer's action -------------------------------------------------------------------------

// "RefSettingAction" is offered only for an editable data field whose part is an attribute part
// that selects its reference; running it edits that part's settings.
TEST_F(SelectionDesignTest, TheDesignActionIsOfferedForSelectingFieldsOnly) {
  auto* plugin = dynamic_cast<TDPAttrPlugin*>(App->FindPluginByClass(&TDPAttrPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  ASSERT_NE(nullptr, plugin->Action());
  EXPECT_EQ(Session()->SessionActions()->FindByName(kRefSettingAction), plugin->Action());
  EXPECT_TEXT_EQ("Сценарий выбора ссылки", plugin->Action()->Caption());
  EXPECT_EQ(plugin->Action()->ImageAddr(), "ref16::::configure");
  EXPECT_EQ(plugin->Action()->DesignKinds(), 4);

  const auto attrPart = [this](std::int32_t ida, TDPAEditMethod method) {
    return [this, ida, method]() -> std::unique_ptr<TCustomDataPart> {
      auto part = TDPAttr::CreateFor(TOMAttrAddr(Model.Order, ida, 0));
      part->SetEditMethod(method);
      return part;
    };
  };
  struct TCase {
    const char* Name;
    bool Field;
    std::function<std::unique_ptr<TCustomDataPart>()> Part;
    bool Offered;
  };
  const TCase cases[] = {
      {"selects the reference", true, attrPart(Model.OrderClient, dpaeSelect), true},
      {"finds and selects", true, attrPart(Model.OrderClient, dpaeFindAndSelect), true},
      {"typed only", true, attrPart(Model.OrderClient, dpaeDirect), false},
      {"no reference to select", true, attrPart(Model.OrderTotal, dpaeSelect), false},
      {"another part", true, [] { return std::make_unique<test::TTestDataPart>(); }, false},
      {"no field", false, nullptr, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScenarioEntity* entity = nullptr;
    if (c.Field) {
      auto* field = new TSelectionTestField(Session()->EntityOwner());
      field->SetDataPart(c.Part());
      entity = field;
    } else {
      entity = new TScenarioEntity(Session()->EntityOwner());
    }
    entity->SetSession(Session());
    Session()->Selection()->SetSelected(entity);
    Session()->MapContextActions();
    EXPECT_EQ(c.Offered, Session()->ContextActions().IsVisible(plugin->Action()));
    EXPECT_EQ(c.Offered, SelectingAttrPartOf(entity) != nullptr);
    if (c.Offered) {
      Answer(1, true);
      ASSERT_TRUE(plugin->Action()->Execute());
      EXPECT_EQ(Marked, (std::vector<bool>{true, false, false}));
      EXPECT_FALSE(Script.Stalled);
      TDPAttr* part = SelectingAttrPartOf(entity);
      ASSERT_NE(nullptr, part->GetSelectOptions());
      EXPECT_EQ(part->GetSelectOptions()->GetCount(), 2);
    }
    Session()->Selection()->SetSelected(nullptr);
    delete entity;
  }
}

}  // namespace
}  // namespace kr

