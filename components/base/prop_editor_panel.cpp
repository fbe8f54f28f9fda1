/*
 * Shows the properties of the selected objects as rows in two parallel columns, captions on the
 * left and editors on the right, grouped into nested categories. The panel keeps its own copy of
 * each property it has shown, a shadow found by UID, and the editors are made from the shadows
 * rather than from the selection. Values travel from the selection's first property list into the
 * shadows through SyncValues; an edit comes back through the shadow's change signal to
 * PropertyEdited, which the simple panel extends to write it into the selection. Shadows, rows and
 * categories outlive a change of selection and are merely hidden when not needed. A rebuild
 * therefore has a fixed order: shadows, values, rows, visibility, then sorting.
 */
#include "components/base/prop_editor_panel.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

#include "components/base/com_props.h"
#include "foundation/cells/cell.h"
#include "foundation/base/utils.h"
#include "platform/collation.h"
#include "runtime/scenario/scenario_entity.h"
#include "ui/controls/button.h"

namespace kr {

using comprops::TComPropCustom;
using comprops::TListPropEditor;
using comprops::TPropList;
using comprops::TSelectionProps;

namespace {

constexpr plat::TColor kWhite = 0xFFFFFF;
constexpr plat::TColor kSilver = 0xC0C0C0;
constexpr std::int32_t kCategoryHeaderHeight = 16;
constexpr std::int32_t kNoEditorHeight = 20;
constexpr std::int32_t kCaptionIndent = 4;
constexpr int kDarken = -30;

void NoFrame(TKRCustomPanel* panel) {
  panel->SetOptions(panel->Options() | poNoFrame);
  panel->SetFrameWidth(0);
}

// A 1-pixel solid line on the given sides in the colour.
void FrameLine(TKRCustomPanel* panel, TSkinBoxSides sides, plat::TColor color) {
  // A panel that went through NoFrame earlier, such as the placeholder label in MakeRow, still
  // carries this option, so it has to be cleared before a line is set.
  panel->SetOptions(panel->Options() & ~poNoFrame);
  panel->SetFrame(fsSolid);
  panel->SetFrameWidth(1);
  panel->SetSides(sides);
  panel->SetFrameColor1(color);
  panel->SetFrameColor2(color);
}

// The bottom line of a row's cell: the cell's own colour, a little darker.
void RowLine(TKRCustomPanel* cell) {
  FrameLine(cell, fsBottom, AdjustColorBrightness(plat::ColorToRGB(cell->Color()), kDarken));
}

// The parent may be a panel, which gets the layout as its own, or another layout, which gets a
// nested one, as in the header row of a category.
TKRLayout* PlainLayout(TObject* parent, std::uint8_t orientation) {
  TKRLayout* layout = TKRLayout::CreateFor(parent, false, orientation);
  layout->SetMargin(0);
  layout->SetSpacing(0);
  return layout;
}

// Puts the control into the layout whose host is `host`.
void PlaceIn(TKRCustomPanel* control, TKRCustomPanel* host, TKRLayout* layout) {
  // The layout need not be the host's own: the category constructor passes a nested row while the
  // parent stays the category itself.
  control->SetParent(host->GetChildHost());
  control->SetLayout(layout);
}

// Every layout reachable from the control: its own and nested ones, and those of its children.
void CollectLayouts(TKRLayout* layout, std::vector<TKRLayout*>& out) {
  // Nil is normal here: a panel may have no layout, and a layout item may have no nested one.
  if (!layout) return;
  out.push_back(layout);
  for (int i = 0; i < layout->ItemCount(); ++i) CollectLayouts(layout->GetItem(i).Nested, out);
}

// The walk follows child controls even below a control that is not a skin panel, so panels deeper
// down are still found. Outer layouts enter the list before the ones inside them.
void CollectLayouts(plat::TWinControl* control, std::vector<TKRLayout*>& out) {
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) CollectLayouts(panel->OwnLayout(), out);
  for (int i = 0; i < control->ControlCount(); ++i) {
    if (auto* child = dynamic_cast<plat::TWinControl*>(control->Controls(i))) {
      CollectLayouts(child, out);
    }
  }
}

// The rebuild's guard: window drawing locked and every layout of the panel in update mode,
// released however the rebuild ends.
class TRebuildScope {
 public:
  // The handles are stored next to the pointers because a pointer alone could not tell the
  // destructor that its layout has been freed. Layouts created after this point, such as those of
  // new categories, are not in the list and get no BeginUpdate from here.
  explicit TRebuildScope(TKRCustomPanel* panel) : FPanel(panel) {
    FPanel->LockRepaint(true, false);
    CollectLayouts(FPanel, FLayouts);
    FHandles.reserve(FLayouts.size());
    for (TKRLayout* layout : FLayouts) {
      FHandles.push_back(layout->Handle());
      layout->BeginUpdate();
    }
  }
  ~TRebuildScope() {
    // A layout freed meanwhile reads as nil through its handle.
    for (std::size_t i = FLayouts.size(); i-- > 0;) {
      if (plat::GlobalHandleTable().Lookup<TKRLayout>(FHandles[i])) FLayouts[i]->EndUpdate();
    }
    // Drawing is released last, after the layouts have left update mode.
    FPanel->LockRepaint(false, true);
  }
  TRebuildScope(const TRebuildScope&) = delete;
  TRebuildScope& operator=(const TRebuildScope&) = delete;

 private:
  TKRCustomPanel* FPanel;
  std::vector<TKRLayout*> FLayouts;
  std::vector<std::uint32_t> FHandles;
};

// Splits a category path at backslashes and drops empty levels: A\B gives A and B, and so do \A\\B
// and A\B\. An empty path gives no levels, which puts the row straight into the column.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> levels;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find('\\', start);
    const std::size_t stop = end == std::string::npos ? path.size() : end;
    if (stop > start) levels.push_back(path.substr(start, stop - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return levels;
}

// The layout that holds a level's rows and sub-categories: a category's content or the column.
TKRLayout* LevelLayout(TCategoryCtl* category, TKRCustomPanel* column) {
  return category ? category->ContentLayout() : column->OwnLayout();
}

// Looks at one level only and compares names exactly. Rows and nested layouts fail the cast and
// are passed over; a nil layout finds nothing.
TCategoryCtl* FindCategoryIn(TKRLayout* layout, const std::string& name) {
  if (!layout) return nullptr;
  for (int i = 0; i < layout->ItemCount(); ++i) {
    auto* category = dynamic_cast<TCategoryCtl*>(layout->GetItem(i).Panel);
    if (category && category->Name() == name) return category;
  }
  return nullptr;
}

}  // namespace

// Derives a stable pastel from the name, so a category has the same colour in both columns and in
// every rebuild. Only the hue varies: it is the low byte of sum * 1234 - 500 in wrapping unsigned
// arithmetic. A checksum of 1 gives 734, hence hue 222; a checksum of 0 wraps below zero and gives
// hue 12.
plat::TColor CategoryColor(const std::string& name) {
  const std::uint32_t sum = BufferChecksum(name.data(), name.size());
  const auto hue = static_cast<std::uint8_t>((sum * 1234u - 500u) & 0xFFu);
  return HLSToRGB(hue, 220, 255);
}

// --- Category ---

TCategoryCtl::TCategoryCtl(plat::TComponent* owner, bool showHeader)
    : TKRCustomPanel(owner), FShowHeader(showHeader) {
  FrameLine(this, fsLeft | fsBottom, kSilver);
  TKRLayout* layout = PlainLayout(this, loVertical);

  FHeader = new TKRCustomButton(this);
  PlaceIn(FHeader, this, layout);
  FHeader->SetFlat(true);
  NoFrame(FHeader);
  FHeader->SetVertPolicy(spHint);
  FHeader->SetLayoutHeight(kCategoryHeaderHeight);
  FHeader->Font().SetSize(8);
  FHeader->Font().SetStyle({plat::fsBold});
  FHeader->SetTextAlign(itaRight);
  FHeader->Text().SetTextStyle(tsHorizAlignLeft | tsVertAlignCenter | tsEllipsis);
  // HeaderClickable is read at the moment of the click, so it can be set after construction, as
  // ProvideCategories does.
  FHeader->OnClick = [this](TObject*) {
    if (HeaderClickable) Toggle();
  };

  FContent = new TKRPanel(this);
  NoFrame(FContent);
  FContent->SetColor(kWhite);
  // The content must paint its own white, otherwise the category's colour would show through
  // behind the rows.
  FContent->SetOptions(FContent->Options() & ~poTransparent);
  FContent->SetVertPolicy(spMinimum);
  if (showHeader) {
    // The captions column's content stands 4 pixels in, on the block's colour.
    TKRLayout* row = PlainLayout(layout, loHorizontal);
    row->SetVertPolicy(spMinimum);
    auto* indent = new TKRPanel(this);
    NoFrame(indent);
    PlaceIn(indent, this, row);
    indent->SetHorzPolicy(spHint);
    indent->SetLayoutWidth(kCaptionIndent);
    indent->SetOptions(indent->Options() | poTransparent);
    PlaceIn(FContent, this, row);
  } else {
    PlaceIn(FContent, this, layout);
  }
  // This is the layout that ContentLayout returns; rows and sub-categories are placed in it, so it
  // must exist before the category is used.
  PlainLayout(FContent, loVertical);
  SetVertPolicy(spMinimum);
  UpdateHeaderLook();
}

// Unlinking first removes the free notifications on both sides, whose handlers hold raw pointers
// to the two categories.
TCategoryCtl::~TCategoryCtl() { SetTwin(nullptr); }

TKRLayout* TCategoryCtl::ContentLayout() const { return FContent->OwnLayout(); }

void TCategoryCtl::SetName(const std::string& value) {
  FName = value;
  UpdateHeaderLook();
}

// Colours the block and its header; the content panel keeps its white.
void TCategoryCtl::SetCategoryColour(plat::TColor value) {
  FColour = value;
  SetColor(value);
  FHeader->SetColor(value);
}

// The link lives in the control's Tag, so Tag of a category cannot be used for anything else.
TCategoryCtl* TCategoryCtl::Twin() const { return reinterpret_cast<TCategoryCtl*>(Tag); }

// Links two categories symmetrically: each one's Tag points at the other, and each is told when
// the other is freed. Nil just dissolves the present link. ProvideCategories calls this for every
// row it places, so an existing pair returns at once.
void TCategoryCtl::SetTwin(TCategoryCtl* twin) {
  TCategoryCtl* old = Twin();
  if (old == twin) return;
  if (old) {
    // Both notifications go before the Tags change; one left behind would later clear the Tag of a
    // category that may already have a new twin.
    RemoveFreeNotification(old);
    old->RemoveFreeNotification(this);
    old->Tag = 0;
  }
  Tag = reinterpret_cast<std::intptr_t>(twin);
  if (!twin) return;
  // The new twin may still be paired elsewhere. Its former partner has to be released first, or
  // that partner would go on pointing at it.
  twin->SetTwin(nullptr);
  twin->Tag = reinterpret_cast<std::intptr_t>(this);
  // Whichever goes first leaves the other without a twin.
  AddFreeNotification(twin, [twin](TKRCustomPanel*) {
    twin->Tag = 0;
  });
  twin->AddFreeNotification(this, [this](TKRCustomPanel*) { Tag = 0; });
}

void TCategoryCtl::SetExpanded(bool value) {
  // This test also ends the exchange between twins: a toggle calls the twin's SetExpanded, whose
  // OnToggle calls back here with the value already stored. FExpanded must therefore be assigned
  // before OnToggle runs.
  if (value == FExpanded) return;
  FExpanded = value;
  FContent->SetLayoutVisible(value);
  UpdateHeaderLook();
  if (OnToggle) OnToggle(this);
}

TCategoryCtl* TCategoryCtl::FindSubCategory(const std::string& name) const {
  return FindCategoryIn(ContentLayout(), name);
}

// Counts rows and sub-categories alike; an empty category answers false. Sub-categories must have
// had their own visibility settled first, which is why HideEmptyCategories works from the inside
// out.
bool TCategoryCtl::HasVisibleContent() const {
  TKRLayout* layout = ContentLayout();
  for (int i = 0; i < layout->ItemCount(); ++i) {
    const TKRLayout::TItem& item = std::as_const(*layout).GetItem(i);
    if (item.Panel && item.Panel->Visible()) return true;
  }
  return false;
}

void TCategoryCtl::UpdateHeaderLook() {
  // The category in the editors column keeps its header as a blank strip of the same height.
  // Without it the editors would stand 16 pixels higher than their captions.
  if (!FShowHeader) {
    FHeader->Text().SetText("");
    return;
  }
  FHeader->Text().SetText(FName);
  // Set only while no picture has been chosen, so a different image given to the header survives
  // later updates.
  if (FHeader->Image().ImageAddr().empty()) FHeader->Image().SetImageAddr("tree_status");
  // Frame 1 is the expanded picture, frame 0 the collapsed one.
  FHeader->Image().SetFrameIndex(FExpanded ? 1 : 0);
}

// --- Row ---

TPropRecord::~TPropRecord() {
  // A row frees its own cells. With an editor present, the editor alone is deleted and its control
  // is left to it; EditorControl is deleted directly only when it is the ownerless placeholder
  // label from MakeRow.
  delete CaptionPanel;
  if (Editor) {
    delete Editor;
  } else {
    delete EditorControl;
  }
}

TKRCustomPanel* TPropRecord::EditorCell() const {
  return dynamic_cast<TKRCustomPanel*>(EditorControl);
}

// The caption stands for the whole row, since SetVisible switches both cells together.
bool TPropRecord::Visible() const { return CaptionPanel && CaptionPanel->Visible(); }

// Both cells must change together: hiding one alone would shift every row below it in that column
// against the other.
void TPropRecord::SetVisible(bool value) {
  if (CaptionPanel) CaptionPanel->SetLayoutVisible(value);
  if (TKRCustomPanel* cell = EditorCell()) cell->SetLayoutVisible(value);
}

// --- Panel ---

TPropEditorPanelCustom::TPropEditorPanelCustom(plat::TComponent* owner)
    : TKRPropPanelCustom(owner), FShadows(std::make_unique<TPropList>()) {
  SetCaption("Свойства объекта");
  SetImageAddr("object::::view");
  FChangeSignal = new TSignal(this);
  FConnections = std::make_unique<TSignalConnections>(this);
  SetColor(kWhite);
  SetOptions(Options() & ~poTransparent);
  NoFrame(this);

  TKRLayout* layout = PlainLayout(this, loVertical);
  FHeaderLabel = new TKRLabel(this);
  PlaceIn(FHeaderLabel, this, layout);
  NoFrame(FHeaderLabel);
  FHeaderLabel->SetVertPolicy(spMinimum);
  FHeaderLabel->SetColor(kWhite);
  FHeaderLabel->SetOptions(FHeaderLabel->Options() & ~poTransparent);
  FHeaderLabel->Font().SetStyle({plat::fsBold});
  FHeaderLabel->Text().SetMargins({4, 4, 4, 4});
  FHeaderLabel->Text().SetTextStyle(tsHorizAlignLeft | tsVertAlignCenter | tsEllipsis);

  FScrollBox = new TKRScrollBox(this);
  PlaceIn(FScrollBox, this, layout);
  FScrollBox->SetColor(kWhite);
  FScrollBox->SetParentColor(false);
  FrameLine(FScrollBox, fsTop, kSilver);
  TKRScrollBoxPanel* inner = FScrollBox->InnerPanel();
  inner->SetHorzPolicy(spStretch);
  inner->SetVertPolicy(spMinimum);
  inner->SetColor(kWhite);
  NoFrame(inner);
  TKRLayout* columns = PlainLayout(inner, loHorizontal);

  // Both columns are made alike, with equal starting widths and a vertical layout of their own.
  // The calls put captions, splitter and editors into the horizontal layout in that order.
  auto makeColumn = [&]() {
    auto* column = new TKRPanel(this);
    NoFrame(column);
    column->SetColor(kWhite);
    column->SetOptions(column->Options() & ~poTransparent);
    PlaceIn(column, inner, columns);
    column->SetLayoutWidth(100);
    column->SetVertPolicy(spMinimum);
    PlainLayout(column, loVertical);
    return column;
  };
  FCaptionsColumn = makeColumn();
  FSplitter = new TKRSpacer(this);
  PlaceIn(FSplitter, inner, columns);
  FSplitter->SetSkinned(true);
  FEditorsColumn = makeColumn();
  StoredControls.push_back(FSplitter);
  FHeaderLabel->Text().SetText(HeaderText());
}

// Rows go before the shadows because their editors were made by the shadows and each row points at
// one. The selection goes last.
TPropEditorPanelCustom::~TPropEditorPanelCustom() {
  SetEnabled(false);
  FRows.clear();
  FShadows.reset();
  FSelection.reset();
}

// Drops the owned and the shared selection without touching the rows, which go on showing the
// shadows' last values until LoadValues runs.
void TPropEditorPanelCustom::ReleaseSelection() {
  FSharedSelection = nullptr;
  FSelection.reset();
}

// The panel only borrows this selection, so the caller must keep it alive while it is shown. Any
// owned selection is freed, and nothing is redrawn until LoadValues is called.
void TPropEditorPanelCustom::ShowSharedSelection(TSelectionProps* selection) {
  FSelection.reset();
  FSharedSelection = selection;
}

// Hidden rows are found too, which is how a row made for an earlier selection gets used again.
TPropRecord* TPropEditorPanelCustom::FindRow(const std::string& uid) const {
  for (const auto& row : FRows) {
    if (row->Prop && row->Prop->Uid() == uid) return row.get();
  }
  return nullptr;
}

// Descends one level per path part and gives up at the first missing one. An empty path also
// returns nil, meaning the column itself rather than a missing category.
TCategoryCtl* TPropEditorPanelCustom::FindCategory(const std::string& path,
                                                   bool captionsColumn) const {
  TKRCustomPanel* column = captionsColumn ? FCaptionsColumn : FEditorsColumn;
  TCategoryCtl* category = nullptr;
  for (const std::string& level : SplitPath(path)) {
    category = FindCategoryIn(LevelLayout(category, column), level);
    if (!category) return nullptr;
  }
  return category;
}

// Finds or makes every level of the path in both columns and returns the innermost pair. For A\B
// both columns get A containing B, and the two B categories come back. An empty path returns two
// nils, and the callers then use the columns directly.
std::pair<TCategoryCtl*, TCategoryCtl*> TPropEditorPanelCustom::ProvideCategories(
    const std::string& path) {
  TCategoryCtl* captions = nullptr;
  TCategoryCtl* editors = nullptr;
  auto provide = [this](TCategoryCtl* parent, TKRCustomPanel* column, const std::string& name,
                        bool captionsColumn) {
    TKRLayout* layout = LevelLayout(parent, column);
    if (TCategoryCtl* found = FindCategoryIn(layout, name)) return found;
    auto* made = new TCategoryCtl(this, captionsColumn);
    PlaceIn(made, parent ? parent->Content() : column, layout);
    // Only the caption side reacts to clicks; the editor side follows through the twin link.
    made->HeaderClickable = captionsColumn;
    made->SetName(name);
    // Done before OnToggle is assigned, so opening a new category does not reach for a twin it
    // does not have yet.
    made->SetExpanded(true);
    made->SetCategoryColour(CategoryColor(name));
    // Collapsing or expanding one category does the same to its twin.
    made->OnToggle = [](TCategoryCtl* self) {
      if (TCategoryCtl* twin = self->Twin()) twin->SetExpanded(self->Expanded());
    };
    return made;
  };
  for (const std::string& level : SplitPath(path)) {
    captions = provide(captions, FCaptionsColumn, level, true);
    editors = provide(editors, FEditorsColumn, level, false);
    captions->SetTwin(editors);
  }
  return {captions, editors};
}

// Takes ownership of the selection, replacing an owned or shared one. Nil is allowed: every row is
// then hidden and the header says that nothing is selected.
void TPropEditorPanelCustom::SetSelectionProps(std::unique_ptr<TSelectionProps> selection) {
  FSharedSelection = nullptr;
  FSelection.reset();
  FSelection = std::move(selection);
  LoadValues();
  if (FSelection) {
    // Read after LoadValues because SyncValues skips a property without a shadow, and LoadValues
    // is what creates the missing shadows.
    FSelection->ReadAll();
    SyncValues();
  }
}

// Copies the values of the selection's first list into the shadows with the same UIDs. It makes
// neither shadows nor rows, so it can be called again after any write to refresh what is shown.
void TPropEditorPanelCustom::SyncValues() {
  TPropList* first = Selection() ? Selection()->GetFirstProps() : nullptr;
  if (!first) return;
  for (int i = 0; i < first->Count(); ++i) {
    TComPropCustom* prop = first->GetPropAt(i);
    TComPropCustom* shadow = FShadows->FindProp(prop->Uid());
    // A property of another class under a known UID cannot take this value.
    if (!shadow || &shadow->ClassType() != &prop->ClassType()) continue;
    const TCellHolder before = shadow->GetValueCell();
    TSignal& signal = shadow->ChangeSignal();
    // The signal stays locked while the value is copied in. Both the normal and the failing path
    // unlock it; otherwise an exception would leave this shadow's later edits unheard.
    signal.Lock();
    try {
      shadow->ApplyFrom(*prop);
    } catch (...) {
      signal.Unlock(true);
      throw;
    }
    signal.Unlock(true);
    // The same value shown again would only throw away what the user is typing into its row.
    const TCellHolder after = shadow->GetValueCell();
    if (!SameCell(before.get(), after.get())) shadow->Changed();
  }
}

// No objects and several objects get fixed texts, the latter with the count filled in. A single
// scenario entity names its own kind, so one selected form entity gives "Форма"; any other single
// object gets the general text.
std::string TPropEditorPanelCustom::HeaderText() const {
  const std::size_t count = Selection() ? Selection()->Objects().size() : 0;
  if (count == 0) return kPropPanelNothingSelected;
  if (count > 1) {
    char text[64];
    std::snprintf(text, sizeof text, kPropPanelManySelected, static_cast<int>(count));
    return text;
  }
  if (auto* entity = dynamic_cast<TScenarioEntity*>(Selection()->Objects().front())) {
    return entity->GetKindCaption();
  }
  return kPropPanelOneSelected;
}

// Builds both cells of one property's row from its shadow, which must not be nil. The editor comes
// first because its height decides the height of the caption. The row is appended wherever its
// level ends at present; OrderLevel moves it to its sorted place.
TPropRecord* TPropEditorPanelCustom::MakeRow(TComPropCustom* shadow) {
  auto row = std::make_unique<TPropRecord>();
  row->Prop = shadow;

  const auto [captions, editors] = ProvideCategories(shadow->Category());

  // The editor cell.
  TKRCustomPanel* editorHost = editors ? editors->Content() : FEditorsColumn;
  TKRLayout* editorLayout = LevelLayout(editors, FEditorsColumn);
  TListPropEditor* editor = shadow->NewListEditor(nullptr);
  TKRCustomPanel* cell = nullptr;
  if (editor) {
    cell = dynamic_cast<TKRCustomPanel*>(editor->GetControl());
    // A control that cannot stand in the panel's layout is no editor here.
    if (!cell) {
      // The row has not taken the editor over yet, so it must be freed here; what follows treats
      // the property as having no editor.
      delete editor;
      editor = nullptr;
    }
  }
  std::int32_t height = kNoEditorHeight;
  if (editor) {
    row->Editor = editor;
    // The row is as high as the editor's control was made.
    height = std::max(cell->Height(), 1);
    // The height was read before this step, since a layout is free to resize a control once it
    // holds it.
    PlaceIn(cell, editorHost, editorLayout);
    cell->SetVertPolicy(spHint);
    cell->SetLayoutHeight(height);
  } else {
    // Made without an owner because the row's destructor deletes it; the same goes for the caption
    // label below.
    auto* label = new TKRLabel(nullptr);
    PlaceIn(label, editorHost, editorLayout);
    NoFrame(label);
    label->SetColor(kWhite);
    label->SetOptions(label->Options() & ~poTransparent);
    label->Text().SetText(kPropPanelNoEditor);
    label->Text().SetTextStyle(tsHorizAlignLeft | tsVertAlignCenter | tsEllipsis);
    label->Text().SetMargins({kCaptionIndent, 0, 0, 0});
    label->SetVertPolicy(spHint);
    label->SetLayoutHeight(height);
    cell = label;
  }
  row->EditorControl = cell;
  row->EditorCategory = editors;
  // The line's colour is computed from the cell's colour, so this has to follow SetColor.
  RowLine(cell);

  // The caption cell.
  TKRCustomPanel* captionHost = captions ? captions->Content() : FCaptionsColumn;
  auto* caption = new TKRLabel(nullptr);
  PlaceIn(caption, captionHost, LevelLayout(captions, FCaptionsColumn));
  caption->SetColor(kWhite);
  caption->SetOptions(caption->Options() & ~poTransparent);
  caption->Text().SetText(shadow->GetCaption());
  caption->Text().SetTextStyle(tsHorizAlignLeft | tsVertAlignCenter | tsEllipsis);
  caption->Text().SetMargins({kCaptionIndent, 0, 0, 0});
  caption->SetTextAlign(itaRight);
  if (!shadow->Icon().empty()) caption->Image().SetImageAddr(shadow->Icon());
  caption->SetVertPolicy(spHint);
  // The same height as the editor cell keeps the two columns level: an editor 24 pixels high gets
  // a caption of 24, and a row without an editor has 20 on both sides.
  caption->SetLayoutHeight(height);
  RowLine(caption);
  row->CaptionPanel = caption;
  row->CaptionCategory = captions;

  FRows.push_back(std::move(row));
  // The pointer stays valid as FRows grows, because the vector moves the owning pointers and not
  // the rows.
  return FRows.back().get();
}

void TPropEditorPanelCustom::LoadValues() {
  {
    // The inner block ends the guard before the scroll box is asked to recalculate; inside it the
    // layouts would still be in update mode.
    TRebuildScope scope(this);
    Rebuild();
  }
  // The scrolled content takes the height of the rows now shown.
  FScrollBox->RequestRecalculate();
}

// Brings rows and categories in line with the current selection, reusing whatever exists. Without
// a selection no row is kept, so all rows and then all categories are hidden. LoadValues calls it
// under the guard that holds back drawing and layout.
void TPropEditorPanelCustom::Rebuild() {
  TPropList* first = Selection() ? Selection()->GetFirstProps() : nullptr;
  // 1. Shadows of the UIDs not shown before.
  if (first) {
    for (int i = 0; i < first->Count(); ++i) {
      TComPropCustom* prop = first->GetPropAt(i);
      if (FShadows->FindProp(prop->Uid())) continue;
      std::unique_ptr<TComPropCustom> shadow = TComPropCustom::CreateLike(*prop);
      FConnections->Connect(shadow->ChangeSignal(),
                            SignalHandler<&TPropEditorPanelCustom::ShadowEdited>(this));
      // The shadow list takes ownership here; the signal was connected first, while the local
      // pointer still held the shadow.
      FShadows->AddProp(shadow.release());
    }
  }
  // 2. Values, 3. the header.
  SyncValues();
  FHeaderLabel->Text().SetText(HeaderText());
  // 4. The rows of the first list, made once per UID; 5. the others hidden.
  std::vector<TPropRecord*> kept;
  if (first) {
    for (int i = 0; i < first->Count(); ++i) {
      const std::string& uid = first->GetPropAt(i)->Uid();
      TPropRecord* row = FindRow(uid);
      // The shadow is certain to exist, as step 1 made one for each UID in this list. A UID
      // occurring twice finds the row made the first time and yields no second one.
      if (!row) row = MakeRow(FShadows->FindProp(uid));
      kept.push_back(row);
    }
  }
  for (const auto& row : FRows) {
    // Rows are hidden rather than deleted, so returning to an earlier kind of object reuses its
    // editors.
    row->SetVisible(std::find(kept.begin(), kept.end(), row.get()) != kept.end());
  }
  // 6. Empty categories hidden, innermost first; 7. the order.
  HideEmptyCategories(FCaptionsColumn);
  HideEmptyCategories(FEditorsColumn);
  OrderLevel(FCaptionsColumn->OwnLayout(), FEditorsColumn->OwnLayout());
}

// Also brings categories back once they have a visible row again. It must run after the rows'
// visibility is set.
void TPropEditorPanelCustom::HideEmptyCategories(TKRCustomPanel* column) {
  std::function<void(TKRLayout*)> walk = [&walk](TKRLayout* layout) {
    for (int i = 0; i < layout->ItemCount(); ++i) {
      auto* category = dynamic_cast<TCategoryCtl*>(layout->GetItem(i).Panel);
      if (!category) continue;
      // Children first: if A contains only B and all rows of B are hidden, B is hidden here and A
      // then finds nothing visible and is hidden as well.
      walk(category->ContentLayout());
      category->SetLayoutVisible(category->HasVisibleContent());
    }
  };
  walk(column->OwnLayout());
}

void TPropEditorPanelCustom::OrderLevel(TKRLayout* captions, TKRLayout* editors) {
  (void)editors;
  struct TEntry {
    TKRCustomPanel* Item;
    TKRCustomPanel* Twin;
    TCategoryCtl* Category;
    std::string Key;
  };
  // The items are gathered before any is moved, because SetLayoutIndex changes the very order
  // being read. Hidden rows are included and take up positions too.
  std::vector<TEntry> cells, categories;
  for (int i = 0; i < captions->ItemCount(); ++i) {
    TKRCustomPanel* item = captions->GetItem(i).Panel;
    if (!item) continue;
    if (auto* category = dynamic_cast<TCategoryCtl*>(item)) {
      categories.push_back({item, category->Twin(), category, category->Name()});
      continue;
    }
    for (const auto& row : FRows) {
      if (row->CaptionPanel == item) {
        cells.push_back({item, row->EditorCell(), nullptr, row->Prop->Caption()});
        break;
      }
    }
  }
  auto less = [](const TEntry& a, const TEntry& b) {
    return plat::AnsiCompareStr(a.Key, b.Key) < 0;
  };
  // Stable sorting keeps rows with equal captions in their present order, so they do not swap
  // places from one rebuild to the next.
  std::stable_sort(cells.begin(), cells.end(), less);
  std::stable_sort(categories.begin(), categories.end(), less);
  int index = 0;
  // Gives an item and its counterpart in the other column the same position, which keeps caption
  // and editor side by side. The counter runs on from rows to categories: two rows and one
  // category get 0, 1 and 2. The tab order is set on the editor side, so the keyboard follows the
  // visible order.
  auto place = [&index](const TEntry& entry) {
    entry.Item->SetLayoutIndex(index);
    if (entry.Twin) {
      entry.Twin->SetLayoutIndex(index);
      entry.Twin->SetTabOrder(index);
    }
    ++index;
  };
  for (const TEntry& entry : cells) place(entry);
  for (const TEntry& entry : categories) place(entry);
  for (const TEntry& entry : categories) {
    auto* twin = dynamic_cast<TCategoryCtl*>(entry.Twin);
    OrderLevel(entry.Category->ContentLayout(), twin ? twin->ContentLayout() : nullptr);
  }
}

void TPropEditorPanelCustom::ShadowEdited(TObject* sender, std::intptr_t) {
  auto* shadow = dynamic_cast<TComPropCustom*>(sender);
  if (shadow) PropertyEdited(shadow);
}

// The base only announces the edit and leaves the object unchanged; writing the value is up to a
// subclass or a listener.
void TPropEditorPanelCustom::PropertyEdited(TComPropCustom* shadow) {
  FChangeSignal->Fire(shadow, nullptr, 0);
}

// --- Simple panel ---

TPropEditorSimplePanel::TPropEditorSimplePanel(plat::TComponent* owner)
    : TPropEditorPanelCustom(owner), FPropMan(std::make_unique<comprops::TPropMan>()) {}

TPropEditorSimplePanel::~TPropEditorSimplePanel() {
  // The selection was built with the manager's class list: it goes first.
  ReleaseSelection();
}

void TPropEditorSimplePanel::RegisterAdapter(TClass adapterClass) {
  FPropMan->RegisterAdapter(adapterClass);
}

void TPropEditorSimplePanel::EditObjects(const std::vector<TObject*>& objects) {
  SetSelectionProps(FPropMan->GetSelectionProps(objects));
}

void TPropEditorSimplePanel::EditObject(TObject* object) {
  SetSelectionProps(FPropMan->GetItemProps(object));
}

// Announces the edit first and writes it to the object second, so listeners run while the object
// still has its old value. The selection is looked up after the announcement because a listener
// may have changed it.
void TPropEditorSimplePanel::PropertyEdited(TComPropCustom* shadow) {
  TPropEditorPanelCustom::PropertyEdited(shadow);
  TPropList* first = Selection() ? Selection()->GetFirstProps() : nullptr;
  if (!first) return;
  TComPropCustom* prop = first->FindProp(shadow->Uid());
  // Shadows are found by UID alone, so a property of another class under the same UID must be
  // refused here, just as SyncValues refuses it in the other direction.
  if (!prop || &prop->ClassType() != &shadow->ClassType()) return;
  prop->ApplyFrom(*shadow);
  // What the write changed elsewhere in the object shows in every row; a handler of the write
  // may have replaced the selection meanwhile.
  if (!Selection()) return;
  // The whole selection is read again, since setting one property may alter others. SyncValues
  // then announces only shadows whose value really differs, so the row just edited is left alone
  // if the object accepted the value as typed.
  Selection()->ReadAll();
  SyncValues();
}

}  // namespace kr
