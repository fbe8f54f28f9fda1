// The light skin ("Легкий"): flat panels with one-pixel raised lines.
#pragma once

#include <string>

#include "ui/skins/skin_tools.h"

namespace kr {

// Panels, editors, form headers, tabs, pages, scroll bars and splitters: the standard panel's
// looks.
class TSkinToolPanel : public TSkinToolCustom {
 public:
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
  void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                    std::int32_t width, TSkinBoxSides sides) override;
};

// Buttons: raised one-pixel lines, sunken while pressed.
class TSkinToolButton : public TSkinToolPanel {
 public:
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
  void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                    std::int32_t width, TSkinBoxSides sides) override;
};

// Items: in the state 0 only raised and sunken frames show.
class TSkinToolItem : public TSkinToolPanel {
 public:
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
};

// Grid headers: always raised one-pixel lines.
class TSkinToolHeader : public TSkinToolPanel {
 public:
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
  void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                    std::int32_t width, TSkinBoxSides sides) override;
};

// Forms: as the standard skin's forms.
class TSkinToolForm : public TSkinToolCustom {
 public:
  void PaintBackground(const plat::TRect& rect, TDrawState state) override;
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
  void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                    std::int32_t width, TSkinBoxSides sides) override;
};

// Group boxes: as the standard skin's, with square corners.
class TSkinToolGroupBox : public TCustomGroupBoxSkin {
 public:
  TSkinToolGroupBox();
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
  void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                    std::int32_t width, TSkinBoxSides sides) override;
};

// Light-style group boxes: as the standard skin's.
class TSkinToolGroupBoxLite : public TCustomGroupBoxSkin {
 public:
  TSkinToolGroupBoxLite();
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
  void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                    std::int32_t width, TSkinBoxSides sides) override;
};

class TSkinLite : public TSkinCustom {
 public:
  static constexpr const char* kName = "Легкий";
  TSkinLite();
  std::string GetSkinName() const override { return kName; }
  static TSkinClass SkinClass();
};

}  // namespace kr
