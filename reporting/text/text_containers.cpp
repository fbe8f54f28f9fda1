/*
 * Implements two report blocks that decide at print time what becomes of their children's output,
 * together with the tag block's settings panel and the registration of all three classes. Printing
 * first reads the data part, then runs the children into a TTempContext, and last writes the
 * collected text to the caller's context, whole or line by line. On the canvas a container has a
 * control and a mover, made in CreateView and released through FreeControl by both DestroyView and
 * the destructor. Captions follow the data part: they are refreshed when it, the label or the
 * links change, but not while the entity is loading.
 */
#include "reporting/text/text_containers.h"

#include <mutex>
#include <utility>

#include "components/parts/calc_part.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "foundation/containers/class_list.h"
#include "foundation/text/string_tools.h"
#include "platform/format.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/session/client_session.h"
#include "storage/base/atom_value_base.h"
#include "storage/base/component_saver.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {

namespace {

// Frees the entity's children while the block's realignment is held.
void FreeChildrenHeld(TScenarioEntity& entity, TKRReportItem* block) {
  // The block is null when no view exists; the children are then freed without any hold.
  if (block) block->BeginUpdate();
  entity.FreeChildren();
  if (block) {
    // Cleared before EndUpdate, so that ending the hold does not start a realignment left over
    // from the children's removal. Both callers free the block right afterwards.
    block->SetRealignPending(false);
    block->EndUpdate();
  }
}

// The formula's string without one leading and one trailing quote, escapes undone.
std::string FormulaString(const std::string& formula) {
  // Each quote is tested on its own, so text without quotes passes through whole. The second
  // emptiness test matters for a lone quote: the first step leaves nothing, and back() must not be
  // called on an empty view.
  std::string_view text = formula;
  if (!text.empty() && text.front() == '"') text.remove_prefix(1);
  if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return UnescapeBackslashHex(text);
}

// The indent is stored only when it is not the default two blanks.
bool IdentStored(const TRepTextXMLContainer& container) { return container.Ident() != "  "; }

}  // namespace

// Traced on "a", CR LF, CR LF, "b": the result is "a", an empty line and "b". Empty text gives no
// lines at all, while a single break gives one empty line.
std::vector<std::string> SplitReportLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // Skips the LF of a CR LF pair; otherwise it would count as a second break and add an empty
    // line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Takes the last line when no break ends it. After a closing break start equals the size, and
  // nothing is added.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// --- TRepTextXMLContainer ----------------------------------------------------------------------

TRepTextXMLContainer::TRepTextXMLContainer(plat::TComponent* owner)
    : TEditableDataFieldCustom(owner) {}

// The children must go while the control still exists, because the hold is placed on it. FControl
// may also be null here, when no view was made.
TRepTextXMLContainer::~TRepTextXMLContainer() {
  FreeChildrenHeld(*this, FControl);
  FreeControl();
}

void TRepTextXMLContainer::FreeControl() {
  FreeMovedTextControl(*this, FMover, FControl);
}

// One table, built on the first call, serves both saving and loading. The quoted names are the
// storage keys, so renaming one leaves values stored under the old name unread. Multiline alone
// names a setter, so a control that already exists follows the loaded value.
const plat::TFieldTable& TRepTextXMLContainer::SettingFields() {
  static const plat::TFieldInfo own[] = {
      plat::TextField<&TRepTextXMLContainer::FIdent>("Ident")
          .When<&IdentStored>(),
      plat::BooleanField<&TRepTextXMLContainer::FFirstTagEnabled>("FirstTagEnabled")
          .Default(1)
          .OmitDefault(),
      plat::BooleanField<&TRepTextXMLContainer::FLastTagEnabled>("LastTagEnabled")
          .Default(1)
          .OmitDefault(),
      plat::BooleanField<&TRepTextXMLContainer::FMultiline,
                         &TRepTextXMLContainer::SetMultiline>("Multiline")
          .Default(0)
          .OmitDefault(),
      plat::BooleanField<&TRepTextXMLContainer::FSkipEmpty>("SkipEmpty").Default(0).OmitDefault(),
  };
  static const plat::TFieldTable table(
      "TRepTextXMLContainer", &plat::TFieldOwner::ClassFields(),
      [](const TObject& object) {
        return dynamic_cast<const TRepTextXMLContainer*>(&object) != nullptr;
      },
      own);
  return table;
}

void TRepTextXMLContainer::SaveToMaker(TObjMaker& maker) {
  TEditableDataFieldCustom::SaveToMaker(maker);
  TComponentSaver(&maker).SaveFields(*this, SettingFields());
}

void TRepTextXMLContainer::LoadFromMaker(TObjMaker& maker) {
  TEditableDataFieldCustom::LoadFromMaker(maker);
  // A key that is missing leaves the default.
  FIdent = "  ";
  // The reset is needed because defaults are left out on saving: an object that held other values
  // before the load would otherwise keep them.
  FFirstTagEnabled = true;
  FLastTagEnabled = true;
  // Goes through the setter, unlike its neighbours, because the control shows this setting too.
  SetMultiline(false);
  FSkipEmpty = false;
  TComponentSaver(&maker).LoadFields(*this, SettingFields());
}

// Without a control the value is just kept, and CreateView hands it over later.
void TRepTextXMLContainer::SetMultiline(bool value) {
  if (value == FMultiline) return;
  FMultiline = value;
  if (!FControl) return;
  // While this is set, the OnMultilineChanged handler from CreateView ignores the control's
  // report.
  FSettingControl = true;
  FControl->SetMultiline(value);
  FSettingControl = false;
}

// Undoes for display what SetTagText does for storage: a tag typed as item is kept as the formula
// "item" in quotes and comes back here without them.
std::string TRepTextXMLContainer::TagFromPart() const {
  TCustomDataPart* part = DataPart();
  if (!part) return "XML";
  // A loaded formula keeps its tree, not its text: the display name rebuilds it.
  if (auto* calc = dynamic_cast<TDPCalc*>(part)) return FormulaString(calc->GetDisplayName());
  return part->GetDisplayName();
}

std::string TRepTextXMLContainer::TagText() const {
  return FControl ? FControl->TagText() : std::string();
}

// Returns early while loading or without a control, so callers need no checks of their own. It
// does not lay the block out again; SetTagText and CreateView do that themselves.
void TRepTextXMLContainer::UpdateCaption() {
  if (IsLoading() || !FControl) return;
  if (TControlInterface* bound = ControlInterface()) bound->SetHint("XML контейнер");
  FControl->SetTagText(TagFromPart());
}

void TRepTextXMLContainer::SetTagText(const std::string& text) {
  // The change is recorded before the data part is touched. With another kind of session, or none,
  // nothing is recorded and the edit still goes through.
  if (auto* session = dynamic_cast<TClientSession*>(GetSession())) {
    session->RecordDesignChange(this, kXMLTagEditChange);
  }
  const std::string formula = "\"" + EscapeControlChars(text) + "\"";
  // An existing formula part is changed in place. Any other part, or none, gives way to a new
  // formula part, so typing a tag over a part of another class replaces that part.
  if (auto* calc = dynamic_cast<TDPCalc*>(DataPart())) {
    calc->SetFormula(formula);
  } else {
    auto part = std::make_unique<TDPCalc>();
    part->SetFormula(formula);
    SetDataPart(std::move(part));
  }
  UpdateCaption();
  // The new tag may differ in length, and UpdateCaption leaves the layout alone.
  if (FControl) RelayoutTextItem(FControl);
}

// Without a data part it returns before the children are run. Otherwise the tag is worked out
// first, then the content, then the output.
void TRepTextXMLContainer::Print(TRTPrintContextCustom& context) {
  TCustomDataPart* part = DataPart();
  if (!part) return;
  TAtomValue* atom = part->GetAtomValue();
  std::string tag = atom ? atom->GetText() : part->GetValueText();
  // SetTagText escaped the text when it built the formula, so a formula's value is unescaped here.
  // Other parts supply their text as it is.
  if (dynamic_cast<TDPCalc*>(part)) tag = UnescapeBackslashHex(tag);
  // Splits at the first blank, which stays with the attributes: "row id=5" gives the name "row"
  // and the attributes " id=5", so the tags become <row id=5> and </row>. Without a blank, substr
  // with npos takes the whole text as the name.
  const std::size_t blank = tag.find(' ');
  const std::string name = tag.substr(0, blank);
  const std::string attributes = blank == std::string::npos ? std::string() : tag.substr(blank);

  TTempContext content(&context);
  PrintTextChildren(*this, content);
  // Tests the raw text, not the lines: content made of a single line break is not empty, so the
  // tags are still written.
  if (FSkipEmpty && content.Text.empty()) return;
  const std::vector<std::string> lines = SplitReportLines(content.Text);
  if (FFirstTagEnabled) {
    context.WriteText(plat::Format(FMultiline ? "<%s%s>\r\n" : "<%s%s>", {name, attributes}));
  }
  // In multiline mode each line gets the indent and its own break, so a container nested in
  // another is indented once more per level. Otherwise the lines are joined without breaks: "a"
  // and "b" on two lines come out as "ab".
  for (const std::string& line : lines) {
    context.WriteText(FMultiline ? plat::Format("%s%s\r\n", {FIdent, line}) : line);
  }
  // The closing tag ends the line in both modes and carries the name without the attributes.
  if (FLastTagEnabled) context.WriteText(plat::Format("</%s>\r\n", {name}));
}

bool TRepTextXMLContainer::AcceptsValueType(const TDPValueType& value) const {
  return AcceptsTextValue(value);
}

bool TRepTextXMLContainer::CanPlaceIn(TCustomScenarioEntity* container) const {
  return PlacedInTextReport(container);
}

void TRepTextXMLContainer::GetPropPanelClasses(std::vector<TClass>& classes) {
  TEditableDataFieldCustom::GetPropPanelClasses(classes);
  classes.push_back(&TRepTextXMLContainerPropPanel::ClassInfo());
}

// The order matters: the control is created and placed before it is filled, and the mover comes
// last because it is given the finished control.
void TRepTextXMLContainer::CreateView() {
  TEditableDataFieldCustom::CreateView();
  FControl = new TRepTextXMLContCtl();
  FControl->Loading = IsLoading();
  PlaceTextControl(*this, FControl);
  const plat::TColor color = plat::RGB(200, 255, 255);
  FControl->SetColor(color);
  FControl->SetFrameColor(DarkerColor(color, 100));
  FControl->OnTagEdited = [this](const std::string& tag) { SetTagText(tag); };
  // Set before the handler below is attached, so the starting value is not reported back.
  FControl->SetMultiline(FMultiline);
  FControl->OnMultilineChanged = [this](bool multiline) {
    if (!FSettingControl) FMultiline = multiline;
  };
  SetControl(FControl);
  UpdateCaption();
  FMover = new TRepElemMover(this, FControl, TRepElemMover::kHorizontal);
  // A container being loaded is not laid out here.
  if (!IsLoading()) RelayoutTextItem(FControl);
}

// The control goes before the base takes down its part of the view, the reverse of CreateView.
void TRepTextXMLContainer::DestroyView() {
  FreeControl();
  TEditableDataFieldCustom::DestroyView();
}

void TRepTextXMLContainer::ResolveLinks() {
  TEditableDataFieldCustom::ResolveLinks();
  // Ends the loading state that CreateView passed to the control, before the caption is refreshed.
  if (FControl) FControl->Loading = false;
  UpdateCaption();
}

void TRepTextXMLContainer::BindDataPart() {
  TEditableDataFieldCustom::BindDataPart();
  UpdateCaption();
}

void TRepTextXMLContainer::UpdateLabel() {
  TEditableDataFieldCustom::UpdateLabel();
  UpdateCaption();
}

// --- TRepTextBoolContainer ---------------------------------------------------------------------

TRepTextBoolContainer::TRepTextBoolContainer(plat::TComponent* owner)
    : TEditableDataFieldCustom(owner) {}

TRepTextBoolContainer::~TRepTextBoolContainer() {
  FreeChildrenHeld(*this, FControl);
  FreeControl();
}

void TRepTextBoolContainer::FreeControl() {
  FreeMovedTextControl(*this, FMover, FControl);
}

void TRepTextBoolContainer::UpdateCaption() {
  if (IsLoading() || !FControl) return;
  if (TControlInterface* bound = ControlInterface()) bound->SetHint("Контейнер по условию");
  TCustomDataPart* part = DataPart();
  FControl->SetCaption(part ? part->GetDisplayName() : std::string("Логический контейнер"));
  // Every caption change lays the block out here, unlike in the XML container, where the callers
  // do it.
  RelayoutTextItem(FControl);
}

void TRepTextBoolContainer::Print(TRTPrintContextCustom& context) {
  bool holds = true;
  if (TCustomDataPart* part = DataPart()) {
    TAtomValue* atom = part->GetAtomValue();
    // A null atom gets past this check and counts as false below. A wrong class raises before any
    // child has run, and the check is what makes the static_cast on the next line valid.
    if (atom && !dynamic_cast<TAtomLogic*>(atom)) RaiseInvalidCast();
    holds = atom && !atom->IsUnset() && static_cast<TAtomLogic*>(atom)->GetValue();
  }
  // The children run whatever the condition gave; only the writing depends on it.
  TTempContext content(&context);
  PrintTextChildren(*this, content);
  if (holds) context.WriteText(content.Text);
}

// A type without an atom class is refused. Descendants of the logic class pass, just as they pass
// the cast in Print.
bool TRepTextBoolContainer::AcceptsValueType(const TDPValueType& value) const {
  return value.AtomClass && value.AtomClass->InheritsFrom(&TAtomLogic::ClassInfo());
}

bool TRepTextBoolContainer::CanPlaceIn(TCustomScenarioEntity* container) const {
  return PlacedInTextReport(container);
}

void TRepTextBoolContainer::CreateView() {
  TEditableDataFieldCustom::CreateView();
  FControl = new TRepTextContainerCtl();
  FControl->Loading = IsLoading();
  PlaceTextControl(*this, FControl);
  const plat::TColor color = plat::RGB(255, 220, 255);
  FControl->SetColor(color);
  FControl->SetFrameColor(DarkerColor(color, 100));
  SetControl(FControl);
  UpdateCaption();
  FMover = new TRepElemMover(this, FControl, TRepElemMover::kHorizontal);
  if (!IsLoading()) RelayoutTextItem(FControl);
}

void TRepTextBoolContainer::DestroyView() {
  FreeControl();
  TEditableDataFieldCustom::DestroyView();
}

void TRepTextBoolContainer::ResolveLinks() {
  TEditableDataFieldCustom::ResolveLinks();
  if (FControl) FControl->Loading = false;
  UpdateCaption();
}

void TRepTextBoolContainer::BindDataPart() {
  TEditableDataFieldCustom::BindDataPart();
  UpdateCaption();
}

void TRepTextBoolContainer::BindDataSource(TScenarioDataSource* oldSource) {
  TEditableDataFieldCustom::BindDataSource(oldSource);
  UpdateCaption();
}

void TRepTextBoolContainer::UpdateLabel() {
  TEditableDataFieldCustom::UpdateLabel();
  UpdateCaption();
}

// --- TRepTextXMLContainerPropPanel -------------------------------------------------------------

TRepTextXMLContainerPropPanel::TRepTextXMLContainerPropPanel(plat::TComponent* owner)
    : TSEPropPanel(owner) {
  SetCaption("XML контейнер");
  SetImageAddr("object::::create_child_class");
  TLayoutSaver saver;
  // The LayoutAdd calls below name no parent, so the layout must be begun for this panel first.
  LayoutBegin(this, loVertical, -1, -1);
  FFirstTag = LayoutAddCheckBox("Показывать первый тэг <TAG>", nullptr);
  FLastTag = LayoutAddCheckBox("Показывать последний тэг </TAG>", nullptr);
  FSkipEmpty = LayoutAddCheckBox("Не выводить, если содержимое отсутствует", nullptr);
  FMultiline = LayoutAddCheckBox("Многострочный XML-тэг с отступом", nullptr);
  FIdent = LayoutAddEdit("Отступ", ckLeft);
  LayoutNewSubLayout();
}

void TRepTextXMLContainerPropPanel::LoadValues() {
  auto* container = dynamic_cast<TRepTextXMLContainer*>(Entity());
  // An entity of another class leaves the editors as they were.
  if (!container) return;
  FFirstTag->SetChecked(container->FirstTagEnabled());
  FLastTag->SetChecked(container->LastTagEnabled());
  FSkipEmpty->SetChecked(container->SkipEmpty());
  FMultiline->SetChecked(container->Multiline());
  FIdent->SetTextSilently(container->Ident());
}

void TRepTextXMLContainerPropPanel::ApplyValues() {
  auto* container = dynamic_cast<TRepTextXMLContainer*>(Entity());
  if (!container) return;
  container->SetFirstTagEnabled(FFirstTag->Checked());
  container->SetLastTagEnabled(FLastTag->Checked());
  container->SetSkipEmpty(FSkipEmpty->Checked());
  // This setter also updates the canvas control; the other four only store a value that Print
  // reads later.
  container->SetMultiline(FMultiline->Checked());
  container->SetIdent(FIdent->Text().Text());
}

// --- Registration ------------------------------------------------------------------------------

void RegisterTextContainerClasses() {
  static std::once_flag once;
  // If the body throws, call_once lets a later call try again, and the Contains tests then skip
  // classes that are already in those lists.
  std::call_once(once, [] {
    for (TClass container :
         {&TRepTextXMLContainer::ClassInfo(), &TRepTextBoolContainer::ClassInfo()}) {
      if (!ScenarioEntityClassList().Contains(container)) {
        RegisterScenarioEntityClasses({container});
      }
      RegisterDataFieldClasses({container});
    }
    TClassList& panels = StoredClassList();
    if (!panels.Contains(&TRepTextXMLContainerPropPanel::ClassInfo())) {
      panels.RegisterClass(&TRepTextXMLContainerPropPanel::ClassInfo());
    }
  });
}

}  // namespace kr
