#include "ui/controls/cursor.h"

#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/screen.h"
#include "ui/controls/panel.h"

namespace kr {

namespace {

// The hit-test code of a WM_SETCURSOR for the client area.
constexpr plat::LPARAM kHitClient = 1;

// The system cursor of a name; any name not listed is the arrow.
plat::TCursor CursorOfName(const std::string& name) {
  if (name == "sizew") return plat::crSizeWE;
  if (name == "sizeh") return plat::crSizeNS;
  if (name == "hand") return plat::crHandPoint;
  if (name == "help") return plat::crHelp;
  return plat::crArrow;
}

plat::TCursor CursorOfKind(std::uint8_t kind) {
  switch (kind) {
    case ckHand: return plat::crHandPoint;
    case ckMove: return plat::crSizeAll;
    case ckSizeWE: return plat::crSizeWE;
    case ckSizeNS: return plat::crSizeNS;
    case ckSizeNWSE: return plat::crSizeNWSE;
    case ckSizeNESW: return plat::crSizeNESW;
    default: return plat::crArrow;
  }
}

}  // namespace

TKRCursor::TKRCursor(TKRCustomPanel* owner) : FOwner(owner) {}

void TKRCursor::SetName(const std::string& name) {
  if (name == FName) return;
  FName = name;
  Reload();
  if (FOwner) FOwner->CursorChanged();
}

void TKRCursor::SetKind(std::uint8_t kind) {
  if (kind == FKind) return;
  FKind = kind;
  Reload();
  if (FOwner) FOwner->CursorChanged();
}

void TKRCursor::Reload() {
  FHandle = FKind == ckNamed ? CursorOfName(FName) : CursorOfKind(FKind);
  // The owner shows the new cursor at once when the mouse is over it or it holds the capture;
  // otherwise the next mouse move there picks it up.
  auto& app = plat::Application();
  if (!FOwner || !app.Initialized()) return;
  const plat::HWND handle = FOwner->HandleIfAllocated();
  if (handle == 0) return;
  auto& input = app.Input();
  const bool under = app.Screen().ControlAt(input.CursorPos()) == FOwner;
  if (under || input.Capture() == FOwner) {
    plat::SendMessage(handle, plat::WM_SETCURSOR, handle, kHitClient);
  }
}

}  // namespace kr
