// Takes arbitrary bytes as a stored keyed record (a packed cell tree, as a saved object's cell or a
// settings record read from a file). Loading an object from it and finding and storing values in
// it must end in a value or a clean error, never read outside the block or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "storage/base/component_saver.h"
#include "fuzz_support.h"

using namespace kr;

namespace {

// Loads a small chain of controls from the input taken as a tree cell, then uses the same cell as
// a keyed record to search, store into and pack. TFuzzControl publishes integer, boolean, enum,
// string, set and object properties, and TFuzzValue is the custom value its Value property holds.
// The control is shared by both halves: whatever state the load left it in is what gets saved into
// the record later.
class TFuzzValue : public TCustomValue {
 public:
  KR_CLASS(TFuzzValue, TCustomValue)
  std::int32_t Number = 0;
  std::uint8_t GetKind() const override { return 201; }
  // Must equal the byte count that WriteBinary writes and ReadBinary takes, here 4 for Number.
  std::size_t DataSize() const override { return 4; }
  void WriteBinary(std::uint8_t*& place) const override { WriteValueBytes(place, &Number, 4); }
  void ReadBinary(const std::uint8_t*& place, const std::uint8_t* end) override {
    ReadValueBytes(place, end, &Number, 4);
  }
  void CopyFrom(const TCustomValue& source) override {
    // The reference cast throws std::bad_cast when source is another value class.
    Number = dynamic_cast<const TFuzzValue&>(source).Number;
  }
};

enum class TAlign { alNone, alTop, alClient };
const plat::TEnumType kAlignType("TAlign", {"alNone", "alTop", "alClient"});

class TFuzzControl : public TPersistent {
 public:
  KR_PUBLISHED(
      TFuzzControl, TPersistent,
      plat::IntegerProp<&TFuzzControl::FWidth, &TFuzzControl::FWidth>("Width", 100),
      plat::BooleanProp<&TFuzzControl::FVisible, &TFuzzControl::FVisible>("Visible", true),
      plat::EnumProp<&TFuzzControl::FAlign, &TFuzzControl::FAlign>("Align", kAlignType),
      plat::StringProp<&TFuzzControl::FCaption, &TFuzzControl::FCaption>("Caption"),
      plat::SetProp<&TFuzzControl::FAnchors, &TFuzzControl::FAnchors>("Anchors", kAlignType),
      plat::ObjectProp<&TFuzzControl::Value, &TFuzzControl::SetValue>("Value"),
      plat::ObjectProp<&TFuzzControl::Child, &TFuzzControl::SetChild>("Child"))

  std::int32_t FWidth = 100;
  bool FVisible = true;
  TAlign FAlign = TAlign::alNone;
  std::string FCaption;
  std::uint32_t FAnchors = 0;
  std::unique_ptr<TFuzzValue> FValue;
  std::unique_ptr<TFuzzControl> FChild;

  TFuzzValue* Value() const { return FValue.get(); }
  // Takes ownership and deletes the value held before, so a pointer got earlier from Value()
  // dangles afterwards.
  void SetValue(TFuzzValue* value) { FValue.reset(value); }
  TFuzzControl* Child() const { return FChild.get(); }
  void SetChild(TFuzzControl* child) { FChild.reset(child); }
};

// Each step gets its own Try, so one that raises does not skip those after it; anything not
// derived from std::exception still escapes.
template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > kMaxCellSize) return 0;
  TCellHolder cell = fuzz::InputAsTreeCell(data, size);

  TFuzzControl control;
  // Gives the load three nested controls to descend into; the innermost Child and every Value
  // start null.
  control.FChild = std::make_unique<TFuzzControl>();
  control.FChild->FChild = std::make_unique<TFuzzControl>();
  Try([&] { TComponentSaver::LoadPropsFromCell(&control, cell.get()); });

  bool valid = true;
  try {
    // Only a tree that passes this check reaches TObjMaker; the load above runs without it.
    CheckCellTreeBlock(cell.get(), CellSize(cell.get()));
  } catch (const std::exception&) {
    valid = false;
  }
  if (valid) {
    TObjMaker maker(TObjMaker::CreateOn, CopyCell(cell.get()), true);
    // Each name is looked up before it is stored, so the search sees the record before that name's
    // 1 is written. Caption, published as a string, gets an integer cell here.
    for (const char* name : {"Width", "Caption", "", "zz", "Ж"}) {
      Try([&] { (void)FindKeyedValue(maker, name); });
      Try([&] { StoreKeyedValue(maker, name, IntegerToCell(1)); });
    }
    Try([&] { TComponentSaver::SaveComponentProps(&control, &maker); });
    Try([&] { maker.Pack(); });
  }
  return 0;
}
