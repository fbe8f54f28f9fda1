// The small panels of one attribute that the attribute properties dialog shows as pages: the
// relation triggers, the narrowing of an inherited reference, the outgoing connections and the
// processing order of the attribute's sockets with their priorities.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRAction;
class TKRButton;
class TKRComboBox;
class TKRData;
class TKREdit;
class TKRImagePanel;
class TKRTree;
class TKRTypeHierarchyCombo;

// The socket priority's range and the refusal of a priority outside it.
inline constexpr int kMinSocketPriority = -127;
inline constexpr int kMaxSocketPriority = 127;
inline constexpr const char* kSocketPriorityRange = "Приоритет должен быть в пределах -127..127";

// The choice texts of the delete trigger (data 0..5) and of the restore triggers (data 0..3).
extern const char* const kDeleteTriggerTexts[6];
extern const char* const kRestoreTriggerTexts[4];

// "Триггеры": the delete trigger and the two restore triggers of a relation attribute.
class TOMAttrTriggersPanel : public TKRPropPanelCustom {
 public:
  explicit TOMAttrTriggersPanel(plat::TComponent* owner = nullptr);
  ~TOMAttrTriggersPanel() override;

  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }

  TKRComboBox* DeleteCombo() const { return FDeleteCombo; }
  TKRComboBox* DeletedCombo() const { return FDeletedCombo; }
  TKRComboBox* AbsentCombo() const { return FAbsentCombo; }

  // Each combo offers the choices allowed for the attribute's relation kind and end.
  void LoadValues() override;
  // Writes the three choices; runs inside the enclosing metadata update.
  void ApplyValues() override;

 private:
  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  TKRComboBox* FDeleteCombo = nullptr;  // children of the panel
  TKRComboBox* FDeletedCombo = nullptr;
  TKRComboBox* FAbsentCombo = nullptr;
};

// "Переопределение ссылки": the class an inherited reference points to in this class.
class TOMRedefineRefPanel : public TKRPropPanelCustom {
 public:
  explicit TOMRedefineRefPanel(plat::TComponent* owner = nullptr);
  ~TOMRedefineRefPanel() override;

  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }

  TKRData* BaseData() const { return FBaseData; }
  TKRTypeHierarchyCombo* ClassCombo() const { return FClassCombo; }

  void LoadValues() override;
  // Inside one metadata update: the redefined classes become the chosen class.
  void ApplyValues() override;

 private:
  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  TKRData* FBaseData = nullptr;  // children of the panel
  TKRTypeHierarchyCombo* FClassCombo = nullptr;
};

// "Список исходящих соединений из атрибута": read-only.
class TOMAttrOutSocketsPanel : public TKRPropPanelCustom {
 public:
  explicit TOMAttrOutSocketsPanel(plat::TComponent* owner = nullptr);
  ~TOMAttrOutSocketsPanel() override;

  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }
  TKRTree* List() const { return FList; }

  void LoadValues() override;

 private:
  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  TKRTree* FList = nullptr;  // child of the panel
};

// "Последовательность отработки сокетов": the sockets in processing order with priorities.
class TOMAttrSequencePanel : public TKRPropPanelCustom {
 public:
  explicit TOMAttrSequencePanel(plat::TComponent* owner = nullptr);
  ~TOMAttrSequencePanel() override;

  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }

  TKREdit* PriorityEdit() const { return FPriorityEdit; }
  TKRAction* PriorityAction() const { return FPriorityAction; }
  TKRButton* PriorityButton() const { return FPriorityButton; }
  TKRTree* List() const { return FList; }
  TKRImagePanel* NoteLabel() const { return FNoteLabel; }

  void LoadValues() override;
  // "Установить приоритет сокету": the edit's priority to the selected socket, in its own
  // alteration session; nothing without a selection.
  void SetPriority();

 private:
  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  TKREdit* FPriorityEdit = nullptr;  // children of the panel
  TKRTree* FList = nullptr;
  TKRImagePanel* FNoteLabel = nullptr;
  TKRButton* FPriorityButton = nullptr;  // on the panel's tool bar
  TKRAction* FPriorityAction = nullptr;  // owned by the panel as a component
};

}  // namespace kr
