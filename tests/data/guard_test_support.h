// A data engine over an enterprise service on the memory store, with object 1 made, a model of
// linked classes, the list values over the service's list store, pass-through functionals
// and a wave part that forwards the triggers, the closed-period lock and the domain checks to
// their entry points. Shared by the trash, trigger and lock tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/engine/list_editing.h"
#include "data/values/list_values.h"
#include "data/actions/object_actions.h"
#include "data/engine/object_trash.h"
#include "data/engine/object_triggers.h"
#include "data/engine/period_lock.h"
#include "data/actions/transact_errors.h"
#include "data/transactions/transactions.h"
#include "data/actions/value_actions.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "platform/engine_services.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise_test_support.h"
#include "session_test_support.h"
#include "support/text_print.h"

namespace kr::test {

// Classes "Узел" (a node linking to others), "Документ" (dated, with a descendant and a class
// that copies its date) and a nested "Адрес".
struct TGuardModel {
  TGuardModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    address = mc->CreateType("Адрес", tkClass, 31);
    node = mc->CreateType("Узел", tkClass, 31);
    special = mc->CreateType("Особый узел", tkClass, node->IDT);
    town = mc->CreateAttr(address->IDT, "Город", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    ref = mc->CreateAttr(node->IDT, "Ссылка", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, node->IDT)->IDA;
    back = mc->CreateAttr(node->IDT, "Обратная", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, node->IDT)->IDA;
    items = mc->CreateAttr(node->IDT, "Состав", 0, 0, {}, 0, 0, 0, "", PhysOuterListRef, node->IDT)->IDA;
    owner = mc->CreateAttr(node->IDT, "Владелец", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, node->IDT)->IDA;
    pair = mc->CreateAttr(node->IDT, "Пара", 0, 0, {}, 2, 0, 0, "", PhysArrayRef, node->IDT)->IDA;
    home = mc->CreateAttr(node->IDT, "Дом", 0, 0, {}, 0, 0, 0, "", PhysSingle, address->IDT)->IDA;
    doc = mc->CreateType("Документ", tkClass, 31);
    invoice = mc->CreateType("Счёт", tkClass, doc->IDT);
    copy = mc->CreateType("Копия", tkClass, 31);
    date = mc->CreateAttr(doc->IDT, "Дата", 0, 0, {}, 0, 0, 0, "", PhysSingle, 11)->IDA;
    note = mc->CreateAttr(doc->IDT, "Примечание", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    copyDate = mc->CreateAttr(copy->IDT, "Дата копии", 0, 0, {}, 0, 0, 0, "", PhysSingle, 11)->IDA;
    mc->EndAlteration(true);
    // Relations: the reference and its back reference, the list and its owner.
    Attr(ref)->Cached.OppositeAttr = Attr(back);
    Attr(back)->Cached.OppositeAttr = Attr(ref);
    Attr(items)->Cached.OppositeAttr = Attr(owner);
    Attr(owner)->Cached.OppositeAttr = Attr(items);
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }
  TAttr* Attr(std::int32_t ida) { return node->Attrs->AttrByIDA(ida); }
  TAttr* DocAttr(std::int32_t ida) { return doc->Attrs->AttrByIDA(ida); }

  std::unique_ptr<TMetaConstructor> mc;
  TType* address = nullptr;
  TType* node = nullptr;
  TType* special = nullptr;
  TType* doc = nullptr;
  TType* invoice = nullptr;
  TType* copy = nullptr;
  std::int32_t town = 0, ref = 0, back = 0, items = 0, owner = 0, pair = 0, home = 0, date = 0,
               note = 0, copyDate = 0;
};

// The object ids of a list of addresses, in list order; none for a value that is no list.
inline std::vector<TObjId> ListedIds(TCustomVal* value) {
  std::vector<TObjId> ids;
  auto* list = dynamic_cast<TListVal*>(value);
  if (!list) return ids;
  for (int p = 0; p < list->Count(); ++p) {
    list->SetPosition(p);
    ids.push_back(dynamic_cast<TAtomDataAddr&>(*list->CurrentValue()).GetObjectID());
  }
  return ids;
}

// Pass-through reads and copying reverse writes, as the equality functionals do.
class TPlainFunctionals : public TEngineFunctionals {
 public:
  std::unique_ptr<TCustomVal> Calculate(int, TOutCalcRecord& record) override {
    return std::move(record.Source);
  }
  void ExecuteReverse(int, TFullOutReverseExec& exec, TReverseImpulse& impulse) override {
    auto& modifier = dynamic_cast<TSingleModifier&>(exec.GetModifier());
    modifier.NewVal = TCustomVal::Copy(dynamic_cast<TSingleReverseImpulse&>(impulse).Value, true);
  }
  void ExecuteIncoming(TFunctional&, TFullInExec&) override { RaiseError("не вычисляется"); }
  bool CheckLimit(TFunctional&, TModifyCustom&, std::string&) override { return true; }
  bool IsAssignmentFunc(const TFunctional& functional) override {
    return Assignment && &functional == Assignment;
  }
  const TFunctional* Assignment = nullptr;
};

// The engine's wave part as the engine wiring makes it: the guards and the triggers.
class TGuardWaves : public TEngineWaves {
 public:
  explicit TGuardWaves(TDataEngine*& engine) : Engine(engine) {}
  void CheckAction(TOMDataAction& action) override { CheckLockAction(*Engine, action); }
  void CheckModify(TModifyCustom& point) override { CheckLockModify(*Engine, point); }
  void CheckValueDomain(TModifyCustom& point, TCustomVal* value) override {
    kr::CheckValueDomain(*Engine, point, value);
  }
  void ApplyObjectState(const TAtomDataAddr& address, bool deleted) override {
    kr::ApplyObjectState(*Engine, address, deleted);
    if (OnTriggers)
      OnTriggers(address.GetObjectID(), *CurrentSessionContext()->CurrentBlock()->ActionStack.TopList());
  }
  TDataEngine*& Engine;
  // Sees the actions that the triggers of the object queued.
  std::function<void(TObjId, const TOMDataActionList&)> OnTriggers;
};

// Runs the given steps as one action.
class TGuardStepsAction : public TCustomTransactionAction {
 public:
  KR_CLASS(TGuardStepsAction, TCustomTransactionAction)
  void Execute() override {
    if (Steps) Steps();
  }
  void GetCaption(std::string& text) const override { text = "шаги"; }
  std::function<void()> Steps;
};

inline std::unique_ptr<TAtomPath> GuardPath(std::int32_t ida, std::uint32_t element = 0) {
  auto path = std::make_unique<TAtomPath>();
  path->AddStepParts(static_cast<std::uint16_t>(ida), element, 0);
  return path;
}

class GuardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTransactionActions();
    TDataServices data;
    data.Functionals = &Functionals;
    data.Lists = &ListValEditing();
    Installed = std::make_unique<plat::TScopedEngineServices>(plat::EngineServices().With(data));
    // Room for the thousand objects of one write state that the trash tests make.
    std::unique_ptr<TObjServParams> params = SmallObjServParams();
    params->CacheSize = 0x800000;
    params->CellTableSize = 4096;
    Service = std::make_unique<TEnterpriseObjectService>(std::move(params));
    Service->Start();
    Engine = MakeEngine();
    EnginePtr = Engine.get();
    // Object 1 with the trash attribute.
    TSessionContext& writer = Open(true);
    std::unique_ptr<TAtomString> image = TAtomString::CreateStr("образ");
    PCell cell = MakeCell(kDataStateValue, image->GetData(),
                          static_cast<std::uint32_t>(image->GetDataSize()));
    Engine->InitMetaData(cell, CellSize(cell));
    FreeCellAndNil(cell);
    Commit(writer);
  }
  void TearDown() override {
    Sessions.RollBackAll();
    Service->Shutdown(false);
    Installed.reset();
  }
  virtual std::unique_ptr<TDataEngineParams> MakeParams() {
    return std::make_unique<TDataEngineParams>();
  }
  std::unique_ptr<TDataEngine> MakeEngine() {
    auto engine = std::make_unique<TDataEngine>(MakeParams());
    engine->SetDeclaration(&Model.Decl());
    engine->SetWaves(&Waves);
    return engine;
  }

  // A current session with one block on a new write (or read) state of the service.
  TSessionContext& Open(bool write, bool tolerant = false) {
    return Sessions.Open(Engine.get(), Service.get(), write, tolerant);
  }
  void Commit(TSessionContext& ctx) { TTestSessions::Commit(ctx); }

  TObjId Create(TSessionContext& ctx, TType* type) {
    TActionCreateNewObject create;
    create.SetObjClass(type->IDT);
    EXPECT_TRUE(ctx.ExecuteAction(create));
    return create.ObjID;
  }
  static std::unique_ptr<TAtomDataAddr> Addr(TObjId id) { return TAtomDataAddr::CreateID(id); }
  // Sets a reference of the object (element 0 unless given).
  void Link(TObjId from, std::int32_t ida, TObjId to, std::uint32_t element = 0) {
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(from);
    std::unique_ptr<TAtomDataAddr> target = Addr(to);
    Engine->SetAttrValue(*object, *object->FindAttr(ida), nullptr, 0, nullptr, 0, target.get(),
                         element);
  }
  // Fills the object's list of references.
  void FillList(TObjId from, std::int32_t ida, const std::vector<TObjId>& targets) {
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(from);
    std::unique_ptr<TCustomVal> value = object->ReadAttr(ida, 0);
    auto& list = dynamic_cast<TOuterListVal&>(*value);
    for (TObjId id : targets) list.Insert(nullptr, Addr(id).get());
    object->WriteAttr(ida, 0, &list);
  }
  std::vector<TObjId> ListIds(TObjId from, std::int32_t ida) {
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(from);
    return ListedIds(object->ReadAttr(ida, 0).get());
  }
  TObjId RefOf(TObjId from, std::int32_t ida, std::uint32_t element = 0) {
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(from);
    std::unique_ptr<TCustomVal> value = object->ReadAttr(ida, element);
    auto* address = dynamic_cast<TAtomDataAddr*>(AtomOf(value.get()));
    return address && !address->IsUnset() ? address->GetObjectID() : 0;
  }
  std::uint8_t HeaderByte(TObjId id, int n) {
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
    return object->GetHeaderPtr()[n];
  }
  bool IsDeleted(TObjId id) { return TStructVal::CreateByID(id)->IsDeleted(); }
  std::vector<TObjId> TrashIds() {
    std::unique_ptr<TStructVal> super = Engine->OpenSuperObject();
    return ListedIds(super->ReadAttr(Model.Decl().SystemClasses->Trash->IDA, 0).get());
  }
  // Runs a deletion (or restore) action of the object in the session; whether it succeeded.
  bool Delete(TSessionContext& ctx, TObjId id) {
    TActionDObjDelete action;
    action.SetObjAddr(Addr(id));
    return ctx.ExecuteAction(action);
  }
  bool Restore(TSessionContext& ctx, TObjId id) {
    TActionDObjRestore action;
    action.SetObjAddr(Addr(id));
    return ctx.ExecuteAction(action);
  }

  TGuardModel Model;
  TPlainFunctionals Functionals;
  std::unique_ptr<plat::TScopedEngineServices> Installed;
  TDataEngine* EnginePtr = nullptr;
  TGuardWaves Waves{EnginePtr};
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TDataEngine> Engine;
  TTestSessions Sessions;
};

}  // namespace kr::test
