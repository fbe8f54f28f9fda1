/*
 * Edits the fixed value that a constant source feeds to one parameter, as plain text, a picture or
 * a script. The first load settles the kind from the parameter's type and caption, names the
 * dialog after it, and fills the one editor that fits. On OK the active editor is turned back into
 * text, parsed as the constant's parameter 1 and saved inside a single object-model update. The
 * source wrapper is borrowed and has to be set before that first load, because the kind is not
 * decided again.
 */
#include "designer_om/sources/const_source_dialog.h"

#include <exception>
#include <utility>

#include "data/facade/om_global.h"
#include "data/session/file_store_root.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "designer_om/designer_om_services.h"
#include "foundation/cells/cell.h"
#include "foundation/text/string_tools.h"
#include "functionals/core/func_kinds.h"
#include "functionals/core/source_funcs.h"
#include "functionals/registry/func_manager.h"
#include "metadata/addr/om_addr.h"
#include "metadata/entities/virtual_meta_funcs.h"
#include "metadata/model/decl_type.h"
#include "platform/engine_services.h"
#include "runtime/omui/image_type.h"
#include "script/script_root.h"
#include "storage/base/vfs.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/image_selector.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/images/image.h"
#include "ui/trees/combo_box.h"

namespace kr {

namespace {

constexpr const char* kScriptParamExpr = "(?i)скрипт|script";
constexpr const char* kScriptDrive = "local";
constexpr const char* kOmDrive = "om";

// The text of a cell, header included, byte for byte.
std::string CellBytes(PConstCell cell) {
  // The size is asked of the cell itself, so null is answered first; it gives the same empty text
  // as no picture.
  if (!cell) return std::string();
  return std::string(reinterpret_cast<const char*>(cell), CellSize(cell));
}

}  // namespace

TOMConstSourceDialog::TOMConstSourceDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  if (TKRTextContainer* text = GetCaption()) text->SetText("Константа");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("const");
  KeepState = true;

  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FImage = LayoutAddCaptioned<TKRImageSelector>("Изображение", ckTop);
  FValue = LayoutAddMemo(true, "Значение константы", ckTop);
  FScriptHost = LayoutAddCaptioned<TKRPanel>("Скрипт", ckTop);
  // Compact starting heights: the dialog edits one value and grows with its window.
  FImage->SetLayoutHeight(72);
  FValue->SetLayoutHeight(48);
  FScriptHost->SetLayoutHeight(80);
  // The push and pop bracket the nested row: the two combo boxes stand side by side, and the outer
  // vertical layout is restored afterwards.
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, 10);
  FElement = LayoutAddComboBox("Элемент", ckTop, nullptr);
  FComplex = LayoutAddComboBox("Комплекс", ckTop, nullptr);
  LayoutPop();
  // The picture and the script show once the kind is known; until then the value alone keeps
  // the dialog small.
  for (TKRCustomPanel* control : {static_cast<TKRCustomPanel*>(FImage),
                                  static_cast<TKRCustomPanel*>(FScriptHost)}) {
    control->SetVisible(false);
    // The caption is a control of its own, so hiding only the field would leave its label on the
    // form. The same pairing recurs wherever visibility changes below.
    if (auto* caption = GetCaptionLabel(control)) caption->SetVisible(false);
  }
}

// The resets follow the reverse of the members' declaration order, spelled out so that the
// teardown does not hang on how the class lists them.
TOMConstSourceDialog::~TOMConstSourceDialog() {
  BeforeDestruction();
  // The editor works on the root and the context; the root on the drives.
  FScript.reset();
  FRoot.reset();
  FLocal.reset();
  FContext.reset();
}

// --- First show ------------------------------------------------------------------------------

void TOMConstSourceDialog::DecideKind() {
  // Defaults come first, so a missing source or incoming functional leaves a plain value with no
  // shapes, and both combo boxes stay empty.
  FKind = cskValue;
  FShapes = 0;
  if (!FSource) return;
  std::unique_ptr<TFuncPnt> point = FSource->CreateFuncPnt();
  TIncomingFunc* func = FSource->InFunc();
  if (!func) return;
  const int param = FSource->ParamIndex();
  FShapes = func->GetParamShapes(param, *point);
  // The type is tested before the caption: an image-typed parameter captioned "Script" is still
  // edited as a picture.
  if (IsImageType(func->GetParamType(param, *point))) {
    FKind = cskImage;
    return;
  }
  const TInParam* decl = func->GetParamDecl(param);
  if (decl && RegExprMatches(decl->Caption, kScriptParamExpr)) FKind = cskScript;
}

void TOMConstSourceDialog::LoadValues() {
  // FKind starts at -1, so a value of 0 or more means the controls were already filled; a repeated
  // load must not overwrite what the user has typed.
  if (FKind >= 0) {
    TKRPropDialog::LoadValues();
    return;
  }
  DecideKind();
  static constexpr const char* kNames[] = {"TOMConstSourceDialog", "TOMConstSourceImageDialog",
                                           "TOMConstSourceScriptDialog"};
  // The name has to be set before the inherited load, since the bounds are kept under it. FKind
  // indexes the table directly, so the order of the names must match the csk constants 0, 1 and 2.
  SetName(kNames[FKind]);
  TKRPropDialog::LoadValues();

  const TFuncProps* props = FSource ? &FSource->FuncProps() : nullptr;
  const std::string text = props && props->ParamCount() >= 1 ? props->ParamAt(1) : std::string();
  FImage->SetVisible(FKind == cskImage);
  if (auto* caption = GetCaptionLabel(FImage)) caption->SetVisible(FKind == cskImage);
  if (FKind == cskImage) {
    FValue->SetVisible(false);
    if (auto* caption = GetCaptionLabel(FValue)) caption->SetVisible(false);
    ShowImage(text);
  } else if (FKind == cskScript) {
    ShowScript(text);
  } else {
    ShowValue(text);
  }
  // The editor is tested, not the kind: ShowScript may have fallen back to the memo, and then the
  // host panel stays hidden although the kind is 2.
  const bool script = FScript != nullptr;
  FScriptHost->SetVisible(script);
  if (auto* caption = GetCaptionLabel(FScriptHost)) caption->SetVisible(script);
  FillShapes();
}

void TOMConstSourceDialog::ShowValue(const std::string& text) {
  FValue->SetVisible(true);
  if (auto* caption = GetCaptionLabel(FValue)) caption->SetVisible(true);
  FValue->SetTextSilently(text);
}

void TOMConstSourceDialog::ShowImage(const std::string& text) {
  FNotice.clear();
  FImage->SetImage(nullptr);
  // An empty constant is simply no picture, so it raises no notice.
  if (text.empty()) return;
  // Stored bytes that hold no readable bitmap cell leave the selector empty: the modeller sees
  // why and may pick another picture; nothing is written unless OK is pressed.
  try {
    TCellHolder cell(ReadCellFromBytes(text.data(), text.size()));
    TKRImage image;
    image.AddFrame()->LoadFromCell(cell.get());
    FImage->SetImage(&image);
  } catch (const std::exception& error) {
    FImage->SetImage(nullptr);
    FNotice = error.what();
    ShowWarningNotice(FNotice, "Константа");
  }
}

void TOMConstSourceDialog::ShowScript(const std::string& text) {
  const auto& make = plat::ServicePart<TDesignerOMServices>().MakeScriptEditor;
  if (!make) return ShowValue(text);
  FContext = CreateAttrScriptRoot();
  FLocal = std::make_unique<TVFSLocal>();
  FRoot = std::make_unique<TVFSRoot>();
  FRoot->AddDrive(kScriptDrive, FLocal.get());
  // The "om" drive is added only when a started engine has a store; the script itself lives on the
  // "local" drive and opens without it.
  if (TTransactionEngine* engine = GetStartedTransactionEngine()) {
    if (TVFSLocal* om = engine->VFSLocal()) FRoot->AddDrive(kOmDrive, om);
  }
  FScript = make(this);
  // Dropping an editor that has no control keeps FScript as the single sign of script editing,
  // which LoadValues and ApplyValues both rely on.
  if (!FScript || !FScript->Control()) {
    FScript.reset();
    return ShowValue(text);
  }
  FValue->SetVisible(false);
  if (auto* caption = GetCaptionLabel(FValue)) caption->SetVisible(false);
  TCellHolder cell(StringToCell(text));
  // The file has to exist on the drive before OpenScriptFile asks for it at the end.
  FRoot->WriteFile(kConstScriptFile, cell.get());
  FScript->Control()->SetParent(FScriptHost);
  FScript->Control()->SetAlignClient(true);
  const TOMTypeAddr classAddr(FSource ? FSource->ElemAddr()->IDT : 0);
  FScript->SetScriptRoot(FRoot.get(), FContext.get(), &classAddr);
  FScript->Control()->LoadValues();
  FScript->OpenScriptFile(kConstScriptFile);
}

void TOMConstSourceDialog::FillShapes() {
  // Each flag bit adds one entry. With FShapes = 56 (32 + 16 + 8) the first box offers both
  // entries and the second only "Простой".
  FElement->Clear();
  if (FShapes & 32) FElement->AddItem("Одиночный", "attr_store_mode#0", 0);
  if (FShapes & 16) FElement->AddItem("Список", "attr_store_mode#2", 1);
  FComplex->Clear();
  if (FShapes & 8) FComplex->AddItem("Простой", std::string(), 0);
  if (FShapes & 4) FComplex->AddItem("Интервальный", std::string(), 1);
  for (TKRComboBox* combo : {FElement, FComplex})
    if (combo->GetItems()->Count() > 0) combo->SetItemIndex(0);
}

// --- OK --------------------------------------------------------------------------------------

std::string TOMConstSourceDialog::ImageText() const {
  std::unique_ptr<TKRImage> image = FImage->GetImage();
  if (!image || image->IsEmpty()) return std::string();
  // Only the base picture is kept: overlays have no place in a bitmap cell.
  TCellHolder cell = image->GetFrame(0)->SaveBitmapToCell();
  return CellBytes(cell.get());
}

std::string TOMConstSourceDialog::ScriptText() const {
  // This reads the file, not the editor, so the editor must have applied its edits first, as
  // ApplyValues makes it do.
  TCellHolder cell = FRoot->ReadFile(kConstScriptFile);
  return CellToString(cell.get());
}

void TOMConstSourceDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  if (!FSource) return;
  if (FScript) FScript->Control()->ApplyValues();
  TOMGlobal& global = OMGlobal();
  global.BeginUpdate();
  try {
    std::string text;
    // A script parameter without an editor falls through to the memo, where ShowScript put its
    // text.
    if (FKind == cskImage)
      text = ImageText();
    else if (FScript)
      text = ScriptText();
    else
      text = FValue->Text().Text();
    TFuncProps& props = FSource->FuncProps();
    // The function is replaced only when the source is not yet an atom constant; one that already
    // is keeps its function and gets just a new parameter.
    if (props.Key != kKeySourceFuncAtomConst)
      FSource->SetFunc(FuncManager().IndexOfClassName(kKeySourceFuncAtomConst, fmkSource));
    // The text passes through a typed value, so the parameter stores the value's own spelling of
    // it. If SetText throws, neither SetParam nor SaveSource is reached.
    const std::unique_ptr<TAtomValue> value = TAtomConstSourceFunc().CreateParamValue(1);
    value->SetText(text);
    props.SetParam(1, value->GetText());
    FSource->SaveSource();
  } catch (...) {
    // Each BeginUpdate is closed exactly once, here or by EndUpdate, and the rethrow lets the
    // caller learn that OK failed.
    global.CancelUpdate();
    throw;
  }
  global.EndUpdate();
}

}  // namespace kr
