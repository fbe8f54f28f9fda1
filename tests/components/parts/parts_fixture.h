// The value parts' tests: a user's local session of the components fixture (run mode), client
// data sources on the fixture's classes, and two scenario variables of the model, "Курс" (a
// number) and "Примечание" (a string).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/data/data_part.h"
#include "components_fixture.h"
#include "data/facade/om_global.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "runtime/base/om_value.h"
#include "runtime/scenario/sc_var_list.h"

namespace kr::test {

class PartsTest : public ComponentsTest {
 protected:
  PartsTest() { SessionKind = lkUser; }

  void SetUp() override {
    ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    Group = dynamic_cast<TDSClGroup*>(Session()->GetDSGroup());
    ASSERT_NE(nullptr, Group);
    ASSERT_TRUE(OMGlobal().IsOpen());
    RateVar = AddVar("Курс", 14);
    NoteVar = AddVar("Примечание", 10);
  }
  void TearDown() override {
    // Parts leave their sources' lists before the sources go.
    Parts.clear();
    Sources.clear();
    ComponentsTest::TearDown();
  }

  std::int32_t AddVar(const std::string& name, std::int32_t idt) {
    auto var = std::make_unique<TOMLocalVar>();
    var->Name = name;
    var->VarTypeID = idt;
    return OMGlobal().AddVar(std::move(var))->ID;
  }
  // A list of the class's objects holding both variables.
  TClDataSource* Source(std::int32_t idt) {
    Sources.push_back(Session()->CreateDataSource());
    auto* source = dynamic_cast<TClDataSource*>(Sources.back().get());
    EXPECT_NE(nullptr, source);
    if (!source) return nullptr;
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    source->SetIsList(true);
    source->SetPageSize(10);
    source->Vars().AddVar(std::make_unique<TOMVarAddr>(RateVar));
    source->Vars().AddVar(std::make_unique<TOMVarAddr>(NoteVar));
    return source;
  }
  template <class T>
  T* Keep(std::unique_ptr<T> part, TClDataSource* source) {
    T* kept = part.get();
    Parts.push_back(std::move(part));
    kept->SetSession(Session());
    kept->SetDataSource(source);
    kept->UpdateContext();
    return kept;
  }
  void Reread() {
    Group->RefreshAll();
    Run();
  }
  // Sets the source's variable from a text of its type.
  void SetVarText(TClDataSource* source, std::int32_t var, const std::string& text) {
    TOMVarAddr address(var);
    TOMValue* held = source->GetVarValue(&address);
    ASSERT_NE(nullptr, held);
    TOMValue value(held->TypeId(), held->PhysKind());
    TCustomVal::SetText(value.GetVal(), text);
    source->SetVarValue(&address, value);
  }
  std::string VarText(TClDataSource* source, std::int32_t var) {
    TOMVarAddr address(var);
    TOMValue* held = source->GetVarValue(&address);
    return held ? TCustomVal::GetText(held->GetVal()) : std::string("<nil>");
  }

  TDSClGroup* Group = nullptr;
  std::int32_t RateVar = 0, NoteVar = 0;
  std::vector<std::unique_ptr<TScenarioDataSource>> Sources;
  std::vector<std::unique_ptr<TCustomDataPart>> Parts;
};

}  // namespace kr::test
