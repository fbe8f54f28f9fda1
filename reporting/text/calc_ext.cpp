/*
 * Implements a data part whose value is read from its data source's rows, and the property panel
 * that edits the script behind it. The script text lives in the part; a selection context made for
 * the bound source carries it to the source, and a change signal from that source sends the part
 * through its value notification. The panel edits a copy of the text in an in-memory file and
 * hands it back to the part when values are applied. Both classes depend on teardown order,
 * because contexts, editor and files refer to one another.
 */
#include "reporting/text/calc_ext.h"

#include <mutex>
#include <utility>

#include "components/base/components_services.h"
#include "components/buttons/script_button.h"
#include "data/values/value_tree.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/cells/cell.h"
#include "foundation/containers/class_list.h"
#include "foundation/containers/signals.h"
#include "foundation/text/string_tools.h"
#include "platform/engine_services.h"
#include "storage/base/component_saver.h"
#include "storage/base/vfs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {

namespace {

constexpr const char* kScriptKey = "Script";
constexpr int kDisplayNameLength = 100;
constexpr int kShortenAtEnd = 2;

// Drops CR LF pairs without putting a space in their place, so "a", CR LF, "b" becomes "ab". A
// lone CR or a lone LF is kept.
std::string RemoveLineBreaks(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    result += text[i];
  }
  return result;
}

}  // namespace

// --- TDPCalcExt ----------------------------------------------------------------------------------

TDPCalcExt::TDPCalcExt(plat::TComponent* owner) : TCustomDataPart(owner) {}

TDPCalcExt::~TDPCalcExt() {
  if (TSignalConnections* connections = GetConnections()) {
    connections->DisconnectMethod(SignalHandler<&TDPCalcExt::SourceChanged>(this));
  }
  FContext.reset();
}

// Without a context the text just waits in the field; BindDataSource passes it on when a source
// arrives.
void TDPCalcExt::SetScript(const std::string& text) {
  if (text == FScript) return;
  FScript = text;
  if (FContext) FContext->SetScript(FScript);
}

std::unique_ptr<TCustomVal> TDPCalcExt::CreateVal() { return std::make_unique<TAtomVal>(); }

void TDPCalcExt::Recalculate() {
  TCustomDataPart::Recalculate();
  TClDataSource* source = DataSource();
  auto* holder = dynamic_cast<TAtomVal*>(Val());
  if (!holder) return;
  // Both are needed to read a row; without them an earlier result is cleared so that it does not
  // linger.
  if (!source || !FContext) {
    TCustomVal::Clear(holder);
    return;
  }
  try {
    if (IsCurrentRow()) {
      source->ReadCurrentAtomValue(*FContext, *holder);
    } else {
      source->ReadRowAtomValue(*FContext, Row(), *holder);
    }
  } catch (const std::exception&) {
    // A row the selection does not hold (or not yet with the script's column) has no value.
    TCustomVal::Clear(holder);
  }
}

std::string TDPCalcExt::GetValueText() { return TCustomVal::GetText(GetVal()); }

std::string TDPCalcExt::GetDisplayName() {
  return ShortenText(RemoveLineBreaks(FScript), kDisplayNameLength, kShortenAtEnd);
}

std::string TDPCalcExt::GetCaption() { return "Расширенный вычислитель"; }
std::string TDPCalcExt::ClassCaption() const { return "Расширенный вычислитель"; }
std::string TDPCalcExt::GetDescription() {
  return "Позволяет вычислять значение с помощью скриптов";
}
TClass TDPCalcExt::GetPropPanelClass() { return &TDPCalcExtPropPanel::ClassInfo(); }

void TDPCalcExt::SourceChanged(TObject*, std::intptr_t) { NotifyValueChanged(); }

void TDPCalcExt::BindDataSource(TClDataSource* oldSource) {
  TCustomDataPart::BindDataSource(oldSource);
  // The context was built on the old source and must not outlive the change of source.
  if (oldSource) FContext.reset();
  TSignalConnections* connections = GetConnections();
  // Disconnected before connecting again, so binding twice to one source does not leave two
  // handlers that notify twice.
  if (connections) connections->DisconnectMethod(SignalHandler<&TDPCalcExt::SourceChanged>(this));
  TClDataSource* source = DataSource();
  if (!source) {
    FContext.reset();
    return;
  }
  FContext = std::make_unique<TAttrSelectionContext>(source, nullptr);
  FContext->SetScript(FScript);
  if (connections) {
    connections->Connect(source->ChangeSignal(), SignalHandler<&TDPCalcExt::SourceChanged>(this));
  }
}

void TDPCalcExt::SaveToMaker(TObjMaker& maker) {
  TCustomDataPart::SaveToMaker(maker);
  // An empty script writes no key, and LoadFromMaker reads a missing key back as an empty script.
  if (FScript.empty()) return;
  TComponentSaver saver(&maker);
  saver.WriteValue(kScriptKey, StringToCell(FScript));
}

void TDPCalcExt::LoadFromMaker(TObjMaker& maker) {
  PCell cell = FindKeyedValue(maker, kScriptKey);
  std::string script;
  // A cell of another kind counts as no script. The empty text then replaces whatever the part
  // held before.
  if (cell && CellKind(cell) == kCellStr) script = CellToString(cell);
  TCustomDataPart::LoadFromMaker(maker);
  // The context, when there is one, receives the text when the source is bound again.
  FScript = std::move(script);
}

// --- TDPCalcExtPropPanel -------------------------------------------------------------------------

TDPCalcExtPropPanel::TDPCalcExtPropPanel(plat::TComponent* owner) : TDataPartPropPanel(owner) {
  SetEditBoxVisible(false);
  TLayoutSaver saver;
  SetCurrentLayout(OwnLayout());
  // The editor comes from a service that may not be installed; the panel then works without one.
  if (const auto& make = plat::ServicePart<TComponentsServices>().MakeScriptEditor) {
    FEditor = make(this);
    if (FEditor && FEditor->Control()) {
      auto* host = LayoutAddControl<TKRPanel>();
      FEditor->Control()->SetParent(host);
      FEditor->Control()->SetAlignClient(true);
    } else {
      // An editor without a control is dropped, so a non-null FEditor means its control exists.
      // LoadValues and ApplyValues use the control without checking it.
      FEditor.reset();
    }
  }
}

TDPCalcExtPropPanel::~TDPCalcExtPropPanel() {
  // The editor lets go of the root and the context before they are destroyed. The context owns the
  // root and uses the files as its drive, so it goes before the files.
  if (FEditor) FEditor->SetScriptRoot(nullptr, nullptr, nullptr);
  FContext.reset();
  FRoot = nullptr;
  FFiles.reset();
}

TDPCalcExt* TDPCalcExtPropPanel::CalcPart() const {
  return dynamic_cast<TDPCalcExt*>(DataPart());
}

void TDPCalcExtPropPanel::LoadValues() {
  TDataPartPropPanel::LoadValues();
  TDPCalcExt* part = CalcPart();
  if (!part) return;
  // A fresh script context and in-memory files: the previous ones go in that order, the context
  // holding the files as its drive.
  if (FEditor) FEditor->SetScriptRoot(nullptr, nullptr, nullptr);
  FContext.reset();
  FRoot = nullptr;
  FFiles = std::make_unique<TVFSLocal>();
  TCellHolder text(StringToCell(part->Script()));
  FFiles->WriteFile(kScriptFileName, text.get());
  // The call also sets FRoot, which belongs to the returned context and is valid only as long as
  // that context.
  FContext = CreateLocalScriptContext(*FFiles, kScriptDriveName, FRoot);
  // The file is written even when there is no editor, so ApplyValues can read the same text back
  // and leave the script unchanged.
  if (!FEditor || !FRoot) return;
  TClDataSource* source = part->DataSource();
  FEditor->SetScriptRoot(FRoot, FContext.get(),
                         source ? static_cast<TCustomDataSource*>(source)->GetClassAddr()
                                : nullptr);
  FEditor->Control()->LoadValues();
  FEditor->OpenScriptFile(kScriptFilePath);
}

void TDPCalcExtPropPanel::ApplyValues() {
  TDataPartPropPanel::ApplyValues();
  TDPCalcExt* part = CalcPart();
  // A null root means no script was loaded into the panel, so the part's script is left alone.
  if (!part || !FRoot) return;
  // The editor's control applies its edits first; the file read below is expected to hold them.
  if (FEditor) FEditor->Control()->ApplyValues();
  std::string script;
  // A file that is missing or does not hold a string gives an empty script, which clears the
  // part's own.
  if (FRoot->FileExists(kScriptFilePath)) {
    TCellHolder cell = FRoot->ReadFile(kScriptFilePath);
    if (CellKind(cell.get()) == kCellStr) script = CellToString(cell.get());
  }
  part->SetScript(script);
  part->NotifyCaptionChanged();
}

void RegisterCalcExtClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    TClassList& parts = DataPartClassList();
    if (!parts.Contains(&TDPCalcExt::ClassInfo())) parts.RegisterClass(&TDPCalcExt::ClassInfo());
    StoredClassList().RegisterClass(&TDPCalcExtPropPanel::ClassInfo());
  });
}

}  // namespace kr
