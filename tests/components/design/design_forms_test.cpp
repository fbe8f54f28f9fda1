// Designer forms and desktops over the fixture's local session: which entity a form becomes, the
// window size store, closing with apply or cancel, the refresh timer, the list form's grid, the
// header button, the desktop's welcome and first refresh, and import.
#include <algorithm>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/design/design_form_plugin.h"
#include "components/design/design_forms.h"
#include "components/grid/grid.h"
#include "components_fixture.h"
#include "data/values/atom_values.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "foundation/base/utils.h"
#include "foundation/registry/config_store.h"
#include "platform/engine_services.h"
#include "platform/folder.h"
#include "platform/gui/clock.h"
#include "platform/gui/hooks.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/form_files.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/scenario/control_interface.h"
#include "support/idle_script.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/desktop.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/dialogs.h"

namespace kr {
namespace {

// The fixture drives real forms through a session and checks what they leave behind. Tests open a
// form with Open(), push modes or clock through the helpers, and read the results after Run().
// Questions asked on the way are answered by the idle script from Answers and logged in Asked, so
// a modal box cannot hold a test up.
class DesignFormsTest : public test::ComponentsTest {
 protected:
  // A user's session: it opens no desktop by itself (a designer's would ask for the constructor
  // desktop, whose plug-in is not part of the form components).
  DesignFormsTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::ComponentsTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before Session() is used.
    if (HasFatalFailure()) return;
    // The main window is not shown (that would start a login): the desktop gets its room here.
    Session()->DesktopPanel()->SetBounds(0, 0, 700, 500);
    Run();
    // Message boxes are answered from the queue; one asked with nothing queued is cancelled.
    Script.Install(
        [this] {
          // A design popup menu (a designer's right click) is counted and closed.
          if (plat::TPopupMenu* menu = plat::TPopupMenu::Tracking()) {
            // The menu is counted before it is closed; returning at once leaves any message box to
            // a later pass of the script.
            ++MenusShown;
            menu->CloseMenu();
            return false;
          }
          TKRMessageBox* box = RunningBox();
          if (!box) return false;
          // The caption is logged before the box is answered. A box without a caption adds an
          // empty string, so Asked still gets one entry per box.
          Asked.push_back(box->GetCaption() ? box->GetCaption()->Text() : std::string());
          if (Answers.empty()) {
            box->SetModalResult(mrCancel);
          } else {
            // Answers are used up from the front: with {mrYes, mrNo} the first box gets mrYes and
            // the second mrNo.
            box->SetModalResult(Answers.front());
            Answers.erase(Answers.begin());
          }
          return false;
        },
        true);
  }
  void TearDown() override {
    // The idle handler is dropped before the base class takes the session down, so idle work
    // during teardown cannot call back into this fixture.
    plat::Application().OnIdle = nullptr;
    test::ComponentsTest::TearDown();
  }

  // Walks the registered panels and returns the first message box that is modal. Boxes that exist
  // but are not running are passed over, and null means there is nothing to answer.
  static TKRMessageBox* RunningBox() {
    for (TKRCustomPanel* panel : PanelRegistry()) {
      if (auto* box = dynamic_cast<TKRMessageBox*>(panel); box && box->IsModal()) return box;
    }
    return nullptr;
  }

  // Design mode on (true) or off for the session.
  void SetDesignMode(bool design) {
    Session()->SetEditMode(design);
    Run();
  }
  // Opens the form, runs the pending work and casts the entity to the wanted class. The cast gives
  // null for an entity of another class, which is why callers assert the result before using it.
  // The entity stays open until the test frees it or the form closes.
  template <class T>
  T* Open(const TOMFormAddr& address) {
    plat::TComponent* entity = OpenForm(address);
    Run();
    return dynamic_cast<T*>(entity);
  }
  // Moves the fixture's clock by hand and then runs, so timers that came due have fired when this
  // returns and no test waits in real time.
  void Advance(std::int64_t ms) {
    Clock->Advance(ms);
    Run();
  }

  // Whether the form is still one of the session's open forms.
  bool IsOpen(const plat::TComponent* form) const {
    // The pointer is compared and not dereferenced, so the question can be asked about a form that
    // has already closed and been freed.
    for (int i = 0; i < Session()->GetFormCount(); ++i) {
      if (Session()->GetForm(i) == form) return true;
    }
    return false;
  }
  // The size store of a form, and its integer value (-1 when absent).
  static std::int32_t StoredInt(const TOMFormAddr& form, const char* key) {
    // The store's name is built from the form's GUID alone, without its class. StoreInt builds the
    // same name, and the two must stay in step or a test would write one store and read another.
    TConfigStore store(kUserFormStorePrefix + GuidToString(form.FormGUID));
    PConstCell cell = store.ReadCell(key);
    // An absent cell becomes -1, which no test writes as a size, so "not stored" cannot be
    // mistaken for a stored value.
    return cell ? CellToInteger(cell) : -1;
  }
  static void StoreInt(const TOMFormAddr& form, const char* key, std::int32_t value) {
    TConfigStore store(kUserFormStorePrefix + GuidToString(form.FormGUID));
    store.WriteCell(key, IntegerToCell(value));
  }

  test::TIdleScript Script;
  // Modal results for the boxes still to come, oldest first.
  std::vector<std::int32_t> Answers;
  // Captions of the boxes asked, in order. The fixture does not empty it between the cases of one
  // test, so a looping test clears it itself.
  std::vector<std::string> Asked;
  // Counts up for as long as the test runs; a test that compares it per case sets it back to 0
  // first.
  int MenusShown = 0;
};

TEST_F(DesignFormsTest, EachKindOfFormBecomesItsEntityWithItsView) {
  struct Case {
    const char* Name;
    const TOMFormAddr* Address;
    TClass Class;
    int ItemKind;
  };
  const Case cases[] = {
      {"object form", Model.ClientCard.get(), &TDesignObjectForm::ClassInfo(), 2},
      {"list form", Model.ClientList.get(), &TDesignListForm::ClassInfo(), 2},
      {"desktop", Model.Desktop1.get(), &TDesignDesktop::ClassInfo(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* form = Open<TDesignCustomForm>(*c.Address);
    ASSERT_NE(nullptr, form);
    // Comparing the class info addresses demands exactly this class; a descendant would pass the
    // cast in Open() but fail here.
    EXPECT_EQ(c.Class, &form->ClassType());
    EXPECT_EQ(c.ItemKind, form->GetItemKind());
    EXPECT_EQ(2, form->GetDesignMenuKind());
    // Its own data source of the form's class, protected from deletion, a list for a list form.
    ASSERT_EQ(1, form->OwnDataSourceCount());
    auto* source = dynamic_cast<TClDataSource*>(form->DataSource());
    ASSERT_NE(nullptr, source);
    EXPECT_TRUE(source->GetDeleteProtect());
    // The table holds the model's own address pointers, so comparing pointers is enough to tell
    // which case is running. The desktop has no window and is checked through its panel in the
    // other branch.
    if (c.Address != Model.Desktop1.get()) {
      ASSERT_NE(nullptr, source->GetClassAddr());
      EXPECT_EQ(Model.Client, source->GetClassAddr()->IDT);
      // The right side is true for the list form's address and false for the card's, so one line
      // checks both values of the flag.
      EXPECT_EQ(c.Address == Model.ClientList.get(), source->GetIsList());
      auto* window = dynamic_cast<TDesignForm*>(form)->Window();
      ASSERT_NE(nullptr, window);
      EXPECT_TRUE(window->Visible());
      EXPECT_EQ(Session()->DesktopPanel(), window->Parent());
      // EntityCaption takes a non-const address, while the table holds const ones.
      EXPECT_TEXT_EQ(EntityCaption(const_cast<TOMFormAddr*>(c.Address)), window->GetCaption()->Text());
    } else {
      auto* panel = dynamic_cast<TDesignDesktop*>(form)->Panel();
      ASSERT_NE(nullptr, panel);
      EXPECT_TEXT_EQ("Рабочий стол \"Рабочий стол 1\"", panel->GetCaption()->Text());
    }
    FreeEntity(form);
  }
}

TEST_F(DesignFormsTest, AClassFormOfNoKnownKindIsAClearError) {
  // The form is of type ftClass but of kind fkNone, so it can be created; the error comes when it
  // is opened and neither the object form nor the list form fits.
  std::unique_ptr<TOMFormAddr> odd =
      CreateTypeForm(*OMGlobal().TypeByIDT(Model.Client), "Странная форма", ftClass, fkNone);
  ASSERT_NE(nullptr, odd);
  EXPECT_THROW_MSG(OpenForm(*odd), Exception, "Форма \"Странная форма\" класса не является ни формой объекта, ни формой списка");
}

TEST_F(DesignFormsTest, TheSessionsDesktopIsADesignDesktop) {
  // The session gets a copy of its own, so Model.Desktop1 is still there to compare with below.
  Session()->SetDesktop(Model.Desktop1->Clone());
  Run();
  auto* desktop = dynamic_cast<TDesignDesktop*>(Session()->DesktopEntity());
  ASSERT_NE(nullptr, desktop);
  ASSERT_NE(nullptr, desktop->FormAddr());
  // The session holds a clone, so the two addresses are compared by value; their pointers differ.
  EXPECT_TRUE(TCustomValue::SameAs(desktop->FormAddr(), Model.Desktop1.get()));
  EXPECT_FALSE(Session()->DesignerDesktop());
}

// The program has no visual class constructor yet: a designer's session whose desktop nobody builds
// opens with an empty desktop panel (and says so in the log) rather than failing the login, and a
// user desktop chosen later opens as usual.
class DesignerWithoutConstructorTest : public DesignFormsTest {
 protected:
  // The flag is set in the constructor, as SessionKind is in the base class, so that it is in
  // place before SetUp runs.
  DesignerWithoutConstructorTest() { AnswerConstructorDesktop = false; }
};

TEST_F(DesignerWithoutConstructorTest, AConstructorDesktopLeavesTheDesktopEmptyAndTheSessionOpen) {
  TOMType* superclass = OMGlobal().SuperclassType();
  ASSERT_NE(nullptr, superclass);
  // The desktop's address is valid, but it is of type ftConstructDesktop, and with
  // AnswerConstructorDesktop off nobody returns an entity for it.
  Session()->SetDesktop(CreateTypeForm(*superclass, "Стол конструктора", ftConstructDesktop, fkObject));
  Run();
  EXPECT_TRUE(Session()->IsOpen());
  EXPECT_EQ(nullptr, Session()->DesktopEntity());
  const std::vector<std::string> lines = Lines("SC_Client");
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                   std::string("Рабочий стол не открыт: ни один модуль форм его не строит")))
      << ::testing::PrintToString(lines);
  // The same session is used again on purpose: a desktop that could not be built must not block
  // the next one.
  Session()->SetDesktop(Model.Desktop1->Clone());
  Run();
  EXPECT_NE(nullptr, dynamic_cast<TDesignDesktop*>(Session()->DesktopEntity()));
}

// --- The window size store -------------------------------------------------------------------

TEST_F(DesignFormsTest, TheWindowSizeIsKeptOnlyWhenTheFormMayBeResized) {
  const TOMFormAddr& card = *Model.ClientCard;
  struct Case {
    const char* Name;
    bool CanResize;
    plat::TSize Stored;      // written to the store before the form refreshes in run mode
    plat::TRect Bounds;      // the window's bounds when the session goes to design mode
    plat::TSize Restored;    // the window's size after the run-mode refresh
    plat::TSize Written;     // the store afterwards
  };
  // A first form is opened just to learn the designed window size, before the loop writes anything
  // to the store. The fixed-size case needs it: 222 by 111 is stored, yet the window must keep its
  // original size.
  TDesignForm* probe = Open<TDesignForm>(card);
  ASSERT_NE(nullptr, probe);
  const plat::TSize original{probe->Window()->Width(), probe->Window()->Height()};
  // The limits are read from the panel's client area instead of repeating 700 by 500, since the
  // client area may be smaller than the bounds.
  const std::int32_t deskWidth = Session()->DesktopPanel()->ClientWidth();
  const std::int32_t deskHeight = Session()->DesktopPanel()->ClientHeight();
  FreeEntity(probe);
  const Case cases[] = {
      {"fixed size: neither restored nor stored", false, {222, 111}, {0, 0, 333, 144},
       original, {222, 111}},
      {"resizable: restored and stored", true, {222, 111}, {0, 0, 333, 144}, {222, 111},
       {333, 144}},
      {"a stored size beyond the desktop is cut to it", true, {5000, 4000}, {0, 0, 300, 200},
       {deskWidth, deskHeight}, {300, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StoreInt(card, "Width", c.Stored.cx);
    StoreInt(card, "Height", c.Stored.cy);
    auto* form = Open<TDesignForm>(card);
    ASSERT_NE(nullptr, form);
    // The resize flag has to be set before RefreshView(), because the refresh is where the stored
    // size is restored or ignored.
    form->SetCanResize(c.CanResize);
    form->RefreshView();
    EXPECT_EQ(c.Restored.cx, form->Window()->Width());
    EXPECT_EQ(c.Restored.cy, form->Window()->Height());
    EXPECT_EQ(c.CanResize, form->Window()->Header()->MaximizeButton()->Visible());
    // The new bounds differ from the stored size in every case, so the store shows whether it was
    // written. In the second case it goes from 222 by 111 to 333 by 144; in the first it stays at
    // 222 by 111.
    form->Window()->SetBoundsRect(c.Bounds);
    // Switching to design mode is the moment the run-mode window size is written, so the store is
    // read right after it.
    SetDesignMode(true);
    EXPECT_EQ(c.Written.cx, StoredInt(card, "Width"));
    EXPECT_EQ(c.Written.cy, StoredInt(card, "Height"));
    // Back to run mode before the form is freed, because a form freed in design mode is saved, and
    // that would change what the next case opens.
    SetDesignMode(false);
    FreeEntity(form);
  }
}

// --- Closing -----------------------------------------------------------------------------------

// Hears the data source's modification endings (the apply flag) and fails one when asked.
class TEndingProbe : public TObject {
 public:
  void Ending(TObject*, std::intptr_t apply) {
    // The flag is recorded before the failure is raised, so a failed ending still shows in
    // Endings. Apply arrives as 1 and cancel as 0.
    Endings.push_back(static_cast<int>(apply));
    if (Fail) RaiseError("Сбой применения");
  }
  std::vector<int> Endings;
  bool Fail = false;
  // Declared last and so destroyed first, while the vector that the handler writes to still
  // exists.
  TSignalConnections Connections{this};
};

// The kind of modification decides whether closing asks: a created object (dmtNew) brings up the
// question, edited fields (dmtEdit) are applied at once. Each case checks the question, the flag
// the modification ended with and whether the form went away.
TEST_F(DesignFormsTest, ClosingAppliesOrCancelsTheModification) {
  struct Case {
    const char* Name;
    TDSModifyType Kind;
    std::vector<std::int32_t> Answers;
    bool Asked;
    std::vector<int> Endings;  // apply flags of the modification's end; empty: not ended
    bool Closed;
  };
  const Case cases[] = {
      {"created object, Yes applies", dmtNew, {mrYes}, true, {1}, true},
      {"created object, No cancels", dmtNew, {mrNo}, true, {0}, true},
      {"created object, Cancel keeps the form open", dmtNew, {mrCancel}, true, {}, false},
      {"edited fields apply without a question", dmtEdit, {}, false, {1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* form = Open<TDesignForm>(*Model.ClientCard);
    ASSERT_NE(nullptr, form);
    auto* source = dynamic_cast<TClDataSource*>(form->DataSource());
    ASSERT_NE(nullptr, source);
    // An edit needs an existing object to work on, so the source is moved to one first; a new
    // object needs none.
    if (c.Kind == dmtEdit) {
      auto address = TOMDObjAddr::CreateByID(Model.Petrov);
      source->GoToObject(address.get());
    }
    source->BeginModify(c.Kind, nullptr, false);
    // An attribute is really changed, since the cases are about closing with something to apply;
    // the assertion below makes sure the source sees it.
    source->SetAttrValue(TOMAttrAddr(Model.Client, Model.ClientName, 0),
                         AtomValueToCell(*TAtomString::CreateStr("Новый")), false, 0);
    ASSERT_TRUE(source->IsChanged());
    // A mode is set that the closing code has to put back: it is compared again after
    // CloseQuery().
    source->SetAutoApplyMode(aamApply);
    TEndingProbe probe;
    probe.Connections.Connect(source->ModifyEndingSignal(),
                              SignalHandler<&TEndingProbe::Ending>(&probe));
    // The edit case queues nothing. If a box came up all the same, it would be cancelled and its
    // caption in Asked would fail the comparison.
    Answers = c.Answers;
    Asked.clear();
    form->CloseQuery();
    const std::vector<std::string> asked =
        c.Asked ? std::vector<std::string>{kCloseFormCaption} : std::vector<std::string>{};
    EXPECT_EQ(asked, Asked);
    EXPECT_EQ(c.Endings, probe.Endings);
    // The modes were off only while the question was open.
    EXPECT_EQ(aamApply, source->AutoApplyMode());
    // CloseQuery() just marks the form as closing; the form leaves the session's list during the
    // Run() below, so the two states are checked apart.
    EXPECT_EQ(c.Closed, form->Closing());
    // The probe is cut off before Run(), which can free the closed form together with its source.
    probe.Connections.DisconnectAll();
    Run();
    EXPECT_EQ(!c.Closed, IsOpen(form));
    if (IsOpen(form)) {
      // After the Cancel answer the modification is still under way, so it is cancelled here
      // before the form is freed.
      source->EndModify(false, false);
      FreeEntity(form);
    }
  }
}

TEST_F(DesignFormsTest, AFailedApplyKeepsTheFormOpenAndTheListReadNotDeferred) {
  auto* form = Open<TDesignForm>(*Model.ClientCard);
  ASSERT_NE(nullptr, form);
  auto* source = dynamic_cast<TClDataSource*>(form->DataSource());
  auto address = TOMDObjAddr::CreateByID(Model.Petrov);
  source->GoToObject(address.get());
  source->BeginModify(dmtEdit, nullptr, false);
  source->SetAttrValue(TOMAttrAddr(Model.Client, Model.ClientName, 0),
                       AtomValueToCell(*TAtomString::CreateStr("Новый")), false, 0);
  TEndingProbe probe;
  // The probe raises its error from inside the ending signal, so the failure comes in the middle
  // of applying.
  probe.Fail = true;
  probe.Connections.Connect(source->ModifyEndingSignal(),
                            SignalHandler<&TEndingProbe::Ending>(&probe));
  // The error must reach the caller of CloseQuery(), and the deferred list read must be switched
  // off again on the way out.
  EXPECT_THROW_MSG(form->CloseQuery(), Exception, "Сбой применения");
  EXPECT_FALSE(source->GetDeferListRead());
  EXPECT_FALSE(form->Closing());
  // Pending work is run before looking, so a close that was merely queued would show up here.
  Run();
  EXPECT_TRUE(IsOpen(form));
  EXPECT_TRUE(source->IsModifying());
  // The probe is still connected: with Fail left on, the cancelling EndModify() below would raise
  // again.
  probe.Fail = false;
  source->EndModify(false, false);
}

TEST_F(DesignFormsTest, FinishingAnEditClosesOnOkAndCancelButNotOnApply) {
  // Of the three kinds, 1 is the one that leaves the form open; 0 and 2 both close it.
  for (int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    auto* form = Open<TDesignForm>(*Model.ClientCard);
    ASSERT_NE(nullptr, form);
    auto* source = dynamic_cast<TClDataSource*>(form->DataSource());
    source->FinishEdit(kind);
    Run();
    EXPECT_EQ(kind == 1, IsOpen(form));
    if (IsOpen(form)) FreeEntity(form);
  }
}

TEST_F(DesignFormsTest, AnAppliedModificationClosesTheFormWhenItsSourceAppliesAndCloses) {
  for (TAutoApplyMode mode : {aamApply, aamApplyAndClose}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto* form = Open<TDesignForm>(*Model.ClientCard);
    ASSERT_NE(nullptr, form);
    auto* source = dynamic_cast<TClDataSource*>(form->DataSource());
    auto address = TOMDObjAddr::CreateByID(Model.Petrov);
    source->GoToObject(address.get());
    source->SetAutoApplyMode(mode);
    source->BeginModify(dmtEdit, nullptr, false);
    // The modification is applied on the source directly, without CloseQuery(), so what closes the
    // form is its reaction to the source's mode. The two passes differ in nothing else.
    source->EndModify(true, false);
    Run();
    EXPECT_EQ(mode == aamApply, IsOpen(form));
    if (IsOpen(form)) FreeEntity(form);
  }
}

// --- The form of a descendant class --------------------------------------------------------------

TEST_F(DesignFormsTest, AFormOfADescendantClassDeclaresItsSourceWithTheDescendant) {
  // The card is first saved in design mode, so both cases open a form that has a stored resource.
  // Design mode is left again before they are opened.
  SetDesignMode(true);
  auto* card = Open<TDesignForm>(*Model.ClientCard);
  ASSERT_NE(nullptr, card);
  card->SaveForm();
  FreeEntity(card);
  SetDesignMode(false);
  struct Case {
    const char* Name;
    std::int32_t FormClass;
    std::int32_t Declared;
  };
  const Case cases[] = {{"the class's own form", Model.Client, 0},
                        {"the form inherited by the descendant", Model.Vip, Model.Vip}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both cases use the same form GUID and differ in the class of the address, which is how a
    // descendant asks for an inherited form.
    auto* form = Open<TDesignForm>(TOMFormAddr(c.FormClass, Model.ClientCard->FormGUID));
    ASSERT_NE(nullptr, form);
    auto* source = dynamic_cast<TClDataSource*>(form->DataSource());
    ASSERT_NE(nullptr, source);
    ASSERT_NE(nullptr, source->GetClassAddr());
    EXPECT_EQ(Model.Client, source->GetClassAddr()->IDT);
    // The source keeps the ancestor's class, as checked above; the descendant is carried apart
    // from it in the declared class, which is 0 when the form is opened for its own class.
    EXPECT_EQ(c.Declared, source->GetDeclClass());
    FreeEntity(form);
  }
}

// --- Refreshing ----------------------------------------------------------------------------------

TEST_F(DesignFormsTest, TheRefreshTimerRunsInRunModeWithAPositiveInterval) {
  auto* form = Open<TDesignForm>(*Model.ClientCard);
  ASSERT_NE(nullptr, form);
  auto* source = dynamic_cast<TClDataSource*>(form->DataSource());
  struct Case {
    const char* Name;
    std::int32_t Interval;
    bool Design;
    bool Refreshes;
  };
  const Case cases[] = {
      {"0 is off", 0, false, false},
      {"positive in run mode", 500, false, true},
      {"positive in design mode", 500, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The mode is set before the interval, so the timer's state is decided with both known.
    SetDesignMode(c.Design);
    form->SetAutoUpdateInterval(c.Interval);
    EXPECT_EQ(c.Refreshes, form->RefreshTimer()->Enabled());
    // DataVersion() serves as the count of reads. With an interval of 500 it must not move at 499
    // ms, goes up by one at 500 and by one more at 1000, which shows that the timer repeats.
    const int version = source->DataVersion();
    Advance(499);
    EXPECT_EQ(version, source->DataVersion());
    Advance(1);
    EXPECT_EQ(c.Refreshes ? version + 1 : version, source->DataVersion());
    Advance(500);
    EXPECT_EQ(c.Refreshes ? version + 2 : version, source->DataVersion());
    // The timer is stopped before the next case changes the mode, so no tick from this case is
    // counted there.
    form->SetAutoUpdateInterval(0);
  }
  SetDesignMode(false);
}

// --- The list form's grid ----------------------------------------------------------------------

TEST_F(DesignFormsTest, ANewListFormStartsWithAGridInsetByTenWhenAGridClassIsRegistered) {
  for (bool registered : {false, true}) {
    SCOPED_TRACE(registered);
    // The components register the form grid; without it a list form opens bare.
    if (!registered) ScenarioEntityClassList().UnregisterClass(&TDGrid::ClassInfo());
    auto* form = Open<TDesignListForm>(*Model.ClientList);
    // The grid class goes back into the list before any assertion can end the test; otherwise a
    // failure here would leave later tests without it.
    if (!registered) RegisterGridClasses();
    ASSERT_NE(nullptr, form);
    if (!registered) {
      EXPECT_EQ(0, form->GetChildCount());
    } else {
      ASSERT_EQ(1, form->GetChildCount());
      auto* grid = dynamic_cast<TDGrid*>(form->GetChild(0));
      ASSERT_NE(nullptr, grid);
      // The grid has to show the form's own list source, not one it made for itself.
      EXPECT_EQ(form->OwnDataSource(0), grid->DataSource());
      // The expected rectangle is worked out from the client panel's content area, 10 in from each
      // edge, so the check does not depend on the window's size or border.
      const plat::TRect content = form->Window()->ClientPanel()->GetContentRect();
      const plat::TRect expected{content.Left + 10, content.Top + 10, content.Right - 10,
                                 content.Bottom - 10};
      EXPECT_EQ(expected, grid->ControlInterface()->GetBoundsRect());
    }
    FreeEntity(form);
  }
}

// --- The header's system button ------------------------------------------------------------------

// Records the forms asked for (and answers them with a bare entity).
class TRequestProbe : public TObject {
 public:
  void FormLoad(TObject* sender, std::intptr_t parameter) {
    auto* request = reinterpret_cast<TFormLoadParams*>(parameter);
    // A request that another handler has already answered is left alone and not recorded.
    if (request->Entity) return;
    // The value is cloned because the request belongs to the sender. A request without a value
    // adds a null, so Requests and Openers keep matching indexes.
    Requests.push_back(request->Value() ? request->Value()->Clone() : nullptr);
    Openers.push_back(request->OpeningControl);
    // The entity is created with the session's entity owner, so the probe does not delete it.
    // Setting it on the request marks the request as answered.
    auto* entity = new TScenarioEntity(static_cast<TClientSession*>(sender)->EntityOwner());
    request->Entity = entity;
  }
  std::vector<std::unique_ptr<TCustomValue>> Requests;
  std::vector<TObject*> Openers;
  TSignalConnections Connections{this};
};

TEST_F(DesignFormsTest, InDesignModeTheSystemButtonOpensTheConstructorFormAtOnce) {
  auto* form = Open<TDesignForm>(*Model.ClientCard);
  ASSERT_NE(nullptr, form);
  SetDesignMode(true);
  // "Обновить данные" is hidden in design mode: the constructor form is the menu's one item.
  EXPECT_FALSE(form->RefreshAction()->Visible());
  EXPECT_TRUE(form->ConstructorAction()->Visible());
  TKRButton* button = form->Window()->Header()->IconButton();
  // At this point the class has no constructor form, so the click must raise the error. This check
  // has to stay ahead of the CreateTypeForm() call below.
  EXPECT_THROW_MSG(button->DoClick(TKRClickRec{button}), Exception, kNoConstructFormText);

  std::unique_ptr<TOMFormAddr> construct =
      CreateTypeForm(*OMGlobal().TypeByIDT(Model.Client), "Конструктор", ftConstruct, fkObject);
  TRequestProbe probe;
  probe.Connections.Connect(Session()->FormLoadSignal(),
                            SignalHandler<&TRequestProbe::FormLoad>(&probe));
  // With a single item in the menu, one click must go straight to the request, with no menu in
  // between; the header is expected as the opening control.
  button->DoClick(TKRClickRec{button});
  ASSERT_EQ(1u, probe.Requests.size());
  EXPECT_TRUE(TCustomValue::SameAs(construct.get(), probe.Requests[0].get()));
  EXPECT_EQ(form->Window()->Header(), probe.Openers[0]);
  probe.Connections.DisconnectAll();
  SetDesignMode(false);
  EXPECT_TRUE(form->RefreshAction()->Visible());
  EXPECT_FALSE(form->ConstructorAction()->Visible());
}

TEST_F(DesignFormsTest, HeaderClicksInDesignModeSelectTheFormOrShowItsProperties) {
  auto* form = Open<TDesignForm>(*Model.ClientCard);
  ASSERT_NE(nullptr, form);
  int propsShown = 0;
  TComponentsServices dialogs;
  dialogs.ShowFormProps = [&](const TOMFormAddr& address, const plat::TRect&) {
    EXPECT_TRUE(TCustomValue::SameAs(&address, Model.ClientCard.get()));
    ++propsShown;
    return true;
  };
  // The added dialog stays in force until the end of the test, so it covers all the cases.
  plat::TScopedEngineServices withDialogs(plat::EngineServices().With(dialogs));
  struct Case {
    const char* Name;
    bool Design;
    plat::TMouseButton Button;
    plat::TShiftState Shift;
    bool Selects;
    int PropsShown;
  };
  const Case cases[] = {
      {"run mode, right", false, plat::TMouseButton::mbRight, 0, false, 0},
      {"design mode, right", true, plat::TMouseButton::mbRight, 0, true, 0},
      {"design mode, right with Ctrl", true, plat::TMouseButton::mbRight, plat::ssCtrl, false, 0},
      {"design mode, middle", true, plat::TMouseButton::mbMiddle, 0, false, 1},
      {"run mode, middle", false, plat::TMouseButton::mbMiddle, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetDesignMode(c.Design);
    // The selection is emptied before each click; a form left selected by the previous case would
    // look like a selection made by this one.
    Session()->Selection()->SetSelected(nullptr);
    Run();
    propsShown = 0;
    MenusShown = 0;
    // The click record names the header as its sender and carries the button and shift state of
    // the case; HeaderClick() is called directly, without a mouse event.
    TKRClickRec click{form->Window()->Header(), c.Button, c.Shift, {5, 5}, {25, 25}};
    form->HeaderClick(click);
    Run();
    EXPECT_EQ(c.Selects, Session()->Selection()->Selected() == form);
    // Selecting and the popup menu go together: the plain right click in design mode gives one
    // menu, and with Ctrl held there is neither.
    EXPECT_EQ(c.Selects ? 1 : 0, MenusShown);
    MenusShown = 0;
    EXPECT_EQ(c.PropsShown, propsShown);
  }
  Session()->Selection()->SetSelected(nullptr);
  SetDesignMode(false);
}

// --- Desktops ------------------------------------------------------------------------------------

TEST_F(DesignFormsTest, ADesktopGreetsAndRefreshesOnceInRunModeOrWhenRunModeBegins) {
  struct Case {
    const char* Name;
    bool Design;
    bool Greets;
  };
  const Case cases[] = {{"run mode", false, true}, {"design mode", true, false}};
  // The desktop as designed: with its resource (a desktop without one opens as a default desktop,
  // which is shown without being resolved and greets nobody).
  SetDesignMode(true);
  auto* made = Open<TDesignDesktop>(*Model.Desktop1);
  ASSERT_NE(nullptr, made);
  made->SaveForm();
  FreeEntity(made);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A notice left over from the run-mode case would be taken for a greeting in the design-mode
    // case, which expects none.
    if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) notice->Dismiss();
    SetDesignMode(c.Design);
    // The desktop is set after the mode, because the mode at the time of opening decides whether
    // it greets and reads at once.
    Session()->SetDesktop(Model.Desktop1->Clone());
    Run();
    auto* desktop = dynamic_cast<TDesignDesktop*>(Session()->DesktopEntity());
    ASSERT_NE(nullptr, desktop);
    auto* source = dynamic_cast<TClDataSource*>(desktop->DataSource());
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(c.Greets, desktop->RefreshedOnce());
    // The version counts the reads: 1 after opening in run mode, 0 in design mode, where the first
    // read waits for run mode.
    EXPECT_EQ(c.Greets ? 1 : 0, source->DataVersion());
    TKRPopupWindow* notice = TKRPopupWindow::Instance();
    EXPECT_EQ(c.Greets, notice != nullptr);
    if (notice && c.Greets) {
      EXPECT_TEXT_EQ(kWelcomeCaption, notice->TitlePanel()->Text().Text());
      EXPECT_TEXT_EQ("Рабочий стол 1", notice->TextPanel()->Text().Text());
    }
    // A later refresh of the desktop in run mode re-reads the group.
    if (!c.Design) {
      desktop->RefreshView();
      EXPECT_EQ(2, source->DataVersion());
    } else {
      // Opened in design mode, it reads its data as run mode begins, and again on each return.
      SetDesignMode(false);
      EXPECT_TRUE(desktop->RefreshedOnce());
      EXPECT_EQ(1, source->DataVersion());
      // Entering design mode must not read anything, so the version stays at 1; the next return to
      // run mode makes it 2.
      SetDesignMode(true);
      EXPECT_EQ(1, source->DataVersion());
      SetDesignMode(false);
      EXPECT_EQ(2, source->DataVersion());
    }
    // Both the entity and the session's desktop address are cleared, so the next case opens its
    // desktop from nothing.
    FreeEntity(desktop);
    Session()->SetDesktop(nullptr);
  }
  SetDesignMode(false);
}

// --- The form commands ---------------------------------------------------------------------------

TEST_F(DesignFormsTest, TheFormCommandsAreOfferedForAFormOnlyWithTheirDialogs) {
  auto* form = Open<TDesignForm>(*Model.ClientCard);
  ASSERT_NE(nullptr, form);
  SetDesignMode(true);
  Session()->Selection()->SetSelected(form);
  Run();
  // Returns the visibility of the three commands in the order properties, export, import.
  // MapContextActions() is called first so that the actions reflect the current selection and
  // services; an action that is not found counts as hidden.
  const auto visible = [this] {
    std::vector<bool> shown;
    Session()->MapContextActions();
    for (const char* name : {kFormPropAction, kFormExportAction, kFormImportAction}) {
      TKRCustomAction* action = Session()->SessionActions()->FindByName(name);
      shown.push_back(action && action->Visible());
    }
    return shown;
  };
  // Import is offered without a dialog of its own, while properties and export wait for their
  // handlers.
  EXPECT_EQ((std::vector<bool>{false, false, true}), visible());
  TComponentsServices dialogs;
  // These handlers do nothing: it is their presence in the services that makes the commands
  // visible.
  dialogs.ShowFormProps = [](const TOMFormAddr&, const plat::TRect&) { return false; };
  dialogs.ShowFormExport = [](const TOMFormAddr&, const plat::TRect&) {};
  {
    plat::TScopedEngineServices withDialogs(plat::EngineServices().With(dialogs));
    EXPECT_EQ((std::vector<bool>{true, true, true}), visible());
  }
  // With nothing selected even import disappears, so it depends on the selected form and not on
  // design mode alone.
  Session()->Selection()->SetSelected(nullptr);
  Run();
  EXPECT_EQ((std::vector<bool>{false, false, false}), visible());
  SetDesignMode(false);
}

// The scenario designer's user-actions panel, as far as its class name goes.
class TSEUserActionsPanel : public TObject {
 public:
  KR_ROOT_CLASS(TSEUserActionsPanel)
};

TEST_F(DesignFormsTest, TheUserActionsPanelIsListedOnlyWhenItsClassIsRegistered) {
  auto* form = Open<TDesignForm>(*Model.ClientCard);
  ASSERT_NE(nullptr, form);
  for (bool registered : {false, true}) {
    SCOPED_TRACE(registered);
    // The class is registered just around the one call and taken out before the assertion, so the
    // shared list is as it was for other tests.
    if (registered) StoredClassList().RegisterClass(&TSEUserActionsPanel::ClassInfo());
    std::vector<TClass> classes;
    form->GetPropPanelClasses(classes);
    if (registered) StoredClassList().UnregisterClass(&TSEUserActionsPanel::ClassInfo());
    std::vector<std::string> names;
    for (TClass panel : classes) names.push_back(panel->ClassName());
    // The order counts too: the form's property panel comes first and the user-actions panel after
    // it.
    const std::vector<std::string> expected =
        registered ? std::vector<std::string>{"TFormPropPanel", "TSEUserActionsPanel"}
                   : std::vector<std::string>{"TFormPropPanel"};
    EXPECT_EQ(expected, names);
  }
}

// --- Import --------------------------------------------------------------------------------------

TEST_F(DesignFormsTest, ImportReopensTheFormAndTheOpenOneDoesNotSaveOverIt) {
  SetDesignMode(true);
  auto* form = Open<TDesignForm>(*Model.ClientCard);
  ASSERT_NE(nullptr, form);
  // 123 is the value that goes into the file. The open form is later set to 456, so the interval
  // read at the end tells which of the two survived the import.
  form->SetAutoUpdateInterval(123);
  form->SaveForm();
  const std::string file = Path("card.krf");
  ExportFormToFile(*Model.ClientCard, file);
  // Changed after the export: the open form would save this when freed in design mode.
  form->SetAutoUpdateInterval(456);

  plat::TGuiHooks hooks;
  std::vector<std::string> titles;
  // Stands in for the file chooser: it records the title and picks the exported file as if the
  // user had confirmed it.
  hooks.OpenFile = [&](const plat::TFileDialogOptions& options, std::string& name) {
    titles.push_back(options.Title);
    name = file;
    return true;
  };
  plat::TScopedEngineServices withChooser(plat::EngineServices().With(hooks));
  // ImportForm() is given no form here, so the form to import over is taken from the selection.
  Session()->Selection()->SetSelected(form);
  auto* plugin = dynamic_cast<TDesignFormPlugin*>(App->FindPluginByClass(&TDesignFormPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  plugin->ImportForm(nullptr);
  Run();
  EXPECT_EQ(std::vector<std::string>{"Укажите файл формы для импорта ресурса"}, titles);
  // Import replaces the open form, so the old pointer is not used again and the new entity is
  // looked up by its address.
  auto* reopened = dynamic_cast<TDesignForm*>(FindOpenForm(Model.ClientCard.get()));
  ASSERT_NE(nullptr, reopened);
  // 456 here would mean that the old form had saved itself over the imported one while it was
  // being freed.
  EXPECT_EQ(123, reopened->AutoUpdateInterval());
  TKRPopupWindow* notice = TKRPopupWindow::Instance();
  ASSERT_NE(nullptr, notice);
  EXPECT_TEXT_EQ("Форма успешно импортирована", notice->TextPanel()->Text().Text());
  FreeEntity(reopened);
  SetDesignMode(false);
}

}  // namespace
}  // namespace kr
