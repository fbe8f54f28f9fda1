// The designer's tests against the data: the designer fixture (om_designer_fixture.h) with a data
// service started in its folder, as a designer's local start makes one, whose engine reads the
// declaration the designer changes (the fixture's constructor), so that every committed change is
// what the data is read with at once.
//
// What the data fixture adds to the designer's model, inside its extension session (the
// value-source model of sources/sources_model.h first: "Период", "Лимит", "Итог",
// "Распределено" (kept with the object here), "Заказ"."Товар" by the reference functional):
//   "Клиент"  "Рейтинг"        a number calculated by plain assignment (no source yet);
//             "Баллы"          a list of numbers kept by the additive analytics;
//             "Сценарий"       a string calculated by the script functional (its first
//                              parameter is "Скрипт");
//             "Фото"           an image calculated by plain assignment (an image parameter);
//             "Любимый товар"  a plain reference to "Товар";
//   "Ячейка"  the interface attributes "Надпись" (string) and "Метки" (an array of two strings).
// "ВИП-клиент" inherits "Итог" with its stored source (an inherited socket).
//
// Objects, made in SetUp after the start (ids in Objects):
//   clients "Иванов" (Лимит 7, Оценки 5 / 4 / -, favourite goods the book) and "Петров"
//   (Лимит 3); the VIP client "Сидоров" (Лимит 11, Скидка 10); a book (Автор "Толстой", Цена
//   500) and a disc (Цена 200); two orders of "Иванов" (Сумма 100 and 250).
// A suite that needs more objects makes them in its test (NewObject, Set...).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/data_starter_config.h"
#include "data/engine/om_readers.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/value_tree.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "metadata/keeper/file_keeper.h"
#include "om_designer_fixture.h"
#include "platform/engine_services.h"
#include "platform/paths.h"
#include "runtime/omui/image_type.h"
#include "sources/sources_model.h"

namespace kr::test {

struct TOmDataModel : TSourcesModel {
  std::int32_t Rating = 0, Scores = 0, Scenario = 0, Photo = 0, Favourite = 0;
  std::int32_t CellLabel = 0, CellMarks = 0, ImageType = 0;

  void ExtendData(TMetaConstructor& mc, TOmModel& model, TOmDesignerModel& designer) {
    ExtendSources(mc, model, designer);
    // Computed when its sources change and kept with the object.
    mc.SetAttrStorage(model.Client, Spread, 0);
    TImageTypePlugin().Run(mc, false);
    const TType* image = RegisteredImageType(*mc.GetDeclaration());
    if (!image) throw std::runtime_error("no image type");
    ImageType = image->IDT;
    const std::int32_t client = model.Client;
    Rating = mc.CreateAttr(client, "Рейтинг", 0, 0, {}, 0, 0, 0, "TInFunc_AnySimpleEqual",
                           PhysSingle, 14)->IDA;
    Scores = mc.CreateAttr(client, "Баллы", 0, 0, {}, 0, 0, 0, "TInFunc_AdditiveAnalytic",
                           PhysInnerList, 14)->IDA;
    Scenario = mc.CreateAttr(client, "Сценарий", 0, 0, {}, 0, 0, 0, "TInFunc_Script",
                             PhysSingle, 10)->IDA;
    Photo = mc.CreateAttr(client, "Фото", 0, 0, {}, 0, 0, 0, "TInFunc_AnySimpleEqual",
                          PhysSingle, ImageType)->IDA;
    Favourite = mc.CreateAttr(client, "Любимый товар", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                              designer.Goods)->IDA;
    TAttr* label = mc.CreateAttr(designer.Cell, "Надпись", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    label->EVisibility = 1;
    CellLabel = label->IDA;
    TAttr* marks = mc.CreateAttr(designer.Cell, "Метки", 0, 0, {"Левая", "Правая"}, 2, 0, 0, "",
                                 PhysArray, 10);
    marks->EVisibility = 1;
    CellMarks = marks->IDA;
  }
};

struct TOmDataObjects {
  TObjId Ivanov = 0, Petrov = 0, Sidorov = 0, Book = 0, Disc = 0;
  std::vector<TObjId> IvanovOrders;
};

class OmDesignerDataTest : public OmDesignerTest, public TOmDataModel {
 protected:
  void ExtendModel(TMetaConstructor& mc) override { ExtendData(mc, Model, *this); }

  void SetUp() override {
    OmDesignerTest::SetUp();
    if (HasFatalFailure()) return;
    StartData();
    if (HasFatalFailure()) return;
    MakeObjects();
  }
  void TearDown() override {
    if (DataStarter().Started()) DataStarter().Stop();
    DataStarter().BaseFolder = plat::BaseDirectory();
    SetCurrentSessionContext(nullptr);
    // Installed over the designer's services: goes first.
    Config.reset();
    OmDesignerTest::TearDown();
  }

  static TTransactionEngine& Engine() { return *DataStarter().Engine(); }

  // --- writes, each in a write block of its own ----------------------------------------------
  TObjId NewObject(std::int32_t idt) {
    TWriteBlock block(Engine());
    TObjId id = 0;
    EXPECT_TRUE(QCreateObject(DeclType(idt), &id));
    block.End(true);
    return id;
  }
  void SetText(TObjId id, std::int32_t ida, const std::string& text, std::uint32_t element = 0) {
    TWriteBlock block(Engine());
    EXPECT_TRUE(QSetCurrentObject(id));
    EXPECT_TRUE(QSetStrValue(ida, element, text));
    block.End(true);
  }
  void SetNumber(TObjId id, std::int32_t ida, long double n, std::uint32_t element = 0) {
    TWriteBlock block(Engine());
    EXPECT_TRUE(QSetCurrentObject(id));
    EXPECT_TRUE(QSetFloatValue(ida, element, n));
    block.End(true);
  }
  // A full recalculation of the object's computed attribute, as the designer's recalculation
  // of a path does it.
  void Recalc(TObjId id, std::int32_t ida, std::uint32_t element = 0) {
    TWriteBlock block(Engine());
    EXPECT_TRUE(QSetCurrentObject(id));
    EXPECT_TRUE(QRecalcAttr(ida, element));
    block.End(true);
  }
  void SetRef(TObjId id, std::int32_t ida, TObjId target, std::uint32_t element = 0) {
    TWriteBlock block(Engine());
    EXPECT_TRUE(QSetCurrentObject(id));
    EXPECT_TRUE(QSetRefValue(ida, element, target));
    block.End(true);
  }

  // --- reads, each in a read block of its own ------------------------------------------------
  // The value's text; "" when the object holds none (an empty atom, no value at all).
  std::string Read(TObjId id, std::int32_t ida, std::uint32_t element = 0) {
    TReadBlock block(Engine());
    std::unique_ptr<TCustomVal> value = ReadObjAttrByID(id, ida, element);
    if (!value) return "";
    if (dynamic_cast<TAtomVal*>(value.get()) && TAtomValue::IsEmptyOrDefault(AtomOf(value.get())))
      return "";
    return TCustomVal::GetText(value.get());
  }
  // Whether an atom-kind value is empty (a list or an object is no atom: refused).
  bool IsEmpty(TObjId id, std::int32_t ida, std::uint32_t element = 0) {
    TReadBlock block(Engine());
    return ReadObjAttrIsEmptyByID(id, ida, element);
  }
  TObjId ReadRef(TObjId id, std::int32_t ida, std::uint32_t element = 0) {
    TReadBlock block(Engine());
    return ReadObjAttrRefByID(id, ida, element);
  }

  TOmDataObjects Objects;
  std::optional<plat::TScopedEngineServices> Config;

 private:
  // The configuration of a data folder in the test's folder; the declaration as the designer
  // made it stored as the folder's metadata, so that the start numbers everything alike; then
  // the engine follows the designer's constructor, as a designer's start makes it follow its own.
  void StartData() {
    RegisterTransactionActions();
    MakeFolder("scenario");
    MakeFolder("meta");
    Put("config.ini", DataStarterConfigText(Path(), ""));
    std::shared_ptr<TAppConfig> config = MakeAppConfig(Path());
    config->Load();
    TFoundationServices foundation = FoundationServices();
    foundation.Config = std::move(config);
    Config.emplace(plat::EngineServices().With(std::move(foundation)));
    DataStarter().BaseFolder = Path();
    // The model was built before the engine's services were installed: read again, its
    // functionals are the registry's, which the data engine runs.
    MC().ReloadFromKeeper(false);
    TFileMetaDeclKeeper::SaveDeclarationToFile(Decl(), MetaFilePathOfMode(kStartModeLocal));
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    ASSERT_TRUE(DataStarter().Started());
    Engine().SetMetaObject(MC().MetaRef()->Meta(), false);
    ASSERT_EQ(&Decl(), Engine().CurrentDeclaration());
  }

  void MakeObjects() {
    const auto named = [this](std::int32_t idt, const std::string& name) {
      const TObjId id = NewObject(idt);
      SetText(id, Model.Name, name);
      return id;
    };
    Objects.Ivanov = named(Model.Client, "Иванов");
    Objects.Petrov = named(Model.Client, "Петров");
    Objects.Sidorov = named(Model.Vip, "Сидоров");
    SetNumber(Objects.Ivanov, Limit, 7);
    SetNumber(Objects.Petrov, Limit, 3);
    SetNumber(Objects.Sidorov, Limit, 11);
    SetNumber(Objects.Sidorov, Model.Discount, 10);
    SetNumber(Objects.Ivanov, Model.Marks, 5, 1);
    SetNumber(Objects.Ivanov, Model.Marks, 4, 2);
    Objects.Book = NewObject(Book);
    SetText(Objects.Book, BookAuthor, "Толстой");
    SetNumber(Objects.Book, GoodsPrice, 500);
    Objects.Disc = NewObject(Disc);
    SetNumber(Objects.Disc, GoodsPrice, 200);
    SetRef(Objects.Ivanov, Favourite, Objects.Book);
    for (long double total : {100.0L, 250.0L}) {
      const TObjId order = NewObject(Model.Order);
      SetNumber(order, Model.Total, total);
      SetRef(order, Model.OrderClient, Objects.Ivanov);
      Objects.IvanovOrders.push_back(order);
    }
  }
};

}  // namespace kr::test
