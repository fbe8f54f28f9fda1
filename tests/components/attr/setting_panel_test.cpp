// The settings of a reference selection over the fixture's model, driven by synthetic input: the
// tree of reachable classes by depth, the route, the options collected on apply and reused when
// shown again, and the form chooser that an upper folder provides.
//
// The fixture's model grows here: a relation "Группа" of a client to a group, and "Покупатель"
// of an order, a client reference filled directly from the order's "Клиент" (the alternative
// route to a client).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/attr/setting_panel.h"
#include "components/base/components_services.h"
#include "components_fixture.h"
#include "foundation/base/utils.h"
#include "metadata/model/func_point.h"
#include "platform/engine_services.h"
#include "platform/gui/keys.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/desktop.h"
#include "ui/controls/image_panel.h"
#include "ui/extctrls/tool_bar.h"

namespace kr {
namespace {

// The form chooser of the tests: it remembers the class and the form it was told, and the test
// chooses a form through Choose.
class TTestFormChooser : public TFormChooser {
 public:
  explicit TTestFormChooser(plat::TComponent* owner) : FPanel(new TKRPanel(owner)) {}
  TKRCustomPanel* Control() const override { return FPanel; }
  void SetTypeAddr(const TOMTypeAddr* classAddr) override { Class = CloneOMAddr(classAddr); }
  void SelectForm(const TOMFormAddr* form) override { Shown = CloneOMAddr(form); }
  std::unique_ptr<TOMFormAddr> GetSelectedForm() const override { return CloneOMAddr(Shown.get()); }
  void Choose(const TOMFormAddr& form) {
    Shown = CloneOMAddr(&form);
    if (OnChange) OnChange();
  }
  std::unique_ptr<TOMTypeAddr> Class;
  std::unique_ptr<TOMFormAddr> Shown;

 private:
  TKRPanel* FPanel;
};

class SettingPanelTest : public test::ComponentsTest {
 protected:
  void SetUp() override {
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    OMGlobal().BeginUpdate();
    TMetaConstructor& constructor = *GetCurrentMetaConstructor();
    TDeclaration& decl = *constructor.GetDeclaration();
    ClientGroup = constructor.CreateRelationEnd(decl.TypeByIDT(Model.Client), 0, 0, 0, 0, 1, 0,
                                                rkSingle, "Клиенты", "Группа",
                                                decl.TypeByIDT(Model.Group))->IDA;
    Buyer = constructor.CreateAttr(Model.Order, "Покупатель", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                                   Model.Client)->IDA;
    constructor.CreateConnection(0, Model.Order, fkCalc, nullptr, nullptr, 0, 0, 0,
                                 Model.OrderClient, 0, 1, 0, Buyer);
    constructor.SetAttrFunc(Model.Order, Buyer, fkCalc, "TInFunc_Direct");
    OMGlobal().EndUpdate();
  }
  void TearDown() override {
    // The panel first: the dialog frees its children.
    Panel.reset();
    Dialog.reset();
    Chooser.reset();
    test::ComponentsTest::TearDown();
  }

  // The panel for the reference with the options, shown in a host dialog.
  TSettingPropPanel* Show(std::unique_ptr<TOMAttrAddr> ref,
                          std::unique_ptr<TSettingOptions> options = nullptr) {
    Panel = std::make_unique<TSettingPropPanel>();
    Panel->SetRefAddr(std::move(ref));
    Panel->SetOptions(std::move(options));
    Dialog = std::make_unique<TKRPropHostDialog>();
    Dialog->SetPanel(Panel.get());
    Dialog->SetBounds(10, 10, 500, 560);
    Dialog->ShowOnScreen(false);
    Dialog->Show();
    Run();
    return Panel.get();
  }
  // The nodes depth first.
  std::vector<TKRCustomTreeItem*> Nodes() const {
    std::vector<TKRCustomTreeItem*> nodes;
    TKRTreeItemList* roots = Panel->Tree()->Items();
    for (TKRCustomTreeItem* item = roots->Count() ? roots->GetItem(0) : nullptr; item;
         item = item->NextItem())
      nodes.push_back(item);
    return nodes;
  }
  // The tree, a line per node ending in "|": two blanks per level, the caption, "*" when on
  // the route.
  std::string Lines() const {
    std::string lines;
    for (TKRCustomTreeItem* item : Nodes()) {
      lines += std::string(static_cast<std::size_t>(item->Level()) * 2, ' ') +
               static_cast<TKRTreeItem*>(item)->Text() +
               (TSettingPropPanel::NodeMarked(item) ? "*" : "") + "|";
    }
    return lines;
  }
  // A click on the node (twice: a double click).
  void ClickNode(TKRCustomTreeItem* item, int clicks = 1) {
    TKRTree* tree = Panel->Tree();
    item->ExpandParents();
    tree->MakeItemVisible(item);
    Run();
    const plat::TRect rect = tree->ItemDisplayRect(item);
    const plat::TPoint point =
        tree->ClientPanel()->ClientToScreen({rect.Left + 30, (rect.Top + rect.Bottom) / 2});
    for (int i = 0; i < clicks; ++i) Backend->Click(point);
    Run();
  }
  void ClickControl(plat::TControl* control) {
    Backend->Click(control->ClientToScreen({control->Width() / 2, control->Height() / 2}));
    Run();
  }
  // The options as "class/attribute owner.attribute" lines, with the form of each choice.
  static std::vector<std::string> Texts(const TSettingOptions& options) {
    std::vector<std::string> texts;
    for (int i = 0; i < options.GetCount(); ++i) {
      const TSettingOption* option = options.GetOption(i);
      std::string text = std::to_string(option->ClassAddr()->IDT) + "/" +
                         std::to_string(option->Value()->IDT) + "." +
                         std::to_string(option->Value()->IDA) + (option->Used ? "" : " unused");
      for (int f = 0; f < option->GetFormCount(); ++f) {
        const TOMFormAddr* form = option->GetForm(f)->FormAddr();
        text += " form " + (form ? GuidToString(form->FormGUID) : std::string("none"));
      }
      texts.push_back(text);
    }
    return texts;
  }
  std::string Step(std::int32_t idt, std::int32_t ownerIdt, std::int32_t ida) const {
    return std::to_string(idt) + "/" + std::to_string(ownerIdt) + "." + std::to_string(ida);
  }
  static std::unique_ptr<TSettingOption> Option(std::int32_t idt, std::int32_t ownerIdt,
                                                std::int32_t ida, const TOMFormAddr* form) {
    auto option = std::make_unique<TSettingOption>();
    option->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    option->SetValue(std::make_unique<TOMAttrAddr>(ownerIdt, ida, 0));
    option->Used = true;
    if (form) {
      auto choice = std::make_unique<TSettingForm>();
      choice->SetClass(std::make_unique<TOMTypeAddr>(idt));
      choice->SetForm(CloneOMAddr(form));
      option->AddForm(std::move(choice));
    }
    return option;
  }
  // The form chooser hook for the rest of the test.
  void InstallChooser() {
    TComponentsServices part = plat::ServicePart<TComponentsServices>();
    part.MakeFormChooser = [this](plat::TComponent* owner, int viewKind) {
      ChooserKind = viewKind;
      auto chooser = std::make_unique<TTestFormChooser>(owner);
      MadeChooser = chooser.get();
      return std::unique_ptr<TFormChooser>(std::move(chooser));
    };
    Chooser.emplace(plat::EngineServices().With(part));
  }

  std::int32_t ClientGroup = 0, Buyer = 0;
  std::unique_ptr<TSettingPropPanel> Panel;
  std::unique_ptr<TKRPropHostDialog> Dialog;
  std::optional<plat::TScopedEngineServices> Chooser;
  TTestFormChooser* MadeChooser = nullptr;
  int ChooserKind = -1;
};

// The roots are the reference's class and the class of each attribute that fills it directly;
// under a class its outgoing relations (not the one to the superobject) down to the depth, which
// the spin edit changes (and the tree follows).
TEST_F(SettingPanelTest, TheTreeFollowsTheReferenceAndTheDepth) {
  struct TCase {
    const char* Name;
    std::int32_t Owner, Attr;
    int Clicks;  // on the depth's up (positive) or down (negative) button
    const char* Lines;
  };
  const std::vector<TCase> cases = {
      {"client of an order", Model.Order, Model.OrderClient, 0, "Клиент|  Группа|    Группа|"},
      {"depth 2", Model.Order, Model.OrderClient, -1, "Клиент|  Группа|"},
      {"depth 1 at least", Model.Order, Model.OrderClient, -5, "Клиент|"},
      {"depth 4", Model.Group, Model.GroupParent, 1,
       "Группа|  Группа|    Группа|      Группа|"},
      {"not a reference", Model.Order, Model.OrderTotal, 0, ""},
      {"buyer and its direct source", Model.Order, Buyer, -1, "Клиент|  Группа|Клиент|  Группа|"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Panel.reset();
    Show(std::make_unique<TOMAttrAddr>(c.Owner, c.Attr, 0));
    TKRSpinEdit* depth = Panel->DepthEdit();
    EXPECT_EQ(depth->Value(), 3);
    EXPECT_EQ(depth->MaxValue, 10);
    for (int i = 0; i < (c.Clicks < 0 ? -c.Clicks : c.Clicks); ++i)
      ClickControl(c.Clicks < 0 ? depth->DownButton() : depth->UpButton());
    EXPECT_TEXT_EQ(c.Lines, Lines());
  }
  // The second root of the buyer is the route through the order's "Клиент".
  ASSERT_EQ(Nodes().size(), 4u);
  EXPECT_EQ(TSettingPropPanel::NodeOption(Nodes()[0])->Value()->IDA, Buyer);
  EXPECT_EQ(TSettingPropPanel::NodeOption(Nodes()[2])->Value()->IDA, Model.OrderClient);
  EXPECT_EQ(TSettingPropPanel::NodeOption(Nodes()[3])->Value()->IDA, ClientGroup);
  // Ten is the deepest.
  Panel->DepthEdit()->SetValue(50);
  EXPECT_EQ(Panel->DepthEdit()->Value(), 10);
}

// "Выбор маршрута" (Enter, a double click or the context menu) marks the selected node and its
// ancestors only; applying collects their options in tree order.
TEST_F(SettingPanelTest, TheRouteIsTheSelectedNodeWithItsAncestors) {
  Show(std::make_unique<TOMAttrAddr>(Model.Order, Buyer, 0));
  EXPECT_FALSE(Panel->RouteAction()->Enabled()) << "nothing selected";
  std::vector<TKRCustomTreeItem*> nodes = Nodes();
  ASSERT_EQ(nodes.size(), 6u);

  ClickNode(nodes[5], 2);
  EXPECT_TRUE(Panel->RouteAction()->Enabled());
  EXPECT_TEXT_EQ("Клиент|  Группа|    Группа|Клиент*|  Группа*|    Группа*|", Lines());

  ClickNode(nodes[1]);
  Panel->Tree()->SetFocus();
  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_TEXT_EQ("Клиент*|  Группа*|    Группа|Клиент|  Группа|    Группа|", Lines());
  ASSERT_NE(Panel->TreeMenu()->SingleItem(), nullptr);
  EXPECT_EQ(Panel->TreeMenu()->SingleItem()->Action(), Panel->RouteAction());

  ASSERT_TRUE(Panel->ExecuteApply());
  EXPECT_EQ(Texts(*Panel->Options()),
            (std::vector<std::string>{Step(Model.Client, Model.Order, Buyer),
                                      Step(Model.Group, Model.Client, ClientGroup)}));
}

// Shown again, the options mark their route and keep their forms, also across a change of the
// depth; options of other classes mark nothing and are gone after apply.
TEST_F(SettingPanelTest, ExistingOptionsAreReused) {
  auto options = std::make_unique<TSettingOptions>();
  options->Add(Option(Model.Client, Model.Order, Model.OrderClient, Model.ClientList.get()));
  options->Add(Option(Model.Group, Model.Client, ClientGroup, nullptr));
  options->Add(Option(Model.Group, Model.Group, Model.GroupParent, Model.Desktop1.get()));
  const std::vector<std::string> before = Texts(*options);
  Show(std::make_unique<TOMAttrAddr>(Model.Order, Buyer, 0), std::move(options));
  EXPECT_TEXT_EQ("Клиент|  Группа|    Группа|Клиент*|  Группа*|    Группа*|", Lines());
  ASSERT_TRUE(Panel->ExecuteApply());
  EXPECT_EQ(Texts(*Panel->Options()), before);

  // A shallower tree keeps the route as far as it reaches.
  ClickControl(Panel->DepthEdit()->DownButton());
  EXPECT_TEXT_EQ("Клиент|  Группа|Клиент*|  Группа*|", Lines());
  ClickControl(Panel->DepthEdit()->UpButton());
  EXPECT_TEXT_EQ("Клиент|  Группа|    Группа|Клиент*|  Группа*|    Группа|", Lines());

  // A first step of another class matches no node.
  Panel.reset();
  auto foreign = std::make_unique<TSettingOptions>();
  foreign->Add(Option(Model.Group, Model.Group, Model.GroupParent, nullptr));
  Show(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderClient, 0), std::move(foreign));
  EXPECT_TEXT_EQ("Клиент|  Группа|    Группа|", Lines());
  ASSERT_TRUE(Panel->ExecuteApply());
  EXPECT_EQ(Panel->Options()->GetCount(), 0);
}

// Without the upper folder's hook there is no form chooser; with it, the chooser lists the
// selected node's class (view kind 2) and a chosen form becomes the form of the node's option.
TEST_F(SettingPanelTest, TheFormChooserComesFromTheHook) {
  Show(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderClient, 0));
  EXPECT_EQ(Panel->FormChooser(), nullptr);
  for (int i = 0; i < Panel->ComponentCount(); ++i) {
    auto* label = dynamic_cast<TKRImagePanel*>(Panel->Components(i));
    EXPECT_FALSE(label && label->Text().Text() == "Форма");
  }

  InstallChooser();
  Panel.reset();
  Show(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderClient, 0));
  ASSERT_NE(Panel->FormChooser(), nullptr);
  ASSERT_EQ(Panel->FormChooser(), MadeChooser);
  EXPECT_EQ(ChooserKind, 2);
  EXPECT_FALSE(MadeChooser->Control()->Enabled()) << "nothing selected";

  std::vector<TKRCustomTreeItem*> nodes = Nodes();
  ClickNode(nodes[0]);
  EXPECT_TRUE(MadeChooser->Control()->Enabled());
  ASSERT_NE(MadeChooser->Class, nullptr);
  EXPECT_EQ(MadeChooser->Class->IDT, Model.Client);
  EXPECT_EQ(MadeChooser->Shown, nullptr);
  MadeChooser->Choose(*Model.ClientList);
  Backend->Key(plat::VK_RETURN);
  Run();

  // Back on the node, the chooser shows its form.
  ClickNode(nodes[1]);
  EXPECT_EQ(MadeChooser->Class->IDT, Model.Group);
  ClickNode(nodes[0]);
  ASSERT_NE(MadeChooser->Shown, nullptr);
  EXPECT_TRUE(SameGuid(MadeChooser->Shown->FormGUID, Model.ClientList->FormGUID));

  ASSERT_TRUE(Panel->ExecuteApply());
  EXPECT_EQ(Texts(*Panel->Options()),
            (std::vector<std::string>{Step(Model.Client, Model.Order, Model.OrderClient) +
                                      " form " + GuidToString(Model.ClientList->FormGUID)}));
}

}  // namespace
}  // namespace kr
