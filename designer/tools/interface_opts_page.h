// The interface options: the plug-in that reads the stored skin and outline-drag setting when it
// is made, and the options page that changes and stores them.
#pragma once

#include "designer/tools/app_options.h"

namespace kr {

class TKRCheckBox;
class TKRComboBox;

class TInterfaceOptsPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TInterfaceOptsPlugin, TCoreClientPlugin)
  // Reads the stored options (ui/skins/interface_opts.h).
  explicit TInterfaceOptsPlugin(plat::TComponent* owner = nullptr);
  ~TInterfaceOptsPlugin() override;

  // Stores the current skin's name and the outline-drag setting.
  void WriteOptions();
};

class TInterfaceOptsPanel : public TAppOptPropPanelCustom {
 public:
  KR_CLASS(TInterfaceOptsPanel, TAppOptPropPanelCustom)
  explicit TInterfaceOptsPanel(plat::TComponent* owner = nullptr);
  ~TInterfaceOptsPanel() override;

  TKRComboBox* SkinCombo() const { return FSkin; }
  TKRCheckBox* DragCheck() const { return FSimpleDrag; }
  TKRCheckBox* TranslucencyCheck() const { return FNoTranslucency; }

  // The registered skins with the current one chosen; the outline-drag setting.
  void LoadValues() override;
  // Selects the chosen skin, takes the outline-drag setting and stores both through the
  // application's interface-options plug-in.
  void ApplyValues() override;

 private:
  TKRComboBox* FSkin = nullptr;  // children of the panel
  TKRCheckBox* FSimpleDrag = nullptr;
  // Shown only: nothing reads, stores or applies its state.
  TKRCheckBox* FNoTranslucency = nullptr;
};

}  // namespace kr
