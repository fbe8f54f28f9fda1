/*
 * Builds, maintains and tears down the entity tree of a text report: page, lines and labels, each
 * paired with a canvas control that is made in CreateView and freed in DestroyView or the
 * destructor. Printing walks the entities, yet a label's text lives in its control. During loading
 * the controls are marked as such, and ResolveLinks clears the mark and completes the display.
 * Changes among a page's children pass through ChildChanged or ChildAnnounced to a deferred call
 * that reaches EnsureTrailingLine; while that works, FBusy makes ChildChanged return early.
 */
#include "reporting/text/text_page.h"

#include <utility>

#include "components/data/data_part.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "runtime/client/app_signals.h"
#include "runtime/scenario/control_interface.h"
#include "ui/controls/panel.h"

namespace kr {

namespace {

// Sets a flag for the length of a scope.
class TBusyScope {
 public:
  // The earlier value is restored rather than false, so a nested scope leaves the flag set until
  // the outermost one ends.
  explicit TBusyScope(bool& flag) : FFlag(flag), FBefore(flag) { FFlag = true; }
  ~TBusyScope() { FFlag = FBefore; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  bool& FFlag;
  bool FBefore;
};

// The control of the entity's parent: a page canvas or a block; nil when there is none.
TObject* ParentControl(const TCustomScenarioEntity& entity) {
  TCustomScenarioEntity* parent = entity.ParentEntity();
  return parent ? parent->GetControl() : nullptr;
}

// Holds an item's realignment while the children of its entity are freed.
class TRealignHold {
 public:
  explicit TRealignHold(TKRReportItem* item) : FItem(item) {
    if (FItem) FItem->BeginUpdate();
  }
  // The pending realignment is dropped before EndUpdate, so that ending the hold does not lay out
  // an item about to be freed.
  ~TRealignHold() {
    if (!FItem) return;
    FItem->SetRealignPending(false);
    FItem->EndUpdate();
  }
  TRealignHold(const TRealignHold&) = delete;
  TRealignHold& operator=(const TRealignHold&) = delete;

 private:
  TKRReportItem* FItem;
};

}  // namespace

void PlaceTextControl(TScenarioEntity& entity, TKRReportItem* control) {
  // With no parent control, or one that is neither a report item nor a report page, the control
  // stays unparented.
  if (TObject* parent = ParentControl(entity)) {
    if (dynamic_cast<TKRReportItem*>(parent) || dynamic_cast<TKRReportPageCustom*>(parent)) {
      control->SetParentObject(parent);
    }
  }
}

bool PlacedInTextReport(TCustomScenarioEntity* container) {
  if (!container || container->GetDesignMenuKind() != kTextReportContainerKind) return false;
  const int kind = container->GetItemKind();
  return kind == kTextLineItemKind || kind == kTextListItemKind;
}

bool AcceptsTextValue(const TDPValueType& value) {
  if (!value.AtomClass) return false;
  // InheritsFrom also admits descendants of these classes, not just the classes themselves.
  for (TClass accepted : {&TAtomString::ClassInfo(), &TAtomTime::ClassInfo(),
                          &TAtomDate::ClassInfo(), &TAtomLogic::ClassInfo(),
                          &TAtomFloat::ClassInfo(), &TAtomEvent::ClassInfo()}) {
    if (value.AtomClass->InheritsFrom(accepted)) return true;
  }
  return false;
}

void FreeTextControl(TCustomScenarioEntity& entity, TKRReportItem*& control) {
  if (!control) return;
  // The field is emptied before the delete, so code reached from the item's destructor finds no
  // half-freed control. The interface is detached only if it still holds this very item; a
  // different control bound to it is left alone.
  TKRReportItem* item = std::exchange(control, nullptr);
  if (TControlInterface* bound = entity.ControlInterface(); bound && bound->Control() == item) {
    bound->SetEntity(nullptr);
    bound->SetControl(nullptr);
  }
  delete item;
}

// --- TRepTextPage ------------------------------------------------------------------------------

TRepTextPage::TRepTextPage(plat::TComponent* owner) : TScenarioEntity(owner) {
  SetStateBits(kEntityShownAsForm | kEntityForm, true);
}

TRepTextPage::~TRepTextPage() {
  // With the flag up, ChildChanged stops before it can post the trailing-line rule for a page that
  // is going away.
  FBusy = true;
  FreeChildren();
  FreeCanvas();
}

void TRepTextPage::FreeCanvas() {
  if (!FCanvas) return;
  TRepTextPageCtl* canvas = std::exchange(FCanvas, nullptr);
  if (TControlInterface* bound = ControlInterface(); bound && bound->Control() == canvas) {
    bound->SetEntity(nullptr);
    bound->SetControl(nullptr);
  }
  // Cleared before the delete, so a selection change during the canvas's destruction cannot call
  // back into the page.
  canvas->OnSelectionChange = nullptr;
  delete canvas;
}

void TRepTextPage::CreateView() {
  TScenarioEntity::CreateView();
  FCanvas = new TRepTextPageCtl(this);
  FCanvas->Loading = IsLoading();
  FCanvas->SetBounds(-10000, -10000, FCanvas->Width(), FCanvas->Height());
  if (TKRCustomPanel* host = GetParentClientPanel()) FCanvas->SetParent(host);
  FCanvas->OnSelectionChange = [this](TObject*, TKRReportItem* item, bool selected) {
    CanvasSelection(item, selected);
  };
  SetControl(FCanvas);
  // A loading page may not have its stored lines yet, so the rule waits for ResolveLinks; applied
  // here it could add a surplus line.
  if (!IsLoading()) EnsureTrailingLine();
}

void TRepTextPage::CanvasSelection(TKRReportItem* item, bool selected) {
  // An item that belongs to no scenario entity, or a page without a session selection, is ignored.
  auto* entity = dynamic_cast<TScenarioEntity*>(FindByControl(item));
  IEntitySession* session = GetSession();
  TScenarioSelection* selection = session ? session->Selection() : nullptr;
  if (!entity || !selection) return;
  if (selected) {
    selection->AddEntity(entity);
  } else {
    selection->RemoveEntity(entity);
  }
}

void TRepTextPage::DestroyView() {
  FreeCanvas();
  TScenarioEntity::DestroyView();
}

void TRepTextPage::ResolveLinks() {
  TScenarioEntity::ResolveLinks();
  if (FCanvas) FCanvas->Loading = false;
  EnsureTrailingLine();
  // Needed even after the rule has run: EnsureTrailingLine returns without realigning when the
  // loaded page already ends in one empty line.
  if (FCanvas) FCanvas->RealignAll();
}

void TRepTextPage::FlagsChanged(std::uint8_t changed) {
  TScenarioEntity::FlagsChanged(changed);
  if ((changed & kEntityLoading) && FCanvas) FCanvas->Loading = IsLoading();
}

void TRepTextPage::ChildChanged(TCustomScenarioEntity* child, std::intptr_t kind) {
  if (child && !IsDestroying()) {
    // Connected ahead of the early return below, so that lines added during loading or by the rule
    // still report their later changes.
    if (kind == kChildAdded) {
      GetConnections()->Connect(child->ChangeSignal(),
                                SignalHandler<&TRepTextPage::ChildAnnounced>(this));
    } else if (kind == kChildRemoved) {
      GetConnections()->Disconnect(child->ChangeSignal());
    }
  }
  // Lines made by loading or by the rule itself send no change notices.
  if (IsLoading() || FBusy) return;
  TScenarioEntity::ChildChanged(child, kind);
  PostEnsureTrailingLine();
}

void TRepTextPage::ChildAnnounced(TObject*, std::intptr_t) {
  if (!IsLoading()) PostEnsureTrailingLine();
}

void TRepTextPage::PostEnsureTrailingLine() {
  if (IsDestroying() || IsEntityGoing(this)) return;
  // The handle's value travels with the call instead of the page's address, so a page freed in the
  // meantime is not found by the lookup. Deferring also keeps the rule from freeing a line inside
  // that line's own notice.
  AppSignals().PostCallOnce(&TRepTextPage::DeferredEnsure,
                            reinterpret_cast<void*>(static_cast<std::uintptr_t>(FHandle.Value())));
}

void TRepTextPage::DeferredEnsure(void* handle) {
  auto* self = plat::GlobalHandleTable().Lookup<TRepTextPage>(
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)));
  // Checked again because the page may have started loading or closing since the call was posted.
  if (self && !IsEntityGoing(self) && !self->IsLoading()) self->EnsureTrailingLine();
}

void TRepTextPage::EnsureTrailingLine() {
  TBusyScope busy(FBusy);
  int empty = 0;
  // Counts childless entries from the end up to the first filled one. Lines holding 2, 0, 0 and 0
  // elements give 3, so two are freed; 0 and 2 give 0, so a line is added, as on a page without
  // lines.
  for (int i = GetChildCount() - 1; i >= 0 && GetChild(i)->GetChildCount() == 0; --i) ++empty;
  if (empty == 1) return;
  if (empty > 1) {
    for (; empty > 1; --empty) FreeEntity(GetChild(GetChildCount() - 1));
  } else {
    auto* line = new TRepTextLine(this);
    // The parent must be set before the view is built, because PlaceTextControl finds the canvas
    // through the parent entity.
    line->SetParentEntity(this);
    try {
      if (FCanvas) line->BuildView();
    } catch (...) {
      // A line whose view could not be built is removed before the error passes on, so the page
      // keeps no line without a strip.
      FreeEntity(line);
      throw;
    }
  }
  if (FCanvas) FCanvas->RealignAll();
}

// --- TRepTextLine ------------------------------------------------------------------------------

TRepTextLine::TRepTextLine(plat::TComponent* owner) : TReportItem(owner) {}

TRepTextLine::~TRepTextLine() {
  {
    // The inner block ends the hold while the strip still exists; FreeControl then deletes it, and
    // a later EndUpdate would touch freed memory.
    TRealignHold hold(FControl);
    FreeChildren();
  }
  FreeControl();
}

void TRepTextLine::FreeControl() {
  FreeMovedTextControl(*this, FMover, FControl);
}

void TRepTextLine::SetLineFeed(bool value) {
  if (value == FLineFeed) return;
  FLineFeed = value;
  // During loading only the value is stored; ResolveLinks sets the button's image afterwards.
  if (!IsLoading()) ShowLineFeed();
}

void TRepTextLine::ShowLineFeed() {
  if (FControl) FControl->ToggleButton()->SetImage(FLineFeed ? "newline" : "newline_off");
}

void TRepTextLine::Print(TRTPrintContextCustom& context) {
  // A line without children still writes its CR LF, so an empty line with the feed on becomes a
  // blank line in the output.
  PrintTextChildren(*this, context);
  if (FLineFeed) context.WriteText("\r\n");
}

void TRepTextLine::CreateView() {
  TReportItem::CreateView();
  FControl = new TRepTextLineCtl();
  FControl->Loading = IsLoading();
  PlaceTextControl(*this, FControl);
  FControl->ToggleButton()->OnClick = [this](TObject*) { SetLineFeed(!FLineFeed); };
  SetControl(FControl);
  ControlInterface()->SetHint("Строка");
  FMover = new TRepElemMover(this, FControl, TRepElemMover::kVertical);
  if (!IsLoading()) {
    ShowLineFeed();
    RelayoutTextItem(FControl);
  }
}

void TRepTextLine::DestroyView() {
  FreeControl();
  TReportItem::DestroyView();
}

void TRepTextLine::ResolveLinks() {
  TReportItem::ResolveLinks();
  if (FControl) FControl->Loading = false;
  ShowLineFeed();
}

// --- TRepTextLineElement -----------------------------------------------------------------------

void TRepTextLineElement::BindControl() {
  TScenarioEntity::BindControl();
  if (auto* item = dynamic_cast<TKRReportItem*>(GetControl())) {
    FMover = new TRepElemMover(this, item, TRepElemMover::kHorizontal);
  }
}

// --- TRepTextLabel -----------------------------------------------------------------------------

TRepTextLabel::TRepTextLabel(plat::TComponent* owner) : TRepTextLineElement(owner) {}

TRepTextLabel::~TRepTextLabel() { FreeControl(); }

void TRepTextLabel::FreeControl() {
  FreeMovedTextControl(*this, FMover, FControl);
}

std::string TRepTextLabel::Text() const { return FControl ? FControl->Text() : std::string(); }

void TRepTextLabel::SetText(const std::string& text) {
  if (!FControl) return;
  FControl->SetText(text);
  FControl->TextContainer()->ModifyFlags |= tmfText;
}

// The text comes from the control, so a label without a view prints nothing.
void TRepTextLabel::Print(TRTPrintContextCustom& context) { context.WriteText(Text()); }

void TRepTextLabel::CreateView() {
  TRepTextLineElement::CreateView();
  FControl = new TRepTextElemCtl();
  FControl->Loading = IsLoading();
  // Only a newly made label gets the default text; SetText would mark a loading one as modified.
  if (!IsLoading()) SetText("Метка");
  PlaceTextControl(*this, FControl);
  SetControl(FControl);
}

void TRepTextLabel::DestroyView() {
  FreeControl();
  TRepTextLineElement::DestroyView();
}

void TRepTextLabel::ResolveLinks() {
  TRepTextLineElement::ResolveLinks();
  if (FControl) FControl->Loading = false;
}

}  // namespace kr
