// The subclass choice over the fixture's model: when it asks and when not, the dialog answered
// by synthetic input, the leaf classes it offers, the caller's own list and title, and the class
// chosen last selected again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/data/modal_caller.h"
#include "components/data/successor_dialog.h"
#include "components_fixture.h"
#include "foundation/cells/values.h"
#include "metadata/addr/om_addr.h"
#include "panel_input.h"
#include "platform/gui/keys.h"
#include "platform/gui/screen.h"
#include "runtime/omui/entity_display.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace {

// The base class of the model's classes: "Клиент", "Заказ" and "Группа" derive from it.
constexpr std::int32_t kModelBase = 31;
// No class: the dialog is not shown / the answer is nil.
constexpr std::int32_t kNone = 0;
// Escape instead of a pick.
constexpr std::int32_t kCancel = -1;

class SuccessorTest : public test::PanelInputTest {
 protected:
  SuccessorTest() { SessionKind = lkUser; }

  // The classes the running dialog lists, in order.
  static std::vector<std::int32_t> Listed(TQuerySuccessorDialog& dialog) {
    std::vector<std::int32_t> classes;
    TKRTreeItemList* items = dialog.Tree()->Items();
    for (int i = 0; i < items->Count(); ++i) {
      const auto* address = dynamic_cast<const TOMTypeAddr*>(ControlEntityAddr(items->GetItem(i)));
      classes.push_back(address ? address->IDT : kNone);
    }
    return classes;
  }
  // Steps that click the class's row in the running dialog and press Enter (kCancel: Escape).
  void PickSteps(std::int32_t idt) {
    Step([this, idt] {
      TQuerySuccessorDialog* dialog = test::ModalFormOf<TQuerySuccessorDialog>();
      ASSERT_NE(nullptr, dialog) << "the dialog is not running";
      Shown.push_back(Listed(*dialog));
      if (idt == kCancel) {
        Backend->Key(plat::VK_ESCAPE);
        return;
      }
      TKRTreeItemList* items = dialog->Tree()->Items();
      for (int i = 0; i < items->Count(); ++i) {
        TKRCustomTreeItem* item = items->GetItem(i);
        const auto* address = dynamic_cast<const TOMTypeAddr*>(ControlEntityAddr(item));
        if (!address || address->IDT != idt) continue;
        dialog->Tree()->MakeItemVisible(item);
        const plat::TRect row = item->RowRect();
        ClickNow(dialog->Tree()->ClientPanel()->ClientToScreen(
            {row.Left + 10, (row.Top + row.Bottom) / 2}));
        Script.Steps.push_front([this] { Backend->Key(plat::VK_RETURN); });
        return;
      }
      ADD_FAILURE() << "the dialog does not list class " << idt;
    });
  }
  static std::unique_ptr<TValueList> ClassList(const std::vector<std::int32_t>& idts) {
    auto list = std::make_unique<TValueList>();
    for (std::int32_t idt : idts) list->AddValue(std::make_unique<TOMTypeAddr>(idt));
    return list;
  }

  std::vector<std::vector<std::int32_t>> Shown;  // what each shown dialog listed
};

TEST_F(SuccessorTest, TheUserIsAskedOnlyWhenSeveralSubclassesRemain) {
  struct Case {
    const char* Name;
    std::int32_t Class;
    std::vector<std::int32_t> Excluded;
    std::int32_t Pick;  // kNone: no dialog expected
    std::int32_t Expected;
  };
  const Case cases[] = {
      {"a class without subclasses is itself", Model.Group, {}, kNone, Model.Group},
      {"the one subclass is taken without asking", Model.Client, {}, kNone, Model.Vip},
      {"every subclass excluded: the class itself", Model.Client, {Model.Vip}, kNone, Model.Client},
      {"several: the user's pick", kModelBase, {}, Model.Order, Model.Order},
      {"several left after exclusions: asked", kModelBase, {Model.Group}, Model.Vip, Model.Vip},
      {"cancelled: nil", kModelBase, {}, kCancel, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Shown.clear();
    if (c.Pick != kNone) PickSteps(c.Pick);
    const std::unique_ptr<TValueList> excluded = ClassList(c.Excluded);
    std::unique_ptr<TOMTypeAddr> chosen =
        ChooseSuccessor(App->MainForm(), TOMTypeAddr(c.Class), nullptr, excluded.get());
    EXPECT_FALSE(Script.Stalled);
    EXPECT_EQ(c.Pick != kNone ? 1u : 0u, Shown.size()) << "dialogs shown";
    if (c.Expected == kNone) {
      EXPECT_EQ(nullptr, chosen);
    } else {
      ASSERT_NE(nullptr, chosen);
      EXPECT_EQ(c.Expected, chosen->IDT);
    }
    for (const auto& listed : Shown) {
      for (std::int32_t idt : c.Excluded) {
        EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), idt)) << "excluded " << idt;
      }
    }
    Script.Steps.clear();
    Script.Stalled = false;
  }
}

TEST_F(SuccessorTest, TheDialogOffersLeafClassesAndSelectsTheLastChoiceAgain) {
  PickSteps(Model.Group);
  std::unique_ptr<TOMTypeAddr> first =
      ChooseSuccessor(App->MainForm(), TOMTypeAddr(kModelBase), nullptr, nullptr);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(Model.Group, first->IDT);
  ASSERT_EQ(1u, Shown.size());
  const std::vector<std::int32_t>& listed = Shown.front();
  for (std::int32_t leaf : {Model.Vip, Model.Order, Model.Group}) {
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), leaf)) << "leaf " << leaf;
  }
  // A class with a subclass of its own is never offered.
  EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), Model.Client));
  // Depth first: the subclass of "Клиент" stands where "Клиент" would.
  const auto vip = std::find(listed.begin(), listed.end(), Model.Vip);
  const auto order = std::find(listed.begin(), listed.end(), Model.Order);
  EXPECT_LT(vip - listed.begin(), order - listed.begin());

  // Shown again: the class chosen last is selected, and Enter alone takes it.
  Shown.clear();
  std::int32_t selected = kNone;
  std::int32_t height = 0;
  bool chooseEnabled = false;
  Step([&] {
    TQuerySuccessorDialog* dialog = test::ModalFormOf<TQuerySuccessorDialog>();
    ASSERT_NE(nullptr, dialog);
    const TOMTypeAddr* address = dialog->SelectedClass();
    selected = address ? address->IDT : kNone;
    chooseEnabled = dialog->ChooseAction()->Enabled();
    height = dialog->Height();
    EXPECT_TEXT_EQ(kSuccessorChoose, dialog->ChooseAction()->Caption());
    EXPECT_EQ(300, dialog->Width());
    EXPECT_TEXT_EQ(EntityCaption(const_cast<TOMTypeAddr*>(dialog->BaseClass())),
                   dialog->GetCaption()->Text());
    // The whole list shows without scrolling, in a window no taller than it needs.
    EXPECT_GE(dialog->Tree()->ItemsRect().Height(), dialog->Tree()->MeasureContent().cy);
    Backend->Key(plat::VK_RETURN);
  });
  std::unique_ptr<TOMTypeAddr> second =
      ChooseSuccessor(App->MainForm(), TOMTypeAddr(kModelBase), nullptr, nullptr);
  EXPECT_EQ(Model.Group, selected);
  EXPECT_TRUE(chooseEnabled);
  EXPECT_LT(height, 200) << "a short list makes a short window";
  EXPECT_LE(height, static_cast<std::int32_t>(
                        plat::Application().Screen().WorkAreaRect().Height() * 0.8 + 1));
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(Model.Group, second->IDT);
}

TEST_F(SuccessorTest, TheCallersClassesAndTitleReplaceTheSubclasses) {
  TSuccessorOptions options;
  options.Caption = "Новый контрагент";
  options.AllSubclasses = false;
  for (std::int32_t idt : {Model.Client, Model.Vip, Model.Order})
    options.Classes.push_back(std::make_unique<TOMTypeAddr>(idt));
  const std::unique_ptr<TValueList> excluded = ClassList({Model.Order});
  std::string title;
  bool enabledWithoutSelection = true;
  Step([&] {
    TQuerySuccessorDialog* dialog = test::ModalFormOf<TQuerySuccessorDialog>();
    ASSERT_NE(nullptr, dialog);
    title = dialog->GetCaption()->Text();
    dialog->Tree()->ClearSelection();
    enabledWithoutSelection = dialog->ChooseAction()->Enabled();
  });
  PickSteps(Model.Client);
  std::unique_ptr<TOMTypeAddr> chosen =
      ChooseSuccessor(App->MainForm(), TOMTypeAddr(kModelBase), &options, excluded.get());
  EXPECT_TEXT_EQ("Новый контрагент", title);
  EXPECT_FALSE(enabledWithoutSelection) << "nothing selected: nothing to choose";
  ASSERT_EQ(1u, Shown.size());
  EXPECT_EQ((std::vector<std::int32_t>{Model.Client, Model.Vip}), Shown.front());
  ASSERT_NE(nullptr, chosen);
  EXPECT_EQ(Model.Client, chosen->IDT);
}

}  // namespace
}  // namespace kr
