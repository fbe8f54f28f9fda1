/*
 * Builds a chosen set of text properties for an adapter and carries their values to and from a
 * text container. One bit number ties the parts together: it selects the mask bit, the table row,
 * the class MakeTextProp creates and the slot in FProps. WriteProp and ReadProp turn a property
 * pointer back into that number with BitOf and cast to the class it implies, so the three switches
 * have to agree on each bit. The adapter owns the properties; the group keeps plain pointers,
 * usable only as long as the adapter keeps the objects.
 */
#include "designer/properties/text_container_props.h"

#include <memory>
#include <utility>
#include <vector>

#include "designer/properties/typed_props.h"
#include "platform/gui/font.h"
#include "ui/controls/text_container.h"

namespace kr {

namespace {

// Each value is at once a mask bit and an index into kTextProps and FProps, so this order, the
// order of the table rows and kTextPropCount have to change together.
enum TTextPropBit : int {
  tpText,
  tpAlign,
  tpMultiline,
  tpClipping,
  tpFontName,
  tpLeft,
  tpTop,
  tpBottom,
  tpRight,
  tpBold,
  tpItalic,
  tpUnderline,
  tpFontSize,
  tpColor,
  tpShadow,
};

// Where a property goes: in the category itself, or under its font or margins branch.
enum TBranch : std::uint8_t { brText, brFont, brMargins };

// One row says how a property is presented, while its class comes from the switch in MakeTextProp.
// The suffix completes the UID, so changing it gives the property a new identity.
struct TTextPropRec {
  const char* Caption;
  const char* UidSuffix;
  TBranch Branch;
  const char* Icon;  // nil: the class's own
};

constexpr TTextPropRec kTextProps[kTextPropCount] = {
    {"Текст", "33E0A432470645899A715CE075C5FD5B", brText, nullptr},
    {"Ориентация текста", "DEC0288679E84A0AAA27FB1B29593114", brText, "format-up-left"},
    {"Многострочное редактирование", "EEF50B9D9AB5413393A983038E1E23F2", brText, "text_clip#2"},
    {"Отсечка текста", "9E3507372D794119A57BF22C8A089571", brText, "text_clip#1"},
    {"Шрифт текста", "F3F205C4EBC2481FA30DFF38064809D4", brFont, nullptr},
    {"Слева", "651FCAFA3CE24A51939D2A2234F5FEE8", brMargins, nullptr},
    {"Сверху", "BA4EBED6133C428B8A365D599B4A0302", brMargins, nullptr},
    {"Снизу", "97A22BE8757A460DA73D3705C870869E", brMargins, nullptr},
    {"Справа", "3B1DE4DB899C4A76B2B93379CD796FA8", brMargins, nullptr},
    {"Жирный", "45B3760D744D4D7AACD0F5E2217C10CA", brFont, "format-text-bold"},
    {"Наклонный", "20E5D2B5C9FF4330BBCE27D904287877", brFont, "format-text-italic"},
    {"Подчеркнутый", "854F58F30D614E84A1F68DD01ADD7348", brFont, "format-text-underline"},
    {"Размер шрифта", "450B6C954349475BBD3230C54B7AAB7B", brFont, "prop_font_size"},
    {"Цвет", "BD426574583B4536B9CDD1EA837A51C9", brFont, nullptr},
    {"Тень", "0638422B842E4DF48D54637B4E861EE5", brFont, "shadow"},
};

std::unique_ptr<comprops::TComPropCustom> MakeTextProp(int bit, std::string uid,
                                                       std::string category) {
  const TTextPropRec& rec = kTextProps[bit];
  // An empty icon lets the property's constructor put in its own default. The alignment class has
  // no default, so its row names a picture.
  std::string icon = rec.Icon ? rec.Icon : "";
  std::string caption = rec.Caption;
  switch (bit) {
    case tpText:
      return std::make_unique<TCPropString>(std::move(uid), std::move(category), std::move(icon),
                                            std::move(caption));
    case tpAlign:
      return std::make_unique<TCPropTextAlign>(std::move(uid), std::move(category),
                                               std::move(icon), std::move(caption));
    case tpMultiline: {
      auto prop = std::make_unique<TCPropEnum>(std::move(uid), std::move(category),
                                               std::move(icon), std::move(caption));
      // The numbers 0, 1 and 2 are the values WriteProp and ReadProp translate to and from style
      // bits.
      prop->AddItem(0, "Отключено", "");
      prop->AddItem(1, "Ctrl+Enter - новая строка", "");
      prop->AddItem(2, "Enter - традиционно", "");
      return prop;
    }
    case tpClipping: {
      auto prop = std::make_unique<TCPropEnum>(std::move(uid), std::move(category),
                                               std::move(icon), std::move(caption));
      prop->AddItem(0, "Без отсечки", "text_clip");
      prop->AddItem(1, "Многоточие", "text_clip#1");
      prop->AddItem(2, "Перенос по словам", "text_clip#2");
      return prop;
    }
    case tpFontName:
      return std::make_unique<TCPropTextFont>(std::move(uid), std::move(category),
                                              std::move(icon), std::move(caption));
    case tpLeft:
    case tpTop:
    case tpBottom:
    case tpRight:
      return std::make_unique<TCPropInteger>(std::move(uid), std::move(category), std::move(icon),
                                             std::move(caption));
    case tpFontSize:
      return std::make_unique<TCPropFontSize>(std::move(uid), std::move(category),
                                              std::move(icon), std::move(caption));
    case tpColor:
      return std::make_unique<TCPropColor>(std::move(uid), std::move(category), std::move(icon),
                                           std::move(caption));
    default:  // bold, italic, underline, shadow
      return std::make_unique<TCPropBoolean>(std::move(uid), std::move(category),
                                             std::move(icon), std::move(caption));
  }
}

// The font style bit of the bold, italic and underline properties.
std::uint8_t FontStyleBit(int bit) {
  switch (bit) {
    case tpBold: return 1u << plat::fsBold;
    case tpItalic: return 1u << plat::fsItalic;
    default: return 1u << plat::fsUnderline;
  }
}

// The container's font, made (and owned by the container) when it has none.
plat::TFont& FontOf(TKRTextContainer& container) {
  if (!container.Font()) {
    // The unique_ptr holds the new font until the container has it and is marked as its owner;
    // only then is it released, so an exception in SetFont does not leak it.
    auto font = std::make_unique<plat::TFont>();
    container.SetFont(font.get());
    container.OwnsFont = true;
    font.release();
  }
  return *container.Font();
}

// Returns a reference into the caller's rectangle, so one helper serves both reading a side and
// assigning it. Right is the default branch and takes whatever bit is not left, top or bottom.
std::int32_t& MarginSide(plat::TRect& margins, int bit) {
  switch (bit) {
    case tpLeft: return margins.Left;
    case tpTop: return margins.Top;
    case tpBottom: return margins.Bottom;
    default: return margins.Right;
  }
}

void SetStyleBit(TKRTextContainer& container, TTextStyle bit, bool on) {
  const TTextStyle style = container.TextStyle();
  container.SetTextStyle(on ? (style | bit) : (style & ~bit));
}

}  // namespace

// Walks the bits from 0 to 14, makes a property for each one set and hands the batch to the
// adapter in one call. With mask 0x0011 and category C it makes the text under C and the font name
// under C\Шрифт, and the other thirteen slots of FProps stay null.
TTextContainerProps::TTextContainerProps(std::uint16_t mask, const std::string& category,
                                         const std::string& uidPrefix,
                                         comprops::TComPropAdapter& adapter) {
  std::vector<std::unique_ptr<comprops::TComPropCustom>> props;
  for (int bit = 0; bit < kTextPropCount; ++bit) {
    if (!(mask & (1u << bit))) continue;
    std::string branch = category;
    if (kTextProps[bit].Branch == brFont) branch += "\\Шрифт";
    if (kTextProps[bit].Branch == brMargins) branch += "\\Отступ";
    props.push_back(MakeTextProp(bit, uidPrefix + kTextProps[bit].UidSuffix, std::move(branch)));
    // The object keeps its address while its unique_ptr moves through the vector to the adapter,
    // so this pointer stays good after the local vector is gone.
    FProps[static_cast<std::size_t>(bit)] = props.back().get();
  }
  if (!props.empty()) adapter.AddProps(std::move(props));
}

comprops::TComPropCustom* TTextContainerProps::Prop(int bit) const {
  if (bit < 0 || bit >= kTextPropCount) return nullptr;
  return FProps[static_cast<std::size_t>(bit)];
}

int TTextContainerProps::BitOf(const comprops::TComPropCustom* prop) const {
  // Without this test a null argument would match the first unused slot and be taken for that
  // property.
  if (!prop) return -1;
  for (int bit = 0; bit < kTextPropCount; ++bit) {
    if (FProps[static_cast<std::size_t>(bit)] == prop) return bit;
  }
  return -1;
}

// Each branch changes its own part of the container and picks the flag for it. The font branches
// go through FontOf, so writing a font property to a container without a font gives it one.
void TTextContainerProps::WriteProp(comprops::TComPropCustom* prop,
                                    TKRTextContainer& container) const {
  const int bit = BitOf(prop);
  if (bit < 0) return;
  std::uint8_t changed = 0;
  switch (bit) {
    case tpText:
      container.SetText(static_cast<TCPropString*>(prop)->Value());
      changed = tmfText;
      break;
    case tpAlign: {
      const TTextStyle value = static_cast<TCPropTextAlign*>(prop)->Value();
      // The low six bits are replaced and the rest is kept: style 0x0489 with value 0x0012 becomes
      // 0x0492.
      container.SetTextStyle(static_cast<TTextStyle>((container.TextStyle() & 0xFFC0) |
                                                     (value & 0x3F)));
      changed = tmfTextStyle;
      break;
    }
    case tpMultiline: {
      const std::int32_t value = static_cast<TCPropEnum*>(prop)->Value();
      // The mask clears bits 10 and 12 first, so choosing a mode replaces the earlier one, and
      // value 0 adds none.
      TTextStyle style = container.TextStyle() & 0xEBFF;
      if (value == 1) style |= tsSemiMultiline;
      if (value == 2) style |= tsMultiline;
      container.SetTextStyle(style);
      changed = tmfTextStyle;
      break;
    }
    case tpClipping: {
      const std::int32_t value = static_cast<TCPropEnum*>(prop)->Value();
      // Bits 6 and 7 are cleared in the same way before at most one clipping mode is set.
      TTextStyle style = container.TextStyle() & 0xFF3F;
      if (value == 1) style |= tsEllipsis;
      if (value == 2) style |= tsWordWrap;
      container.SetTextStyle(style);
      changed = tmfTextStyle;
      break;
    }
    case tpShadow:
      SetStyleBit(container, tsShadow, static_cast<TCPropBoolean*>(prop)->Value());
      changed = tmfTextStyle;
      break;
    case tpFontName:
      FontOf(container).SetName(static_cast<TCPropTextFont*>(prop)->Value());
      changed = tmfFont;
      break;
    case tpBold:
    case tpItalic:
    case tpUnderline: {
      plat::TFont& font = FontOf(container);
      const std::uint8_t styleBit = FontStyleBit(bit);
      // The style is edited as a set of bits, so switching bold on keeps italic and underline as
      // they were.
      const std::uint8_t bits = font.Style().Bits();
      const bool on = static_cast<TCPropBoolean*>(prop)->Value();
      font.SetStyle(plat::TFontStyles::FromBits(
          static_cast<std::uint8_t>(on ? (bits | styleBit) : (bits & ~styleBit))));
      changed = tmfFont;
      break;
    }
    case tpFontSize:
      FontOf(container).SetSize(static_cast<TCPropFontSize*>(prop)->Value());
      changed = tmfFont;
      break;
    case tpColor:
      FontOf(container).SetColor(static_cast<TCPropColor*>(prop)->Value());
      changed = tmfFont;
      break;
    default: {  // the margins
      // The rectangle is copied, one side is changed and the whole is set back, so the other three
      // sides keep their values.
      plat::TRect margins = container.Margins();
      MarginSide(margins, bit) = static_cast<TCPropInteger*>(prop)->Value();
      container.SetMargins(margins);
      changed = tmfMargins;
      break;
    }
  }
  // Flags are added to those already there, so several writes in a row mark all their parts.
  container.ModifyFlags |= changed;
}

// Calls only getters of the container. A missing font is not created, unlike in WriteProp, but
// read as an empty name, size 0, colour 0 and no style.
void TTextContainerProps::ReadProp(comprops::TComPropCustom* prop,
                                   TKRTextContainer& container) const {
  const int bit = BitOf(prop);
  if (bit < 0) return;
  const TTextStyle style = container.TextStyle();
  const plat::TFont* font = container.Font();
  switch (bit) {
    case tpText:
      static_cast<TCPropString*>(prop)->SetValue(container.Text());
      break;
    case tpAlign:
      static_cast<TCPropTextAlign*>(prop)->SetValue(style & 0x3F);
      break;
    case tpMultiline:
      // The full multi-line bit is tested first, so a style carrying both bits reads as 2.
      static_cast<TCPropEnum*>(prop)->SetValue((style & tsMultiline)       ? 2
                                               : (style & tsSemiMultiline) ? 1
                                                                           : 0);
      break;
    case tpClipping:
      // When both clipping bits are set the ellipsis wins and the result is 1.
      static_cast<TCPropEnum*>(prop)->SetValue((style & tsEllipsis)   ? 1
                                               : (style & tsWordWrap) ? 2
                                                                      : 0);
      break;
    case tpShadow:
      static_cast<TCPropBoolean*>(prop)->SetValue((style & tsShadow) != 0);
      break;
    case tpFontName:
      static_cast<TCPropTextFont*>(prop)->SetValue(font ? font->Name() : std::string());
      break;
    case tpBold:
    case tpItalic:
    case tpUnderline:
      static_cast<TCPropBoolean*>(prop)->SetValue(font &&
                                                  (font->Style().Bits() & FontStyleBit(bit)));
      break;
    case tpFontSize:
      static_cast<TCPropFontSize*>(prop)->SetValue(font ? font->Size() : 0);
      break;
    case tpColor:
      static_cast<TCPropColor*>(prop)->SetValue(font ? font->Color() : 0);
      break;
    default: {  // the margins
      plat::TRect margins = container.Margins();
      static_cast<TCPropInteger*>(prop)->SetValue(MarginSide(margins, bit));
      break;
    }
  }
}

}  // namespace kr
