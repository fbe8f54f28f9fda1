// Key presses and typing on the program's SDL2 window, pushed into SDL's event queue as the
// keyboard's would be. Header-only and free of the test framework, so that a benchmark driving
// the program's window types the same way as the tests.
#pragma once

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kr::test {

// A key pressed and released; false when SDL refused an event (SDL_GetError says why).
inline bool SdlKeyPushed(SDL_Scancode code) {
  for (std::uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    if (SDL_PushEvent(&e) != 1) return false;
  }
  return true;
}

// UTF-8 text typed one character at a time, as SDL hands a keyboard's typing; false as above.
inline bool SdlTextPushed(const std::string& utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    SDL_Event e{};
    e.type = e.text.type = SDL_TEXTINPUT;
    utf8.copy(e.text.text, std::min(length, utf8.size() - i), i);
    if (SDL_PushEvent(&e) != 1) return false;
    i += length;
  }
  return true;
}

}  // namespace kr::test
