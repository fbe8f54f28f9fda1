// The form base: forms opened by the form plug-ins from the override file or the form store and
// saved back; the questions before a form loaded with errors is saved or closed; saving when the
// session leaves design mode and when a form closes in design mode; add-ons' settings in the form
// record; finding an open form; and the entity placer.
#include "components/base/form_entity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/design/design_form_plugin.h"
#include "components_fixture.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/cells/obj_maker.h"
#include "platform/folder.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "runtime/omui/form_files.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/scenario/entity_tree_record.h"
#include "storage/base/component_saver.h"
#include "storage/forms/form_configurations.h"
#include "storage/forms/form_conf_manager.h"
#include "support/idle_script.h"
#include "support/text_print.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/dialogs.h"

namespace kr {
namespace {

// --- Test classes ------------------------------------------------------------------------------

// The test plug-ins answer only in applications made while a test of this file runs; made for
// another test they stay inert (they listen to nothing), so that a session there sees no form
// plug-in of this file.
bool gPluginsOn = false;
bool gFirstBuilds = true;
bool gFailView = false;
int gFormsFreed = 0;
std::vector<std::string> gAsked;

class TFbForm : public TCustomFormEntity {
 public:
  KR_CLASS(TFbForm, TCustomFormEntity)
  using TCustomFormEntity::TCustomFormEntity;
  ~TFbForm() override { ++gFormsFreed; }
  void CreateView() override {
    if (gFailView) RaiseError("вид не построен");
    TCustomFormEntity::CreateView();
  }
};

// A child entity of the test forms.
class TFbField : public TScenarioEntity {
 public:
  KR_CLASS(TFbField, TScenarioEntity)
  using TScenarioEntity::TScenarioEntity;
};

class TFbFirstFormPlugin : public TCustomFormPlugin {
 public:
  KR_CLASS(TFbFirstFormPlugin, TCustomFormPlugin)
  explicit TFbFirstFormPlugin(plat::TComponent* owner = nullptr) : TCustomFormPlugin(owner) {
    if (!gPluginsOn) GetConnections()->DisconnectAll();
  }
  TCustomFormEntity* CreateDefaultForm() override { return new TFbForm(CurrentRequest()->Parent); }
  void LoadForm() override {
    gAsked.push_back("first");
    if (gFirstBuilds) TCustomFormPlugin::LoadForm();
  }
};

class TFbSecondFormPlugin : public TCustomFormPlugin {
 public:
  KR_CLASS(TFbSecondFormPlugin, TCustomFormPlugin)
  explicit TFbSecondFormPlugin(plat::TComponent* owner = nullptr) : TCustomFormPlugin(owner) {
    if (!gPluginsOn) GetConnections()->DisconnectAll();
  }
  TCustomFormEntity* CreateDefaultForm() override { return new TFbForm(CurrentRequest()->Parent); }
  void LoadForm() override {
    gAsked.push_back("second");
    TCustomFormPlugin::LoadForm();
  }
};

// An add-on keeping one text; it writes nothing while the text is empty.
class TNoteAddOn : public TFormPlugin {
 public:
  TNoteAddOn(const std::string& name, std::string text)
      : TFormPlugin(name), Text(std::move(text)) {}
  void SaveSettings(TComponentSaver& saver) override {
    if (!Text.empty()) saver.WriteValue("Text", StringToCell(Text));
  }
  void LoadSettings(TComponentSaver& saver) override {
    PCell text = saver.ReadValue("Text");
    Loaded = text ? CellToString(text) : "(нет)";
  }
  std::string Text;
  std::string Loaded;
};

void RegisterTestClasses() {
  static const bool registered = [] {
    RegisterFormComponentClasses();
    RegisterScenarioEntityClasses({&TFbForm::ClassInfo(), &TFbField::ClassInfo()});
    RegisterPluginClasses({&TFbFirstFormPlugin::ClassInfo(), &TFbSecondFormPlugin::ClassInfo()});
    return true;
  }();
  (void)registered;
}

// A packed entity-tree record: a TFbForm root (or a root of another class) with one TFbField
// child (a child of an unknown class when asked).
TCellHolder FormRecord(const char* rootClass = "TFbForm", bool badChild = false) {
  TObjMaker maker(TObjMaker::CreateNew);
  maker.WriteString(1, rootClass);
  {
    TMakerChildScope children(maker, 4);
    TMakerChildScope child(maker, 1);
    maker.WriteString(1, badChild ? "TНетТакогоКласса" : "TFbField");
  }
  return TCellHolder(maker.DetachTree(true));
}

// The record's root class and its children's classes: "root/child,child".
std::string RecordText(PConstCell resource) {
  TCellHolder plain(CellKind(resource) == kCellZip ? ZDecompressCell(resource)
                                                   : CopyCell(resource));
  TObjMaker maker(TObjMaker::CreateOn, plain.get(), false);
  std::string text = maker.ReadString(1);
  if (maker.IsNode(4)) {
    maker.EnterChild(4);
    for (int i = 1; i <= maker.ChildCount(0); ++i) {
      maker.EnterChild(i);
      text += (i == 1 ? "/" : ",") + maker.ReadString(1);
      maker.LeaveChild();
    }
    maker.LeaveChild();
  }
  return text;
}

// --- The session fixture -----------------------------------------------------------------------

class FormBaseTest : public test::ComponentsTest {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    // The designer forms' plug-in would answer the class forms before the test plug-ins: it is
    // out of the plug-in list while these tests run.
    RegisterDesignFormClasses();
    PluginClassList().UnregisterClass(&TDesignFormPlugin::ClassInfo());
    gPluginsOn = true;
    gFirstBuilds = true;
    gFailView = false;
    gFormsFreed = 0;
    gAsked.clear();
    test::ComponentsTest::SetUp();
  }
  void TearDown() override {
    test::ComponentsTest::TearDown();
    gPluginsOn = false;
    RegisterPluginClasses({&TDesignFormPlugin::ClassInfo()});
  }

  TOMForm& Card() { return Form(*Model.ClientCard); }
  TFbForm* OpenCard(bool noView = false) {
    return dynamic_cast<TFbForm*>(OpenForm(*Model.ClientCard, noView));
  }
  std::string ActiveConfigID() { return OMGlobal().FormConfigs()->ActiveConfiguration()->GUID; }
  // The store's resource of the card as "root/child"; empty when it holds none.
  std::string StoredText() {
    TCellHolder resource(Card().ReadResources());
    return resource ? RecordText(resource.get()) : std::string();
  }
  std::string FileText() {
    TCellHolder resource(ReadFormOverrideFile(Card().FormGUID));
    return resource ? RecordText(resource.get()) : std::string();
  }

  // Answers the next message box with the result, keeping its caption and text and its buttons.
  void Answer(std::int32_t result) {
    Script.Install([] { return false; }, true);
    Script.Steps.push_back([this, result] {
      for (TKRCustomPanel* panel : PanelRegistry()) {
        auto* box = dynamic_cast<TKRMessageBox*>(panel);
        if (!box || !box->IsModal()) continue;
        ++Asked;
        AskedCaption = box->GetCaption()->Text();
        AskedText = box->TextPanel->Text().Text();
        AskedCancel = box->ButtonCancel && box->ButtonCancel->Visible();
        box->SetModalResult(result);
      }
    });
  }

  test::TIdleScript Script;
  int Asked = 0;
  std::string AskedCaption, AskedText;
  bool AskedCancel = false;
};

// --- Opening and saving ------------------------------------------------------------------------

// A resource in the override file or the store, compressed (kind 17) or plain, opens into the
// tree it holds; the form remembers where it came from, and saving writes back there only.
TEST_F(FormBaseTest, AFormOpensFromItsOverrideFileOrItsStoreAndSavesBackThere) {
  struct Case {
    const char* Name;
    bool InFile;
    bool Compressed;
  } const cases[] = {
      {"store, kind 17", false, true},
      {"store, plain", false, false},
      {"file, kind 17", true, true},
      {"file, plain", true, false},
  };
  const std::string uid = FormUID(Card().FormGUID);
  const std::string loadLine =
      "Подгружен ресурс формы \"Карточка клиента\" uid=" + uid + " из файла";
  const std::string saveLine =
      "Ресурс был поднят из внешнего файла - поэтому сохранен в тот-же файл";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCellHolder record = FormRecord();
    TCellHolder resource(c.Compressed ? ZCompressCell(record.get(), kCellZip)
                                      : CopyCell(record.get()));
    if (c.InFile) {
      // The store holds another tree, which must stay untouched.
      Card().WriteResources(FormRecord("TCustomFormEntity").get());
      WriteFormOverrideFile(Card().FormGUID, resource.release());
    } else {
      plat::DeleteFile(FormOverrideFileName(Card().FormGUID));
      Card().WriteResources(resource.get());
    }
    const std::size_t loadLines = Lines("TCustomFormPlugin").size();
    const std::size_t saveLines = Lines("TCustomFormEntity").size();

    TFbForm* form = OpenCard();
    ASSERT_NE(nullptr, form);
    EXPECT_EQ(c.InFile, form->LoadedFromFile());
    EXPECT_EQ(c.InFile ? ActiveConfigID() : Card().ConfigGUID, form->ConfigID());
    EXPECT_FALSE(form->LoadErrors());
    ASSERT_EQ(1, form->GetChildCount());
    EXPECT_TEXT_EQ("TFbField", form->GetChild(0)->ClassType().ClassName());
    EXPECT_TRUE(TCustomValue::SameAs(Model.ClientCard.get(), form->FormAddr()));
    EXPECT_EQ(form, FindOpenForm(Model.ClientCard.get()));
    const std::vector<std::string> loaded = Lines("TCustomFormPlugin");
    ASSERT_EQ(loadLines + (c.InFile ? 1 : 0), loaded.size());
    if (c.InFile) {
      EXPECT_TEXT_EQ(loadLine, loaded.back());
    }

    // A second child, saved twice: the log line is written on every save to the file.
    (new TFbField(form))->SetParentEntity(form);
    const std::string storedBefore = StoredText();
    form->SaveForm();
    form->SaveForm();
    const std::vector<std::string> saved = Lines("TCustomFormEntity");
    if (c.InFile) {
      ASSERT_EQ(saveLines + 2, saved.size());
      EXPECT_TEXT_EQ(saveLine, saved.back());
      EXPECT_EQ("TFbForm/TFbField,TFbField", FileText());
      EXPECT_EQ(storedBefore, StoredText());
    } else {
      EXPECT_EQ(saveLines, saved.size());
      EXPECT_FALSE(FormOverrideFileExists(Card().FormGUID));
      EXPECT_EQ("TFbForm/TFbField,TFbField", StoredText());
    }
    // What was saved is the form's packed tree, compressed.
    TCellHolder written(c.InFile ? ReadFormOverrideFile(Card().FormGUID) : Card().ReadResources());
    EXPECT_EQ(kFormResourceCellKind, CellKind(written.get()));
    TCellHolder packed(form->PackForm());
    EXPECT_TRUE(SameCell(written.get(), packed.get()));
    Session()->TakeOutForm(form);
    FreeEntity(form);
  }
}

// Without a resource the plug-in makes its default form: the form's address, the session, no
// parent entity, its view built. A failing view frees that entity and the error passes on.
TEST_F(FormBaseTest, AFormWithoutResourceIsTheDefaultFormAndAFailedOneIsFreed) {
  TFbForm* form = OpenCard();
  ASSERT_NE(nullptr, form);
  EXPECT_TRUE(TCustomValue::SameAs(Model.ClientCard.get(), form->FormAddr()));
  EXPECT_NE(Model.ClientCard.get(), form->FormAddr());
  EXPECT_EQ(Session(), dynamic_cast<TClientSession*>(form->GetSession()));
  EXPECT_EQ(nullptr, form->ParentEntity());
  // Owned by the request's parent: the desktop (a designer's session has one), else the session.
  plat::TComponent* desktop = Session()->DesktopEntity();
  EXPECT_EQ(desktop ? desktop : Session(), form->Owner());
  EXPECT_TRUE(form->ViewBuilt());
  EXPECT_NE(0, form->State() & kEntityShownAsForm);
  EXPECT_NE(0, form->State() & kEntityForm);
  EXPECT_FALSE(form->LoadedFromFile());
  EXPECT_EQ(Card().ConfigGUID, form->ConfigID());
  ASSERT_NE(nullptr, form->GetTypeAddr());
  EXPECT_EQ(Model.Client, form->GetTypeAddr()->IDT);

  gFailView = true;
  const int freed = gFormsFreed;
  const int count = Session()->GetFormCount();
  TFormLoadParams request;
  request.SetValue(Model.ClientList->Clone());
  EXPECT_THROW_MSG(Session()->RegisterForm(request), EKRException, "вид не построен");
  EXPECT_EQ(nullptr, request.Entity);
  EXPECT_EQ(freed + 1, gFormsFreed);
  EXPECT_EQ(count, Session()->GetFormCount());
}

// The form plug-ins are asked in their creation order; the first that builds the form wins and
// the others skip the request.
TEST_F(FormBaseTest, ThePlugInsAreAskedInCreationOrderAndTheFirstBuilderWins) {
  struct Case {
    bool FirstBuilds;
    std::vector<std::string> Asked;
  } const cases[] = {
      {true, {"first"}},
      {false, {"first", "second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FirstBuilds);
    gFirstBuilds = c.FirstBuilds;
    gAsked.clear();
    plat::TComponent* form = OpenForm(*Model.ClientList);
    EXPECT_NE(nullptr, dynamic_cast<TFbForm*>(form));
    EXPECT_EQ(c.Asked, gAsked);
    Session()->TakeOutForm(form);
    FreeEntity(dynamic_cast<TCustomScenarioEntity*>(form));
  }
}

// Damaged or foreign resources: a child that fails leaves the form open with the load-errors
// mark; a root of another class or bytes that are no record refuse the form and leave nothing.
TEST_F(FormBaseTest, ResourcesThatFailToLoad) {
  {
    Card().WriteResources(FormRecord("TFbForm", true).get());
    TFbForm* form = OpenCard(true);
    ASSERT_NE(nullptr, form);
    EXPECT_TRUE(form->LoadErrors());
    EXPECT_EQ(0, form->GetChildCount());
    // Loaded without views, it still knows its address.
    EXPECT_FALSE(form->ViewBuilt());
    EXPECT_EQ(form, FindOpenForm(Model.ClientCard.get()));
    Session()->TakeOutForm(form);
    FreeEntity(form);
  }
  struct Case {
    const char* Name;
    TCellHolder Resource;
    const char* Error;
  };
  Case cases[] = {
      {"root of another class", FormRecord("TFbField"), "Invalid class typecast"},
      {"a text, no record", TCellHolder(StringToCell("не форма")),
       "Повреждено дерево ячеек: ячейка не является деревом"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFormOverrideFile(Card().FormGUID, c.Resource.release());
    const int count = Session()->GetFormCount();
    TFormLoadParams request;
    request.SetValue(Model.ClientCard->Clone());
    EXPECT_THROW_MSG(Session()->RegisterForm(request), plat::Exception, c.Error);
    EXPECT_EQ(nullptr, request.Entity);
    EXPECT_EQ(count, Session()->GetFormCount());
    EXPECT_EQ(nullptr, FindOpenForm(Model.ClientCard.get()));
  }
}

// --- Questions before saving and closing --------------------------------------------------------

// A form loaded with errors asks before it is closed (three buttons) or saved (two); without
// errors nothing is asked. No on closing skips exactly the next save.
TEST_F(FormBaseTest, AFormLoadedWithErrorsAsksBeforeClosingAndSaving) {
  TFbForm* form = OpenCard();
  ASSERT_NE(nullptr, form);
  EXPECT_TRUE(form->ConfirmClose());
  EXPECT_TRUE(form->ConfirmSave());
  EXPECT_EQ(0, Asked);
  form->SetLoadErrors(true);

  struct CloseCase {
    std::int32_t Answer;
    bool Closes;
    bool Declined;
  } const closeCases[] = {
      {mrYes, true, false},
      {mrNo, true, true},
      {mrCancel, false, false},
  };
  for (const CloseCase& c : closeCases) {
    SCOPED_TRACE(c.Answer);
    Asked = 0;
    Answer(c.Answer);
    EXPECT_EQ(c.Closes, form->ConfirmClose());
    EXPECT_EQ(1, Asked);
    EXPECT_TEXT_EQ("Закрытие формы", AskedCaption);
    EXPECT_TEXT_EQ(
        "Ранее в процессе загрузки формы возникли ошибки.\r\nСохранить форму при закрытии?",
        AskedText);
    EXPECT_TRUE(AskedCancel);
    EXPECT_EQ(c.Declined, form->SaveDeclined());
    if (form->SaveDeclined()) {
      // The declined save is skipped once, then saving works again.
      form->SaveUnlessDeclined();
      EXPECT_EQ("", StoredText());
      EXPECT_FALSE(form->SaveDeclined());
      EXPECT_TRUE(form->LoadErrors());
    }
  }

  struct SaveCase {
    std::int32_t Answer;
    bool Saves;
  } const saveCases[] = {{mrYes, true}, {mrNo, false}};
  for (const SaveCase& c : saveCases) {
    SCOPED_TRACE(c.Answer);
    Asked = 0;
    Answer(c.Answer);
    EXPECT_EQ(c.Saves, form->ConfirmSave());
    EXPECT_EQ(1, Asked);
    EXPECT_TEXT_EQ("Сохранение формы \"Карточка клиента\"", AskedCaption);
    EXPECT_TEXT_EQ("Ранее в процессе загрузки формы возникли ошибки.\r\nСохранить форму?",
                   AskedText);
    EXPECT_FALSE(AskedCancel);
  }
  // A save clears the mark.
  form->SaveUnlessDeclined();
  EXPECT_EQ("TFbForm", StoredText());
  EXPECT_FALSE(form->LoadErrors());
}

// While the application terminates a form loaded with errors is not saved and nothing is asked.
TEST_F(FormBaseTest, WhileTheApplicationTerminatesConfirmSaveAnswersNoWithoutAsking) {
  TFbForm* form = OpenCard();
  ASSERT_NE(nullptr, form);
  form->SetLoadErrors(true);
  App->Terminate();
  Answer(mrYes);
  EXPECT_FALSE(form->ConfirmSave());
  EXPECT_EQ(0, Asked);
}

// Leaving design mode saves the open forms (a form loaded with errors after its question); a
// form closed in design mode saves itself, one closed in run mode does not.
TEST_F(FormBaseTest, FormsSaveWhenDesignModeEndsAndWhenClosedInDesignMode) {
  // What the store holds before each step: a tree the form never writes.
  const auto reset = [this] { Card().WriteResources(FormRecord("TCustomFormEntity").get()); };
  const std::string old = "TCustomFormEntity/TFbField";
  const std::string saved = "TFbForm/TFbField";
  TFbForm* form = OpenCard();
  ASSERT_NE(nullptr, form);
  (new TFbField(form))->SetParentEntity(form);
  reset();
  Session()->SetEditMode(false);  // run mode already: no change, no save
  EXPECT_EQ(old, StoredText());
  Session()->SetEditMode(true);
  EXPECT_FALSE(Session()->IsRunMode());
  EXPECT_EQ(old, StoredText());
  Session()->SetEditMode(false);
  EXPECT_EQ(saved, StoredText());

  // Loaded with errors: the question decides.
  form->SetLoadErrors(true);
  struct AskCase {
    std::int32_t Answer;
    std::string Stored;
  } const askCases[] = {{mrNo, old}, {mrYes, saved}};
  for (const AskCase& c : askCases) {
    SCOPED_TRACE(c.Answer);
    reset();
    Session()->SetEditMode(true);
    Asked = 0;
    Answer(c.Answer);
    Session()->SetEditMode(false);
    EXPECT_EQ(1, Asked);
    EXPECT_EQ(c.Stored, StoredText());
  }
  EXPECT_FALSE(form->LoadErrors());

  // Closing: in run mode nothing is written, in design mode the form is.
  struct CloseCase {
    bool Design;
    std::string Stored;
  } const closeCases[] = {{false, old}, {true, saved}};
  for (const CloseCase& c : closeCases) {
    SCOPED_TRACE(c.Design);
    Card().WriteResources(FormRecord("TFbForm").get());
    TFbForm* closing = OpenCard();
    ASSERT_NE(nullptr, closing);
    Session()->SetEditMode(c.Design);
    reset();
    Session()->TakeOutForm(closing);
    FreeEntity(closing);
    EXPECT_EQ(c.Stored, StoredText());
  }
  Session()->SetEditMode(false);
}

// A form that cannot be saved as design mode ends (its form is gone) is reported; the other
// forms still save and the session still reaches run mode, whichever form is asked first.
TEST_F(FormBaseTest, AFailedSaveWhenDesignModeEndsStopsNeitherTheOthersNorTheSwitch) {
  for (bool brokenFirst : {true, false}) {
    SCOPED_TRACE(brokenFirst);
    Card().WriteResources(FormRecord("TFbForm").get());
    TFbForm* broken = nullptr;
    TFbForm* card = nullptr;
    for (int i = 0; i < 2; ++i) {
      if ((i == 0) == brokenFirst) {
        broken = dynamic_cast<TFbForm*>(OpenForm(*Model.ClientList));
        ASSERT_NE(nullptr, broken);
        broken->SetFormAddr(std::make_unique<TOMFormAddr>(Model.Client, NewGuid()));
      } else {
        card = OpenCard();
        ASSERT_NE(nullptr, card);
      }
    }
    Card().WriteResources(FormRecord("TCustomFormEntity").get());
    Session()->SetEditMode(true);
    EXPECT_NO_THROW(Session()->SetEditMode(false));
    EXPECT_TRUE(Session()->IsRunMode());
    EXPECT_EQ("TFbForm/TFbField", StoredText());
    for (TFbForm* form : {broken, card}) {
      Session()->TakeOutForm(form);
      FreeEntity(form);
    }
  }
}

// --- Finding open forms ------------------------------------------------------------------------

TEST_F(FormBaseTest, FindOpenFormFindsTheSessionsFormOfTheAddress) {
  TFbForm* card = OpenCard();
  auto* list = dynamic_cast<TFbForm*>(OpenForm(*Model.ClientList));
  ASSERT_NE(nullptr, card);
  ASSERT_NE(nullptr, list);
  struct Case {
    const char* Name;
    std::unique_ptr<TCustomValue> Address;
    TCustomFormEntity* Found;
  };
  Case cases[] = {
      {"card", Model.ClientCard->Clone(), card},
      {"list", Model.ClientList->Clone(), list},
      {"a form not open", Model.Desktop1->Clone(), nullptr},
      {"no address", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Found, FindOpenForm(c.Address.get()));
    EXPECT_EQ(c.Found != nullptr, BringOpenFormToFront(c.Address.get()));
  }
}

// --- Add-ons -----------------------------------------------------------------------------------

// A form entity and its record, without a session.
class FormAddOnTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestClasses(); }

  // The form's record: the entity tree record of a TCustomFormEntity with the add-ons.
  static TCellHolder Record(TCustomFormEntity& form) {
    TObjMaker maker(TObjMaker::CreateNew);
    SaveEntity(maker, &form, 0);
    return TCellHolder(maker.DetachTree(true));
  }
  // The keyed value of the record's entity fields; nil when absent.
  static PCell StoredValue(PConstCell record, const char* name) {
    TObjMaker maker(TObjMaker::CreateOn, const_cast<PCell>(record), false);
    maker.EnterChild(2);
    return FindKeyedValue(maker, name);
  }
  static std::unique_ptr<TCustomFormEntity> Load(PConstCell record) {
    TObjMaker maker(TObjMaker::CreateOn, const_cast<PCell>(record), false);
    std::uint8_t errors = 0;
    auto* entity = LoadEntity(maker, nullptr, errors, kLoadNoViews, nullptr, nullptr, nullptr);
    EXPECT_EQ(0, errors);
    return std::unique_ptr<TCustomFormEntity>(dynamic_cast<TCustomFormEntity*>(entity));
  }
};

// Only add-ons that wrote something get an entry, and the record has "Plugins" only when one did.
TEST_F(FormAddOnTest, AddOnSettingsAreStoredUnderPluginsOnlyWhenWritten) {
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> AddOns;  // name, text
    std::vector<std::string> Stored;                         // names with an entry
  } const cases[] = {
      {"no add-ons", {}, {}},
      {"one writes nothing", {{"Справка", ""}}, {}},
      {"one of two writes", {{"Справка", ""}, {"Заметка", "текст"}}, {"Заметка"}},
      {"both write", {{"Справка", "помощь"}, {"Заметка", "текст"}}, {"Справка", "Заметка"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCustomFormEntity form;
    std::vector<std::unique_ptr<TNoteAddOn>> addOns;
    for (const auto& [name, text] : c.AddOns) {
      addOns.push_back(std::make_unique<TNoteAddOn>(name, text));
      addOns.back()->SetForm(&form);
    }
    TCellHolder record = Record(form);
    PCell plugins = StoredValue(record.get(), kFormPluginsKey);
    ASSERT_EQ(!c.Stored.empty(), plugins != nullptr);
    if (!plugins) continue;
    TObjMaker settings(TObjMaker::CreateOn, plugins, false);
    EXPECT_EQ(static_cast<int>(c.Stored.size()), settings.ChildCount(0) - 1);  // sorted form
    for (const auto& [name, text] : c.AddOns) {
      const bool stored = std::find(c.Stored.begin(), c.Stored.end(), name) != c.Stored.end();
      EXPECT_EQ(stored, FindKeyedValue(settings, name) != nullptr) << test::Utf8(name);
    }

    // Loaded again: add-ons attached after the load get their own settings; one without an
    // entry is not asked.
    std::unique_ptr<TCustomFormEntity> loaded = Load(record.get());
    ASSERT_NE(nullptr, loaded);
    for (const auto& [name, text] : c.AddOns) {
      TNoteAddOn addOn(name, "");
      loaded->AddFormPlugin(&addOn);
      EXPECT_EQ(&addOn, loaded->FormPlugin(loaded->FormPluginCount() - 1));
      EXPECT_EQ(loaded.get(), addOn.Form());
      EXPECT_EQ(text.empty() ? "" : text, addOn.Loaded) << test::Utf8(name);
    }
    EXPECT_EQ(0, loaded->FormPluginCount());
  }
}

// Attaching moves an add-on between forms; freeing either side leaves nothing dangling; add-ons
// attached before the record was loaded get no settings from it.
TEST_F(FormAddOnTest, AttachingDetachingAndLoadOrder) {
  TCustomFormEntity first, second;
  TNoteAddOn note("Заметка", "текст");
  note.SetForm(&first);
  EXPECT_EQ(1, first.FormPluginCount());
  note.SetForm(&second);
  EXPECT_EQ(0, first.FormPluginCount());
  ASSERT_EQ(1, second.FormPluginCount());
  EXPECT_EQ(&note, second.FormPlugin(0));
  second.RemoveFormPlugin(&note);
  EXPECT_EQ(nullptr, note.Form());
  EXPECT_EQ(0, second.FormPluginCount());
  {
    TNoteAddOn gone("Ушедшая", "x");
    gone.SetForm(&second);
    EXPECT_EQ(1, second.FormPluginCount());
  }
  EXPECT_EQ(0, second.FormPluginCount());
  {
    auto form = std::make_unique<TCustomFormEntity>();
    note.SetForm(form.get());
    form.reset();
    EXPECT_EQ(nullptr, note.Form());
  }

  // Attached first, then the record loaded into the form: nothing reaches the add-on.
  note.SetForm(&first);
  TCellHolder record = Record(first);
  TNoteAddOn early("Заметка", "");
  auto loaded = std::make_unique<TCustomFormEntity>();
  early.SetForm(loaded.get());
  TObjMaker maker(TObjMaker::CreateOn, record.get(), false);
  std::uint8_t errors = 0;
  LoadEntity(maker, loaded.get(), errors, kLoadNoViews, nullptr, nullptr, nullptr);
  EXPECT_EQ("", early.Loaded);
  // Asked explicitly, it gets them.
  loaded->LoadPluginSettings(&early);
  EXPECT_EQ("текст", early.Loaded);
}

// A "Plugins" value that is no record is refused when the form's record is read.
TEST_F(FormAddOnTest, ADamagedPluginsValueIsRefused) {
  TCustomFormEntity form;
  TCellHolder record = Record(form);
  TObjMaker maker(TObjMaker::CreateOn, record.get(), false);
  maker.EnterChild(2);
  StoreKeyedValue(maker, kFormPluginsKey, StringToCell("мусор"));
  maker.LeaveChild();
  TCellHolder damaged(maker.DetachTree(true));
  TObjMaker reader(TObjMaker::CreateOn, damaged.get(), false);
  std::uint8_t errors = 0;
  EXPECT_THROW_MSG(LoadEntity(reader, nullptr, errors, kLoadNoViews, nullptr, nullptr, nullptr),
                   plat::Exception, "Повреждено дерево ячеек: ячейка не является деревом");
}

// --- The placer --------------------------------------------------------------------------------

class PlacerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{320, 240}),
                                   std::make_unique<plat::TManualClock>(1000));
  }
  void TearDown() override {
    Entities.clear();
    Panels.clear();
    plat::Application().Finalize();
  }

  // An entity bound to a new panel of the size.
  TScenarioEntity* Entity(std::int32_t width, std::int32_t height) {
    Panels.push_back(std::make_unique<TKRCustomPanel>());
    Panels.back()->SetBounds(0, 0, width, height);
    Entities.push_back(std::make_unique<TScenarioEntity>());
    Entities.back()->SetControl(Panels.back().get());
    return Entities.back().get();
  }
  static plat::TRect Bounds(TCustomScenarioEntity* entity) {
    return entity->ControlInterface()->GetBoundsRect();
  }

  std::vector<std::unique_ptr<TKRCustomPanel>> Panels;
  std::vector<std::unique_ptr<TScenarioEntity>> Entities;  // freed before the panels
};

std::string RectText(const plat::TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) +
         "," + std::to_string(r.Bottom);
}

// Rows on a parent: side by side while they fit, then a new row at the row's bottom plus the
// gap; the point snaps to the gap's grid (ties to even); a gap of 0 places without snapping.
TEST_F(PlacerTest, EntitiesArePlacedInRowsOnTheGrid) {
  struct Case {
    const char* Name;
    std::int32_t Gap;
    plat::TPoint Start;
    std::vector<plat::TSize> Sizes;
    std::vector<std::string> Placed;  // relative to the parent's client rectangle
  } const cases[] = {
      {"40 wide, gap 5, parent 100", 5, {0, 0}, {{40, 20}, {40, 30}, {40, 20}},
       {"0,0,40,20", "45,0,85,30", "0,35,40,55"}},
      {"start snaps to the grid", 5, {7, 3}, {{40, 20}, {40, 20}}, {"5,5,45,25", "50,5,90,25"}},
      {"ties round to even", 4, {2, 6}, {{10, 10}, {10, 10}}, {"0,8,10,18", "16,8,26,18"}},
      {"gap 0 does not snap", 0, {3, 7}, {{40, 20}, {40, 20}, {40, 20}},
       {"3,7,43,27", "43,7,83,27", "0,27,40,47"}},
      {"wider than the parent stays on its row", 5, {0, 0}, {{150, 20}, {40, 20}},
       {"0,0,150,20", "0,25,40,45"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TScenarioEntity* parent = Entity(100, 200);
    const plat::TRect client = parent->ControlInterface()->GetClientRect();
    TEntityPlacer placer;
    placer.Parent = parent;
    placer.Gap = c.Gap;
    placer.Point = {client.Left + c.Start.X, client.Top + c.Start.Y};
    for (std::size_t i = 0; i < c.Sizes.size(); ++i) {
      TScenarioEntity* entity = Entity(c.Sizes[i].cx, c.Sizes[i].cy);
      placer.Place(entity);
      EXPECT_EQ(c.Placed[i], RectText(Bounds(entity).Offset(-client.Left, -client.Top))) << i;
    }
  }
}

TEST_F(PlacerTest, PlaceEntityAtAndAPlacerWithoutParent) {
  TScenarioEntity* parent = Entity(100, 200);
  const plat::TRect client = parent->ControlInterface()->GetClientRect();
  struct Case {
    std::int32_t Gap;
    plat::TPoint At;
    std::string Placed;
  } const cases[] = {
      {-1, {7, 8}, "5,10,25,20"},  // a negative gap keeps the default 5
      {0, {7, 8}, "7,8,27,18"},
      {4, {7, 8}, "8,8,28,18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Gap);
    TScenarioEntity* entity = Entity(20, 10);
    entity->SetParentEntity(parent);
    PlaceEntityAt(entity, {client.Left + c.At.X, client.Top + c.At.Y}, c.Gap);
    EXPECT_EQ(c.Placed, RectText(Bounds(entity).Offset(-client.Left, -client.Top)));
    entity->SetParentEntity(nullptr);
  }
  TEntityPlacer orphan;
  EXPECT_THROW_MSG(orphan.Place(Entity(10, 10)), EKRException, "Не указана PlatformEntity");
  TScenarioEntity* alone = Entity(10, 10);
  EXPECT_THROW_MSG(PlaceEntityAt(alone, {0, 0}, 5), EKRException, "Не указана PlatformEntity");
}

}  // namespace
}  // namespace kr
