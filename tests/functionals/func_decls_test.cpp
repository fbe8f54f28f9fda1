// The declarations and class answers of the assignment, list and source functionals as the
// registry makes them: what the designer shows and what the socket checks read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "functionals/registry/func_manager.h"
#include "functionals/inputs/in_func_lists.h"
#include "functionals/inputs/in_func_simplest.h"
#include "functionals/core/source_funcs.h"
#include "data/values/atom_values.h"
#include "metadata/alteration/entity_records.h"
#include "metadata/model/func_point.h"
#include "support/text_print.h"

namespace kr {
namespace {

// One input's caption, hint and flags: several sources, chain option 3, active link, reverse
// allowed, iterative reverse, list parameter.
struct TInputRow {
  const char* Caption;
  const char* Hint;
  // Each is 0 or 1 and is filled by position in the rows below, so a new flag or a changed order
  // has to be carried into every row.
  int Several, Chain3, Active, Reverse, Iterative, List;
};

// What one registered functional is expected to declare. The values are given by position, and
// adjacent fields of the same type, such as the texts, can be swapped without a compile error.
struct TInDeclRow {
  const char* Class;
  const char* Caption;
  const char* ShortCaption;
  const char* IconKey;
  const char* Hint;
  int FixedType, Shapes;
  // Asked from the functional itself and not from its declaration, as is Hidden; Assignment is the
  // answer of TFuncManager.
  std::uint32_t Usage;
  bool Hidden, Assignment;
  // One row per input, in the order of the input numbers; the length of the list is also the
  // expected number of inputs.
  std::vector<TInputRow> Inputs;
};

// Makes each functional by its class name through the registry and compares its declaration field
// by field, then input by input. The texts are compared literally, spelling and trailing spaces
// included, so editing a caption in the program means editing its row here.
TEST(FuncDeclsTest, TheAssignmentAndListFunctionalsDeclareWhatTheDesignerShows) {
  // The four assignment inputs differ only in their first two flags, several sources and chain
  // option 3: 0 and 0 here, then 0 and 1, 1 and 1, and 1 and 0.
  const TInputRow equal = {"=", "простое равно", 0, 0, 1, 1, 1, 0};
  const TInputRow equalKeep = {"=", "простое равно", 0, 1, 1, 1, 1, 0};
  const TInputRow equalSeveral = {"=", "простое равно", 1, 1, 1, 1, 1, 0};
  const TInputRow equalMulti = {"=", "простое равно", 1, 0, 1, 1, 1, 0};
  const TInDeclRow rows[] = {
      {"TInFunc_AnySimpleEqual", "Присвоение (с опустошением)", "=", "func_equal",
       "Присвоение значения источника (с опустошением)", 1, 172, 0, false, true, {equal}},
      {"TInFunc_AnySimpleEqualWithoutUnset", "Присвоение", "=[nil]", "func_equal", "Присвоение",
       1, 172, 0, false, true, {equalKeep}},
      {"TInFunc_AtomBack", "Back [=* без опустошения инициализационное]", "Back", "func_equal",
       "Простое равно", 1, 172, 2, true, true, {equalSeveral}},
      {"TInFunc_AnyMultySimpleEqualWithClearing",
       "Присвоение (c опустошением, из множества источников)", "=[nil]*", "func_equal",
       "Позволяет строить множество источников данных. Реагирует на выемку значения по Unset. ",
       1, 172, 0, false, true, {equalMulti}},
      {"TInFunc_ListOfValues", "Список значений", "L=", "scroll",
       "Содержит весь список значений, поданых на параметр", 1, 156, 0, false, true,
       {{"=", "", 1, 0, 0, 0, 0, 1}}},
      {"TInFunc_ListIntersection", "Пересечение списков", "L*", ":op_mul:scroll::scroll",
       "Результат содержит елементы, которые есть и в первом и во втором параметрах", 1, 156, 4,
       false, false,
       {{"Первый список", "", 0, 0, 0, 0, 0, 1}, {"Второй список", "", 0, 0, 0, 0, 0, 1}}},
      {"TInFunc_ListUnion", "Объединение списков", "L+", ":add:scroll::scroll",
       "Результат содержит елементы, которые есть или в первом списке или во втором или в обоих",
       1, 156, 4, false, false,
       {{"Первый список", "", 0, 0, 0, 0, 0, 1}, {"Второй список", "", 0, 0, 0, 0, 0, 1}}},
      {"TInFunc_ListMaxValue", "Взятие значения при максимальном ключе", "Lmax", "",
       "Взятие значения при максимальном ключе", 1, 172, 0, true, false,
       {{"main", "", 0, 0, 0, 0, 0, 0}}},
  };
  for (const TInDeclRow& row : rows) {
    SCOPED_TRACE(row.Class);
    std::unique_ptr<TFuncEx> functional = FuncManager().CreateByClassName(fmkIncoming, row.Class);
    // An unknown class name ends the whole test here, since the next lines use the pointer; the
    // rows after it are then not checked.
    ASSERT_NE(nullptr, functional);
    // Gives null if the functional carries a declaration of another kind, which the assertion
    // below catches before any field is read.
    const auto* decl = dynamic_cast<const TInFuncDecl*>(functional->Decl);
    ASSERT_NE(nullptr, decl);
    EXPECT_TEXT_EQ(row.Caption, decl->Caption);
    EXPECT_TEXT_EQ(row.ShortCaption, decl->ShortCaption);
    EXPECT_TEXT_EQ(row.IconKey, decl->IconKey);
    EXPECT_TEXT_EQ(row.Hint, decl->Hint);
    EXPECT_EQ(row.FixedType, decl->FixedType);
    EXPECT_EQ(row.Shapes, decl->Shapes);
    EXPECT_EQ(row.Usage, functional->GetUsageFlags());
    EXPECT_EQ(row.Hidden, functional->IsHidden());
    EXPECT_EQ(row.Assignment, TFuncManager::IsAssignmentFunc(functional.get()));
    // Asserted, not just expected: the loop below runs to the declared count and would index past
    // the end of the row's inputs if the two differed.
    ASSERT_EQ(static_cast<int>(row.Inputs.size()), decl->Params->Count());
    for (int n = 1; n <= decl->Params->Count(); ++n) {
      SCOPED_TRACE(n);
      const TInParam& input = *decl->Params->GetParam(n);
      // Inputs count from 1 and the vector from 0, so input 1 is compared with Inputs[0].
      const TInputRow& want = row.Inputs[n - 1];
      EXPECT_TEXT_EQ(want.Caption, input.Caption);
      EXPECT_TEXT_EQ(want.Hint, input.Hint);
      EXPECT_EQ(want.Several, input.SeveralSources);
      EXPECT_EQ(want.Chain3, input.ChainOption3);
      // Has no column in the rows because it is 0 for every input listed; the same goes for
      // ElementValues below.
      EXPECT_EQ(0, input.ChainOption4);
      EXPECT_EQ(want.Active, input.ActiveLink);
      EXPECT_EQ(want.Reverse, input.ReverseAllowed);
      EXPECT_EQ(want.Iterative, input.IterativeReverse);
      EXPECT_EQ(want.List, input.ListParam);
      EXPECT_EQ(0, input.ElementValues);
    }
  }
}

// The slots the socket checks and the reverse ask: the assignments accept every socket kind,
// ignore deep changes and never reverse element by element although their input allows it; the
// list of values applies changes of its input incrementally.
TEST(FuncDeclsTest, TheClassAnswersOfTheAssignmentsAndLists) {
  for (const char* name : {"TInFunc_AnySimpleEqual", "TInFunc_AnySimpleEqualWithoutUnset",
                           "TInFunc_AtomBack", "TInFunc_AnyMultySimpleEqualWithClearing"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<TFuncEx> made = FuncManager().CreateByClassName(fmkIncoming, name);
    // A cast to a reference throws when the class does not fit, so a functional that is no
    // TAtomIncomingFunc fails the test without a null check.
    auto& functional = dynamic_cast<TAtomIncomingFunc&>(*made);
    EXPECT_TRUE(functional.SupportsKind(3));
    EXPECT_TRUE(functional.SupportsKind(4));
    EXPECT_FALSE(functional.WatchesParamData(1));
    EXPECT_TRUE(functional.IsEqualityKind());
    EXPECT_FALSE(functional.CanIterativeReverse(1));
    EXPECT_TRUE(functional.GetParamDecl(1)->IterativeReverse);
    EXPECT_EQ(0, functional.GetResultShape(1));
  }
  std::unique_ptr<TFuncEx> made = FuncManager().CreateByClassName(fmkIncoming, "TInFunc_ListOfValues");
  // Only a reference into the object that the pointer above owns, so that pointer has to stay in
  // place to the end of the test.
  auto& values = dynamic_cast<TInFunc_ListOfValues&>(*made);
  EXPECT_TRUE(values.IsIncrementalParam(1));
  // The functional declares one input; asking about a second one answers false and raises nothing.
  EXPECT_FALSE(values.IsIncrementalParam(2));
  EXPECT_EQ(2, values.GetResultShape(1));
  EXPECT_FALSE(values.IsEqualityKind());
  // The base reads its input's flag; an input the declaration lacks has none.
  EXPECT_FALSE(values.CanIterativeReverse(1));
  EXPECT_FALSE(values.CanIterativeReverse(7));
  // Numbering starts at 1, so 0 names no input and gives null.
  EXPECT_EQ(nullptr, values.GetParamDecl(0));
}

// The text shown for a functional cannot be derived from its caption: the superobject's differs in
// its first letter, and two of the classes show their class name instead.
TEST(FuncDeclsTest, TheSourceFunctionalsAndTheirTexts) {
  struct {
    const char* Class;
    const char* Caption;
    const char* Text;  // the functional's text in the designer
    bool Hidden;
  } const rows[] = {
      {"TAtomConstSourceFunc", "Константное значение", "", false},  // holds no text yet
      {"TAttrIDASourceFunc", "IDA атрибута (НЕ ИСПОЛЬЗОВАТЬ)", "TAttrIDASourceFunc", true},
      {"TSourceFunc_CurrentUserAddr", "текущий пользователь", "текущий пользователь", false},
      {"TSourceFunc_SuperObjectAddr", "Суперобъект", "суперобъект", false},
      {"TSourceFunc", "Custom Source Function", "TSourceFunc", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Class);
    std::unique_ptr<TFuncEx> made = FuncManager().CreateByClassName(fmkSource, row.Class);
    // The rest of the loop reads through this pointer, so a class missing from the registry stops
    // the test here.
    ASSERT_NE(nullptr, made);
    auto& source = dynamic_cast<TSourceFunc&>(*made);
    const TSourceFuncDecl* decl = source.GetSourceDecl();
    ASSERT_NE(nullptr, decl);
    EXPECT_TEXT_EQ(row.Caption, decl->Caption);
    // The hint, short caption and icon key have no columns, as they are empty for each source
    // functional in the table.
    EXPECT_TEXT_EQ("", decl->Hint);
    EXPECT_TEXT_EQ("", decl->ShortCaption);
    EXPECT_TEXT_EQ("", decl->IconKey);
    EXPECT_TEXT_EQ(row.Text, FunctionalText(&source));
    EXPECT_EQ(row.Hidden, source.IsHidden());
    // A single simple value.
    EXPECT_EQ(0, source.GetValuePhys());
  }
  // The constant shows its text.
  std::unique_ptr<TFuncEx> constant =
      FuncManager().CreateByClassName(fmkSource, "TAtomConstSourceFunc");
  // Value 1 is the text of the constant. Before it is set, the same class shows the empty text
  // expected in the first row.
  constant->SetParamValue(1, TAtomString::CreateStr("*uid"));
  EXPECT_TEXT_EQ("*uid", FunctionalText(constant.get()));
  // ... so that a metadata change compares two constants by their texts.
  std::unique_ptr<TFuncEx> other = FuncManager().CreateByClassName(fmkSource, "TAtomConstSourceFunc");
  // This text is the beginning of the other one, so the check below also shows that the whole
  // texts are compared.
  other->SetParamValue(1, TAtomString::CreateStr("*"));
  EXPECT_FALSE(SameFunctional(constant.get(), other.get()));
  // Setting the value again replaces the earlier one. The two functionals remain separate objects
  // and now count as the same because their texts agree.
  other->SetParamValue(1, TAtomString::CreateStr("*uid"));
  EXPECT_TRUE(SameFunctional(constant.get(), other.get()));
}

}  // namespace
}  // namespace kr
