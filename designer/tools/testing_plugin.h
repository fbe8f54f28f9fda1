// The designers' scratch window: Ctrl+Alt+T opens a resizable window "Тестирование" with one
// multi-line text edit. The action works in designer sessions only. A focused control's own
// shortcut comes first (keys go from the focused control up to the main working panel), so a
// script editor's own Ctrl+Alt+T wins while it has the focus.
#pragma once

#include "runtime/session/client_plugins.h"

namespace kr {

class TKRAction;
class TKREdit3;
class TKRForm;

inline constexpr const char* kTestingCaption = "Тестирование";

class TTmpTestingPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TTmpTestingPlugin, TCoreClientPlugin)
  explicit TTmpTestingPlugin(plat::TComponent* owner = nullptr);
  ~TTmpTestingPlugin() override;

  // Makes the action (disabled) on the main working panel (client applications only).
  void AfterConstruction() override;
  // Enabled in a designer session.
  void SessionOpened() override;
  void SessionClosing() override;

  TKRAction* Action() const { return FAction; }
  // Opens a new testing window owned by the plug-in, without waiting; its edit in `edit`.
  TKRForm* OpenWindow(TKREdit3** edit = nullptr);

 private:
  TKRAction* FAction = nullptr;  // owned by the plug-in as a component
};

}  // namespace kr
