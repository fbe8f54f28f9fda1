// Controls on a panel that stands for their form, on the headless back end: synthetic keys with
// modifiers, typed text and clicks, run through the message loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/keys.h"
#include "support/engine_fixture.h"
#include "ui/controls/panel.h"
#include "ui/ui_fixture.h"
#include "ui/ui_module.h"

namespace kr::test {

// A panel that stands for the form: it moves the focus to its children and hears the keys they
// leave to it.
class TProbeForm : public TKRCustomPanel {
 public:
  using TKRCustomPanel::TKRCustomPanel;
  TKRCustomForm* AsForm() override { return reinterpret_cast<TKRCustomForm*>(this); }
  void FormFocusChild(TKRCustomPanel* control) override { control->plat::TWinControl::SetFocus(); }
  bool FormWantsChildKeys() const override { return true; }
  std::vector<std::uint16_t> Keys;

 protected:
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override {
    Keys.push_back(key);
    TKRCustomPanel::KeyDown(key, shift);
  }
};

class ProbeFormTest : public UiTest {
 public:
  void SetUp() override {
    UiTest::SetUp();
    Services.emplace(test::ComposeEngineUpTo(UiModule()));
    Form = std::make_unique<TProbeForm>();
    Form->SetBounds(0, 0, 200, 150);
    Form->ShowOnScreen();
    Pump();
  }
  void TearDown() override {
    Form.reset();
    Services.reset();
    UiTest::TearDown();
  }

  // A control of the form at the bounds (left, top, right, bottom).
  template <class T>
  T* Add(plat::TRect bounds) {
    auto* control = new T(Form.get());
    control->SetParent(Form.get());
    control->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    return control;
  }
  void Pump() { App().ProcessMessages(); }
  // A key pressed with modifier keys held.
  void Press(std::uint16_t key, plat::TShiftState shift = 0) {
    if (shift & plat::ssShift) Backend->KeyDown(plat::VK_SHIFT);
    if (shift & plat::ssCtrl) Backend->KeyDown(plat::VK_CONTROL);
    Backend->Key(key);
    if (shift & plat::ssCtrl) Backend->KeyUp(plat::VK_CONTROL);
    if (shift & plat::ssShift) Backend->KeyUp(plat::VK_SHIFT);
    Pump();
  }
  void Type(const std::string& text) {
    Backend->TypeText(plat::AnsiToUtf8(text));
    Pump();
  }
  plat::TPoint Center(plat::TControl* control) {
    return control->ClientToScreen({control->Width() / 2, control->Height() / 2});
  }
  void ClickOn(plat::TControl* control) {
    Backend->Click(Center(control));
    Pump();
  }

  std::optional<plat::TScopedEngineServices> Services;
  std::unique_ptr<TProbeForm> Form;
};

}  // namespace kr::test
