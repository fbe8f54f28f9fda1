// The modal forms that tests on the headless back end answer: finding the one of a class that runs
// now, and ending every one still running when a script's steps are used up. Header-only: the
// test programs that include it link the control library.
#pragma once

#include <cstdint>

#include "ui/controls/form.h"
#include "ui/controls/panel.h"

namespace kr::test {

// The modal form of the class now running; nil when none runs.
template <class T>
T* ModalFormOf() {
  for (TKRCustomPanel* panel : PanelRegistry()) {
    TKRCustomForm* form = panel->AsForm();
    if (form && form->IsModal()) {
      if (auto* typed = dynamic_cast<T*>(form)) return typed;
    }
  }
  return nullptr;
}

// Ends every modal form still running with the result; answers whether one ran.
inline bool EndModalForms(std::int32_t result) {
  bool ended = false;
  for (TKRCustomPanel* panel : PanelRegistry()) {
    TKRCustomForm* form = panel->AsForm();
    if (form && form->IsModal()) {
      form->SetModalResult(result);
      ended = true;
    }
  }
  return ended;
}

}  // namespace kr::test
