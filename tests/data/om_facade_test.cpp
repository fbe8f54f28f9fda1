/*
 * Runs the metadata facade against a small in-memory model and checks lookups, updates, form
 * stores, variables and form inheritance. The fixture builds the model, opens the facade on its
 * metadata constructor and closes the facade before the temporary folder goes. Tests name metadata
 * by the ids recorded while the model is built, and look facade objects up again after an update.
 * Metadata changes run between BeginUpdate and EndUpdate, and the outermost end stores the
 * variables in the declaration and waits for the keeper. The forms fixture opens in mode 1 instead
 * of 2, because forms need a form store, and adds a child configuration that can inherit from its
 * parent.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "platform/engine_services.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell_tree.h"
#include "metadata/alteration/socket_alteration.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/constructor/standard_types.h"
#include "storage/base/atom_value_base.h"
#include "storage/base/component_saver.h"
#include "storage/forms/form_conf_manager.h"
#include "support/record_decl_keeper.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Turns a thrown error into its text, so that one expectation checks both that a call fails and
// how. An empty result stands for a call that returned normally; an exception not derived from
// std::exception passes through.
template <class F>
std::string ErrorOf(F call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// A small type family: "Документ" with a name and a reference to "Склад", and "Накладная"
// deriving from "Документ".
struct TFacadeModel {
  // Types come before the attributes that refer to them: the id of store is needed for place, and
  // document must exist before a type can derive from it. The keeper is attached only after the
  // alteration has ended, so the finished declaration is saved to it by hand as its starting
  // record.
  TFacadeModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    store = mc->CreateType("Склад", tkClass, 31)->IDT;
    document = mc->CreateType("Документ", tkClass, 31)->IDT;
    name = mc->CreateAttr(document, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    // PhysSingleRef with the id of store as value type makes this a reference to an object, where
    // the plain attributes use PhysSingle and type 10.
    place = mc->CreateAttr(document, "Склад", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, store)->IDA;
    storeName = mc->CreateAttr(store, "Название", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    // Passing document where the other types pass 31 makes it the ancestor. The attributes
    // declared above are then found in invoice under the same ids, which the inheritance tests
    // rely on.
    invoice = mc->CreateType("Накладная", tkClass, document)->IDT;
    mc->EndAlteration(true);
    keeper.Save(*mc->GetDeclaration());
    mc->SetKeeper(&keeper);
  }
  // Members are destroyed in reverse order, so mc goes before keeper; detaching first means that
  // mc is destroyed with no keeper set.
  ~TFacadeModel() { mc->SetKeeper(nullptr); }
  test::TRecordDeclKeeper keeper;
  std::unique_ptr<TMetaConstructor> mc;
  std::int32_t store = 0, document = 0, invoice = 0, name = 0, place = 0, storeName = 0;
};

// Opens in mode 2, which has no form store, so FormConfigs() is null in these tests unless a test
// opens the facade again in another mode.
class OmFacadeTest : public test::TempFolderTest {
 protected:
  // The folder is set up first because Open builds its paths inside it.
  void SetUp() override {
    TempFolderTest::SetUp();
    Open(2);
  }
  // The reverse of SetUp: the facade is closed while the folder that may hold its store files
  // still exists.
  void TearDown() override {
    Global.Close();
    TempFolderTest::TearDown();
  }
  // Mode 0 and 1 open the form store in the temporary folder.
  void Open(std::uint8_t mode, std::string_view config = {}) {
    Global.OpenWithStore(Model.mc.get(), mode, config, Path("Scenario.stg"), Path("Forms"));
  }

  // Global works on a raw pointer to Model.mc. It is declared after Model and so destroyed before
  // it; swapping the two would leave the facade with a dangling pointer during destruction.
  TFacadeModel Model;
  TOMGlobal Global;
};

// Asking twice for one id and comparing pointers shows the cache. The nested updates further down
// show that the first EndUpdate only lowers the depth from 2 to 1, and that the second one
// finishes the work.
TEST_F(OmFacadeTest, TypesAttributesAndSocketsAreCachedUntilTheMetadataChanges) {
  TOMType* document = Global.TypeByIDT(Model.document);
  ASSERT_NE(nullptr, document);
  EXPECT_EQ(document, Global.TypeByIDT(Model.document));
  TOMAttr* place = document->AttrByIDA(Model.place);
  ASSERT_NE(nullptr, place);
  EXPECT_EQ(Global.TypeByIDT(Model.store), place->ValueType);
  EXPECT_TEXT_EQ("Type=Документ(" + std::to_string(Model.document) + ")", document->GetInfoText());
  TOMAttr* name = document->AttrByIDA(Model.name);
  // Built from the recorded ids and the declared name of type 10, so the expectation does not
  // depend on how the standard declaration numbers its types.
  const std::string text = "Attr=Документ(" + std::to_string(Model.document) + ").Имя(" +
                           std::to_string(Model.name) + "), ValT=" +
                           TypeNameOf(Model.mc->GetDeclaration()->TypeByIDT(10)) + "(10), []";
  EXPECT_TEXT_EQ(text, name->GetInfoText());
  EXPECT_FALSE(name->IsRelation());
  EXPECT_EQ(nullptr, name->RelationOutEnd());
  EXPECT_TRUE(name->IsUserAttr());
  EXPECT_TRUE(name->IsInputAllowed());
  EXPECT_TRUE(place->IsSingleObjectRef());
  EXPECT_EQ(nullptr, document->AttrByIDA(999));
  // A path of one id gives that attribute of the starting type. With two ids the first is followed
  // through its reference: document, then place, then the type store, where storeName is looked
  // up.
  EXPECT_EQ(Model.place, Global.AttrByPath(document, {Model.place})->ID);
  EXPECT_EQ(Model.storeName, Global.AttrByPath(document, {Model.place, Model.storeName})->ID);
  // An id beyond the declared types: nil, nothing cached.
  const std::int32_t next = Global.TypeCount() + 1;
  // The miss comes before the type exists. If TypeCount() were 40, next would be 41, and
  // CreateType below would assign exactly 41; a remembered miss would then make the lookup of
  // fresh fail.
  EXPECT_EQ(nullptr, Global.TypeByIDT(next));
  Global.BeginUpdate();
  Global.BeginUpdate();
  const std::int32_t made = Model.mc->CreateType("Новый", tkClass, 31)->IDT;
  Global.EndUpdate();  // inner: nothing yet
  EXPECT_EQ(1, Global.UpdateDepth);
  Global.EndUpdate();
  EXPECT_EQ(next, made);
  TOMType* fresh = Global.TypeByIDT(made);
  ASSERT_NE(nullptr, fresh);
  EXPECT_TEXT_EQ("Новый", fresh->Type->Name);
  EXPECT_NE(nullptr, Model.mc->GetDeclaration()->FacadeData) << "the outer end stores the variables";
}

// A binding point is made for the facade's own type: an inherited attribute binds in the
// descendant type.
TEST_F(OmFacadeTest, AttributesMakeBindingPointsForTheirOwnerType) {
  // The cases take an attribute in its declaring type, then the same attribute inherited by
  // invoice, once with a parameter other than zero and once with another functional kind. This
  // shows that kind and parameter reach the point unchanged.
  struct Case {
    std::int32_t idt;
    std::uint8_t kind;
    std::int32_t param;
  } cases[] = {{Model.document, fkCalc, 0}, {Model.invoice, fkCalc, 2}, {Model.invoice, 1, 0}};
  for (const Case& c : cases) {
    TOMType* type = Global.TypeByIDT(c.idt);
    ASSERT_NE(nullptr, type);
    TOMAttr* name = type->AttrByIDA(Model.name);
    ASSERT_NE(nullptr, name);
    std::unique_ptr<TFuncPnt> point = name->MakeFuncPnt(c.kind, c.param);
    ASSERT_NE(nullptr, point);
    EXPECT_EQ(type->Type, point->Owner()) << c.idt;
    EXPECT_EQ(name->Attr, point->GetAttr());
    EXPECT_EQ(c.kind, point->FuncKind());
    EXPECT_EQ(c.param, point->GetParam());
  }
}

// A socket of the declaring type loses its value source; the same socket seen in a descendant
// type is only switched inactive, its source kept.
TEST_F(OmFacadeTest, DeleteEntityOfASocketSwitchesInheritedOnesOffAndDeletesOwnSources) {
  Global.BeginUpdate();
  const std::int32_t code =
      Model.mc->CreateAttr(Model.document, "Код", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
  // The returned place identifies the socket by type, attribute and socket id. It lies on name,
  // the attribute passed last, and not on code. The two addresses built from it differ only in the
  // type, document or invoice.
  const TSocketPlace place = Model.mc->CreateConnection(2, Model.document, fkCalc, nullptr,
                                                        nullptr, 0, 0, 0, code, 0, 1, 0, Model.name);
  Global.EndUpdate();
  ASSERT_EQ(Model.document, place.IDT);
  ASSERT_EQ(Model.name, place.IDA);
  const TOMSocketAddr own(Model.document, Model.name, place.IDS);
  const TOMSocketAddr inherited(Model.invoice, Model.name, place.IDS);
  TOMSocket* ownSocket = Global.SocketByAddr(own);
  TOMSocket* inheritedSocket = Global.SocketByAddr(inherited);
  ASSERT_NE(nullptr, ownSocket);
  ASSERT_NE(nullptr, inheritedSocket);
  EXPECT_FALSE(ownSocket->IsInherited());
  EXPECT_TRUE(inheritedSocket->IsInherited());
  EXPECT_EQ(ownSocket, Global.EntityByAddr(own));
  // Reads the flag from the declaration and not from the facade, so it checks the stored effect.
  // The attribute is looked up on each call, because an update lies between the calls and a kept
  // pointer could be stale.
  auto inactive = [&](std::int32_t idt) {
    TAttr* attr = Model.mc->GetDeclaration()->TypeByIDT(idt)->AttrByIDAOrNil(Model.name);
    return (attr->Sockets->FlagsByIDS(place.IDS) & SocketInactiveFlag) != 0;
  };
  // Establishes the starting state; without it the later check could pass on a socket that was
  // inactive from the beginning.
  ASSERT_FALSE(inactive(Model.invoice));

  // The inherited socket goes first, while the declaring one is still alive. In the other order
  // there would be no live source left to show that switching off the descendant spares it.
  Global.BeginUpdate();
  Global.DeleteEntity(inherited);
  Global.EndUpdate();
  EXPECT_TRUE(inactive(Model.invoice));
  // The source itself stays: the declaring type's socket is not deleted.
  ownSocket = Global.SocketByAddr(own);
  ASSERT_NE(nullptr, ownSocket);
  EXPECT_FALSE(ownSocket->IsDeleted());

  Global.BeginUpdate();
  Global.DeleteEntity(own);
  Global.EndUpdate();
  ownSocket = Global.SocketByAddr(own);
  // Both outcomes count as deleted: the address no longer resolves, or it resolves to a socket
  // carrying the deleted mark. The null test must come first.
  EXPECT_TRUE(!ownSocket || ownSocket->IsDeleted());
}

TEST_F(OmFacadeTest, AddressesResolveAndTextFormsAreRefused) {
  TOMTypeAddr typeAddr(Model.document);
  // The step leads from document through place to its value type, so the address resolves to store
  // and not to the type it starts from.
  typeAddr.AddStep(Model.place, 0);
  EXPECT_EQ(Global.TypeByIDT(Model.store), Global.TypeByAddr(typeAddr));
  TOMAttrAddr attrAddr(Model.document, Model.name, 0);
  EXPECT_EQ(Global.TypeByIDT(Model.document)->AttrByIDA(Model.name), Global.EntityByAddr(attrAddr));
  // An unknown attribute id gives null and no error, as does the default object address below.
  // Callers have to test the result.
  EXPECT_EQ(nullptr, Global.EntityByAddr(TOMAttrAddr(Model.document, 999, 0)));
  TOMDObjAddr objectAddr;
  EXPECT_EQ(nullptr, Global.EntityByAddr(objectAddr));
  // The type and attribute addresses have just resolved, so the flag alone makes them fail now.
  // The prefix of each message tells which kind of address was refused.
  typeAddr.IsText = true;
  attrAddr.IsText = true;
  TOMVarAddr varAddr(1);
  varAddr.IsText = true;
  EXPECT_TEXT_EQ("TA.IsText !", ErrorOf([&] { Global.TypeByAddr(typeAddr); }));
  EXPECT_TEXT_EQ("AA.IsText !", ErrorOf([&] { Global.AttrByAddr(attrAddr); }));
  EXPECT_TEXT_EQ("VA.IsText !", ErrorOf([&] { Global.VarByAddr(varAddr); }));
}

TEST_F(OmFacadeTest, TypeNamesAreCheckedAndTypesIterated) {
  // The second argument decides about a name already in use: false refuses it, true lets it pass.
  // An empty name is tried with false only.
  EXPECT_TEXT_EQ("Имя не может быть пустым", ErrorOf([&] { Global.CheckTypeName("", false); }));
  EXPECT_TEXT_EQ("Имя не уникально", ErrorOf([&] { Global.CheckTypeName("Документ", false); }));
  EXPECT_TEXT_EQ("", ErrorOf([&] { Global.CheckTypeName("Документ", true); }));
  EXPECT_TEXT_EQ("", ErrorOf([&] { Global.CheckTypeName("Другой", false); }));
  int count = 0;
  // NextType takes the pointer by reference, starts from null and moves it on until it returns
  // false, so the loop needs no step of its own. The count equals TypeCount() here because no type
  // is deleted; deleted types are passed over.
  for (TOMType* type = nullptr; Global.NextType(type);) ++count;
  EXPECT_EQ(Global.TypeCount(), count);
  TOMType* document = Global.TypeByIDT(Model.document);
  TOMType* child = nullptr;
  // Starting from null gives the first descendant. PriorAncestor below goes the opposite way, from
  // invoice back to document.
  ASSERT_TRUE(document->NextChildType(child));
  EXPECT_EQ(Model.invoice, child->ID);
  EXPECT_EQ(document, Global.TypeByIDT(Model.invoice)->PriorAncestor());
}

TEST_F(OmFacadeTest, DeleteEntityDeletesTheTypeThroughItsEditableEntity) {
  Global.BeginUpdate();
  Global.DeleteEntity(TOMTypeAddr(Model.invoice));
  Global.EndUpdate();
  // Deletion marks the type and leaves its id resolvable, so code holding an id must check
  // IsDeleted(). Iteration, in contrast, no longer yields it.
  TOMType* invoice = Global.TypeByIDT(Model.invoice);
  ASSERT_NE(nullptr, invoice);
  EXPECT_TRUE(invoice->IsDeleted());
  for (TOMType* type = nullptr; Global.NextType(type);) EXPECT_NE(Model.invoice, type->ID);
}

TEST_F(OmFacadeTest, CancelUpdateDiscardsTheAlterationAndResolvesEveryType) {
  const std::int32_t count = Global.TypeCount();
  Global.BeginUpdate();
  // New types take the next id, here count + 1. That is why the lookup of count + 1 after the
  // cancel shows that the type is gone.
  Model.mc->CreateType("Лишний", tkClass, 31);
  Global.CancelUpdate();
  EXPECT_EQ(0, Global.UpdateDepth);
  EXPECT_EQ(count, Global.TypeCount());
  EXPECT_EQ(nullptr, Global.TypeByIDT(count + 1));
  TOMType* document = Global.TypeByIDT(Model.document);
  ASSERT_NE(nullptr, document);
  // The facade must point at the type object the constructor's declaration gives now; a pointer
  // kept from the cancelled alteration would fail here.
  EXPECT_EQ(Model.mc->GetDeclaration()->TypeByIDT(Model.document), document->Type);
}

// The form store of a mode: the designer's store in mode 0, and in mode 1 when the debug key
// asks for it; the configuration named at the open becomes active.
TEST_F(OmFacadeTest, TheModesOpenTheirFormStoresInTheScenarioFolder) {
  struct Case {
    std::uint8_t mode;
    const char* debug;
    const char* store;
  } cases[] = {{0, "", "/ScenarioDesigner.stg"},
               {1, "", "/Scenario.stg"},
               {1, "[debug]\nUseScenarioDesigner=1\n", "/ScenarioDesigner.stg"},
               {2, "", nullptr}};
  MakeFolder("scenario");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + c.debug);
    // The debug text goes last because it opens a section of its own; placed earlier, it would
    // take the scenario keys into that section. In the cases with an empty text the file ends
    // after FormsConf.
    Put("config.ini", "[scenario]\npath=" + Path("scenario") + "\nFormsConf=Базовая\n" + c.debug);
    std::unique_ptr<TAppConfig> config = MakeAppConfig(Path());
    config->Load();
    TFoundationServices foundation;
    foundation.Config = std::move(config);
    // Stays installed until the end of the loop body, so both OpenOn and Close run under this
    // case's configuration. The configuration is loaded before it is moved into the services.
    plat::TScopedEngineServices installed(plat::EngineServices().With(std::move(foundation)));
    // On the first pass the facade is still open from SetUp, so this call also has to replace an
    // open state; later passes start from a closed facade.
    Global.OpenOn(Model.mc.get(), c.mode, {});
    if (!c.store) {
      EXPECT_EQ(nullptr, Global.FormConfigs());
    } else {
      ASSERT_NE(nullptr, Global.FormConfigs());
      EXPECT_EQ(Path("scenario") + c.store, Global.FormConfigs()->MainStoreFile());
      EXPECT_EQ(Global.FormConfigs()->BaseConfiguration(), Global.FormConfigs()->ActiveConfiguration());
    }
    Global.Close();
  }
  // The key `FormsConf` names the active configuration when the open names none.
  Put("config.ini", "[scenario]\npath=" + Path("scenario") + "\nFormsConf=Дочерняя\n");
  std::unique_ptr<TAppConfig> config = MakeAppConfig(Path());
  config->Load();
  TFoundationServices foundation;
  foundation.Config = std::move(config);
  plat::TScopedEngineServices installed(plat::EngineServices().With(std::move(foundation)));
  // The child configuration is not in the store yet, so this first opening serves to add it.
  // Closing and opening again makes the facade read it back and find it by the name in FormsConf.
  Global.OpenOn(Model.mc.get(), 1, {});
  auto child = std::make_unique<TFRConfiguration>();
  child->GUID = "0123456789ABCDEF0123456789ABCDEF";
  child->ParentGUID = "Forms";
  child->Name = "Дочерняя";
  Global.FormConfigs()->AddConfiguration(std::move(child));
  Global.Close();
  Global.OpenOn(Model.mc.get(), 1, {});
  EXPECT_TEXT_EQ("Дочерняя", Global.FormConfigs()->ActiveConfiguration()->Name);
  Global.Close();
}

// --- variables ------------------------------------------------------------------------------------

TEST_F(OmFacadeTest, VariablesAreWrittenReloadedAndCompared) {
  auto local = std::make_unique<TOMLocalVar>();
  local->Name = "Счетчик";
  local->About = "счет";
  local->VarTypeID = Model.document;
  local->ValPhys = 3;
  local->VarGUID = NewGuid();
  local->SetValue(std::make_unique<TOMTypeAddr>(Model.store));
  auto global = std::make_unique<TOMGlobalVar>();
  global->Name = "Общая";
  global->SaveValue = true;
  auto ref = std::make_unique<TOMRefVar>();
  // Variables are numbered from 1 in the order of the AddVar calls below, so 2 means the global
  // variable. Changing that order would point the reference at another variable.
  ref->TargetID = 2;
  ref->InitMode = 4;
  auto gone = std::make_unique<TOMLocalVar>();
  gone->Name = "Удаленная";
  gone->Deleted = true;
  Global.AddVar(std::move(local));
  Global.AddVar(std::move(global));
  Global.AddVar(std::move(ref));
  Global.AddVar(std::move(gone));
  Global.SaveVars();

  // A second facade on the same constructor starts without the objects built above, so what it
  // shows can only have come through the record SaveVars put into the declaration. The store paths
  // can be empty because mode 2 opens no store.
  TOMGlobal other;
  other.OpenWithStore(Model.mc.get(), 2, {}, {}, {});
  ASSERT_EQ(4, other.VarCount());
  auto* l = dynamic_cast<TOMLocalVar*>(other.VarAt(1));
  ASSERT_NE(nullptr, l);
  EXPECT_TEXT_EQ("Счетчик", l->GetName());
  EXPECT_TEXT_EQ("счет", l->GetAbout());
  EXPECT_EQ(other.TypeByIDT(Model.document), l->GetType());
  EXPECT_EQ(3, l->GetValPhys());
  EXPECT_TRUE(SameGuid(dynamic_cast<TOMLocalVar*>(Global.VarAt(1))->VarGUID, l->VarGUID));
  ASSERT_NE(nullptr, l->InitValue);
  EXPECT_TRUE(l->InitValue->IsEqualTo(TOMTypeAddr(Model.store)));
  auto* g = dynamic_cast<TOMGlobalVar*>(other.VarAt(2));
  ASSERT_NE(nullptr, g);
  EXPECT_TRUE(g->SaveValue);
  auto* r = dynamic_cast<TOMRefVar*>(other.VarAt(3));
  ASSERT_NE(nullptr, r);
  // The stored number 2 has been resolved to the variable object of this facade, not to the one
  // Global holds.
  EXPECT_EQ(g, r->Target);
  EXPECT_EQ(4, r->InitMode);
  // The reference was given no name of its own; it reports its target's, which is also why
  // renaming through it is refused below.
  EXPECT_TEXT_EQ("Общая", r->GetName());
  EXPECT_TEXT_EQ("TOMRefVar: \"Общая\" (3) GV: TOMGlobalVar: \"Общая\" (2)", r->GetInfoText());
  EXPECT_TEXT_EQ("Нельзя менять имя переменной через ссылку", ErrorOf([&] { r->SetName("x"); }));
  EXPECT_TEXT_EQ("Нельзя менять тип переменной через ссылку", ErrorOf([&] { r->SetType(nullptr); }));
  // A deleted variable is stored with its GUID and the mark only.
  auto* d = dynamic_cast<TOMLocalVar*>(other.VarAt(4));
  ASSERT_NE(nullptr, d);
  EXPECT_TRUE(d->IsDeleted());
  EXPECT_TEXT_EQ("", d->GetName());
  TOMCustomVar* var = nullptr;
  // The deleted variable keeps its slot, so VarCount() stays 4 and later numbers do not shift,
  // while NextVar passes over it and yields three.
  int alive = 0;
  while (other.NextVar(var)) ++alive;
  EXPECT_EQ(3, alive);
  // The types' facades come and go; a variable's type follows.
  Global.BeginUpdate();
  // The empty update runs through Global, but other shares its constructor and must follow too.
  // Comparing with a fresh lookup in other catches a variable that kept an old type pointer.
  Global.EndUpdate();
  EXPECT_EQ(other.TypeByIDT(Model.document), l->GetType());
}

// A keeper whose save is done by the wait for it, as a save thread's is: the save in between is
// pending; `Fails` makes the wait raise the save's error once.
class TWaitedDeclKeeper : public test::TRecordDeclKeeper {
 public:
  // Only remembers the address, so the declaration has to stay alive until WaitForSave, where the
  // real save takes place.
  void Save(const TDeclaration& declaration) override {
    FPending = &declaration;
  }
  void WaitForSave() override {
    // The pending save is cleared before anything can throw. A failed save is therefore reported
    // once, a second wait does nothing, and IsSaving() is false after a failure as well.
    const TDeclaration* pending = std::exchange(FPending, nullptr);
    if (!pending) return;
    if (Fails) throw std::runtime_error("диск переполнен");
    test::TRecordDeclKeeper::Save(*pending);
  }
  bool IsSaving() override { return FPending != nullptr; }
  bool Fails = false;

 private:
  const TDeclaration* FPending = nullptr;
};

// An update is done only once its declaration is stored: a crash right after it cannot lose a
// change that data written under it relies on, and a failed save is the update's error.
TEST_F(OmFacadeTest, AnUpdateEndsWithItsDeclarationStored) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the save fails" : "the save succeeds");
    TWaitedDeclKeeper keeper;
    // The qualified call goes past the override and stores at once, giving the keeper a starting
    // record without leaving a save pending.
    keeper.test::TRecordDeclKeeper::Save(*Model.mc->GetDeclaration());
    keeper.Fails = fails;
    Model.mc->SetKeeper(&keeper);
    Global.BeginUpdate();
    // The type made in the first pass stays in the model, so the second pass needs a different
    // name.
    const std::string name = fails ? "Второй" : "Первый";
    Model.mc->CreateType(name, tkClass, 31);
    // ErrorOf catches the failure, so the next line runs in both passes and puts the model's
    // keeper back before the local one is destroyed.
    const std::string error = ErrorOf([&] { Global.EndUpdate(); });
    Model.mc->SetKeeper(&Model.keeper);
    EXPECT_FALSE(keeper.IsSaving());
    // The depth returns to zero even when the save failed; otherwise the next update would count
    // as nested and never reach its outer end.
    EXPECT_EQ(0, Global.UpdateDepth);
    if (fails) {
      EXPECT_TEXT_EQ("диск переполнен", error);
    } else {
      EXPECT_EQ("", error);
      // Load() goes to the stored record, not to the live model, so finding the name proves that
      // EndUpdate waited for the save.
      EXPECT_NE(nullptr, keeper.Load()->Types->TypeByName(name)) << "the new type is stored";
    }
  }
}

// The types' child holds one keyed record per type slot; a record written, reloaded through the
// declaration keeper and written again is the same record.
TEST_F(OmFacadeTest, TheVariablesRecordHoldsARecordPerTypeSlotAndSurvivesAReload) {
  auto global = std::make_unique<TOMGlobalVar>();
  global->Name = "Общая";
  global->SaveValue = true;
  global->VarGUID = NewGuid();
  Global.AddVar(std::move(global));
  Global.BeginUpdate();
  Global.EndUpdate();  // stores the variables and commits: the keeper saves the declaration
  // Flattens a tree into a string of exactly its packed size, so that comparing two strings
  // compares the whole records byte by byte.
  auto packed = [](PConstCellTree tree) {
    std::string bytes(CellTreePackedSize(tree), '\0');
    CopyCellTreeTo(tree, bytes.data(), bytes.size());
    return bytes;
  };
  PCellTree record = Model.mc->GetDeclaration()->FacadeData;
  ASSERT_NE(nullptr, record);
  const std::string written = packed(record);
  TObjMaker maker(TObjMaker::CreateOn, record, false);
  // Child 1 of the record holds the types and child 2 the variables.
  ASSERT_TRUE(maker.IsNode(1));
  EXPECT_EQ(Global.TypeCount(), maker.ChildCount(1));
  maker.EnterChild(1);
  for (std::int32_t idt = 1; idt <= Global.TypeCount(); ++idt) {
    EXPECT_TRUE(maker.IsNode(idt)) << idt;
    EXPECT_EQ(0, maker.ChildCount(idt)) << idt;  // the facade types publish nothing
  }
  maker.LeaveChild();
  // Inside child 2, variable n has its class name at position 2n - 1 and its properties at 2n. For
  // the single variable here that is 1 and 2, so the second step enters its properties.
  maker.EnterChild(2);
  maker.EnterChild(2);
  PCell saveValue = FindKeyedValue(maker, "SaveValue");  // the published property, by the saver
  ASSERT_NE(nullptr, saveValue);
  EXPECT_EQ(1, CellToInteger(saveValue));
  maker.LeaveChild();
  maker.LeaveChild();

  std::unique_ptr<TDeclaration> reloaded = Model.keeper.Load();
  ASSERT_NE(nullptr, reloaded->FacadeData);
  EXPECT_EQ(written, packed(reloaded->FacadeData));
  // The facade is closed before the declaration it works on is replaced, and opened again on the
  // reloaded one.
  Global.Close();
  Model.mc->SetMetaObject(reloaded.release(), true);
  Open(2);
  ASSERT_EQ(1, Global.VarCount());
  auto* loaded = dynamic_cast<TOMGlobalVar*>(Global.VarAt(1));
  ASSERT_NE(nullptr, loaded);
  EXPECT_TRUE(loaded->SaveValue);
  // Writing the reloaded variable again must give the same bytes; a property lost or changed in
  // loading would show up here.
  Global.SaveVars();
  EXPECT_EQ(written, packed(Model.mc->GetDeclaration()->FacadeData));
}

TEST_F(OmFacadeTest, ARecordWithGapsGivesEmptySlotsAndABadReferenceRefusesToOpen) {
  // Class names stand at odd positions: 1 is variable 1, 3 is variable 2 and 5 is variable 3. The
  // highest position fixes the count at three. The unknown class at 3 leaves slot 2 null and does
  // not stop the loading, so users of VarAt must expect null.
  TObjMaker maker(TObjMaker::CreateNew);
  maker.EnterChild(2);
  maker.WriteString(1, "TOMLocalVar");
  maker.WriteString(5, "TOMGlobalVar");
  maker.WriteString(3, "TOMUnknownVar");
  maker.LeaveChild();
  Model.mc->GetDeclaration()->SetFacadeData(maker.DetachTree(true));
  Global.LoadVars();
  ASSERT_EQ(3, Global.VarCount());
  EXPECT_NE(nullptr, dynamic_cast<TOMLocalVar*>(Global.VarAt(1)));
  EXPECT_EQ(nullptr, Global.VarAt(2));
  EXPECT_NE(nullptr, dynamic_cast<TOMGlobalVar*>(Global.VarAt(3)));

  // A reference variable whose target is a local variable: the facade does not open.
  Global.Close();
  TObjMaker bad(TObjMaker::CreateNew);
  bad.EnterChild(2);
  bad.WriteString(1, "TOMLocalVar");
  bad.WriteString(3, "TOMRefVar");
  bad.EnterChild(4);
  // Position 4 holds the properties of variable 2, and the value 1 points that reference at
  // variable 1, which is local.
  StoreKeyedValue(bad, "GlobalVar", IntegerToCell(1));
  bad.LeaveChild();
  bad.LeaveChild();
  Model.mc->GetDeclaration()->SetFacadeData(bad.DetachTree(true));
  EXPECT_TEXT_EQ("Invalid class typecast", ErrorOf([&] { Open(2); }));
  // An open that fails midway leaves the facade closed, not half loaded.
  EXPECT_FALSE(Global.IsOpen());
}

// --- forms ----------------------------------------------------------------------------------------

class OmFacadeFormsTest : public OmFacadeTest {
 protected:
  // Form content: a packed cell tree holding the text.
  static TCellHolder MakeContent(const std::string& text) {
    // The holder keeps the tree while tests pass content.get() to WriteResources, so the same
    // content can be written twice and compared afterwards.
    TObjMaker maker(TObjMaker::CreateNew);
    maker.WriteString(1, text);
    return TCellHolder(maker.DetachTree(true));
  }
  // Calls the folder fixture directly, because OmFacadeTest::SetUp would open in mode 2. The child
  // configuration is added but not activated: forms created before ActivateChild() are saved
  // outside it and then appear in it as inherited.
  void SetUp() override {
    TempFolderTest::SetUp();
    Open(1);
    auto child = std::make_unique<TFRConfiguration>();
    child->GUID = "0123456789ABCDEF0123456789ABCDEF";
    child->ParentGUID = "Forms";
    child->Name = "Дочерняя";
    Global.FormConfigs()->AddConfiguration(std::move(child));
  }
  // A new form of the type saved in the active configuration, created at the day given.
  TGUID NewForm(std::int32_t idt, const std::string& name, double created) {
    // The fields are set before SaveDecl, which writes them. The GUID returned is how tests find
    // the form later, since form objects can be replaced when the list is rebuilt.
    TFormModifier modifier(Global, idt);
    modifier.Decl->Name = name;
    modifier.Decl->Created = created;
    modifier.Decl->FormKind = fkObject;
    modifier.SaveDecl();
    return modifier.Decl->GUID;
  }
  void ActivateChild() {
    Global.FormConfigs()->SetActiveConfiguration(
        Global.FormConfigs()->ConfigurationByGUID("0123456789ABCDEF0123456789ABCDEF"));
  }
};

TEST_F(OmFacadeFormsTest, AnAncestorsFormIsInheritedAndCanBeOverridden) {
  // Created before the switch to the child configuration; created after it, the form would belong
  // to the child and there would be nothing to inherit from the parent.
  const TGUID guid = NewForm(Model.document, "Карточка", 100);
  ActivateChild();
  TOMType* invoice = Global.TypeByIDT(Model.invoice);
  ASSERT_EQ(1, invoice->FormCount());
  TOMForm* form = invoice->FormAt(1);
  EXPECT_TRUE(form->IsInherited());
  EXPECT_FALSE(form->IsOverridden());
  ASSERT_NE(nullptr, form->GetFormDecl());
  EXPECT_TEXT_EQ("Карточка", form->GetFormDecl()->Name);
  EXPECT_EQ(form, Global.EntityByAddr(*form->FormAddr()));
  TFormModifier rename(Global, *form->FormAddr());
  EXPECT_TEXT_EQ("Нельзя изменить свойства унаследованной формы", ErrorOf([&] { rename.SaveDecl(); }));

  form->SetOverridden(true);
  // Looked up again by GUID after each change of the override, because the earlier pointer may
  // belong to the list as it was before.
  form = Global.TypeByIDT(Model.invoice)->FormByGUID(guid);
  ASSERT_NE(nullptr, form);
  EXPECT_FALSE(form->IsInherited());
  EXPECT_TRUE(form->IsOverridden());
  EXPECT_EQ("0123456789ABCDEF0123456789ABCDEF", form->ConfigGUID);
  TFormModifier again(Global, *form->FormAddr());
  // The two operations exclude each other: Override is refused for a form that is already
  // overridden, and CancelOverride below for one that is still inherited.
  EXPECT_TEXT_EQ("Для базовой или переопределенной формы недопустимо переопределение",
                 ErrorOf([&] { again.Override(); }));
  form->SetOverridden(false);
  form = Global.TypeByIDT(Model.invoice)->FormByGUID(guid);
  EXPECT_TRUE(form->IsInherited());
  TFormModifier plain(Global, *form->FormAddr());
  EXPECT_TEXT_EQ("Форма не переопределена - отмена не возможна",
                 ErrorOf([&] { plain.CancelOverride(); }));
}

// An inherited form writes through the form that declares it; when that form is gone (its
// records deleted behind the facade) the write is refused rather than dropped.
TEST_F(OmFacadeFormsTest, AnInheritedFormWithoutItsDeclaringFormRefusesResources) {
  const TGUID guid = NewForm(Model.document, "Карточка", 100);
  // Taken while the declaring form can still be asked; it names the configuration from which the
  // record is deleted after the child has become active.
  const std::string base = Global.TypeByIDT(Model.document)->FormByGUID(guid)->ConfigGUID;
  ActivateChild();
  TOMForm* form = Global.TypeByIDT(Model.invoice)->FormAt(1);
  ASSERT_TRUE(form->IsInherited());
  Global.FormConfigs()->DeleteFormRecord(0, MakeFormKey(Model.document, guid), base);
  // The deletion bypasses the facade, so without this reset document would go on listing the form
  // and DeclaringForm() would still find it.
  Global.TypeByIDT(Model.document)->ResetFormCache();
  ASSERT_EQ(nullptr, form->DeclaringForm());
  auto content = MakeContent("содержимое");
  EXPECT_TEXT_EQ("Не найдена форма, которую наследует эта форма",
                 ErrorOf([&] { form->WriteResources(content.get()); }));
}

TEST_F(OmFacadeFormsTest, ResourcesKeepOneHistoryEntryPerContent) {
  const TGUID guid = NewForm(Model.document, "Карточка", 100);
  TOMForm* form = Global.TypeByIDT(Model.document)->FormByGUID(guid);
  ASSERT_NE(nullptr, form);
  auto content = MakeContent("содержимое");
  form->WriteResources(content.get());
  // Repeats the same content, which must add nothing to the history: the count below is 1, and
  // becomes 2 only after different content is written.
  form->WriteResources(content.get());
  TCellHolder history(Global.FormConfigs()->ReadFormRecord(2, MakeFormKey(Model.document, guid), {}));
  TFormHistory read;
  read.LoadFromRecord(history.get());
  EXPECT_EQ(1, read.Count());
  auto other = MakeContent("другое");
  form->WriteResources(other.get());
  history.reset(Global.FormConfigs()->ReadFormRecord(2, MakeFormKey(Model.document, guid), {}));
  // Loading replaces what read held before; if it added to it, the count would be 1 + 2 = 3.
  read.LoadFromRecord(history.get());
  EXPECT_EQ(2, read.Count());
  TCellHolder back(form->ReadResources());
  ASSERT_NE(nullptr, back);
  EXPECT_TRUE(SameCell(other.get(), back.get()));
}

TEST_F(OmFacadeFormsTest, DeletedFormsKeepTheirPlaceAndEqualDatesKeepTheirOrder) {
  // The forms are created with days 100, 100 and 50. The list is ordered by day, so the one made
  // last comes first, and the two equal days leave a tie that the checks below examine.
  const TGUID first = NewForm(Model.document, "Первая", 100);
  const TGUID second = NewForm(Model.document, "Вторая", 100);
  const TGUID early = NewForm(Model.document, "Ранняя", 50);
  TOMType* document = Global.TypeByIDT(Model.document);
  ASSERT_EQ(3, document->FormCount());
  EXPECT_TRUE(SameGuid(early, document->FormAt(1)->FormGUID));
  // The two forms of day 100 keep the order the list was built in, and so their ids.
  const std::int32_t firstID = document->FormByGUID(first)->ID;
  const std::int32_t secondID = document->FormByGUID(second)->ID;
  EXPECT_NE(firstID, secondID);
  // Forces the list to be built again. An ordering that did not keep ties in place could swap the
  // two forms of day 100, and with them their ids.
  document->ResetFormCache();
  EXPECT_EQ(firstID, document->FormByGUID(first)->ID);
  EXPECT_EQ(secondID, document->FormByGUID(second)->ID);

  // The class declaration names the second form for modifying; deleting it keeps it listed.
  TTypeModifier classDecl(Global, TOMTypeAddr(Model.document));
  classDecl.Decl->ModifyFormGUID = second;
  classDecl.Apply();
  EXPECT_EQ(document->FormByGUID(second), document->ModifyForm());
  document->FormByGUID(second)->Delete();
  ASSERT_EQ(3, document->FormCount());
  EXPECT_TRUE(document->FormByGUID(second)->IsDeleted());
  EXPECT_EQ(secondID, document->FormByGUID(second)->ID);
  // The class declaration still names the deleted form, yet ModifyForm() gives null, so callers
  // never receive a deleted form through it.
  EXPECT_EQ(nullptr, document->ModifyForm());
  int listed = 0;
  // FormCount() still includes the deleted form, so positions and ids do not move; NextForm passes
  // over it, which gives two forms out of three.
  for (TOMForm* form = nullptr; document->NextForm(form);) {
    EXPECT_FALSE(SameGuid(second, form->FormGUID));
    ++listed;
  }
  EXPECT_EQ(2, listed);
}

}  // namespace
}  // namespace kr
