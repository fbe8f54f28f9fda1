// Desktop services that later dialogs and the back end fill and tests answer: the clipboard
// (engine text in 1251), the beep, and the open-file and folder choosers. The hooks are the GUI
// layer's part of the engine services record (platform/engine_services.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/engine_services.h"

namespace kr::plat {

struct TFileDialogOptions {
  std::string Title;
  std::string Filter;      // "Pictures|*.png;*.jpg|All|*.*"
  std::string InitialDir;
  std::string FileName;
};

struct TGuiHooks {
  // Choosers: true with the chosen path (1251) when the user chose one.
  std::function<bool(const TFileDialogOptions& options, std::string& fileName)> OpenFile;
  // The open-file chooser that lets the user choose several files at once (at least one).
  std::function<bool(const TFileDialogOptions& options, std::vector<std::string>& fileNames)>
      OpenFiles;
  std::function<bool(const TFileDialogOptions& options, std::string& fileName)> SaveFile;
  std::function<bool(const std::string& title, std::string& folder)> SelectFolder;
  // Replace the back end's clipboard and beep when set.
  std::function<std::string()> GetClipboardText;
  std::function<void(const std::string& text)> SetClipboardText;
  std::function<void()> Beep;
  // Typed characters that engine text cannot hold were left out; `text` says which (1251).
  std::function<void(const std::string& text)> InputRefused;
};

// The installed hooks; every member empty when none are installed.
inline const TGuiHooks& GuiHooks() { return ServicePart<TGuiHooks>(); }

// The clipboard's text in 1251 (characters outside it become "?"); empty without a GUI.
std::string ClipboardText();
void SetClipboardText(const std::string& text);
void Beep();
// Tells the user that typed characters were left out (the InputRefused hook; a beep without it).
void NoticeRefusedInput(const std::u32string& characters);
// The choosers only read the hooks, so they are inline: a library that uses them (the script
// layer's FILE unit) does not link the window layer for them.
// False when no chooser is installed or the user cancelled.
inline bool ExecuteOpenFileDialog(const TFileDialogOptions& options, std::string& fileName) {
  return GuiHooks().OpenFile && GuiHooks().OpenFile(options, fileName);
}
// Several files at once; without that chooser, the single-file chooser's answer as one name.
inline bool ExecuteOpenFilesDialog(const TFileDialogOptions& options,
                                   std::vector<std::string>& fileNames) {
  if (GuiHooks().OpenFiles) return GuiHooks().OpenFiles(options, fileNames);
  std::string fileName;
  if (!ExecuteOpenFileDialog(options, fileName)) return false;
  fileNames.assign(1, fileName);
  return true;
}
inline bool ExecuteSaveFileDialog(const TFileDialogOptions& options, std::string& fileName) {
  return GuiHooks().SaveFile && GuiHooks().SaveFile(options, fileName);
}
inline bool ExecuteSelectFolder(const std::string& title, std::string& folder) {
  return GuiHooks().SelectFolder && GuiHooks().SelectFolder(title, folder);
}

}  // namespace kr::plat
