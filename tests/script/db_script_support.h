// Running data folders for the tests of the data units: the goods-and-catalogue declaration of
// the data layer's tests in a standard store under the test's folder, with a transaction engine
// over it installed as the program's engine; a second folder with a small client declaration that
// scripts open as another database; and a root with the library's units, DB and EXTERNALDB among
// its parents. Scripts run in a child that holds the access record, as a start-up script's caller
// makes it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/actions/meta_actions.h"
#include "data/actions/object_actions.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/transactions/transaction_engine.h"
#include "data/engine/tuple_reader.h"
#include "data/actions/value_actions.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/cached_props.h"
#include "data/om_test_support.h"
#include "data/transaction_model_support.h"
#include "script/core/func_get_params.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"

namespace kr::test {

// An engine over a standard store in the work-area folder, with the declaration installed.
inline std::unique_ptr<TTransactionEngine> MakeFolderEngine(const std::string& workPath,
                                                            TDeclaration& declaration) {
  std::unique_ptr<TObjServParams> params = SmallObjServParams();
  params->UseMemoryStore = 0;
  params->WorkPath = workPath;
  params->ClastersByBank = 24;
  params->PointsLimit = 0;
  auto engine = std::make_unique<TTransactionEngine>(
      std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>()),
      std::make_unique<TTransactionEngineParams>(false), 0, nullptr,
      std::make_unique<TEnterpriseObjectService>(std::move(params)));
  engine->DataEngine().SetDeclaration(&declaration);
  engine->OpenService(false, false, false, false);
  return engine;
}

// The first session of a store: the metadata image, the reserved objects, the super object. The
// engine goes on with the declaration given (the image's copy holds no test functionals).
inline void StoreMetadata(TTransactionEngine& engine, TDeclaration& declaration) {
  TCellTreeHolder record(TomDeclarationKeeper::SaveToRecord(declaration));
  engine.BeginWrite(0, false, 0);
  TActionNewMeta action;
  action.SetMetaRecord(record.get());
  CurrentSessionContext()->ExecuteAction(action);
  engine.EndWrite(true);
  engine.SetMetadata(&declaration, false);
}

// A client of the small declaration with the name, made in a block of the engine.
inline TObjId TxEngineClient(TTransactionEngine& engine, TTxModel& model, std::string_view name) {
  TWriteBlock block(engine);
  TObjId id = 0;
  EXPECT_TRUE(QCreateObject(*model.client, &id));
  EXPECT_TRUE(QSetStrValue(model.name, 0, name));
  block.End(true);
  return id;
}

inline void StopFolderEngine(std::unique_ptr<TTransactionEngine>& engine) {
  if (!engine) return;
  engine->ObjectService().Shutdown(true);
  engine.reset();
}

// A root with the library's units, SYSTEM, DB and EXTERNALDB among its parents.
inline std::unique_ptr<TContext> MakeDataUnitsRoot() {
  RegisterScriptUnits();
  auto root = std::make_unique<TContext>();
  auto* manager = new TFuncUnitMan();
  for (const char* name : kClientUnitNames)
    if (std::unique_ptr<TFuncUnitCustom> unit = CreateRegisteredFuncUnit(name))
      manager->AddUnit(std::move(unit));
  SetUnitManager(root.get(), manager, true);
  for (const char* name : {"SYSTEM", "DB", "EXTERNALDB"})
    root->AddParent(manager->FindUnit(name)->GetContext());
  return root;
}

// A script result as text: "nil" for nil, an atom's text, a list as its info text.
inline std::string ScriptResultText(TValue* result) {
  if (!result) return "nil";
  if (auto* atom = AsAtomValue(result))
    return atom->GetAtom() ? atom->GetAtom()->GetText() : "<no atom>";
  return result->GetInfoText();
}

// Parses the script in a temporary child of the start and runs it in a fresh one; the result's
// text (ScriptResultText), or "parse: <message>" / "error: <message>".
inline std::string RunScriptText(TContext* start, std::string_view text) {
  try {
    TValueRef script;
    {
      auto parse = TContext::CreateChild(start);
      TFunctionParser parser;
      script.Reset(parser.Parse(parse.get(), text));
    }
    auto run = TContext::CreateChild(start);
    TValueRef result(RunScriptFunction(run.get(), script.Get(), ""));
    return ScriptResultText(result.Get());
  } catch (EParse& e) {
    return "parse: " + e.Message;
  } catch (EScript& e) {
    return "error: " + e.Message;
  }
}

// The goods' computed attribute as the data layer's tests compute it; list writes keep their
// elements.
class TDbFunctionals : public TOmFunctionals {
 public:
  void ExecuteReverse(int, TFullOutReverseExec& exec, TReverseImpulse& impulse) override {
    auto* modifier = dynamic_cast<TSingleModifier*>(&exec.GetModifier());
    auto* single = dynamic_cast<TSingleReverseImpulse*>(&impulse);
    if (modifier && single) modifier->NewVal = TCustomVal::Copy(single->Value, true);
  }
};

class DbScriptTest : public MetaLogTest {
 protected:
  void SetUp() override {
    MetaLogTest::SetUp();
    RegisterTransactionActions();
    TDataServices data;
    data.Functionals = &Functionals;
    Installed = std::make_unique<plat::TScopedEngineServices>(plat::EngineServices().With(data));
    // The goods also keep a picture: a value of the external-data type.
    Model.mc->BeginAlteration();
    const std::int32_t external = Model.Decl().Types->TypeByGUID(ExternalDataTypeGUID)->IDT;
    Photo =
        Model.mc->CreateAttr(Model.goods->IDT, "Фото", 0, 0, {}, 0, 0, 0, "", PhysSingle, external)
            ->IDA;
    Model.mc->EndAlteration(true);
    TAttr* computed = Model.goods->Attrs->AttrByIDA(Model.computed);
    if (!computed->CalcFunc) computed->SetCalcFunc(new TGoodsCalcFunc);
    Engine = MakeFolderEngine(Path("own/krs/WorkArea"), Model.Decl());
    StoreMetadata(*Engine, Model.Decl());
    PreviousEngine = SetGlobalTransactionEngine(Engine.get());

    Root = MakeDataUnitsRoot();
  }
  void TearDown() override {
    Start.reset();
    Reader.Clear();
    while (TSessionContext* ctx = CurrentSessionContext()) {
      if (!Engine->SameEngine(*ctx)) break;
      if (ctx->IsModifying())
        Engine->EndWrite(false);
      else if (ctx->IsReading())
        Engine->EndRead();
      else
        break;
    }
    Root.reset();
    SetGlobalTransactionEngine(PreviousEngine);
    StopFolderEngine(Engine);
    SetCurrentSessionContext(nullptr);
    Installed.reset();
    MetaLogTest::TearDown();
  }

  // The start context: the access record (the fixture's reader, the current object, the type
  // of the objects CREATE makes) and "__CUROBJECT". A test may drop the record (Start = nil).
  void MakeStart(TObjId current, std::int32_t typeNumber) {
    Current = TAtomDataAddr::CreateID(current);
    Start = TContext::CreateChild(Root.get());
    auto params = std::make_unique<TFuncGetParams>();
    params->Reader = &Reader;
    params->CurrentObject = Current.get();
    params->TypeNumber = typeNumber;
    Params = params.get();
    Start->SetItem(kFuncGetParamsKey, std::move(params), true);
    SetScriptVar(Start.get(), "__CUROBJECT", new TValueAtom(TAtomDataAddr::CreateID(current)),
                 true);
  }

  // The script's result run from the start context (the root without one): see RunScriptText.
  std::string Run(std::string_view text) {
    return RunScriptText(Start ? Start.get() : Root.get(), text);
  }

  // Goods with the names given, made in one block.
  std::vector<TObjId> CreateGoods(const std::vector<std::string>& names) {
    std::vector<TObjId> ids;
    TWriteBlock block(*Engine);
    for (const std::string& name : names) {
      TObjId id = 0;
      EXPECT_TRUE(QCreateObject(*Model.goods, &id));
      EXPECT_TRUE(QSetStrValue(Model.name, 0, name));
      ids.push_back(id);
    }
    block.End(true);
    return ids;
  }
  std::string ReadText(TObjId id, std::int32_t ida) {
    TReadBlock block(*Engine);
    return ReadObjAttrStrByID(id, ida, 0);
  }
  long double ReadNumber(TObjId id, std::int32_t ida) {
    TReadBlock block(*Engine);
    return ReadObjAttrFloatByID(id, ida, 0);
  }
  bool Exists(TObjId id) {
    TReadBlock block(*Engine);
    return RequireSession().GetOpenState()->ObjExists(id) &&
           !TStructVal::CreateByID(id)->IsDeleted();
  }

  TOmModel Model;
  std::int32_t Photo = 0;
  TDbFunctionals Functionals;
  std::unique_ptr<plat::TScopedEngineServices> Installed;
  std::unique_ptr<TTransactionEngine> Engine;
  TTransactionBlocks* PreviousEngine = nullptr;
  std::unique_ptr<TContext> Root;
  std::unique_ptr<TContext> Start;
  TCachedReader Reader;
  std::unique_ptr<TAtomDataAddr> Current;
  TFuncGetParams* Params = nullptr;
};

}  // namespace kr::test
