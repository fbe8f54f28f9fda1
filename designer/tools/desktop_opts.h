// The desktop options: two background colours and a picture of a desktop painter. The panel
// TDesktopOptions edits one painter; the options page TDesktopAppOptPanel shows one panel for the
// session's (user) painter and one for the application's (system) painter; the plug-in
// TDesktopUserOptPlugin offers "Настройка" in a right-click menu of the desktop in run mode.
//
// Changes reach a painter only when the panel applies; the painter repaints the desktop at once.
// The system painter is stored when the page applies; the user painter is stored with the
// session's layout.
#pragma once

#include <cstdint>
#include <string>

#include "designer/tools/app_options.h"
#include "runtime/session/client_plugins.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TClientSession;
class TDesktopPainterImage;
class TKRButton;
class TKRImagePanel;
class TKRPopupMenu;
class TKRTabControl;

// The filter and title of the picture file chooser.
inline constexpr const char* kDesktopPictureTitle = "Укажите картинку рабочего стола";
inline constexpr const char* kDesktopPictureFilter =
    "Изображения (bmp, jpg, png, ico)|*.bmp;*.jpg;*.png;*.ico|Все файлы (*.*)|*.*";

// The least size of the picture panel in the desktop's settings dialog: the layout gives the
// buttons beside it their room first, and the dialog grows to fit rather than squeeze the
// picture away.
inline constexpr std::int32_t kDesktopPictureMinWidth = 200;
inline constexpr std::int32_t kDesktopPictureMinHeight = 150;

class TDesktopOptions : public TKRPropPanelCustom {
 public:
  explicit TDesktopOptions(plat::TComponent* owner = nullptr);
  ~TDesktopOptions() override;

  // The painter edited (none allowed); set by the host before the first show. Nil once the
  // painter is gone.
  TDesktopPainterImage* Painter() const;
  void SetPainter(TDesktopPainterImage* painter);

  TKRButton* Color1Button() const { return FColor1; }
  TKRButton* Color2Button() const { return FColor2; }
  TKRImagePanel* PicturePanel() const { return FPicture; }
  TKRButton* LoadButton() const { return FLoad; }
  TKRButton* WallpaperButton() const { return FWallpaper; }
  TKRButton* ClearButton() const { return FClear; }

  // With a painter: a copy of its picture and its two colours.
  void LoadValues() override;
  // With a painter: the buttons' colours and a copy of the picture (none when the panel has none).
  void ApplyValues() override;

  // The colour dialog started with the button's colour; OK sets the button's colour.
  void ChooseColor(TKRButton* button);
  // The file chooser for a picture; the chosen file is loaded.
  void ChoosePictureFile();
  // The system's wallpaper file is loaded; none changes nothing.
  void TakeWallpaper();
  // An existing file read through the image import by its extension becomes the shown picture;
  // a missing file changes nothing. A picture that cannot be decoded raises the import's error
  // and the shown picture stays.
  void LoadPictureFile(const std::string& fileName);
  void ClearPicture();

 private:
  std::uint32_t FPainterHandle = 0;  // the painter's handle: it may go before the panel
  TKRButton* FColor1 = nullptr;      // controls of the panel
  TKRButton* FColor2 = nullptr;
  TKRImagePanel* FPicture = nullptr;
  TKRButton* FLoad = nullptr;
  TKRButton* FWallpaper = nullptr;
  TKRButton* FClear = nullptr;
};

class TDesktopAppOptPanel : public TAppOptPropPanelCustom {
 public:
  KR_CLASS(TDesktopAppOptPanel, TAppOptPropPanelCustom)
  explicit TDesktopAppOptPanel(plat::TComponent* owner = nullptr);
  ~TDesktopAppOptPanel() override;

  TKRTabControl* Tabs() const { return FTabs; }
  TDesktopOptions* UserOptions() const { return FUser; }
  TDesktopOptions* SystemOptions() const { return FSystem; }

  // The system tab edits the application's painter; the user tab the session's, when a session
  // exists.
  void LoadValues() override;
  // The system painter applied and stored; with a session the user painter applied and kept
  // with the session's layout.
  void ApplyValues() override;

 private:
  TKRTabControl* FTabs = nullptr;  // controls of the page
  TDesktopOptions* FUser = nullptr;
  TDesktopOptions* FSystem = nullptr;
  bool FUserLoaded = false;  // the user tab has a painter to apply to
};

// Marks the session's layout as changed by the desktop options: from now on the session's
// painter is stored with its layout.
void MarkDesktopLayoutChanged(TClientSession* session);

class TDesktopUserOptPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TDesktopUserOptPlugin, TCoreClientPlugin)
  explicit TDesktopUserOptPlugin(plat::TComponent* owner = nullptr);
  ~TDesktopUserOptPlugin() override;

  TKRAction* Action() const { return FAction; }
  // Nil until the first right click that shows it.
  TKRPopupMenu* Menu() const { return FMenu; }

  // Listens for the session's forms: a desktop panel's clicks are heard.
  void SessionOpened() override;
  void SessionClosing() override;

  // The modal "DesktopPropDialog" for the session's painter; OK marks the layout as changed.
  // Nothing without a session.
  void ShowOptions();

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void FormOpened(TObject* sender, std::intptr_t parameter);
  void DesktopClicked(TObject* sender, std::intptr_t parameter);
  TClientSession* Session() const;

  TKRAction* FAction = nullptr;    // owned by the plug-in as components
  TKRPopupMenu* FMenu = nullptr;
  TClientSession* FSession = nullptr;  // watched
};

// This topic's page and plug-in in their class lists; may run more than once.
void RegisterDesktopOptsClasses();

}  // namespace kr
