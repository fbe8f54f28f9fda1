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
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "foundation/base/utils.h"
#include "foundation/registry/config_store.h"
#include "platform/gui/clock.h"
#include "runtime/omui/form_files.h"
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

}  // namespace
}  // namespace kr
