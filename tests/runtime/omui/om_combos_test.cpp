// The type combo boxes over the fixture's object model: exactness items by atom type, the basic
// and all-types lists of the types combo and its mode button, the class-hierarchy combo.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "om_fixture.h"
#include "om_tree_text.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_combos.h"
#include "ui/controls/button.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace {

using test::Strings;

// Items are compared by the entity address they carry, not by their caption, and T() gives the
// expected text for an IDT.
std::string TypeText(TKRCustomTreeItem* item) { return test::AddrText(ControlEntityAddr(item)); }

// Takes in the top-level items only; AllTypes also reaches the nested ones.
Strings TopTypes(TKRComboBox& combo) { return test::ItemTexts(combo.GetItems()); }

class OmComboTest : public test::OmTest {
 protected:
  static std::string T(std::int32_t idt) { return test::TypeText(idt); }
  // Every type shown anywhere in the drop-down.
  static Strings AllTypes(TKRComboBox& combo) {
    Strings texts;
    for (TKRCustomTreeItem* item : combo.List()->AllItems()) texts.push_back(TypeText(item));
    return texts;
  }
  static bool Has(const Strings& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
};

TEST_F(OmComboTest, ExactnessItemsFollowTheFirstBaseTypeOfTheAtomType) {
  struct TCase {
    const char* Name;
    std::int32_t Type;
    Strings Texts;
    std::vector<std::int32_t> Values;
  };
  // Texts and Values run in parallel. For numbers the value is the count of decimal places: "0,01"
  // is 2, "1" is 0 and "1000" is -3, with 10 standing for no limit. Dates and times share one
  // scale from 0 for a century to 6 for a second, so the event row is the time values followed by
  // the date values.
  const TCase cases[] = {
      {"number", 15,
       {"Без ограничения", "0,0001", "0,001", "0,01", "0,1", "1", "10", "100", "1000"},
       {10, 4, 3, 2, 1, 0, -1, -2, -3}},
      // "Сущность модели" derives from the numeric types.
      {"numeric descendant", 16,
       {"Без ограничения", "0,0001", "0,001", "0,01", "0,1", "1", "10", "100", "1000"},
       {10, 4, 3, 2, 1, 0, -1, -2, -3}},
      {"date", 11, {"До дня", "До месяца", "До года", "До столетия"}, {3, 2, 1, 0}},
      {"time", 12, {"До секунды", "До минуты", "До часа"}, {6, 5, 4}},
      {"event", 13,
       {"До секунды", "До минуты", "До часа", "До дня", "До месяца", "До года", "До столетия"},
       {6, 5, 4, 3, 2, 1, 0}},
      {"string", 10, {}, {}},
      {"class", Model.Client, {}, {}},
      {"unknown type", 999, {}, {}},
  };
  TExactnessCombo combo;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // One combo serves all the cases, so a refill has to replace the old items: the string case
    // comes right after the seven event items and must end up empty.
    combo.Refill(c.Type);
    Strings texts;
    std::vector<std::int32_t> values;
    for (int i = 0; i < combo.GetItems()->Count(); ++i) {
      auto* item = static_cast<TKRTreeItem*>(combo.GetItems()->GetItem(i));
      texts.push_back(item->Text());
      values.push_back(static_cast<std::int32_t>(item->Data));
    }
    EXPECT_EQ(texts, c.Texts);
    EXPECT_EQ(values, c.Values);
    EXPECT_EQ(combo.Selected(), nullptr) << "a refill chooses nothing";
  }
}

TEST_F(OmComboTest, ExactnessIsChosenByValue) {
  TExactnessCombo combo;
  combo.Refill(15);
  // The argument is the item's value, not its position: -2 picks the item for 10 to the power of
  // 2, shown as "100".
  combo.SetExactness(-2);
  EXPECT_EQ(combo.GetExactness(), -2);
  EXPECT_TEXT_EQ("100", combo.GetText());
  // Zero is an ordinary value here and must not be taken for "nothing chosen".
  combo.SetExactness(0);
  EXPECT_TEXT_EQ("1", combo.GetText());
  // The choice of "1" made just before must be cleared, not kept, when the value has no item.
  combo.SetExactness(7);
  EXPECT_EQ(combo.Selected(), nullptr) << "a value not offered chooses nothing";
  // Another type drops the choice with the items.
  combo.SetExactness(4);
  // The value 4 exists in both lists, as "0,0001" for numbers and as the hour for times. The empty
  // selection after the refill shows that the choice is not carried over by value.
  combo.Refill(12);
  EXPECT_EQ(combo.Selected(), nullptr);
  combo.SetExactness(4);
  EXPECT_TEXT_EQ("До часа", combo.GetText());
}

TEST_F(OmComboTest, TypesComboShowsBasicTypesOrEveryTypeBelowTheTwoRoots) {
  TOMTypesCombo combo;
  combo.Refill();
  EXPECT_FALSE(combo.ShowAllTypes());
  EXPECT_EQ(TopTypes(combo), (Strings{T(10), T(4), T(11), T(15)}));
  // Each basic type carries its subtypes: the number's time units.
  TKRCustomTreeItem* number = combo.GetItems()->GetItem(3);
  ASSERT_EQ(number->ChildCount(), 1);
  EXPECT_EQ(TypeText(number->Child(0)), T(20));
  EXPECT_EQ(number->Child(0)->ChildCount(), 7);

  TOMTypeAddr eleven(11);
  // A type is chosen before the button is pressed, so that the null selection afterwards proves
  // the choice was dropped.
  combo.SetSelectedType(&eleven);
  EXPECT_EQ(combo.GetSelectedType()->IDT, 11);

  // The button switches modes, refills and drops the choice.
  combo.AllTypesButton()->Press();
  EXPECT_TRUE(combo.ShowAllTypes());
  EXPECT_EQ(combo.Selected(), nullptr);
  // The atomic roots' subtypes (with the system's external-data type), then the class root's.
  const std::int32_t external = Global().Declaration()->Types->TypeByName(ExternalDataTypeName)->IDT;
  EXPECT_EQ(TopTypes(combo), (Strings{T(3), T(9), T(external), T(30), T(31)}));
  // The remaining checks need the nested items too, because a class such as Vip is not at the top
  // level.
  const Strings all = AllTypes(combo);
  EXPECT_FALSE(Has(all, T(2)) || Has(all, T(29))) << "the two roots themselves are left out";
  EXPECT_TRUE(Has(all, T(Model.Vip)));
  EXPECT_TRUE(Has(all, T(12)));
  EXPECT_FALSE(Has(all, T(Model.Archive))) << "a deleted class is left out";
  TOMTypeAddr vip(Model.Vip);
  combo.SetSelectedType(&vip);
  EXPECT_EQ(combo.GetSelectedType()->IDT, Model.Vip);

  // Switching back through the setter must act like the button: the list is refilled and the
  // choice of Vip is lost.
  combo.SetShowAllTypes(false);
  EXPECT_EQ(combo.Selected(), nullptr);
  EXPECT_EQ(TopTypes(combo), (Strings{T(10), T(4), T(11), T(15)}));
  // The same address could be chosen in the all-types mode, so the result depends on the items now
  // offered and not on whether the type exists.
  combo.SetSelectedType(&vip);
  EXPECT_EQ(combo.Selected(), nullptr) << "a class is no basic type";

  plat::TSize size{0, 0};
  combo.GetDropDownSize(size);
  EXPECT_EQ(size.cy, 200);
}

TEST_F(OmComboTest, HierarchyComboChoosesAClassByAddress) {
  TKRTypeHierarchyCombo combo;
  combo.Refill();
  // These are the same two types that close the top level of the all-types list in the types
  // combo.
  EXPECT_EQ(TopTypes(combo), (Strings{T(30), T(31)}));
  TOMTypeAddr vip(Model.Vip);
  combo.SetSelectedType(&vip);
  ASSERT_NE(combo.GetSelectedType(), nullptr);
  EXPECT_EQ(combo.GetSelectedType()->IDT, Model.Vip);
  EXPECT_TEXT_EQ("ВИП-клиент", combo.GetText());

  // A refill keeps the items of classes that are still there, and with them the choice.
  combo.Refill();
  // This differs from the exactness combo, where a refill always loses the choice.
  EXPECT_EQ(combo.GetSelectedType()->IDT, Model.Vip);

  // Vip is still chosen when the loop starts, so the deleted class must clear that selection; 999
  // then checks an IDT that has no type at all.
  for (std::int32_t gone : {Model.Archive, 999}) {
    TOMTypeAddr address(gone);
    combo.SetSelectedType(&address);
    EXPECT_EQ(combo.GetSelectedType(), nullptr) << gone;
  }
}

}  // namespace
}  // namespace kr
