/*
 * Gives each form decoration an entity that owns one visual control and drives it through property
 * switches. CreateView makes the control hidden, RefreshView sets what run or design mode allows,
 * and PropChanged carries switch values into the control. The designed caption and a bound caption
 * share the same control text, so FCaptionOverridden records which of them is showing.
 * Notification clears the control pointer when the control goes, which is why the other methods
 * test it first. PlaceLabelNear runs the full build sequence for one label, from creation to
 * display.
 */
#include "designer/formdesign/decor_entities.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "designer/formdesign/shape.h"
#include "platform/gui/keys.h"
#include "runtime/scenario/scenario_entity.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/panel.h"
#include "ui/controls/text_container.h"

namespace kr {

namespace {

// Selectable with a sizing frame in design mode, repainted whole on a resize.
constexpr TPanelOptions kDecorOptions = poDesignSelectable | poDesignAware | poFullRepaint;
// A panel adds the design grid and the drag that selects the controls inside.
constexpr TPanelOptions kDecorPanelOptions = poDesignGrid | poFrameSelect;
// PlaceLabelNear also uses the height for a label above its entity, so a change here moves those
// labels too.
constexpr std::int32_t kNewLabelWidth = 100, kNewLabelHeight = 20;

// The switches of the list, made in the order given; the list owns them.
std::vector<TDPProp*> AddSwitches(TDPPropList& list,
                                  std::initializer_list<const TDPPropDecl*> decls) {
  // The raw pointers are taken before the owning ones move into the list. Moving a unique_ptr
  // leaves its object in place, so made[i] stays valid and belongs to the i-th declaration, which
  // the constructors rely on.
  std::vector<std::unique_ptr<TDPProp>> props;
  std::vector<TDPProp*> made;
  for (const TDPPropDecl* decl : decls) {
    props.push_back(std::make_unique<TDPProp>(*decl));
    made.push_back(props.back().get());
  }
  list.AddProps(std::move(props));
  return made;
}

// Run mode: no focus or in-place edit; design mode: both, and the control shown and enabled
// whatever its switches say.
void RefreshControlMode(TKRCustomPanel& control, bool runMode) {
  // Run mode leaves visibility and the enabled state alone, so what PropChanged set from the
  // switches survives a refresh.
  if (runMode) {
    control.SetOptions(control.Options() & ~poFocusable);
  } else {
    control.SetOptions(control.Options() | poFocusable);
    control.SetVisible(true);
    control.SetEnabled(true);
  }
}

}  // namespace

// --- TDecorEntity -------------------------------------------------------------------------------

TDecorEntity::TDecorEntity(plat::TComponent* owner) : TDPListEntity(owner) {
  // The order of the declarations fixes the indexes read below; a switch added in the middle
  // shifts those after it.
  const std::vector<TDPProp*> made =
      AddSwitches(*GetPropList(), {&kDPPropCaption, &kDPPropVisible, &kDPPropUnlocked});
  FCaptionProp = made[0];
  FVisibleProp = made[1];
  FUnlockedProp = made[2];
}

TKRImagePanel* TDecorEntity::Panel() const { return FPanel; }

void TDecorEntity::Notification(plat::TComponent* component, plat::TOperation operation) {
  TDPListEntity::Notification(component, operation);
  // The panel is a component of its own and may go before the entity does. With the pointer
  // cleared, later refreshes and property changes return early instead of touching a freed
  // control.
  if (operation == plat::TOperation::opRemove && component == FPanel) FPanel = nullptr;
}

void TDecorEntity::CreateView() {
  TDPListEntity::CreateView();
  FPanel = new TKRImagePanel(this);
  FPanel->SetVisible(false);
  FPanel->SetOptions(FPanel->Options() | kDecorOptions);
  if (TKRCustomPanel* host = GetParentClientPanel()) FPanel->SetParent(host);
  // A double click or Enter opens the caption editor over the control in design mode.
  FPanel->OnDblClick = [this](plat::TObject*) {
    if (FPanel && !IsRunMode()) FPanel->BeginTextEdit(2);
  };
  FPanel->OnKeyDown = [this](plat::TObject*, std::uint16_t& key, plat::TShiftState) {
    // The key is swallowed only when the editor really opened; otherwise Enter goes on to its
    // usual handling.
    if (key == plat::VK_RETURN && FPanel && !IsRunMode() && FPanel->BeginTextEdit(2)) key = 0;
  };
  SetControl(FPanel);
}

void TDecorEntity::SetText(const std::string& text) {
  if (!FPanel) return;
  FPanel->Text().SetText(text);
  // This flag is what SetDefaultText tests, so from here on default captions no longer replace the
  // text.
  FPanel->Text().ModifyFlags |= tmfText;
}

void TDecorEntity::SetDefaultText(const std::string& text) {
  // The flag is not set on this path, so one default text can follow another until SetText marks
  // the text as the designer's.
  if (!FPanel || (FPanel->Text().ModifyFlags & tmfText)) return;
  FPanel->Text().SetText(text);
}

void TDecorEntity::RefreshView() {
  TDPListEntity::RefreshView();
  if (!FPanel) return;
  const bool runMode = IsRunMode();
  if (runMode) {
    // Only the designed text is remembered, never a bound value shown already.
    if (FCaptionProp->HasReceiver() && !FCaptionOverridden) FDesignedText = FPanel->Text().Text();
  } else {
    // The designed text returns only where a bound value replaced it.
    if (FCaptionProp->HasReceiver() && FCaptionOverridden) FPanel->Text().SetText(FDesignedText);
    FCaptionOverridden = false;
  }
  // Comes after the caption is settled; in design mode it also shows and enables the control
  // again, undoing what the switches did in run mode.
  RefreshControlMode(*FPanel, runMode);
}

// Carries a switch value into the control. With the designed text "Name" and the bound values "A"
// and then "B" in run mode, the first call stores "Name" and shows "A", the second only shows "B",
// and RefreshView in design mode puts "Name" back.
void TDecorEntity::PropChanged(TDPProp* prop) {
  TDPListEntity::PropChanged(prop);
  if (!FPanel || !prop) return;
  if (prop == FCaptionProp) {
    // The designed text is kept before the first bound value replaces it.
    if (IsRunMode() && !FCaptionOverridden) {
      FDesignedText = FPanel->Text().Text();
      FCaptionOverridden = true;
    }
    FPanel->Text().SetText(prop->AsText());
  } else if (prop == FVisibleProp) {
    FPanel->SetVisible(prop->AsBoolean(true));
  } else if (prop == FUnlockedProp) {
    FPanel->SetEnabled(prop->AsBoolean(true));
  }
}

// --- Labels, panels ------------------------------------------------------------------------------

void TDecorLabel::CreateView() {
  TDecorEntity::CreateView();
  // A label being loaded skips the defaults, so they cannot overwrite its stored look.
  if (IsLoading() || !Panel()) return;
  Panel()->SetBounds(Panel()->Left(), Panel()->Top(), kNewLabelWidth, kNewLabelHeight);
  Panel()->SetTransparent(true);
}

void TDecorPanel::CreateView() {
  TDecorEntity::CreateView();
  if (!Panel()) return;
  // The options go on new and loaded panels alike, while the frame below is only a starting value
  // for a new one.
  Panel()->SetOptions(Panel()->Options() | kDecorPanelOptions);
  if (!IsLoading()) Panel()->SetFrame(fsSunken);
}

int TDecorPanel::GetItemKind() const {
  return ParentEntity() ? ParentEntity()->GetItemKind() : TDecorEntity::GetItemKind();
}

// --- TDecorShape ----------------------------------------------------------------------------------

TDecorShape::TDecorShape(plat::TComponent* owner) : TDPListEntity(owner) {
  const std::vector<TDPProp*> made =
      AddSwitches(*GetPropList(), {&kDPPropVisible, &kDPPropUnlocked});
  FVisibleProp = made[0];
  FUnlockedProp = made[1];
}

void TDecorShape::Notification(plat::TComponent* component, plat::TOperation operation) {
  TDPListEntity::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FShape) FShape = nullptr;
}

void TDecorShape::CreateView() {
  TDPListEntity::CreateView();
  FShape = new TKRShape(this);
  FShape->SetVisible(false);
  FShape->SetOptions(FShape->Options() | kDecorOptions);
  if (TKRCustomPanel* host = GetParentClientPanel()) FShape->SetParent(host);
  SetControl(FShape);
}

void TDecorShape::RefreshView() {
  TDPListEntity::RefreshView();
  if (FShape) RefreshControlMode(*FShape, IsRunMode());
}

void TDecorShape::PropChanged(TDPProp* prop) {
  TDPListEntity::PropChanged(prop);
  if (!FShape || !prop) return;
  if (prop == FVisibleProp) FShape->SetVisible(prop->AsBoolean(true));
  if (prop == FUnlockedProp) FShape->SetEnabled(prop->AsBoolean(true));
}

int TDecorShape::GetItemKind() const {
  return ParentEntity() ? ParentEntity()->GetItemKind() : TDPListEntity::GetItemKind();
}

// --- Placing a caption label ---------------------------------------------------------------------

TDecorLabel* PlaceLabelNear(TCustomScenarioEntity* entity, const std::string& text, int side) {
  // The steps depend on their order: the parent entity is known before the view is built, and the
  // text is set before the label is fitted to it. If either control is missing, the label is still
  // linked and shown, only not positioned.
  if (!entity) return nullptr;
  // Owned as the entity is (a form's entities are its root's components).
  auto* label = new TDecorLabel(entity->Owner());
  label->SetParentEntity(entity->ParentEntity());
  label->BuildView();
  label->SetDefaultText(text);
  TKRImagePanel* panel = label->Panel();
  const auto* control = dynamic_cast<plat::TControl*>(entity->GetControl());
  if (panel && control) {
    panel->FitToPreferredSize();
    const plat::TRect e = control->BoundsRect();
    // An inverted rectangle counts as zero width or height, so the centring below never works with
    // a negative entity size.
    const std::int32_t ew = std::max(0, e.Right - e.Left), eh = std::max(0, e.Bottom - e.Top);
    std::int32_t w = panel->Width(), h = panel->Height(), x = e.Left, y = e.Top;
    // Left and right centre the label on the entity's height: with top 40, entity height 30 and
    // label height 20, y is 40 + (30 - 20) / 2 = 45. A label taller than the entity sticks out on
    // both sides, as the half difference turns negative.
    switch (side) {
      case kLabelLeft:
        x = e.Left - kDesignGridStep - w;
        y = e.Top + (eh - h) / 2;
        break;
      case kLabelAbove:
        // The fitted height gives way to the fixed one, so the label's bottom edge meets the
        // entity's top: for a top of 50, y is 30. The left edges stay aligned.
        h = kNewLabelHeight;
        y = e.Top - kNewLabelHeight;
        break;
      case kLabelRight:
        x = e.Left + ew + kDesignGridStep;
        y = e.Top + (eh - h) / 2;
        break;
      // Takes kLabelBelow and any unknown side. An entity at left 100 and 80 wide with a label 50
      // wide gives x = 100 + (80 - 50) / 2 = 115.
      default:
        x = e.Left + (ew - w) / 2;
        y = e.Top + eh;
        break;
    }
    panel->SetBounds(x, y, w, h);
  }
  label->Link().LinkTo(entity);
  label->ShowView();
  return label;
}

void RegisterDecorEntityClasses() {
  for (TClass decor : {&TDecorLabel::ClassInfo(), &TDecorImage::ClassInfo(),
                       &TDecorPanel::ClassInfo(), &TDecorShape::ClassInfo()}) {
    // Classes already listed are skipped, so a repeated call adds nothing.
    if (!ScenarioEntityClassList().Contains(decor)) RegisterScenarioEntityClasses({decor});
  }
}

}  // namespace kr
