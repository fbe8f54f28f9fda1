// A small declaration built per test and the data engine over it, for tests that run functionals
// through real writes: the model's class "Док" gets the attributes a test asks for, each bound
// to a functional of the program's registry and fed by same-object sockets.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/values/atom_values.h"
#include "data/engine/change_waves.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/socket_test_support.h"
#include "data/transactions/transactions.h"
#include "data/value_tree_test_support.h"
#include "functionals/registry/func_manager.h"
#include "functionals/functionals_module.h"
#include "functionals/inputs/in_func_lists.h"
#include "functionals/outputs/out_equal.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/sys_log_lines.h"
#include "platform/codepage.h"
#include "support/build_paths.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"
#include "test_log.h"

namespace kr::test {

// The model: one class whose attributes are made while the alteration is open.
class TFuncModel {
 public:
  TFuncModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    doc = mc->CreateType("Док", tkClass, 31);
  }
  // An attribute of the class: its value type by standard type number (10 string, 14 numeric,
  // 4 logic, 6 operation, 13 event) or a class.
  TAttr* Attr(const std::string& name, std::int32_t idt, std::uint8_t physic = PhysSingle) {
    return mc->CreateAttr(doc->IDT, name, 0, 0, {}, 0, 0, 0, "", physic, idt);
  }
  // Ends the alteration; functionals and sockets are bound after it.
  void Close() { mc->EndAlteration(true); }

  // Binds a registered incoming functional by class name: a limit in the limit place, any other
  // as the attribute's computing functional. Answers it.
  TFuncEx* Bind(TAttr* target, const char* className) {
    std::unique_ptr<TFuncEx> made = FuncManager().CreateByClassName(fmkIncoming, className);
    EXPECT_NE(nullptr, made) << className;
    TFuncEx* functional = made.get();
    if (dynamic_cast<TLimitIncomingFunc*>(functional))
      target->SetLimitFunc(made.release());
    else
      target->SetCalcFunc(made.release());
    return functional;
  }
  // A same-object socket from the source to input `param` of the target's functional of the
  // kind (fkCalc, fkLimit).
  TSocket* Feed(TAttr* source, TAttr* target, std::int32_t param, std::uint8_t kind = fkCalc) {
    TSocket* out = AddSocket(source, skMain, svOut, {2});
    TSocket* in = AddSocket(target, skMain, svIn, {}, kind, param);
    out->SetA = target;
    out->SetS = in;
    in->GetA = source;
    in->GetS = out;
    return in;
  }
  // Orders the sockets and rebuilds the caches (event handlers among them).
  void Finish() {
    TAttr* attr = nullptr;
    while (doc->NextAttr(attr)) attr->RebuildSocketOrder();
    Decl().CacheValid = false;
    mc->RecalcCache(true);
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }

  std::unique_ptr<TMetaConstructor> mc;
  TType* doc = nullptr;
};

// A reader's result as text: "nil" for no value, "unset" for an empty one, a logic value as
// "true"/"false", else the value's text.
inline std::string Shown(TCustomVal* value) {
  if (!value) return "nil";
  if (value->IsUnset()) return "unset";
  if (auto* logic = dynamic_cast<TAtomLogic*>(AtomOf(value)))
    return logic->GetValue() ? "true" : "false";
  return TCustomVal::GetText(value);
}

// The data engine over a model, one session with one open write block.
class FuncEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Installed = std::make_unique<plat::TScopedEngineServices>(
        test::ComposeEngineUpTo(FunctionalsModule()));
  }
  // Starts the engine over the model (after its functionals are bound).
  void Start(TFuncModel& model) { StartOn(model.Decl(), model.doc, SmallObjServParams()); }
  // Starts an object service with the parameters and the engine over the declaration; New makes
  // objects of the type. With logModify the engine logs every data modification.
  void StartOn(TDeclaration& decl, TType* type, std::unique_ptr<TObjServParams> serviceParams,
               bool logModify = false) {
    Service = std::make_unique<TEnterpriseObjectService>(std::move(serviceParams));
    Service->Start();
    auto params = std::make_unique<TDataEngineParams>();
    params->LogDataModify = logModify;
    Engine = std::make_unique<TDataEngine>(std::move(params));
    Engine->SetDeclaration(&decl);
    Type = type;
    OpenSession(false);
  }
  void TearDown() override {
    if (!Ctx) return;
    CloseSession(false);
    Service->Shutdown(false);
  }
  void OpenSession(bool tolerant) {
    Ctx = std::make_unique<TSessionContext>(0, 1, tolerant);
    Ctx->DataEngine = Engine.get();
    Ctx->ObjectService = Service.get();
    Ctx->Transaction = TTransaction::CreateNew(1, 0);
    SetCurrentSessionContext(Ctx.get());
    Ctx->OpenBlockState(false);
  }
  void CloseSession(bool commit) {
    Objects.clear();
    while (Ctx->CurrentBlock()) Ctx->CloseWriteState(commit);
    SetCurrentSessionContext(nullptr);
    Ctx.reset();
  }
  TStructVal& New(TType* type = nullptr) {
    Objects.push_back(Engine->CreateObject(type ? *type : *Type, 0));
    return *Objects.back();
  }
  void SetAtom(TStructVal& object, TAttr* attr, const TAtomValue* value) {
    Engine->SetAttrValue(object, *attr, nullptr, 0, nullptr, 0, value, 0);
  }
  // A string; nil empties the attribute.
  void Set(TStructVal& object, TAttr* attr, const char* text) {
    std::unique_ptr<TAtomString> value = text ? TAtomString::CreateStr(text) : nullptr;
    SetAtom(object, attr, value.get());
  }
  void Num(TStructVal& object, TAttr* attr, long double number) {
    SetAtom(object, attr, TAtomFloat::CreateNum(number).get());
  }
  void Bool(TStructVal& object, TAttr* attr, bool flag) {
    SetAtom(object, attr, TAtomLogic::CreateBool(flag).get());
  }
  void Op(TStructVal& object, TAttr* attr, std::uint8_t code) {
    TAtomOperation value(code);
    SetAtom(object, attr, &value);
  }
  // "nil" for no value, "unset" for an empty one, else the value's text.
  std::string Read(TStructVal& object, TAttr* attr) {
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*object.Addr);
    std::unique_ptr<TCustomVal> value = fresh->ReadAttr(attr->IDA, 0);
    if (!value) return "nil";
    return value->IsUnset() ? "unset" : TCustomVal::GetText(value.get());
  }
  // What the registry's outgoing functional at the position reads from the record, as Shown.
  static std::string ReadOut(int position, TOutCalcRecord& record) {
    std::unique_ptr<TCustomVal> value = EngineFunctionalsImpl().Calculate(position, record);
    return Shown(value.get());
  }
  // The source value the outgoing functional's reverse makes of the written value on the
  // object's attribute, which held current (nil: nothing) before, as Shown.
  std::string ReverseOut(TOutgoingFunc& functional, TStructVal& object, TAttr& source,
                         std::unique_ptr<TCustomVal> current,
                         std::unique_ptr<TCustomVal> written) {
    TModify point(*Engine, object, source, 0, false);
    auto modifier = std::make_unique<TSingleModifier>();
    modifier->OldVal = std::move(current);
    TSingleModifier& single = *modifier;
    point.SetModifier(std::move(modifier));
    TFullOutReverseExec exec(point);
    TSingleReverseImpulse impulse(written.get());
    functional.ExecuteReverse(exec, impulse);
    return Shown(single.NewVal.get());
  }
  // Read, with no value and an empty one both shown as "unset": a functional's result of no
  // value reads as nil only while the element was never written.
  std::string ReadSet(TStructVal& object, TAttr* attr) {
    const std::string text = Read(object, attr);
    return text == "nil" ? "unset" : text;
  }

  std::unique_ptr<plat::TScopedEngineServices> Installed;
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TDataEngine> Engine;
  std::unique_ptr<TSessionContext> Ctx;
  std::vector<std::unique_ptr<TStructVal>> Objects;
  TType* Type = nullptr;
};

}  // namespace kr::test
