// The constant source dialog: edits a constant value source (a function source of the class
// TAtomConstSourceFunc) that feeds one parameter of an attribute's incoming functional with a
// fixed value. The parameter fed decides the kind, once, on the first show:
//   0 value   the constant's text in a memo;
//   1 image   the picture of an image-typed parameter, kept in the text as the bitmap's whole
//             cell, header included, byte for byte;
//   2 script  a parameter whose name holds "скрипт" or "script" (any case): the text in the
//             script editor, as the file "local:\main.krl" of an in-memory drive; without a
//             script editor in the services the text is edited in the memo as for kind 0.
// Each kind keeps its own bounds ("TOMConstSourceDialog", "TOMConstSourceImageDialog",
// "TOMConstSourceScriptDialog"). "Элемент" and "Комплекс" show the value shapes the parameter
// accepts; they are not applied.
//
// The constant is stored data: a picture whose bytes are no readable bitmap cell opens with an
// empty selector and the reader's error as a notice (Notice()). Nothing is written before OK;
// OK writes the source in one object-model update, which a refusal cancels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/base/components_services.h"
#include "designer_om/routes/value_sources.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TContext;
class TKRComboBox;
class TKRImageSelector;
class TKRMemo;
class TKRPanel;
class TVFSLocal;
class TVFSRoot;

inline constexpr int cskValue = 0;
inline constexpr int cskImage = 1;
inline constexpr int cskScript = 2;

inline constexpr const char* kConstScriptFile = "local:\\main.krl";

class TOMConstSourceDialog : public TKRPropDialog {
 public:
  explicit TOMConstSourceDialog(plat::TComponent* owner = nullptr);
  ~TOMConstSourceDialog() override;

  // The wrapper edited (not owned); set before the dialog is shown.
  TVSourceFunc* Source() const { return FSource; }
  void SetSource(TVSourceFunc* source) { FSource = source; }

  // First show: the kind, the stored bounds of that kind and the controls.
  void LoadValues() override;
  // OK: the text of the kind parsed into the constant and the source saved.
  void ApplyValues() override;

  // -1 before the first show.
  int Kind() const { return FKind; }
  // The accepted shape flags of the parameter (32 single, 16 list, 8 simple, 4 interval).
  std::uint8_t ShapeFlags() const { return FShapes; }
  // The reader's error of a stored picture that could not be shown; empty when none.
  const std::string& Notice() const { return FNotice; }

  TKRImageSelector* ImageSelector() const { return FImage; }
  TKRMemo* ValueMemo() const { return FValue; }
  // Nil unless the kind is 2 and the services give an editor.
  TScriptTextEditor* ScriptEditor() const { return FScript.get(); }
  TKRComboBox* ElementCombo() const { return FElement; }
  TKRComboBox* ComplexCombo() const { return FComplex; }
  // The script files; nil unless the editor is used.
  TVFSRoot* FileStore() const { return FRoot.get(); }

 private:
  void DecideKind();
  void ShowValue(const std::string& text);
  void ShowImage(const std::string& text);
  void ShowScript(const std::string& text);
  void FillShapes();
  std::string ImageText() const;
  std::string ScriptText() const;

  TVSourceFunc* FSource = nullptr;
  TKRImageSelector* FImage = nullptr;
  TKRMemo* FValue = nullptr;
  TKRPanel* FScriptHost = nullptr;
  TKRComboBox* FElement = nullptr;
  TKRComboBox* FComplex = nullptr;
  int FKind = -1;
  std::uint8_t FShapes = 0;
  std::string FNotice;
  // The script's context, files and editor: made on the first show of kind 2, freed with the
  // dialog (editor first: it works on the root, which works on the drives).
  std::unique_ptr<TContext> FContext;
  std::unique_ptr<TVFSLocal> FLocal;
  std::unique_ptr<TVFSRoot> FRoot;
  std::unique_ptr<TScriptTextEditor> FScript;
};

}  // namespace kr
