// The scenario notifier: the two messages a field or a button shows around its action, one before
// (a question there may cancel the action) and one after. The owning entity sets the context text
// and the target control before it shows a message; every "#" of a message's caption and text is
// replaced by the context text. Two property panels edit the messages.
//
// Stored form (a packed cell tree, a numbered record; the owning entity stores it under its own
// key, and an empty notifier not at all):
//   1  the before-message record, 2  the after-message record; in each:
//      1  kind (INT), always written
//      2  caption (STR), only when not empty
//      3  message text (STR), only when not empty
// Missing fields read as empty; a kind beyond a byte reads as kind 0.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/cells/cell.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRComboBox;
class TKREdit;
class TKRGroupBox;
class TObjMaker;

// Message kinds. Any other kind shows nothing.
inline constexpr std::uint8_t snkNone = 0;           // nothing
inline constexpr std::uint8_t snkInfoNotice = 1;     // an information notice window
inline constexpr std::uint8_t snkWarningNotice = 2;  // a warning notice window
inline constexpr std::uint8_t snkErrorNotice = 3;    // an error notice window
inline constexpr std::uint8_t snkInfoBox = 4;        // a modal information box with OK
inline constexpr std::uint8_t snkWarningBox = 5;     // a modal warning box with OK
inline constexpr std::uint8_t snkErrorBox = 6;       // a modal error box with OK
inline constexpr std::uint8_t snkOkCancel = 7;       // a Yes/No question at the target
inline constexpr std::uint8_t snkYesNo = 8;          // a Yes/No question at the target

// One message of a notifier.
struct TSNMessage {
  std::uint8_t Kind = snkNone;
  std::string Caption;
  std::string Message;

  // Kind 0 with no caption and no text.
  bool IsEmpty() const { return Kind == snkNone && Caption.empty() && Message.empty(); }
  bool operator==(const TSNMessage&) const = default;
};

// One choice of the kind chooser, in the order the chooser lists them.
struct TSNKindChoice {
  std::uint8_t Kind;
  const char* Caption;
  const char* ImageAddr;  // empty for none
};
// The nine kinds in the chooser's order.
const TSNKindChoice* SNKindChoices();
inline constexpr int kSNKindChoiceCount = 9;

class TScenarioNotifier : public TObject {
 public:
  TScenarioNotifier();
  ~TScenarioNotifier() override;

  // Replaces every "#" of the caption and the text of a message when it is shown.
  std::string ContextText;
  TSNMessage BeforeMessage;
  TSNMessage AfterMessage;
  // The control next to which the question boxes are placed; not owned, may be nil. The owner
  // sets it right before it shows a message.
  TObject* Target = nullptr;

  // Shows the before-message; false only when a question was answered No.
  bool ShowBefore();
  // Shows the after-message likewise.
  bool ShowAfter();
  // Shows one message with the context text put in; false only for a question answered No.
  bool ShowMessage(const TSNMessage& message);
  // Both messages empty: such a notifier is not stored.
  bool IsEmpty() const;

  // Reads the stored form (nil reads as two empty messages); a cell that is not a sound cell
  // tree raises "Повреждено дерево ячеек: ...".
  void LoadFromCell(PConstCell record);
  // The stored form as a new packed cell tree.
  TCellHolder SaveToCell() const;
  // The same on the current node of a maker (the two message records as its children 1 and 2).
  void LoadFromMaker(TObjMaker& maker);
  void SaveToMaker(TObjMaker& maker) const;
};

// The editor of one message: the kind chooser "Тип сообщения" and the fields "Заголовок" and
// "Сообщение", enabled only while a kind other than "Нет сообщения" is chosen.
class TSNMessagePropPanel : public TKRPanel {
 public:
  explicit TSNMessagePropPanel(plat::TComponent* owner = nullptr);
  ~TSNMessagePropPanel() override;

  // Copies the message into the controls; a kind the chooser does not list selects nothing.
  void ShowMessage(const TSNMessage& message);
  // Copies the controls into the message; with nothing chosen the kind stays as it was.
  void ApplyMessage(TSNMessage& message) const;

  TKRComboBox* KindCombo() const { return FKindCombo; }
  TKREdit* CaptionEdit() const { return FCaptionEdit; }
  TKREdit* MessageEdit() const { return FMessageEdit; }

 private:
  // Enables the text fields for a chosen kind other than 0.
  void KindChanged();

  TKRComboBox* FKindCombo = nullptr;  // children of the panel
  TKREdit* FCaptionEdit = nullptr;
  TKREdit* FMessageEdit = nullptr;
};

// The property panel of a notifier: "Настройка оповещения пользователя", two group boxes with a
// message editor each. The hosting panel sets the edited notifier.
class TScenarioNotifierPropPanel : public TKRPropPanelCustom {
 public:
  explicit TScenarioNotifierPropPanel(plat::TComponent* owner = nullptr);
  ~TScenarioNotifierPropPanel() override;

  // The edited notifier (not owned; nil edits nothing).
  TScenarioNotifier* Notifier() const { return FNotifier; }
  void SetNotifier(TScenarioNotifier* notifier) { FNotifier = notifier; }

  void LoadValues() override;
  void ApplyValues() override;

  TKRGroupBox* BeforeGroup() const { return FBeforeGroup; }
  TKRGroupBox* AfterGroup() const { return FAfterGroup; }
  TSNMessagePropPanel* BeforePanel() const { return FBeforePanel; }
  TSNMessagePropPanel* AfterPanel() const { return FAfterPanel; }

 private:
  TScenarioNotifier* FNotifier = nullptr;
  TKRGroupBox* FBeforeGroup = nullptr;  // children of the panel
  TKRGroupBox* FAfterGroup = nullptr;
  TSNMessagePropPanel* FBeforePanel = nullptr;
  TSNMessagePropPanel* FAfterPanel = nullptr;
};

}  // namespace kr
