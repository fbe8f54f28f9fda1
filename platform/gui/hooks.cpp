#include "platform/gui/hooks.h"

#include "platform/codepage.h"
#include "platform/gui/application.h"

namespace kr::plat {

std::string ClipboardText() {
  if (GuiHooks().GetClipboardText) return GuiHooks().GetClipboardText();
  auto& app = Application();
  return app.Initialized() ? Utf8ToAnsi(app.Backend().ClipboardText()) : std::string();
}

void SetClipboardText(const std::string& text) {
  if (GuiHooks().SetClipboardText) return GuiHooks().SetClipboardText(text);
  auto& app = Application();
  if (app.Initialized()) app.Backend().SetClipboardText(AnsiToUtf8(text));
}

void Beep() {
  if (GuiHooks().Beep) return GuiHooks().Beep();
  auto& app = Application();
  if (app.Initialized()) app.Backend().Beep();
}

}  // namespace kr::plat
