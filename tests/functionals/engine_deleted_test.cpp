// The deletion functional through real writes: DELETED of "Док" (its own copy of the standard
// attribute) is fed by two auto-delete sources and a forbidding one; a list restricting deletion
// and a nested part show the bindings and the holder rule.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/actions/object_actions.h"
#include "data/actions/transact_errors.h"
#include "functionals/inputs/in_func_deleted.h"
#include "metadata/alteration/struct_alteration.h"
#include "support/text_print.h"
#include "func_engine_fixture.h"

namespace kr {
namespace {

using test::FuncEngineTest;
using test::TFuncModel;

//   Док: Авто1, Авто2 (auto-delete), Запрет (forbids), Связи (a list of Док restricting
//   deletion), Часть (a nested object of the class Часть), DELETED its own copy.
struct TDeletedModel {
  TDeletedModel() {
    part = model.mc->CreateType("Часть", tkClass, 31);
    auto1 = model.Attr("Авто1", 4);
    auto2 = model.Attr("Авто2", 4);
    forbid = model.Attr("Запрет", 4);
    links = model.Attr("Связи", model.doc->IDT, PhysOuterListRef);
    nested = model.Attr("Часть", part->IDT);
    deleted = model.mc->Alteration().MakeAttrOwn(model.doc, IDA_DELETED, amrsRedefined);
    model.Close();
    links->DelTrigger = 3;
    model.Bind(deleted, "TInFunc_Deleted");
    model.Feed(auto1, deleted, 1);
    model.Feed(auto2, deleted, 1);
    model.Feed(forbid, deleted, 2);
    model.Finish();
  }
  TFuncModel model;
  TType* part = nullptr;
  TAttr *auto1 = nullptr, *auto2 = nullptr, *forbid = nullptr, *links = nullptr,
        *nested = nullptr, *deleted = nullptr;
};

class DeletedTest : public FuncEngineTest {
 protected:
  // The model is made once the functional layer is installed, so that the standard DELETED of
  // every class gets its functional.
  void SetUp() override {
    FuncEngineTest::SetUp();
    Model = std::make_unique<TDeletedModel>();
    Start(Model->model);
  }
  // "true"/"false" after a full recalculation; "nil" while nothing computed it.
  std::string Deleted(TStructVal& doc) {
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*doc.Addr);
    std::unique_ptr<TCustomVal> value = fresh->ReadAttr(IDA_DELETED, 0);
    return test::Shown(value.get());
  }
  // A flag; nil leaves it unset.
  void Flag(TStructVal& doc, TAttr* attr, const bool* value) {
    if (value) Bool(doc, attr, *value);
  }
  void Link(TStructVal& doc, TStructVal& other) {
    Ctx->SetCurObject(TStructVal::CreateByAddr(*doc.Addr));
    TAtomPath path;
    path.AddStepParts(static_cast<std::uint16_t>(Model->links->IDA), 0, 0);
    Engine->ListInsertByPath(path, nullptr, 0, other.Addr->GetData(),
                             static_cast<std::uint32_t>(other.Addr->GetDataSize()), 0);
  }
  // The deletion's refusal text naming the attribute.
  static std::string Refusal(const TAttr* attr) {
    return "Объект не может быть удален, так как связан значением: " + attr->GetDisplayName();
  }

  std::unique_ptr<TDeletedModel> Model;
};

TEST_F(DeletedTest, DeletedFollowsItsSources) {
  const bool yes = true, no = false;
  struct {
    const bool* Auto1;
    const bool* Auto2;
    const bool* Forbid;
    const char* Expected;
  } const cases[] = {
      {nullptr, nullptr, nullptr, "false"},  // no auto-delete source
      {&yes, &yes, nullptr, "true"},
      {&yes, &no, nullptr, "false"},
      {&no, &yes, nullptr, "false"},
      {&yes, &yes, &no, "true"},
      {&yes, &yes, &yes, "false"},  // a forbidding source wins
      {nullptr, nullptr, &yes, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Expected) + " " + (c.Auto1 ? "a" : "-") + (c.Auto2 ? "a" : "-") +
                 (c.Forbid ? "f" : "-"));
    TStructVal& doc = New();
    Flag(doc, Model->forbid, c.Forbid);
    Flag(doc, Model->auto1, c.Auto1);
    Flag(doc, Model->auto2, c.Auto2);
    Engine->RecalcAttr(doc, *Model->deleted, 0);
    EXPECT_TEXT_EQ(c.Expected, Deleted(doc));
  }
}

TEST_F(DeletedTest, AutoDeletionFollowsEveryChangeOfItsSources) {
  TStructVal& doc = New();
  Bool(doc, Model->auto1, true);
  Bool(doc, Model->auto2, true);
  EXPECT_TEXT_EQ("true", Deleted(doc));
  Bool(doc, Model->auto2, false);
  EXPECT_TEXT_EQ("false", Deleted(doc));
  Bool(doc, Model->auto2, true);
  EXPECT_TEXT_EQ("true", Deleted(doc));
}

TEST_F(DeletedTest, AForbiddingSourceThatChangesDoesNotRecompute) {
  TStructVal& doc = New();
  Bool(doc, Model->forbid, true);
  Bool(doc, Model->auto1, true);
  Bool(doc, Model->auto2, true);
  EXPECT_TEXT_EQ("false", Deleted(doc));
  // The forbidding source lets go: the value stays until something else recomputes it.
  Bool(doc, Model->forbid, false);
  EXPECT_TEXT_EQ("false", Deleted(doc));
  Engine->RecalcAttr(doc, *Model->deleted, 0);
  EXPECT_TEXT_EQ("true", Deleted(doc));
}

TEST_F(DeletedTest, APartOfADeletedObjectIsDeleted) {
  TStructVal& doc = New();
  std::unique_ptr<TStructVal> part = TStructVal::CreateByAddr(*doc.Addr)->StepCopy(
      static_cast<std::uint32_t>(Model->nested->IDA), 0);
  TAttr* partDeleted = part->FindAttr(IDA_DELETED);
  Engine->RecalcAttr(*part, *partDeleted, 0);
  EXPECT_FALSE(part->IsDeleted());
  Engine->DeleteObject(*doc.Addr, false);
  ASSERT_TEXT_EQ("true", Deleted(doc));
  part = TStructVal::CreateByAddr(*doc.Addr)->StepCopy(
      static_cast<std::uint32_t>(Model->nested->IDA), 0);
  Engine->RecalcAttr(*part, *partDeleted, 0);
  EXPECT_TRUE(part->IsDeleted());
}

TEST_F(DeletedTest, ADeletionIsRefusedWhileAListBindsTheObject) {
  test::TTestLog log;
  log.Open();
  TStructVal& doc = New();
  TStructVal& other = New();
  Link(doc, other);
  EXPECT_THROW_MSG(Engine->DeleteObject(*doc.Addr, false), ETransactError,
                   Refusal(Model->links));
  EXPECT_TEXT_EQ("false", Deleted(doc));
  const std::vector<std::string> lines = log.Lines("omInFuncSimplest");
  ASSERT_EQ(3u, lines.size());
  EXPECT_TEXT_EQ("Объект не может быть удален...", lines[0]);
  EXPECT_TEXT_EQ("Тип объекта: Док", lines[1]);
  EXPECT_TEXT_EQ("Атрибут: " + Model->links->GetDisplayName() +
                     " IDA=" + std::to_string(Model->links->IDA),
                 lines[2]);

  // A plain deletion action is refused as well, and so is an extended deletion that comes
  // through another attribute.
  TActionDObjDelete plain;
  plain.SetObjAddr(TAtomDataAddr::CopyDataAddr(doc.Addr.get()));
  EXPECT_THROW_MSG(Engine->ExecuteAction(plain, 0), ETransactError, Refusal(Model->links));
  TActionDObjDeleteEx through;
  through.SetObjAddr(TAtomDataAddr::CopyDataAddr(doc.Addr.get()));
  through.AttrLink = Model->auto1->IDA;
  EXPECT_THROW_MSG(Engine->ExecuteAction(through, 0), ETransactError, Refusal(Model->links));
  // The extended deletion through the binding attribute itself passes. It stands on the action
  // stack while the object is deleted (the deletion triggers that would follow need the system
  // object, which this store has not).
  through.AttrLink = Model->links->IDA;
  TDataActionStack& stack = Ctx->CurrentBlock()->ActionStack;
  stack.Push(&through);
  Engine->DeleteObject(*doc.Addr, false);
  stack.Pop();
  EXPECT_TEXT_EQ("true", Deleted(doc));

  // The other object is bound by nothing.
  Engine->DeleteObject(*other.Addr, false);
  EXPECT_TEXT_EQ("true", Deleted(other));
}

TEST_F(DeletedTest, ADeletionIsRefusedWhileAForbiddingSourceHolds) {
  TStructVal& doc = New();
  Bool(doc, Model->forbid, true);
  EXPECT_THROW_MSG(Engine->DeleteObject(*doc.Addr, false), ETransactError,
                   Refusal(Model->forbid));
  Bool(doc, Model->forbid, false);
  Engine->DeleteObject(*doc.Addr, false);
  EXPECT_TEXT_EQ("true", Deleted(doc));
  // With no auto-delete source it may be restored.
  Engine->RestoreObject(*doc.Addr);
  EXPECT_TEXT_EQ("false", Deleted(doc));
}

TEST_F(DeletedTest, ARestorationAgainstTheAutoDeleteSources) {
  TStructVal& doc = New();
  Bool(doc, Model->auto1, true);
  Bool(doc, Model->auto2, true);
  ASSERT_TEXT_EQ("true", Deleted(doc));
  // At the top level of the session the restoration fails.
  EXPECT_THROW_MSG(Engine->RestoreObject(*doc.Addr), ETransactError,
                   "Объект не может быть восстановлен");
  EXPECT_TEXT_EQ("true", Deleted(doc));
  // Inside a nested block the object silently stays deleted.
  Ctx->OpenBlockState(false);
  Engine->RestoreObject(*doc.Addr);
  EXPECT_TEXT_EQ("true", Deleted(doc));
  Ctx->CloseWriteState(true);
  EXPECT_TEXT_EQ("true", Deleted(doc));
}

TEST(DeletedDecl, TheDeclarationHandlesDeletions) {
  std::unique_ptr<TFuncEx> made = FuncManager().CreateByClassName(fmkIncoming, "TInFunc_Deleted");
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(19, FuncManager().DeletedFuncIndex());
  EXPECT_EQ(1u, made->GetUsageFlags());
  const auto* decl = dynamic_cast<const TInFuncDecl*>(made->Decl);
  ASSERT_NE(nullptr, decl);
  EXPECT_TEXT_EQ("Инициирование и запрет удаления", decl->Caption);
  EXPECT_TEXT_EQ("Deleted", decl->ShortCaption);
  EXPECT_TEXT_EQ("trash", decl->IconKey);
  EXPECT_EQ(4, decl->FixedType);
  EXPECT_EQ(168, decl->Shapes);
  EXPECT_EQ(1, decl->DeletionHandler);
  ASSERT_EQ(2, decl->Params->Count());
  const TInParam* autoDelete = decl->Params->GetParam(1);
  const TInParam* forbid = decl->Params->GetParam(2);
  // Flags as several, chain 3, chain 4, link.
  const auto flags = [](const TInParam* p) {
    return std::to_string(p->SeveralSources) + std::to_string(p->ChainOption3) +
           std::to_string(p->ChainOption4) + std::to_string(p->ActiveLink);
  };
  EXPECT_TEXT_EQ("автоудаление", autoDelete->Hint);
  EXPECT_EQ("1001", flags(autoDelete));
  EXPECT_TEXT_EQ("запрет удаления", forbid->Caption);
  EXPECT_EQ("1111", flags(forbid));
}

}  // namespace
}  // namespace kr
