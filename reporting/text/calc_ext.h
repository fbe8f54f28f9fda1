// The extended calculator data part: its value is computed by a script for every row of its data
// source. The script travels to the server half with the data source's requests (in an attribute
// selection context without an attribute); the server runs it for every row it delivers and
// sends the result along with the row, so the client only reads the computed value from the row.
// The client never runs the script itself.
//
// Stored record, after the part base's: "Script" STR, written only when not empty.
#pragma once

#include <memory>
#include <string>

#include "components/data/data_part.h"
#include "components/data/data_part_panels.h"
#include "platform/published.h"

namespace kr {

class TAttrSelectionContext;
class TScriptTextEditor;
class TVFSLocal;
class TVFSRoot;

class TDPCalcExt : public TCustomDataPart {
 public:
  KR_CLASS(TDPCalcExt, TCustomDataPart)

  explicit TDPCalcExt(plat::TComponent* owner = nullptr);
  ~TDPCalcExt() override;

  const std::string& Script() const { return FScript; }
  // A different text is stored and handed to the context, which then goes to the server with the
  // data source's next request.
  void SetScript(const std::string& text);
  // Nil while the part has no data source.
  TAttrSelectionContext* Context() const { return FContext.get(); }

  bool IsEditable() override { return false; }
  // An empty holder: no value until the first recalculation.
  std::unique_ptr<TCustomVal> CreateVal() override;
  // The value the server computed for the current row (or the part's row).
  void Recalculate() override;
  std::string GetValueText() override;
  // The script on one line, at most 100 characters.
  std::string GetDisplayName() override;
  std::string GetCaption() override;
  std::string ClassCaption() const override;
  std::string GetDescription() override;
  TClass GetPropPanelClass() override;
  // The base, then a new context on the new source carrying the script.
  void BindDataSource(TClDataSource* oldSource) override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

 private:
  void SourceChanged(TObject* sender, std::intptr_t parameter);

  std::string FScript;
  std::unique_ptr<TAttrSelectionContext> FContext;
};

// The edit check box hidden, and the script editor with the script as "local:\main.krl".
class TDPCalcExtPropPanel : public TDataPartPropPanel {
 public:
  KR_CLASS(TDPCalcExtPropPanel, TDataPartPropPanel)

  explicit TDPCalcExtPropPanel(plat::TComponent* owner = nullptr);
  // The editor's script context and the in-memory files go with the panel.
  ~TDPCalcExtPropPanel() override;

  TDPCalcExt* CalcPart() const;
  // Nil when no script editor is installed.
  TScriptTextEditor* Editor() const { return FEditor.get(); }
  TVFSRoot* FileRoot() const { return FRoot; }

  void LoadValues() override;
  void ApplyValues() override;

 private:
  std::unique_ptr<TScriptTextEditor> FEditor;
  std::unique_ptr<TObject> FContext;  // the file-store script context
  std::unique_ptr<TVFSLocal> FFiles;
  TVFSRoot* FRoot = nullptr;          // owned by the context
};

// Registers the part in the data-part class list and its panel in the stored class list
// (repeatable).
void RegisterCalcExtClasses();

}  // namespace kr
