// A real SDL2 window for the tests of painted controls (Xvfb in CI): the window layer started on
// it while the leak checker looks away from SDL's start, and the comparison of what the window
// shows with what the layer composed. Header-only: the test programs that include it link the
// window layer.
#pragma once

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/screen.h"
#include "platform/gui/sdl_backend.h"
#include "support/sdl_input.h"
#include "support/sdl_leak_scope.h"

namespace kr::test {

// Starts the window layer on a new SDL window; nullptr (with the reason) without a display.
inline plat::TSdlBackend* StartSdlWindow(const std::string& title, plat::TSize size,
                                         std::string& why) {
  TSdlLeakScope scope;
  if (!plat::DisplayAvailable(&why)) return nullptr;
  auto backend = std::make_unique<plat::TSdlBackend>(title, size);
  plat::TSdlBackend* sdl = backend.get();
  plat::Application().Initialize(std::move(backend));
  return sdl;
}

// Closes the window and quits SDL (nothing when the layer did not start).
inline void StopSdlWindow() {
  TSdlLeakScope scope;
  if (plat::Application().Initialized()) plat::Application().Finalize();
}

// The composed screen's pixels of the rectangle (0, 0, width, height), rows top to bottom.
inline std::vector<plat::TColor> ComposedPixels(int width, int height) {
  std::vector<plat::TColor> pixels(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[static_cast<std::size_t>(y * width + x)] = plat::Application().Screen().Pixel(x, y);
    }
  }
  return pixels;
}

// The window shows what the layer composed, pixel for pixel (the first few differences named).
inline void ExpectSamePixels(const std::vector<plat::TColor>& shown,
                             const std::vector<plat::TColor>& composed, int width) {
  ASSERT_EQ(shown.size(), composed.size());
  int wrong = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != composed[i] && ++wrong <= 5) {
      ADD_FAILURE() << "pixel (" << i % width << ", " << i / width << ")";
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A left click at a window point, pushed into SDL's queue as the user's mouse would.
inline void PushSdlClick(plat::TPoint at) {
  SDL_Event e{};
  e.type = e.button.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.clicks = 1;
  e.button.x = at.X;
  e.button.y = at.Y;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  e.type = e.button.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// A key pressed and released on the window, pushed into SDL's queue as the user's keyboard would.
inline void PushSdlKey(SDL_Scancode code) { ASSERT_TRUE(SdlKeyPushed(code)) << SDL_GetError(); }

// UTF-8 text typed on the window, one character at a time, as SDL hands a keyboard's typing.
inline void PushSdlText(const std::string& utf8) {
  ASSERT_TRUE(SdlTextPushed(utf8)) << SDL_GetError();
}

}  // namespace kr::test
