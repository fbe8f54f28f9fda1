// Raw bytes of any kind into every atom kind: a value refuses them with an error and stays as it
// was, or takes them and then reads out as text, sort text and debug text, copies to the same raw
// bytes and compares with its copy and with a second value without failing. Nothing is written to
// disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "foundation/base/errors.h"

namespace {

using namespace kr;

std::vector<std::uint8_t> RawOf(const TAtomValue& value) {
  const auto* first = static_cast<const std::uint8_t*>(value.GetData());
  return first ? std::vector<std::uint8_t>(first, first + value.GetDataSize())
               : std::vector<std::uint8_t>();
}

// A new value of kind n (0..k): the plain kinds, then ranges of the fixed-size kinds.
std::unique_ptr<TAtomValue> MakeKind(std::uint8_t n) {
  static const TClass plain[] = {
      &TAtomLogic::ClassInfo(),     &TAtomChar::ClassInfo(),        &TAtomOperation::ClassInfo(),
      &TAtomDayOfWeek::ClassInfo(), &TAtomMonthOfYear::ClassInfo(), &TAtomString::ClassInfo(),
      &TAtomFloat::ClassInfo(),     &TAtomIndex::ClassInfo(),       &TAtomDate::ClassInfo(),
      &TAtomTime::ClassInfo(),      &TAtomEvent::ClassInfo(),       &TAtomPath::ClassInfo(),
      &TAtomDataAddr::ClassInfo(),  &TAtomExternal::ClassInfo(),    &TAtomObjectRef::ClassInfo(),
      &TAtomRange::ClassInfo(),
  };
  constexpr std::uint8_t kPlain = sizeof(plain) / sizeof(plain[0]);
  constexpr std::uint8_t kRangeOf = 11;  // ranges of the first 11 kinds but the string (index 5)
  n %= kPlain + kRangeOf;
  if (n < kPlain) return TAtomValue::Create(plain[n]);
  TClass element = plain[n - kPlain];
  if (element == &TAtomString::ClassInfo()) element = &TAtomEvent::ClassInfo();
  return TAtomRange::CreateOf(element);
}

void ReadOut(const TAtomValue& value) {
  try {
    (void)value.GetText();
  } catch (const Exception&) {
    // Raw numbers outside the calendar have no text; the error is the answer.
  }
  try {
    (void)value.GetSortText();
  } catch (const Exception&) {
  }
  try {
    (void)TAtomValue::GetDebugText(&value);
  } catch (const Exception&) {
  }
  (void)value.IsEmpty();
  (void)TAtomValue::IsEmptyOrDefault(&value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t kind = data[0];
  const std::size_t split = 1 + (size - 1) * data[1] / 256;  // the second value's bytes follow
  const std::uint8_t* bytes = data + 2 < data + split ? data + 2 : data + size;
  const std::size_t first = split > 2 ? split - 2 : 0;

  std::unique_ptr<TAtomValue> value = MakeKind(kind);
  std::unique_ptr<TAtomValue> other = MakeKind(kind);
  const std::vector<std::uint8_t> before = RawOf(*value);
  const bool wasUnset = value->IsUnset();
  try {
    value->SetData(bytes, first);
  } catch (const Exception&) {
    if (RawOf(*value) != before || value->IsUnset() != wasUnset)
      std::abort();  // refused: unchanged
  }
  try {
    other->SetData(data + split, size - split);
  } catch (const Exception&) {
  }
  ReadOut(*value);

  std::unique_ptr<TAtomValue> copy = TAtomValue::Copy(value.get());
  if (RawOf(*copy) != RawOf(*value) || copy->IsUnset() != value->IsUnset()) std::abort();
  // A copy (which also carries a range's element class) takes the raw value back.
  std::unique_ptr<TAtomValue> again = TAtomValue::Copy(value.get());
  again->SetData(value->GetData(), value->GetDataSize());
  if (RawOf(*again) != RawOf(*value)) std::abort();

  (void)value->IsEqual(*copy);
  (void)value->IsEqual(*other);
  const std::uint8_t r = TAtomValue::Compare(value.get(), other.get());
  if (r > 2) std::abort();
  for (std::uint8_t op = coEqual; op <= coLessEqual; ++op)
    (void)TAtomValue::CompareOp(value.get(), op, other.get());
  try {
    value->ApplyExactness(static_cast<std::int16_t>(data[1] % 8));
  } catch (const Exception&) {
  }
  ReadOut(*value);
  (void)value->DoAsFloat();
  value->Clear();
  if (!value->IsUnset() || value->GetData() != nullptr) std::abort();
  return 0;
}
