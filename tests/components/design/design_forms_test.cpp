// Designer forms and desktops over the fixture's local session: which entity a form becomes, the
// window size store, closing with apply or cancel, the refresh timer, the list form's grid, the
// header button, the desktop's welcome and first refresh, and import.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/design/design_form_plugin.h"
#include "components/design/design_forms.h"
#include "components_fixture.h"
#include "data/values/atom_values.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "foundation/base/utils.h"
#include "foundation/registry/config_store.h"
#include "platform/gui/clock.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/form_files.h"
#include "runtime/omui/packed_atom.h"
#include "support/idle_script.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/desktop.h"
#include "ui/dialogs/dialogs.h"

namespace kr {
namespace {

class DesignFormsTest : public test::ComponentsTest {
 protected:
  // A user's session: it opens no desktop by itself (a designer's would ask for the constructor
  // desktop, whose plug-in is not part of the form components).
  DesignFormsTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    // The main window is not shown (that would start a login): the desktop gets its room here.
    Session()->DesktopPanel()->SetBounds(0, 0, 700, 500);
    Run();
    // Message boxes are answered from the queue; one asked with nothing queued is cancelled.
    Script.Install(
        [this] {
          TKRMessageBox* box = RunningBox();
          if (!box) return false;
          Asked.push_back(box->GetCaption() ? box->GetCaption()->Text() : std::string());
          if (Answers.empty()) {
            box->SetModalResult(mrCancel);
          } else {
            box->SetModalResult(Answers.front());
            Answers.erase(Answers.begin());
          }
          return false;
        },
        true);
  }
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    test::ComponentsTest::TearDown();
  }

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
  template <class T>
  T* Open(const TOMFormAddr& address) {
    plat::TComponent* entity = OpenForm(address);
    Run();
    return dynamic_cast<T*>(entity);
  }
  void Advance(std::int64_t ms) {
    static_cast<plat::TManualClock&>(plat::Application().Clock()).Advance(ms);
    Run();
  }

  // Whether the form is still one of the session's open forms.
  bool IsOpen(const plat::TComponent* form) const {
    for (int i = 0; i < Session()->GetFormCount(); ++i) {
      if (Session()->GetForm(i) == form) return true;
    }
    return false;
  }
  // The size store of a form, and its integer value (-1 when absent).
  static std::int32_t StoredInt(const TOMFormAddr& form, const char* key) {
    TConfigStore store(kUserFormStorePrefix + GuidToString(form.FormGUID));
    PConstCell cell = store.ReadCell(key);
    return cell ? CellToInteger(cell) : -1;
  }
  static void StoreInt(const TOMFormAddr& form, const char* key, std::int32_t value) {
    TConfigStore store(kUserFormStorePrefix + GuidToString(form.FormGUID));
    store.WriteCell(key, IntegerToCell(value));
  }

  test::TIdleScript Script;
  std::vector<std::int32_t> Answers;
  std::vector<std::string> Asked;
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
    EXPECT_EQ(c.Class, &form->ClassType());
    EXPECT_EQ(c.ItemKind, form->GetItemKind());
    EXPECT_EQ(2, form->GetDesignMenuKind());
    // Its own data source of the form's class, protected from deletion, a list for a list form.
    ASSERT_EQ(1, form->OwnDataSourceCount());
    auto* source = dynamic_cast<TClDataSource*>(form->DataSource());
    ASSERT_NE(nullptr, source);
    EXPECT_TRUE(source->GetDeleteProtect());
    if (c.Address != Model.Desktop1.get()) {
      ASSERT_NE(nullptr, source->GetClassAddr());
      EXPECT_EQ(Model.Client, source->GetClassAddr()->IDT);
      EXPECT_EQ(c.Address == Model.ClientList.get(), source->GetIsList());
      auto* window = dynamic_cast<TDesignForm*>(form)->Window();
      ASSERT_NE(nullptr, window);
      EXPECT_TRUE(window->Visible());
      EXPECT_EQ(Session()->DesktopPanel(), window->Parent());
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
  std::unique_ptr<TOMFormAddr> odd =
      CreateTypeForm(*OMGlobal().TypeByIDT(Model.Client), "Странная форма", ftClass, fkNone);
  ASSERT_NE(nullptr, odd);
  EXPECT_THROW_MSG(OpenForm(*odd), Exception, "Форма \"Странная форма\" класса не является ни формой объекта, ни формой списка");
}

TEST_F(DesignFormsTest, TheSessionsDesktopIsADesignDesktop) {
  Session()->SetDesktop(Model.Desktop1->Clone());
  Run();
  auto* desktop = dynamic_cast<TDesignDesktop*>(Session()->DesktopEntity());
  ASSERT_NE(nullptr, desktop);
  ASSERT_NE(nullptr, desktop->FormAddr());
  EXPECT_TRUE(TCustomValue::SameAs(desktop->FormAddr(), Model.Desktop1.get()));
  EXPECT_FALSE(Session()->DesignerDesktop());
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
  TDesignForm* probe = Open<TDesignForm>(card);
  ASSERT_NE(nullptr, probe);
  const plat::TSize original{probe->Window()->Width(), probe->Window()->Height()};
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
    form->SetCanResize(c.CanResize);
    form->RefreshView();
    EXPECT_EQ(c.Restored.cx, form->Window()->Width());
    EXPECT_EQ(c.Restored.cy, form->Window()->Height());
    EXPECT_EQ(c.CanResize, form->Window()->Header()->MaximizeButton()->Visible());
    form->Window()->SetBoundsRect(c.Bounds);
    SetDesignMode(true);
    EXPECT_EQ(c.Written.cx, StoredInt(card, "Width"));
    EXPECT_EQ(c.Written.cy, StoredInt(card, "Height"));
    SetDesignMode(false);
    FreeEntity(form);
  }
}

// --- Closing -----------------------------------------------------------------------------------

// Hears the data source's modification endings (the apply flag) and fails one when asked.
class TEndingProbe : public TObject {
 public:
  void Ending(TObject*, std::intptr_t apply) {
    Endings.push_back(static_cast<int>(apply));
    if (Fail) RaiseError("Сбой применения");
  }
  std::vector<int> Endings;
  bool Fail = false;
  TSignalConnections Connections{this};
};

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
    if (c.Kind == dmtEdit) {
      auto address = TOMDObjAddr::CreateByID(Model.Petrov);
      source->GoToObject(address.get());
    }
    source->BeginModify(c.Kind, nullptr, false);
    source->SetAttrValue(TOMAttrAddr(Model.Client, Model.ClientName, 0),
                         AtomValueToCell(*TAtomString::CreateStr("Новый")), false, 0);
    ASSERT_TRUE(source->IsChanged());
    source->SetAutoApplyMode(aamApply);
    TEndingProbe probe;
    probe.Connections.Connect(source->ModifyEndingSignal(),
                              SignalHandler<&TEndingProbe::Ending>(&probe));
    Answers = c.Answers;
    Asked.clear();
    form->CloseQuery();
    EXPECT_EQ(c.Asked ? std::vector<std::string>{kCloseFormCaption} : std::vector<std::string>{},
              Asked);
    EXPECT_EQ(c.Endings, probe.Endings);
    // The modes were off only while the question was open.
    EXPECT_EQ(aamApply, source->AutoApplyMode());
    EXPECT_EQ(c.Closed, form->Closing());
    probe.Connections.DisconnectAll();
    Run();
    EXPECT_EQ(!c.Closed, IsOpen(form));
    if (IsOpen(form)) {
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
  probe.Fail = true;
  probe.Connections.Connect(source->ModifyEndingSignal(),
                            SignalHandler<&TEndingProbe::Ending>(&probe));
  EXPECT_THROW_MSG(form->CloseQuery(), Exception, "Сбой применения");
  EXPECT_FALSE(source->GetDeferListRead());
  EXPECT_FALSE(form->Closing());
  Run();
  EXPECT_TRUE(IsOpen(form));
  EXPECT_TRUE(source->IsModifying());
  probe.Fail = false;
  source->EndModify(false, false);
}

TEST_F(DesignFormsTest, FinishingAnEditClosesOnOkAndCancelButNotOnApply) {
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
    SetDesignMode(c.Design);
    form->SetAutoUpdateInterval(c.Interval);
    EXPECT_EQ(c.Refreshes, form->RefreshTimer()->Enabled());
    const int version = source->DataVersion();
    Advance(499);
    EXPECT_EQ(version, source->DataVersion());
    Advance(1);
    EXPECT_EQ(c.Refreshes ? version + 1 : version, source->DataVersion());
    Advance(500);
    EXPECT_EQ(c.Refreshes ? version + 2 : version, source->DataVersion());
    form->SetAutoUpdateInterval(0);
  }
  SetDesignMode(false);
}

}  // namespace
}  // namespace kr
