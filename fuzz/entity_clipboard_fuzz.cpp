// Arbitrary clipboard text pasted by the designer's entity clipboard onto a designer form of a
// designer's client session in design mode (the headless back end under it), with every entity
// class of the form components registered (the module's registration), the tests' data field and
// parts, and a decoration label class with the label text hook filled, so that plain text is
// pasted as a label. The form makes no data source (the session has no connected group), so
// pasted entities that ask for one are refused as any other fault. The first input byte chooses
// the target: the form itself, or an entity on it (bit 0), and whether views are built (bit 1,
// the form then shown as a form, for a form-mode record). The answer is a paste or a clean error;
// whatever was pasted is on the form and is freed with it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "components/base/components_services.h"
#include "components/components_module.h"
#include "components/design/design_forms.h"
#include "components/design/entity_clipboard.h"
#include "components/test_data_part.h"
#include "components/test_field.h"
#include "foundation/files/engine_paths.h"
#include "foundation/registry/registry.h"
#include "fuzz_support.h"
#include "platform/engine_services.h"
#include "platform/folder.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "runtime/runtime_start.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/scenario/xml_dump.h"
#include "runtime/session/client_session.h"
#include "support/engine_fixture.h"
#include "ui/controls/image_panel.h"

using namespace kr;

namespace {

// The decoration label pasted text becomes (found by its class name).
class TDecorLabel : public TScenarioEntity {
 public:
  KR_CLASS(TDecorLabel, TScenarioEntity)
  using TScenarioEntity::TScenarioEntity;
  void CreateView() override {
    TScenarioEntity::CreateView();
    auto* panel = new TKRPanel(this);
    if (TKRCustomPanel* host = GetParentClientPanel()) panel->SetParent(host);
    panel->SetBounds(0, 0, 80, 20);
    SetControl(panel);
  }
  std::string Text;
};

// The designer object form pasted onto; without a connected data-source group (the session is
// not opened) it makes no data source of its own.
class TFuzzDesignForm : public TDesignObjectForm {
 public:
  KR_CLASS(TFuzzDesignForm, TDesignObjectForm)
  using TDesignObjectForm::TDesignObjectForm;
  std::unique_ptr<TScenarioDataSource> GetDataSource() override { return nullptr; }
};

TComponentsServices WithLabelHook() {
  TComponentsServices part = plat::ServicePart<TComponentsServices>();
  part.SetLabelText = [](TCustomScenarioEntity* label, const std::string& text) {
    if (auto* decor = dynamic_cast<TDecorLabel*>(label)) decor->Text = text;
  };
  return part;
}

// The engine composed up to the form components, the label hook filled on top, the application
// on the headless back end with the test face, for the whole run.
struct TClipboardFuzzSetting {
  TClipboardFuzzSetting()
      : Services(test::ComposeEngineUpTo(ComponentsModule())),
        Label(plat::EngineServices().With(WithLabelHook())) {
    plat::UseTestFont(true);
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                                   std::make_unique<plat::TManualClock>(1000));
    RegisterRuntimeClasses();
    test::RegisterTestDataParts();
    test::RegisterTestFields();
    RegisterScenarioEntityClasses({&TDecorLabel::ClassInfo()});
  }
  plat::TScopedEngineServices Services;
  plat::TScopedEngineServices Label;
};

bool Setup() {
  static const std::string folder = fuzz::ProcessPath("entity_clipboard_fuzz");
  if (!plat::ForceDirectories(folder) || ::chdir(folder.c_str()) != 0) return false;
  if (!OpenRegistryFile(JoinPath(BaseFolder(), "kr.krr"), 0)) return false;
  std::atexit([] { CloseRegistryFile(); });
  static TClipboardFuzzSetting* setting = new TClipboardFuzzSetting;  // lives for the process
  return setting != nullptr;
}

TUserLoginInfo Designer() {
  TUserLoginInfo info;
  info.UserName = "fuzz";
  info.LoginKind = lkDesigner;
  return info;
}

bool Ready() {
  static const bool ready = Setup();
  return ready;
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  if (!Ready()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!Ready()) std::abort();
  if (size < 1 || size > kMaxCellSize) return 0;
  const bool onEntity = (data[0] & 1) != 0;
  const bool asForm = (data[0] & 2) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  TClientSession session(Designer());
  session.SetEditMode(true);
  auto* form = new TFuzzDesignForm(&session);
  form->SetSession(&session);
  if (asForm) {
    form->BuildView();
  }
  TScenarioEntity* target = form;
  if (onEntity) {
    auto* field = new test::TTestField(form);
    field->SetParentEntity(form);
    field->SetSession(&session);
    if (asForm) field->BuildView();
    target = field;
  }
  session.Selection()->SetSelected(target);
  session.Selection()->Point = {40, 30};
  const int before = target->GetChildCount();
  try {
    if (IsObjectXML(text)) {
      PasteEntities(session, text);
    } else if (PasteText(session, text) && target->GetChildCount() != before + 1) {
      std::abort();  // a label reported pasted must stand on the target
    }
  } catch (const std::exception&) {
    // Refused: what was pasted before the fault stays on the target.
  }
  session.Selection()->SetSelected(nullptr);
  FreeEntity(form);
  return 0;
}
