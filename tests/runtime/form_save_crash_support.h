// What the form-save crash test's child writes: form resources numbered by save, each a packed
// record made from its number alone, so that the parent can make the same bytes and tell whether
// a resource read back is one of the saves, whole.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "foundation/cells/cell.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/base/utils.h"
#include "storage/forms/form_configurations.h"

namespace kr::test {

// The form the saves go to: its type id and GUID.
inline constexpr std::int32_t kCrashFormType = 7;
inline TGUID CrashFormGUID() {
  TGUID guid{};
  [[maybe_unused]] const bool parsed = HexToBytes16("0F1E2D3C4B5A69788796A5B4C3D2E1F0", &guid);
  return guid;
}

// The uncompressed record of save n: 1 a caption, 2 the number, 3.. parts of text whose count and
// lengths vary with n, from under one block of the store to several dozen.
inline TCellHolder CrashFormRecord(std::uint32_t n) {
  std::mt19937 random(n * 2654435761u + 17u);
  TObjMaker maker(TObjMaker::CreateNew);
  maker.WriteString(1, "Форма сохранения " + std::to_string(n));
  maker.WriteInteger(2, static_cast<std::int32_t>(n));
  const int parts = 1 + static_cast<int>(random() % 12);
  for (int i = 0; i < parts; ++i) {
    std::string text(1 + random() % 6000, ' ');
    for (char& c : text) c = static_cast<char>(0xC0 + random() % 64);  // А..я: poorly compressible
    maker.WriteString(3 + i, text);
  }
  return TCellHolder(maker.DetachTree(true));
}

// Save n as it is stored: the record compressed into a cell of kind 17.
inline TCellHolder CrashFormResource(std::uint32_t n) {
  TCellHolder record = CrashFormRecord(n);
  return TCellHolder(ZCompressCell(record.get(), 17));
}

}  // namespace kr::test
