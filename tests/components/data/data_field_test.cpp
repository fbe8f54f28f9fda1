// The editable data field base over the fixture's local session: the edit chain and which data
// sources it applies, starting an edit, the field's record (also inside a form record), the
// forced refresh after an edit, replacing the part, the class list's choice, captions, labels
// through the scenario designer's hook, and the three panels driven by synthetic input.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "components/base/form_entity.h"
#include "components/data/data_field.h"
#include "components/data/data_part_panels.h"
#include "components/design/design_forms.h"
#include "components_fixture.h"
#include "data/values/atom_values.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "metadata/addr/om_addr.h"
#include "platform/engine_services.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/keys.h"
#include "runtime/client/main_form.h"
#include "runtime/scenario/entity_tree_record.h"
#include "storage/base/component_saver.h"
#include "support/idle_script.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "test_field.h"
#include "ui/controls/desktop.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/dialogs.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tabs.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace data_field_test {

using test::TTestDataPart;
using test::TTestField;
using test::TTestStop;

// A part kind that a test takes out of the data-part class list after saving a field with it.
class TDroppedPart : public TTestDataPart {
 public:
  KR_CLASS(TDroppedPart, TTestDataPart)
  explicit TDroppedPart(plat::TComponent* owner = nullptr) : TTestDataPart(owner) {}
};

// A field that shows only texts and goes only into designer forms and desktops.
class TTextOnlyField : public TTestField {
 public:
  KR_CLASS(TTextOnlyField, TTestField)
  explicit TTextOnlyField(plat::TComponent* owner = nullptr) : TTestField(owner) {}
  // The class pointer is compared for identity, so a value class derived from TAtomString would be
  // refused as well. TAtomFloat is refused too, which is why the list for "a number on a form"
  // lacks this field.
  bool AcceptsValueType(const TDPValueType& value) const override {
    return value.AtomClass == &TAtomString::ClassInfo();
  }
  // A null container is refused before its kind is read. An entity placed on the form reports kind
  // 2 through it, while an entity without a form reports something else, so this override alone
  // keeps the field out of the "a text outside forms" case.
  bool CanPlaceIn(TCustomScenarioEntity* container) const override {
    return container && container->GetDesignMenuKind() == 2;
  }
};

// The apply flags of a source's modification ends.
struct TEndingProbe : TObject {
  // The sender is ignored. The flags go into a list rather than a single variable, so a source
  // that ended twice would show as two entries and fail the comparison with {1}.
  void Ending(TObject*, std::intptr_t apply) { Endings.push_back(static_cast<int>(apply)); }
  std::vector<int> Endings;
  TSignalConnections Connections{this};
};

// One field of a test form.
struct TFieldSetup {
  // Stop goes to the field itself; Editable, Mode and AutoModify go to the part and have no effect
  // when Part is false. The defaults describe a field that takes part in the edit order and starts
  // a modification when it is edited.
  bool Stop = true;
  bool Editable = true;
  TDPEditMode Mode = dpemAuto;
  bool AutoModify = true;
  bool Part = true;
};

// Fixture for fields on a real form. OpenCard() has to come first, because AddField() takes the
// parent form's data source; the tests then drive the field while the idle script answers the
// message boxes that open. Form, Source and Second belong to the card that is currently open, and
// CloseForm() resets them together.
class DataFieldTest : public test::ComponentsTest {
 protected:
  // A user's session in run mode (a designer's would ask for the constructor desktop).
  DataFieldTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::ComponentsTest::SetUp();
    // An ASSERT failing in the base SetUp only returns from that function, so the fatal state has
    // to be asked for here before the session is used.
    if (HasFatalFailure()) return;
    test::RegisterTestDataParts();
    test::RegisterTestFields();
    Session()->DesktopPanel()->SetBounds(0, 0, 700, 500);
    Run();
    // Message boxes are answered from the queue; one asked with nothing queued is cancelled.
    Script.Install(
        [this] {
          // This runs on idle because a modal box keeps the test body waiting inside its own loop.
          // Without an answer given from here the test would not get past the box.
          TKRMessageBox* box = RunningBox();
          if (!box) return false;
          // A box without a caption is recorded as an empty string, so the length of Asked still
          // tells how many boxes were answered.
          Asked.push_back(box->GetCaption() ? box->GetCaption()->Text() : std::string());
          // The answer is read before it is removed. With Answers = {mrNo} the first box gets mrNo
          // and the list becomes empty, so a second box would get mrCancel.
          box->SetModalResult(Answers.empty() ? mrCancel : Answers.front());
          if (!Answers.empty()) Answers.erase(Answers.begin());
          return false;
        },
        true);
  }
  void TearDown() override {
    // The idle handler captures this fixture, so it is detached before the form and the session
    // are taken down. The form is closed only if the session still lists it, since a form may have
    // closed itself during the test.
    plat::Application().OnIdle = nullptr;
    if (Form && IsOpen(Form)) CloseForm();
    test::ComponentsTest::TearDown();
  }

  // The main window on screen (the application counts as started, so no login runs): the
  // form's controls can take the focus.
  void ShowMainWindow() {
    // The started bit is added to the current state, so bits that are already set stay.
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Run();
  }
  static TKRMessageBox* RunningBox() {
    for (TKRCustomPanel* panel : PanelRegistry()) {
      // A message box that exists but is not running modally is passed over, so the script does
      // not answer a box that nobody waits for.
      if (auto* box = dynamic_cast<TKRMessageBox*>(panel); box && box->IsModal()) return box;
    }
    return nullptr;
  }
  bool IsOpen(const plat::TComponent* form) const {
    for (int i = 0; i < Session()->GetFormCount(); ++i) {
      // The pointer is compared and not followed, which lets a test ask about a form that has
      // closed itself in the meantime.
      if (Session()->GetForm(i) == form) return true;
    }
    return false;
  }

  // Opens the client card on Petrov; its data source is Source.
  void OpenCard() {
    Form = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
    Run();
    // A failed ASSERT leaves this helper only, so the tests check HasFatalFailure() after the call
    // before they touch Form or Source.
    ASSERT_NE(nullptr, Form);
    Source = dynamic_cast<TClDataSource*>(Form->DataSource());
    ASSERT_NE(nullptr, Source);
    auto petrov = TOMDObjAddr::CreateByID(Model.Petrov);
    Source->GoToObject(petrov.get());
  }
  void CloseForm() {
    // Open modifications are ended with the apply flag false, so they are dropped before the form
    // goes. Second is null in tests that never called AddSecondSource(), hence the null check.
    for (TClDataSource* source : {Source, Second}) {
      if (source && source->IsModifying()) source->EndModify(false, false);
    }
    FreeEntity(Form);
    Form = nullptr;
    Source = Second = nullptr;
  }
  // A test field on the form, bound to its data source, with a built view.
  TTestField* AddField(const TFieldSetup& setup) { return AddFieldTo<TTestField>(Form, setup); }
  template <class T>
  T* AddFieldTo(TCustomScenarioEntity* parent, const TFieldSetup& setup) {
    // The new field is owned by its parent and goes with the form. The data source is set before
    // the part, so the part is bound to it as it is handed over, and the view is built last, when
    // the part and the edit stop are already in place.
    auto* field = new T(parent);
    field->SetParentEntity(parent);
    field->SetDataSource(parent->DataSource());
    if (setup.Part) {
      // The part is fully configured while this function still owns it; after the move the local
      // pointer is empty and the part is reached through the field.
      auto part = std::make_unique<TTestDataPart>();
      part->Editable = setup.Editable;
      part->SetAutoModify(setup.AutoModify);
      part->SetEditMode(setup.Mode);
      field->SetDataPart(std::move(part));
    }
    field->SetEditStop(setup.Stop);
    field->BuildView();
    field->ShowView();
    return field;
  }
  TTestStop* AddStop() {
    auto* stop = new TTestStop(Form);
    stop->SetParentEntity(Form);
    // The stop has no data part, so the edit chain cannot start an edit in it and can only give it
    // the focus. For that it needs a panel, which is why the view is built and shown here too.
    stop->SetEditStop(true);
    stop->BuildView();
    stop->ShowView();
    return stop;
  }
  // A second client source of the form, modifying a new client, auto-apply off.
  void AddSecondSource() {
    Second = dynamic_cast<TClDataSource*>(Form->AddDataSource(true));
    ASSERT_NE(nullptr, Second);
    // The class is set before the modification starts, since a new object is begun for that class.
    // The auto-apply mode is not touched here: the chain test relies on the source's initial mode
    // when it expects Second to be still modifying at the end.
    Second->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Client));
    const TOMTypeAddr client(Model.Client);
    Second->BeginModify(dmtNew, &client, false);
    ASSERT_TRUE(Second->IsModifying());
  }

  test::TIdleScript Script;
  std::vector<std::int32_t> Answers;
  std::vector<std::string> Asked;
  TDesignForm* Form = nullptr;
  TClDataSource* Source = nullptr;
  TClDataSource* Second = nullptr;
};

// --- The edit chain ------------------------------------------------------------------------------

TEST_F(DataFieldTest, TheEditChainStartsTheNextStopOrAppliesTheModifyingSourcesAtItsEnd) {
  // The fields after the first (which ends its edit), "stop" a plain entity with EditStop.
  struct TCase {
    const char* Name;
    TFieldSetup First;
    std::vector<std::optional<TFieldSetup>> Rest;  // nullopt: a non-field stop
    TAutoApplyMode Mode;
    int Started;        // index in Rest of the field started with reason 2; -1: none
    bool StopFocused;   // the non-field stop took the focus
    bool Applied;       // the form's source applied (the second, in aamOff, never does)
  };
  // Each variant changes one property of the plain setup, so a failing case points at the property
  // that the chain misread.
  const TFieldSetup plain{};
  const TFieldSetup noStop{.Stop = false};
  const TFieldSetup readOnly{.Editable = false};
  const TFieldSetup off{.Mode = dpemAlwaysOff};
  const TFieldSetup direct{.AutoModify = false};
  // Rest is listed in chain order. For "a stop that is not editable is skipped", Rest is
  // {readOnly, plain} and Started is 1: field 0 must record no start, field 1 must record
  // {ferEditChain}, and as a next field was found nothing is applied.
  const std::vector<TCase> cases = {
      {"the next stop starts", plain, {plain, plain}, aamApply, 0, false, false},
      {"a field without EditStop is passed", plain, {noStop, plain}, aamApply, 1, false, false},
      {"a stop that is not editable is skipped", plain, {readOnly, plain}, aamApply, 1, false,
       false},
      {"a field never editable is out of the order", plain, {off}, aamApply, -1, false, true},
      {"a stop that is no field takes the focus", plain, {std::nullopt, plain}, aamApply, -1,
       true, false},
      {"the last field applies in aamApply", plain, {}, aamApply, -1, false, true},
      {"the last field applies in aamApplyAndClose", plain, {readOnly}, aamApplyAndClose, -1,
       false, true},
      {"aamOff keeps the modification", plain, {}, aamOff, -1, false, false},
      {"a part that edits directly applies nothing", direct, {}, aamApply, -1, false, false},
  };
  // The window has to be on screen for the case in which the plain stop takes the focus; Focused()
  // is checked there.
  ShowMainWindow();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    OpenCard();
    ASSERT_FALSE(HasFatalFailure());
    TTestField* first = AddField(c.First);
    std::vector<TTestField*> rest;
    TTestStop* stop = nullptr;
    for (const auto& setup : c.Rest) {
      if (setup) {
        rest.push_back(AddField(*setup));
      } else {
        stop = AddStop();
        // The null entry keeps the indexes of rest in step with c.Rest, so that Started means the
        // same position in both even when a stop lies between the fields.
        rest.push_back(nullptr);
      }
    }
    AddSecondSource();
    Source->SetAutoApplyMode(c.Mode);
    // The source is modifying before the chain runs, so a source that is not modifying afterwards
    // was ended by the chain. The probe is connected next, so that it hears that ending.
    Source->BeginModify(dmtEdit, nullptr, false);
    TEndingProbe probe;
    probe.Connections.Connect(Source->ModifyEndingSignal(),
                              SignalHandler<&TEndingProbe::Ending>(&probe));
    // The chain is driven directly from the first field without starting an edit there. Its
    // StartEditCount therefore has to stay 0, also when no stop follows: the chain ends and does
    // not wrap round to the first field.
    first->EditNextOrApply();

    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (!rest[i]) continue;
      // Started is signed because -1 stands for no field. No index equals -1, so in such a case
      // every field is expected to have an empty reason list.
      const bool started = static_cast<int>(i) == c.Started;
      EXPECT_EQ(started ? std::vector<std::uint8_t>{ferEditChain} : std::vector<std::uint8_t>{},
                rest[i]->StartReasons)
          << "field " << i;
    }
    EXPECT_EQ(0, first->StartEditCount);
    if (stop) {
      EXPECT_EQ(c.StopFocused, stop->Panel()->Focused());
    }
    // An applied source ends exactly once with flag 1. In the other cases no ending at all may
    // arrive, not even one with flag 0, which would mean that the chain had discarded the user's
    // changes.
    EXPECT_EQ(c.Applied ? std::vector<int>{1} : std::vector<int>{}, probe.Endings);
    EXPECT_EQ(!c.Applied, Source->IsModifying());
    EXPECT_TRUE(Second->IsModifying()) << "a source in aamOff was applied";
    // From here on endings belong to the clean-up: CloseForm() ends a source that was left
    // modifying, and the probe is no longer meant to hear it.
    probe.Connections.DisconnectAll();
    // The second source is ended before the loop runs, because in aamApplyAndClose the form may
    // close inside Run() and take its sources with it.
    if (Second->IsModifying()) Second->EndModify(false, false);
    // A source in aamApplyAndClose closes its form once applied.
    Run();
    EXPECT_EQ(!(c.Applied && c.Mode == aamApplyAndClose), IsOpen(Form));
    if (IsOpen(Form)) {
      CloseForm();
    } else {
      // The form has closed itself, so the pointers are just forgotten. CloseForm() would ask the
      // sources for their state and free the form a second time.
      Form = nullptr;
      Source = Second = nullptr;
    }
  }
}

TEST_F(DataFieldTest, BeginEditStoresTheReasonAndStartsTheModificationWhereThePartMayEdit) {
  struct TCase {
    const char* Name;
    TFieldSetup Setup;
    bool ByRequiredField;  // the part's required-field event instead of BeginEdit(2)
    // An empty list also means that the field is expected not to be editable; IsEditable() is
    // checked against it below.
    std::vector<std::uint8_t> Reasons;
    bool Modifying;
  };
  const std::vector<TCase> cases = {
      {"an editable part", {}, false, {ferEditChain}, true},
      {"the part's required-field event", {}, true, {ferUser}, true},
      {"a part that edits directly", {.AutoModify = false}, false, {ferEditChain}, false},
      {"a part that is not editable", {.Editable = false}, false, {}, false},
      {"a part never editable", {.Mode = dpemAlwaysOff}, false, {}, false},
      {"no part", {.Part = false}, false, {}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    OpenCard();
    ASSERT_FALSE(HasFatalFailure());
    TTestField* field = AddField(c.Setup);
    EXPECT_EQ(!c.Reasons.empty(), field->IsEditable());
    if (c.ByRequiredField) {
      // The event is raised as the part would raise it, with the part as sender. The field's
      // handler starts the edit with ferUser, whereas BeginEdit() stores the reason it was given.
      field->DataPart()->OnRequiredField(field->DataPart());
    } else {
      field->BeginEdit(ferEditChain);
    }
    EXPECT_EQ(c.Reasons, field->StartReasons);
    // Starting an edit and starting a modification are separate results: with AutoModify off the
    // edit starts with its reason recorded, yet the source stays unmodified.
    EXPECT_EQ(c.Modifying, Source->IsModifying());
    // A field that never started has no last reason to compare, and back() on an empty vector is
    // undefined.
    if (!c.Reasons.empty()) {
      EXPECT_EQ(c.Reasons.back(), field->EditStartReason());
    }
    CloseForm();
  }
}

// --- The record ----------------------------------------------------------------------------------

TEST_F(DataFieldTest, TheRecordHoldsThePartAndANonEmptyNotifierAndReadsBackWhole) {
  OpenCard();
  ASSERT_FALSE(HasFatalFailure());
  struct TCase {
    const char* Name;
    bool Part;
    TSNMessage After;
    // PartKeys covers both DataPartClass and DataPart, which are written together or not at all.
    // The notifier depends on the part as well: in the "no part" case the message is filled in,
    // but its key must be missing.
    bool PartKeys, NotifierKey;
  };
  const TCase cases[] = {
      {"no part", false, {snkInfoBox, "Готово", ""}, false, false},
      {"an empty notifier", true, {}, true, false},
      {"kind 0 with a caption is stored", true, {snkNone, "#", ""}, true, true},
      {"a message", true, {snkYesNo, "Вопрос", "Изменить #?"}, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestField* field = AddField({.Part = c.Part});
    field->Notifier().AfterMessage = c.After;
    if (c.Part) dynamic_cast<TTestDataPart*>(field->DataPart())->Note = "заметка";
    TObjMaker writer(TObjMaker::CreateNew);
    field->SaveToMaker(writer);
    // The saver reads the raw keys of the record just written, so the test sees what is stored and
    // not merely what the field makes of it when loading.
    TComponentSaver saver(&writer);
    EXPECT_EQ(c.PartKeys, saver.ReadValue("DataPartClass") != nullptr);
    EXPECT_EQ(c.PartKeys, saver.ReadValue("DataPart") != nullptr);
    EXPECT_EQ(c.NotifierKey, saver.ReadValue("ValueChangeNotifier") != nullptr);

    TTestField copy;
    // The copy has no form and no parent, so nothing resolves its links after the load. That is
    // why its part is still expected to be in the loading state.
    copy.LoadFromMaker(writer);
    auto* part = dynamic_cast<TTestDataPart*>(copy.DataPart());
    ASSERT_EQ(c.Part, part != nullptr);
    if (part) {
      EXPECT_TEXT_EQ("заметка", part->Note);
      EXPECT_TRUE(part->Loading()) << "the part loads until the links resolve";
      EXPECT_EQ(&copy, part->OwnerEntity());
    }
    // A missing notifier key must read back as the default message. In the "no part" case the
    // original holds the caption "Готово", yet the copy is compared with an empty TSNMessage.
    EXPECT_EQ(c.NotifierKey ? c.After : TSNMessage{}, copy.Notifier().AfterMessage);
    FreeEntity(field);
  }
}

TEST_F(DataFieldTest, AnUnregisteredPartClassFailsTheFieldAndTheFormLoaderLeavesItOut) {
  OpenCard();
  ASSERT_FALSE(HasFatalFailure());
  TTestField* kept = AddField({});
  // The flag differs from what the other field has, so after loading it shows that the surviving
  // field is this one and that its own properties were read.
  kept->SetForceUpdateAfterEdit(true);
  TTestField* dropped = AddField({});
  // The class is registered only while the field record and the form are saved. Both have to be
  // written before it is taken out again, so that loading them meets a class name that is no
  // longer known.
  DataPartClassList().RegisterClass(&TDroppedPart::ClassInfo());
  dropped->SetDataPart(std::make_unique<TDroppedPart>());
  TObjMaker fieldRecord(TObjMaker::CreateNew);
  dropped->SaveToMaker(fieldRecord);
  TCellHolder packed(Form->PackForm());
  DataPartClassList().UnregisterClass(&TDroppedPart::ClassInfo());

  TTestField lone;
  EXPECT_THROW_MSG(lone.LoadFromMaker(fieldRecord), Exception,
                   "Класс \"TDroppedPart\" не зарегистрирован");

  bool errors = false;
  // A field loaded on its own throws, but the form loader is expected to carry on, return the form
  // and report the loss through errors.
  TCustomFormEntity* loaded = LoadFormResource(*Session(), packed.get(), nullptr, true, errors);
  ASSERT_NE(nullptr, loaded);
  EXPECT_TRUE(errors);
  std::vector<TTestField*> fields;
  for (int i = 0; i < loaded->GetChildCount(); ++i) {
    if (auto* field = dynamic_cast<TTestField*>(loaded->GetChild(i))) fields.push_back(field);
  }
  // Two fields were saved and one comes back. The size is asserted because the checks below index
  // the vector.
  ASSERT_EQ(1u, fields.size());
  ASSERT_NE(nullptr, fields[0]->DataPart());
  EXPECT_EQ(&TTestDataPart::ClassInfo(), &fields[0]->DataPart()->ClassType());
  EXPECT_TRUE(fields[0]->ForceUpdateAfterEdit());
  EXPECT_FALSE(fields[0]->DataPart()->Loading()) << "resolving the tree ends the loading";
  FreeEntity(loaded);
  // Loading with errors may leave a popup notice on screen. It is dismissed here so that it does
  // not stay for later tests.
  if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) notice->Dismiss();
}

TEST_F(DataFieldTest, ADamagedPartRecordFailsTheFieldAndLeavesNoPartHalfRead) {
  test::RegisterTestDataParts();
  struct TCase {
    const char* Name;
    // A null cell means that the key is not written at all, which is different from a key holding
    // a damaged value.
    PCell ClassName;
    PCell Part;
    PCell Notifier;
    const char* Error;
  };
  const TCase cases[] = {
      {"a class name that is no text", IntegerToCell(7), nullptr, nullptr,
       "Неверный тип значения \"DataPartClass\""},
      {"a part record that is no tree", StringToCell("TTestDataPart"), StringToCell("x"),
       nullptr, "Повреждено дерево ячеек: ячейка не является деревом"},
      {"a notifier record that is no tree", StringToCell("TTestDataPart"), nullptr,
       IntegerToCell(1), "Повреждено дерево ячеек"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TObjMaker writer(TObjMaker::CreateNew);
    // The keys are written by hand because SaveToMaker() would not produce such records.
    TComponentSaver saver(&writer);
    saver.WriteValue("DataPartClass", c.ClassName);
    if (c.Part) saver.WriteValue("DataPart", c.Part);
    if (c.Notifier) saver.WriteValue("ValueChangeNotifier", c.Notifier);
    TTestField field;
    try {
      field.LoadFromMaker(writer);
      ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
      // The expected text need only occur somewhere in the message, so wording around it does not
      // matter.
      EXPECT_NE(std::string::npos, error.Message.find(c.Error)) << test::Utf8(error.Message);
    }
    // In the notifier case the class name is valid and the damage lies in another key, so nothing
    // is claimed there about the part. In the other two cases the part itself is damaged and none
    // may remain.
    if (!c.Notifier) {
      EXPECT_EQ(nullptr, field.DataPart());
    }
  }
}

// --- The part and its events ---------------------------------------------------------------------

TEST_F(DataFieldTest, ForcedUpdateRereadsTheDirectorysSourcesAfterAnEditedValue) {
  for (bool force : {false, true}) {
    SCOPED_TRACE(force);
    OpenCard();
    ASSERT_FALSE(HasFatalFailure());
    TTestField* field = AddField({});
    field->SetForceUpdateAfterEdit(force);
    Source->BeginModify(dmtEdit, nullptr, false);
    // The version is taken after the modification has begun, so a change caused by BeginModify()
    // is not mistaken for the reread after the edit.
    const int version = Source->DataVersion();
    field->DataPart()->ValueEdited();
    EXPECT_EQ(force, Source->DataVersion() != version);
    CloseForm();
  }
}

TEST_F(DataFieldTest, ReplacingThePartFreesTheOldOneAndBindsTheNew) {
  OpenCard();
  ASSERT_FALSE(HasFatalFailure());
  TTestField* field = AddField({});
  TCustomDataPart* old = field->DataPart();
  plat::TFreeWatch oldWatch(old);

  // The same part handed back changes nothing.
  field->SetDataPart(std::unique_ptr<TCustomDataPart>(old));
  // The unique_ptr was made from a pointer that the field already owned. The setter has to
  // recognise its own part; if it deleted the old one first, it would be left holding a freed
  // object.
  EXPECT_FALSE(oldWatch.Gone);
  EXPECT_EQ(old, field->DataPart());

  auto made = std::make_unique<test::TOtherTestDataPart>();
  // Ownership moves into the field on the next line, so the raw pointer is kept to look at the
  // part afterwards.
  TCustomDataPart* fresh = made.get();
  field->SetDataPart(std::move(made));
  EXPECT_TRUE(oldWatch.Gone);
  EXPECT_EQ(field, fresh->OwnerEntity());
  EXPECT_EQ(Source, fresh->DataSource());
  EXPECT_EQ(Session(), fresh->Session());
  // The new part's events must lead to this field: one value notification makes the field show its
  // value once.
  fresh->NotifyValueChanged();
  EXPECT_EQ(1, field->ShowValueCount);
  TDPValueType text{0, &TAtomString::ClassInfo(), nullptr};
  // The part passes the question on to its field. With AcceptsAll off the field refuses, and so
  // the part has to refuse too.
  field->AcceptsAll = false;
  EXPECT_FALSE(fresh->AcceptsValueType(text)) << "the part filters with the field's class";

  // A new data source reaches the part too.
  field->SetDataSource(nullptr);
  EXPECT_EQ(nullptr, fresh->DataSource());

  plat::TFreeWatch freshWatch(fresh);
  field->SetDataPart(nullptr);
  EXPECT_TRUE(freshWatch.Gone);
  // The field still has its edit stop from AddField(), so leaving the edit order is due to the
  // missing part alone.
  EXPECT_FALSE(field->IsInEditOrder());
  EXPECT_FALSE(field->IsEditable());

  // A part given before the field joined its form takes the session when the view is built.
  auto* early = new TTestField(Form);
  early->SetDataPart(std::make_unique<TTestDataPart>());
  EXPECT_EQ(nullptr, early->DataPart()->Session());
  early->SetParentEntity(Form);
  // While the field has no parent there is no session to pass on, so the part's session is null.
  // Building the view is the later moment at which the part catches up.
  early->BuildView();
  EXPECT_EQ(Session(), early->DataPart()->Session());
}

// --- The class list ------------------------------------------------------------------------------

TEST_F(DataFieldTest, FieldClassesForKeepsTheClassesThatTakeTheValueAndFitTheContainer) {
  RegisterDataFieldClasses({&TTextOnlyField::ClassInfo()});
  OpenCard();
  ASSERT_FALSE(HasFatalFailure());
  TTestStop* plainParent = AddStop();  // design-menu kind 2 through the form
  // This entity has no form above it, so it does not report kind 2 and CanPlaceIn() of the text
  // field refuses it.
  TTestStop loose;                     // no container kind at all
  struct TCase {
    const char* Name;
    TClass Value;
    TCustomScenarioEntity* Container;
    std::vector<std::string> Classes;
  };
  const TCase cases[] = {
      {"a text on a form", &TAtomString::ClassInfo(), plainParent, {"TTestField", "TTextOnlyField"}},
      {"a number on a form", &TAtomFloat::ClassInfo(), plainParent, {"TTestField"}},
      {"a text outside forms", &TAtomString::ClassInfo(), &loose, {"TTestField"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The test's own classes, in list order (the module registers the standard fields too).
    std::vector<std::string> names;
    for (TClass fieldClass : FieldClassesFor({0, c.Value, nullptr}, c.Container)) {
      if (fieldClass == &TTestField::ClassInfo() || fieldClass == &TTextOnlyField::ClassInfo()) {
        names.push_back(fieldClass->ClassName());
      }
    }
    // Vectors are compared with their order, so the test also fixes that the classes come in the
    // order of the class list.
    EXPECT_EQ(c.Classes, names);
  }
  // The class list is shared by the whole program; the class is taken out so that later tests do
  // not find it there.
  DataFieldClassList().UnregisterClass(&TTextOnlyField::ClassInfo());
}

// --- Captions ------------------------------------------------------------------------------------

TEST_F(DataFieldTest, CaptionsNameThePartOrTheFieldKind) {
  for (bool part : {false, true}) {
    SCOPED_TRACE(part);
    TTestField field;
    if (part) field.SetDataPart(std::make_unique<TTestDataPart>());
    // With a part the display name comes from the part, whose caption is empty here; without one
    // the general name is used. CreateLabel() passes the same name on as its text.
    EXPECT_TEXT_EQ(part ? "" : "Поле ввода/вывода", field.GetDisplayName());
    // The field's kind in words, never its class name.
    EXPECT_TEXT_EQ(part ? "« Тестовое поле »\rПолучатель: TTestDataPart" : "« Тестовое поле »",
                   field.GetDesignCaption());
  }
}

TEST_F(DataFieldTest, ThePanelsListedAreTheFieldsTheListsAndTheDesignersOnesByName) {
  TTestField field;
  const auto names = [&field] {
    std::vector<TClass> classes;
    field.GetPropPanelClasses(classes);
    std::vector<std::string> result;
    for (TClass panel : classes) result.push_back(panel->ClassName());
    return result;
  };
  const std::vector<std::string> own = {"TDataFieldPropPanel", "TSEDataPartPropPanel",
                                        "TDPListPropPanel", "TDataFieldNotifyPropPanel"};
  // The designer's classes are not registered at this point, so their names are passed over and
  // the remaining panels close up.
  EXPECT_EQ(own, names());
  // The scenario designer's panels, as far as their class names go.
  struct TSEDSPropPanel : TObject {
    // The panels are looked up by class name, so a local struct whose registered name matches is
    // enough to be found.
    KR_ROOT_CLASS(TSEDSPropPanel)
  };
  struct TKRActionScriptPropPanel : TObject {
    KR_ROOT_CLASS(TKRActionScriptPropPanel)
  };
  StoredClassList().RegisterClasses(
      {&TSEDSPropPanel::ClassInfo(), &TKRActionScriptPropPanel::ClassInfo()});
  // The designer's panels are not appended as a block: one comes third, between the part panel and
  // the list panel, and the other comes last.
  const std::vector<std::string> all = {"TDataFieldPropPanel", "TSEDataPartPropPanel",
                                        "TSEDSPropPanel", "TDPListPropPanel",
                                        "TDataFieldNotifyPropPanel", "TKRActionScriptPropPanel"};
  // The list is read while both classes are registered. They are taken out again before the
  // comparison, because the structs are local to this test and the class list outlives it.
  const std::vector<std::string> listed = names();
  StoredClassList().UnregisterClass(&TSEDSPropPanel::ClassInfo());
  StoredClassList().UnregisterClass(&TKRActionScriptPropPanel::ClassInfo());
  EXPECT_EQ(all, listed);
}

// --- Labels --------------------------------------------------------------------------------------

// The scenario designer's label hooks: a plain entity stands for the decoration label.
struct TLabelHook {
  struct TPlaced {
    TScenarioEntity* Field;
    int Side;
    std::string Text;
  };
  std::vector<TPlaced> Placed;
  std::vector<std::string> Texts;

  TComponentsServices Services() {
    // The current services are copied and two hooks replaced, so the other components services
    // keep working while the hooks are installed.
    TComponentsServices services = plat::ServicePart<TComponentsServices>();
    // The hooks capture this object, so it has to outlive the installed services. The test
    // declares it before the scoped installation, which is therefore undone first.
    services.PlaceLabel = [this](TScenarioEntity* field, int side, const std::string& text) {
      Placed.push_back({field, side, text});
      auto* label = new TTestStop(field->ParentEntity());
      label->SetParentEntity(field->ParentEntity());
      // The link to the field makes this entity the field's label as far as the test can see:
      // LinkedLabel() has to return it afterwards.
      label->Link().LinkTo(field);
      return label;
    };
    services.SetLabelText = [this](TCustomScenarioEntity*, const std::string& text) {
      Texts.push_back(text);
    };
    return services;
  }
};

TEST_F(DataFieldTest, CreateLabelPlacesTheDesignersLabelOnlyThroughItsHook) {
  OpenCard();
  ASSERT_FALSE(HasFatalFailure());
  TTestField* field = AddField({.Part = false});
  EXPECT_EQ(nullptr, field->CreateLabel(flsAbove)) << "no label without the designer";
  EXPECT_EQ(nullptr, field->LinkedLabel());

  TLabelHook hook;
  plat::TScopedEngineServices installed(plat::EngineServices().With(hook.Services()));
  for (int side : {flsLeft, flsAbove, flsRight, flsBelow}) {
    SCOPED_TRACE(side);
    // A fresh field is taken for each side, so that no label placed in an earlier round is already
    // linked to it.
    TTestField* placed = AddField({.Part = false});
    TScenarioEntity* label = placed->CreateLabel(side);
    ASSERT_NE(nullptr, label);
    ASSERT_FALSE(hook.Placed.empty());
    EXPECT_EQ(placed, hook.Placed.back().Field);
    EXPECT_EQ(side, hook.Placed.back().Side);
    EXPECT_TEXT_EQ("Поле ввода/вывода", hook.Placed.back().Text);
    EXPECT_EQ(label, placed->LinkedLabel());
  }
  // The count is kept so that the refused calls below can be shown not to have reached the hook at
  // all; a null result alone would not prove that.
  const std::size_t placed = hook.Placed.size();
  // No label: outside the four sides, while loading, and for a field that follows a master.
  EXPECT_EQ(nullptr, field->CreateLabel(4));
  field->SetStateBits(kEntityLoading, true);
  EXPECT_EQ(nullptr, field->CreateLabel(flsLeft));
  // The bit is cleared again because this field serves next as the master of another one, whose
  // refusal must come from the link and not from a loading state.
  field->SetStateBits(kEntityLoading, false);
  TTestField* slave = AddField({.Part = false});
  slave->Link().LinkTo(field);
  EXPECT_EQ(nullptr, slave->CreateLabel(flsLeft));
  EXPECT_EQ(placed, hook.Placed.size());

  // The label follows the part's caption: its text becomes the display name again.
  TTestField* captioned = AddField({.Part = false});
  ASSERT_NE(nullptr, captioned->CreateLabel(flsAbove));
  hook.Texts.clear();
  captioned->SetDataPart(std::make_unique<TTestDataPart>());
  captioned->DataPart()->NotifyCaptionChanged();
  // Two texts are expected, one from SetDataPart() and one from NotifyCaptionChanged(). Both are
  // empty because the test part has no caption, which replaces the general name the label was
  // created with.
  EXPECT_EQ((std::vector<std::string>{"", ""}), hook.Texts);
}

// --- Panels --------------------------------------------------------------------------------------

class DataFieldPanelTest : public DataFieldTest {
 protected:
  void SetUp() override {
    DataFieldTest::SetUp();
    if (HasFatalFailure()) return;
    OpenCard();
    if (HasFatalFailure()) return;
    Field = AddField({});
    Top = std::make_unique<plat::TWinControl>();
    Top->SetBounds(0, 0, 700, 500);
    Top->ShowOnScreen();
  }
  void TearDown() override {
    // The panels are owned by Top and edit Field, so they go before the base class closes the form
    // that owns the field.
    Top.reset();
    DataFieldTest::TearDown();
  }
  template <class T>
  T* Show() {
    // The entity is set before LoadValues(), which reads from it. The loop runs last, so that
    // layout and painting are done before a test clicks on the panel.
    auto* panel = new T(Top.get());
    panel->SetParent(Top.get());
    panel->SetBounds(0, 0, 650, 450);
    panel->SetEntity(Field);
    panel->LoadValues();
    Run();
    return panel;
  }
  void Click(TKRCustomPanel* control) {
    // The backend takes screen coordinates, so the control's centre is converted. The control must
    // therefore be visible and not covered.
    Backend->Click(control->ClientToScreen({control->Width() / 2, control->Height() / 2}));
    Run();
  }
  void Press(TKRCustomPanel* control, std::uint16_t key) {
    // A key goes to whatever has the focus, so the control is focused first and the loop run once
    // for the focus to settle.
    control->SetFocus();
    Run();
    Backend->Key(key);
    Run();
  }

  TTestField* Field = nullptr;
  std::unique_ptr<plat::TWinControl> Top;
};

TEST_F(DataFieldPanelTest, TheFieldPanelSwitchesTheForcedUpdate) {
  auto* panel = Show<TDataFieldPropPanel>();
  EXPECT_TEXT_EQ("Свойства поля ввода/вывода", panel->Caption());
  EXPECT_FALSE(panel->ForceUpdateCheck()->Checked());
  Click(panel->ForceUpdateCheck());
  EXPECT_TRUE(panel->ForceUpdateCheck()->Checked());
  // The click changes the check box only. The field keeps its value until ExecuteApply(), which is
  // what lets a user drop the panel's changes.
  EXPECT_FALSE(Field->ForceUpdateAfterEdit()) << "only applying writes the field";
  EXPECT_TRUE(panel->ExecuteApply());
  EXPECT_TRUE(Field->ForceUpdateAfterEdit());
}

TEST_F(DataFieldPanelTest, ChangingThePartKindAsksAndReplacesThePartOnlyOnYes) {
  // One action is added so that the action tree has a row to lose: it counts 1 for the old part
  // and 0 after the replacement.
  dynamic_cast<TTestDataPart*>(Field->DataPart())->AddTestAction("Выбор");
  auto* panel = Show<TSEDataPartPropPanel>();
  TKRComboBox* combo = panel->KindCombo();
  // The kinds by caption in the class list's order, the field's own chosen.
  std::vector<std::string> kinds;
  combo->GetStrings(kinds);
  const int own = combo->GetItemIndex();
  ASSERT_GE(own, 0);
  EXPECT_TEXT_EQ("Тестовый получатель", kinds[static_cast<std::size_t>(own)]);
  EXPECT_EQ(nullptr, panel->PartPanel()) << "the test part has no panel of its own";
  EXPECT_EQ(1, panel->ActionTree()->Items()->Count());
  // The other kind is the item next to the test part's.
  const int other = [&] {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] == "Другой получатель") return static_cast<int>(i);
    }
    return -1;
  }();
  ASSERT_GE(other, 0);
  // The order of the class list decides which neighbour comes first. If the own kind is at 3 and
  // the other at 4 the key is Down; at 3 and 2 it is Up.
  const std::uint16_t towards = other > own ? plat::VK_DOWN : plat::VK_UP;
  ASSERT_EQ(1, std::abs(other - own)) << "the two test kinds are neighbours in the list";

  TCustomDataPart* old = Field->DataPart();
  Answers = {mrNo};
  // The key changes the choice, the panel asks, and the idle script answers with mrNo from the
  // queue, all before Press() returns.
  Press(combo, towards);
  EXPECT_EQ((std::vector<std::string>{"Изменение"}), Asked);
  EXPECT_EQ(old, Field->DataPart()) << "No keeps the part";
  // The restored index matters for the next step too: the second press starts from the same item
  // and so reaches the other kind again.
  EXPECT_EQ(own, combo->GetItemIndex()) << "No puts the kind back";

  // The watch is set after the No answer, so the part it sees freed is the one that had survived
  // the first question.
  plat::TFreeWatch watch(old);
  Asked.clear();
  Answers = {mrYes};
  Press(combo, towards);
  EXPECT_EQ((std::vector<std::string>{"Изменение"}), Asked);
  EXPECT_TRUE(watch.Gone) << "the old part and its settings go";
  ASSERT_NE(nullptr, Field->DataPart());
  EXPECT_EQ(&test::TOtherTestDataPart::ClassInfo(), &Field->DataPart()->ClassType());
  ASSERT_NE(nullptr, panel->PartPanel()) << "the new part's panel is hosted";
  EXPECT_EQ(Field->DataPart(), panel->PartPanel()->DataPart());
  EXPECT_EQ(0, panel->ActionTree()->Items()->Count());

  // Applying applies the hosted panel: its edit switch turned off.
  panel->PartPanel()->EditBox()->SetChecked(false);
  // The hosted panel edits the field's new part, so applying the outer panel has to pass the apply
  // on to it.
  EXPECT_TRUE(panel->ExecuteApply());
  EXPECT_EQ(dpemAlwaysOff, Field->DataPart()->EditMode());
}

TEST_F(DataFieldPanelTest, TheActionsPageTogglesTheChosenActionsSelection) {
  auto* part = dynamic_cast<TTestDataPart*>(Field->DataPart());
  TDPAction* first = part->AddTestAction("Выбор");
  TDPAction* second = part->AddTestAction("Очистка");
  first->SetCaption("Выбрать");
  second->SetCaption("Очистить");
  auto* panel = Show<TSEDataPartPropPanel>();
  // The action tree is on the second page. It has to be the visible page, or the clicks below
  // would not reach its rows.
  panel->Pages()->SetTabIndex(1);
  Run();
  TKRTree* tree = panel->ActionTree();
  ASSERT_EQ(2, tree->Items()->Count());
  EXPECT_FALSE(panel->ToggleAction()->Enabled()) << "nothing chosen yet";
  const auto rowPoint = [tree](int index) {
    // The row's rectangle is relative to the tree's client panel, so the point is converted from
    // there. It is computed at the time of the call and follows the row's current position.
    const plat::TRect row = tree->Items()->GetItem(index)->RowRect();
    return tree->ClientPanel()->ClientToScreen({row.Left + 100, (row.Top + row.Bottom) / 2});
  };
  Backend->Click(rowPoint(1));
  Run();
  ASSERT_EQ(tree->Items()->GetItem(1), tree->FirstSelected());
  EXPECT_TRUE(panel->ToggleAction()->Enabled());
  // Enter runs the list's default action on the chosen row, twice turns it back.
  for (bool selected : {true, false}) {
    // The click on row 1 left the focus in the tree, so Enter reaches the list. The first round
    // expects the action selected with image "checkbox#1", the second unselected with
    // "checkbox#0", while the other action stays untouched in both.
    Backend->Key(plat::VK_RETURN);
    Run();
    EXPECT_EQ(selected, second->Selected());
    EXPECT_FALSE(first->Selected());
    auto* row = dynamic_cast<TKRTreeItem*>(tree->Items()->GetItem(1));
    EXPECT_EQ(selected ? "checkbox#1" : "checkbox#0", row->GetImageContainer()->ImageAddr());
  }
  EXPECT_TEXT_EQ("Очистить", dynamic_cast<TKRTreeItem*>(tree->Items()->GetItem(1))
                                 ->GetValue(1)
                                 ->GetTextContainer()
                                 ->Text());
}

TEST_F(DataFieldPanelTest, TheNotifyPanelEditsTheFieldsNotifier) {
  // The message is set before the panel is shown, because Show() loads the values once.
  Field->Notifier().BeforeMessage = {snkInfoBox, "Сведения", "Поле #"};
  auto* panel = Show<TDataFieldNotifyPropPanel>();
  EXPECT_TEXT_EQ("Настройка оповещения пользователя", panel->Caption());
  EXPECT_EQ("bell", panel->ImageAddr());
  TSNMessagePropPanel* before = panel->NotifierPanel()->BeforePanel();
  TSNMessagePropPanel* after = panel->NotifierPanel()->AfterPanel();
  EXPECT_TEXT_EQ("Сведения", before->CaptionEdit()->Text().Text());
  EXPECT_FALSE(after->CaptionEdit()->Enabled()) << "no message after: no caption to type";
  // The after-message gets the first kind past "Нет сообщения" and a typed caption.
  Press(after->KindCombo(), plat::VK_DOWN);
  // The caption can be typed only once a kind is chosen, so this is asserted before the focus is
  // moved there.
  ASSERT_TRUE(after->CaptionEdit()->Enabled());
  after->CaptionEdit()->SetFocus();
  Run();
  // The backend takes UTF-8, while the literals here are in the ANSI code page, so the text is
  // converted before it is typed.
  Backend->TypeText(plat::AnsiToUtf8("Вопрос"));
  Run();
  EXPECT_TRUE(panel->ExecuteApply());
  // One step down from "no message" gives snkOkCancel, the first real kind in the list.
  EXPECT_EQ(snkOkCancel, Field->Notifier().AfterMessage.Kind);
  EXPECT_TEXT_EQ("Вопрос", Field->Notifier().AfterMessage.Caption);
  // Applying writes both messages back, so the one that was not edited has to come through with
  // kind, caption and text unchanged.
  EXPECT_EQ((TSNMessage{snkInfoBox, "Сведения", "Поле #"}), Field->Notifier().BeforeMessage);
}

}  // namespace data_field_test
}  // namespace kr
