// Context menus of the program: popup menus whose items draw themselves. An item shows an icon
// from an image address in a left column, its caption in Tahoma and its shortcut text at the
// right edge; the selected item is painted by the current skin's item tool. Items are commands
// with a click handler, items bound to an action, separators, and headers that title a group of
// entries with a bold caption over a picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/menus.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/containers.h"
#include "ui/controls/text_container.h"

namespace kr {

class TKRMenuItem;

class TKRPopupMenu : public plat::TPopupMenu {
 public:
  // Owner-drawn.
  explicit TKRPopupMenu(plat::TComponent* owner = nullptr);
  // The only item of the whole tree that is visible, enabled and has an action or a click
  // handler; nullptr when there are none or several.
  plat::TMenuItem* SingleItem() const;
};

// The link of TKRMenuItem: the action's caption into the caption container, its image address
// into the image container.
class TKRMenuActionLink : public TKRCustomMenuActionLink {
 public:
  using TKRCustomMenuActionLink::TKRCustomMenuActionLink;
  void SetCaption(const std::string& value) override;
  void SetImageAddr(const std::string& value) override;
};

// Item kind bits.
constexpr std::uint8_t mkHeader = 1;
constexpr std::uint8_t mkSeparator = 2;

class TKRMenuItem : public plat::TMenuItem {
 public:
  explicit TKRMenuItem(plat::TComponent* owner = nullptr);
  ~TKRMenuItem() override;

  // The parent is a TMenu or a TMenuItem; anything else raises EAbort "Передан неверный
  // родитель" and adds nothing. The item is appended to the parent.
  static TKRMenuItem* CreateUnder(TObject* parent, plat::TNotifyEvent onClick,
                                  const std::string& caption,
                                  std::unique_ptr<TKRImage> image = nullptr);
  static TKRMenuItem* CreateWithImage(TObject* parent, plat::TNotifyEvent onClick,
                                      const std::string& caption, const std::string& imageAddr);
  static TKRMenuItem* CreateForAction(TObject* parent, TKRCustomAction* action);
  static TKRMenuItem* CreateHeader(TObject* parent, const std::string& caption);
  static TKRMenuItem* CreateSeparator(TObject* parent);

  TKRImageContainer& ImageContainer() { return *FImage; }
  TKRTextContainer& CaptionContainer() { return *FCaption; }
  TKRTextContainer& ShortCutContainer() { return *FShortCut; }
  std::int32_t IconWidth() const { return FIconWidth; }
  std::uint8_t Kind() const { return FKind; }
  bool IsSeparator() const { return (FKind & mkSeparator) != 0; }
  bool IsHeader() const { return FHeader; }
  void SetHeader(bool value);
  plat::TColor BackColor() const { return FBackColor; }

  void MeasureItem(plat::TCanvas& canvas, std::int32_t& width, std::int32_t& height) override;
  void AdvancedDrawItem(plat::TCanvas& canvas, const plat::TRect& rect,
                        plat::TOwnerDrawState state, bool topLevel) override;

 protected:
  std::unique_ptr<plat::TMenuActionLink> CreateActionLink() override;
  void ActionChange(TObject* sender, bool checkDefaults) override;

 private:
  void CaptionChanged();

  std::unique_ptr<TKRImageContainer> FImage;
  std::unique_ptr<TKRTextContainer> FCaption;
  std::unique_ptr<TKRTextContainer> FShortCut;
  std::int32_t FIconWidth = 30;
  std::uint8_t FKind = 0;
  plat::TColor FBackColor = 0xFFFFFF;
  bool FHeader = false;
};

}  // namespace kr
