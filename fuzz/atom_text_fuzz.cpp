// Text of any bytes into every atom kind's reader, AtomFromText, the path reader and the calendar
// readers: a text is read or refused with an error (a refused text leaves a value as it was,
// but for the path and range readers, which keep what they read before the fault); a path reads
// back from its own text. Nothing is written to disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "foundation/base/errors.h"
#include "storage/base/calendar_text.h"

namespace {

using namespace kr;

std::vector<std::uint8_t> RawOf(const TAtomValue& value) {
  const auto* first = static_cast<const std::uint8_t*>(value.GetData());
  return first ? std::vector<std::uint8_t>(first, first + value.GetDataSize())
               : std::vector<std::uint8_t>();
}

void ReadText(std::unique_ptr<TAtomValue> value, std::string_view text, bool keepsOnError) {
  const std::vector<std::uint8_t> before = RawOf(*value);
  const bool wasUnset = value->IsUnset();
  (void)value->IsValidText(text);
  try {
    value->SetText(text);
  } catch (const Exception&) {
    if (keepsOnError && (RawOf(*value) != before || value->IsUnset() != wasUnset)) std::abort();
    return;
  }
  try {
    (void)value->GetText();
    (void)value->GetSortText();
  } catch (const Exception&) {
    // "#" parts read but have no day number; the error is the answer.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const TClass kinds[] = {
      &TAtomLogic::ClassInfo(),     &TAtomChar::ClassInfo(),        &TAtomOperation::ClassInfo(),
      &TAtomDayOfWeek::ClassInfo(), &TAtomMonthOfYear::ClassInfo(), &TAtomString::ClassInfo(),
      &TAtomFloat::ClassInfo(),     &TAtomIndex::ClassInfo(),       &TAtomDate::ClassInfo(),
      &TAtomTime::ClassInfo(),      &TAtomEvent::ClassInfo(),       &TAtomDataAddr::ClassInfo(),
      &TAtomExternal::ClassInfo(),  &TAtomObjectRef::ClassInfo(),
  };
  for (TClass kind : kinds) {
    // Each twice: from unset and from a set value.
    ReadText(TAtomValue::Create(kind), text, true);
    std::unique_ptr<TAtomValue> set = TAtomValue::Create(kind);
    try {
      set->SetText("1");
    } catch (const Exception&) {
    }
    ReadText(std::move(set), text, true);
  }
  for (TClass element :
       {&TAtomDate::ClassInfo(), &TAtomFloat::ClassInfo(), &TAtomLogic::ClassInfo()})
    ReadText(TAtomRange::CreateOf(element), text, false);

  try {
    (void)AtomFromText(text)->GetText();
  } catch (const Exception&) {
  }

  // The path reader: whatever it read writes back as a text that reads to the same steps.
  TAtomPath path;
  try {
    path.SetText(text);
  } catch (const Exception&) {
  }
  TAtomPath again;
  again.SetText(path.GetText());
  if (again.GetCount() != path.GetCount() || (path.GetCount() > 0 && !again.IsEqual(path)))
    std::abort();

  for (int reader = 0; reader < 3; ++reader) {
    try {
      if (reader == 0) (void)StrToPackedDate(text);
      if (reader == 1) (void)StrToTimeRec(text);
      if (reader == 2) (void)StrToEvent(text);
    } catch (const Exception&) {
    }
  }
  return 0;
}
