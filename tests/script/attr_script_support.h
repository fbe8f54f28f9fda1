// A small declaration whose attributes are computed by scripts, and a transaction engine over it:
// the fixture of the script-computed attribute tests and of their threaded run.
//
//   Товар: Скрипт, Имя (text), Число (number), Дата (date), Флаг (logic) feed Итог (text,
//          computed by the script at Скрипт: input 1, Имя 2, Число 7, Дата 12, Флаг 17);
//          Скрипт2 and Число feed ИтогЧисло (number; inputs 1 and 7), Скрипт3 feeds Итог2 (text;
//          input 1); Скрипт feeds Источник (the text passed on as a string).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/actions/object_actions.h"
#include "data/actions/om_actions.h"
#include "data/transactions/transaction_engine.h"
#include "data/actions/transact_actions.h"
#include "data/actions/value_actions.h"
#include "data/values/value_tree.h"
#include "functionals/registry/func_manager.h"
#include "functionals/inputs/in_func_script.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "platform/engine_services.h"
#include "script/script_module.h"
#include "storage/enterprise/enterprise_service.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"

namespace kr::test {

struct TScriptModel {
  TScriptModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    goods = mc->CreateType("Товар", tkClass, 31);
    const auto attr = [&](const char* name, std::int32_t idt) {
      return mc->CreateAttr(goods->IDT, name, 0, idt == 14 ? 2 : 0, {}, 0, 0, 0, "", PhysSingle, idt);
    };
    script = attr("Скрипт", 10);
    script2 = attr("Скрипт2", 10);
    script3 = attr("Скрипт3", 10);
    name = attr("Имя", 10);
    number = attr("Число", 14);
    date = attr("Дата", 11);
    flag = attr("Флаг", 4);
    result = attr("Итог", 10);
    numResult = attr("ИтогЧисло", 14);
    result2 = attr("Итог2", 10);
    source = attr("Источник", 10);
    mc->EndAlteration(true);

    Compute(result, "TInFunc_Script", {{script, 1}, {name, 2}, {number, 7}, {date, 12}, {flag, 17}});
    Compute(numResult, "TInFunc_Script", {{script2, 1}, {number, 7}});
    Compute(result2, "TInFunc_Script", {{script3, 1}});
    Compute(source, "TInFunc_ScriptSource", {{script, 1}});
    TAttr* each = nullptr;
    while (goods->NextAttr(each)) each->RebuildSocketOrder();
  }

  // Binds the functional of the class to the target, fed by the sources at their inputs
  // (same-object sockets).
  void Compute(TAttr* target, const char* className,
               std::initializer_list<std::pair<TAttr*, int>> inputs) {
    target->SetCalcFunc(FuncManager().CreateByClassName(fmkIncoming, className).release());
    for (auto [from, input] : inputs) {
      TSocket* out = AddSocket(from, skMain, svOut, 2, 0, 0);
      TSocket* in = AddSocket(target, skMain, svIn, -1, fkCalc, input);
      out->SetA = target;
      out->SetS = in;
      in->GetA = from;
      in->GetS = out;
    }
  }
  static TSocket* AddSocket(TAttr* attr, std::uint8_t kind, std::uint8_t vector, int option,
                            std::uint8_t funcKind, std::int32_t param) {
    auto* socket = new TSocket;
    socket->Kind = kind;
    socket->Vector = vector;
    if (option >= 0) socket->SetOption(option, true);
    socket->FuncKind = funcKind;
    socket->ParamNo = param;
    attr->Sockets->AddSlot(srsBase, socket);
    return socket;
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }

  std::unique_ptr<TMetaConstructor> mc;
  TType* goods = nullptr;
  TAttr *script, *script2, *script3, *name, *number, *date, *flag, *result, *numResult, *result2,
      *source;
};

// The object model's engine with the script layer installed, over the service given; a
// temporary folder for a data folder.
class AttrScriptFixture : public TempFolderTest {
 protected:
  void StartEngine(std::unique_ptr<TCustomObjService> service) {
    Engine = std::make_unique<TTransactionEngine>(
        std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>()), nullptr, 0, nullptr,
        std::move(service));
    Engine->DataEngine().SetDeclaration(&Model.Decl());
    ASSERT_TRUE(Engine->OpenService(false, false, false, true));
  }
  void TearDown() override {
    if (Engine) Engine->ObjectService().Shutdown(false);
    Engine.reset();
    SetCurrentSessionContext(nullptr);
    Installed.reset();
    TempFolderTest::TearDown();
  }

  // The action that sets the attribute of the current object to the atom (nil: empties it).
  static std::unique_ptr<TActionSetAtomValue> SetAction(TAttr* attr, const TAtomValue* value) {
    auto action = std::make_unique<TActionSetAtomValue>();
    auto path = std::make_unique<TAtomPath>();
    path->AddStepParts(static_cast<std::uint16_t>(attr->IDA), 0, 0);
    action->SetAttrPath(std::move(path));
    if (value)
      action->SetRawValue(value->GetData(), static_cast<std::uint32_t>(value->GetDataSize()));
    else
      action->SetRawValue(nullptr, 0);
    return action;
  }
  // Sets attributes of the object (0: a new one) in the thread's open write block; answers its id.
  static TObjId Write(TObjId id, std::initializer_list<std::pair<TAttr*, const TAtomValue*>> values,
                      std::int32_t idt) {
    TSessionContext* session = CurrentSessionContext();
    if (id == 0) {
      auto create = std::make_unique<TActionCreateNewObject>();
      create->SetObjClass(idt);
      session->ExecuteAction(*create);
      id = create->ObjID;
    } else {
      auto current = std::make_unique<TActionDObjSetCurrent>();
      current->SetObjAddr(TAtomDataAddr::CreateID(id));
      session->ExecuteAction(*current);
    }
    for (auto [attr, value] : values) session->ExecuteAction(*SetAction(attr, value));
    return id;
  }
  // The same in a write block of its own, committed; an error cancels the block and passes on.
  TObjId WriteBlock(TObjId id, std::initializer_list<std::pair<TAttr*, const TAtomValue*>> values) {
    TWriteBlock block(*Engine);
    id = Write(id, values, Model.goods->IDT);
    block.End(true);
    return id;
  }
  // The attribute's text ("unset" for an unset value, "nil" for none), in a read block.
  std::string Read(TObjId id, TAttr* attr) {
    TReadBlock block(*Engine);
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
    std::unique_ptr<TCustomVal> value = object->ReadAttr(attr->IDA, 0);
    if (!value) return "nil";
    return value->IsUnset() ? "unset" : TCustomVal::GetText(value.get());
  }

  // Installed before the model is built, so that the metadata binds the registry's functionals.
  std::unique_ptr<plat::TScopedEngineServices> Installed =
      std::make_unique<plat::TScopedEngineServices>(test::ComposeEngineUpTo(ScriptModule()));
  TScriptModel Model;
  std::unique_ptr<TTransactionEngine> Engine;
};

inline std::unique_ptr<TAtomValue> Text(std::string_view text) { return TAtomString::CreateStr(text); }
inline std::unique_ptr<TAtomValue> Number(long double n) { return TAtomFloat::CreateNum(n); }

}  // namespace kr::test
