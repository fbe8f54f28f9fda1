// The one object through which a scenario entity reaches the control that shows it, whatever its
// kind: a control-library panel on a form, a report item on a report page, or another object
// (a layout item, some component, or nothing). Each operation checks the kind of the bound
// control in the order panel, report item, other. The entity itself is recorded in the control:
// in the tag of a component, in the data value of a layout item.
#pragma once

#include <string>

#include "foundation/containers/root_object.h"
#include "foundation/containers/signals.h"
#include "platform/gui/types.h"

namespace kr {

class TKRActionList;

class TControlInterface : public TObject {
 public:
  // Any object, nil included; the interface never owns it.
  explicit TControlInterface(TObject* control = nullptr) : FControl(control) {}

  TObject* Control() const { return FControl; }
  void SetControl(TObject* control) { FControl = control; }

  // Bounds in the parent's coordinates; an empty rectangle for other controls.
  plat::TRect GetBoundsRect() const;
  void SetBoundsRect(const plat::TRect& rect);
  // A panel: the content rectangle of its child host; a report item: its rectangle moved to
  // (0, 0). Other controls raise "Не поддерживается".
  plat::TRect GetClientRect() const;
  // Nil for other controls.
  TSignal* GetBoundsSignal() const;
  // The click notifications: a panel's child host gives its own, except a form's client panel
  // (the panel's own then); a scroll panel gives its own. Nil for other controls.
  TSignal* GetNotifySignal() const;
  // Whether a sizing frame is attached / the item is selected; other controls raise.
  bool GetDesignSelected() const;
  void SetDesignSelected(bool value);
  // A panel: attaches a sizing frame (clearing the selection) and takes the focus; a report
  // item: the only selected item of its page. Other controls raise.
  void SelectAndFocus();
  // A panel's own action list (made on first use); nil otherwise.
  TKRActionList* GetActionList() const;
  // The following do nothing for controls that lack them.
  void SetEnabled(bool value);
  void SetFocus();
  void SetHint(const std::string& text);
  void SetTabOrder(int order);
  void SetVisible(bool value);

  // The entity recorded in the control; nil when there is none or the control cannot hold one.
  TObject* GetEntity() const;
  void SetEntity(TObject* entity);

 private:
  TObject* FControl;
};

}  // namespace kr
