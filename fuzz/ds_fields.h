// The fields of a fuzzed data-source request, written from the input's bytes: per field a kind
// byte and a payload length byte followed by that many payload bytes (cut at the end of the
// input).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "metadata/addr/om_addr.h"
#include "storage/store/store_interface.h"

namespace kr::fuzz {

// The first four payload bytes as a little-endian number (missing bytes read 0).
inline std::int32_t PayloadNumber(const std::uint8_t* data, std::size_t size) {
  std::int32_t number = 0;
  for (std::size_t i = 0; i < size && i < 4; ++i) number |= static_cast<std::int32_t>(data[i]) << (8 * i);
  return number;
}

// The field kinds every data-source request may carry (kind % kCommonFieldKinds): an integer, a
// boolean, a text, raw cells of no kind and of tree kind, an object address (one of `objects` or
// one that does not exist), an attribute address (`attribute` makes its cell from the payload's
// number), a type address.
inline constexpr int kCommonFieldKinds = 8;

inline void WriteRequestField(TObjMaker& request, int n, int kind, const std::uint8_t* data,
                              std::size_t size, const std::vector<TObjId>& objects,
                              const std::function<PCell(std::int32_t number)>& attribute) {
  const std::int32_t number = PayloadNumber(data, size);
  switch (kind) {
    case 0: request.WriteInteger(n, number); break;
    case 1: request.WriteBoolean(n, (number & 1) != 0); break;
    case 2: request.WriteString(n, std::string(reinterpret_cast<const char*>(data), size)); break;
    case 3: request.SetCellAt(n, MakeCell(kCellNone, data, size)); break;
    case 4: request.SetCellAt(n, MakeCell(kCellTree, data, size)); break;
    case 5: {
      const std::size_t pick = static_cast<std::size_t>(number & 0xFF) % (objects.size() + 1);
      const TObjId id = pick < objects.size() ? objects[pick] : 0x7FFFFF00u;
      std::unique_ptr<TOMDObjAddr> address = TOMDObjAddr::CreateByID(id);
      request.SetCellAt(n, ValueToCell(address.get()));
      break;
    }
    case 6: request.SetCellAt(n, attribute(number)); break;
    default: {
      TOMTypeAddr address(number & 0x3F);
      request.SetCellAt(n, ValueToCell(&address));
      break;
    }
  }
}

// Reads up to `fields` fields from the input at `at` (advanced past them) into the request,
// numbered from 1, each written by `write` (request, number, kind byte, payload, payload size).
template <class TWrite>
void ReadFields(TObjMaker& request, int fields, const std::uint8_t* data, std::size_t size,
                std::size_t& at, TWrite&& write) {
  for (int n = 1; n <= fields && at + 2 <= size; ++n) {
    const std::uint8_t kind = data[at];
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    write(request, n, kind, data + at + 2, length);
    at += 2 + length;
  }
}

}  // namespace kr::fuzz
