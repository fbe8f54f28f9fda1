// Property templates: the stored list read back and refused when damaged, matching, collecting a
// label's values and applying them to a label and a panel (with adapters of this test over the
// entities' controls), the plug-in's stored list across sessions, the tool's combo box and both
// template dialogs driven by synthetic input.
#include "designer/properties/prop_templates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/base/com_props.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/properties/typed_props.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/registry/config_store.h"
#include "platform/gui/keys.h"
#include "prop_host_fixture.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/extctrls/splitter.h"
#include "ui/images/image.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::templates_test {
namespace {

using comprops::TComPropCustom;

// The test's property UIDs, in the order a property list keeps them.
constexpr const char* kImageUid = "10000000000000000000000000000000";
constexpr const char* kColorUid = "20000000000000000000000000000000";
constexpr const char* kWidthUid = "30000000000000000000000000000000";
constexpr const char* kHeightUid = "40000000000000000000000000000000";
// No adapter in this test adds a property with this UID, so a template that names it stands for a
// value the entity does not have.
constexpr const char* kMissingUid = "F0000000000000000000000000000000";

// --- Building templates ----------------------------------------------------------------------

struct TValueSpec {
  const char* Uid;
  // A function and not a ready cell, because the value that receives a cell takes it over through
  // a TCellHolder. Building from the same specification again therefore gets a new cell.
  std::function<PCell()> Cell;  // nil: no cell
  bool Used;
};

// The values go in exactly as listed. Repeated UIDs, UIDs no entity has and cells of the wrong
// kind are kept, and the tests below depend on that. A specification without a Cell skips SetCell,
// which leaves the value's cell nil.
std::unique_ptr<TComValues> MakeTemplate(const std::string& name,
                                         const std::vector<TValueSpec>& specs) {
  auto templ = std::make_unique<TComValues>();
  templ->Name = name;
  for (const TValueSpec& spec : specs) {
    auto value = std::make_unique<TPropValue>();
    value->Uid = spec.Uid;
    value->Used = spec.Used;
    if (spec.Cell) value->SetCell(TCellHolder(spec.Cell()));
    templ->Add(std::move(value));
  }
  return templ;
}

// Returns a maker of the cell, so that the specification tables can be copied freely and the
// integer cell comes into being when MakeTemplate calls it.
std::function<PCell()> Int(std::int32_t value) {
  return [value] { return IntegerToCell(value); };
}

// The names of the list's templates, each followed by "|".
std::string NamesOf(const TTemplateList& list) {
  // The bar after each name makes nameless templates visible: a list with one nameless template
  // gives "|", while an empty list gives "".
  std::string names;
  for (int i = 0; i < list.Count(); ++i) names += list.Template(i)->Name + "|";
  return names;
}

// Turns the outcome of a step into text, so one comparison covers both success and failure. An
// exception not derived from std::exception is not caught here and fails the test by itself.
std::string ErrorOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}

// Whether the line between a dialog's content and its button row shows.
bool ButtonRowSeparatorShown(TKRCustomDialog& dialog) {
  // The content layout's parent is the layout that also holds the line. A spacer counts only if it
  // lies directly in that layout, so spacers inside the content or the button row are not mistaken
  // for it. Both pointers are compared as TObject because their declared types may differ.
  TObject* main = dialog.ContentLayout()->Parent();
  for (int i = 0; i < dialog.ComponentCount(); ++i) {
    auto* spacer = dynamic_cast<TKRSpacer*>(dialog.Components(i));
    if (spacer && static_cast<TObject*>(spacer->Layout()) == main && spacer->Visible()) {
      return true;
    }
  }
  return false;
}

// An item of another class gives a text that no expectation contains, so the comparison fails with
// a readable message and not on a null pointer.
std::string ItemText(TKRTree* tree, int index) {
  auto* item = dynamic_cast<TKRTreeItem*>(tree->Items()->GetItem(index));
  return item ? item->Text() : std::string("(no item)");
}

// --- The stored list -------------------------------------------------------------------------

TEST(TemplateList, StoredListReadsBackAsSaved) {
  // The list mixes the shapes a stored list can take: a used value, an unused one without a cell,
  // text under the width's UID, a template with neither name nor values, and a picture. Storing
  // does not check a cell's kind against the property its UID belongs to, so the text "сто" has to
  // come back as text.
  TTemplateList list;
  const std::unique_ptr<TKRImage> picture = TKRImage::CreateFromAddr("res>ok", 1);
  // This holder keeps the picture's cell for the whole test. The template below gets a copy, since
  // its value takes over whatever cell it is given.
  TCellHolder pictureCell = picture->SaveToCell();
  list.Add(MakeTemplate("Рамка", {{kColorUid, Int(0x123456), true},
                                  {kImageUid, nullptr, false},
                                  {kWidthUid, [] { return StringToCell("сто"); }, true}}));
  list.Add(MakeTemplate("", {}));
  list.Add(MakeTemplate("Картинка",
                        {{kImageUid, [&] { return CopyCell(pictureCell.get()); }, true}}));
  const TCellHolder stored = list.SaveToCell();

  TTemplateList read;
  read.LoadFromCell(stored.get());
  ASSERT_EQ(read.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    const TComValues& a = *list.Template(i);
    const TComValues& b = *read.Template(i);
    EXPECT_TEXT_EQ(b.Name, a.Name);
    ASSERT_EQ(b.Count(), a.Count()) << i;
    for (int j = 0; j < a.Count(); ++j) {
      EXPECT_EQ(b.Value(j)->Uid, a.Value(j)->Uid);
      EXPECT_EQ(b.Value(j)->Used, a.Value(j)->Used);
      EXPECT_TRUE(SameCell(b.Value(j)->Cell(), a.Value(j)->Cell())) << i << "," << j;
    }
  }
  // The value without a cell has to come back as nil and not as some empty cell. Matching treats a
  // missing cell as a value of its own.
  EXPECT_EQ(read.Template(0)->Value(1)->Cell(), nullptr);
  // Saved again, the same bytes.
  EXPECT_TRUE(SameCell(read.SaveToCell().get(), stored.get()));

  // An empty list, a tree without a root and a root without children read as no templates.
  TObjMaker emptyRoot(TObjMaker::CreateNew);
  // Key 0 addresses the root itself, so this makes a root that is a node with no children, unlike
  // the list saved below, which was never given an entry.
  emptyRoot.WriteCell(0, MakeCell(kCellNode, nullptr, 0));
  const TCellHolder emptyRootTree(emptyRoot.DetachTree(true));
  const TCellHolder emptyList = TTemplateList().SaveToCell();
  // The list still holds the three templates read above, so the first pass also shows that loading
  // replaces the old content and does not add to it.
  for (PConstCell empty : {emptyList.get(), emptyRootTree.get()}) {
    read.LoadFromCell(empty);
    EXPECT_EQ(read.Count(), 0);
  }
}

// Writes the cells into value v of template t of the maker's tree (nil: left out).
void WriteValue(TObjMaker& maker, int t, int v, PCell uid, PCell cell, PCell used) {
  // The scopes walk down the stored layout: template t, its field 1 (the list of values), then
  // value v with the fields 1 UID, 2 cell and 3 used flag. Called for a value already written, it
  // replaces the fields given and leaves those passed as nil as they were, so a case can damage
  // one field of a good record.
  TMakerChildScope templ(maker, t);
  TMakerChildScope values(maker, 1);
  TMakerChildScope value(maker, v);
  if (uid) maker.WriteCell(1, uid);
  if (cell) maker.WriteCell(2, cell);
  if (used) maker.WriteCell(3, used);
}

// A well-formed template t with one value.
void WriteGood(TObjMaker& maker, int t) {
  // Field 1 of the template comes from WriteValue and field 2 is its name, which makes the two
  // fields the reader expects. The cases below start from this record and spoil one thing, so the
  // error can come from that place alone.
  WriteValue(maker, t, 1, StringToCell(kWidthUid), IntegerToCell(5), BooleanToCell(-1));
  TMakerChildScope templ(maker, t);
  maker.WriteCell(2, StringToCell("Хороший"));
}

TEST(TemplateList, DamagedStoredListIsRefusedAndChangesNothing) {
  // Each case writes a tree with one damage and names the exact text the reader has to raise. The
  // numbers in the texts count from 1, as the keys in the tree do.
  struct Case {
    const char* label;
    std::function<void(TObjMaker&)> write;
    const char* error;  // after "Повреждена запись шаблонов свойств: "
  };
  const Case cases[] = {
      {"root is no node", [](TObjMaker& m) { m.WriteCell(0, IntegerToCell(1)); },
       "корень не является узлом"},
      {"template is no record", [](TObjMaker& m) { m.WriteCell(1, StringToCell("x")); },
       "шаблон 1: не является записью"},
      {"template of three fields",
       [](TObjMaker& m) {
         // A surplus field: with 1 and 2 present, key 3 makes three fields, and the count is
         // reported although the first two are well formed.
         WriteGood(m, 1);
         TMakerChildScope templ(m, 1);
         m.WriteCell(3, StringToCell("x"));
       },
       "шаблон 1: полей 3 вместо 2"},
      {"template without name",
       [](TObjMaker& m) {
         WriteValue(m, 1, 1, StringToCell(kWidthUid), IntegerToCell(5), BooleanToCell(0));
       },
       "шаблон 1: полей 1 вместо 2"},
      {"name is no text",
       [](TObjMaker& m) {
         // The integer overwrites the name in place. The record still has two fields, so the count
         // passes and the check of the name's kind is reached.
         WriteGood(m, 1);
         TMakerChildScope templ(m, 1);
         m.WriteCell(2, IntegerToCell(7));
       },
       "шаблон 1: название не является строкой"},
      {"values are no list",
       [](TObjMaker& m) {
         TMakerChildScope templ(m, 1);
         m.WriteCell(1, IntegerToCell(0));
         m.WriteCell(2, StringToCell("a"));
       },
       "шаблон 1: значения не являются списком"},
      {"value is no record",
       [](TObjMaker& m) {
         // Value 1 is good and value 2 is a text where a record belongs. The message has to carry
         // the number 2, which shows that the position of the damaged value is reported and not
         // just its template.
         WriteGood(m, 1);
         TMakerChildScope templ(m, 1);
         TMakerChildScope values(m, 1);
         m.WriteCell(2, StringToCell(kWidthUid));
       },
       "шаблон 1: значение 2: не является записью"},
      {"value of two fields",
       [](TObjMaker& m) {
         // The used flag is left out. As the last field is the missing one, the record is reported
         // as having two fields and not three.
         WriteGood(m, 1);
         WriteValue(m, 1, 2, StringToCell(kWidthUid), IntegerToCell(5), nullptr);
       },
       "шаблон 1: значение 2: полей 2 вместо 3"},
      {"UID is no text",
       [](TObjMaker& m) {
         WriteGood(m, 1);
         WriteValue(m, 1, 1, IntegerToCell(3), IntegerToCell(5), BooleanToCell(-1));
       },
       "шаблон 1: значение 1: UID не является строкой"},
      {"missing UID",
       [](TObjMaker& m) {
         // The first field is missing while 2 and 3 are there. Unlike the missing last field
         // above, this is expected to be reported as a UID that is no text and not as a wrong
         // number of fields.
         WriteGood(m, 1);
         WriteValue(m, 1, 2, nullptr, IntegerToCell(5), BooleanToCell(-1));
       },
       "шаблон 1: значение 2: UID не является строкой"},
      {"used is no flag",
       [](TObjMaker& m) {
         // The number is the same -1 that the good record stores as a flag, but in an integer
         // cell. The kind of the cell decides, not its value.
         WriteGood(m, 1);
         WriteValue(m, 1, 1, StringToCell(kWidthUid), IntegerToCell(5), IntegerToCell(-1));
       },
       "шаблон 1: значение 1: признак выбора не является логическим"},
      {"value cell is a node",
       [](TObjMaker& m) {
         WriteGood(m, 1);
         WriteValue(m, 1, 1, StringToCell(kWidthUid), MakeCell(kCellNode, nullptr, 0),
                    BooleanToCell(-1));
       },
       "шаблон 1: значение 1: значение является узлом"},
      {"the second template is damaged: the first is not kept either",
       [](TObjMaker& m) {
         // Template 1 passes every check before the damage in template 2 is met. Reading straight
         // into the list would leave that first template behind.
         WriteGood(m, 1);
         WriteGood(m, 2);
         TMakerChildScope templ(m, 2);
         m.WriteCell(2, BooleanToCell(0));
       },
       "шаблон 2: название не является строкой"},
  };
  for (const Case& c : cases) {
    TObjMaker maker(TObjMaker::CreateNew);
    c.write(maker);
    const TCellHolder tree(maker.DetachTree(true));
    // The list starts with a template of its own. A load that cleared or filled the list before
    // finding the damage would show in the names compared below.
    TTemplateList list;
    list.Add(MakeTemplate("Прежний", {}));
    EXPECT_TEXT_EQ(std::string("Повреждена запись шаблонов свойств: ") + c.error,
                   ErrorOf([&] { list.LoadFromCell(tree.get()); }))
        << c.label;
    EXPECT_TEXT_EQ("Прежний|", NamesOf(list)) << c.label;
  }

  // Cells that are no tree, and a tree block whose root reference points outside it.
  TTemplateList list;
  EXPECT_TEXT_EQ("Повреждена запись шаблонов свойств: нет ячейки",
                 ErrorOf([&] { list.LoadFromCell(nullptr); }));
  const TCellHolder text(StringToCell("Шаблоны"));
  EXPECT_TEXT_EQ("Повреждена запись шаблонов свойств: ячейка не является деревом",
                 ErrorOf([&] { list.LoadFromCell(text.get()); }));
  TObjMaker maker(TObjMaker::CreateNew);
  WriteGood(maker, 1);
  TCellHolder tree(maker.DetachTree(true));
  // The damage is put into the finished block, so everything but the root reference stays as the
  // maker wrote it.
  std::uint8_t* block = reinterpret_cast<std::uint8_t*>(tree.get());
  block[4] = 0xF0;
  block[5] = 0xFF;
  // This error does not begin with the words for a damaged template record. Searching backwards
  // from position 0 finds the phrase only at the very start, so the result is 0 exactly when the
  // message begins with it; what follows is left open.
  EXPECT_EQ(ErrorOf([&] { list.LoadFromCell(tree.get()); }).rfind("Повреждено дерево ячеек", 0),
            0u);
  EXPECT_EQ(list.Count(), 0);
}

TEST(TemplateList, MatchingLooksAtUsedValuesAndTheFirstOfAUid) {
  // No value here is marked as used, and yet templates match them below: the used flags that count
  // are those of the template, not those of the values it is compared with.
  const std::unique_ptr<TComValues> values = MakeTemplate(
      "", {{kColorUid, Int(1), false}, {kWidthUid, Int(100), false}, {kImageUid, nullptr, false}});
  struct Case {
    const char* label;
    std::vector<TValueSpec> templ;
    bool matches;
  };
  // Worked through: width 100 against 100 matches and 101 does not. The text "100" does not match
  // the integer 100, because cells of different kinds are never equal. A used value with a nil
  // cell matches only where the other side has the UID with a nil cell too.
  const Case cases[] = {
      {"no values", {}, true},
      {"no used value", {{kColorUid, Int(9), false}, {kMissingUid, Int(1), false}}, true},
      {"used values equal", {{kColorUid, Int(1), true}, {kWidthUid, Int(100), true}}, true},
      {"one used value differs", {{kColorUid, Int(1), true}, {kWidthUid, Int(101), true}}, false},
      {"a used value of another kind", {{kWidthUid, [] { return StringToCell("100"); }, true}},
       false},
      {"a used UID the values lack", {{kMissingUid, Int(1), true}}, false},
      {"an unused value differs", {{kColorUid, Int(1), true}, {kWidthUid, Int(5), false}}, true},
      {"no cell equals no cell", {{kImageUid, nullptr, true}}, true},
      {"no cell against a cell", {{kColorUid, nullptr, true}}, false},
  };
  for (const Case& c : cases) {
    // The order of the arguments matters: the template, whose used values set the conditions,
    // comes first, and the entity's values come second.
    EXPECT_EQ(TComValues::Matches(*MakeTemplate("", c.templ), *values), c.matches) << c.label;
  }
  // Of two values of one UID in the values, the first is compared.
  const std::unique_ptr<TComValues> twice =
      MakeTemplate("", {{kWidthUid, Int(1), false}, {kWidthUid, Int(100), false}});
  // The first width is 1, so a template asking for 100 fails even though the second entry holds
  // 100. One asking for 1 matches.
  EXPECT_FALSE(TComValues::Matches(*MakeTemplate("", {{kWidthUid, Int(100), true}}), *twice));
  EXPECT_TRUE(TComValues::Matches(*MakeTemplate("", {{kWidthUid, Int(1), true}}), *twice));
}

TEST(TemplateList, TemplatePropertyValueCell) {
  TCPropTemplate prop(kTemplatePropUid, "Общие");
  // A property that was never given values has no cell at all, rather than the cell of an empty
  // template. It also offers no editor for the rows of a property list.
  EXPECT_EQ(prop.GetValueCell(), nullptr);
  EXPECT_EQ(prop.CreateListEditor(nullptr), nullptr);
  prop.SetValues(MakeTemplate("Синий", {{kColorUid, Int(0xFF0000), true}}));
  const TCellHolder cell = prop.GetValueCell();

  TCPropTemplate other(kTemplatePropUid, "Общие");
  other.SetValueCell(cell.get());
  ASSERT_NE(other.Values(), nullptr);
  EXPECT_TEXT_EQ(other.Values()->Name, "Синий");
  EXPECT_TRUE(SameCell(other.GetValueCell().get(), cell.get()));

  // A damaged record raises and the value stays.
  const TCellHolder text(StringToCell("x"));
  EXPECT_TEXT_EQ("Повреждена запись шаблонов свойств: ячейка не является деревом",
                 ErrorOf([&] { other.SetValueCell(text.get()); }));
  EXPECT_TRUE(SameCell(other.GetValueCell().get(), cell.get()));
  TObjMaker maker(TObjMaker::CreateNew);
  // A property stores a single template, so its fields lie directly under the root. With the list
  // of values alone there is one field of two, and the message carries no "шаблон 1:" because
  // there is no list to number.
  maker.WriteCell(1, MakeCell(kCellNode, nullptr, 0));
  const TCellHolder nameless(maker.DetachTree(true));
  EXPECT_TEXT_EQ("Повреждена запись шаблонов свойств: полей 1 вместо 2",
                 ErrorOf([&] { other.SetValueCell(nameless.get()); }));
  ASSERT_NE(other.Values(), nullptr);

  // Assigning takes a copy; nil clears.
  TCPropTemplate copy(kTemplatePropUid, "Общие");
  copy.AssignValue(prop);
  ASSERT_NE(copy.Values(), nullptr);
  // Equal content under a different pointer: the two properties do not share the values, so
  // changing or clearing one leaves the other as it was.
  EXPECT_NE(copy.Values(), prop.Values());
  EXPECT_TRUE(SameCell(copy.GetValueCell().get(), cell.get()));
  other.SetValueCell(nullptr);
  EXPECT_EQ(other.Values(), nullptr);
  TCPropInteger integer(kWidthUid, "Тест");
  // A property of another type has no template to give, and assigning from it raises instead of
  // clearing the target.
  EXPECT_ANY_THROW(copy.AssignValue(integer));
}

// --- Adapters of this test over the entities' controls ---------------------------------------

// The writes each UID's adapter made.
std::map<std::string, int>& Writes() {
  // One map shared by all adapters, because they are registered by class and the tests hold no
  // instance to ask. An entry appears only when a write happens, so comparing the whole map also
  // proves that no other UID was written. It outlives a test, hence the clearing in SetUp.
  static std::map<std::string, int> writes;
  return writes;
}

// Gives nil for an object that is no scenario entity and for a control of another class. The box
// and label adapters then neither touch anything nor count a write.
plat::TControl* ControlOf(TObject* entity) {
  auto* scenario = dynamic_cast<TScenarioEntity*>(entity);
  return scenario ? dynamic_cast<plat::TControl*>(scenario->GetControl()) : nullptr;
}

// Labels and panels: background colour and width.
class TTemplBoxAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TTemplBoxAdapter, comprops::TComPropAdapter)
  TTemplBoxAdapter() {
    AddProp(std::make_unique<TCPropColor>(kColorUid, "Тест", "", "Цвет фона"));
    AddProp(std::make_unique<TCPropInteger>(kWidthUid, "Тест", "", "Ширина"));
  }
  // Accepting both kinds is what makes colour and width the properties a label and a panel share.
  // The height and the picture below belong to one kind each.
  bool Accepts(TObject* object) const override {
    return dynamic_cast<TDecorLabel*>(object) || dynamic_cast<TDecorPanel*>(object);
  }
  void ReadProp(TComPropCustom* prop) override {
    plat::TControl* control = ControlOf(Entity());
    if (!control) return;
    // The property is told apart by its type, which suffices while this adapter has one colour and
    // one integer. A second integer property would have to be told apart by its UID.
    if (auto* color = dynamic_cast<TCPropColor*>(prop)) color->SetValue(control->Color());
    if (auto* width = dynamic_cast<TCPropInteger*>(prop)) width->SetValue(control->Width());
  }
  void WriteProp(TComPropCustom* prop) override {
    plat::TControl* control = ControlOf(Entity());
    if (!control) return;
    // Counted when the adapter is asked to write, before the control changes. A value refused
    // earlier, while its cell was being turned into the property's value, leaves no trace here.
    ++Writes()[prop->Uid()];
    if (auto* color = dynamic_cast<TCPropColor*>(prop)) control->SetColor(color->Value());
    if (auto* width = dynamic_cast<TCPropInteger*>(prop)) control->SetWidth(width->Value());
  }
};

// Labels only: height.
class TTestLabelAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TTestLabelAdapter, comprops::TComPropAdapter)
  TTestLabelAdapter() {
    AddProp(std::make_unique<TCPropInteger>(kHeightUid, "Тест", "", "Высота"));
  }
  bool Accepts(TObject* object) const override { return dynamic_cast<TDecorLabel*>(object); }
  void ReadProp(TComPropCustom* prop) override {
    if (plat::TControl* control = ControlOf(Entity())) {
      // The cast needs no check because the adapter adds a single property, the integer height.
      // Another property in the constructor would need a test here and in WriteProp.
      static_cast<TCPropInteger*>(prop)->SetValue(control->Height());
    }
  }
  void WriteProp(TComPropCustom* prop) override {
    plat::TControl* control = ControlOf(Entity());
    if (!control) return;
    ++Writes()[prop->Uid()];
    // The position and width are passed back as they are, so only the height changes and a write
    // of the height cannot disturb the other values under test.
    control->SetBounds(control->Left(), control->Top(), control->Width(),
                       static_cast<TCPropInteger*>(prop)->Value());
  }
};

// Panels only: a picture, which a panel never has.
class TTestPanelAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TTestPanelAdapter, comprops::TComPropAdapter)
  TTestPanelAdapter() { AddProp(std::make_unique<TCPropImage>(kImageUid, "Тест", "", "Картинка")); }
  bool Accepts(TObject* object) const override { return dynamic_cast<TDecorPanel*>(object); }
  void ReadProp(TComPropCustom* prop) override {
    // Reading leaves the property without a picture whatever it held before, so a panel always has
    // the picture's UID but no image to go with it.
    static_cast<TCPropImage*>(prop)->SetImage(nullptr);
  }
  void WriteProp(TComPropCustom* prop) override { ++Writes()[prop->Uid()]; }
};

// The fixture lets the base open the session, then makes sure that this test's adapters and the
// template adapter are known to the property manager, and opens a form with one label and one
// panel. What it added to the manager is undone in TearDown, so a manager that was there before is
// left with its own adapters.
class TemplatesTest : public test::PropHostTest {
 protected:
  void SetUp() override {
    PropHostTest::SetUp();
    // A failed ASSERT in the base's SetUp returns only from that function. Without this check the
    // rest would go on with a half-made host.
    if (HasFatalFailure()) return;
    // An existing manager is used as it is. OwnMan notes that the manager was made here, which
    // obliges TearDown to free it.
    if (!comprops::GlobalPropMan()) {
      comprops::MakeGlobalPropMan();
      OwnMan = true;
    }
    Man = comprops::GlobalPropMan();
    for (TClass adapter : {&TTemplBoxAdapter::ClassInfo(), &TTestLabelAdapter::ClassInfo(),
                           &TTestPanelAdapter::ClassInfo(), &TTemplatePropAdapter::ClassInfo()}) {
      // A class that is already registered is skipped and not noted in Added, so TearDown does not
      // take out an adapter that somebody else put in.
      if (Man->Classes().Contains(adapter)) continue;
      Man->RegisterAdapter(adapter);
      Added.push_back(adapter);
    }
    Writes().clear();
    Plugin = TPropTemplatePlugin::Instance();
    ASSERT_NE(Plugin, nullptr) << "the application made no template plug-in";
    // The plug-in is reached through Instance and not made by this fixture, so its list is emptied
    // here and not assumed to be empty.
    Plugin->Templates().Clear();
    Form = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
    Run();
    ASSERT_NE(Form, nullptr);
    // The rectangles are edges, not sizes: the label is 110 - 10 = 100 wide and 34 - 10 = 24 high,
    // the panel 200 by 100. The tests below expect these numbers.
    Label = AddEntity<TDecorLabel>(Form, Form, {10, 10, 110, 34});
    Panel = AddEntity<TDecorPanel>(Form, Form, {10, 50, 210, 150});
    Run();
    // Different colours, so that a value read from or written to the wrong entity shows.
    ControlOf(Label)->SetColor(0x111111);
    ControlOf(Panel)->SetColor(0x222222);
  }
  void TearDown() override {
    Editors.clear();
    // Man is still nil when the base's SetUp failed, and then there is nothing to undo. With a
    // manager of the fixture's own the single classes need not be taken out, as the whole manager
    // is freed next.
    if (Man && !OwnMan) {
      for (TClass adapter : Added) Man->Classes().UnregisterClass(adapter);
    }
    if (OwnMan) comprops::FreeGlobalPropMan();
    PropHostTest::TearDown();
  }

  // The entity's own "Шаблон свойств" and its adapters, alive as long as the list.
  struct TEntityTemplate {
    std::unique_ptr<comprops::TPropList> List;
    TCPropTemplate* Prop = nullptr;
  };
  // Returns a value, so it can only use EXPECT; callers have to check Prop themselves before using
  // it. Moving the result out does not disturb Prop, because the list stays where it is on the
  // heap.
  TEntityTemplate TemplateOf(TObject* entity) {
    TEntityTemplate made;
    made.List = Man->GetEntityProps(entity);
    made.Prop = dynamic_cast<TCPropTemplate*>(made.List->FindProp(kTemplatePropUid));
    EXPECT_NE(made.Prop, nullptr);
    return made;
  }

  // The collected values of the label with the used flags of the listed UIDs set.
  std::unique_ptr<TComValues> LabelValues(const std::vector<std::string>& used) {
    // Collecting leaves every flag unset, so exactly the listed UIDs become used. A listed UID the
    // label does not have is passed over silently. The label is read at the time of the call, so
    // its colour and size have to be set before.
    std::unique_ptr<TComValues> values = CollectEntityValues(Man, Label);
    for (int i = 0; i < values->Count(); ++i) {
      for (const std::string& uid : used) {
        if (values->Value(i)->Uid == uid) values->Value(i)->Used = true;
      }
    }
    return values;
  }

  void ClickItem(TKRTree* tree, TKRCustomTreeItem* item) {
    ASSERT_NE(item, nullptr);
    // The row's rectangle is asked for only after the item was scrolled into view and the pending
    // events ran, since scrolling moves the row. The click goes 20 units in from the left and to
    // the middle of the height.
    tree->MakeItemVisible(item);
    Run();
    const plat::TRect row = item->RowRect();
    ClickAt(tree->ClientPanel()->ClientToScreen({row.Left + 20, (row.Top + row.Bottom) / 2}));
  }

  comprops::TPropMan* Man = nullptr;
  bool OwnMan = false;
  std::vector<TClass> Added;
  TPropTemplatePlugin* Plugin = nullptr;
  TDesignForm* Form = nullptr;
  TDecorLabel* Label = nullptr;
  TDecorPanel* Panel = nullptr;
};

TEST_F(TemplatesTest, CollectingReadsEveryOtherPropertyInUidOrderNoneUsed) {
  TEntityTemplate label = TemplateOf(Label);
  ASSERT_NE(label.Prop, nullptr);
  label.Prop->ReadValue();
  const TComValues* values = label.Prop->Values();
  ASSERT_NE(values, nullptr);
  // Colour and width come from one adapter and the height from another. The picture belongs to
  // panels, and the template property does not collect itself, which leaves three.
  ASSERT_EQ(values->Count(), 3);
  EXPECT_EQ(values->Value(0)->Uid, kColorUid);
  EXPECT_EQ(values->Value(1)->Uid, kWidthUid);
  EXPECT_EQ(values->Value(2)->Uid, kHeightUid);
  // The colour is the one SetUp gave the label; the width and height follow from its rectangle,
  // 110 - 10 and 34 - 10.
  EXPECT_EQ(CellToInteger(values->Value(0)->Cell()), 0x111111);
  EXPECT_EQ(CellToInteger(values->Value(1)->Cell()), 100);
  EXPECT_EQ(CellToInteger(values->Value(2)->Cell()), 24);
  for (int i = 0; i < values->Count(); ++i) EXPECT_FALSE(values->Value(i)->Used);
  EXPECT_TRUE(values->Name.empty());
  // Reading writes nothing.
  EXPECT_TRUE(Writes().empty());
}

TEST_F(TemplatesTest, ApplyingWritesUsedValuesTheEntityHas) {
  // The sizes and colour are those of the target after the edit, with or without an error. The
  // writes list each UID the adapters were asked to write, so an empty map means that nothing was.
  struct Case {
    const char* label;
    std::function<std::unique_ptr<TComValues>()> templ;
    bool toPanel;
    std::int32_t color, width, height;
    const char* error;  // nil: none
    std::map<std::string, int> writes;
  };
  // In the first case the panel of 200 by 100 takes the label's colour 0x111111 and width 100. The
  // label's height of 24 is used as well, but the panel has no height property, so it keeps its
  // height of 100 and no write is counted for it.
  const Case cases[] = {
      {"a label's template on a panel changes only what they share",
       [&] { return LabelValues({kColorUid, kWidthUid, kHeightUid}); }, true, 0x111111, 100, 100,
       nullptr, {{kColorUid, 1}, {kWidthUid, 1}}},
      {"the label's own template on a label", [&] { return LabelValues({kHeightUid}); }, false,
       0x111111, 100, 24, nullptr, {{kHeightUid, 1}}},
      {"no used value writes nothing", [&] { return LabelValues({}); }, true, 0x222222, 200, 100,
       nullptr, {}},
      {"a used UID the entity lacks is skipped",
       [] { return MakeTemplate("", {{kMissingUid, Int(1), true}, {kWidthUid, Int(150), true}}); },
       true, 0x222222, 150, 100, nullptr, {{kWidthUid, 1}}},
      {"only the first value of a UID is looked at",
       [] { return MakeTemplate("", {{kWidthUid, Int(150), false}, {kWidthUid, Int(170), true}}); },
       true, 0x222222, 200, 100, nullptr, {}},
      {"a value of another kind raises and the later ones stay",
       [] {
         // The template lists the width first, yet the panel keeps 200: values are applied in the
         // order of the entity's properties, where the colour's UID comes before the width's. The
         // text is refused for the colour, and the width is never reached.
         return MakeTemplate("", {{kWidthUid, Int(150), true},
                                  {kColorUid, [] { return StringToCell("красный"); }, true}});
       },
       true, 0x222222, 200, 100, "Ячейка не является целым числом", {}},
      {"a used picture the entity had not raises",
       [] {
         // The picture's UID comes first among the panel's properties. A nil cell is no image
         // resource, so this raises before the colour 5 is written.
         return MakeTemplate("", {{kImageUid, nullptr, true}, {kColorUid, Int(5), true}});
       },
       true, 0x222222, 200, 100, "Ячейка не является ресурсом изображения", {}},
  };
  for (const Case& c : cases) {
    ControlOf(Label)->SetBounds(10, 10, 100, 24);
    ControlOf(Label)->SetColor(0x111111);
    ControlOf(Panel)->SetBounds(10, 50, 200, 100);
    ControlOf(Panel)->SetColor(0x222222);
    // The order matters: the controls are put back first, because LabelValues reads the label when
    // called, and the counts are cleared last, so that they hold the writes of this edit alone.
    std::unique_ptr<TComValues> templ = c.templ();
    Writes().clear();
    TObject* entity = c.toPanel ? static_cast<TObject*>(Panel) : Label;
    TEntityTemplate target = TemplateOf(entity);
    ASSERT_NE(target.Prop, nullptr);
    // Setting the values only stores them in the property. The entity is written when NotifyEdited
    // tells the adapter of the edit, which is why just that call is watched for an error.
    target.Prop->SetValues(std::move(templ));
    EXPECT_TEXT_EQ(c.error ? c.error : "(no error)",
                   ErrorOf([&] { target.Prop->NotifyEdited(); }))
        << c.label;
    plat::TControl* control = ControlOf(entity);
    EXPECT_EQ(control->Color(), c.color) << c.label;
    EXPECT_EQ(control->Width(), c.width) << c.label;
    EXPECT_EQ(control->Height(), c.toPanel ? c.height : 24) << c.label;
    EXPECT_EQ(Writes(), c.writes) << c.label;
    // The label is never touched through the panel.
    if (c.toPanel) EXPECT_EQ(ControlOf(Label)->Color(), 0x111111) << c.label;
  }
}

TEST_F(TemplatesTest, SelectionCarriesTheTemplateToEverySelectedEntity) {
  // The selection holds a set of properties for each entity, and the template property of the
  // first one stands for all of them. Applying from it has to reach the panel too, although the
  // panel's own property is never touched here.
  std::unique_ptr<comprops::TSelectionProps> selection = Man->GetSelectionProps({Label, Panel});
  auto* prop =
      dynamic_cast<TCPropTemplate*>(selection->GetFirstProps()->FindProp(kTemplatePropUid));
  ASSERT_NE(prop, nullptr);
  TCPropTemplate tool(kTemplatePropUid, "Общие");
  tool.SetValues(MakeTemplate("Широкий", {{kWidthUid, Int(250), true}, {kColorUid, Int(7), true}}));
  // The source is a free property belonging to no entity, as a tool's is. The label goes from 100
  // to 250 and the panel from 200 to 250, so neither could pass by having kept its old width.
  prop->ApplyFrom(tool);
  EXPECT_EQ(ControlOf(Label)->Width(), 250);
  EXPECT_EQ(ControlOf(Panel)->Width(), 250);
  EXPECT_EQ(ControlOf(Label)->Color(), 7);
  EXPECT_EQ(ControlOf(Panel)->Color(), 7);
}

// --- The plug-in's stored list ---------------------------------------------------------------

TEST_F(TemplatesTest, StoredListAcrossSessions) {
  Plugin->Templates().Add(MakeTemplate("Первый", {{kWidthUid, Int(1), true}}));
  Plugin->Templates().Add(MakeTemplate("Второй", {}));
  // The session's events are called directly, so the session itself stays open. The list is
  // cleared between them, which means that the names found afterwards can only come from the
  // store.
  Plugin->SessionClosing();
  Plugin->Templates().Clear();
  Plugin->SessionOpened();
  EXPECT_TEXT_EQ("Первый|Второй|", NamesOf(Plugin->Templates()));
  EXPECT_TRUE(Plugin->LoadError().empty());

  // An empty stored list loads as no templates.
  Plugin->Templates().Clear();
  Plugin->SessionClosing();
  // Added after closing, so it was never stored, and opening has to drop it. Had the empty list
  // not been stored, the two templates saved earlier would come back here.
  Plugin->Templates().Add(MakeTemplate("Лишний", {}));
  Plugin->SessionOpened();
  EXPECT_EQ(Plugin->Templates().Count(), 0);
}

TEST_F(TemplatesTest, BrokenStoredListLeavesNoTemplatesAndIsKeptUntilChanged) {
  // This template is in memory when the damaged list is opened. Unlike TTemplateList, which keeps
  // its content when a load fails, the plug-in has to end up with no templates.
  Plugin->Templates().Add(MakeTemplate("Прежний", {}));
  {
    // The block ends the life of this store object before the plug-in opens the same store.
    TConfigStore store(kTemplateStoreName);
    TObjMaker maker(TObjMaker::CreateNew);
    WriteGood(maker, 1);
    // Replaces the good used flag by an integer, which gives the error expected in LoadError
    // below.
    WriteValue(maker, 1, 1, StringToCell(kWidthUid), IntegerToCell(5), IntegerToCell(1));
    store.WriteCell(kTemplateStoreValue, maker.DetachTree(true));
  }
  // Returns a copy, because the store the cell was read from is gone when the function returns.
  auto stored = [] {
    TConfigStore store(kTemplateStoreName);
    return TCellHolder(CopyCell(store.ReadCell(kTemplateStoreValue)));
  };
  const TCellHolder broken = stored();
  Plugin->SessionOpened();
  EXPECT_EQ(Plugin->Templates().Count(), 0);
  EXPECT_TEXT_EQ(
      "Повреждена запись шаблонов свойств: шаблон 1: значение 1: признак выбора не является "
      "логическим",
      Plugin->LoadError());
  // Closing keeps the stored value for a later repair.
  Plugin->SessionClosing();
  EXPECT_TRUE(SameCell(stored().get(), broken.get()));
  // A list the user made replaces it.
  Plugin->Templates().Add(MakeTemplate("Новый", {}));
  // The announcement matters after a failed load: the closing above left the damaged value alone,
  // and it is the list announced here that the next closing is expected to store in its place.
  Plugin->NotifyChanged();
  Plugin->SessionClosing();
  Plugin->Templates().Clear();
  Plugin->SessionOpened();
  EXPECT_TEXT_EQ("Новый|", NamesOf(Plugin->Templates()));
  EXPECT_TRUE(Plugin->LoadError().empty());
}

// --- The tool ---------------------------------------------------------------------------------

TEST_F(TemplatesTest, ToolShowsTheFirstMatchingTemplate) {
  struct Case {
    const char* label;
    // Makers and not templates, because the plug-in's list takes over what is added to it.
    std::vector<std::function<std::unique_ptr<TComValues>()>> list;
    bool withValues;
    std::intptr_t shown;  // data of the shown item: 0 none, else position + 1
  };
  auto width = [](const char* name, std::int32_t value) {
    return [name, value] { return MakeTemplate(name, {{kWidthUid, Int(value), true}}); };
  };
  // Its width of 1 differs from the label's 100 but is not used, so nothing is left to compare and
  // it matches any entity.
  auto anything = [] { return MakeTemplate("Любой", {{kWidthUid, Int(1), false}}); };
  // The label is 100 wide. In the second case "А" asks for 5 and fails, "Б" at position 1 matches
  // and gives the data 1 + 1 = 2, and "В" is not shown although it would match as well.
  const Case cases[] = {
      {"a template without used values matches every entity", {width("А", 5), anything}, true, 2},
      {"of two matches the earlier", {width("А", 5), width("Б", 100), width("В", 100)}, true, 2},
      {"none matches", {width("А", 5)}, true, 0},
      {"a property without a template", {anything}, false, 0},
      {"an empty list", {}, true, 0},
  };
  for (const Case& c : cases) {
    Plugin->Templates().Clear();
    for (const auto& make : c.list) Plugin->Templates().Add(make());
    TCPropTemplate prop(kTemplatePropUid, "Общие");
    // Without values the property has nothing to compare, so even the template that matches every
    // entity is not shown.
    if (c.withValues) prop.SetValues(CollectEntityValues(Man, Label));
    auto* editor = dynamic_cast<TTemplateTBEditor*>(BarEditorOf(prop));
    ASSERT_NE(editor, nullptr) << c.label;
    TKRComboBox* combo = editor->Combo();
    // One item more than there are templates: the first one says that no template applies, and it
    // is what the combo box shows when none matches.
    ASSERT_EQ(combo->GetItems()->Count(), static_cast<int>(c.list.size()) + 1) << c.label;
    auto* first = dynamic_cast<TKRTreeItem*>(combo->GetItems()->GetItem(0));
    ASSERT_NE(first, nullptr);
    EXPECT_TEXT_EQ(kNoTemplateText, first->Text());
    EXPECT_EQ(combo->GetSelectedData(), c.shown) << c.label;
    // Drops this case's editor while its property, which is local to the loop, still exists.
    Editors.clear();
  }
}

TEST_F(TemplatesTest, ToolLooksAndChoices) {
  Plugin->Templates().Add(MakeTemplate("Узкий", {{kWidthUid, Int(50), true}}));
  Plugin->Templates().Add(MakeTemplate("Широкий", {{kWidthUid, Int(300), true}}));
  TCPropTemplate prop(kTemplatePropUid, "Общие");
  prop.SetValues(CollectEntityValues(Man, Label));
  test::TWriteCounter writes(prop);
  auto* editor = dynamic_cast<TTemplateTBEditor*>(BarEditorOf(prop));
  ASSERT_NE(editor, nullptr);
  TKRComboBox* combo = editor->Combo();
  EXPECT_GE(combo->Width(), 200);
  EXPECT_TEXT_EQ(combo->Hint(), "Шаблон свойств");
  EXPECT_EQ(editor->EditButton()->Image().ImageAddr(), "edit");
  EXPECT_TEXT_EQ(editor->EditButton()->Hint(), "Редактирование шаблонов");
  ASSERT_EQ(editor->Menu()->Items()->Count(), 2);
  EXPECT_TEXT_EQ(editor->AddAction()->Caption(), "Добавить шаблон");
  EXPECT_EQ(editor->AddAction()->ImageAddr(), "add");
  EXPECT_TEXT_EQ(editor->ListAction()->Caption(), "Редактировать список шаблонов");
  EXPECT_EQ(editor->ListAction()->ImageAddr(), "configure");
  // The label is 100 wide and the templates ask for 50 and 300, so none matches.
  EXPECT_EQ(combo->GetSelectedData(), 0);

  // Choosing a template puts a copy of it into the property and tells its adapter.
  Choose(combo, 2);
  EXPECT_EQ(writes.Count, 1);
  ASSERT_NE(prop.Values(), nullptr);
  EXPECT_TEXT_EQ(prop.Values()->Name, "Широкий");
  // The property holds its own copy, so later changes in the plug-in's list do not alter the value
  // it already has.
  EXPECT_NE(prop.Values(), Plugin->Templates().Template(1));
  // "[ Не по шаблону ]" does nothing.
  Choose(combo, 0);
  EXPECT_EQ(writes.Count, 1);
  EXPECT_TEXT_EQ(prop.Values()->Name, "Широкий");

  // A changed list is shown again, with the value.
  Plugin->Templates().Add(MakeTemplate("Все", {}));
  // Announcing the change is what makes the combo box fill itself again: three templates and the
  // first item give four. "Все" uses no value and so matches too, but "Широкий" comes earlier in
  // the list and stays shown, with the data 2.
  Plugin->NotifyChanged();
  EXPECT_EQ(combo->GetItems()->Count(), 4);
  EXPECT_EQ(combo->GetSelectedData(), 2);

  // The combo box follows the property's enabled flag.
  prop.SetEnabled(false);
  EXPECT_FALSE(combo->Enabled());
  prop.SetEnabled(true);
  EXPECT_TRUE(combo->Enabled());
  // Refilling the combo box and switching the property off and on are no edits, so the adapter has
  // heard of the one choice only.
  EXPECT_EQ(writes.Count, 1);
}

// --- The dialogs -------------------------------------------------------------------------------

TEST_F(TemplatesTest, AddingATemplateNamesItAndPicksValues) {
  TCPropTemplate prop(kTemplatePropUid, "Общие");
  prop.SetValues(CollectEntityValues(Man, Label));
  auto* editor = dynamic_cast<TTemplateTBEditor*>(BarEditorOf(prop));
  ASSERT_NE(editor, nullptr);

  // A property dialog shows the line above its buttons; the template dialogs hide it.
  EXPECT_TRUE(ButtonRowSeparatorShown(*std::make_unique<TKRPropDialog>()));

  // Cancel appends nothing.
  Step([&] {
    auto* dialog = test::ModalFormOf<TTemplateEditDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TEXT_EQ(dialog->GetCaption()->Text(), "Редакция шаблона");
    EXPECT_EQ(dialog->GetIcon()->ImageAddr(), "edit");
    EXPECT_FALSE(ButtonRowSeparatorShown(*dialog));
    // The label's colour, width and height are on offer. None is selected, because collecting
    // marks no value as used.
    EXPECT_EQ(dialog->AvailableList()->Items()->Count(), 3);
    EXPECT_EQ(dialog->SelectedList()->Items()->Count(), 0);
    Click(dialog->ButtonCancel);
  });
  editor->AddAction()->Execute();
  EXPECT_EQ(Plugin->Templates().Count(), 0);

  // The menu's first item, a name, two values picked, one given back, OK.
  TTemplateEditDialog* dialog = nullptr;
  Step([&] {
    Key(plat::VK_DOWN);
    Key(plat::VK_RETURN);
  });
  Step([&] {
    dialog = test::ModalFormOf<TTemplateEditDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TEXT_EQ("Цвет фона", ItemText(dialog->AvailableList(), 0));
    EXPECT_FALSE(dialog->SelectAction()->Enabled());
    EXPECT_FALSE(dialog->UnselectAction()->Enabled());
    TypeInto(dialog->NameEdit(), "Рамка", plat::VK_TAB);
  });
  // The list holds colour, width and height, so item 1 is the width. Once that has moved over,
  // colour and height remain, and item 0 in the next pick is the colour.
  Step([&] { ClickItem(dialog->AvailableList(), dialog->AvailableList()->Items()->GetItem(1)); });
  Step([&] {
    EXPECT_TRUE(dialog->SelectAction()->Enabled());
    Click(dialog->SelectButton());
  });
  Step([&] { ClickItem(dialog->AvailableList(), dialog->AvailableList()->Items()->GetItem(0)); });
  Step([&] { Click(dialog->SelectButton()); });
  Step([&] {
    ASSERT_EQ(dialog->SelectedList()->Items()->Count(), 2);
    // The width stands first because it was picked first; by UID the colour would come before it.
    // The colour, picked last, is therefore the one given back.
    EXPECT_TEXT_EQ("Ширина", ItemText(dialog->SelectedList(), 0));
    // The last picked is selected: given back.
    EXPECT_TRUE(dialog->UnselectAction()->Enabled());
    Click(dialog->UnselectButton());
  });
  Step([&] {
    EXPECT_EQ(dialog->SelectedList()->Items()->Count(), 1);
    Click(dialog->ButtonOk);
  });
  Click(editor->EditButton());
  EXPECT_FALSE(Script.Stalled);
  ASSERT_EQ(Plugin->Templates().Count(), 1);
  const TComValues* added = Plugin->Templates().Template(0);
  EXPECT_TEXT_EQ(added->Name, "Рамка");
  // The new template keeps all three collected values in UID order, with the picks recorded in the
  // used flags: only the width, in the middle, remained selected.
  ASSERT_EQ(added->Count(), 3);
  EXPECT_FALSE(added->Value(0)->Used);
  EXPECT_TRUE(added->Value(1)->Used);
  EXPECT_FALSE(added->Value(2)->Used);
  // The tool offers it.
  EXPECT_EQ(editor->Combo()->GetItems()->Count(), 2);
  // The property's own template is not touched.
  EXPECT_TRUE(prop.Values()->Name.empty());
}

TEST_F(TemplatesTest, ListDialogCreatesEditsAndDeletesOnlyOnOk) {
  Plugin->Templates().Add(MakeTemplate("Первый", {{kWidthUid, Int(1), true}}));
  Plugin->Templates().Add(MakeTemplate("Второй", {}));
  TCPropTemplate prop(kTemplatePropUid, "Общие");
  prop.SetValues(CollectEntityValues(Man, Label));
  auto* editor = dynamic_cast<TTemplateTBEditor*>(BarEditorOf(prop));
  ASSERT_NE(editor, nullptr);

  TTemplListDialog* dialog = nullptr;
  // Opens nothing itself: it queues the step that finds the dialog and checks its first state. It
  // has to be called before the click or action that brings the dialog up, and before any step
  // that uses the pointer.
  auto openList = [&] {
    Step([&] {
      dialog = test::ModalFormOf<TTemplListDialog>();
      ASSERT_NE(dialog, nullptr);
      EXPECT_TEXT_EQ(dialog->GetCaption()->Text(), "Список шаблонов");
      EXPECT_EQ(dialog->GetIcon()->ImageAddr(), "configure");
      EXPECT_FALSE(ButtonRowSeparatorShown(*dialog));
      EXPECT_TRUE(dialog->CreateAction()->Enabled());
      EXPECT_FALSE(dialog->EditAction()->Enabled());
      EXPECT_FALSE(dialog->DeleteAction()->Enabled());
    });
  };
  auto deleteFirst = [&] {
    Step([&] { ClickItem(dialog->NamesList(), dialog->NamesList()->Items()->GetItem(0)); });
    Step([&] {
      EXPECT_TRUE(dialog->DeleteAction()->Enabled());
      // The buttons follow the order create, edit, delete, so 2 deletes here, while 1 edits and 0
      // creates further down.
      Click(dialog->ActionButton(2));
    });
  };

  // Removing a template and pressing Cancel keeps it. The dialog comes from the menu's second
  // item.
  Step([&] {
    Key(plat::VK_DOWN);
    Key(plat::VK_DOWN);
    Key(plat::VK_RETURN);
  });
  openList();
  deleteFirst();
  Step([&] {
    EXPECT_EQ(dialog->NamesList()->Items()->Count(), 1);
    // The dialog shows one template left, while the plug-in's list still has two afterwards: the
    // dialog works on a list of its own until OK.
    Click(dialog->ButtonCancel);
  });
  Click(editor->EditButton());
  EXPECT_EQ(test::ModalFormOf<TTemplListDialog>(), nullptr);
  EXPECT_TEXT_EQ("Первый|Второй|", NamesOf(Plugin->Templates()));

  // Remove, rename, create; OK takes it all.
  openList();
  deleteFirst();
  // With "Первый" deleted, the item at 0 is "Второй", the one renamed here.
  Step([&] { ClickItem(dialog->NamesList(), dialog->NamesList()->Items()->GetItem(0)); });
  Step([&] { Click(dialog->ActionButton(1)); });
  Step([&] {
    auto* edit = test::ModalFormOf<TTemplateEditDialog>();
    ASSERT_NE(edit, nullptr);
    EXPECT_TEXT_EQ(edit->NameEdit()->Text().Text(), "Второй");
    TypeInto(edit->NameEdit(), "Другой", plat::VK_TAB);
  });
  // The edit dialog is looked up anew in each step, since two of them open one after the other
  // above the list dialog. The pointer kept outside goes on naming the list dialog.
  Step([&] { Click(test::ModalFormOf<TTemplateEditDialog>()->ButtonOk); });
  Step([&] {
    EXPECT_TEXT_EQ("Другой", ItemText(dialog->NamesList(), 0));
    Click(dialog->ActionButton(0));
  });
  Step([&] {
    auto* edit = test::ModalFormOf<TTemplateEditDialog>();
    ASSERT_NE(edit, nullptr);
    // A new template starts from the property's values.
    EXPECT_EQ(edit->AvailableList()->Items()->Count(), 3);
    TypeInto(edit->NameEdit(), "Новый", plat::VK_TAB);
  });
  Step([&] { Click(test::ModalFormOf<TTemplateEditDialog>()->ButtonOk); });
  Step([&] {
    EXPECT_EQ(dialog->NamesList()->Items()->Count(), 2);
    Click(dialog->ButtonOk);
  });
  // Everything queued since the second openList runs inside this call, including the two edit
  // dialogs opened from the list.
  editor->ListAction()->Execute();
  EXPECT_FALSE(Script.Stalled);
  EXPECT_TEXT_EQ("Другой|Новый|", NamesOf(Plugin->Templates()));
  // The created template is appended after the renamed one and carries the three values of the
  // property. The combo box then has two templates and the first item, three in all.
  EXPECT_EQ(Plugin->Templates().Template(1)->Count(), 3);
  EXPECT_EQ(editor->Combo()->GetItems()->Count(), 3);
}

}  // namespace
}  // namespace kr::templates_test
