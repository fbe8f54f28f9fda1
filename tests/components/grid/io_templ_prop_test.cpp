// The input/output template property: which fields offer it, what it reads from the field and
// its data part, when an edit is written back, a selection of several fields, its value cell and
// its toolbar editor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/base/com_props.h"
#include "components/fields/edit_field.h"
#include "components/grid/grid_columns.h"
#include "components/grid/io_templ_prop.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "props/test_props.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "test_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/dialogs/template_field.h"
#include "ui/trees/combo_box.h"

namespace kr {
namespace {

using comprops::TCIOTemplValue;
using comprops::TCPropIOTempl;
using comprops::TIOTemplListEditor;
using comprops::TIOTemplTBEditor;
using comprops::TPropList;
using comprops::TSelectionProps;

// The default template that EditField and Column give every part, whatever its value class. The
// text, number and logic cases therefore carry a date default too, and the first test expects it
// back unchanged.
constexpr const char* kDateTemplate = "|d|D.M.CY|";

// Fixture that makes fields with data parts, reads their properties through the scoped property
// manager and frees everything in TearDown. Fields are collected in Entities and editors are given
// to Owner, so a test body deletes neither.
class IOTemplPropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{300, 200}),
                                   std::make_unique<plat::TManualClock>(1000));
    // Made after the application is initialized. TearDown takes the two down in the opposite
    // order.
    Props = std::make_unique<test::TScopedPropMan>();
  }
  void TearDown() override {
    Owner.DestroyComponents();  // the editors and their controls, while the window layer lives
    // Fields come from plain new in Make, so this loop is what releases them. It runs while the
    // property manager still exists.
    for (TCustomScenarioEntity* entity : Entities) FreeEntity(entity);
    Props.reset();
    plat::Application().Finalize();
  }

  // A data part of the value class with the default template.
  static std::unique_ptr<test::TTestDataPart> Part(TClass valueClass,
                                                   const std::string& defaultTemplate) {
    auto part = std::make_unique<test::TTestDataPart>();
    part->SetValueClass(valueClass);
    part->SetTemplate(defaultTemplate);
    return part;
  }
  template <class TField>
  TField* Make(std::unique_ptr<TCustomDataPart> part, const std::string& own = {}) {
    // The field is created without an owner and recorded at once, which leaves its release to
    // TearDown; the returned pointer is only borrowed.
    auto* field = new TField(nullptr);
    Entities.push_back(field);
    // A null part leaves the field without any data part, which the acceptance test relies on.
    if (part) field->SetDataPart(std::move(part));
    // The check is made at compile time for each field class. A class without a SetTemplate taking
    // a string still compiles here, and its own template is silently dropped.
    if constexpr (requires { field->SetTemplate(own); }) field->SetTemplate(own);
    return field;
  }
  TDEditField* EditField(TClass valueClass, const std::string& own = {}) {
    return Make<TDEditField>(Part(valueClass, kDateTemplate), own);
  }
  TDGridEdit* Column(TClass valueClass, const std::string& own = {}) {
    return Make<TDGridEdit>(Part(valueClass, kDateTemplate), own);
  }

  comprops::TPropMan& Manager() { return Props->Manager(); }
  // Finds the property by its uid in the selection's first list. The result is null when there is
  // no list, no such property, or one of another type. The pointer belongs to the selection's
  // properties, so use it only while the selection lives.
  static TCPropIOTempl* TemplProp(const TSelectionProps& selection) {
    TPropList* list = selection.GetFirstProps();
    return list ? dynamic_cast<TCPropIOTempl*>(list->FindProp(comprops::kIOTemplPropUid))
                : nullptr;
  }
  // The user turns the own template on and picks the built-in mask at the index.
  static void PickMask(TTemplateField& field, int index) {
    field.CheckBox()->SetChecked(true);
    // The index counts within the masks offered for the field's kind. For a date, index 1 gives
    // "|d|D MM CY|" and index 2 gives "|d|D.M.CY h:m:s|", as the tests below expect.
    field.ComboBox()->SetItemIndex(index);
  }

  std::unique_ptr<test::TScopedPropMan> Props;
  // Plain pointers, so clearing this vector alone would free nothing.
  std::vector<TCustomScenarioEntity*> Entities;
  // Passed as owner to NewListEditor and NewBarEditor. It is emptied explicitly in TearDown,
  // because its own destructor would run only after the application had been finalized.
  plat::TComponent Owner;
};

// Runs each value class through the property and then through its list editor, so the kind is
// checked both as read from the part and as handed on to the template field.
TEST_F(IOTemplPropTest, TheValueComesFromTheDataPartAndTheFieldsOwnTemplate) {
  struct TCase {
    const char* What;
    bool IsColumn;
    TClass ValueClass;
    // The expected kind follows from the value class: 0 for logic, 1 for text, 2 for a number and
    // 3 for a date.
    int Kind;
    const char* Own;
  };
  const TCase cases[] = {
      {"a date column", true, &TAtomDate::ClassInfo(), 3, ""},
      {"a date field with its own template", false, &TAtomDate::ClassInfo(), 3, "|d|D MM CY|"},
      {"a text column", true, &TAtomString::ClassInfo(), 1, "|s|###|"},
      {"a number field", false, &TAtomFloat::ClassInfo(), 2, ""},
      {"a logic column: kind 0", true, &TAtomLogic::ClassInfo(), 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Column and EditField return different pointer types, so one branch is cast to the common
    // base to give the conditional expression a single type.
    TEditableDataFieldCustom* field =
        c.IsColumn ? static_cast<TEditableDataFieldCustom*>(Column(c.ValueClass, c.Own))
                   : EditField(c.ValueClass, c.Own);
    std::unique_ptr<TSelectionProps> selection = Manager().GetItemProps(field);
    TCPropIOTempl* prop = TemplProp(*selection);
    ASSERT_NE(nullptr, prop);
    EXPECT_EQ(1, selection->GetFirstProps()->Count());
    EXPECT_TEXT_EQ("Шаблон ввода/вывода", prop->GetCaption());
    EXPECT_TEXT_EQ("Общие", prop->Category());
    // The caption and category are available before this call, but the value is checked only after
    // it has been read from the field.
    selection->ReadAll();
    EXPECT_EQ(c.Kind, prop->Value().ValueKind);
    EXPECT_TEXT_EQ(kDateTemplate, prop->Value().DefaultTemplate);
    EXPECT_TEXT_EQ(c.Own, prop->Value().Template);
    auto* editor = static_cast<TIOTemplListEditor*>(prop->NewListEditor(&Owner));
    EXPECT_EQ(c.Kind, editor->Field()->Kind());
  }
}

// The property remembers the kind it read, and a write compares it with the kind of the part at
// that moment. This protects a column whose attribute was replaced while its editor was open.
TEST_F(IOTemplPropTest, APickedMaskIsWrittenOnlyWhileThePartsValueKindIsStillTheSame) {
  struct TCase {
    const char* What;
    TClass KindBeforeEdit;  // the column's part changed to this before the edit
    const char* Written;
  };
  const TCase cases[] = {
      {"the kind unchanged", &TAtomDate::ClassInfo(), "|d|D.M.CY h:m:s|"},
      {"changed to a text attribute", &TAtomString::ClassInfo(), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TDGridEdit* column = Column(&TAtomDate::ClassInfo());
    std::unique_ptr<TSelectionProps> selection = Manager().GetItemProps(column);
    selection->ReadAll();
    TCPropIOTempl* prop = TemplProp(*selection);
    auto* editor = static_cast<TIOTemplListEditor*>(prop->NewListEditor(&Owner));
    // The change comes after ReadAll and after the editor is made. In the second case the property
    // and editor still hold kind 3 while the part is now text, kind 1.
    column->DataPart()->SetValueClass(c.KindBeforeEdit);
    PickMask(*editor->Field(), 2);
    // The property takes the picked mask in both cases; only the write to the column is held back.
    // There the column keeps the empty template it was made with.
    EXPECT_TEXT_EQ("|d|D.M.CY h:m:s|", prop->Value().Template);
    EXPECT_TEXT_EQ(c.Written, column->Template());
  }
}

// One pick is offered to every selected object, but each object is written only if its own kind
// matches the kind of the shown value.
TEST_F(IOTemplPropTest, ASelectionOfAFieldAndColumnsShowsThePropertyOnceAndWritesWhereKindsAgree) {
  TDEditField* field = EditField(&TAtomDate::ClassInfo());
  TDGridEdit* column = Column(&TAtomDate::ClassInfo(), "|d|h:m:s|");
  TDGridEdit* textColumn = Column(&TAtomString::ClassInfo(), "|s|###|");
  // This part is as good as the others; it is the field's class that keeps the property from being
  // offered, and one such object removes it from the whole selection.
  auto* plain = Make<test::TTestField>(Part(&TAtomDate::ClassInfo(), kDateTemplate));
  std::unique_ptr<TSelectionProps> selection =
      Manager().GetSelectionProps({field, column, textColumn, plain});
  // The plain field offers no template: nothing is common.
  EXPECT_EQ(0, selection->GetFirstProps()->Count());

  selection = Manager().GetSelectionProps({field, column, textColumn});
  ASSERT_EQ(1, selection->GetFirstProps()->Count());
  selection->ReadAll();
  TCPropIOTempl* prop = TemplProp(*selection);
  ASSERT_NE(nullptr, prop);
  EXPECT_EQ(3, prop->Value().ValueKind) << "the first object's value";
  auto* editor = static_cast<TIOTemplListEditor*>(prop->NewListEditor(&Owner));
  // The shown kind is 3, so the pick reaches the field, which had no template, and the date
  // column, replacing "|d|h:m:s|". The text column has kind 1 and is passed over.
  PickMask(*editor->Field(), 1);
  EXPECT_TEXT_EQ("|d|D MM CY|", field->Template());
  EXPECT_TEXT_EQ("|d|D MM CY|", column->Template());
  EXPECT_TEXT_EQ("|s|###|", textColumn->Template()) << "a text column keeps its own";
}

// Acceptance depends on the field class and on the presence of a data part. The third and fourth
// cases use the same object, so only the listing of its class name can change the answer.
TEST_F(IOTemplPropTest, OnlyEditAndColumnFieldsWithADataPartAndListedClassesAreAccepted) {
  struct TCase {
    const char* What;
    int Object;  // 0 field without part, 1 column without part, 2 plain test field, 3 edit field
    bool Listed;  // the test field's class listed in the services
    bool Accepted;
  };
  const TCase cases[] = {
      {"an edit field without a data part", 0, false, false},
      {"a column without a data part", 1, false, false},
      {"another field class", 2, false, false},
      {"another field class that a module listed", 2, true, true},
      {"an edit field with a part", 3, false, true},
  };
  TCustomScenarioEntity* objects[] = {
      Make<TDEditField>(nullptr), Make<TDGridEdit>(nullptr),
      Make<test::TTestField>(Part(&TAtomString::ClassInfo(), {})),
      EditField(&TAtomString::ClassInfo())};
  TObject notAField;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // A copy of the current services is changed and installed for one pass only, so a class listed
    // in one case does not carry over to the next.
    TComponentsServices part = plat::ServicePart<TComponentsServices>();
    // The class is listed by its bare name, without the namespace.
    if (c.Listed) part.IOTemplClassNames.push_back("TTestField");
    plat::TScopedEngineServices installed(plat::EngineServices().With(part));
    comprops::TIOTemplPropAdapter adapter;
    EXPECT_EQ(c.Accepted, adapter.Accepts(objects[c.Object]));
    EXPECT_FALSE(adapter.Accepts(&notAField));
    EXPECT_FALSE(adapter.Accepts(nullptr));
  }
}

// The cell is a record with the template as a string under key 1 and the kind as an integer under
// key 2. The test covers the round trip, malformed records and missing keys.
TEST_F(IOTemplPropTest, TheValueCellIsARecordOfTemplateAndKindAndAnyOtherCellIsRefused) {
  TCPropIOTempl prop(comprops::kIOTemplPropUid, "Общие");
  prop.SetValue(TCIOTemplValue("|d|h:m:s|", kDateTemplate, 3));
  const TCellHolder cell = prop.GetValueCell();
  TCPropIOTempl copy(comprops::kIOTemplPropUid, "Общие");
  copy.SetValueCell(cell.get());
  EXPECT_TEXT_EQ("|d|h:m:s|", copy.Value().Template);
  EXPECT_EQ(3, copy.Value().ValueKind);
  EXPECT_TEXT_EQ("", copy.Value().DefaultTemplate) << "not part of the cell";

  // Builds a record cell from whatever the callback writes, which allows wrong types and
  // out-of-range kinds that the property itself would not produce here.
  auto record = [](auto write) {
    TObjMaker maker(TObjMaker::CreateNew);
    write(maker);
    return TCellHolder(maker.DetachTree(true));
  };
  struct TCase {
    const char* What;
    TCellHolder Cell;
  };
  // Kinds run from 0 to 3, so 4 and -1 are the nearest values outside the range on either side.
  TCase refused[] = {
      {"nil", nullptr},
      {"a string", TCellHolder(StringToCell("|d|h:m:s|"))},
      {"the template as an integer",
       record([](TObjMaker& m) { m.WriteInteger(1, 5); })},
      {"the kind as a string",
       record([](TObjMaker& m) { m.WriteString(1, "|s|#|"); m.WriteString(2, "1"); })},
      {"a kind beyond date", record([](TObjMaker& m) { m.WriteInteger(2, 4); })},
      {"a negative kind", record([](TObjMaker& m) { m.WriteInteger(2, -1); })},
  };
  for (const TCase& c : refused) {
    SCOPED_TRACE(c.What);
    EXPECT_THROW(copy.SetValueCell(c.Cell.get()), plat::Exception);
    // A refusal must leave the earlier value whole. The record with "|s|#|" and a string kind
    // shows why: its template is valid, so storing it before checking the kind would leave a
    // half-changed value.
    EXPECT_TEXT_EQ("|d|h:m:s|", copy.Value().Template);
    EXPECT_EQ(3, copy.Value().ValueKind);
  }
  // A damaged tree is refused before it is read.
  TCellHolder damaged = prop.GetValueCell();
  // Overwriting the first byte spoils the tree itself, unlike the cases above, which are
  // well-formed trees with unsuitable contents.
  CellData(damaged.get())[0] = 0xFF;
  EXPECT_THROW(copy.SetValueCell(damaged.get()), plat::Exception);
  // An empty record: no template, kind 0.
  const TCellHolder empty = record([](TObjMaker&) {});
  // Missing keys are not an error and do not keep old values: the template "|d|h:m:s|" and kind 3
  // left from before are both reset.
  copy.SetValueCell(empty.get());
  EXPECT_TEXT_EQ("", copy.Value().Template);
  EXPECT_EQ(0, copy.Value().ValueKind);
}

// The editor follows the enabled state of its property: disabling empties both masks on screen,
// and enabling fills them from the value the property still holds.
TEST_F(IOTemplPropTest, TheToolbarEditorIsClearedAndDisabledWithThePropertyAndShowsItAgainAfter) {
  TDGridEdit* column = Column(&TAtomDate::ClassInfo(), "|d|h:m:s|");
  std::unique_ptr<TSelectionProps> selection = Manager().GetItemProps(column);
  selection->ReadAll();
  TCPropIOTempl* prop = TemplProp(*selection);
  auto* bar = static_cast<TIOTemplTBEditor*>(prop->NewBarEditor(&Owner));
  TTemplateField& field = *bar->Field();
  EXPECT_TEXT_EQ("Шаблон ввода/вывода", field.Hint());
  EXPECT_EQ(200, field.Constraints().MinWidth);
  EXPECT_TRUE(field.Enabled());
  bar->ShowValue();
  // The field shows the mask without its kind prefix and closing bar, so "|d|h:m:s|" appears as
  // "h:m:s".
  EXPECT_TEXT_EQ("h:m:s", field.OwnMask());

  prop->SetEnabled(false);
  EXPECT_FALSE(field.Enabled());
  EXPECT_TEXT_EQ("", field.OwnMask());
  EXPECT_TEXT_EQ("", field.DefaultMask());
  // Emptying the controls must not count as a user's edit; otherwise disabling the property would
  // erase the column's template.
  EXPECT_TEXT_EQ("|d|h:m:s|", column->Template()) << "clearing the editor writes nothing";

  prop->SetEnabled(true);
  EXPECT_TRUE(field.Enabled());
  // The masks return without another ShowValue call, so enabling the property is enough to refresh
  // the editor.
  EXPECT_TEXT_EQ("h:m:s", field.OwnMask());
  EXPECT_TEXT_EQ("D.M.CY", field.DefaultMask());
}

}  // namespace
}  // namespace kr
