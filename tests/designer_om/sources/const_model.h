// The sources' test model: what the constant dialog and the embedding panel need, added to the
// designer's model inside its extension session (metadata only).
//
//   "Клиент"  "Рейтинг"   a number calculated by plain assignment: a value constant;
//             "Фото"      an image calculated by plain assignment: its parameter is image-typed;
//             "Сценарий"  a string calculated by the script functional, whose first parameter is
//                         the script text ("Текст скрипта") and the others plain values;
//             "Баллы"     a list of numbers kept by the additive analytics: single or list;
//             "Подборка"  a list of goods kept by the detalization: lists only;
//             "Период"    a number interval calculated by plain assignment.
//   "Ячейка"  (embedded in "Склад"."Ячейка" and "Заказ"."Упаковка") the interface attributes
//             "Надпись" (string) and "Метки" (an array of two strings, "Левая" and "Правая"),
//             beside its plain "Код"; "Стеллаж" embeds it a third time, in "Ячейки", a
//             relation of three elements.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "runtime/omui/image_type.h"
#include "runtime/omui/om_model.h"

namespace kr::test {

struct TConstModel {
  std::int32_t Rating = 0, Photo = 0, Scenario = 0, Scores = 0, Picks = 0, Span = 0;
  std::int32_t CellLabel = 0, CellMarks = 0;
  std::int32_t ImageType = 0;
  std::int32_t Rack = 0, RackCells = 0;

  void ExtendConstModel(TOmModel& model, std::int32_t cell, std::int32_t goods) {
    TMetaConstructor& mc = *model.mc;
    TImageTypePlugin().Run(mc, false);
    const TType* image = RegisteredImageType(*mc.GetDeclaration());
    if (!image) throw std::runtime_error("no image type");
    ImageType = image->IDT;

    const std::int32_t client = model.Client;
    Rating = mc.CreateAttr(client, "Рейтинг", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    mc.SetAttrFunc(client, Rating, 2, "TInFunc_AnySimpleEqual");
    Photo = mc.CreateAttr(client, "Фото", 0, 0, {}, 0, 0, 0, "", PhysSingle, ImageType)->IDA;
    mc.SetAttrFunc(client, Photo, 2, "TInFunc_AnySimpleEqual");
    Scenario = mc.CreateAttr(client, "Сценарий", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    mc.SetAttrFunc(client, Scenario, 2, "TInFunc_Script");
    Scores = mc.CreateAttr(client, "Баллы", 0, 0, {}, 0, 0, 0, "", PhysInnerList, 14)->IDA;
    mc.SetAttrFunc(client, Scores, 2, "TInFunc_AdditiveAnalytic");
    Picks = mc.CreateAttr(client, "Подборка", 0, 0, {}, 0, 0, 0, "", PhysOuterListRef, goods)->IDA;
    mc.SetAttrFunc(client, Picks, 2, "TInFunc_DetalizationSimple");

    Span = mc.CreateAttr(client, "Период", 0, 0, {}, 0, 0, 0, "", PhysInterval, 14)->IDA;
    mc.SetAttrFunc(client, Span, 2, "TInFunc_AnySimpleEqual");

    TAttr* label = mc.CreateAttr(cell, "Надпись", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    label->EVisibility = 1;
    CellLabel = label->IDA;
    TAttr* marks = mc.CreateAttr(cell, "Метки", 0, 0, {"Левая", "Правая"}, 2, 0, 0, "",
                                 PhysArray, 10);
    marks->EVisibility = 1;
    CellMarks = marks->IDA;

    TType* rack = mc.CreateType("Стеллаж", tkClass, 31);
    Rack = rack->IDT;
    RackCells = mc.CreateRelationEnd(rack, 0, 0, 0, 0, 3, 0, rkEmbedding, "Стеллаж ячейки",
                                     "Ячейки", mc.GetDeclaration()->TypeByIDT(cell))->IDA;
  }
};

}  // namespace kr::test
