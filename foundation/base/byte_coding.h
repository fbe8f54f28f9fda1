// The engine's one byte codec: fixed-width little-endian integers at any byte address, appended
// to a growing buffer, and TByteReader, a bounded cursor for readers of stored and received
// bytes.
//
// Every stored and wire format of the engine keeps its integers little-endian, whatever the
// machine; the loads and stores here compile to plain moves on a little-endian machine and swap
// the bytes on a big-endian one. None of them checks bounds: the caller owns the room (a fixed
// record, a checked header). Readers that walk bytes from outside field by field use
// TByteReader (or its place-and-end form, TakeLE and TakeBytes), which checks every read against
// the end and raises with the offset and the reason, or with the caller's own message.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace kr {

// --- Fixed-width fields at a byte address ----------------------------------------------------

// An integer type of 1, 2, 4 or 8 bytes (bool left out).
template <class T>
concept ByteCodedInteger = std::integral<T> && !std::same_as<T, bool> &&
                           (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

namespace coding_detail {

template <class U>
constexpr U SwapBytes(U value) {
  if constexpr (sizeof(U) == 1) return value;
  else if constexpr (sizeof(U) == 2) return static_cast<U>(__builtin_bswap16(value));
  else if constexpr (sizeof(U) == 4) return static_cast<U>(__builtin_bswap32(value));
  else return static_cast<U>(__builtin_bswap64(value));
}

template <class U>
constexpr U FromLittle(U value) {
  if constexpr (std::endian::native == std::endian::little) return value;
  else return SwapBytes(value);
}

}  // namespace coding_detail

// The T stored little-endian at p.
template <ByteCodedInteger T>
inline T LoadLE(const void* p) {
  using U = std::make_unsigned_t<T>;
  U value;
  std::memcpy(&value, p, sizeof value);
  return static_cast<T>(coding_detail::FromLittle(value));
}

// Writes value little-endian at p.
template <ByteCodedInteger T>
inline void StoreLE(void* p, T value) {
  using U = std::make_unsigned_t<T>;
  const U bytes = coding_detail::FromLittle(static_cast<U>(value));
  std::memcpy(p, &bytes, sizeof bytes);
}

inline std::uint16_t LoadLE16(const void* p) { return LoadLE<std::uint16_t>(p); }
inline std::uint32_t LoadLE32(const void* p) { return LoadLE<std::uint32_t>(p); }
inline std::uint64_t LoadLE64(const void* p) { return LoadLE<std::uint64_t>(p); }
inline void StoreLE16(void* p, std::uint16_t value) { StoreLE<std::uint16_t>(p, value); }
inline void StoreLE32(void* p, std::uint32_t value) { StoreLE<std::uint32_t>(p, value); }
inline void StoreLE64(void* p, std::uint64_t value) { StoreLE<std::uint64_t>(p, value); }

// Three bytes: the size field of a cell header and of the blocks framed like one.
inline std::uint32_t LoadLE24(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16;
}
// The low 24 bits of value; the fourth byte is left alone.
inline void StoreLE24(void* p, std::uint32_t value) {
  auto* b = static_cast<std::uint8_t*>(p);
  b[0] = static_cast<std::uint8_t>(value);
  b[1] = static_cast<std::uint8_t>(value >> 8);
  b[2] = static_cast<std::uint8_t>(value >> 16);
}

// Writes value little-endian at place and moves place past it (records written into a buffer
// sized beforehand).
template <ByteCodedInteger T>
inline void PutLE(std::uint8_t*& place, T value) {
  StoreLE<T>(place, value);
  place += sizeof(T);
}

// Appends value little-endian to a byte buffer (std::string, std::vector<std::uint8_t>, ...).
template <ByteCodedInteger T, class TBytes>
inline void AppendLE(TBytes& out, T value) {
  std::uint8_t bytes[sizeof(T)];
  StoreLE<T>(bytes, value);
  using E = typename TBytes::value_type;
  const auto* first = reinterpret_cast<const E*>(bytes);
  out.insert(out.end(), first, first + sizeof(T));
}

// --- The bounded cursor ----------------------------------------------------------------------

// What a TByteReader does when a read does not fit: Raise is called with the context, the
// offset of the read (from the start of the outermost span) and the reason, and must raise (if
// it returns, the cursor raises its own message).
// Without Raise the cursor raises RaiseError("Данные повреждены (смещение N): <reason>").
struct TByteFault {
  void (*Raise)(const void* context, std::size_t offset, std::string_view reason) = nullptr;
  const void* Context = nullptr;
};

// A fault that raises the one given text whatever the offset and the reason: for readers whose
// message users already see. The text must outlive the cursor (a literal).
[[noreturn]] void RaiseByteFaultMessage(const void* message, std::size_t offset, std::string_view reason);
constexpr TByteFault ByteFaultMessage(const char* message) { return {&RaiseByteFaultMessage, message}; }

// Reads a byte span front to back. Each read advances; a read past the end raises through the
// fault and leaves the cursor where it was.
class TByteReader {
 public:
  TByteReader(const void* data, std::size_t size, TByteFault fault = {})
      : Begin_(static_cast<const std::uint8_t*>(data)), Here_(Begin_), End_(Begin_ + size), Fault_(fault) {}
  // The bytes from begin up to end; an end before begin counts as no bytes.
  static TByteReader Between(const void* begin, const void* end, TByteFault fault = {}) {
    const auto* first = static_cast<const std::uint8_t*>(begin);
    const auto* last = static_cast<const std::uint8_t*>(end);
    return TByteReader(first, last > first ? static_cast<std::size_t>(last - first) : 0, fault);
  }

  std::size_t Size() const { return static_cast<std::size_t>(End_ - Begin_); }
  std::size_t Offset() const { return static_cast<std::size_t>(Here_ - Begin_); }
  std::size_t Remaining() const { return static_cast<std::size_t>(End_ - Here_); }
  bool AtEnd() const { return Here_ == End_; }
  // The place of the next read (for callers that hand a position on).
  const std::uint8_t* Here() const { return Here_; }

  // Raises unless count bytes remain; `reason` names what they were for.
  void Need(std::size_t count, std::string_view reason = {}) const {
    if (count > Remaining()) [[unlikely]] FailShort(count, reason);
  }

  template <ByteCodedInteger T>
  T Read(std::string_view reason = {}) {
    Need(sizeof(T), reason);
    const T value = LoadLE<T>(Here_);
    Here_ += sizeof(T);
    return value;
  }
  std::uint8_t U8(std::string_view reason = {}) { return Read<std::uint8_t>(reason); }
  std::uint16_t U16(std::string_view reason = {}) { return Read<std::uint16_t>(reason); }
  std::uint32_t U32(std::string_view reason = {}) { return Read<std::uint32_t>(reason); }
  std::uint64_t U64(std::string_view reason = {}) { return Read<std::uint64_t>(reason); }
  std::int16_t I16(std::string_view reason = {}) { return Read<std::int16_t>(reason); }
  std::int32_t I32(std::string_view reason = {}) { return Read<std::int32_t>(reason); }
  std::int64_t I64(std::string_view reason = {}) { return Read<std::int64_t>(reason); }
  std::uint32_t U24(std::string_view reason = {}) {
    Need(3, reason);
    const std::uint32_t value = LoadLE24(Here_);
    Here_ += 3;
    return value;
  }

  // The next count bytes in place; the cursor moves past them.
  const std::uint8_t* Bytes(std::size_t count, std::string_view reason = {}) {
    Need(count, reason);
    const std::uint8_t* at = Here_;
    Here_ += count;
    return at;
  }
  void Copy(void* destination, std::size_t count, std::string_view reason = {}) {
    const std::uint8_t* at = Bytes(count, reason);
    if (count) std::memcpy(destination, at, count);
  }
  std::string Text(std::size_t count, std::string_view reason = {}) {
    const std::uint8_t* at = Bytes(count, reason);
    return std::string(reinterpret_cast<const char*>(at), count);
  }
  void Skip(std::size_t count, std::string_view reason = {}) { Bytes(count, reason); }
  // A cursor over the next count bytes, with the same fault and offsets counted from the same
  // start; this cursor moves past them.
  TByteReader Sub(std::size_t count, std::string_view reason = {}) {
    const std::uint8_t* at = Bytes(count, reason);
    TByteReader sub(at, count, Fault_);
    sub.Base_ = Base_ + static_cast<std::size_t>(at - Begin_);
    return sub;
  }
  // Moves to an offset from the start; past the end raises.
  void Seek(std::size_t offset, std::string_view reason = {}) {
    if (offset > Size()) [[unlikely]] Fail(offset, reason.empty() ? "смещение за концом данных" : reason);
    Here_ = Begin_ + offset;
  }

  // Raises through the fault at the current offset.
  [[noreturn]] void Fail(std::string_view reason) const { Fail(Offset(), reason); }
  [[noreturn]] void Fail(std::size_t offset, std::string_view reason) const;

 private:
  [[noreturn]] void FailShort(std::size_t count, std::string_view reason) const;

  const std::uint8_t* Begin_;
  const std::uint8_t* Here_;
  const std::uint8_t* End_;
  TByteFault Fault_;
  std::size_t Base_ = 0;  // offset of Begin_ in the outermost span, for messages
};

// --- The place-and-end form -------------------------------------------------------------------
// For readers that hand a position along (the binary images of values): the same checks as the
// cursor over the bytes from place to end; place moves past what was read.

template <ByteCodedInteger T>
inline T TakeLE(const std::uint8_t*& place, const std::uint8_t* end, TByteFault fault = {}) {
  TByteReader in = TByteReader::Between(place, end, fault);
  const T value = in.Read<T>();
  place = in.Here();
  return value;
}

// The next count bytes in place.
inline const std::uint8_t* TakeBytes(const std::uint8_t*& place, const std::uint8_t* end,
                                     std::size_t count, TByteFault fault = {}) {
  TByteReader in = TByteReader::Between(place, end, fault);
  const std::uint8_t* at = in.Bytes(count);
  place = in.Here();
  return at;
}

}  // namespace kr
