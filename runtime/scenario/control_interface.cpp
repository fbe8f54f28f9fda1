/*
 * Reaches the bound control by testing its type anew on every call, so SetControl may rebind the
 * object at any moment and nothing cached goes stale. A control of neither kind gets one of three
 * answers: an empty or nil result, silence, or a raised error, depending on the operation. The
 * entity link works on the wider bases TComponent and TKRObject, so it also serves controls that
 * the other operations do not know.
 */
#include "runtime/scenario/control_interface.h"

#include "foundation/base/errors.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/panel.h"
#include "ui/controls/scroll.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"

namespace kr {

namespace {

constexpr const char* kNotSupported = "Не поддерживается";

// dynamic_cast of nil gives nil, so an unbound interface falls through to the branch for other
// controls without a test of its own.
TKRCustomPanel* AsPanel(TObject* control) { return dynamic_cast<TKRCustomPanel*>(control); }
TKRReportItem* AsItem(TObject* control) { return dynamic_cast<TKRReportItem*>(control); }

}  // namespace

plat::TRect TControlInterface::GetBoundsRect() const {
  if (TKRCustomPanel* panel = AsPanel(FControl)) return panel->BoundsRect();
  if (TKRReportItem* item = AsItem(FControl)) return item->Bounds();
  return {};
}

void TControlInterface::SetBoundsRect(const plat::TRect& rect) {
  if (TKRCustomPanel* panel = AsPanel(FControl)) {
    panel->SetBoundsRect(rect);
  } else if (TKRReportItem* item = AsItem(FControl)) {
    item->SetBoundsRect(rect);
  }
}

plat::TRect TControlInterface::GetClientRect() const {
  if (TKRCustomPanel* panel = AsPanel(FControl)) {
    // A panel without a child host is its own host, so its own content rectangle is the client
    // area.
    TKRCustomPanel* host = panel->GetChildHost();
    return (host ? host : panel)->GetContentRect();
  }
  if (TKRReportItem* item = AsItem(FControl)) {
    const plat::TRect& r = item->Bounds();
    // Only the size survives: an item at (10, 20, 110, 70) gives (0, 0, 100, 50).
    return {0, 0, r.Right - r.Left, r.Bottom - r.Top};
  }
  RaiseError(kNotSupported);
}

TSignal* TControlInterface::GetBoundsSignal() const {
  if (TKRCustomPanel* panel = AsPanel(FControl)) return &panel->BoundsSignal();
  if (TKRReportItem* item = AsItem(FControl)) return item->BoundsSignal();
  return nullptr;
}

TSignal* TControlInterface::GetNotifySignal() const {
  if (TKRCustomPanel* panel = AsPanel(FControl)) {
    // A caption panel's client area hands its clicks to the panel, and a scroll panel's child
    // host is the scrolled client, which the entity never sees: both notify through the panel.
    // A window's clicks land on its client panel, which keeps them: the window's entity hears
    // them there (a click on its client area is a click on the window).
    if (dynamic_cast<TKRCustomScrollPanel*>(panel)) return &panel->ClickSignal();
    TKRCustomPanel* host = panel->GetChildHost();
    if (!host || dynamic_cast<TKRClientPanel*>(host)) return &panel->ClickSignal();
    return &host->ClickSignal();
  }
  if (TKRReportItem* item = AsItem(FControl)) return item->ClickSignal();
  return nullptr;
}

bool TControlInterface::GetDesignSelected() const {
  if (TKRCustomPanel* panel = AsPanel(FControl)) return panel->SizeEditor() != nullptr;
  if (TKRReportItem* item = AsItem(FControl)) return item->Selected();
  RaiseError(kNotSupported);
}

void TControlInterface::SetDesignSelected(bool value) {
  if (TKRCustomPanel* panel = AsPanel(FControl)) {
    // The frame itself is the selected state, so a request that matches it ends here: no second
    // frame is attached and none is detached twice.
    if ((panel->SizeEditor() != nullptr) == value) return;
    if (value) {
      AttachSizeEditor(panel, true);
    } else {
      DetachSizeEditor(panel);
    }
    return;
  }
  if (TKRReportItem* item = AsItem(FControl)) {
    item->SetSelected(value);
    return;
  }
  RaiseError(kNotSupported);
}

void TControlInterface::SelectAndFocus() {
  if (TKRCustomPanel* panel = AsPanel(FControl)) {
    // Unlike SetDesignSelected, this has no early return for a panel that already has a frame.
    AttachSizeEditor(panel, true);
    if (panel->CanFocus()) panel->SetFocus();
    return;
  }
  if (TKRReportItem* item = AsItem(FControl)) {
    // The page is cleared before the item is selected; the other way round the clearing would take
    // this item's selection away too. An item on no page is just selected.
    if (TKRReportPageCustom* page = item->GetPage()) page->ClearSelection();
    item->SetSelected(true);
    return;
  }
  RaiseError(kNotSupported);
}

TKRActionList* TControlInterface::GetActionList() const {
  if (TKRCustomPanel* panel = AsPanel(FControl)) return panel->GetActionList();
  return nullptr;
}

void TControlInterface::SetEnabled(bool value) {
  if (TKRCustomPanel* panel = AsPanel(FControl)) panel->SetEnabled(value);
}

void TControlInterface::SetFocus() {
  if (TKRCustomPanel* panel = AsPanel(FControl)) panel->SetFocus();
}

void TControlInterface::SetHint(const std::string& text) {
  if (TKRCustomPanel* panel = AsPanel(FControl)) {
    panel->SetHint(text);
    // Setting the text also switches the hint on, even when the text is empty.
    panel->SetShowHint(true);
  }
}

void TControlInterface::SetTabOrder(int order) {
  if (TKRCustomPanel* panel = AsPanel(FControl)) panel->SetTabOrder(order);
}

void TControlInterface::SetVisible(bool value) {
  if (TKRCustomPanel* panel = AsPanel(FControl)) {
    panel->SetLayoutVisible(value);
  } else if (auto* object = dynamic_cast<TKRObject*>(FControl)) {
    // Report items are layout items too.
    object->Properties()->SetVisible(value);
  }
}

TObject* TControlInterface::GetEntity() const {
  if (auto* component = dynamic_cast<plat::TComponent*>(FControl)) {
    // The tag is a bare address with no type or ownership. It reads back correctly only because
    // SetEntity stored it as a TObject pointer, and a tag of 0 reads as nil.
    return reinterpret_cast<TObject*>(component->Tag);
  }
  if (auto* object = dynamic_cast<TKRObject*>(FControl)) return reinterpret_cast<TObject*>(object->Data);
  return nullptr;
}

void TControlInterface::SetEntity(TObject* entity) {
  const auto tag = reinterpret_cast<std::intptr_t>(entity);
  // The bases are tested in the same order as in GetEntity, so that both use the same place in the
  // control. Passing nil clears the link.
  if (auto* component = dynamic_cast<plat::TComponent*>(FControl)) {
    component->Tag = tag;
  } else if (auto* object = dynamic_cast<TKRObject*>(FControl)) {
    object->Data = tag;
  }
}

}  // namespace kr
