// The entities of the visual class constructor: the constructor desktop with its class buttons,
// the constructor form of one class, and the fields that stand for the class's attributes and
// relations on it (attribute fields, reference buttons, class buttons, class panels). Each field
// is bound to one attribute address, shows the attribute's caption, icon and kind of computation,
// renames the attribute (or the class) when its caption is edited in place, opens the attribute's
// functional or properties on a click and opens the related class's form.
//
// Stored beyond the entity base and the control: the field's attribute address, published as
// "AttrAddr" (a value cell of the address, only when set).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/base/form_entity.h"
#include "platform/gui/types.h"

namespace kr {

class TKRAction;
class TKRButton;
class TKRCaptionPanel;
class TKRData;
class TKRDesktopPanel;
class TKRForm;
class TKRPopupMenu;
class TKRSplittedButton;
class TKRTextContainer;
class TOMAttr;
class TOMAttrAddr;
class TOMType;
class TOMTypeAddr;
class TSignal;
struct TKRClickRec;

// Texts the users see.
inline constexpr const char* kPlaceUnplacedHint = "Разместить неразмещенные сущности";
inline constexpr const char* kInheritedFormHint = "Форма предка!\rНажмите чтобы переопределить.";
inline constexpr const char* kGoToAncestorCaption = "Перейти на предка";
inline constexpr const char* kShowBasesCaption = "показать базовые";
inline constexpr const char* kUserInputHint =
    "Доступен ввод пользователя.\nНажмите для выбора функционала.";

// The field colour code: $E0E0E0 blended with a marker at weight 50 of 256.
inline constexpr std::uint32_t kFieldStorageMarker = 0x00FFFF;  // yellow: not standard storage
inline constexpr std::uint32_t kFieldInputMarker = 0x00FF00;    // green: the user enters it
inline constexpr std::uint32_t kFieldComputedMarker = 0x0000FF;  // red: the value is computed
inline constexpr std::uint32_t kFieldBaseColor = 0xE0E0E0;
inline constexpr int kFieldMarkerWeight = 50;

// What the constructor entities ask of the constructor plug-in. The plug-in implements it and
// registers itself as the current one while it lives.
class TConstructorHost {
 public:
  virtual ~TConstructorHost() = default;
  // Fired after entities were placed; forms and class panels refresh their place buttons.
  virtual TSignal& ChangeSignal() = 0;
  // Brings up the constructor form of a class, placed next to the button.
  virtual void OpenClassForm(const TOMTypeAddr& classAddr, TObject* button) = 0;
  // Runs the place command on the entity (it becomes the selected one, click point (0, 0)).
  virtual void PlaceConstruct(TCustomScenarioEntity* place) = 0;
  // Whether a place analysis of the entity finds attributes it does not show yet.
  virtual bool HasUnplaced(TCustomScenarioEntity* place) = 0;
};

// The current constructor plug-in; nil while none lives.
TConstructorHost* CurrentConstructorHost();
// Set by the plug-in's constructor, cleared (when it is still the current one) by its destructor.
void SetCurrentConstructorHost(TConstructorHost* host);

// Whether the value a user enters is the stored one: the attribute has no calculation functional
// or the built-in one for its shape. False for a nil attribute.
bool AttrAcceptsUserInput(const TOMAttr* attr);
// The colour code of a field for the attribute; `withStorage` lets the storage mode mark it
// (attribute fields only).
std::uint32_t ConstructFieldColor(const TOMAttr* attr, bool withStorage);

// --- Form entities -------------------------------------------------------------------------------

class TConstructDesktop : public TCustomFormEntity {
 public:
  KR_CLASS(TConstructDesktop, TCustomFormEntity)

  explicit TConstructDesktop(plat::TComponent* owner = nullptr);
  ~TConstructDesktop() override;

  TKRDesktopPanel* Panel() const { return FPanel; }
  // The entity caption of the form address on the panel.
  void UpdateCaption();

  int GetContainerKind() const override { return 1; }
  int GetItemKind() const override { return 1; }
  std::string GetKindCaption() override { return "Конструкторский рабочий стол"; }
  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  void BeforeDestruction() override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  // Unbinds and frees the panel; nothing without one.
  void DropPanel();

  TKRDesktopPanel* FPanel = nullptr;  // owned by the entity
};

class TConstructCustomForm : public TCustomFormEntity {
 public:
  KR_CLASS(TConstructCustomForm, TCustomFormEntity)

  explicit TConstructCustomForm(plat::TComponent* owner = nullptr);
  ~TConstructCustomForm() override;

  TKRForm* Window() const { return FWindow; }
  // The window's close request: when the entity agrees, the window hides and the application
  // frees the entity later.
  void CloseQuery();

  int GetContainerKind() const override { return 1; }
  int GetItemKind() const override { return 2; }
  void CreateView() override;
  void DestroyView() override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TKRForm* FWindow = nullptr;  // owned as a component of the entity
};

class TConstructForm : public TConstructCustomForm {
 public:
  KR_CLASS(TConstructForm, TConstructCustomForm)

  explicit TConstructForm(plat::TComponent* owner = nullptr);
  ~TConstructForm() override;

  TKRAction* AncestorAction() const { return FAncestorAction; }
  TKRAction* ShowBasesAction() const { return FShowBasesAction; }
  TKRButton* PlaceButton() const { return FPlaceButton; }
  TKRButton* WarningButton() const { return FWarningButton; }
  TKRPopupMenu* FormMenu() const { return FMenu.get(); }

  // Title and icon from the class, the ancestor action, the warning button.
  void UpdateHeader();
  void UpdateWarningButton();
  void UpdatePlaceButton();
  // The header icon: the menu's single visible item at once, else the menu at the mouse.
  void HeaderIconClick();
  // Opens the ancestor's constructor form; nothing without an ancestor or its form.
  void GoToAncestor();
  // Asks, then marks the form overridden in the current configuration.
  void OverrideForm();
  // Renames the form's class; a failure is swallowed and the header shows the old name.
  void RenameClass(const std::string& name);

  std::string GetKindCaption() override { return "Форма класса"; }
  void AddFormAction(TKRCustomAction* action, std::uint8_t placement) override;
  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;

 private:
  void PluginChanged(TObject* sender, std::intptr_t parameter);
  void TitleEditEnded(TKRTextContainer* title, std::uint8_t& flags);

  TKRAction* FAncestorAction = nullptr;  // owned as components of the entity
  TKRAction* FShowBasesAction = nullptr;
  TKRButton* FPlaceButton = nullptr;  // children of the window's header
  TKRButton* FWarningButton = nullptr;
  std::unique_ptr<TKRPopupMenu> FMenu;
  TSignal* FConnectedSignal = nullptr;
};

// The same window without any own behaviour: forms of folder type.
class TConstructTask : public TConstructCustomForm {
 public:
  KR_CLASS(TConstructTask, TConstructCustomForm)
  std::string GetKindCaption() override { return "Форма папки"; }
  using TConstructCustomForm::TConstructCustomForm;
};

// --- Field entities ------------------------------------------------------------------------------

class TConstructCustomField : public TScenarioEntity {
 public:
  KR_CLASS(TConstructCustomField, TScenarioEntity)

  explicit TConstructCustomField(plat::TComponent* owner = nullptr);
  ~TConstructCustomField() override;

  // Nil when none is set.
  const TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }
  // Takes the address, frees the old one and calls AttrAddrChanged; the same object again does
  // nothing.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  // Gives the field's attribute a new name in one metadata update; an error cancels the update
  // and is passed on.
  void RenameAttr(const std::string& name);

  // The attribute of a valid address; nil otherwise.
  TOMAttr* Attr() const;
  // The value type of the field's attribute; nil when none.
  TOMType* ValueType() const;
  // A new address of the attribute's value type; nil when none.
  std::unique_ptr<TOMTypeAddr> ValueTypeAddr() const;
  // The entity of the field's control as a constructor field; nil otherwise.
  static TConstructCustomField* FromEntity(TCustomScenarioEntity* entity);

  // --- Virtual operations introduced here ---
  virtual void AttrAddrChanged() {}
  virtual void SetFieldColor(std::uint32_t color) {}
  // Shows the attribute afresh on the control.
  virtual void ShowAttr() {}

  void DataChanged() override { ShowAttr(); }
  void ResolveLinks() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;

 protected:
  // Hidden, options $A8, parented to the parent entity's client panel, bound.
  void PrepareControl(plat::TControl* control, std::int32_t width, std::int32_t height);
  // The place to open a dialog from: the main working panel.
  void OpenAttrProps(TObject* target);
  // The functional (or embedding) dialog of the field's attribute; `caption` without the name.
  void OpenFunctional(TObject* target, const std::string& caption, bool embedding);

 private:
  std::unique_ptr<TOMAttrAddr> FAttrAddr;
};

class TConstructAttr : public TConstructCustomField {
 public:
  KR_CLASS(TConstructAttr, TConstructCustomField)

  explicit TConstructAttr(plat::TComponent* owner = nullptr);
  ~TConstructAttr() override;

  TKRData* Data() const { return FData; }
  // The button click: left opens the functional, right the attribute properties.
  void ButtonClick(const TKRClickRec& click);

  std::string GetKindCaption() override { return "Атрибут"; }
  void SetFieldColor(std::uint32_t color) override;
  void ShowAttr() override;
  void CreateView() override;
  void DestroyView() override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void TextEditEnded(TKRTextContainer* text, std::uint8_t& flags);

  TKRData* FData = nullptr;
};

class TConstructRef : public TConstructCustomField {
 public:
  KR_CLASS(TConstructRef, TConstructCustomField)

  explicit TConstructRef(plat::TComponent* owner = nullptr);
  ~TConstructRef() override;

  TKRSplittedButton* Button() const { return FButton; }
  // The inner button's click: left the functional or embedding panel, right the properties.
  void InnerClick(const TKRClickRec& click);
  // The main button: the related class's form.
  void MainClick();

  std::string GetKindCaption() override { return "Ссылка"; }
  void SetFieldColor(std::uint32_t color) override;
  void ShowAttr() override;
  void CreateView() override;
  void DestroyView() override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TKRSplittedButton* FButton = nullptr;
};

class TConstructClass : public TConstructCustomField {
 public:
  KR_CLASS(TConstructClass, TConstructCustomField)

  explicit TConstructClass(plat::TComponent* owner = nullptr);
  ~TConstructClass() override;

  TKRButton* Button() const { return FButton; }
  // The related class's form.
  void Click();

  std::string GetKindCaption() override { return "Класс"; }
  // The left click without shift keys opens the class's form, with no design menu first.
  bool TakesDesignClick(const TKRClickRec& click) override;
  // The value type's name, else the address's text.
  std::string GetDisplayName() override;
  void SetFieldColor(std::uint32_t color) override;
  void ShowAttr() override;
  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TKRButton* FButton = nullptr;
};

class TConstructClassPanel : public TConstructCustomField {
 public:
  KR_CLASS(TConstructClassPanel, TConstructCustomField)

  explicit TConstructClassPanel(plat::TComponent* owner = nullptr);
  ~TConstructClassPanel() override;

  TKRCaptionPanel* Panel() const { return FPanel; }
  TKRButton* PlaceButton() const { return FPlaceButton; }
  void UpdatePlaceButton();
  // Renames the value type; a failure shows the panel again.
  void RenameClass(const std::string& name);

  std::string GetKindCaption() override { return "Панель класса"; }
  void ShowAttr() override;
  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void PluginChanged(TObject* sender, std::intptr_t parameter);
  void TitleEditEnded(TKRTextContainer* title, std::uint8_t& flags);

  TKRCaptionPanel* FPanel = nullptr;
  TKRButton* FPlaceButton = nullptr;
  TSignal* FConnectedSignal = nullptr;
};

// Renames a class in one metadata update through an editable type; an error cancels the update
// and is passed on.
void RenameConstructClass(const TOMTypeAddr& classAddr, const std::string& name);

// Puts the constructor entity classes in the entity class list (repeatable).
void RegisterConstructEntityClasses();

}  // namespace kr
