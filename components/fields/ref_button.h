// The reference button and icon: a field over an object reference that opens the form of the
// referenced object (or, for an incoming relation, the list of referring objects), and creates
// the object first when the reference is empty and creation is allowed. In modal mode the
// button's own form stays locked while the opened form exists.
//
// Field record, after the editable field's (data_field.h):
//   the published properties "SuccTypeAddr" (a type address value cell, only when set),
//   "CanCreate" and "ModalMode" (BOOL, left out when false);
//   "FormOptions"  the form options' record (storage/forms/form_load_options.h) as a packed cell
//                  tree, only when the options are not empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/data/data_field.h"
#include "components/data/modal_caller.h"
#include "metadata/addr/om_addr.h"
#include "storage/forms/form_load_options.h"

namespace kr {

class TKRButton;
class TKRCheckBox;
class TKRImagePanel;
class TKRPanel;
class TOMAttr;
class TOMFormAddr;
class TDPAttr;

// The stored key of the form options.
inline constexpr const char* kRefFormOptionsKey = "FormOptions";
// The user action that clicks the button.
inline constexpr const char* kRefClickActionName = "Click";
inline constexpr const char* kRefClickActionCaption = "Нажатие кнопки";
// The long job of opening the form (its caption is the caller's kOpenFormJobCaption).
inline constexpr const char* kRefOpenFormJobId = "852D5AF2B6BC4FF8920841E5C2BDA453";
// Errors (a class without a form: the caller's kNoFormForClass).
inline constexpr const char* kUnsupportedRefKind = "Неподдерживаемый тип ссылки";
inline constexpr const char* kNoSourceInForm =
    "Источник данных типа \"%s\" в загружаемой форме не найден";
inline constexpr const char* kWrongObjectClass =
    "По ссылке \"%s\" лежит объект класса \"%s\" не наследник класса ссылки \"%s\"";
inline constexpr const char* kUnknownRefKind = "Неизвестный тип ссылки";

// The object model's answers to form load options (the type hierarchy through the facade); one
// instance for the process.
TFormLoadTypes* FacadeFormLoadTypes();

// What the reference of a field's attribute part is.
enum class TRefKind : std::uint8_t {
  None,          // no attribute part, no valid address or no object reference
  SingleObject,  // an attribute holding one object
  Incoming,      // an incoming relation (a list of referring objects)
  Other          // another reference (a list attribute of objects ...)
};

class TDCustomRefButton : public TEditableDataFieldCustom {
 public:
  KR_CLASS(TDCustomRefButton, TEditableDataFieldCustom)
  KR_PUBLISHED(TDCustomRefButton, TEditableDataFieldCustom,
               plat::ObjectProp<&TDCustomRefButton::SuccTypeAddrObject,
                                &TDCustomRefButton::TakeSuccTypeAddr>("SuccTypeAddr"),
               plat::BooleanProp<&TDCustomRefButton::FCanCreate, &TDCustomRefButton::FCanCreate>(
                   "CanCreate", false),
               plat::BooleanProp<&TDCustomRefButton::FModalMode, &TDCustomRefButton::FModalMode>(
                   "ModalMode", false))

  // The caption switch (after the base's three) and the user action "Click".
  explicit TDCustomRefButton(plat::TComponent* owner = nullptr);
  ~TDCustomRefButton() override;

  // --- Properties ---
  const TOMTypeAddr* SuccTypeAddr() const { return FSuccTypeAddr.get(); }
  void SetSuccTypeAddr(std::unique_ptr<TOMTypeAddr> address);
  bool CanCreate() const { return FCanCreate; }
  void SetCanCreate(bool value) { FCanCreate = value; }
  bool ModalMode() const { return FModalMode; }
  void SetModalMode(bool value) { FModalMode = value; }
  // The form options; nil until made.
  TFormLoadOptions* FormOptions() const { return FFormOptions.get(); }
  void SetFormOptions(std::unique_ptr<TFormLoadOptions> options);
  // The options, made for SuccTypeAddr, else the reference's target class, when missing.
  TFormLoadOptions* EnsureFormOptions();

  // --- State ---
  TKRButton* Button() const { return FButton; }
  TDPProp* CaptionProp() const { return FCaptionProp; }
  TKRAction* ClickAction() const { return FClickAction; }
  bool DataEnabled() const { return FDataEnabled; }
  bool SwitchEnabled() const { return FSwitchEnabled; }
  const std::string& DesignCaption() const { return FDesignCaption; }
  // The form opened in modal mode; nil when none.
  TCustomScenarioEntity* ModalForm() const { return FModalForm; }

  // --- Reference ---
  // The field's attribute part; nil when its part is another one.
  TDPAttr* AttrPart() const;
  // The attribute at the part's address; nil without one.
  TOMAttr* RefAttr() const;
  TRefKind RefKind() const;
  // A relation attribute that holds a single object (a new object can be made for it).
  bool RefCanCreate() const;
  // Creation is possible now: RefCanCreate, CanCreate, a part, run mode and an empty value.
  bool CreationPossible();
  // The class of the form options, else SuccTypeAddr, else the reference's target class; in
  // run mode the class of the referenced object when the server names one (kWrongObjectClass
  // for a class outside the reference's). Nil when none.
  std::unique_ptr<TOMTypeAddr> CurrentTargetClass();
  // The view kind (0 create, 1 single object, 2 incoming relation) and the form for the class:
  // the options' form, else the class's default form; nil when none. Raises kUnsupportedRefKind.
  std::unique_ptr<TOMFormAddr> FormAddrFor(const TOMTypeAddr& classAddr, int& viewKind);
  // The data-enabled rule.
  bool ComputeDataEnabled();

  // --- Virtual operation introduced here ---
  // The icon of the target class on the button unless the user gave it an image; the attribute
  // address bound to the button.
  virtual void UpdateImage();

  // Opens the form of the reference (the button's click; the design actions use it too).
  void OpenForm();

  // --- Overrides ---
  bool AcceptsValueType(const TDPValueType& value) const override;
  std::string ClassImageName() const override;
  int GetCaptionMode() const override { return 1; }
  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  void CreateView() override;
  void DataChanged() override;
  void DataSourceChanged() override;
  void RefreshView() override;
  void PropChanged(TDPProp* prop) override;
  void UserHintChanged() override;
  void ResolveLinks() override;
  std::string GetDisplayName() override;
  TKRImage* GetImage() override;
  std::string GetDefaultHint() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;
  // Applies the enabled flags and the visibility to the button.
  void ApplyButtonState();

 private:
  TOMTypeAddr* SuccTypeAddrObject() const { return FSuccTypeAddr.get(); }
  // The published property's writer: takes the address over.
  void TakeSuccTypeAddr(TOMTypeAddr* address);
  void ButtonClicked(TObject* sender, std::intptr_t parameter);
  void ApplyHint();
  // The class of the form options, else SuccTypeAddr, else the reference's target class,
  // without asking the server; nil when none.
  std::unique_ptr<TOMTypeAddr> StaticTargetClass() const;
  // A new object of the class in the opened form's data source, referring back to this
  // field's current object.
  void PrepareNewObject(TCustomScenarioEntity& opened, const TOMTypeAddr& classAddr);
  // The watched form went away: the own form's input is enabled again.
  void ModalFormGone();
  // The entity's designer form (the root of its tree); nil when none.
  TCustomScenarioEntity* OwnForm();

  std::unique_ptr<TOMTypeAddr> FSuccTypeAddr;
  bool FCanCreate = false;
  bool FModalMode = false;
  TKRButton* FButton = nullptr;  // owned by the entity as a component
  std::unique_ptr<TFormLoadOptions> FFormOptions;
  TCustomScenarioEntity* FModalForm = nullptr;  // watched through free notification
  bool FDataEnabled = true;
  bool FSwitchEnabled = true;
  bool FFormLocked = false;
  std::string FDesignCaption;
  TDPProp* FCaptionProp = nullptr;     // owned by the property list
  TKRAction* FClickAction = nullptr;   // owned by the user actions list
  std::unique_ptr<TKRImage> FShownImage;
};

// "Кнопка класса": on designer forms only.
class TDRefButton : public TDCustomRefButton {
 public:
  KR_CLASS(TDRefButton, TDCustomRefButton)
  using TDCustomRefButton::TDCustomRefButton;
  bool CanPlaceIn(TCustomScenarioEntity* container) const override;
  std::string ClassCaption() const override;
  std::string GetKindCaption() override { return ClassCaption(); }
};

// "Икона класса": 40 × 40, transparent, the label below; on desktops only.
class TDRefIcon : public TDCustomRefButton {
 public:
  KR_CLASS(TDRefIcon, TDCustomRefButton)
  using TDCustomRefButton::TDCustomRefButton;
  bool CanPlaceIn(TCustomScenarioEntity* container) const override;
  std::string ClassCaption() const override;
  std::string ClassImageName() const override;
  std::string GetKindCaption() override { return ClassCaption(); }
  void CreateView() override;
};

// "Формы": the form options of the button (the object-model designer's panel, absent without
// it) and the creation and modal check boxes.
class TRefFormPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TRefFormPanel)
  explicit TRefFormPanel(plat::TComponent* owner = nullptr);
  ~TRefFormPanel() override;

  // The options panel; nil without the designer's hook or for an unknown reference.
  TKRPropPanelCustom* OptionsPanel() const { return FOptionsPanel; }
  // The mode the options panel was made in (3, 2 or 4); 0 when none.
  int OptionsMode() const { return FMode; }
  // "Неизвестный тип ссылки" for any other attribute; hidden otherwise.
  TKRImagePanel* UnknownLabel() const { return FUnknownLabel; }
  TKRCheckBox* CanCreateCheck() const { return FCanCreateCheck; }
  TKRCheckBox* ModalCheck() const { return FModalCheck; }

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TDCustomRefButton* Button() const;

  TKRPropPanelCustom* FOptionsPanel = nullptr;  // child of the panel
  int FMode = 0;
  TKRImagePanel* FUnknownLabel = nullptr;
  TKRPanel* FOptionsHost = nullptr;  // the options panel's parent
  TKRCheckBox* FCanCreateCheck = nullptr;
  TKRCheckBox* FModalCheck = nullptr;
};

}  // namespace kr
