/*
 * Converts shortcuts between a packed value, a key with its shift state, and text, and gives the
 * control character a key makes. A packed shortcut holds the key in its low byte and the modifiers
 * in bits of their own. KeyName serves both text directions, so a name changed there changes what
 * is written and what is understood.
 */
#include "platform/gui/keys.h"

#include "platform/codepage.h"

namespace kr::plat {

namespace {

// An empty result means the key has no name, so a shortcut with it cannot be written as text.
std::string KeyName(std::uint16_t key) {
  switch (key) {
    case VK_BACK: return "BkSp";
    case VK_TAB: return "Tab";
    case VK_RETURN: return "Enter";
    case VK_ESCAPE: return "Esc";
    case VK_SPACE: return "Space";
    case VK_PRIOR: return "PgUp";
    case VK_NEXT: return "PgDn";
    case VK_END: return "End";
    case VK_HOME: return "Home";
    case VK_LEFT: return "Left";
    case VK_UP: return "Up";
    case VK_RIGHT: return "Right";
    case VK_DOWN: return "Down";
    case VK_INSERT: return "Ins";
    case VK_DELETE: return "Del";
    case VK_MULTIPLY: return "Num *";
    case VK_ADD: return "Num +";
    case VK_SUBTRACT: return "Num -";
    case VK_DECIMAL: return "Num Del";
    case VK_DIVIDE: return "Num /";
    default: break;
  }
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) {
    return std::string(1, static_cast<char>(key));
  }
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) {
    return "Num " + std::to_string(key - VK_NUMPAD0);
  }
  if (key >= VK_F1 && key <= VK_F12) return "F" + std::to_string(key - VK_F1 + 1);
  return {};
}

}  // namespace

TShortCut ShortCut(std::uint16_t key, TShiftState shift) {
  // A key above 0xFF would run into the modifier bits.
  if ((key & 0xFF00) != 0) return scNone;
  TShortCut result = key & 0xFF;
  if (shift & ssShift) result |= scShift;
  if (shift & ssCtrl) result |= scCtrl;
  if (shift & ssAlt) result |= scAlt;
  return result;
}

void ShortCutToKey(TShortCut shortCut, std::uint16_t& key, TShiftState& shift) {
  key = shortCut & 0xFF;
  shift = 0;
  if (shortCut & scShift) shift |= ssShift;
  if (shortCut & scCtrl) shift |= ssCtrl;
  if (shortCut & scAlt) shift |= ssAlt;
}

std::string ShortCutToText(TShortCut shortCut) {
  const std::string name = KeyName(shortCut & 0xFF);
  if (name.empty()) return {};
  std::string text;
  if (shortCut & scShift) text += "Shift+";
  if (shortCut & scCtrl) text += "Ctrl+";
  if (shortCut & scAlt) text += "Alt+";
  return text + name;
}

// Takes modifiers in any order and letter case: "ctrl+shift+a" is understood, and ShortCutToText
// writes it back as "Shift+Ctrl+A".
TShortCut TextToShortCut(const std::string& text) {
  const std::string upper = AnsiUpperCase(text);
  TShortCut modifiers = 0;
  std::size_t pos = 0;
  for (;;) {
    if (upper.compare(pos, 6, "SHIFT+") == 0) {
      modifiers |= scShift;
      pos += 6;
    } else if (upper.compare(pos, 5, "CTRL+") == 0) {
      modifiers |= scCtrl;
      pos += 5;
    } else if (upper.compare(pos, 4, "ALT+") == 0) {
      modifiers |= scAlt;
      pos += 4;
    } else {
      break;
    }
  }
  const std::string rest = upper.substr(pos);
  // Modifiers alone, such as "Ctrl+", make no shortcut.
  if (rest.empty()) return scNone;
  // Tries every key code against KeyName, so there is no second table to keep in step.
  for (std::uint16_t key = 1; key < 256; ++key) {
    const std::string name = KeyName(key);
    if (!name.empty() && AnsiUpperCase(name) == rest) return static_cast<TShortCut>(key | modifiers);
  }
  return scNone;
}

// Ctrl+A gives 1 and Ctrl+Z gives 26. Alt is tested first, so Ctrl+Alt+A gives 0, which means no
// character.
char KeyToControlChar(std::uint16_t key, TShiftState shift) {
  if (shift & ssAlt) return 0;
  if ((shift & ssCtrl) && key >= 'A' && key <= 'Z') return static_cast<char>(key - 'A' + 1);
  // Ctrl with Enter, Tab, Esc or Backspace makes no character either.
  if (shift & ssCtrl) return 0;
  switch (key) {
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    default: return 0;
  }
}

}  // namespace kr::plat
