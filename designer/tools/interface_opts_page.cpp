/*
 * Connects the interface options page with the program's live skin and outline-drag settings.
 * Loading copies the current settings into the controls; applying puts the choices back into the
 * live settings first and stores them afterwards. The write takes no values from the page, so it
 * depends on that order. The plug-in reads the stored settings as soon as it is made.
 */
#include "designer/tools/interface_opts_page.h"

#include <string>

#include "runtime/client/client_application.h"
#include "ui/controls/layout.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/skins/interface_opts.h"
#include "ui/skins/skin_tools.h"
#include "ui/trees/combo_box.h"

namespace kr {

// --- TInterfaceOptsPlugin ---

TInterfaceOptsPlugin::TInterfaceOptsPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  ReadInterfaceOpts();
}

TInterfaceOptsPlugin::~TInterfaceOptsPlugin() = default;

void TInterfaceOptsPlugin::WriteOptions() { WriteInterfaceOpts(); }

// --- TInterfaceOptsPanel ---

TInterfaceOptsPanel::TInterfaceOptsPanel(plat::TComponent* owner)
    : TAppOptPropPanelCustom(owner) {
  SetCaption("Настройка интерфейса программы");
  SetImageAddr("desktop");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FSkin = LayoutAddComboBox("Скин", ckLeft, nullptr);
  FSimpleDrag = LayoutAddCheckBox("Перетаскивание окна рамкой", nullptr);
  FNoTranslucency = LayoutAddCheckBox("Запретить полупрозрачности", nullptr);
  LayoutNewSubLayout();
}

TInterfaceOptsPanel::~TInterfaceOptsPanel() = default;

void TInterfaceOptsPanel::LoadValues() {
  TAppOptPropPanelCustom::LoadValues();
  TSkinManager& skins = SkinManager();
  // Emptied first, since a second load would otherwise list the skins twice.
  FSkin->Clear();
  for (int i = 0; i < skins.Count(); ++i) FSkin->AddItem(skins.GetSkinClass(i).Name);
  // The name alone ties an entry to its skin: ApplyValues hands the same text back to SelectSkin.
  FSkin->SelectByText(skins.GetCurrentName());
  FSimpleDrag->SetChecked(OutlineDrag());
}

void TInterfaceOptsPanel::ApplyValues() {
  TAppOptPropPanelCustom::ApplyValues();
  SkinManager().SelectSkin(FSkin->GetText());
  SetOutlineDrag(FSimpleDrag->Checked());
  TClientApplication* client = ClientApplication();
  // Null without a client application or without the plug-in; the page then writes the options
  // itself.
  auto* plugin = client ? dynamic_cast<TInterfaceOptsPlugin*>(client->FindPluginByClass(
                              &TInterfaceOptsPlugin::ClassInfo()))
                        : nullptr;
  if (plugin) {
    plugin->WriteOptions();
  } else {
    // The options are stored in any case: a program without the plug-in reads them at its start.
    WriteInterfaceOpts();
  }
}

}  // namespace kr
