// The window layer on the headless back end with a manual clock, fresh for each test, and a
// recording window control.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/input.h"
#include "platform/gui/screen.h"
#include "platform/gui/win_control.h"
#include "support/build_paths.h"
#include "support/screen_golden.h"

namespace kr::plat::test {

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<THeadlessBackend>(TSize{200, 150});
    auto clock = std::make_unique<TManualClock>(1000);
    Backend = backend.get();
    Clock = clock.get();
    Application().Initialize(std::move(backend), std::move(clock));
  }
  void TearDown() override { Application().Finalize(); }

  TApplication& App() { return Application(); }

  THeadlessBackend* Backend = nullptr;
  TManualClock* Clock = nullptr;
};

// A window control that fills itself with its colour and writes what it gets into a log.
class TProbe : public TWinControl {
 public:
  explicit TProbe(std::vector<std::string>* log = nullptr, std::string name = {})
      : Log(log), Tag(std::move(name)) {}

  std::vector<std::string>* Log;
  std::string Tag;
  std::vector<std::uint32_t> Messages;  // every message that reached WndProc
  std::function<void(TMessage&)> OnAny;

  void Note(const std::string& what) {
    if (Log) Log->push_back(Tag.empty() ? what : Tag + ":" + what);
  }
  void WndProc(TMessage& message) override {
    Messages.push_back(message.Msg);
    if (OnAny) OnAny(message);
    TWinControl::WndProc(message);
  }
  void PaintWindow(const TPaintContext& context) override {
    Note("paint");
    cairo_t* cr = cairo_create(context.Surface);
    cairo_rectangle(cr, context.Clip.Left, context.Clip.Top, context.Clip.Width(),
                    context.Clip.Height());
    cairo_clip(cr);
    const TColor c = ColorToRGB(Color());
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
    cairo_rectangle(cr, context.Origin.X, context.Origin.Y, Width(), Height());
    cairo_fill(cr);
    cairo_destroy(cr);
  }
};

inline std::string GoldenPath(const std::string& name) {
  return std::string(kr::test::kGuiGoldenDir) + "/" + name;
}

// Compares the screen with a stored PNG pixel by pixel (KR_UPDATE_GOLDEN=1 rewrites it).
inline void ExpectScreenEquals(TScreen& screen, const std::string& name) {
  kr::test::ExpectScreenMatchesPng(screen, GoldenPath(name));
}

}  // namespace kr::plat::test
