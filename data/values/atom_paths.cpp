/*
 * Stores a path as one byte buffer, a header that may be empty followed by 8-byte steps, and works
 * on it by offset. Each path kind tells the base its header size, and the base finds, resizes,
 * prints and compares steps from that. FCount and the buffer's length describe the same steps, so
 * code that changes one changes the other in the same call. Growing comes before writing, because
 * the step setters copy into bytes that must already exist. The object reference at the end shares
 * only the comparison helper and holds a bare 32-bit handle.
 */
#include "data/values/atom_paths.h"

#include <cstring>

#include "data/values/atom_values.h"
#include "foundation/base/errors.h"
#include "foundation/containers/class_list.h"
#include "platform/numconv.h"

namespace kr {

// --- TAtomCustomPath ------------------------------------------------------------------------

TPathStep TAtomCustomPath::GetStep(std::uint32_t i) const {
  TPathStep step;
  // Steps count from 1, so step 2 behind an 8-byte header starts at byte 16. The index is widened
  // before the caller's offset is added, and memcpy avoids reading a struct through a byte
  // pointer.
  std::memcpy(&step, FBuffer.data() + HeaderSize() + 8 * std::size_t(i - 1), 8);
  return step;
}

void TAtomCustomPath::SetStep(std::uint32_t i, const TPathStep& step) {
  std::memcpy(FBuffer.data() + HeaderSize() + 8 * std::size_t(i - 1), &step, 8);
}

void TAtomCustomPath::SetElement(std::uint32_t i, std::uint32_t ide) {
  // The whole step is read, changed and written back, so its attribute number and flag survive.
  TPathStep step = GetStep(i);
  step.IDE = ide;
  SetStep(i, step);
}

void TAtomCustomPath::SetAttr(std::uint32_t i, std::uint16_t ida) {
  TPathStep step = GetStep(i);
  step.IDA = ida;
  SetStep(i, step);
}

void TAtomCustomPath::SetCount(std::uint32_t n) {
  if (n != FCount) {
    FCount = n;
    // The header is part of the new size, so even a count of 0 keeps it; without a header the
    // buffer becomes empty.
    FBuffer.resize(HeaderSize() + 8 * std::size_t(n), 0);
  }
  if (n > 0) MarkSet();
}

void TAtomCustomPath::AddStep(const TPathStep& step) {
  SetCount(FCount + 1);
  // SetCount has already raised FCount, so the last step is now the new zero step; in the other
  // order this would overwrite the previous one.
  SetLastStep(step);
  MarkSet();
}

void TAtomCustomPath::AddStepParts(std::uint16_t ida, std::uint32_t ide, std::uint8_t flag) {
  AddStep(TPathStep{ida, flag, 0, ide});
}

void TAtomCustomPath::InsertStepParts(std::uint32_t position, std::uint16_t ida,
                                      std::uint32_t ide) {
  InsertStep(position, TPathStep{ida, 0, 0, ide});
}

std::string TAtomCustomPath::PathText() const {
  std::string text;
  for (std::uint32_t i = 1; i <= FCount; ++i) {
    const TPathStep step = GetStep(i);
    if (i > 1) text += '/';
    text += std::to_string(step.IDA);
    if (step.IDE != 0) text += '.' + std::to_string(step.IDE);
  }
  return text;
}

std::uint16_t TAtomCustomPath::FirstStepAttr(const TAtomCustomPath* path) {
  return path && path->FCount > 0 ? path->GetAttr(1) : 0;
}

std::uint32_t TAtomCustomPath::FirstStepElement(const TAtomCustomPath* path) {
  return path && path->FCount > 0 ? path->GetElement(1) : 0;
}

namespace {

// 2 when the other's field is smaller, 0 when larger, 1 when equal.
template <class T>
std::uint8_t CompareField(T mine, T theirs) {
  return theirs < mine ? 2 : theirs > mine ? 0 : 1;
}

}  // namespace

std::uint8_t TAtomCustomPath::CompareSteps(const TAtomCustomPath& other) const {
  // The count decides first: "1/1" is greater than "9" because it has two steps. The loop runs
  // only for equal counts, which also keeps i within the other path.
  std::uint8_t r = CompareField(FCount, other.FCount);
  for (std::uint32_t i = 1; r == 1 && i <= FCount; ++i) {
    const TPathStep mine = GetStep(i);
    const TPathStep theirs = other.GetStep(i);
    r = CompareField(mine.IDA, theirs.IDA);
    if (r == 1) r = CompareField(mine.IDE, theirs.IDE);
  }
  return r;
}

// --- TAtomPath ------------------------------------------------------------------------------

std::unique_ptr<TAtomPath> TAtomPath::CreateFromArrays(const std::vector<std::uint16_t>& idas,
                                                       const std::vector<std::uint32_t>& ides) {
  auto path = std::make_unique<TAtomPath>();
  for (std::size_t k = 0; k < idas.size(); ++k)
    path->AddStepParts(idas[k], k < ides.size() ? ides[k] : 0, 0);
  return path;
}

std::unique_ptr<TAtomPath> TAtomPath::CopyPath(const TAtomValue* value) {
  if (!value) return nullptr;
  if (!dynamic_cast<const TAtomPath*>(value)) RaiseInvalidCast();
  std::unique_ptr<TAtomValue> copy = Copy(value);
  return std::unique_ptr<TAtomPath>(static_cast<TAtomPath*>(copy.release()));
}

void TAtomPath::InsertStep(std::uint32_t, const TPathStep& step) {
  SetCount(FCount + 1);
  // FCount already includes the new step, so FCount - 1 old steps move up. With two old steps, 16
  // bytes go from offset 0 to 8; the areas overlap, hence memmove. Offset 0 is right only because
  // this kind has no header.
  std::memmove(FBuffer.data() + 8, FBuffer.data(), 8 * std::size_t(FCount - 1));
  SetStep(1, step);
  MarkSet();
}

void TAtomPath::SetText(std::string_view text) {
  SetCount(0);
  std::size_t pos = 0;
  const auto digitsFrom = [&](std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end;
  };
  for (;;) {
    const std::size_t end = digitsFrom(pos);
    // Also ends a text with a trailing slash: "3/" gives one step.
    if (end == pos) return;
    // The IDA keeps the low 16 bits of the number (a run of any length).
    std::uint32_t ida = 0;
    // Unsigned overflow wraps modulo 2^32, which leaves the low 16 bits exact however long the run
    // is: 65537 gives 1.
    for (std::size_t k = pos; k < end; ++k)
      ida = ida * 10 + static_cast<std::uint32_t>(text[k] - '0');
    // The step is added before its element is read, because SetLastElement needs it to exist. If
    // that conversion raises, this step stays too, with element 0.
    AddStepParts(static_cast<std::uint16_t>(ida), 0, 0);
    pos = end;
    if (pos < text.size() && text[pos] == '.') {
      const std::size_t elementEnd = digitsFrom(pos + 1);
      SetLastElement(
          static_cast<std::uint32_t>(plat::StrToInt(text.substr(pos + 1, elementEnd - pos - 1))));
      pos = elementEnd;
    }
    if (pos >= text.size() || text[pos] != '/') return;
    ++pos;
  }
}

void TAtomPath::DoSetData(const void* bytes, std::size_t size) {
  if (!bytes) {
    FBuffer.clear();
    FCount = 0;
    return;
  }
  FBuffer.assign(static_cast<const std::uint8_t*>(bytes),
                 static_cast<const std::uint8_t*>(bytes) + size);
  FCount = static_cast<std::uint32_t>(size / 8);
}

// --- TAtomDataAddr --------------------------------------------------------------------------

TAtomDataAddr::TAtomDataAddr() { FBuffer.assign(8, 0); }

std::unique_ptr<TAtomDataAddr> TAtomDataAddr::CreateID(std::uint32_t ido) {
  auto address = std::make_unique<TAtomDataAddr>();
  address->SetObjectID(ido);
  return address;
}

std::unique_ptr<TAtomDataAddr> TAtomDataAddr::CopyDataAddr(const TAtomValue* value) {
  if (!value) return nullptr;
  if (!dynamic_cast<const TAtomDataAddr*>(value)) RaiseInvalidCast();
  std::unique_ptr<TAtomValue> copy = Copy(value);
  return std::unique_ptr<TAtomDataAddr>(static_cast<TAtomDataAddr*>(copy.release()));
}

bool TAtomDataAddr::SameObjectAddr(const TAtomDataAddr& a, const TAtomDataAddr* b) {
  if (!b) return false;
  if (a.IsEqual(*b)) return true;
  // Equal counts are required before the loop, which reads both addresses with the same i. Two
  // addresses that differ only in header IDE, say 3 and 4, pass here although DoCompare tells them
  // apart.
  if (a.FCount != b->FCount || a.GetObjectID() != b->GetObjectID()) return false;
  for (std::uint32_t i = 1; i <= a.FCount; ++i) {
    const TPathStep x = a.GetStep(i);
    const TPathStep y = b->GetStep(i);
    if (x.IDA != y.IDA || x.IDE != y.IDE) return false;
  }
  return true;
}

std::uint32_t TAtomDataAddr::GetObjectID() const {
  std::uint32_t ido;
  // Needs no size check: the constructor, SetCount and DoSetData all keep at least the 8 header
  // bytes.
  std::memcpy(&ido, FBuffer.data(), 4);
  return ido;
}

void TAtomDataAddr::SetObjectID(std::uint32_t ido) {
  std::memcpy(FBuffer.data(), &ido, 4);
  MarkSet();
}

std::uint32_t TAtomDataAddr::GetIDE() const {
  std::uint32_t ide;
  std::memcpy(&ide, FBuffer.data() + 4, 4);
  return ide;
}

void TAtomDataAddr::SetIDE(std::uint32_t ide) {
  std::memcpy(FBuffer.data() + 4, &ide, 4);
  MarkSet();
}

void TAtomDataAddr::InsertStep(std::uint32_t, const TPathStep&) { RaiseError("empty"); }

void TAtomDataAddr::SetText(std::string_view) { RaiseError("Empty"); }

std::uint8_t TAtomDataAddr::DoCompare(const TAtomValue& other) const {
  const auto* that = dynamic_cast<const TAtomDataAddr*>(&other);
  if (!that) RaiseInvalidCast();
  std::uint8_t r = CompareField(GetObjectID(), that->GetObjectID());
  if (r == 1) r = CompareField(GetIDE(), that->GetIDE());
  if (r == 1) r = CompareSteps(*that);
  return r;
}

void TAtomDataAddr::DoSetData(const void* bytes, std::size_t size) {
  if (!bytes) {
    // Unlike a plain path, a cleared address keeps a zero header, which the getters and setters of
    // IDO and IDE rely on.
    FBuffer.assign(8, 0);
    FCount = 0;
    return;
  }
  // The test for less than 8 is needed because the subtraction is unsigned: size 0 would wrap to a
  // multiple of 8 and pass. Checking before the assignment keeps the old address on failure.
  if (size < 8 || (size - 8) % 8 != 0) {
    RaiseErrorFmt("Неверный размер адреса объекта: %d", {static_cast<std::int64_t>(size)});
  }
  FBuffer.assign(static_cast<const std::uint8_t*>(bytes),
                 static_cast<const std::uint8_t*>(bytes) + size);
  FCount = static_cast<std::uint32_t>((size - 8) / 8);
}

std::string TAtomDataAddr::DoGetText() const {
  std::string text = std::to_string(GetObjectID()) + " " + PathText();
  if (GetIDE() != 0) text += " [" + std::to_string(static_cast<std::int32_t>(GetIDE())) + "]";
  return text;
}

// --- TAtomObjectRef -------------------------------------------------------------------------

std::unique_ptr<TAtomObjectRef> TAtomObjectRef::CreateRef(std::uint32_t handle) {
  auto value = std::make_unique<TAtomObjectRef>();
  value->SetObject(handle);
  return value;
}

void TAtomObjectRef::SetText(std::string_view text) {
  FHandle = text.empty() ? 0 : static_cast<std::uint32_t>(plat::StrToInt(text));
}

bool TAtomObjectRef::IsValidText(std::string_view text) const {
  return TAtomFloat::IsNumberText(text);
}

std::uint8_t TAtomObjectRef::DoCompare(const TAtomValue& other) const {
  // The signed view matches DoGetText: handle 0x80000000 reads as negative and so compares below
  // handle 1.
  return CompareField(static_cast<std::int32_t>(FHandle),
                      static_cast<std::int32_t>(static_cast<const TAtomObjectRef&>(other).FHandle));
}

void TAtomObjectRef::DoSetData(const void* bytes, std::size_t size) {
  if (!bytes) {
    FHandle = 0;
    return;
  }
  if (size != 4) RaiseError("передан некорректный размер данных");
  std::memcpy(&FHandle, bytes, 4);
}

}  // namespace kr
