#include "runtime/base/om_value.h"

#include "data/transactions/data_starter.h"
#include "data/values/value_tree.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "platform/format.h"
#include "storage/service/data_object_base.h"

namespace kr {

namespace {

constexpr std::size_t kHeaderSize = 8;  // type id, widened physical kind
constexpr const char* kSizeMismatch = "Несовпадение размера данных";

// The packed cell tree of a value (a tree without header bytes).
PCellTree PackVal(TCustomVal* value) {
  std::unique_ptr<HDSPPtr> point = HDSPPtr::CreateEmpty(true);
  TCustomVal::SaveToPoint(value, *point);
  return PackCellTree(point->GetTree());
}

}  // namespace

TOMValue::TOMValue(std::int32_t typeId, std::uint8_t physKind)
    : FTypeId(typeId), FPhysKind(physKind) {}

TOMValue::~TOMValue() { FreeImage(); }

void TOMValue::FreeImage() const { FreeCellTree(FImage); }

TDeclaration* TOMValue::CurrentDeclaration() {
  if (TValueSession* session = CurrentValueSession()) {
    if (TDeclaration* declaration = session->Declaration()) return declaration;
  }
  if (TDeclaration* declaration = GetCurrentDeclaration()) return declaration;
  // A process that started no data of its own (a client of a server) still reads the values of
  // the standard types its peer sends; made once, read only after that.
  static const std::unique_ptr<TDeclaration> standard = CreateStandardDeclaration(nullptr);
  return standard.get();
}

std::unique_ptr<TCustomVal> TOMValue::MakeVal() const {
  const std::uint32_t physics = UnpackValPhys(FPhysKind);
  const std::uint8_t isArray = physics & 0xFF;
  const std::uint8_t element = (physics >> 8) & 0xFF;
  const std::uint8_t complex = (physics >> 24) & 0xFF;
  if (isArray != 0 || element != 0) RaiseError("Не поддерживаемая физика");
  TDeclaration* declaration = CurrentDeclaration();
  TType* type = nullptr;
  // The type id comes from stored values and peers: looked up only inside the declared range.
  if (declaration && declaration->Types && FTypeId >= 1 && FTypeId <= declaration->Types->Count()) {
    type = declaration->Types->TypeByIDT(FTypeId);
  }
  if (!type || type->Deleted) RaiseErrorFmt("Тип %d не найден", {FTypeId});
  return CreateAtomValForAttr(type, complex, nullptr, 0);
}

TCustomVal* TOMValue::GetVal() const {
  if (!FVal) FVal = MakeVal();
  return FVal.get();
}

void TOMValue::SetVal(std::unique_ptr<TCustomVal> value) {
  FreeImage();
  FVal = std::move(value);
}

std::unique_ptr<TCustomVal> TOMValue::ExtractVal() {
  FreeImage();
  return std::move(FVal);
}

std::string TOMValue::ToText() const {
  TCustomVal* value = GetVal();
  return plat::Format("%s = \"%s\"", {value->ClassType().ClassName(), TCustomVal::GetText(value)});
}

bool TOMValue::IsEmpty() const { return !FVal || FVal->DoIsEmpty(); }

bool TOMValue::IsEqualTo(const TCustomValue&) const { RaiseError("Не поддерживается"); }

std::size_t TOMValue::DataSize() const {
  // Packed afresh each time: the value object may have changed since an earlier image was made.
  FreeImage();
  FImage = PackVal(GetVal());
  return kHeaderSize + CellSize(FImage);
}

void TOMValue::WriteBinary(std::uint8_t*& place) const {
  if (!FImage) FImage = PackVal(GetVal());
  StoreLE32(place, static_cast<std::uint32_t>(FTypeId));
  StoreLE32(place + 4, FPhysKind);
  place += kHeaderSize;
  WriteValueBytes(place, FImage, CellSize(FImage));
  FreeImage();
}

void TOMValue::ReadBinary(const std::uint8_t*& place, const std::uint8_t* end) {
  std::uint8_t header[kHeaderSize];
  const std::uint8_t* cursor = place;
  ReadValueBytes(cursor, end, header, kHeaderSize);
  const auto typeId = static_cast<std::int32_t>(LoadLE32(header));
  const auto physKind = static_cast<std::uint8_t>(LoadLE32(header + 4));
  // The tree's own header gives its size, believed only up to the bytes there are.
  if (cursor > end || static_cast<std::size_t>(end - cursor) < 4) RaiseError(kSizeMismatch);
  const std::size_t size = CellSize(reinterpret_cast<PConstCell>(cursor));
  if (size > static_cast<std::size_t>(end - cursor)) RaiseError(kSizeMismatch);
  CheckCellTreeBlock(cursor, size);

  // A value object made for another type or kind would read the tree as the wrong value.
  TOMValue read(typeId, physKind);
  if (FVal && typeId == FTypeId && physKind == FPhysKind) {
    read.FVal = TCustomVal::Copy(FVal.get(), true);
  }
  TCustomVal* value = read.GetVal();
  auto point = std::make_unique<HDSPPtr>(CopyCell(reinterpret_cast<PConstCell>(cursor)), true);
  TCustomVal::LoadFromPoint(value, std::move(point), true);

  FreeImage();
  FTypeId = typeId;
  FPhysKind = physKind;
  FVal = std::move(read.FVal);
  place = cursor + size;
}

void TOMValue::CopyFrom(const TCustomValue& source) {
  const auto* other = dynamic_cast<const TOMValue*>(&source);
  if (!other || other == this) return;
  // The type goes with the value: a copy made by Clone starts without one.
  FreeImage();
  FTypeId = other->FTypeId;
  FPhysKind = other->FPhysKind;
  FVal = other->FVal ? TCustomVal::Copy(other->FVal.get(), true) : nullptr;
}

}  // namespace kr
