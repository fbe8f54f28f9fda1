// The standard buttons of an input form: each acts on the form's client data source. Create and
// Modify open an object form through the modal form caller, Delete deletes the current object
// after a Yes/No question that names it, Create-in-grid runs the create action of the grid of the
// same data source, and OK, Apply and Cancel finish the edit. A button that follows its data
// source re-enables itself on every change of the source and on every refresh of its view; in
// design mode every one of them is enabled.
//
// Delete button record, after the action button's (action_buttons.h): the notifier is written
// with the default question left out (an empty before-message; with an empty after-message no
// notifier record at all), and a loaded empty question is the default again. A question switched
// off (nothing shown) is written as the default's words under kind 0, so that it stays off.
#pragma once

#include <string>

#include "components/buttons/action_buttons.h"

namespace kr {

class TDGrid;

// The delete button's default question; "#" is the current object's caption.
inline constexpr const char* kDeleteQuestionCaption = "Удаление";
inline constexpr const char* kDeleteQuestionText = "Удаляется \"#\".\r\nПродолжить?";
// The longest object caption put into a question.
inline constexpr int kObjectCaptionMax = 100;

// Kinds of TClDataSource::FinishEdit.
inline constexpr int kFinishOk = 0;
inline constexpr int kFinishApply = 1;
inline constexpr int kFinishCancel = 2;

// The delete button's default before-message.
TSNMessage DefaultDeleteQuestion();
// How a delete button whose question was switched off stores it: kind 0, the default's words.
TSNMessage SwitchedOffDeleteQuestion();

// The caption of the source's current object: the value of its class's name attribute, cut to
// kObjectCaptionMax characters with "..." in the middle; empty without a source, a current
// object or a name attribute.
std::string ObjectCaption(TClDataSource* source);

// --- Buttons that open a form --------------------------------------------------------------------

class TDCreateButton : public TDModalFormButton {
 public:
  KR_CLASS(TDCreateButton, TDModalFormButton)
  explicit TDCreateButton(plat::TComponent* owner = nullptr);

  TFormPurposes GetFormPurposes() const override { return FormPurposeBit(fpCreate); }
  // Run mode: the rows grant creation.
  bool IsButtonEnabled() override;
  void CreateView() override;
  void DoClick() override;
};

class TDModifyButton : public TDModalFormButton {
 public:
  KR_CLASS(TDModifyButton, TDModalFormButton)
  explicit TDModifyButton(plat::TComponent* owner = nullptr);

  TFormPurposes GetFormPurposes() const override { return FormPurposeBit(fpModify); }
  // Run mode: a current object whose class the form options let be modified.
  bool IsButtonEnabled() override;
  // The current object's caption for "#".
  void PrepareNotifier() override;
  void CreateView() override;
  void DoClick() override;
};

// --- Buttons that act on the data source ---------------------------------------------------------

class TDDeleteButton : public TDActionButton {
 public:
  KR_CLASS(TDDeleteButton, TDActionButton)
  // The notifier asks the default question.
  explicit TDDeleteButton(plat::TComponent* owner = nullptr);

  // Run mode: the rows grant deletion.
  bool IsButtonEnabled() override;
  // The current object's caption for "#".
  void PrepareNotifier() override;
  void CreateView() override;
  // Run mode: a running modification is applied, the current object deleted, and a
  // single-object form finished with OK.
  void DoClick() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
};

class TGridCreateButton : public TDActionButton {
 public:
  KR_CLASS(TGridCreateButton, TDActionButton)
  using TDActionButton::TDActionButton;

  // Run mode: the rows grant creation.
  bool IsButtonEnabled() override;
  void CreateView() override;
  // The grid found takes the focus and runs its create action.
  void DoClick() override;

  // The first grid of the button's data source under the form (depth first, children in order,
  // grids not searched inside); nil without a data source or such a grid.
  TDGrid* FindGrid();
};

class TDOkButton : public TDActionButton {
 public:
  KR_CLASS(TDOkButton, TDActionButton)
  using TDActionButton::TDActionButton;

  void CreateView() override;
  void DoClick() override;
};

class TDApplyButton : public TDActionButton {
 public:
  KR_CLASS(TDApplyButton, TDActionButton)
  using TDActionButton::TDActionButton;

  // Run mode: a modification is in progress.
  bool IsButtonEnabled() override;
  void CreateView() override;
  void DoClick() override;
};

class TDCancelButton : public TDActionButton {
 public:
  KR_CLASS(TDCancelButton, TDActionButton)
  using TDActionButton::TDActionButton;

  void CreateView() override;
  void DoClick() override;
};

// Registers the seven standard buttons in the entity class list (repeatable).
void RegisterStandardButtonClasses();

}  // namespace kr
