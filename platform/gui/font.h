// The font value object of the canvas, as the VCL's TFont: name, size in points (or height in
// pixels), style set, colour and rotation; every setter that changes a value announces it once
// through the change event.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/gui/graphics_types.h"
#include "platform/published.h"

namespace kr::plat {

enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// A set of font styles.
class TFontStyles {
 public:
  constexpr TFontStyles() = default;
  constexpr TFontStyles(std::initializer_list<TFontStyle> styles) {
    for (TFontStyle s : styles) bits_ |= static_cast<std::uint8_t>(1u << s);
  }
  constexpr bool Contains(TFontStyle s) const { return (bits_ >> s) & 1u; }
  constexpr TFontStyles& Include(TFontStyle s) { bits_ |= static_cast<std::uint8_t>(1u << s); return *this; }
  constexpr TFontStyles& Exclude(TFontStyle s) { bits_ &= static_cast<std::uint8_t>(~(1u << s)); return *this; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr std::uint8_t Bits() const { return bits_; }
  static constexpr TFontStyles FromBits(std::uint8_t bits) {
    TFontStyles styles;
    styles.bits_ = bits;
    return styles;
  }
  friend constexpr bool operator==(TFontStyles, TFontStyles) = default;

 private:
  std::uint8_t bits_ = 0;
};

// The member names of a font style set, for published properties ("fsBold" .. "fsStrikeOut").
const TEnumType& FontStyleType();

// A font style set is published as a set of FontStyleType's members.
template <>
struct TSetBits<TFontStyles> {
  static std::uint64_t ToBits(TFontStyles styles) { return styles.Bits(); }
  static TFontStyles FromBits(std::uint64_t bits) {
    return TFontStyles::FromBits(static_cast<std::uint8_t>(bits));
  }
};

struct FontFace;  // the resolved face behind a font (pango or the test face); see font.cpp

class TFont {
 public:
  // Called with the font after every announced change.
  using TChangeEvent = std::function<void(TFont&)>;

  TFont();
  TFont(const TFont& other);             // copies the values, not the change event
  TFont& operator=(const TFont& other);  // as Assign
  ~TFont();

  // Copies name, height, pixels per inch, style, colour, orientation and character set; one
  // change announcement when anything differed.
  void Assign(const TFont& source);

  const std::string& Name() const { return name_; }  // code page 1251, e.g. "Tahoma"
  void SetName(const std::string& name);
  // Points: -Height * 72 / PixelsPerInch rounded; setting it stores Height = -MulDiv(size,
  // PixelsPerInch, 72). A positive Height is the cell height, a negative one the character
  // height (both in pixels), as in the VCL.
  std::int32_t Size() const;
  void SetSize(std::int32_t points);
  std::int32_t Height() const { return height_; }
  void SetHeight(std::int32_t height);
  std::int32_t PixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(std::int32_t ppi);  // keeps Height, so Size follows
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  // Text direction in tenths of a degree counter-clockwise (the escapement of GDI).
  std::int32_t Orientation() const { return orientation_; }
  void SetOrientation(std::int32_t tenths);
  std::uint8_t Charset() const { return charset_; }
  void SetCharset(std::uint8_t charset);

  // One change event, as the VCL's OnChange; `target` identifies the listener so that it can
  // tell whether the event still is its own.
  void SetOnChange(const void* target, TChangeEvent handler);
  const void* OnChangeTarget() const { return changeTarget_; }
  void ClearOnChange() { SetOnChange(nullptr, {}); }

  // Held announcements: changes inside BeginUpdate/EndUpdate announce once at the end.
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();

  // The face that measures and draws this font (made on first use, dropped on change).
  const FontFace& Face() const;

 private:
  void Changed();

  std::string name_;
  std::int32_t height_ = -11;  // 8 points at 96 pixels per inch
  std::int32_t pixelsPerInch_ = 96;
  TFontStyles style_;
  TColor color_ = clWindowText;
  std::int32_t orientation_ = 0;
  std::uint8_t charset_ = 1;  // DEFAULT_CHARSET
  const void* changeTarget_ = nullptr;
  TChangeEvent onChange_;
  int updateCount_ = 0;
  bool changedInUpdate_ = false;
  mutable std::shared_ptr<const FontFace> face_;
};

// The Debian family that draws a Windows font name (Tahoma, Arial, MS Sans Serif -> Liberation
// Sans, Courier New -> Liberation Mono, Times New Roman -> Liberation Serif, Wingdings -> DejaVu
// Sans with its symbols translated); a family fontconfig lists draws as itself; other names draw
// in DejaVu Sans. Name in 1251.
std::string SystemFontFamily(const std::string& name);

}  // namespace kr::plat
