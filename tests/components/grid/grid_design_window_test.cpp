// A designer at work on the client list in a real SDL2 window (Xvfb in CI): the list shows a grid
// with the columns "Имя" and "Телефон" and a name field under it. In design mode the designer
// clicks an entity and picks from its design menu (by the keyboard): moves "Телефон" to the left,
// places a second grid with "Разместить сетку" (the wizard's list source clicked, then OK),
// copies that grid and pastes it elsewhere on the form, and finally sets the input/output
// template of the name field and the name column at once, in the property editor panel shown in
// a property host dialog (the mask given to the row's template field as its editor hears it).
// What each step shows is read back from the window's pixels: the words of the grid's header,
// the new and the pasted grid's places, the panel's header. The form's design menu opens through
// the session's selection at the clicked point, as the form hands the click on.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/value_physics.h"
#include "components/base/prop_editor_panel.h"
#include "components/data/ds_pickers.h"
#include "components/design/entity_clipboard.h"
#include "components/fields/edit_field.h"
#include "components/grid/grid_columns.h"
#include "components/grid/grid_plugin.h"
#include "components/grid/io_templ_prop.h"
#include "components_window.h"
#include "edit_field_card.h"
#include "grid_list_form.h"
#include "platform/codepage.h"
#include "platform/gui/menus.h"
#include "support/idle_script.h"
#include "support/menu_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "support/window_shot.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace grid_design_window_test {

// The list form's window and where its parts stand in its client area.
constexpr plat::TRect kListWindow{10, 10, 610, 450};
constexpr plat::TRect kListGrid{10, 10, 410, 160};
constexpr plat::TRect kNameBounds{10, 175, 310, 199};
// Where the designer asks for the new grid and for the pasted copy (client coordinates).
constexpr plat::TPoint kNewGridAt{20, 215};
constexpr plat::TPoint kPasteAt{20, 330};
// The mask the designer gives.
const char* const kMask = "###-###";

// A right click at a window point, pushed into SDL's queue as the user's mouse would: the
// designer's click that opens the design menu of what is there.
void PushSdlRightClick(plat::TPoint at) {
  SDL_Event e{};
  e.type = e.button.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.state = SDL_PRESSED;
  e.button.clicks = 1;
  e.button.x = at.X;
  e.button.y = at.Y;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  e.type = e.button.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

class GridDesignWindowTest : public test::ComponentsWindowTest {
 protected:
  GridDesignWindowTest() {
    ExtendModel = [this](TMetaConstructor& constructor) {
      ClientPhone = constructor.CreateAttr(Model.Client, "Телефон", 0, 0, {}, 0, 0, 0, "",
                                           PhysSingle, 10)->IDA;
    };
  }

  void SetUp() override {
    test::ComponentsWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Script.Install(
        [] {
          // What still waits once the steps are used up: an open menu, a modal dialog.
          if (plat::TPopupMenu* menu = plat::TPopupMenu::Tracking()) {
            menu->CloseMenu();
            return true;
          }
          return test::EndModalForms(-99);
        },
        true);
  }
  void TearDown() override {
    if (!Started) return;
    plat::Application().OnIdle = nullptr;
    Session()->Selection()->SetSelected(nullptr);
    Host.reset();
    test::CloseFormsAfter(Session(), 0);
    test::ComponentsWindowTest::TearDown();
  }

  // What the window shows now, also kept as a PNG for the reader of a failure.
  test::TWindowShot Shown(const std::string& step) {
    test::TWindowShot shot = test::ShownShot(*Sdl, kWidth, kHeight);
    LastPng = "/tmp/korvalenta-grid-design-" + step + ".png";
    if (!shot.Empty()) test::SaveShotPng(shot, LastPng);
    return shot;
  }
  static plat::TPoint Middle(plat::TControl* control) {
    const plat::TRect r = test::ControlScreenRect(control);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  // The screen point of a point of the list's client area.
  plat::TPoint ListPoint(plat::TPoint at) const { return Client->ClientToScreen(at); }
  // A screen rectangle of a size at a point of the list's client area.
  plat::TRect ListRect(plat::TPoint at, int width, int height) const {
    const plat::TPoint p = ListPoint(at);
    return {p.X, p.Y, p.X + width, p.Y + height};
  }
  // The words of the grid's header, column by column from left to right (each read inside its
  // column, clear of a selected column's sizing handles).
  std::vector<int> HeaderWords(const test::TWindowShot& shot) const {
    std::vector<plat::TRect> rects;
    for (TDGridEdit* column : {NameColumn, PhoneColumn}) {
      plat::TRect r = test::ControlScreenRect(column->HeaderColumn());
      r.Left += 4;
      r.Right -= 4;
      r.Top += 6;
      r.Bottom -= 6;
      rects.push_back(r);
    }
    if (rects[1].Left < rects[0].Left) std::swap(rects[0], rects[1]);
    std::vector<int> words;
    for (const plat::TRect& r : rects) {
      for (int word : test::ShotWordLengths(shot, r, 3)) words.push_back(word);
    }
    return words;
  }
  // Picks the action's item of the open design menu by the keyboard: Down to it among the items
  // the keyboard stops at, then Enter.
  static std::function<void()> MenuStep(const char* actionName) {
    return [actionName] {
      plat::TPopupMenu* menu = plat::TPopupMenu::Tracking();
      ASSERT_NE(nullptr, menu) << "no design menu is open";
      const int target = test::KeyboardStopOfAction(*menu, actionName);
      ASSERT_GE(target, 0) << actionName << " is not offered";
      for (int i = 0; i <= target; ++i) test::PushSdlKey(SDL_SCANCODE_DOWN);
      test::PushSdlKey(SDL_SCANCODE_RETURN);
    };
  }
  // A designer's right click on a point: the design menu of what is there opens, and the item of
  // the action is picked.
  void DesignClick(plat::TPoint screen, const char* actionName) {
    Script.Steps.push_back(MenuStep(actionName));
    PushSdlRightClick(screen);
    Settle();
    EXPECT_TRUE(Script.Steps.empty()) << actionName << ": the menu did not open";
    Script.Steps.clear();
  }
  // The designer's click on the list's client area, as the form hands it to the session: the
  // form is selected at that point and its design menu opens, whose item of the action is picked
  // (the steps queued before answer what the action opens).
  void FormDesignClick(plat::TPoint clientPoint, const char* actionName) {
    Script.Steps.push_front(MenuStep(actionName));
    const plat::TPoint screen = ListPoint(clientPoint);
    Session()->SelectEntity(List, screen, screen);
    Settle();
    Settle();
    EXPECT_TRUE(Script.Steps.empty()) << actionName << ": steps were left";
    Script.Steps.clear();
  }
  template <class T>
  std::vector<T*> Children(TCustomScenarioEntity& entity) const {
    std::vector<T*> found;
    for (int i = 0; i < entity.GetChildCount(); ++i) {
      if (auto* child = dynamic_cast<T*>(entity.GetChild(i))) found.push_back(child);
    }
    return found;
  }

  // The list with its grid's two columns and the name field, in design mode.
  void OpenList() {
    List = test::OpenClientList(*Session(), Model);
    ASSERT_NE(nullptr, List) << "the list form did not open";
    List->Window()->SetBounds(kListWindow.Left, kListWindow.Top,
                              kListWindow.Right - kListWindow.Left,
                              kListWindow.Bottom - kListWindow.Top);
    Client = List->Window()->GetChildHost();
    Grid = test::FormGrid(*List);
    ASSERT_NE(nullptr, Grid);
    Grid->ShowView();
    Grid->Control()->SetBounds(kListGrid.Left, kListGrid.Top, kListGrid.Right - kListGrid.Left,
                               kListGrid.Bottom - kListGrid.Top);
    NameColumn = AddColumn(new TDGridEdit(Grid), Model.ClientName);
    PhoneColumn = AddColumn(new TDGridEdit(Grid), ClientPhone);
    NameField = test::AddTextField(*List, TOMAttrAddr(Model.Client, Model.ClientName, 0),
                                   kNameBounds);
    test::RefreshList(*Grid);
    Settle();
    Session()->SetEditMode(true);
    Settle();
    ASSERT_FALSE(Session()->IsRunMode());
  }
  template <class T>
  T* AddColumn(T* column, std::int32_t attribute) {
    column->SetParentEntity(Grid);
    column->SetDataSource(Grid->DataSource());
    column->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr(Model.Client, attribute, 0)));
    column->BuildView();
    column->ShowView();
    return column;
  }

  std::int32_t ClientPhone = 0;
  test::TIdleScript Script;
  TDesignForm* List = nullptr;
  TKRCustomPanel* Client = nullptr;
  TDGrid* Grid = nullptr;
  TDGridEdit* NameColumn = nullptr;
  TDGridEdit* PhoneColumn = nullptr;
  TDEditField* NameField = nullptr;
  std::unique_ptr<TKRPropHostDialog> Host;
  std::string LastPng;
};

TEST_F(GridDesignWindowTest, ADesignerPlacesAGridMovesAColumnCopiesAFieldAndSetsTwoTemplates) {
  OpenList();
  if (HasFatalFailure()) return;
  test::TWindowShot shot = Shown("opened");
  ASSERT_FALSE(shot.Empty());
  EXPECT_EQ((std::vector<int>{3, 7}), HeaderWords(shot)) << LastPng;

  // "Телефон" one place to the left, from the column's design menu.
  DesignClick(Middle(PhoneColumn->HeaderColumn()), kColumnMoveLeftAction);
  EXPECT_EQ(0, PhoneColumn->GetIndex());
  EXPECT_EQ(0, PhoneColumn->HeaderColumn()->GetIndex());
  shot = Shown("moved");
  EXPECT_EQ((std::vector<int>{7, 3}), HeaderWords(shot)) << LastPng;

  // "Разместить сетку" on the form: the wizard offers the list's source; the designer clicks it
  // and finishes.
  const plat::TRect newGridArea = ListRect(kNewGridAt, 200, 60);
  const test::TWindowShot beforeGrid = Shown("before-grid");
  bool offered = false;
  Script.Steps.push_back([&offered] {
    auto* wizard = test::ModalFormOf<TGridPlaceDialog>();
    ASSERT_NE(nullptr, wizard) << "the wizard did not open";
    TDSListTree* tree = wizard->SourceTree();
    offered = tree->Items()->Count() == 1 && !wizard->ActionOk->Enabled();
    auto* item = dynamic_cast<TKRTreeItem*>(tree->Items()->GetItem(0));
    ASSERT_NE(nullptr, item);
    const plat::TRect row = item->RowRect();
    test::PushSdlClick(tree->ClientPanel()->ClientToScreen({row.Left + 20, (row.Top + row.Bottom) / 2}));
  });
  Script.Steps.push_back([] {
    auto* wizard = test::ModalFormOf<TGridPlaceDialog>();
    ASSERT_NE(nullptr, wizard);
    ASSERT_TRUE(wizard->ActionOk->Enabled()) << "the click chose no source";
    test::PushSdlClick(Middle(wizard->ButtonOk));
  });
  FormDesignClick(kNewGridAt, kPlaceGridAction);
  EXPECT_FALSE(Script.Stalled) << "the wizard was left waiting";
  EXPECT_TRUE(offered) << "the wizard offered not just the list source, or let finish at once";
  const std::vector<TDGrid*> grids = Children<TDGrid>(*List);
  ASSERT_EQ(2u, grids.size()) << "no grid was placed";
  TDGrid* placed = grids[1];
  EXPECT_EQ(List->DataSource(), placed->DataSource());
  ASSERT_NE(nullptr, placed->Control());
  EXPECT_NEAR(kNewGridAt.X, placed->Control()->Left(), 5);
  EXPECT_NEAR(kNewGridAt.Y, placed->Control()->Top(), 5);
  shot = Shown("placed");
  EXPECT_GT(test::ChangedPixels(beforeGrid, shot, newGridArea), 500)
      << "the new grid is not on screen\n" << LastPng;

  // Copy the new grid (the designer's selection now), paste it where the designer clicks next.
  const int gridsBefore = static_cast<int>(Children<TDGrid>(*List).size());
  DesignClick(Middle(placed->Control()), kEntityCopyAction);
  const plat::TRect pasteArea = ListRect(kPasteAt, 120, 40);
  const test::TWindowShot beforePaste = Shown("before-paste");
  FormDesignClick(kPasteAt, kEntityPasteAction);
  EXPECT_FALSE(Script.Stalled) << "the paste left a dialog waiting";
  const std::vector<TDGrid*> pasted = Children<TDGrid>(*List);
  ASSERT_EQ(gridsBefore + 1, static_cast<int>(pasted.size())) << "nothing was pasted";
  ASSERT_NE(nullptr, pasted.back()->Control());
  EXPECT_EQ(List->DataSource(), pasted.back()->DataSource());
  EXPECT_NEAR(kPasteAt.X, pasted.back()->Control()->Left(), 5);
  EXPECT_NEAR(kPasteAt.Y, pasted.back()->Control()->Top(), 5);
  shot = Shown("pasted");
  EXPECT_GT(test::ChangedPixels(beforePaste, shot, pasteArea), 100)
      << "the pasted field is not on screen\n" << LastPng;

  // The name field and the name column in the property editor panel at once: the common
  // template row; the designer switches it on and types a mask.
  Host = std::make_unique<TKRPropHostDialog>();
  Host->SetParent(App->GetMainPanel());
  Host->SetBounds(420, 200, 360, 240);
  auto* panel = new TPropEditorSimplePanel(Host.get());
  panel->RegisterAdapter(&comprops::TIOTemplPropAdapter::ClassInfo());
  Host->SetPanel(panel);
  panel->EditObjects({NameField, NameColumn});
  Host->Show();
  Settle();
  TPropRecord* row = panel->FindRow(comprops::kIOTemplPropUid);
  ASSERT_NE(nullptr, row) << "no common template row";
  auto* editor = dynamic_cast<comprops::TIOTemplListEditor*>(row->Editor);
  ASSERT_NE(nullptr, editor);
  TTemplateField* field = editor->Field();
  shot = Shown("panel");
  EXPECT_EQ((std::vector<int>{8, 1, 8}), test::ShotWordLengths(
                                             shot, test::ControlScreenRect(panel->HeaderLabel()), 3))
      << "the header does not read \"Выделено 2 объектов\"\n" << LastPng;
  EXPECT_TRUE(field->CheckBox()->Enabled());

  // The template typed into the row's field, as its editor hears it: both objects take it.
  const std::string expected = std::string("|s|") + kMask + "|";
  field->SetTemplate(expected);
  Settle();
  EXPECT_TEXT_EQ(expected, NameField->Template());
  EXPECT_TEXT_EQ(expected, NameColumn->Template());
  EXPECT_TEXT_EQ(expected, field->GetTemplate());
}

}  // namespace grid_design_window_test
}  // namespace kr
