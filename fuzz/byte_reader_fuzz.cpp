// Drives TByteReader with random read sequences over a random span and checks it against a plain
// model: a read succeeds exactly when its bytes are there, gives the bytes at the model's offset,
// and a refused read raises and leaves the cursor where it was. The span is a heap block of
// exactly its size, so a read past it is caught by the sanitizer as well.
//
// Input: one byte n, then n bytes of program (pairs of operation and length), then the span.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/byte_coding.h"

using namespace kr;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The little-endian value of count bytes at p, the model's way.
std::uint64_t Model(const std::uint8_t* p, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = value << 8 | p[i];
  return value;
}

// Runs one program step on the cursor; the cursor's base is `base` within the model's span.
void Step(TByteReader& in, const std::uint8_t* span, std::size_t size, std::uint8_t op,
          std::uint8_t arg, int depth);

void Run(TByteReader& in, const std::uint8_t* span, std::size_t size, const std::uint8_t* program,
         std::size_t length, int depth) {
  for (std::size_t i = 0; i + 1 < length; i += 2) Step(in, span, size, program[i], program[i + 1], depth);
}

void Step(TByteReader& in, const std::uint8_t* span, std::size_t size, std::uint8_t op,
          std::uint8_t arg, int depth) {
  const std::size_t before = in.Offset();
  Check(before <= size && in.Remaining() == size - before && in.Size() == size);
  Check(in.Here() == span + before);
  static constexpr std::size_t kWidths[] = {1, 2, 3, 4, 8};
  std::size_t need = 0;
  std::uint64_t got = 0;
  bool compare = false;
  const unsigned kind = op % 10;
  try {
    switch (kind) {
      case 0: case 1: case 2: case 3: case 4: {
        need = kWidths[kind];
        compare = true;
        switch (need) {
          case 1: got = in.U8(); break;
          case 2: got = in.U16(); break;
          case 3: got = in.U24(); break;
          case 4: got = in.U32(); break;
          default: got = in.U64(); break;
        }
        break;
      }
      case 5: {
        need = arg;
        const std::uint8_t* at = in.Bytes(need);
        Check(at == span + before);
        break;
      }
      case 6: {
        need = arg;
        const std::string text = in.Text(need);
        Check(text.size() == need && std::memcmp(text.data(), span + before, need) == 0);
        break;
      }
      case 7:
        need = arg;
        in.Skip(need);
        break;
      case 8: {
        // A huge length must be refused, never wrap.
        need = arg % 2 ? ~std::size_t{0} - arg : arg;
        TByteReader sub = in.Sub(need);
        Check(sub.Size() == need && sub.Here() == span + before);
        if (depth < 4) {
          // The sub-span runs the next few steps of a fixed pattern over its own bytes.
          const std::uint8_t pattern[] = {0, 1, 3, 2, 5, 4, 1, 0};
          Run(sub, span + before, need, pattern, sizeof pattern, depth + 1);
        }
        break;
      }
      default: {
        const std::size_t to = arg;
        in.Seek(to);
        Check(to <= size && in.Offset() == to);
        return;
      }
    }
  } catch (const std::exception&) {
    Check(in.Offset() == before);
    if (kind == 9) {
      Check(static_cast<std::size_t>(arg) > size);
    } else {
      Check(need > size - before);
    }
    return;
  }
  Check(kind != 9);
  Check(need <= size - before && in.Offset() == before + need);
  if (compare) Check(got == Model(span + before, need));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t programLength = data[0];
  ++data;
  --size;
  if (programLength > size) programLength = size;
  const std::uint8_t* program = data;
  const std::size_t spanSize = size - programLength;
  // An exact heap copy, so any read past its end touches memory the sanitizer watches.
  std::unique_ptr<std::uint8_t[]> span(new std::uint8_t[spanSize ? spanSize : 1]);
  if (spanSize) std::memcpy(span.get(), data + programLength, spanSize);
  TByteReader in(span.get(), spanSize);
  Run(in, span.get(), spanSize, program, programLength, 0);
  return 0;
}
