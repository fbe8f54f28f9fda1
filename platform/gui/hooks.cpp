/*
 * Sends clipboard and beep calls to an installed hook, or else to the back end once the
 * application is initialized; with neither, they do nothing and the clipboard reads as empty.
 * Hooks exchange 1251 text and the back end UTF-8, so only the back-end path converts.
 */
#include "platform/gui/hooks.h"

#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/numconv.h"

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

void NoticeRefusedInput(const std::u32string& characters) {
  if (!GuiHooks().InputRefused) return Beep();
  // At most a few are named: a pasted line of other script needs no list of all its letters.
  constexpr std::size_t kNamed = 5;
  std::string names;
  for (std::size_t i = 0; i < characters.size() && i < kNamed; ++i) {
    if (i) names += ", ";
    names += "U+" + IntToHex(static_cast<std::uint32_t>(characters[i]), 4);
  }
  // Seven refused characters give five codes and then the dots; exactly five give no dots.
  if (characters.size() > kNamed) names += ", ...";
  // Chooses between the singular and plural wording, so the caller must pass at least one
  // character.
  const bool one = characters.size() == 1;
  GuiHooks().InputRefused((one ? "Символ " : "Символы ") + names +
                          (one ? " не введён" : " не введены") +
                          ": текст программы хранится в кодировке Windows-1251, в которой " +
                          (one ? "его нет" : "их нет"));
}

}  // namespace kr::plat
