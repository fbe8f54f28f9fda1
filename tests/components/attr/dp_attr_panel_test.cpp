// The attribute part's panel on the headless back end over the fixture's session: the two edit
// switches shown from and applied to EditMode and EditMethod by synthetic clicks, the selecting
// switch shown only with a valid edit reference, the attribute chosen in the entity dialog, the
// function list with its parameter pickers, and the refusal without a source class.
#include "components/attr/dp_attr_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/decl_attr.h"
#include "panel_input.h"
#include "runtime/base/om_value.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/setting/setting_options.h"
#include "ui/controls/button.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr::test {
namespace {

// Outgoing functions of the fixture's registry, by index.
constexpr std::intptr_t kFuncEqual = 1;        // "Равно": no parameters, a boolean result
constexpr std::intptr_t kFuncInWords = 51;     // "Прописью": no parameters, a string result
constexpr std::intptr_t kFuncUpperCase = 76;   // "Верхний регистр (аБв->АБВ)": strings only
constexpr std::intptr_t kFuncOr = 84;          // "Или": near and far parameters
constexpr std::intptr_t kFuncRangeOfTwo = 88;  // a far parameter only

class DPAttrPanelTest : public PanelInputTest {
 protected:
  void TearDown() override {
    delete Dialog;
    Dialog = nullptr;
    Parts.clear();
    Sources.clear();
    PanelInputTest::TearDown();
  }

  // A source of the class (none for 0: a source without class).
  TClDataSource* Source(std::int32_t idt) {
    Sources.push_back(Session()->CreateDataSource());
    auto* source = dynamic_cast<TClDataSource*>(Sources.back().get());
    EXPECT_NE(nullptr, source);
    if (source && idt) source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    return source;
  }
  TDPAttr* Part(TClDataSource* source, const TOMAttrAddr& address) {
    Parts.push_back(TDPAttr::CreateFor(address));
    TDPAttr* part = Parts.back().get();
    part->SetSession(Session());
    part->SetDataSource(source);
    return part;
  }
  // The panel on the part in a property host dialog on the main window (the previous one freed).
  TDPAttrPropPanel* Host(TDPAttr* part) {
    delete Dialog;
    Dialog = new TKRPropHostDialog();
    Dialog->SetParent(plat::Application().MainForm);
    Dialog->SetBounds(0, 0, 640, 580);
    auto* panel = new TDPAttrPropPanel(Dialog);
    panel->SetDataPart(part);
    Dialog->SetPanel(panel);
    return panel;
  }
  // Runs the dialog with the steps queued, then OK.
  void RunAndOk() {
    ClickStep(Dialog->ButtonOk);
    EXPECT_EQ(Dialog->ShowModal(), mrOk);
    EXPECT_FALSE(Script.Stalled);
    Script.Steps.clear();
    Script.Stalled = false;
  }

  TOMAttrAddr OrderClientName() const {
    TOMAttrAddr address(Model.Order, Model.ClientName, 0);
    address.AddStep(Model.OrderClient, 0);
    return address;
  }
  TOMAttrAddr OrderTotal() const { return TOMAttrAddr(Model.Order, Model.OrderTotal, 0); }
  TOMAttrAddr OrderClient() const { return TOMAttrAddr(Model.Order, Model.OrderClient, 0); }
  TOMAttrAddr ClientName() const { return TOMAttrAddr(Model.Client, Model.ClientName, 0); }

  static std::vector<std::intptr_t> Functions(TDPAttrPropPanel* panel) {
    std::vector<std::intptr_t> data;
    TKRTreeItemList* items = panel->FuncCombo()->GetItems();
    for (int i = 0; i < items->Count(); ++i) {
      if (auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i))) data.push_back(item->Data);
    }
    return data;
  }
  static bool Has(const std::vector<std::intptr_t>& list, std::intptr_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  }

  TKRPropHostDialog* Dialog = nullptr;
  std::vector<std::unique_ptr<TScenarioDataSource>> Sources;
  std::vector<std::unique_ptr<TDPAttr>> Parts;
};

// --- The edit switches -------------------------------------------------------------------------

// Showing checks "Разрешить редакцию значения" for a typing method and "Разрешить выбор объекта"
// for a selecting one, neither when the part is never editable; applying maps the two boxes back
// (both: find and select; neither: never editable, the method kept). An apply that changes no
// address keeps the edit reference and the selection steps.
TEST_F(DPAttrPanelTest, TwoBoxesShowAndApplyEditModeAndMethod) {
  struct Case {
    TDPEditMode Mode;
    TDPAEditMethod Method;
    bool ShownEdit, ShownSelect;
    bool Edit, Select;  // the boxes as the user leaves them
    TDPEditMode ResultMode;
    TDPAEditMethod ResultMethod;
  };
  const Case cases[] = {
      {dpemAuto, dpaeDirect, true, false, false, true, dpemAuto, dpaeSelect},
      {dpemAuto, dpaeSelect, false, true, true, true, dpemAuto, dpaeFindAndSelect},
      {dpemAuto, dpaeFindAndSelect, true, true, true, false, dpemAuto, dpaeDirect},
      {dpemAuto, dpaeSelect, false, true, false, false, dpemAlwaysOff, dpaeSelect},
      {dpemAlwaysOff, dpaeFindAndSelect, false, false, false, false, dpemAlwaysOff,
       dpaeFindAndSelect},
      {dpemAlwaysOff, dpaeDirect, false, false, true, false, dpemAuto, dpaeDirect},
      // No panel sets dpemAlwaysOn: applying gives dpemAuto.
      {dpemAlwaysOn, dpaeSelect, false, true, false, true, dpemAuto, dpaeSelect},
  };
  TClDataSource* source = Source(Model.Order);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.Mode) << " method " << int(c.Method)
                                    << " -> " << c.Edit << c.Select);
    TDPAttr* part = Part(source, OrderClientName());
    EXPECT_EQ(part->GetPropPanelClass(), &TDPAttrPropPanel::ClassInfo());
    part->SetEditMode(c.Mode);
    part->SetEditMethod(c.Method);
    auto options = std::make_unique<TSettingOptions>();
    TSettingOptions* kept = options.get();
    part->SetSelectOptions(std::move(options));
    TDPAttrPropPanel* panel = Host(part);
    bool shownEdit = false, shownSelect = false, selectVisible = false;
    Step([&] {
      shownEdit = panel->EditValueBox()->Checked();
      shownSelect = panel->SelectBox()->Checked();
      selectVisible = panel->SelectBox()->Visible();
    });
    if (c.Edit != c.ShownEdit) ClickStep(panel->EditValueBox());
    if (c.Select != c.ShownSelect) ClickStep(panel->SelectBox());
    RunAndOk();
    EXPECT_EQ(shownEdit, c.ShownEdit);
    EXPECT_EQ(shownSelect, c.ShownSelect);
    EXPECT_TRUE(selectVisible);
    EXPECT_EQ(part->EditMode(), c.ResultMode);
    EXPECT_EQ(part->GetEditMethod(), c.ResultMethod);
    ASSERT_NE(part->GetEditRefAddr(), nullptr);
    EXPECT_TRUE(part->GetEditRefAddr()->IsEqualTo(OrderClient()));
    EXPECT_EQ(part->GetSelectOptions(), kept) << "the selection steps are not dropped";
  }
}

// The three other switches go both ways.
TEST_F(DPAttrPanelTest, OtherSwitchesShowAndApply) {
  TDPAttr* part = Part(Source(Model.Order), OrderTotal());
  part->SetAutoApply(true);
  part->SetDirectEdit(false);
  part->SetApplyUnchanged(false);
  TDPAttrPropPanel* panel = Host(part);
  std::vector<bool> shown;
  Step([&] {
    for (TKRCheckBox* box : {panel->AutoApplyBox(), panel->DirectEditBox(), panel->ApplyUnchangedBox()})
      shown.push_back(box->Checked());
  });
  ClickStep(panel->AutoApplyBox());
  ClickStep(panel->DirectEditBox());
  ClickStep(panel->ApplyUnchangedBox());
  RunAndOk();
  EXPECT_EQ(shown, (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(part->GetAutoApply());
  EXPECT_TRUE(part->GetDirectEdit());
  EXPECT_FALSE(part->AutoModify()) << "direct edit writes without a modification";
  EXPECT_TRUE(part->GetApplyUnchanged());
}

// --- The pickers -------------------------------------------------------------------------------

// "Разрешить выбор объекта" is there only with a valid edit reference; an attribute chosen in
// the entity dialog brings its default edit reference (none for a number, the reference itself
// for a reference) and drops the function; OK writes both addresses.
TEST_F(DPAttrPanelTest, AttributeChosenInTheDialogBringsItsEditReference) {
  TDPAttrPropPanel* plain = Host(Part(Source(Model.Client), ClientName()));
  plain->LoadValues();
  EXPECT_FALSE(plain->SelectBox()->Visible());

  TDPAttr* part = Part(Source(Model.Order), OrderClientName());
  part->SetOutFunc(static_cast<std::int32_t>(kFuncUpperCase));
  TDPAttrPropPanel* panel = Host(part);
  // Picks the attribute in the dialog that a click on the picker opens, then clicks OK.
  auto pick = [&](TKREdit* picker, const TOMAttrAddr& wanted) {
    ClickStep(picker);
    Step([this, wanted] {
      TOMSelectEntityDialog* dialog = nullptr;
      for (TKRCustomPanel* p : PanelRegistry()) {
        if (auto* d = dynamic_cast<TOMSelectEntityDialog*>(p); d && d->IsModal()) dialog = d;
      }
      ASSERT_NE(dialog, nullptr);
      TKRTreeItemList* items = dialog->Tree()->Items();
      for (int i = 0; i < items->Count(); ++i) {
        auto* address = dynamic_cast<TOMAttrAddr*>(ControlEntityAddr(items->GetItem(i)));
        if (address && address->IsEqualTo(wanted)) {
          dialog->Tree()->SelectItem(items->GetItem(i));
          ClickNow(Centre(dialog->ButtonOk));
          return;
        }
      }
      ADD_FAILURE() << "no item " << Utf8(AttrPathText(&wanted));
    });
  };
  bool selectAtStart = false, selectOnTotal = true;
  std::string totalText, totalRef, funcOnTotal;
  Step([&] { selectAtStart = panel->SelectBox()->Visible(); });
  pick(panel->AttrEdit(), OrderTotal());
  Step([&] {
    selectOnTotal = panel->SelectBox()->Visible();
    totalText = panel->AttrEdit()->Text().Text();
    totalRef = panel->EditRefEdit()->Text().Text();
    funcOnTotal = panel->FuncCombo()->GetText();
  });
  pick(panel->AttrEdit(), OrderClient());
  RunAndOk();
  EXPECT_TRUE(selectAtStart);
  EXPECT_FALSE(selectOnTotal);
  EXPECT_TEXT_EQ(totalText, "Сумма");
  EXPECT_TEXT_EQ(totalRef, "");
  EXPECT_TEXT_EQ(funcOnTotal, kNoFunction);
  ASSERT_NE(part->GetAttrAddr(), nullptr);
  EXPECT_TRUE(part->GetAttrAddr()->IsEqualTo(OrderClient()));
  ASSERT_NE(part->GetEditRefAddr(), nullptr);
  EXPECT_TRUE(part->GetEditRefAddr()->IsEqualTo(OrderClient()));
  EXPECT_EQ(part->GetOutFunc(), 0);
}

// Without a source, or with a source without class, the pickers refuse with the message.
TEST_F(DPAttrPanelTest, PickersRefuseWithoutASourceClass) {
  struct Case {
    const char* Name;
    bool WithSource;
    bool Attr;
  };
  const Case cases[] = {{"no source, attribute", false, true},
                        {"no source, edit reference", false, false},
                        {"source without class, attribute", true, true},
                        {"source without class, edit reference", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDPAttr* part = Part(c.WithSource ? Source(0) : nullptr, OrderTotal());
    TDPAttrPropPanel* panel = Host(part);
    panel->LoadValues();
    EXPECT_THROW_MSG(c.Attr ? panel->ChooseAttr() : panel->ChooseEditRef(), plat::Exception, kNoSourceClass);
    EXPECT_EQ(RunningBox(), nullptr);
    EXPECT_TRUE(panel->AttrAddr()->IsEqualTo(OrderTotal()));
  }
}

// --- The function ------------------------------------------------------------------------------

// The list starts with "[Нет функции]" and offers the functions of the attribute's type only,
// and of those only the ones whose result the owning field accepts.
TEST_F(DPAttrPanelTest, FunctionListOffersWhatAppliesAndWhatTheFieldShows) {
  TOMAttr* name = OMGlobal().AttrByAddr(ClientName());
  ASSERT_NE(name, nullptr);
  const TClass stringClass = ValueClassOf(name->Attr->ValueType());
  struct Case {
    const char* Name;
    TOMAttrAddr Address;
    bool StringsOnly;
    std::vector<std::intptr_t> Offered, NotOffered;
  };
  const Case cases[] = {
      {"a number", OrderTotal(), false, {kFuncEqual, kFuncInWords, kFuncOr}, {kFuncUpperCase}},
      {"a string", ClientName(), false, {kFuncEqual, kFuncUpperCase}, {kFuncInWords}},
      {"a number in a text-only field", OrderTotal(), true, {kFuncInWords}, {kFuncEqual}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDPAttr* part = Part(Source(c.Address.IDT), c.Address);
    if (c.StringsOnly) {
      part->ValueTypeFilter = [stringClass](const TDPValueType& type) {
        return type.AtomClass == stringClass;
      };
    }
    TDPAttrPropPanel* panel = Host(part);
    panel->LoadValues();
    const std::vector<std::intptr_t> offered = Functions(panel);
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), 0);
    TKRTreeItem* first = dynamic_cast<TKRTreeItem*>(panel->FuncCombo()->GetItems()->GetItem(0));
    EXPECT_TEXT_EQ(first->Text(), "[Нет функции]");
    for (std::intptr_t f : c.Offered) EXPECT_TRUE(Has(offered, f)) << f;
    for (std::intptr_t f : c.NotOffered) EXPECT_FALSE(Has(offered, f)) << f;
  }

  // A stored function the list would not offer stays chosen and is kept by an apply.
  TDPAttr* part = Part(Source(Model.Order), OrderTotal());
  part->SetOutFunc(static_cast<std::int32_t>(kFuncUpperCase));
  TDPAttrPropPanel* panel = Host(part);
  panel->LoadValues();
  EXPECT_EQ(panel->FuncCombo()->GetSelectedData(), kFuncUpperCase);
  panel->ApplyValues();
  EXPECT_EQ(part->GetOutFunc(), kFuncUpperCase);
}

// The parameter pickers are there only for the parameters the chosen function declares, with
// the label "caption (type)"; OK writes the function and the parameter parsed from its text,
// and showing again gives the text back.
TEST_F(DPAttrPanelTest, ParameterPickersFollowTheChosenFunction) {
  TDPAttr* part = Part(Source(Model.Order), OrderTotal());
  TDPAttrPropPanel* panel = Host(part);
  struct Seen {
    bool Near, Far;
    std::string NearLabel, FarLabel;
  };
  std::vector<Seen> seen;
  auto look = [&] {
    Step([&] {
      seen.push_back({panel->NearParamEdit()->Visible(), panel->FarParamEdit()->Visible(),
                      panel->NearParamLabel()->Text().Text(), panel->FarParamLabel()->Text().Text()});
    });
  };
  look();
  ChooseSteps(panel->FuncCombo(), kFuncRangeOfTwo);
  look();
  ChooseSteps(panel->FuncCombo(), kFuncInWords);
  look();
  ChooseSteps(panel->FuncCombo(), kFuncOr);
  look();
  TypeSteps(panel->NearParamEdit(), "5");
  RunAndOk();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen[0].Near);
  EXPECT_FALSE(seen[0].Far);
  EXPECT_FALSE(seen[1].Near);
  EXPECT_TRUE(seen[1].Far);
  EXPECT_FALSE(seen[2].Near);
  EXPECT_FALSE(seen[2].Far);
  EXPECT_TRUE(seen[3].Near);
  EXPECT_TRUE(seen[3].Far);
  EXPECT_TEXT_EQ(seen[1].FarLabel, "Значение2 (Числовые типы)");
  EXPECT_TEXT_EQ(seen[3].NearLabel, "Значение, если НЕТ (Числовые типы)");
  EXPECT_TEXT_EQ(seen[3].FarLabel, "Условие (Числовые типы)");

  EXPECT_EQ(part->GetOutFunc(), kFuncOr);
  auto* near = dynamic_cast<const TOMValue*>(part->GetOutFuncNearParam());
  ASSERT_NE(near, nullptr);
  EXPECT_TEXT_EQ(TCustomVal::GetText(near->GetVal()), "5");
  EXPECT_EQ(part->GetOutFuncFarParam(), nullptr) << "an empty picker gives no value";
  panel->LoadValues();
  EXPECT_TEXT_EQ(panel->NearParamEdit()->Text().Text(), "5");
  EXPECT_EQ(panel->FuncCombo()->GetSelectedData(), kFuncOr);
}

// A parameter text its type does not take refuses the apply and leaves the part as it was.
TEST_F(DPAttrPanelTest, BadParameterTextRefusesBeforeAnythingChanges) {
  TDPAttr* part = Part(Source(Model.Order), OrderTotal());
  TDPAttrPropPanel* panel = Host(part);
  panel->LoadValues();
  panel->FuncCombo()->SelectByData(kFuncOr);
  panel->NearParamEdit()->SetTextSilently("не число");
  panel->EditValueBox()->SetChecked(false);
  EXPECT_THROW(panel->ApplyValues(), std::exception);
  EXPECT_EQ(part->GetOutFunc(), 0);
  EXPECT_EQ(part->EditMode(), dpemAuto);
}

}  // namespace
}  // namespace kr::test
