// The declarations of the script functional and its hidden companion.
#include "functionals/inputs/in_func_script.h"

#include <gtest/gtest.h>

#include <string>

#include "functionals/registry/func_manager.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Both tests get their declaration here: the class is created by name under the incoming kind and
// its declaration is read from the instance. The instance is destroyed on return, so the reference
// relies on a declaration that outlives it.
const TInFuncDecl& ScriptDeclOf(const char* className) {
  std::unique_ptr<TFuncEx> func = FuncManager().CreateByClassName(fmkIncoming, className);
  // The cast has no runtime check, so className must name an incoming functional.
  const TInFuncDecl* decl = static_cast<TIncomingFunc&>(*func).GetInDecl();
  if (!decl) throw std::runtime_error("no declaration");
  return *decl;
}

TEST(InFuncScriptDecl, TheScriptFunctionalHasTheTextAndTwentyValueInputs) {
  const TInFuncDecl& decl = ScriptDeclOf("TInFunc_Script");
  EXPECT_TEXT_EQ("Вычисление скриптом", decl.Caption);
  EXPECT_TEXT_EQ("Скрипт", decl.ShortCaption);
  EXPECT_EQ("calc::::apply", decl.IconKey);
  EXPECT_EQ(2, decl.FixedType);
  EXPECT_EQ(172, decl.Shapes);
  // One text input plus four groups of five make 21. The count is asserted first because the loop
  // below reads inputs up to number 21.
  ASSERT_EQ(21, decl.Params->Count());
  struct TRow {
    int Input;
    const char* Caption;
  };
  // Inputs count from 1. The rows sample the first and last input of each group, so a shifted
  // group shows at its edges: strings 2 to 6, numbers 7 to 11, dates 12 to 16, logic 17 to 21.
  const TRow rows[] = {{1, "Текст скрипта"}, {2, "ParamStr1"},   {6, "ParamStr5"},
                       {7, "ParamNum1"},     {11, "ParamNum5"},  {12, "ParamDate1"},
                       {16, "ParamDate5"},   {17, "ParamLogic1"}, {21, "ParamLogic5"}};
  for (const TRow& row : rows) {
    const TInParam* param = decl.Params->GetParam(row.Input);
    EXPECT_TEXT_EQ(row.Caption, param->Caption) << row.Input;
    EXPECT_EQ("", param->Hint) << row.Input;
    EXPECT_EQ(1, param->ActiveLink) << row.Input;
    // Of the sampled inputs, just the script text has this option set.
    EXPECT_EQ(row.Input == 1 ? 1 : 0, param->ChainOption3) << row.Input;
  }
  EXPECT_FALSE(decl.Prototype()->IsHidden());
}

TEST(InFuncScriptDecl, TheSourceIsHiddenWithOneTextInput) {
  const TInFuncDecl& decl = ScriptDeclOf("TInFunc_ScriptSource");
  EXPECT_TEXT_EQ("Источник скрипта", decl.Caption);
  EXPECT_TEXT_EQ("Источник скрипта", decl.ShortCaption);
  EXPECT_TEXT_EQ("Источник скрипта", decl.Hint);
  EXPECT_EQ("", decl.IconKey);
  EXPECT_EQ(172, decl.Shapes);
  // Stops the test before input 1 is read from an empty list.
  ASSERT_EQ(1, decl.Params->Count());
  EXPECT_TEXT_EQ("Текст скрипта", decl.Params->GetParam(1)->Caption);
  EXPECT_EQ(1, decl.Params->GetParam(1)->ChainOption3);
  EXPECT_TRUE(decl.Prototype()->IsHidden());
}

}  // namespace
}  // namespace kr
