// The designer tools' client tests: the designer's session fixture logged in as a user, the main
// window shown, the window layer's clipboard and typed characters installed (a paste goes through
// them), and windows with a caption and an edit made on the main panel.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "designer_fixture.h"
#include "foundation/base/foundation_services.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/keys.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/edit.h"
#include "ui/desktop_services.h"
#include "ui/dialogs/layout_builder.h"

namespace kr::test {

class ToolsClientTest : public DesignerTest {
 protected:
  ToolsClientTest() : DesignerTest({1024, 768}) { SessionKind = lkUser; }

  void SetUp() override {
    DesignerTest::SetUp();
    if (HasFatalFailure()) return;
    TFoundationServices foundation = plat::ServicePart<TFoundationServices>();
    foundation.Desktop = WindowLayerDesktopHooks();
    WindowLayer.emplace(plat::EngineServices().With(foundation));
    ShowMainWindow();
  }
  void TearDown() override {
    Windows.clear();
    WindowLayer.reset();
    DesignerTest::TearDown();
  }

  void Advance() {
    Clock->Advance(1000);
    Run();
  }
  void Press(std::uint16_t key, bool ctrl, bool alt) {
    if (ctrl) Backend->KeyDown(plat::VK_CONTROL);
    if (alt) Backend->KeyDown(plat::VK_MENU);
    Backend->Key(key);
    if (alt) Backend->KeyUp(plat::VK_MENU);
    if (ctrl) Backend->KeyUp(plat::VK_CONTROL);
    Advance();
  }
  template <class T>
  T* Plugin() const {
    return dynamic_cast<T*>(App->FindPluginByClass(&T::ClassInfo()));
  }
  // A window on the main panel with a caption and one edit, shown; owned by the fixture.
  TKRForm* ShowWindow(const std::string& caption, TKREdit** edit = nullptr) {
    auto window = std::make_unique<TKRForm>();
    window->SetParent(App->GetMainPanel());
    window->SetBounds(20 + 10 * static_cast<int>(Windows.size()), 20, 300, 120);
    window->GetCaption()->SetText(caption);
    TKREdit* made = nullptr;
    {
      TLayoutSaver saver;
      LayoutBegin(window.get(), loVertical, -1, -1);
      made = LayoutAddControl<TKREdit>();
    }
    window->SetVisible(true);
    Run();
    made->SetFocus();
    Run();
    if (edit) *edit = made;
    Windows.push_back(std::move(window));
    return Windows.back().get();
  }

  std::optional<plat::TScopedEngineServices> WindowLayer;
  std::vector<std::unique_ptr<TKRForm>> Windows;
};

}  // namespace kr::test
