// A template, a value text, a key, a selection and a caret through the template operations: each
// gives a result or one of the engine's errors, never a crash, and leaves the module's lock free.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "functionals/core/value_templates.h"
#include "platform/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kr;
  FuzzedDataProvider input(data, size);
  const char key = input.ConsumeIntegral<char>();
  const int selection = input.ConsumeIntegralInRange<int>(-2, 64);
  const int caret = input.ConsumeIntegralInRange<int>(-2, 128);
  const std::string templateText = input.ConsumeRandomLengthString(256);
  const std::string value = input.ConsumeRemainingBytesAsString();

  std::string shown = value;
  try {
    MaskKind(templateText);
  } catch (const plat::Exception&) {
  }
  try {
    FormatByMask(value, templateText, shown);
  } catch (const plat::Exception&) {
  }
  std::string back;
  try {
    ParseByMask(shown, templateText, back);
  } catch (const plat::Exception&) {
  }
  try {
    std::string edited = shown;
    int at = caret;
    EditByMask(templateText, edited, key, selection, at);
    if (at < -2 - static_cast<int>(edited.size()) || at > static_cast<int>(edited.size()) + 256)
      std::abort();
    IsMaskCaretStop(templateText, edited, at);
  } catch (const plat::Exception&) {
  }
  try {
    IsMaskCaretStop(templateText, shown, caret);
  } catch (const plat::Exception&) {
  }
  return 0;
}
