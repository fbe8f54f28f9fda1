// The scheme tests' fixture: the engine composed up to the charts, the small object model of the
// object-model tests opened as the current declaration ("Клиент" with "Оценки", an array whose
// elements are named, and "Заказы", the list end of the single relation whose reference end is
// "Заказ"."Клиент"), a temporary folder as the scheme store's folder, and a scheme root.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "charts/charts_module.h"
#include "charts/schemes/scheme_file.h"
#include "charts/schemes/scheme_model.h"
#include "data/facade/om_global.h"
#include "platform/engine_services.h"
#include "runtime/omui/om_model.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr::test {

class SchemeTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    Services.emplace(ComposeEngineUpTo(ChartsModule()));
    OMGlobal().OpenOn(Model.mc.get(), 2, {});
    Store.SetFolder(Path());
    Root = M.NewScheme("Схема.krs");
    P.Root = Root.get();
    P.Selection = &Selection;
    P.Manager = &M;
    P.Store = &Store;
  }
  void TearDown() override {
    Root.reset();
    OMGlobal().Close();
    Services.reset();
    TempFolderTest::TearDown();
  }

  TKRSchemeElementCustom* Place(std::unique_ptr<TKRSchemeElementCustom> element,
                              TKRSchemeElementCustom* parent = nullptr) {
    return M.Place(*Root, std::move(element), parent);
  }
  TKRSchemeElementCustom* PutClass(std::int32_t idt) { return Place(M.NewClass(P, idt)); }
  TKRSchemeElementCustom* PutAttr(TKRSchemeElementCustom* cls, std::int32_t ida) {
    return Place(M.NewAttr(P, static_cast<TKRSchemeEntityClass*>(cls->Entity())->IDT, ida), cls);
  }
  // The relation of the attribute placed with end 1 in a and end 2 in b.
  std::pair<TKRSchemeElementCustom*, TKRSchemeElementCustom*> PutRelation(
      TKRSchemeElementCustom* a, std::int32_t ida, TKRSchemeElementCustom* b) {
    auto ends = M.NewRelation(static_cast<TKRSchemeEntityClass*>(a->Entity())->IDT, ida, 0);
    auto* end1 = Place(std::move(ends.first), a);
    auto* end2 = Place(std::move(ends.second), b);
    return {end1, end2};
  }
  void Select(std::initializer_list<const TKRSchemeElementCustom*> elements) {
    Selection.Clear();
    for (const auto* element : elements) Selection.Add(element->Id());
  }

  TOmModel Model;
  std::optional<plat::TScopedEngineServices> Services;
  TKrschemeStdStore Store;
  TKrschemeManager M;
  TKRSchemeElementRefs Selection;
  TKrschActionParams P;
  std::unique_ptr<TKRSchemeElementCustom> Root;
};

}  // namespace kr::test
