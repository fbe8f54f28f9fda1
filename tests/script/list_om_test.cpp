// Script views of object-data lists: the view over inner and outer lists, and the LIST unit's
// functions on it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "data/values/atom_values.h"
#include "data/session/data_session.h"
#include "data/values/list_values.h"
#include "data/actions/object_actions.h"
#include "foundation/text/string_tools.h"
#include "metadata/constructor/standard_types.h"
#include "script/units/list_unit.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "script_eval_support.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise_test_support.h"
#include "storage/service/object_holders.h"

namespace kr {
namespace {

constexpr std::int32_t kTextIDT = 10;
constexpr std::int32_t kNumberIDT = 14;

enum TListKind { kInner, kOuter };
const TListKind kKinds[] = {kInner, kOuter};
const char* KindName(TListKind kind) { return kind == kInner ? "inner" : "outer"; }

// A write state over the memory store (outer lists keep their elements in the session's list
// store) and a root with the library's units, LIST among its parents.
class ListOMTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Service = std::make_unique<TEnterpriseObjectService>(test::SmallObjServParams());
    Service->Start();
    Ctx = std::make_unique<TSessionContext>(0, 1, false);
    Ctx->ObjectService = Service.get();
    SetCurrentSessionContext(Ctx.get());
    Ctx->OpenBlockState(false);
    RegisterScriptUnits();
    Root = CreateAttrScriptRoot();
    Root->AddParent(GetUnitManager(Root.get())->FindUnit("LIST")->GetContext());
  }
  void TearDown() override {
    Run.reset();
    while (Ctx->CurrentBlock()) Ctx->CloseWriteState(false);
    SetCurrentSessionContext(nullptr);
    Ctx.reset();
    Service->Shutdown(false);
  }

  // A list of texts, keyed by numbers unless plain, holding "key:value" pairs given out of
  // order: 1:a 2:b 3:c (keyed) or x y (plain).
  std::unique_ptr<TListVal> MakeList(TListKind kind, bool keyed = true) {
    std::unique_ptr<TListVal> list;
    if (kind == kInner)
      list = std::make_unique<TInnerListVal>();
    else
      list = std::make_unique<TOuterListVal>();
    list->Type = Decl->TypeByIDT(kTextIDT);
    list->KeyType = keyed ? Decl->TypeByIDT(kNumberIDT) : nullptr;
    if (keyed) {
      for (auto [key, value] : {std::pair{3, "c"}, {1, "a"}, {2, "b"}})
        list->Insert(TAtomFloat::CreateNum(key).get(), TAtomString::CreateStr(value).get());
    } else {
      for (const char* value : {"x", "y"}) list->Insert(nullptr, TAtomString::CreateStr(value).get());
    }
    return list;
  }
  // A view sharing the list; raw keeps the list for the checks.
  TValueListOM* View(std::unique_ptr<TListVal> list, TListVal** raw = nullptr) {
    if (raw) *raw = list.get();
    return new TValueListOM(std::make_unique<TSharedObj>(list.release()));
  }

  // The result's info text with the common prefixes cut, or "error: message @position".
  std::string Eval(std::string_view text) { return test::EvalScriptInfo(Run.get(), text, true); }

  std::unique_ptr<TDeclaration> Decl = CreateStandardDeclaration(nullptr);
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TSessionContext> Ctx;
  std::unique_ptr<TContext> Root;
  std::unique_ptr<TContext> Run;
};

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (Exception& e) {
    return e.Message;
  }
  return "no error";
}

TEST_F(ListOMTest, ViewReadsTheStoredListAndRefusesChanges) {
  for (TListKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    TListVal* list = nullptr;
    TValueRef holder(View(MakeList(kind), &list));
    auto* view = static_cast<TValueListOM*>(holder.Get());

    EXPECT_EQ(view->Count(), 3);
    EXPECT_EQ(view->GetInfoText(),
              "<TValueListOM: TAtomString: a; TAtomString: b; TAtomString: c>");
    TValueRef item(view->GetItem(1));
    EXPECT_STREQ(item->ClassName(), "TValueAtom");
    EXPECT_EQ(ValueText(item.Get()), "b");
    EXPECT_EQ(list->Position(), 1);
    EXPECT_EQ(ValueNum(TValueRef(view->GetKey(2)).Get()), 3);
    TValuePhys phys;
    view->GetPhys(nullptr, phys);
    EXPECT_EQ(phys.Kind, 2);
    EXPECT_EQ(phys.ClassName, "TAtomString");

    // Items are copies: the stored list does not change with them.
    TValueRef first(view->GetItem(0));
    static_cast<TValueAtom*>(first.Get())->GetAtom()->SetText("changed");
    EXPECT_EQ(ValueText(TValueRef(view->GetItem(0)).Get()), "a");

    // Keys: found, missing, of another class, not an atom.
    TValueRef three(NewNumberValue(3));
    EXPECT_EQ(ValueText(TValueRef(view->ValueByKey(three.Get())).Get()), "c");
    TValueRef nine(NewNumberValue(9));
    EXPECT_EQ(TValueRef(view->ValueByKey(nine.Get())).Get(), nullptr);
    TValueRef text(NewStringValue("3"));
    EXPECT_EQ(TValueRef(view->ValueByKey(text.Get())).Get(), nullptr);
    EXPECT_EQ(TValueRef(view->ValueByKey(view)).Get(), nullptr);
    EXPECT_EQ(TValueRef(view->ValueByKey(nullptr)).Get(), nullptr);

    for (int index : {-1, 3}) {
      EXPECT_EQ(MessageOf([&] { TValueRef(view->GetItem(index)); }),
                "List index out of bounds (" + std::to_string(index) + ")");
      EXPECT_EQ(MessageOf([&] { TValueRef(view->GetKey(index)); }),
                "List index out of bounds (" + std::to_string(index) + ")");
    }
    EXPECT_EQ(MessageOf([&] { view->Add(NewNumberValue(1)); }), "Запрещено добавление в списки OM");
    EXPECT_EQ(MessageOf([&] { view->Insert(0, NewNumberValue(1)); }),
              "Запрещено добавление в списки OM");
    EXPECT_EQ(MessageOf([&] { view->Delete(0); }), "Запрещено удаление из списков OM напрямую");
    EXPECT_EQ(list->Count(), 3);

    // A plain, changeable copy that no longer follows the list.
    TValueRef copy(view->Clone());
    ASSERT_STREQ(copy->ClassName(), "TValueListSimple");
    EXPECT_FALSE(copy->Constant);
    static_cast<TValueListSimple*>(copy.Get())->Add(NewStringValue("d"));
    EXPECT_EQ(copy->GetInfoText(),
              "<TValueListSimple: TAtomString: a; TAtomString: b; TAtomString: c; "
              "TAtomString: d>");

    // The view follows the list as it changes.
    list->Insert(TAtomFloat::CreateNum(0).get(), TAtomString::CreateStr("z").get());
    EXPECT_EQ(view->Count(), 4);
    EXPECT_EQ(ValueText(TValueRef(view->GetItem(0)).Get()), "z");
    EXPECT_EQ(copy->GetInfoText().find("z"), std::string::npos);
  }
}

TEST_F(ListOMTest, PlainListsHaveNoKeys) {
  for (TListKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    TValueRef holder(View(MakeList(kind, false)));
    auto* view = static_cast<TValueListOM*>(holder.Get());
    EXPECT_EQ(view->Count(), 2);
    EXPECT_EQ(TValueRef(view->GetKey(0)).Get(), nullptr);
    TValueRef key(NewStringValue("x"));
    EXPECT_EQ(TValueRef(view->ValueByKey(key.Get())).Get(), nullptr);
  }
}

TEST_F(ListOMTest, IteratorWalksByItsOwnIndex) {
  for (TListKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    TValueRef holder(View(MakeList(kind)));
    auto* view = static_cast<TValueListOM*>(holder.Get());
    auto iterator = view->CreateIterator();
    EXPECT_EQ(MessageOf([&] { iterator->Current(); }), "Список пуст или достигнут его конец");
    std::string walked;
    while (iterator->Next()) {
      TValue* current = iterator->Current();
      EXPECT_EQ(iterator->Current(), current);  // one value per position
      walked += ValueText(current);
      // Reading the list elsewhere moves its position, not the walk.
      TValueRef last(view->GetItem(2));
    }
    EXPECT_EQ(walked, "abc");
    EXPECT_FALSE(iterator->Next());
    EXPECT_EQ(MessageOf([&] { iterator->Current(); }), "Список пуст или достигнут его конец");
  }
  // An empty list, and a holder without a list.
  TValueRef empty(new TValueListOM(std::make_unique<TSharedObj>(new TInnerListVal())));
  EXPECT_FALSE(static_cast<TValueListOM*>(empty.Get())->CreateIterator()->Next());
  TValueRef none(new TValueListOM(std::make_unique<TSharedObj>()));
  auto* nothing = static_cast<TValueListOM*>(none.Get());
  EXPECT_EQ(nothing->Count(), 0);
  EXPECT_FALSE(nothing->CreateIterator()->Next());
  TValuePhys phys;
  nothing->GetPhys(nullptr, phys);
  EXPECT_EQ(phys.ClassName, "");
}

TEST_F(ListOMTest, ListFunctionsOnAView) {
  struct Case {
    const char* text;
    std::string result;
  };
  // $L: keys 1 2 3, values a b c; $P: plain, x y. "fails": the internal error at the end of the
  // text, where the failing call ends.
  const Case cases[] = {
      {"COUNT($L)", "3"},
      {"$L", "<TValueListOM: a; b; c>"},
      {"GET($L, 1)", "b"},
      {"GET($L, 3)", "fails"},
      {"GET2($L, 3)", "TValue"},
      {"GET2($L, -1)", "TValue"},
      {"LAST($L)", "c"},
      {"GETKEY($L, 2)", "3"},
      {"GETKEY($L, 3)", "TValue"},
      {"VALBYKEY($L, 3)", "c"},
      {"VALBYKEY($L, 9)", "<nil>"},
      {"VALBYKEY($L, \"3\")", "<nil>"},
      {"VALBYKEY($L, [3])", "<nil>"},
      {"GETKEY($P, 0)", "<nil>"},
      {"VALBYKEY($P, \"x\")", "<nil>"},
      {"DELETE($L, 0)", "fails"},
      {"POP($L)", "fails"},
      {"EXTRACT($L, 0)", "fails"},
      {"PUSH($L, \"d\")", "fails"},
      {"INSERT($L, 0, \"d\")", "fails"},
      {"NEW($L)", "<a; b; c>"},
      {"$c := NEW($L); PUSH($c, \"d\"); COUNT($L)", "3"},
      {"INDEXOF($L, $CUR = \"b\")", "1"},
      {"INDEXOF($L, $CUR = \"z\")", "-1"},
      // The condition reads the same list: the walk goes on where it was.
      {"INDEXOF($L, GET($L, 2) = $CUR)", "2"},
      {"GET(NEW([$L]), 0)", "<TValueListOM: a; b; c>"},
  };
  for (TListKind kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(KindName(kind)) + ": " + c.text);
      TListVal* list = nullptr;
      Run = TContext::CreateChild(Root.get());
      SetScriptVar(Run.get(), "L", View(MakeList(kind), &list), false);
      SetScriptVar(Run.get(), "P", View(MakeList(kind, false)), false);
      const std::string expected =
          c.result != "fails" ? c.result
                              : std::string("error: ") + kScriptInternalError + " @" +
                                    std::to_string(std::string_view(c.text).size() + 1);
      EXPECT_EQ(Eval(c.text), expected);
      EXPECT_EQ(list->Count(), 3);
      Run.reset();
      // A fresh write state per case: the small cell table holds a few dozen stored lists.
      Ctx->CloseWriteState(false);
      Ctx->OpenBlockState(false);
    }
  }
}

}  // namespace
}  // namespace kr
