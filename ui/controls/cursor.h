// The named mouse cursor of every control: a name such as "hand" chosen by the control's user,
// or a kind that the sizing code sets while the mouse is over an edge.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/containers/root_object.h"
#include "platform/gui/cursors.h"

namespace kr {

class TKRCustomPanel;

// Cursor kinds.
constexpr std::uint8_t ckNamed = 0;     // the system cursor named by the name
constexpr std::uint8_t ckArrow = 1;
constexpr std::uint8_t ckHand = 2;
constexpr std::uint8_t ckMove = 3;
constexpr std::uint8_t ckSizeWE = 4;
constexpr std::uint8_t ckSizeNS = 5;
constexpr std::uint8_t ckSizeNWSE = 6;
constexpr std::uint8_t ckSizeNESW = 7;

class TKRCursor : public TObject {
 public:
  // Name "arrow", kind 0. The owner (not owned) hears of changes; nullptr for none.
  explicit TKRCursor(TKRCustomPanel* owner = nullptr);

  const std::string& Name() const { return FName; }
  // Nothing when the same; else stores, reloads and tells the owner.
  void SetName(const std::string& name);
  std::uint8_t Kind() const { return FKind; }
  void SetKind(std::uint8_t kind);
  void Assign(const TKRCursor& other) { SetName(other.Name()); }
  // The loaded cursor, as WM_SETCURSOR handlers set it.
  plat::TCursor Handle() const { return FHandle; }

 private:
  void Reload();
  std::string FName = "arrow";
  std::uint8_t FKind = ckNamed;
  plat::TCursor FHandle = plat::crArrow;
  TKRCustomPanel* FOwner;
};

}  // namespace kr
