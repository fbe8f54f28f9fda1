// Editing relations between classes: the property panel that shows both aspects of an existing
// relation (or makes a new one from its owner class) and the compact dialog that creates a
// relation of a kind its caller fixes. Both write through the editable relation (TRelation), which
// checks it and writes both ends in one step, inside one object-model update.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRButton;
class TKRComboBox;
class TKRData;
class TKREdit;
class TKRImagePanel;
class TRelation;

// The multiplicity is kept in one byte of the link descriptor: a wider value would be cut.
inline constexpr std::int32_t kMaxMultiplicity = 255;
inline constexpr const char* kMultiplicityRange = "Кратность должна быть в пределах 1..255";
// The caption of the condition choice.
inline constexpr const char* kConditionChoiceCaption = "Выбор условия попадания значения в список";

// The relation kinds the editors offer, in the order of the panel's "Тип" list.
struct TRelKindLook {
  std::uint8_t Kind;
  const char* Text;         // the item of "Тип"
  const char* Caption;      // the creation dialog's caption; nil keeps it
  const char* ImageAddr;    // the creation dialog's image; nil keeps it
};
inline constexpr TRelKindLook kRelKindLooks[] = {
    {1, "Унитарное", "Создание унитарного отношения", "create_ref1"},
    {2, "Вложение", "Создание вложения", "connect_interface"},
    {3, "Соответствие", "Создание отношения соответствия", "create_peer_to_peer"},
    {5, "Хаотичное", nullptr, nullptr},
    {6, "Перечисление", "Создание перечислимого отношения", "create_ref3"},
    {7, "Внутренее / детализационное", "Создание внутреннего отношения", "internal_ref"},
    {8, "Передаточное", "Создание передаточного отношения", "create_ref2"},
    {4, "Один к одному", "Создание отношения один к одному", "create_peer_to_peer"},
};
// The look of an offered kind; nil for rkBUNG, rkSingleInv and unknown bytes.
const TRelKindLook* RelKindLook(std::uint8_t kind);

// The integer of a "Кратность" text: the run-time library's conversion error for a text that is
// no number, kMultiplicityRange outside 1..255.
std::int32_t ParseMultiplicity(const std::string& text);

// Shows the sortings of a list attribute (its address, owned) modally in a property host dialog
// placed next to the target.
void ShowSortingsDialog(std::unique_ptr<TOMAttrAddr> base, TObject* target);

// "Свойства отношения": both aspects of one relation.
class TOMRelationPropPanel : public TKRPropPanelCustom {
 public:
  explicit TOMRelationPropPanel(plat::TComponent* owner = nullptr);
  ~TOMRelationPropPanel() override;

  // The relation of this attribute is edited; takes ownership.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  const TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }
  // Without a valid attribute address, a new relation is made from this class; takes ownership.
  void SetOwnerType(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* OwnerType() const { return FOwnerType.get(); }

  TKREdit* FirstNameEdit() const { return FFirstName; }
  TKREdit* SecondNameEdit() const { return FSecondName; }
  TKREdit* MultiplicityEdit() const { return FMultiplicity; }
  TKRData* FirstClassField() const { return FFirstClass; }
  TKRData* SecondClassField() const { return FSecondClass; }
  TKRComboBox* KindCombo() const { return FKind; }
  TKRImagePanel* DirectionPicture() const { return FDirection; }
  TKRButton* FirstSortingsButton() const { return FFirstSortings; }
  TKRButton* SecondSortingsButton() const { return FSecondSortings; }
  TKRData* FirstConditionField() const { return FFirstCondition; }
  TKRData* SecondConditionField() const { return FSecondCondition; }

  // The edited relation, made on first need: loaded for a valid attribute address, else new with
  // the owner class as its first class.
  TRelation* Relation();

  void LoadValues() override;
  // Writes both aspects in one update; a refusal drops the edited relation, so that the next
  // load reads the metadata again, and is raised again.
  void ApplyValues() override;

  // The second "Класс" button: a user class chosen among the classes of the class root.
  void ChooseSecondClass();
  // An "Условие" button: a logic attribute of the class on the direction side.
  void ChooseCondition();
  // A "Сортировки" button: the sortings of the relation's attribute (first) or of its opposite.
  void ShowSortings(bool opposite);

 private:
  // The condition field of the direction side.
  TKRData* DirectionConditionField();
  void ShowClass(TKRData* field, const TTypeAddr* address);

  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  TKREdit* FFirstName = nullptr;  // children of the panel
  TKREdit* FSecondName = nullptr;
  TKREdit* FMultiplicity = nullptr;
  TKRData* FSecondClass = nullptr;
  TKRComboBox* FKind = nullptr;
  TKRData* FFirstClass = nullptr;
  TKRImagePanel* FDirection = nullptr;
  TKRButton* FFirstSortings = nullptr;
  TKRButton* FSecondSortings = nullptr;
  std::unique_ptr<TOMTypeAddr> FOwnerType;
  std::unique_ptr<TRelation> FRelation;
  TKRData* FFirstCondition = nullptr;
  TKRData* FSecondCondition = nullptr;
  // Bound addresses of the class and condition fields (shown there; owned here).
  std::unique_ptr<TOMTypeAddr> FSecondClassAddr;
  std::unique_ptr<TOMAttrAddr> FConditionAddr;
};

// The compact dialog that creates a relation of the kind its caller sets from the owner class.
class TOMRelationCreateDialog : public TKRPropDialog {
 public:
  explicit TOMRelationCreateDialog(plat::TComponent* owner = nullptr);
  ~TOMRelationCreateDialog() override;

  // Set by the caller before showing (a TRelKind value).
  std::uint8_t Kind = 1;
  // Takes ownership.
  void SetOwnerType(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* OwnerType() const { return FOwnerType.get(); }
  // After a true modal result: the new relation attribute in the owner class (owned here).
  const TOMAttrAddr* CreatedAttr() const { return FCreatedAttr.get(); }

  TKRComboBox* TargetCombo() const { return FTarget; }
  TKREdit* MultiplicityEdit() const { return FMultiplicity; }
  TKRImagePanel* QuestionLabel() const { return FQuestion; }

  void LoadValues() override;
  void ApplyValues() override;

 private:
  std::unique_ptr<TOMTypeAddr> FOwnerType;
  std::unique_ptr<TOMAttrAddr> FCreatedAttr;
  TKRComboBox* FTarget = nullptr;  // children of the dialog
  TKREdit* FMultiplicity = nullptr;
  TKRImagePanel* FQuestion = nullptr;
};

}  // namespace kr
