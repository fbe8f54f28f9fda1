// The form configurations on the headless back end: the designer's session with its main window
// shown, configurations made through the manager, forms placed into them record by record (a
// declaration copied from the base, a small resource and a history of given checksums), and the
// questions and choosers answered by steps run while they wait (a run whose steps are used up
// ends with kStalled).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/design/design_forms.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "designer/configurations/conf_props.h"
#include "designer/configurations/res_conf.h"
#include "designer_fixture.h"
#include "designer_om/forms/form_confs.h"
#include "foundation/base/utils.h"
#include "platform/gui/keys.h"
#include "runtime/convert/conv_map.h"
#include "storage/forms/form_conf_manager.h"
#include "storage/forms/form_declarations.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/dialogs/dialogs.h"
#include "ui/trees/tree_items.h"

namespace kr::test {

class ConfTest : public DesignerTest {
 protected:
  static constexpr std::int32_t kStalled = -99;
  // The configurations the tests make.
  static constexpr const char* kFirstGUID = "11111111111111111111111111111111";
  static constexpr const char* kChildGUID = "22222222222222222222222222222222";
  static constexpr const char* kSecondGUID = "33333333333333333333333333333333";

  void SetUp() override {
    DesignerTest::SetUp();
    if (HasFatalFailure()) return;
    ShowMainWindow();
    Script.Install([] { return EndModalForms(kStalled); }, true);
  }
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) notice->Dismiss();
    Run();
    DesignerTest::TearDown();
  }

  TFRConfManager& Manager() { return *OMGlobal().FormConfigs(); }
  TFRConfiguration* Base() { return Manager().BaseConfiguration(); }
  TFRConfiguration* AddConf(const std::string& guid, TFRConfiguration* parent,
                            const std::string& name, std::int32_t type = 0) {
    auto configuration = std::make_unique<TFRConfiguration>();
    configuration->GUID = guid;
    configuration->ParentGUID = parent->GUID;
    configuration->Name = name;
    configuration->Type = type;
    return Manager().AddConfiguration(std::move(configuration));
  }
  TResConfPlugin* Plugin() {
    return dynamic_cast<TResConfPlugin*>(App->FindPluginByClass(&TResConfPlugin::ClassInfo()));
  }

  static TFormKey Key(const TOMFormAddr& address) {
    return MakeFormKey(address.IDT, address.FormGUID);
  }
  bool Holds(TFRConfiguration* configuration, const TOMFormAddr& address, int kind = 0) {
    TCellHolder cell(Manager().ReadFormRecord(kind, Key(address), configuration->GUID));
    return cell != nullptr;
  }
  // The form's history in the configuration: one entry per checksum, in order.
  void WriteHistory(TFRConfiguration* configuration, const TOMFormAddr& address,
                    const std::vector<std::int32_t>& checksums) {
    TFormHistory history;
    for (std::int32_t checksum : checksums) {
      history.Add(std::make_unique<TFormHistoryRec>("Автор", checksum, 45000.0 + checksum));
    }
    TCellHolder record(history.SaveToRecord());
    Manager().WriteFormRecord(kFormRecordHistory, Key(address), configuration->GUID,
                              record.get());
  }
  // The base's declaration of the form and the history, in the configuration; with a resource
  // record (a copy takes only forms that have one), which is no form tree, the form no longer
  // opens.
  void PlaceForm(TFRConfiguration* configuration, const TOMFormAddr& address,
                 const std::vector<std::int32_t>& checksums, bool withResource = false) {
    TCellHolder decl(Manager().ReadFormRecord(kFormRecordDecl, Key(address), Base()->GUID));
    ASSERT_NE(nullptr, decl);
    Manager().WriteFormRecord(kFormRecordDecl, Key(address), configuration->GUID, decl.get());
    if (withResource) {
      // Any cell tree stands for the form's content here.
      TCellHolder resource(TFormHistory().SaveToRecord());
      Manager().WriteFormRecord(kFormRecordRes, Key(address), configuration->GUID,
                                resource.get());
    }
    if (!checksums.empty()) WriteHistory(configuration, address, checksums);
    OMGlobal().ResetFormCaches();
  }

  TDesignForm* Open(const TOMFormAddr& address) {
    auto* form = dynamic_cast<TDesignForm*>(OpenForm(address));
    Run();
    return form;
  }
  // The open form entity of the address; nil when none is open.
  TCustomFormEntity* OpenFormOf(const TOMFormAddr& address) {
    for (int i = 0; i < Session()->GetFormCount(); ++i) {
      auto* form = dynamic_cast<TCustomFormEntity*>(Session()->GetForm(i));
      if (form && form->FormAddr() && SameGuid(form->FormAddr()->FormGUID, address.FormGUID)) {
        return form;
      }
    }
    return nullptr;
  }
  void Select(TScenarioEntity* entity) {
    Session()->Selection()->SetSelected(entity);
    Run();
    Session()->MapContextActions();
  }

  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }
  // The next question (a message box) is answered with the result.
  void Answer(std::int32_t result) {
    Step([result] {
      if (auto* box = ModalFormOf<TKRMessageBox>()) {
        box->SetModalResult(result);
      } else {
        ADD_FAILURE() << "no question waits";
      }
    });
  }
  // The chooser that waits selects the configuration and takes it with Enter.
  void Choose(TFRConfiguration* configuration) {
    Step([this, configuration] {
      auto* chooser = ModalFormOf<TConfSelectDialog>();
      if (!chooser) {
        ADD_FAILURE() << "no chooser waits";
        return;
      }
      chooser->Tree()->SelectItem(chooser->Tree()->FindItem(configuration));
      chooser->Tree()->SetFocus();
      Backend->Key(plat::VK_RETURN);
    });
  }
  // The text of the notice now showing; empty when none shows.
  static std::string NoticeText() {
    TKRPopupWindow* notice = TKRPopupWindow::Instance();
    return notice ? notice->TextPanel()->Text().Text() : std::string();
  }

  TIdleScript Script;
};

}  // namespace kr::test
