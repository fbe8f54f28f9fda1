/*
 * Drives the constructor's desktop, class forms and their fields through synthetic clicks on the
 * headless back end, and checks both the controls and the object model behind them. A test plug-in
 * turns a requested form address into the matching entity, and the fixture opens forms, adds
 * fields and clicks on them. The fixture is also the constructor host, so what a field asks for
 * ends up in lists the tests read. An idle script closes menus and dialogs, which lets a test go
 * on after a modal call. The plug-in's switch has to be on before the base set-up runs, and the
 * host is installed after it.
 */
#include "designer/formdesign/construct_forms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "designer_fixture.h"
#include "designer/formdesign/decor_entities.h"
#include "designer_om/attributes/attr_props_dialog.h"
#include "foundation/base/utils.h"
#include "foundation/containers/signals.h"
#include "metadata/addr/om_addr.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/value_physics.h"
#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/headless.h"
#include "platform/gui/menus.h"
#include "runtime/base/bases.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/entity_display.h"
#include "runtime/session/client_session.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/desktop.h"
#include "ui/controls/form.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"

namespace kr::test {
namespace {

// The stand-in form plug-in answers constructor forms only while a constructor test runs: the
// plug-in class list is the process's, and other tests expect no constructor desktop.
bool gConstructFormsOn = false;

class TCfFormPlugin : public TCustomFormPlugin {
 public:
  KR_CLASS(TCfFormPlugin, TCustomFormPlugin)
  explicit TCfFormPlugin(plat::TComponent* owner = nullptr) : TCustomFormPlugin(owner) {
    // The switch is read only here, so an instance built while it is off stays disconnected even
    // if the switch is turned on later.
    if (!gConstructFormsOn) GetConnections()->DisconnectAll();
  }
  TCustomFormEntity* CreateDefaultForm() override {
    // An address without a declaration counts as ftNone and so falls to the default branch, which
    // creates nothing.
    TFormDecl* decl = FindFormDecl(RequestFormAddr());
    plat::TComponent* parent = CurrentRequest()->Parent;
    switch (decl ? decl->FormType : ftNone) {
      case ftConstructDesktop: return new TConstructDesktop(parent);
      case ftConstruct: return new TConstructForm(parent);
      case ftFolder: return new TConstructTask(parent);
      default: return nullptr;
    }
  }
  // Lets only the constructor's form types through to the inherited loading. The test is a range,
  // so it depends on the order of the form type values: a type added between ftConstructDesktop
  // and ftFolder would pass here, yet get null from CreateDefaultForm until it has a case there.
  void LoadForm() override {
    TFormDecl* decl = FindFormDecl(RequestFormAddr());
    if (!decl || decl->FormType < ftConstructDesktop || decl->FormType > ftFolder) return;
    // A request that already carries an entity has been answered, so it is not loaded a second
    // time.
    if (CurrentRequest()->Entity) return;
    TCustomFormPlugin::LoadForm();
  }
};

void RegisterTestPlugin() {
  // The static's initializer runs once per process, although SetUp calls this for each test, so
  // the class enters the process-wide list a single time.
  static const bool registered = [] {
    RegisterPluginClasses({&TCfFormPlugin::ClassInfo()});
    return true;
  }();
  (void)registered;
}

// One recorded call of OpenClassForm: the class asked for and the button that asked. The button is
// not owned and is kept only to be compared.
struct TOpenRequest {
  std::int32_t IDT = 0;
  TObject* Button = nullptr;
};

// The fixture passes itself as the host, so fields call straight back into it. Requests are
// appended to Opened and Placed, and HasUnplaced answers from a flag that the test sets. Nothing
// is carried over between tests, since gtest builds a new fixture object for each.
class ConstructFormsTest : public DesignerTest, public TConstructorHost {
 protected:
  ConstructFormsTest() {
    AnswerConstructorDesktop = false;
    // The callback is only stored here; the three attribute ids stay 0 until it has run with the
    // model's constructor.
    ExtendModel = [this](TMetaConstructor& mc) {
      // Stored apart from the standard storage, computed by a script, the built-in input.
      Stored = mc.CreateAttr(Model.Client, "Архив", 1, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
      Computed = mc.CreateAttr(Model.Client, "Итог", 0, 0, {}, 0, 0, 0, "TInFunc_Script",
                               PhysSingle, 14)->IDA;
      Entered = mc.CreateAttr(Model.Client, "Ввод", 0, 0, {}, 0, 0, 0,
                              "TInFunc_AnySimpleEqualWithoutUnset", PhysSingle, 10)->IDA;
    };
  }
  // Registration and the switch come before the base set-up, because the application starts in
  // there and a plug-in looks at the switch only while it is being constructed.
  void SetUp() override {
    RegisterTestPlugin();
    gConstructFormsOn = true;
    DesignerTest::SetUp();
    if (HasFatalFailure()) return;
    // After the application's plug-ins, whose constructor plug-in takes the place otherwise.
    SetCurrentConstructorHost(this);
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Run();
    // A designer's click on a field also pops the design menu up: it is counted and closed like a
    // dialog.
    Script.Install(
        [this] {
          // A tracked menu is closed before any dialog is looked at; modal forms are ended only on
          // a call that finds no menu.
          if (plat::TPopupMenu* menu = plat::TPopupMenu::Tracking()) {
            ++MenusShown;
            menu->CloseMenu();
            return true;
          }
          return EndModalForms(kStalled);
        },
        true);
  }
  // The idle callback goes first, because the script's lambda holds a pointer to this fixture. The
  // host and the switch stay as they are through the base tear-down and are reset afterwards for
  // the tests of other fixtures. gtest runs this even after a fatal failure in SetUp, so it must
  // also work when no host was installed.
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    DesignerTest::TearDown();
    SetCurrentConstructorHost(nullptr);
    gConstructFormsOn = false;
  }

  // --- The constructor host ---
  TSignal& ChangeSignal() override { return Changed; }
  // Only records the request and opens no form, so a test can count the clicks that got through by
  // the size of Opened.
  void OpenClassForm(const TOMTypeAddr& classAddr, TObject* button) override {
    Opened.push_back({classAddr.IDT, button});
  }
  void PlaceConstruct(TCustomScenarioEntity* place) override { Placed.push_back(place); }
  // Gives the same answer whichever place asks, so the place buttons of a form and of a panel on
  // it change together.
  bool HasUnplaced(TCustomScenarioEntity*) override { return Unplaced; }

  // The constructor form of the class (its first, else a new one), opened.
  TConstructForm* OpenClassFormOf(std::int32_t idt) {
    // The form opened this way may be one inherited from an ancestor: for the VIP class it can be
    // the client's form, which the inheritance test relies on.
    TOMForm* form = FindTypeForm(TOMTypeAddr(idt), ftConstruct, fkNone);
    std::unique_ptr<TOMFormAddr> address;
    if (form) {
      address = form->FormAddr();
    } else {
      address = CreateTypeForm(*OMGlobal().TypeByIDT(idt), "", ftConstruct, fkObject);
    }
    auto* entity = dynamic_cast<TConstructForm*>(OpenForm(*address));
    Run();
    // gtest's ASSERT macros return without a value and cannot be used in a function that returns a
    // pointer. The failure is recorded here, and callers assert on the null themselves.
    EXPECT_NE(nullptr, entity) << "the constructor form did not open";
    return entity;
  }
  // The constructor desktop of the superclass, opened.
  TConstructDesktop* OpenDesktop() {
    // Creates a new form on each call, so it cannot bring back a desktop saved earlier; a test
    // that reloads one has to keep the address itself.
    TOMType* superclass = OMGlobal().SuperclassType();
    std::unique_ptr<TOMFormAddr> address =
        CreateTypeForm(*superclass, "Конструктор", ftConstructDesktop, fkObject);
    auto* desktop = dynamic_cast<TConstructDesktop*>(OpenForm(*address));
    Run();
    EXPECT_NE(nullptr, desktop) << "the constructor desktop did not open";
    return desktop;
  }
  // A field of the class under the parent, for the attribute, at the point, shown.
  template <class T>
  T* AddField(TCustomScenarioEntity* parent, std::int32_t idt, std::int32_t ida,
              plat::TPoint at = {10, 10}) {
    // The parent and the attribute address are set before BuildView, as the control is built from
    // them. The field is owned by its parent, so the returned pointer is valid only as long as the
    // parent's entity lives.
    auto* field = new T(parent);
    field->SetParentEntity(parent);
    field->SetAttrAddr(std::make_unique<TOMAttrAddr>(idt, ida, 0));
    field->BuildView();
    if (auto* control = dynamic_cast<plat::TControl*>(field->GetControl())) {
      // Only the position is changed. The control keeps the size BuildView gave it, which is what
      // lets tests check for a class button 40 wide or a class panel 200 wide.
      control->SetBounds(at.X, at.Y, control->Width(), control->Height());
    }
    field->ShowView();
    Run();
    return field;
  }
  // Saves before freeing, so that a later OpenForm on the same address finds the fields. The form
  // pointer and those of its fields are dead afterwards.
  void CloseForm(TCustomFormEntity* form) {
    form->SaveForm();
    FreeEntity(form);
    Run();
  }
  // The mouse is driven in screen coordinates, so the middle of the client area is converted: for
  // a button 40 wide, x is 20 from its left edge before the conversion.
  static plat::TPoint Centre(plat::TControl* control) {
    return control->ClientToScreen({control->Width() / 2, control->Height() / 2});
  }
  // Button 0 is the left one and 1 the right one. The clock moves on after the click, which puts
  // two calls in a row a second apart, and the messages are run so that the effects are visible on
  // return.
  void ClickAt(plat::TControl* control, int button = 0) {
    const plat::TPoint point = Centre(control);
    Backend->MouseMove(point);
    Backend->Click(point, button);
    Clock->Advance(1000);
    Run();
  }

  // The result for dialogs closed by the handler installed in SetUp; steps that a test queues
  // itself end them with mrCancel or mrYes instead.
  static constexpr std::int32_t kStalled = -99;
  TIdleScript Script;
  TSignal Changed;
  std::vector<TOpenRequest> Opened;
  std::vector<TCustomScenarioEntity*> Placed;
  bool Unplaced = false;
  int MenusShown = 0;
  std::int32_t Stored = 0;
  std::int32_t Computed = 0;
  std::int32_t Entered = 0;
};

TEST_F(ConstructFormsTest, ClassButtonOnTheDesktopAndReferenceFieldsOnAForm) {
  TConstructDesktop* desktop = OpenDesktop();
  ASSERT_NE(nullptr, desktop);
  EXPECT_TRUE(Session()->DesignerDesktop());
  ASSERT_NE(nullptr, desktop->Panel());
  // Both bits of the mask must be set; the other options may have any value.
  EXPECT_EQ(0x800020u, desktop->Panel()->Options() & 0x800020u);

  // A class button for the client class, with its caption label below it.
  auto* button = AddField<TConstructClass>(desktop, Model.Order, Model.OrderClient, {40, 40});
  ASSERT_NE(nullptr, button->Button());
  EXPECT_EQ(40, button->Button()->Width());
  EXPECT_TEXT_EQ("Клиент", button->GetDisplayName());
  ASSERT_EQ(1, button->Link().GetLinkedCount());
  auto* label = dynamic_cast<TDecorLabel*>(button->Link().GetLinked(0));
  ASSERT_NE(nullptr, label);
  EXPECT_TEXT_EQ("Клиент", label->Panel()->Text().Text());
  EXPECT_TRUE(label->Panel()->Transparent());
  EXPECT_GE(label->Panel()->Top(), button->Button()->Top() + button->Button()->Height());
  EXPECT_EQ(6, label->Panel()->Text().ModifyFlags);
  EXPECT_NE(0u, label->Panel()->Text().TextStyle() & tsShadow);

  // In design mode the first click selects the button, the next one is its click, with no
  // design menu before it; the right button still calls the menu and opens nothing.
  ClickAt(button->Button());
  EXPECT_TRUE(Opened.empty());
  // Taken after the selecting click, which may itself have popped the menu up, so the next click
  // is compared with this count and not with zero.
  const int menus = MenusShown;
  ClickAt(button->Button());
  ASSERT_EQ(1u, Opened.size());
  EXPECT_EQ(Model.Client, Opened[0].IDT);
  EXPECT_EQ(button->Button(), Opened[0].Button);
  EXPECT_EQ(menus, MenusShown);
  ClickAt(button->Button(), 1);
  EXPECT_EQ(menus + 1, MenusShown);
  EXPECT_EQ(1u, Opened.size());

  // On the client's form: the orders as a reference button; its main button opens the order
  // class, its inner button shows the relation's functional rule.
  TConstructForm* form = OpenClassFormOf(Model.Client);
  ASSERT_NE(nullptr, form);
  EXPECT_EQ(1, form->GetContainerKind());
  auto* ref = AddField<TConstructRef>(form, Model.Client, Model.ClientOrders);
  ASSERT_NE(nullptr, ref->Button());
  EXPECT_EQ(30, ref->Button()->Height());
  TOMAttrAddr orders(Model.Client, Model.ClientOrders, 0);
  EXPECT_TEXT_EQ(EntityCaption(&orders), ref->Button()->Text().Text());
  EXPECT_NE(nullptr, ref->Button()->InnerButton());
  // The desktop part left one request behind; without clearing, the size check below would count
  // it too.
  Opened.clear();
  ClickAt(ref->Button());
  ClickAt(ref->Button());
  ASSERT_EQ(1u, Opened.size());
  // The field is addressed by the client's attribute, but the class requested is the one at the
  // other end of the relation.
  EXPECT_EQ(Model.Order, Opened[0].IDT);
  EXPECT_EQ(ref->Button(), Opened[0].Button);
}

TEST_F(ConstructFormsTest, ClassPanelCountsForItsOwnAttributeAndRenamesItsClass) {
  TConstructForm* form = OpenClassFormOf(Model.Client);
  ASSERT_NE(nullptr, form);
  auto* panel = AddField<TConstructClassPanel>(form, Model.Client, Model.ClientOrders);
  ASSERT_NE(nullptr, panel->Panel());
  EXPECT_EQ(200, panel->Panel()->Width());
  // The caption is the name of the order class that the client's attribute leads to, and
  // RenameClass below renames that same class.
  EXPECT_TEXT_EQ("Заказ", panel->Panel()->GetCaption()->Text());
  // A field inside the panel stands under the panel, not under the form.
  auto* inner = AddField<TConstructAttr>(panel, Model.Order, Model.OrderTotal);
  EXPECT_EQ(panel, inner->ParentEntity());
  // Two trees are checked: the inner entity's parent is the panel entity, while its control sits
  // on the panel's client area and not directly on the panel control.
  EXPECT_EQ(panel->Panel()->ClientPanel(), dynamic_cast<plat::TControl*>(inner->Data())->Parent());

  // The place button follows the host's analysis on the change signal.
  EXPECT_FALSE(panel->PlaceButton()->Visible());
  EXPECT_FALSE(form->PlaceButton()->Visible());
  Unplaced = true;
  // The flag is set before the signal, because HasUnplaced is asked in answer to it.
  Changed.Emit(0);
  EXPECT_TRUE(panel->PlaceButton()->Visible());
  EXPECT_TRUE(form->PlaceButton()->Visible());
  // A single click is enough here, unlike a class or reference button, which has to be selected
  // first.
  ClickAt(panel->PlaceButton());
  ASSERT_EQ(1u, Placed.size());
  EXPECT_EQ(panel, Placed[0]);

  panel->RenameClass("Покупка");
  EXPECT_TEXT_EQ("Покупка", panel->Panel()->GetCaption()->Text());
  // Looks the class up in the object model, so a rename that changed only the caption would fail.
  EXPECT_TEXT_EQ("Покупка", OMGlobal().TypeByIDT(Model.Order)->Type->Name);
}

TEST_F(ConstructFormsTest, CaptionLabelFollowsTheClassNameUntilTheDesignerTypesOne) {
  TConstructDesktop* desktop = OpenDesktop();
  ASSERT_NE(nullptr, desktop);
  auto* button = AddField<TConstructClass>(desktop, Model.Order, Model.OrderClient, {40, 40});
  auto* label = dynamic_cast<TDecorLabel*>(button->Link().GetLinked(0));
  ASSERT_NE(nullptr, label);

  RenameConstructClass(TOMTypeAddr(Model.Client), "Покупатель");
  // The rename is made in the object model, not through the button, so the button is told to
  // refresh before its label is read.
  button->DataChanged();
  EXPECT_TEXT_EQ("Покупатель", label->Panel()->Text().Text());

  label->SetText("Мои покупатели");
  RenameConstructClass(TOMTypeAddr(Model.Client), "Заказчик");
  button->DataChanged();
  // The typed text survives the refresh while the display name takes the new class name, so the
  // two are now independent.
  EXPECT_TEXT_EQ("Мои покупатели", label->Panel()->Text().Text());
  EXPECT_TEXT_EQ("Заказчик", button->GetDisplayName());
}

TEST_F(ConstructFormsTest, CaptionLabelShowsTheClassNameAgainAfterTheDesktopIsReloaded) {
  TOMType* superclass = OMGlobal().SuperclassType();
  ASSERT_NE(nullptr, superclass);
  // The address outlives the first desktop, so the second OpenForm reaches the same stored form.
  const std::unique_ptr<TOMFormAddr> address =
      CreateTypeForm(*superclass, "Конструктор", ftConstructDesktop, fkObject);
  auto* desktop = dynamic_cast<TConstructDesktop*>(OpenForm(*address));
  ASSERT_NE(nullptr, desktop);
  Run();
  AddField<TConstructClass>(desktop, Model.Order, Model.OrderClient, {40, 40});
  // From here until the desktop is reopened its pointer is dangling; the button has to be found
  // again among the new children.
  CloseForm(desktop);

  // The label is stored after its button: the button shows its name once both are loaded.
  desktop = dynamic_cast<TConstructDesktop*>(OpenForm(*address));
  ASSERT_NE(nullptr, desktop);
  Run();
  TConstructClass* button = nullptr;
  for (int i = 0; i < desktop->GetChildCount() && !button; ++i) {
    button = dynamic_cast<TConstructClass*>(desktop->GetChild(i));
  }
  ASSERT_NE(nullptr, button);
  ASSERT_EQ(1, button->Link().GetLinkedCount());
  auto* label = dynamic_cast<TDecorLabel*>(button->Link().GetLinked(0));
  ASSERT_NE(nullptr, label);
  EXPECT_TEXT_EQ("Клиент", label->Panel()->Text().Text());
}

TEST_F(ConstructFormsTest, ColourCodeTellsStorageInputAndComputedValues) {
  TConstructForm* form = OpenClassFormOf(Model.Client);
  ASSERT_NE(nullptr, form);
  // Expected colours go through BlendColors too, so no rounded result is written out by hand. The
  // cases differ in the marker: 0x00FF00 for user input, 0x00FFFF for separate storage, 0x0000FF
  // for a computed value.
  const auto tint = [](std::uint32_t marker) {
    return static_cast<std::uint32_t>(BlendColors(0xE0E0E0, marker, 50));
  };
  // A null Image means that no particular picture is expected, only that it is not the "edit" one.
  // The built-in input case needs this: it shares its colour with the plain attribute but not its
  // picture.
  struct TCase {
    const char* Name;
    std::int32_t IDA;
    std::uint32_t Colour;
    const char* Image;
  } cases[] = {
      {"plain attribute", Model.ClientName, tint(0x00FF00), "edit"},
      {"built-in input functional", Entered, tint(0x00FF00), nullptr},
      {"not the standard storage", Stored, tint(0x00FFFF), "edit"},
      {"computed by a script", Computed, tint(0x0000FF), nullptr},
  };
  // The fields are stacked 30 apart, at y = 10, 40, 70 and 100.
  int y = 10;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* field = AddField<TConstructAttr>(form, Model.Client, c.IDA, {10, y});
    y += 30;
    ASSERT_NE(nullptr, field->Data());
    TKRButton* button = field->Data()->GetButton();
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(c.Colour, static_cast<std::uint32_t>(button->Color()));
    if (c.Image) {
      EXPECT_TEXT_EQ(c.Image, button->Image().ImageAddr());
      EXPECT_TEXT_EQ(kUserInputHint, button->Hint());
    } else {
      // The std::string makes this a comparison of the text and not of two pointers.
      EXPECT_NE(std::string("edit"), button->Image().ImageAddr());
    }
  }
  // A reference field's inner button knows no storage marker.
  EXPECT_EQ(tint(0x00FFFF), ConstructFieldColor(OMGlobal().AttrByAddr(
                                TOMAttrAddr(Model.Client, Stored, 0)), true));
  EXPECT_EQ(tint(0x00FF00), ConstructFieldColor(OMGlobal().AttrByAddr(
                                TOMAttrAddr(Model.Client, Stored, 0)), false));
}

TEST_F(ConstructFormsTest, FunctionalButtonLeftOpensTheFunctionalRightTheProperties) {
  TConstructForm* form = OpenClassFormOf(Model.Client);
  ASSERT_NE(nullptr, form);
  auto* field = AddField<TConstructAttr>(form, Model.Client, Model.ClientName);
  TKRButton* button = field->Data()->GetButton();
  ASSERT_NE(nullptr, button);
  struct TCase {
    const char* Name;
    plat::TMouseButton Mouse;
    bool Properties;
  } cases[] = {
      {"left: the functional", plat::TMouseButton::mbLeft, false},
      {"right: the attribute's properties", plat::TMouseButton::mbRight, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    bool sawProps = false;
    std::string caption;
    // The step is queued before the click, because the dialog is modal and ButtonClick would not
    // return until something ends it. It captures locals by reference, so it must have run before
    // this pass of the loop ends.
    Script.Steps.push_back([&] {
      sawProps = ModalFormOf<TOMAttrPropDialog>() != nullptr;
      if (auto* host = ModalFormOf<TKRPropHostDialog>()) caption = host->GetCaption()->Text();
      EndModalForms(mrCancel);
    });
    TKRClickRec click;
    click.Sender = button;
    click.Button = c.Mouse;
    // The handler is called directly with a filled click record, so no selecting click is needed
    // and no design menu comes into play.
    field->ButtonClick(click);
    Run();
    EXPECT_EQ(c.Properties, sawProps);
    if (c.Properties) {
      // The caption is read only from a TKRPropHostDialog, so it stays empty when the attribute's
      // properties are shown by another kind of dialog.
      EXPECT_TEXT_EQ("", caption);
    } else {
      EXPECT_TEXT_EQ("Функционал атрибута \"Имя\"", caption);
    }
  }
  // A click with a modifier key opens nothing.
  bool opened = false;
  // The result of EndModalForms tells whether there was a dialog to end, so it has to stay false
  // here.
  Script.Steps.push_back([&] { opened = EndModalForms(mrCancel); });
  TKRClickRec shifted;
  shifted.Sender = button;
  shifted.Shift = plat::ssShift;
  field->ButtonClick(shifted);
  Run();
  EXPECT_FALSE(opened);
}

TEST_F(ConstructFormsTest, ClosingAFormFreesItLater) {
  TConstructForm* form = OpenClassFormOf(Model.Client);
  ASSERT_NE(nullptr, form);
  ASSERT_NE(nullptr, form->Window());
  const int before = Session()->GetFormCount();
  // The watch reports the form's destruction without touching the form, which could not be asked
  // once it is gone.
  plat::TFreeWatch watch(form);
  form->Window()->Close();
  EXPECT_FALSE(watch.Gone) << "freed inside the close request";
  EXPECT_FALSE(form->Window()->Visible());
  // The deferred free happens while the messages run; after this line neither the form nor its
  // window may be used.
  Run();
  EXPECT_TRUE(watch.Gone);
  EXPECT_EQ(before - 1, Session()->GetFormCount());
}

TEST_F(ConstructFormsTest, HeaderIconRunsItsSingleItemAtOnce) {
  // The VIP client's ancestor is the client: its form is opened at once.
  TConstructForm* clientForm = OpenClassFormOf(Model.Client);
  ASSERT_NE(nullptr, clientForm);
  TConstructForm* vipForm = OpenClassFormOf(Model.Vip);
  ASSERT_NE(nullptr, vipForm);
  ASSERT_NE(vipForm, clientForm);
  EXPECT_TRUE(vipForm->AncestorAction()->Visible());
  EXPECT_TEXT_EQ("Перейти на предка \"Клиент\"", vipForm->AncestorAction()->Caption());
  // Freed so that the click on the icon has to open the client's form anew, which shows as one
  // more form in the session.
  FreeEntity(clientForm);
  Run();
  const int before = Session()->GetFormCount();
  ClickAt(vipForm->Window()->Header()->IconButton());
  EXPECT_EQ(before + 1, Session()->GetFormCount());
}

TEST_F(ConstructFormsTest, InheritedFormFieldsAreRebasedAfterOverrideAndReload) {
  TConstructForm* clientForm = OpenClassFormOf(Model.Client);
  ASSERT_NE(nullptr, clientForm);
  AddField<TConstructAttr>(clientForm, Model.Client, Model.ClientName);
  // The field must be stored with the client's form before the VIP form is opened, since that form
  // is inherited from it.
  CloseForm(clientForm);

  // Finds the first attribute field among the form's children. It is called again after the
  // reload, as the entity found earlier was freed with its form.
  const auto vipField = [this](TConstructForm* form) -> TConstructAttr* {
    for (int i = 0; i < form->GetChildCount(); ++i) {
      if (auto* field = dynamic_cast<TConstructAttr*>(form->GetChild(i))) return field;
    }
    return nullptr;
  };
  TConstructForm* vipForm = OpenClassFormOf(Model.Vip);
  ASSERT_NE(nullptr, vipForm);
  TOMForm* omForm = FindForm(vipForm->FormAddr());
  ASSERT_NE(nullptr, omForm);
  ASSERT_TRUE(omForm->IsInherited());
  EXPECT_TRUE(vipForm->WarningButton()->Visible());
  TConstructAttr* field = vipField(vipForm);
  ASSERT_NE(nullptr, field);
  EXPECT_EQ(Model.Client, field->AttrAddr()->IDT) << "an inherited form keeps its addresses";

  // The answer is queued first, since OverrideForm asks its question in a modal dialog.
  Script.Steps.push_back([] { EndModalForms(mrYes); });
  vipForm->OverrideForm();
  EXPECT_FALSE(vipForm->WarningButton()->Visible());
  CloseForm(vipForm);

  vipForm = OpenClassFormOf(Model.Vip);
  ASSERT_NE(nullptr, vipForm);
  field = vipField(vipForm);
  ASSERT_NE(nullptr, field);
  // The reloaded field names the VIP class instead of the client, while the attribute id and the
  // caption stay the same.
  EXPECT_EQ(Model.Vip, field->AttrAddr()->IDT);
  EXPECT_EQ(Model.ClientName, field->AttrAddr()->IDA);
  EXPECT_TEXT_EQ("Имя", field->Data()->Text().Text());
}

TEST_F(ConstructFormsTest, FailedRenameShowsTheOldName) {
  TConstructForm* form = OpenClassFormOf(Model.Client);
  ASSERT_NE(nullptr, form);
  auto* field = AddField<TConstructAttr>(form, Model.Client, Model.ClientName);
  // The depth is compared with its value at the start and not with zero, so the checks hold
  // whatever updates are already open.
  const std::int32_t depth = OMGlobal().UpdateDepth;

  // A rename that succeeds: one update, the attribute and the field carry the new name.
  field->RenameAttr("Фамилия");
  field->DataChanged();
  EXPECT_TEXT_EQ("Фамилия", OMGlobal().AttrByAddr(TOMAttrAddr(Model.Client, Model.ClientName,
                                                              0))->Attr->Name);
  EXPECT_TEXT_EQ("Фамилия", field->Data()->Text().Text());

  // An attribute that is gone cannot be renamed: the update is cancelled, the error passed on.
  auto* gone = AddField<TConstructAttr>(form, Model.Client, 9999, {10, 40});
  EXPECT_ANY_THROW(gone->RenameAttr("Новое"));
  EXPECT_EQ(depth, OMGlobal().UpdateDepth);

  // The class form's header: a failed rename (the class is gone) cancels the update and the
  // title is the class's again, not the typed text.
  form->Window()->GetCaption()->SetText("Другое");
  form->SetTypeAddr(std::make_unique<TOMTypeAddr>(9999));
  // Unlike the field's RenameAttr, this must not throw: the form deals with the failure itself,
  // and an exception would fail the test.
  form->RenameClass("Другое");
  EXPECT_EQ(depth, OMGlobal().UpdateDepth);
  // The title is read back from the class, and as there is no class 9999 the name is empty.
  EXPECT_TEXT_EQ("", form->Window()->GetCaption()->Text());
  // With a valid address again the same form can be renamed, so the failed attempt left nothing
  // behind that blocks the next one.
  form->SetTypeAddr(std::make_unique<TOMTypeAddr>(Model.Client));
  form->RenameClass("Покупатель");
  EXPECT_TEXT_EQ("Покупатель", form->Window()->GetCaption()->Text());
}

}  // namespace
}  // namespace kr::test
