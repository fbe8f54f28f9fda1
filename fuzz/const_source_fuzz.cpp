// Arbitrary bytes as the stored text of a constant value source, opened in the constant dialog
// (designer_om/sources/const_source_dialog.h) and applied with OK, over the designer tests' model
// with the sources' attributes (tests/designer_om/sources/const_model.h) and one attribute
// calculated by plain assignment for each atomic value type. The first byte chooses the attribute
// fed, so the kind of the dialog (a value of one of the atomic types, a picture, a script edited
// in a script editor that keeps the file's text as it is); the rest is the stored constant.
//
// Every input ends one of two ways: the Apply raises a clear error (a non-empty message), the
// constant stays as stored and the keeper holds the declaration it held before; or the constant
// is stored as the dialog showed it and a dialog opened on it again shows the same. A value or a
// script shows the stored text byte for byte; a picture shows the stored cell, or, when the bytes
// are no picture, nothing with the reader's error as its notice. The model is then put back as it
// was for the next input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/designer_om_module.h"
#include "designer_om/designer_om_services.h"
#include "designer_om/om_designer_model.h"
#include "designer_om/routes/value_sources.h"
#include "designer_om/sources/const_model.h"
#include "designer_om/sources/const_source_dialog.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/registry/registry.h"
#include "functionals/registry/func_manager.h"
#include "decl_record.h"
#include "fuzz_support.h"
#include "metadata/addr/om_addr.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/value_physics.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "runtime/omui/om_model.h"
#include "runtime/runtime_start.h"
#include "storage/base/vfs.h"
#include "support/engine_fixture.h"
#include "ui/controls/desktop.h"
#include "ui/dialogs/image_selector.h"
#include "ui/images/image.h"
#include "ui/trees/tree_items.h"

using namespace kr;

namespace {

// The script editor as the scenario designer gives it, reduced to what the dialog relies on: it
// opens the file, keeps its text as read and writes it back on apply.
class TPlainScriptPanel : public TKRPropPanelCustom {
 public:
  using TKRPropPanelCustom::TKRPropPanelCustom;
  void ApplyValues() override {
    TCellHolder cell(StringToCell(Text));
    Root->WriteFile(Path, cell.get());
  }
  TVFSRoot* Root = nullptr;
  std::string Path;
  std::string Text;
};

class TPlainScriptEditor : public TScriptTextEditor {
 public:
  explicit TPlainScriptEditor(plat::TComponent* owner) : Panel(new TPlainScriptPanel(owner)) {}
  TKRPropPanelCustom* Control() const override { return Panel; }
  void SetScriptRoot(TVFSRoot* root, plat::TObject*, const TOMTypeAddr*) override {
    Panel->Root = root;
  }
  void OpenScriptFile(const std::string& path) override {
    Panel->Path = path;
    TCellHolder cell = Panel->Root->ReadFile(path);
    Panel->Text = CellToString(cell.get());
  }
  TPlainScriptPanel* Panel;
};

TDesignerOMServices WithPlainScriptEditor() {
  TDesignerOMServices services = plat::ServicePart<TDesignerOMServices>();
  services.MakeScriptEditor = [](plat::TComponent* owner) -> std::unique_ptr<TScriptTextEditor> {
    return std::make_unique<TPlainScriptEditor>(owner);
  };
  return services;
}

// The atomic value types a constant is given for, each with a precision it takes: the logic and
// weekday enumerations, string, date, time, event, number and days.
struct TAtomType {
  std::int32_t IDT;
  std::int16_t Exactness;
};
constexpr TAtomType kAtomTypes[] = {{4, 0},  {7, 0},  {10, 0}, {11, 3},
                                    {12, 6}, {13, 6}, {15, 2}, {24, 0}};

// The engine up to the designer's module with the plain script editor, the window layer, the
// model with the facade open on it (no form store), for the whole run.
struct TSetting {
  TSetting()
      : Services(test::ComposeEngineUpTo(DesignerOMModule())),
        Editor(plat::EngineServices().With(WithPlainScriptEditor())) {
    plat::UseTestFont(true);
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                                   std::make_unique<plat::TManualClock>(1000));
    RegisterRuntimeClasses();
    const std::string folder = fuzz::ProcessPath("const_source");
    std::filesystem::create_directories(folder);
    if (!OpenRegistryFile(folder + "/kr.krr", 0)) std::abort();
    Model = std::make_unique<test::TOmModel>();
    Ids.ExtendOmModel(*Model, [this](TMetaConstructor& mc) {
      Const.ExtendConstModel(*Model, Ids.Cell, Ids.Goods);
      for (const TAtomType& type : kAtomTypes) {
        const std::string name = "Константа " + std::to_string(type.IDT);
        const std::int32_t ida = mc.CreateAttr(Model->Client, name, 0, type.Exactness, {}, 0, 0,
                                               0, "", PhysSingle, type.IDT)->IDA;
        mc.SetAttrFunc(Model->Client, ida, 2, "TInFunc_AnySimpleEqual");
        Atoms.push_back(ida);
      }
    });
    Model->keeper.Save(Model->Decl());
    OMGlobal().OpenWithStore(Model->mc.get(), 2, {}, {}, {});
    Desktop = new TKRDesktopPanel();
    Desktop->SetBounds(0, 0, 640, 480);
    Desktop->SetLayoutVisible(true);
    Desktop->ShowOnScreen();
    plat::Application().MainForm = Desktop;
    // Written and read back until the record stands.
    for (int round = 0; round < 2; ++round) Restore();
    Original = std::make_unique<fuzz::TDeclRecord>(Model->Decl());
    Record.reset(PackCellTree(Model->keeper.Record()));
    // Reading the record that stands gives the same declaration every time.
    Restore();
    if (!(fuzz::TDeclRecord(Model->Decl()) == *Original)) std::abort();
    // The attributes fed: each atomic type's, the interval, the list, the picture and the
    // script text (the first parameter of the script functional), then its second parameter.
    for (std::int32_t ida : Atoms) Targets.push_back({ida, 1});
    Targets.push_back({Const.Span, 1});
    Targets.push_back({Const.Scores, 1});
    Targets.push_back({Const.Photo, 1});
    Targets.push_back({Const.Scenario, 1});
    Targets.push_back({Const.Scenario, 2});
  }
  // The keeper's record becomes the declaration again: the record that stood is put back as it
  // was (no save) and the cancelled update reads it.
  void Restore() {
    if (Record) Model->keeper.SetRecord(Record.get());
    else Model->keeper.Save(Model->Decl());
    OMGlobal().BeginUpdate();
    OMGlobal().CancelUpdate();
  }

  struct TTarget {
    std::int32_t IDA, Param;
  };

  plat::TScopedEngineServices Services;
  plat::TScopedEngineServices Editor;
  std::unique_ptr<test::TOmModel> Model;
  test::TOmDesignerModel Ids;
  test::TConstModel Const;
  std::vector<std::int32_t> Atoms;
  std::vector<TTarget> Targets;
  fuzz::TTreeHolder Record;
  std::unique_ptr<fuzz::TDeclRecord> Original;
  TKRDesktopPanel* Desktop = nullptr;  // lives for the process
};

TSetting& Setting() {
  static TSetting* setting = new TSetting;  // lives for the process
  return *setting;
}

std::string StoredText(const TSocketAddr& socket) {
  auto loaded = TVSourceFunc::CreateFor(socket);
  return loaded->FuncProps().ParamCount() ? loaded->FuncProps().ParamAt(1) : std::string();
}

std::string CellBytes(PConstCell cell) {
  return cell ? std::string(reinterpret_cast<const char*>(cell), CellSize(cell)) : std::string();
}

// What a dialog shows of the constant: the picture's cell, the script editor's text or the
// memo's text.
std::string Shown(const TOMConstSourceDialog& dialog) {
  if (dialog.Kind() == cskImage) {
    std::unique_ptr<TKRImage> image = dialog.ImageSelector()->GetImage();
    if (!image || image->IsEmpty()) return std::string();
    TCellHolder cell = image->GetFrame(0)->SaveBitmapToCell();
    return CellBytes(cell.get());
  }
  if (TScriptTextEditor* editor = dialog.ScriptEditor())
    return static_cast<TPlainScriptPanel*>(editor->Control())->Text;
  return dialog.ValueMemo()->Text().Text();
}

std::unique_ptr<TOMConstSourceDialog> OpenDialog(TSetting& setting, TVSourceFunc& source) {
  auto dialog = std::make_unique<TOMConstSourceDialog>();
  dialog->SetParent(setting.Desktop);
  dialog->SetBounds(0, 0, 320, 240);
  dialog->SetSource(&source);
  dialog->LoadValues();
  return dialog;
}

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  Setting();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  TSetting& setting = Setting();
  const TSetting::TTarget target = setting.Targets[data[0] % setting.Targets.size()];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // The constant as a stored source holds it.
  auto made = TVSourceFunc::CreateNew(
      std::make_unique<TElemAddr>(setting.Model->Client, target.IDA, 0), target.Param, fkCalc);
  made->SetFunc(FuncManager().IndexOfClassName("TAtomConstSourceFunc", fmkSource));
  made->FuncProps().SetParam(1, bytes);
  OMGlobal().BeginUpdate();
  try {
    made->SaveSource();
  } catch (const std::exception& error) {
    OMGlobal().CancelUpdate();
    Check(*error.what() != 0);
    setting.Restore();
    Check(fuzz::TDeclRecord(setting.Model->Decl()) == *setting.Original);
    return 0;
  }
  OMGlobal().EndUpdate();
  const std::unique_ptr<TSocketAddr> socket = TSocketAddr::Copy(*made->SocketAddr());
  made.reset();
  const std::string stored = StoredText(*socket);
  Check(stored == bytes);  // the store keeps the constant byte for byte
  const fuzz::TDeclRecord before(*setting.Model->keeper.Load());

  {
    auto source = TVSourceFunc::CreateFor(*socket);
    auto dialog = OpenDialog(setting, *source);
    const bool picture = dialog->Kind() == cskImage;
    const std::string shown = Shown(*dialog);
    if (picture && stored.empty()) {
      Check(shown.empty() && dialog->Notice().empty());
    } else if (picture) {
      // A picture that could not be read shows nothing and says why.
      Check(shown.empty() != dialog->Notice().empty());
    } else {
      Check(shown == stored);
    }
    bool applied = true;
    try {
      dialog->ApplyValues();
    } catch (const std::exception& error) {
      applied = false;
      Check(*error.what() != 0);  // a refusal must say why
    }
    dialog.reset();
    Check(setting.Model->mc->AlterationDepth() == 0);
    if (!applied) {
      Check(StoredText(*socket) == stored);
      Check(fuzz::TDeclRecord(*setting.Model->keeper.Load()) == before);
    } else {
      // A source written again may have moved to another socket.
      Check(source->SocketAddr() != nullptr);
      const std::unique_ptr<TSocketAddr> now = TSocketAddr::Copy(*source->SocketAddr());
      const std::string saved = StoredText(*now);
      Check(saved == shown);
      auto reloaded = TVSourceFunc::CreateFor(*now);
      auto again = OpenDialog(setting, *reloaded);
      Check(Shown(*again) == saved);
      Check(again->Notice().empty());
    }
  }
  setting.Restore();
  Check(fuzz::TDeclRecord(setting.Model->Decl()) == *setting.Original);
  return 0;
}
