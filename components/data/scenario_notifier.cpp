/*
 * Shows a configured message before and after an action, stores the pair as a cell record and lets
 * the user edit it. ShowBefore and ShowAfter both go through ShowMessage, whose result tells the
 * caller whether to go on. Loading and saving run each message through the same pair of record
 * helpers, on child 1 for the before-message and child 2 for the after-message. The property panel
 * hands each message to its own editor, and the edits reach the notifier only in ApplyValues.
 */
#include "components/data/scenario_notifier.h"

#include <limits>

#include "components/data/data_part.h"

#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/base/errors.h"
#include "foundation/text/string_tools.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"

namespace kr {

namespace {

// The rows are in display order, not in order of kind: snkOkCancel is 7 but stands in row 1. A
// kind must therefore be looked up by its Kind field, never used as an index here.
constexpr TSNKindChoice kKindChoices[kSNKindChoiceCount] = {
    {snkNone, "Нет сообщения", ""},
    {snkOkCancel, "Вопрос \"Oк/Отмена\" (диалог)", "res>help"},
    {snkYesNo, "Вопрос \"Да/Нет\" (диалог)", "res>help"},
    {snkInfoNotice, "Информация (всплыв. окно)", "res>info"},
    {snkInfoBox, "Информация (диалог)", "res>info"},
    {snkWarningNotice, "Предупреждение (всплыв. окно)", "res>warning"},
    {snkWarningBox, "Предупреждение (диалог)", "res>warning"},
    {snkErrorNotice, "Ошибка (всплыв. окно)", "res>error"},
    {snkErrorBox, "Ошибка (диалог)", "res>error"},
};

// Field numbers of one message record.
constexpr int kKindField = 1;
constexpr int kCaptionField = 2;
constexpr int kMessageField = 3;

// The message is reset first, so fields absent from the record cannot keep values from an earlier
// load.
void ReadMessage(TObjMaker& maker, int n, TSNMessage& message) {
  message = TSNMessage();
  // A missing child, or one that is not a record, reads as an empty message.
  if (!maker.IsNode(n)) return;
  maker.EnterChild(n);
  try {
    const std::int32_t kind = maker.ReadInteger(kKindField);
    // A kind beyond a byte would otherwise wrap onto a listed kind (263 onto a question).
    message.Kind = (kind >= 0 && kind <= std::numeric_limits<std::uint8_t>::max())
                       ? static_cast<std::uint8_t>(kind)
                       : snkNone;
    message.Caption = maker.ReadString(kCaptionField);
    message.Message = maker.ReadString(kMessageField);
  } catch (...) {
    // The maker must be back on the parent node even after a failed read, since the caller goes on
    // using it from there.
    maker.LeaveChild();
    throw;
  }
  maker.LeaveChild();
}

void WriteMessage(TObjMaker& maker, int n, const TSNMessage& message) {
  maker.EnterChild(n);
  maker.WriteInteger(kKindField, message.Kind);
  // Leaving out an empty string loses nothing, because ReadMessage starts from an empty message.
  if (!message.Caption.empty()) maker.WriteString(kCaptionField, message.Caption);
  if (!message.Message.empty()) maker.WriteString(kMessageField, message.Message);
  maker.LeaveChild();
}

}  // namespace

const TSNKindChoice* SNKindChoices() { return kKindChoices; }

// --- TScenarioNotifier -------------------------------------------------------------------------

TScenarioNotifier::TScenarioNotifier() = default;
TScenarioNotifier::~TScenarioNotifier() = default;

bool TScenarioNotifier::ShowBefore() { return ShowMessage(BeforeMessage); }

bool TScenarioNotifier::ShowAfter() { return ShowMessage(AfterMessage); }

// The "#" marks are replaced in local copies, so the stored message keeps them for the next
// showing. With the context text "Order 5", the text "Delete #?" is shown as "Delete Order 5?".
// Only the question kinds can return false; the others return true once their notice or box has
// been called.
bool TScenarioNotifier::ShowMessage(const TSNMessage& message) {
  const std::string caption = ReplaceHashMarks(message.Caption, ContextText);
  const std::string text = ReplaceHashMarks(message.Message, ContextText);
  switch (message.Kind) {
    case snkOkCancel:
    case snkYesNo:
      return AskYesNo(caption, text, Target);
    case snkInfoNotice:
      ShowInfoNotice(text, caption);
      return true;
    case snkWarningNotice:
      ShowWarningNotice(text, caption);
      return true;
    case snkErrorNotice:
      ShowErrorNotice(text, caption);
      return true;
    // The dialog kinds are centred on the main window, not placed at the target.
    case snkInfoBox:
      ShowMessageBox("res>info", caption, text, dbOk, nullptr, 0);
      return true;
    case snkWarningBox:
      ShowMessageBox("res>warning", caption, text, dbOk, nullptr, 0);
      return true;
    case snkErrorBox:
      ShowMessageBox("res>error", caption, text, dbOk, nullptr, 0);
      return true;
    // Kind 0 and unlisted kinds such as 200 show nothing and return true, so the action is not
    // held up.
    default:
      return true;
  }
}

// A message of kind 0 that still has a caption or text does not count as empty, so text kept for
// later use is not dropped from storage.
bool TScenarioNotifier::IsEmpty() const { return BeforeMessage.IsEmpty() && AfterMessage.IsEmpty(); }

// The maker must stand on the notifier's own record; both reads leave it there.
void TScenarioNotifier::LoadFromMaker(TObjMaker& maker) {
  ReadMessage(maker, 1, BeforeMessage);
  ReadMessage(maker, 2, AfterMessage);
}

void TScenarioNotifier::SaveToMaker(TObjMaker& maker) const {
  WriteMessage(maker, 1, BeforeMessage);
  WriteMessage(maker, 2, AfterMessage);
}

// Only the two messages are replaced; ContextText and Target belong to the current showing and
// stay as they are.
void TScenarioNotifier::LoadFromCell(PConstCell record) {
  if (!record) {
    BeforeMessage = TSNMessage();
    AfterMessage = TSNMessage();
    return;
  }
  TObjMaker maker;
  // The record is checked before anything is read, so an unsound cell raises while both messages
  // are still untouched.
  OpenCheckedRecord(record, maker);
  // Read into copies so that a failed read leaves the notifier as it was.
  TScenarioNotifier read;
  read.LoadFromMaker(maker);
  BeforeMessage = read.BeforeMessage;
  AfterMessage = read.AfterMessage;
}

// Both message records are written even when empty, so callers test IsEmpty first if they want to
// store nothing.
TCellHolder TScenarioNotifier::SaveToCell() const {
  TObjMaker maker(TObjMaker::CreateNew);
  SaveToMaker(maker);
  return TCellHolder(maker.DetachTree(true));
}

// --- TSNMessagePropPanel -----------------------------------------------------------------------

TSNMessagePropPanel::TSNMessagePropPanel(plat::TComponent* owner) : TKRPanel(owner) {
  SetFrameWidth(0);
  {
    TLayoutSaver saver;
    LayoutBegin(this, loVertical, 0, -1);
    FKindCombo = LayoutAddComboBox("Тип сообщения", ckLeft, [this](TObject*) { KindChanged(); });
    FCaptionEdit = LayoutAddEdit("Заголовок", ckLeft);
    FMessageEdit = LayoutAddMemo(true, "Сообщение", ckTop);
  }
  // Each item carries its kind as data, which is how ShowMessage finds the row and ApplyMessage
  // gets the kind back.
  for (const TSNKindChoice& choice : kKindChoices) {
    FKindCombo->AddItem(choice.Caption, choice.ImageAddr, choice.Kind);
  }
  // Brings the two text fields in line with the chooser before any message has been shown.
  KindChanged();
}

TSNMessagePropPanel::~TSNMessagePropPanel() = default;

// The selection is tested first because the chooser may have none, and then its data says nothing
// about a kind.
void TSNMessagePropPanel::KindChanged() {
  const bool chosen = FKindCombo->Selected() && FKindCombo->GetSelectedData() != snkNone;
  FCaptionEdit->SetEnabled(chosen);
  FMessageEdit->SetEnabled(chosen);
}

void TSNMessagePropPanel::ShowMessage(const TSNMessage& message) {
  // Clearing the selection keeps the row of a previously shown message from being taken for this
  // one's kind.
  if (!FKindCombo->SelectByData(message.Kind)) FKindCombo->SetSelected(nullptr);
  FCaptionEdit->SetTextSilently(message.Caption);
  FMessageEdit->SetTextSilently(message.Message);
  // The fields are enabled or disabled here explicitly, whether or not selecting by code fires the
  // chooser's handler.
  KindChanged();
}

// A message of unlisted kind 200 leaves the chooser empty, so applying it unchanged keeps 200.
// Caption and text are copied even while their fields are disabled, so switching to "Нет
// сообщения" does not erase them.
void TSNMessagePropPanel::ApplyMessage(TSNMessage& message) const {
  if (FKindCombo->Selected()) message.Kind = static_cast<std::uint8_t>(FKindCombo->GetSelectedData());
  message.Caption = FCaptionEdit->Text().Text();
  message.Message = FMessageEdit->Text().Text();
}

// --- TScenarioNotifierPropPanel ----------------------------------------------------------------

TScenarioNotifierPropPanel::TScenarioNotifierPropPanel(plat::TComponent* owner)
    : TKRPropPanelCustom(owner) {
  SetCaption("Настройка оповещения пользователя");
  SetImageAddr("bell");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FBeforeGroup = LayoutAddGroupBox("Сообщение перед действием", gbVertical | gbPushFirst);
  FBeforePanel = LayoutAddControl<TSNMessagePropPanel>();
  // Closes the first group, so that the second one is laid out beside it in the panel and not
  // inside it.
  LayoutPop();
  FAfterGroup = LayoutAddGroupBox("Сообщение после действия", gbVertical | gbPushFirst);
  FAfterPanel = LayoutAddControl<TSNMessagePropPanel>();
  LayoutPop();
}

TScenarioNotifierPropPanel::~TScenarioNotifierPropPanel() = default;

void TScenarioNotifierPropPanel::LoadValues() {
  if (!FNotifier) return;
  FBeforePanel->ShowMessage(FNotifier->BeforeMessage);
  FAfterPanel->ShowMessage(FNotifier->AfterMessage);
}

// Writes straight into the edited notifier, which must still exist at this point because the panel
// does not own it.
void TScenarioNotifierPropPanel::ApplyValues() {
  if (!FNotifier) return;
  FBeforePanel->ApplyMessage(FNotifier->BeforeMessage);
  FAfterPanel->ApplyMessage(FNotifier->AfterMessage);
}

}  // namespace kr
