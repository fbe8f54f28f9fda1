// The designer's property pages of the grid fixture's grid and columns: which pages each entity
// lists, the row height (a new one becoming the next grid's, a refused one writing nothing after
// it), the create/modify page with its path button and the designer's form-options panel, a
// column's template and switches, its sorting group, and the text-look page.
#include "components/grid/grid_panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr_panel.h"
#include "components/data/modal_caller.h"
#include "datasources/base/ds_sorting.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "grid_fixture.h"
#include "platform/exception.h"
#include "runtime/omui/om_dialogs.h"
#include "storage/forms/form_load_options.h"
#include "runtime/omui/om_tree_managers.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"

namespace kr {
namespace grid_panels_test {

// The designer's form-options panel, as the hook makes it: it counts its applies.
class TTestOptionsPanel : public TKRPropPanelCustom {
 public:
  using TKRPropPanelCustom::TKRPropPanelCustom;
  void ApplyValues() override { ++Applied; }
  int Applied = 0;
};

class GridPanelsTest : public test::GridTest {
 protected:
  void SetUp() override {
    test::GridTest::SetUp();
    if (HasFatalFailure()) return;
    Session()->SetEditMode(true);
    Run();
  }

  // The stored default row height; 0 when none is stored.
  static std::int32_t StoredRowHeight() {
    TConfigStore store(kGridConfigStore);
    PConstCell cell = store.ReadCell(kGridDefaultRowHeightKey);
    return cell && CellKind(cell) == kCellInt ? static_cast<std::int32_t>(CellToInteger(cell)) : 0;
  }
  static bool Lists(const std::vector<TClass>& classes, const char* name) {
    return std::any_of(classes.begin(), classes.end(),
                       [name](TClass c) { return c->ClassName() == name; });
  }
};

// The grid lists its two pages; every column kind its own column page instead of the field page;
// only the text columns the text-look page.
TEST_F(GridPanelsTest, EachEntityListsItsPages) {
  std::vector<TClass> classes;
  Grid->GetPropPanelClasses(classes);
  EXPECT_TRUE(Lists(classes, "TGridPropsPanel"));
  EXPECT_TRUE(Lists(classes, "TGridFormsPanel"));
  struct TCase {
    const char* Name;
    TDGridColumn* Column;
    bool TextLook;
  };
  for (const TCase& c : {TCase{"a text column", NumberColumn, true},
                         TCase{"a check column", ActiveColumn, false}}) {
    SCOPED_TRACE(c.Name);
    classes.clear();
    c.Column->GetPropPanelClasses(classes);
    ASSERT_FALSE(classes.empty());
    EXPECT_EQ(&TDGridColumnPropPanel::ClassInfo(), classes.front());
    EXPECT_FALSE(Lists(classes, "TDataFieldPropPanel"));
    EXPECT_EQ(c.TextLook, Lists(classes, "TGridEditTextPropsPanel"));
  }
}

// An applied row height is the grid's and the one every grid made later starts with, on any
// form.
TEST_F(GridPanelsTest, AnAppliedRowHeightBecomesTheNextGridsOnAnyForm) {
  TGridPropsPanel panel;
  panel.SetEntity(Grid);
  panel.LoadValues();
  EXPECT_TEXT_EQ(std::to_string(Ctrl()->RowHeight()), panel.RowHeightEdit()->Text().Text());
  EXPECT_TRUE(panel.HeaderCheck()->Checked());
  panel.HeaderCheck()->SetChecked(false);
  panel.SlaveListCheck()->SetChecked(true);
  panel.RowHeightEdit()->SetTextSilently("27");
  panel.ApplyValues();
  EXPECT_EQ(27, Ctrl()->RowHeight());
  EXPECT_FALSE(Ctrl()->HeaderVisible());
  EXPECT_TRUE(Grid->DefineSlaveList());
  EXPECT_EQ(27, StoredRowHeight());

  TDesignForm* card = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
  Run();
  ASSERT_NE(nullptr, card);
  auto* next = new TDGrid(card);
  next->SetParentEntity(card);
  next->SetSession(Session());
  next->BuildView();
  ASSERT_NE(nullptr, next->Control());
  EXPECT_EQ(27, next->Control()->RowHeight());
}

// A row height that is no integer, or one the cell grid does not keep, is refused with the
// conversion error; the look switches before it are applied, nothing after it is.
TEST_F(GridPanelsTest, ARefusedRowHeightWritesNothingAfterIt) {
  TGridPropsPanel panel;
  panel.SetEntity(Grid);
  panel.RowHeightEdit()->SetTextSilently("23");
  panel.ApplyValues();
  ASSERT_EQ(23, StoredRowHeight());
  struct TCase {
    const char* Text;
    bool Accepted;
  };
  const TCase cases[] = {
      {"abc", false}, {"", false},      {"12.5", false}, {"0", false},
      {"-3", false},  {"10001", false}, {"99999999999", false},
      {"1", true},    {"10000", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Grid->SetDefineSlaveList(false);
    Ctrl()->SetRowHeight(23);
    Ctrl()->SetDrawLines(true);
    panel.LoadValues();
    panel.LinesCheck()->SetChecked(false);
    panel.SlaveListCheck()->SetChecked(true);
    panel.RowHeightEdit()->SetTextSilently(c.Text);
    if (c.Accepted) {
      EXPECT_NO_THROW(panel.ApplyValues());
    } else {
      EXPECT_THROW(panel.ApplyValues(), plat::EConvertError);
    }
    EXPECT_FALSE(Ctrl()->DrawLines()) << "applied before the height";
    const std::int32_t height = c.Accepted ? std::stoi(c.Text) : 23;
    EXPECT_EQ(height, Ctrl()->RowHeight());
    EXPECT_EQ(height, StoredRowHeight());
    EXPECT_EQ(c.Accepted, Grid->DefineSlaveList());
    if (c.Accepted) {
      // Back to the height the next cases expect in the store.
      panel.RowHeightEdit()->SetTextSilently("23");
      panel.ApplyValues();
    }
  }
}

// The path button clears a path that is set and chooses one from the source's class otherwise;
// a source without a class (or no source) is refused before any dialog opens.
TEST_F(GridPanelsTest, TheModifyPathNeedsTheSourcesClass) {
  TGridFormsPanel panel;
  panel.SetEntity(Grid);
  Grid->SetModifyPath(std::make_unique<TOMAttrAddr>(NameAddr()));
  panel.LoadValues();
  ASSERT_NE(nullptr, panel.EditedModifyPath());
  panel.ModifyPathButtonClick();
  EXPECT_EQ(nullptr, panel.EditedModifyPath()) << "a set path is cleared";
  EXPECT_NE(nullptr, Grid->ModifyPath()) << "until the page is applied";
  panel.ApplyValues();
  EXPECT_EQ(nullptr, Grid->ModifyPath());

  // Without a path the chooser opens on the source's class with the path options.
  std::uint32_t options = 0;
  std::int32_t root = 0;
  Step([&] {
    for (TKRCustomPanel* shown : PanelRegistry()) {
      auto* dialog = dynamic_cast<TOMSelectEntityDialog*>(shown);
      if (!dialog || !dialog->IsModal()) continue;
      options = dialog->Manager()->Options;
      auto* rootAddr = dynamic_cast<const TOMTypeAddr*>(dialog->Manager()->RootAddr());
      root = rootAddr ? rootAddr->IDT : -1;
      dialog->ActionCancel->Execute();
    }
  });
  panel.ModifyPathButtonClick();
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(kGridModifyPathTreeOptions, options);
  EXPECT_EQ(Model.Client, root);
  EXPECT_EQ(nullptr, panel.EditedModifyPath()) << "cancelled";

  auto* classless = dynamic_cast<TClDataSource*>(Form->AddDataSource(true));
  ASSERT_NE(nullptr, classless);
  for (TScenarioDataSource* source : {static_cast<TScenarioDataSource*>(classless),
                                      static_cast<TScenarioDataSource*>(nullptr)}) {
    SCOPED_TRACE(source ? "a source without a class" : "no source");
    Grid->SetDataSource(source);
    panel.LoadValues();
    EXPECT_THROW_MSG(panel.ModifyPathButtonClick(), Exception, kNoSourceClass);
    EXPECT_EQ(nullptr, panel.EditedModifyPath());
  }
  Grid->SetDataSource(Source);
}

// The modes, the delete switch and the path are written when applied; the designer's options
// panel appears only with its hook, on the grid's options made for the source's class, and is
// applied with the page.
TEST_F(GridPanelsTest, TheCreateModifyPageWritesItsChoicesAndHostsTheOptionsPanel) {
  for (bool hooked : {false, true}) {
    SCOPED_TRACE(hooked ? "with the designer's options panel" : "without it");
    TComponentsServices services = plat::ServicePart<TComponentsServices>();
    TFormLoadOptions* given = nullptr;
    int mode = 0;
    services.MakeFormOptionsPanel = nullptr;
    if (hooked) {
      services.MakeFormOptionsPanel = [&](plat::TComponent* owner, TFormLoadOptions* options,
                                          int kind) -> TKRPropPanelCustom* {
        given = options;
        mode = kind;
        return new TTestOptionsPanel(owner);
      };
    }
    plat::TScopedEngineServices installed(plat::EngineServices().With(services));
    Grid->SetFormOptions(nullptr);
    Grid->SetCreateMode(gmmInternal);
    Grid->SetModifyMode(gmmInternal);
    Grid->SetDeleteDisabled(false);
    TGridFormsPanel panel;
    panel.SetEntity(Grid);
    panel.LoadValues();
    EXPECT_EQ(gmmInternal, panel.CreateModeCombo()->GetSelectedData());
    EXPECT_TRUE(panel.DeleteCheck()->Checked());
    ASSERT_EQ(hooked, panel.OptionsPanel() != nullptr);
    if (hooked) {
      EXPECT_EQ(3, mode) << "a reference with creation";
      ASSERT_NE(nullptr, Grid->FormOptions()) << "made for the source's class";
      EXPECT_EQ(Grid->FormOptions(), given);
    } else {
      EXPECT_EQ(nullptr, Grid->FormOptions()) << "no options made for nothing";
    }
    panel.CreateModeCombo()->SelectByData(gmmForm);
    panel.ModifyModeCombo()->SelectByData(gmmNone);
    panel.DeleteCheck()->SetChecked(false);
    panel.ApplyValues();
    EXPECT_EQ(gmmForm, Grid->CreateMode());
    EXPECT_EQ(gmmNone, Grid->ModifyMode());
    EXPECT_TRUE(Grid->DeleteDisabled());
    if (hooked) EXPECT_EQ(1, dynamic_cast<TTestOptionsPanel*>(panel.OptionsPanel())->Applied);
  }
}

// The template field follows the column's value kind; the two switches belong to text columns
// only.
TEST_F(GridPanelsTest, TheColumnPageWritesTheTemplateAndTheTextColumnsSwitches) {
  struct TCase {
    const char* Name;
    TDGridColumn* Column;
    int Kind;
    bool Switches;
  };
  for (const TCase& c : {TCase{"a text column", NameColumn, 1, true},
                         TCase{"a number column", NumberColumn, 2, true},
                         TCase{"a check column", ActiveColumn, 0, false}}) {
    SCOPED_TRACE(c.Name);
    TDGridColumnPropPanel panel;
    panel.SetEntity(c.Column);
    panel.LoadValues();
    EXPECT_EQ(c.Kind, panel.TemplateField()->Kind());
    EXPECT_EQ(c.Switches, panel.HideZeroCheck()->Visible());
    EXPECT_EQ(c.Switches, panel.AutoSelectCheck()->Visible());
    if (!c.Switches) continue;
    auto* edit = dynamic_cast<TDGridEdit*>(c.Column);
    ASSERT_NE(nullptr, edit);
    EXPECT_TRUE(panel.AutoSelectCheck()->Checked());
    panel.TemplateField()->SetTemplate(c.Kind == 2 ? "|n|0.00|" : "|s|>|");
    panel.HideZeroCheck()->SetChecked(true);
    panel.AutoSelectCheck()->SetChecked(false);
    panel.ApplyValues();
    EXPECT_TEXT_EQ(panel.TemplateField()->GetTemplate(), edit->Template());
    EXPECT_FALSE(edit->Template().empty());
    EXPECT_TRUE(edit->HideZeroValue());
    EXPECT_TRUE(edit->DenyAutoSelect());
  }
}

// The sorting group: "sortable" includes or excludes the column's attribute; "default" makes it
// the default sorting attribute or clears it, and changes nothing when the state already holds.
TEST_F(GridPanelsTest, TheSortingGroupChangesOnlyWhatDiffers) {
  TDSSortingProps& sorting = Source->SortingProps();
  enum TDefault { kNone, kThis, kOther };
  struct TCase {
    const char* Name;
    bool Listed;
    TDefault Default;
    bool SortableBox, DefaultBox;
    bool ListedAfter;
    TDefault DefaultAfter;
    bool SameDefault;  // the default attribute is the very same object afterwards
  };
  const TCase cases[] = {
      {"default on for the default column", true, kThis, true, true, true, kThis, true},
      {"default off for a column that is not the default", true, kOther, true, false, true,
       kOther, true},
      {"default on for another column's default", true, kOther, true, true, true, kThis, false},
      {"default on without a default", false, kNone, false, true, false, kThis, false},
      {"default off for the default column", true, kThis, true, false, true, kNone, false},
      {"sortable on", false, kNone, true, false, true, kNone, true},
      {"sortable off", true, kNone, false, false, false, kNone, true},
  };
  const TOMAttrAddr name = NameAddr();
  const TOMAttrAddr number = NumberAddr();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    sorting.Clear();
    if (c.Listed) sorting.AddSortAttr(std::make_unique<TOMAttrAddr>(name));
    if (c.Default != kNone) {
      sorting.SetDefSortingAttr(std::make_unique<TOMAttrAddr>(c.Default == kThis ? name : number));
    }
    const TOMAttrAddr* defaultBefore = sorting.DefSortingAttr();
    TDGridColumnPropPanel panel;
    panel.SetEntity(NameColumn);
    panel.LoadValues();
    EXPECT_TRUE(panel.SortableCheck()->Enabled());
    EXPECT_TRUE(panel.DefaultSortCheck()->Enabled());
    EXPECT_EQ(c.Listed, panel.SortableCheck()->Checked());
    EXPECT_EQ(c.Default == kThis, panel.DefaultSortCheck()->Checked());
    panel.SortableCheck()->SetChecked(c.SortableBox);
    panel.DefaultSortCheck()->SetChecked(c.DefaultBox);
    panel.ApplyValues();
    EXPECT_EQ(c.ListedAfter, sorting.IsSortAttr(&name));
    EXPECT_EQ(c.ListedAfter ? 1 : 0, sorting.GetCount()) << "listed once at most";
    const TOMAttrAddr* defaultAfter = sorting.DefSortingAttr();
    switch (c.DefaultAfter) {
      case kNone: EXPECT_EQ(nullptr, defaultAfter); break;
      case kThis: ASSERT_NE(nullptr, defaultAfter); EXPECT_TRUE(defaultAfter->IsEqualTo(name)); break;
      case kOther: ASSERT_NE(nullptr, defaultAfter); EXPECT_TRUE(defaultAfter->IsEqualTo(number)); break;
    }
    if (c.SameDefault) {
      EXPECT_EQ(defaultBefore, defaultAfter);
    }
  }

  // A column without an attribute part: the group is disabled and applying leaves the sorting.
  sorting.Clear();
  auto* bare = new TDGridEdit(Form);
  bare->SetDataSource(Source);
  TDGridColumnPropPanel panel;
  panel.SetEntity(bare);
  panel.LoadValues();
  EXPECT_FALSE(panel.SortableCheck()->Enabled());
  EXPECT_FALSE(panel.DefaultSortCheck()->Enabled());
  panel.SortableCheck()->SetChecked(true);
  panel.DefaultSortCheck()->SetChecked(true);
  panel.ApplyValues();
  EXPECT_EQ(0, sorting.GetCount());
  EXPECT_EQ(nullptr, sorting.DefSortingAttr());
}

// The text-look page shows the designer's selectors only with its hook; they work on a copy of
// the column's text options, which goes back only when the page is applied.
TEST_F(GridPanelsTest, TheTextLookPageEditsACopyOfTheTextOptions) {
  for (bool hooked : {false, true}) {
    SCOPED_TRACE(hooked ? "with the designer's selectors" : "without them");
    TComponentsServices services = plat::ServicePart<TComponentsServices>();
    std::vector<std::pair<TKRTextContainer*, bool>> made;
    services.MakeTextLookSelectors = nullptr;
    if (hooked) {
      services.MakeTextLookSelectors = [&](plat::TComponent*, TKRTextContainer& text,
                                           bool withText) { made.push_back({&text, withText}); };
    }
    plat::TScopedEngineServices installed(plat::EngineServices().With(services));
    TGridEditTextPropsPanel panel;
    EXPECT_EQ(hooked, panel.LookGroup() != nullptr);
    if (hooked) {
      ASSERT_EQ(1u, made.size());
      EXPECT_EQ(&panel.WorkText(), made[0].first);
      EXPECT_FALSE(made[0].second) << "a column's cells have no text of their own to choose";
    }
    NumberColumn->TextOptions().SetTextStyle(tsHorizAlignRight);
    panel.SetEntity(NumberColumn);
    panel.LoadValues();
    EXPECT_EQ(tsHorizAlignRight, panel.WorkText().TextStyle());
    panel.WorkText().SetTextStyle(tsHorizAlignCenter);
    EXPECT_EQ(tsHorizAlignRight, NumberColumn->TextOptions().TextStyle()) << "not yet applied";
    panel.ApplyValues();
    EXPECT_EQ(tsHorizAlignCenter, NumberColumn->TextOptions().TextStyle());
  }
}

}  // namespace grid_panels_test
}  // namespace kr
