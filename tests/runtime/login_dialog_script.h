// Answers to the login windows for tests that run them modally: steps for an idle script
// (support/idle_script.h, as forms' TModalScript installs it) that find the modal login dialog or
// desktop selection dialog and answer it as a user would. A test queues the steps before the
// call that shows the dialog; a step that finds no such dialog fails the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/session/login_dialogs.h"
#include "support/modal_forms.h"
#include "ui/controls/panel.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {

// Types server, user name and password into the login dialog and presses OK, or Cancel.
inline std::function<void()> AnswerLoginDialog(std::string server, std::string user,
                                                std::string password, bool ok = true) {
  return [=] {
    TLoginDialog* dialog = ModalFormOf<TLoginDialog>();
    if (!dialog) {
      ADD_FAILURE() << "no login dialog is shown";
      return;
    }
    dialog->ServerCombo()->Text().SetText(server);
    dialog->NameCombo()->Text().SetText(user);
    dialog->PasswordEdit()->SetTextSilently(password);
    (ok ? dialog->ActionOk : dialog->ActionCancel)->Execute();
  };
}

// Selects the row of the desktop selection dialog and presses OK; a negative row presses Cancel.
inline std::function<void()> AnswerSelectDesktop(int row) {
  return [row] {
    TSelectDesktopDialog* dialog = ModalFormOf<TSelectDesktopDialog>();
    if (!dialog) {
      ADD_FAILURE() << "no desktop selection dialog is shown";
      return;
    }
    if (row < 0) {
      dialog->ActionCancel->Execute();
      return;
    }
    TKRTreeItemList* items = dialog->Tree()->Items();
    if (row >= items->Count()) {
      ADD_FAILURE() << "the desktop list has no row " << row;
      dialog->ActionCancel->Execute();
      return;
    }
    dialog->Tree()->ClearSelection();
    dialog->Tree()->SelectItem(items->GetItem(row));
    dialog->ActionOk->Execute();
  };
}

}  // namespace kr::test
