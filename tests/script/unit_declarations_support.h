// A table of the functions of some units as the designer's function help shows them (name,
// parameters with their types, result type, help text), checked against what the units declare.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/string_list.h"
#include "script/core/script_units.h"
#include "support/text_print.h"

namespace kr::test {

// "kind:class", as the declarations answer their types.
inline std::string PhysText(const TValuePhys& phys) {
  return std::to_string(phys.Kind) + ":" + phys.ClassName;
}

// Type texts the tables of several units share.
inline constexpr const char* kStr = "1:TAtomString";
inline constexpr const char* kLogic = "1:TAtomLogic";
inline constexpr const char* kAny = "7:";

struct TParamRow {
  const char* Name;
  const char* Type;
};

struct TFunctionRow {
  const char* Unit;
  const char* Name;
  std::vector<TParamRow> Params;
  const char* Result;
  const char* Help;
};

// The unit's own function names, sorted.
inline std::vector<std::string> FunctionNames(TContext* unitContext) {
  plat::TStringList list;
  ListScriptFunctions(unitContext, list);
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.Strings(i));
  std::sort(names.begin(), names.end());
  return names;
}

// Each row is declared as written, reached by its plain and its qualified name, and the units
// of the table declare nothing beyond it. Answers the number of rows per unit.
inline std::map<std::string, std::size_t> ExpectDeclarations(TFuncUnitMan& manager,
                                                             const std::vector<TFunctionRow>& rows) {
  std::map<std::string, std::vector<std::string>> expectedNames;
  for (const TFunctionRow& row : rows) {
    SCOPED_TRACE(std::string(row.Unit) + "::" + row.Name);
    expectedNames[row.Unit].push_back(row.Name);
    TContext* context = manager.FindUnit(row.Unit)->GetContext();
    TFunctionDecl* decl = FindScriptFunction(context, std::string(row.Unit) + "::" + row.Name);
    if (!decl) {
      ADD_FAILURE() << "not declared";
      continue;
    }
    EXPECT_EQ(decl, FindScriptFunction(context, row.Name));
    EXPECT_EQ(decl->Name(), row.Name);
    EXPECT_TEXT_EQ(row.Help, decl->Help());
    std::vector<std::string> params, declared;
    for (const TParamRow& param : row.Params) params.push_back(param.Name);
    if (decl->ParamNames()) declared = *decl->ParamNames();
    EXPECT_EQ(params, declared);
    for (const TParamRow& param : row.Params) {
      TValuePhys phys;
      decl->GetParamType(context, param.Name, phys);
      EXPECT_EQ(param.Type, PhysText(phys)) << param.Name;
    }
    TValuePhys result;
    decl->GetResultType(context, nullptr, result);
    EXPECT_EQ(row.Result, PhysText(result));
  }
  std::map<std::string, std::size_t> counts;
  for (auto& [unit, names] : expectedNames) {
    SCOPED_TRACE(unit);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, FunctionNames(manager.FindUnit(unit)->GetContext()));
    counts[unit] = names.size();
  }
  return counts;
}

}  // namespace kr::test
