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

bool ExecuteOpenFileDialog(const TFileDialogOptions& options, std::string& fileName) {
  return GuiHooks().OpenFile && GuiHooks().OpenFile(options, fileName);
}

bool ExecuteOpenFilesDialog(const TFileDialogOptions& options, std::vector<std::string>& fileNames) {
  if (GuiHooks().OpenFiles) return GuiHooks().OpenFiles(options, fileNames);
  std::string fileName;
  if (!ExecuteOpenFileDialog(options, fileName)) return false;
  fileNames.assign(1, fileName);
  return true;
}

bool ExecuteSaveFileDialog(const TFileDialogOptions& options, std::string& fileName) {
  return GuiHooks().SaveFile && GuiHooks().SaveFile(options, fileName);
}

bool ExecuteSelectFolder(const std::string& title, std::string& folder) {
  return GuiHooks().SelectFolder && GuiHooks().SelectFolder(title, folder);
}

}  // namespace kr::plat
