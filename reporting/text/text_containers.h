// The containers of text reports: the XML container wraps what its children write in a tag whose
// name and attributes come from its data (a string formula), may put the tag and every content
// line on lines of their own with an indent, and may drop itself when the content is empty; the
// logical container writes what its children write only while its logical data holds. Both
// print their children into a temporary context first, so the children's other doings (lists
// fetching rows, files named, pictures saved) happen either way.
//
// Stored: the XML container's five settings as named values of its entity record, only when
// they differ from the default (a missing key leaves the default):
//   "Ident"            STR, default two blanks: the indent of content lines in multiline mode
//   "FirstTagEnabled"  BOOL (-1 true), default true: the opening tag is written
//   "LastTagEnabled"   BOOL, default true: the closing tag is written
//   "Multiline"        BOOL, default false
//   "SkipEmpty"        BOOL, default false: nothing at all for empty content
#pragma once

#include <string>
#include <vector>

#include "components/data/data_field.h"
#include "platform/published.h"
#include "reporting/text/text_page.h"

namespace kr {

class TKRCheckBox;
class TKREdit;

inline constexpr const char* kXMLTagEditChange = "Изменение заголовка XML контейнера";

// The lines of a collected text: CR LF, LF and CR each end a line; a break at the very end adds
// no empty line.
std::vector<std::string> SplitReportLines(const std::string& text);

class TRepTextXMLContainer : public TEditableDataFieldCustom, public IRepTextPrintable {
 public:
  KR_CLASS(TRepTextXMLContainer, TEditableDataFieldCustom)

  explicit TRepTextXMLContainer(plat::TComponent* owner = nullptr);
  // The children go first (the block's realignment held meanwhile), then the block.
  ~TRepTextXMLContainer() override;

  TRepTextXMLContCtl* Control() const { return FControl; }
  const std::string& Ident() const { return FIdent; }
  void SetIdent(const std::string& value) { FIdent = value; }
  bool FirstTagEnabled() const { return FFirstTagEnabled; }
  void SetFirstTagEnabled(bool value) { FFirstTagEnabled = value; }
  bool LastTagEnabled() const { return FLastTagEnabled; }
  void SetLastTagEnabled(bool value) { FLastTagEnabled = value; }
  bool SkipEmpty() const { return FSkipEmpty; }
  void SetSkipEmpty(bool value) { FSkipEmpty = value; }
  bool Multiline() const { return FMultiline; }
  // A differing value is stored and handed to the block without the block echoing it back.
  void SetMultiline(bool value);

  // The tag edited on the canvas: the design change recorded, the data part a formula part
  // whose formula is the text escaped and quoted (a string constant), the display updated.
  void SetTagText(const std::string& text);
  // The tag shown: "<tag>", the tag being the formula's string without its quotes and escapes,
  // the part's display name for another part, "XML" without one.
  void UpdateCaption();
  // The tag the display shows (empty before the view).
  std::string TagText() const;

  void Print(TRTPrintContextCustom& context) override;

  bool AcceptsValueType(const TDPValueType& value) const override;
  bool CanPlaceIn(TCustomScenarioEntity* container) const override;
  int GetItemKind() const override { return kTextLineItemKind; }
  std::string GetKindCaption() override { return "XML контейнер"; }
  std::string ClassCaption() const override { return "XML контейнер"; }
  std::string ClassImageName() const override { return "object::::create_child_class"; }
  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  void BindDataPart() override;
  void UpdateLabel() override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

  static const plat::TFieldTable& SettingFields();

 private:
  void FreeControl();
  std::string TagFromPart() const;

  std::string FIdent = "  ";
  bool FFirstTagEnabled = true;
  bool FLastTagEnabled = true;
  bool FMultiline = false;
  bool FSkipEmpty = false;
  bool FSettingControl = false;
  TRepTextXMLContCtl* FControl = nullptr;
  TRepElemMover* FMover = nullptr;  // owned as a component of the container
};

class TRepTextBoolContainer : public TEditableDataFieldCustom, public IRepTextPrintable {
 public:
  KR_CLASS(TRepTextBoolContainer, TEditableDataFieldCustom)

  explicit TRepTextBoolContainer(plat::TComponent* owner = nullptr);
  ~TRepTextBoolContainer() override;

  TRepTextContainerCtl* Control() const { return FControl; }
  // Hint "Контейнер по условию"; header the part's display name, or "Логический контейнер".
  void UpdateCaption();

  // The children into a temporary context always; the text kept only while the condition holds
  // (no data part, or a logical value that is true). A value of another class than logic raises
  // the invalid-cast error.
  void Print(TRTPrintContextCustom& context) override;

  // Logical values only.
  bool AcceptsValueType(const TDPValueType& value) const override;
  bool CanPlaceIn(TCustomScenarioEntity* container) const override;
  int GetItemKind() const override { return kTextLineItemKind; }
  std::string GetKindCaption() override { return "Контейнер по условию"; }
  std::string ClassCaption() const override { return "Контейнер по условию"; }
  std::string ClassImageName() const override { return "object::::question2"; }
  int GetCaptionMode() const override { return 0; }
  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  void BindDataPart() override;
  void BindDataSource(TScenarioDataSource* oldSource) override;
  void UpdateLabel() override;

 private:
  void FreeControl();

  TRepTextContainerCtl* FControl = nullptr;
  TRepElemMover* FMover = nullptr;
};

// "XML контейнер": the two tag switches, the empty switch, multiline and the indent.
class TRepTextXMLContainerPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TRepTextXMLContainerPropPanel)
  explicit TRepTextXMLContainerPropPanel(plat::TComponent* owner = nullptr);

  TKRCheckBox* FirstTagCheck() const { return FFirstTag; }
  TKRCheckBox* LastTagCheck() const { return FLastTag; }
  TKRCheckBox* SkipEmptyCheck() const { return FSkipEmpty; }
  TKRCheckBox* MultilineCheck() const { return FMultiline; }
  TKREdit* IdentEdit() const { return FIdent; }

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TKRCheckBox* FFirstTag = nullptr;  // children of the panel
  TKRCheckBox* FLastTag = nullptr;
  TKRCheckBox* FSkipEmpty = nullptr;
  TKRCheckBox* FMultiline = nullptr;
  TKREdit* FIdent = nullptr;
};

// Both containers in the entity and data-field class lists, the panel in the global class list
// (repeatable).
void RegisterTextContainerClasses();

}  // namespace kr
