// The object-model value as a typed value (type code 8): a value of an object-model type that
// travels and is stored wherever typed values go (value cells, value lists, call parameters).
// The scenario variables keep their values in it and the server data source answers attribute
// values with it.
//
// Binary form (little-endian), DataSize = 8 + n:
//
//   offset  size  field
//   0       4     type id (IDT)
//   4       4     physical kind byte of the type, widened (high bytes 0)
//   8       n     the value packed as one cell tree (kind 100); its own header gives n
//
// The value object (TCustomVal) is made on first use through the current declaration: an atom
// value of the type with the physical kind's complex part. Array and list kinds are refused
// ("Не поддерживаемая физика").
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cells/cell_tree.h"
#include "foundation/cells/values.h"

namespace kr {

class TCustomVal;
class TDeclaration;

class TOMValue : public TCustomValue {
 public:
  KR_CLASS(TOMValue, TCustomValue)

  static constexpr std::uint8_t kKind = 8;

  explicit TOMValue(std::int32_t typeId = 0, std::uint8_t physKind = 0);
  ~TOMValue() override;

  std::int32_t TypeId() const { return FTypeId; }
  std::uint8_t PhysKind() const { return FPhysKind; }

  // "%s = \"%s\"": the value object's class name and text.
  std::string ToText() const override;
  std::uint8_t GetKind() const override { return kKind; }
  // Whether the value object is empty; a value object not made yet is empty.
  bool IsEmpty() const override;
  // Raises "Не поддерживается".
  bool IsEqualTo(const TCustomValue& other) const override;
  // 8 + the packed image's size (the image is made afresh here and kept for WriteBinary).
  std::size_t DataSize() const override;
  // Writes the binary form; the packed image is freed afterwards.
  void WriteBinary(std::uint8_t*& place) const override;
  // Reads the binary form: at least 8 bytes, then one whole, well-formed cell tree of kind 100
  // inside the bytes given ("Несовпадение размера данных", "Повреждено дерево ячеек: ..."
  // otherwise). Type id, physical kind and value are replaced only when everything was read; a
  // failed read leaves the value as it was. Moves place by exactly 8 + n.
  void ReadBinary(const std::uint8_t*& place, const std::uint8_t* end) override;
  // From another TOMValue: its type id, physical kind and a deep copy of its value object (none
  // when it has none). Anything else: nothing.
  void CopyFrom(const TCustomValue& source) override;

  // The value object, made on first use.
  TCustomVal* GetVal() const;
  // Replaces the value object (taken over; the previous is freed).
  void SetVal(std::unique_ptr<TCustomVal> value);
  // Hands the value object over; the holder keeps none.
  std::unique_ptr<TCustomVal> ExtractVal();

  // The declaration through which value objects are made: the calling thread's session of data
  // when it has one, else the running data service's, else one of the standard types alone.
  static TDeclaration* CurrentDeclaration();

 private:
  std::unique_ptr<TCustomVal> MakeVal() const;
  void FreeImage() const;

  std::int32_t FTypeId;
  std::uint8_t FPhysKind;
  mutable std::unique_ptr<TCustomVal> FVal;
  mutable PCellTree FImage = nullptr;  // the packed value between DataSize and WriteBinary
};

}  // namespace kr
