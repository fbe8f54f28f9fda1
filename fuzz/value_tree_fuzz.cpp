// Arbitrary bytes as the object tree of a fixture type, opened in memory as a TStructVal: a
// block that is no well-formed cell tree is refused as the object service's readers refuse it;
// a tree that is one is read attribute by attribute and element by element (lists position by
// position), shown, dumped, copied deep and saved into a second tree without crashing (a value
// that cannot be read raises an error, which is the answer). Nothing is written to disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/values/storage_strategies.h"
#include "data/values/value_tree.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"

namespace {

using namespace kr;

class TFuzzCalcFunc : public TFunctionalClass<TFuzzCalcFunc> {};

template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

// A class with an attribute of every shape: every atom kind, an interval, a nested object, an
// array of numbers and one of nested objects, a reference, both list kinds and the attributes
// that are never stored.
struct TFixture {
  TFixture() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    TType* nested = mc->CreateType("Вложенный", tkClass, 31);
    type = mc->CreateType("Объект", tkClass, 31);
    mc->CreateAttr(nested->IDT, "Текст", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    mc->CreateAttr(nested->IDT, "Число", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14);
    for (std::int32_t idt : {4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}) {
      const std::int16_t exactness = idt == 12 ? 6 : idt == 14 || idt == 15 ? 2 : 0;
      mc->CreateAttr(type->IDT, "A" + std::to_string(idt), 0, exactness, {}, 0, 0, 0, "", PhysSingle, idt);
    }
    mc->CreateAttr(type->IDT, "Период", 0, 0, {}, 0, 0, 0, "", PhysInterval, 11);
    mc->CreateAttr(type->IDT, "Вложенный", 0, 0, {}, 0, 0, 0, "", PhysSingle, nested->IDT);
    mc->CreateAttr(type->IDT, "Массив", 0, 0, {}, 4, 0, 0, "", PhysArray, 14);
    mc->CreateAttr(type->IDT, "Массив объектов", 0, 0, {}, 2, 0, 0, "", PhysArray, nested->IDT);
    mc->CreateAttr(type->IDT, "Ссылка", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, type->IDT);
    mc->CreateAttr(type->IDT, "Внутренний", 0, 0, {}, 0, 0, 10, "", PhysInnerList, 14);
    mc->CreateAttr(type->IDT, "Внешний", 0, 0, {}, 0, 0, 0, "", PhysOuterList, 14);
    mc->CreateAttr(type->IDT, "Пользователь", 2, 0, {}, 0, 0, 0, "", PhysSingleRef, type->IDT);
    mc->CreateAttr(type->IDT, "Контекст", 4, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    TAttr* computed = mc->CreateAttr(type->IDT, "Вычисляемый", 1, 0, {}, 0, 0, 0, "", PhysSingle, 14);
    mc->EndAlteration(true);
    computed->SetCalcFunc(new TFuzzCalcFunc);
  }
  std::unique_ptr<TMetaConstructor> mc;
  TType* type = nullptr;
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

// Every position of a list (a few at most), its locates, moves, and on an inner list (which works
// on a copy of the node) an insert and a delete.
void WalkList(TListVal& list) {
  const int count = list.Count();
  for (int i = 0; i < count && i < 16; ++i) {
    Try([&] {
      list.SetPosition(i);
      (void)list.CurrentKey();
      (void)list.CurrentValue();
    });
  }
  std::unique_ptr<TAtomValue> key;
  std::unique_ptr<TAtomValue> value;
  Try([&] { key = list.NewKeyAtom(true); });
  Try([&] { value = list.NewValueAtom(true); });
  for (int mode = 0; mode <= 3; ++mode) {
    Try([&] { (void)list.Locate(mode, key.get(), value.get()); });
    Try([&] { (void)list.Locate(mode, key.get(), nullptr); });
  }
  Try([&] {
    (void)list.Next(false);
    (void)list.Prev();
    (void)list.Move(3);
  });
  if (!dynamic_cast<TInnerListVal*>(&list)) return;
  Try([&] { list.Insert(key.get(), value.get()); });
  Try([&] {
    list.First();
    list.DeleteCurrent();
  });
  Try([&] { (void)TCustomVal::GetText(&list); });
}

void ReadOut(TStructVal& object, int depth) {
  std::string text;
  Try([&] { object.DoGetText(text); });
  Try([&] { (void)TCustomVal::DebugText(&object, false); });
  Try([&] { (void)object.IsDeleted(); });
  Try([&] { (void)object.GetCaptionText(); });
  Try([&] { (void)object.DoIsEmpty(); });
  if (!object.Type || depth > 2) return;
  TAttr* attr = nullptr;
  while (object.Type->NextAttr(attr)) {
    const std::int32_t ida = attr->IDA;
    for (std::uint32_t element = 0; element <= 3; ++element) {
      Try([&] { (void)object.GetAttrState(ida, element); });
      Try([&] { (void)object.IsAttrHidden(ida, element); });
      Try([&] { (void)object.NeedsRecalc(ida, element); });
      Try([&] { (void)object.IsAttrEmpty(ida, element); });
      Try([&] {
        std::unique_ptr<TCustomVal> value = object.ReadAttr(ida, element);
        (void)TCustomVal::GetText(value.get());
        (void)TCustomVal::GetSortText(value.get());
        (void)TCustomVal::DebugText(value.get(), false);
        std::unique_ptr<TCustomVal> copy = TCustomVal::Copy(value.get(), true);
        if (auto* array = dynamic_cast<TArrayVal*>(value.get())) {
          const int count = array->Count();
          for (int i = 1; i <= count && i <= 8; ++i) {
            Try([&] { (void)TCustomVal::GetText(array->Element(static_cast<std::uint32_t>(i)).get()); });
          }
        } else if (auto* list = dynamic_cast<TListVal*>(value.get())) {
          WalkList(*list);
        } else if (auto* nested = dynamic_cast<TStructVal*>(value.get())) {
          ReadOut(*nested, depth + 1);
        }
      });
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFixture& fixture = Fixture();
  if (size < 12 || size > 0x10000) return 0;
  try {
    CheckCellTreeBlock(data, size);
  } catch (const std::exception&) {
    return 0;  // the service's readers refuse such a record before anyone opens it
  }
  auto* block = static_cast<std::uint8_t*>(std::malloc(size));
  std::memcpy(block, data, size);
  auto point = std::make_unique<HDSPPtr>(reinterpret_cast<PCellTree>(block), true);
  std::unique_ptr<TStructVal> object = TStructVal::CreateOnPoint(nullptr, fixture.type, std::move(point));
  ReadOut(*object, 0);
  Try([&] { object->ResolveType(); });
  object->Type = fixture.type;
  std::vector<std::string> lines;
  Try([&] { object->DumpLines("", lines); });
  Try([&] {
    std::unique_ptr<TCustomVal> copy = TCustomVal::Copy(object.get(), true);
    ReadOut(static_cast<TStructVal&>(*copy), 1);
  });
  Try([&] {
    std::unique_ptr<TStructVal> saved = TStructVal::CreateInMemory(nullptr, fixture.type);
    object->DoSaveToPoint(*saved->Point);
    ReadOut(*saved, 1);
  });
  return 0;
}
