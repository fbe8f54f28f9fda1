// The group of up to fifteen typed properties through which a property adapter exposes a text
// container (text, alignment, multi-line and clipping modes, font name, the four margins, bold,
// italic, underline, font size, font colour and shadow). The adapter picks the properties by a
// bit mask; the group makes them into the adapter (which owns them) and maps each to and from
// the container. A property's UID is the group's UID prefix followed by its fixed suffix, so two
// adapters with the same prefix offer the same properties to a multi-selection and two with
// different prefixes never mix.
//
// Mask bits, in order: 0 text, 1 alignment, 2 multi-line editing, 3 clipping, 4 font name,
// 5 left, 6 top, 7 bottom, 8 right margin, 9 bold, 10 italic, 11 underline, 12 font size,
// 13 colour, 14 shadow.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "components/base/com_props.h"

namespace kr {

class TKRTextContainer;

namespace comprops {
class TComPropAdapter;
}

// All fifteen properties.
constexpr std::uint16_t kAllTextProps = 0x7FFF;
constexpr int kTextPropCount = 15;

class TTextContainerProps : public TObject {
 public:
  // Makes the properties of the mask's set bits under the category (C; the font's go to
  // C + "\Шрифт", the margins to C + "\Отступ") and adds them to the adapter.
  TTextContainerProps(std::uint16_t mask, const std::string& category,
                      const std::string& uidPrefix, comprops::TComPropAdapter& adapter);

  // The property of a mask bit; nil when the mask did not ask for it.
  comprops::TComPropCustom* Prop(int bit) const;
  // The mask bit of one of the group's properties; -1 for another property.
  int BitOf(const comprops::TComPropCustom* prop) const;

  // Writes the property's value into the container and marks the changed part of it; another
  // property is ignored.
  void WriteProp(comprops::TComPropCustom* prop, TKRTextContainer& container) const;
  // Sets the property from the container (through its SetValue); another property is ignored.
  void ReadProp(comprops::TComPropCustom* prop, TKRTextContainer& container) const;

 private:
  std::array<comprops::TComPropCustom*, kTextPropCount> FProps{};
};

}  // namespace kr
