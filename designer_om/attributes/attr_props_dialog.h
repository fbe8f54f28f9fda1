// The attribute properties dialog: every property of one existing attribute in a tree of pages
// (name, value type and template, precision, storage mode, physics, element names, the incoming
// functionals, the outgoing connections and the socket order, and by the attribute its embedding,
// relation, reference redefinition, sortings and triggers). One Apply writes all of it inside a
// single metadata update: any refusal of any page cancels the update, so the attribute and all
// its pages stay as they were. After Apply (not OK) the pages show the stored state again.
//
// Callers set the address (SetAttrAddr), then show the dialog modally (OK applies) or modelessly
// (it frees itself when closed; OnClosed tells the caller first).
//
// A new physics of an existing attribute is accepted by the metadata with only a log line, while
// stored values may no longer fit; before such an Apply the dialog asks kAttrPhysicsChangedText
// (caption kApplyChangesCaption) and a No applies nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRAction;
class TKRButton;
class TKRCheckBox;
class TKRComboBox;
class TKRData;
class TKREdit;
class TKRGroupBox;
class TKRPanel;
class TKRTabControl;
class TKRTree;
class TOMAttrOutSocketsPanel;
class TOMAttrSequencePanel;
class TOMAttrTriggersPanel;
class TOMEmbedPropPanel;
class TOMRedefineRefPanel;
class TOMRelationPropPanel;
class TOMSortingsPanel;
class TTemplateField;

inline constexpr const char* kAttrPropDialogCaption = "Свойства атрибута";
inline constexpr const char* kApplyChangesCaption = "Применение изменений";
inline constexpr const char* kAttrPhysicsChangedText =
    "Внимание! Изменена физика значения атрибута. Если есть данные, будут проблемы!";
// The prompts of the element actions.
inline constexpr const char* kNewElementPrompt = "Имя нового элемента";
inline constexpr const char* kElementNamePrompt = "Имя элемента";

class TOMAttrPropDialog : public TKRTreePageDialog {
 public:
  explicit TOMAttrPropDialog(plat::TComponent* owner = nullptr);
  ~TOMAttrPropDialog() override;

  // The edited attribute; takes ownership and frees the one held before. Set before showing.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  const TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }

  // Told once when a modeless instance closes, before it is freed.
  std::function<void(TOMAttrPropDialog* dialog)> OnClosed;
  // Shows the stored state of the attribute (at first show and after Apply).
  void LoadValues() override;
  // Writes every page in one metadata update.
  void ApplyValues() override;
  void CloseQuery(bool& canClose) override;

  // --- Element list ---
  // "Добавить элемент": a named item numbered after the count; "Переименовать элемент": the
  // selected item's name; "Удалить элемент": the selected item, without asking. Names typed with
  // line breaks get blanks instead (element names are stored as lines).
  void AddElement();
  void RenameElement();
  void DeleteElement();
  // The names in list order, as they would be stored.
  std::vector<std::string> ElementNames() const;

  // --- Pages (tree pages; the first four are plain panels) ---
  TKRPanel* MainPage() const { return FMainPage; }           // "Основные"
  TKRPanel* ExtraPage() const { return FExtraPage; }         // "Дополнительные"
  TKRPanel* FunctionsPage() const { return FFunctionsPage; }  // "Функциональность"
  TKRPanel* ElementsPage() const { return FElementsPage; }   // "Элементы"
  TOMEmbedPropPanel* EmbedPage() const { return FEmbedPage; }
  TOMRelationPropPanel* RelationPage() const { return FRelationPage; }
  TOMRedefineRefPanel* RedefinePage() const { return FRedefinePage; }
  TOMSortingsPanel* SortingsPage() const { return FSortingsPage; }
  TOMAttrTriggersPanel* TriggersPage() const { return FTriggersPage; }
  // Whether the page's tree item is shown.
  bool PageShown(plat::TControl* page) const;

  // --- Controls ---
  TKREdit* NameEdit() const { return FName; }
  TKRData* TypeData() const { return FTypeData; }
  TKRGroupBox* TemplateGroup() const { return FTemplateGroup; }
  TTemplateField* TemplateEdit() const { return FTemplate; }
  TKREdit* PrecisionEdit() const { return FPrecision; }
  TKRCheckBox* InterfaceCheck() const { return FInterface; }
  TKRComboBox* StorageCombo() const { return FStorage; }
  TKRComboBox* PhysArrayCombo() const { return FPhysArray; }      // "Структура"
  TKRComboBox* PhysElementCombo() const { return FPhysElement; }  // "Элемент структуры"
  TKRComboBox* PhysMethodCombo() const { return FPhysMethod; }    // "Метод хранения элемента"
  TKRComboBox* PhysComplexCombo() const { return FPhysComplex; }  // "Комплекс элемента"
  TKREdit* UIDEdit() const { return FUID; }
  TKREdit* IDAEdit() const { return FIDA; }
  TKRCheckBox* ObjHierCheck() const { return FObjHier; }
  TKRTabControl* FunctionTabs() const { return FTabs; }
  TOMAttrOutSocketsPanel* OutSocketsPanel() const { return FOutSockets; }
  TOMAttrSequencePanel* SequencePanel() const { return FSequence; }
  TKRTree* ElementList() const { return FElements; }
  TKRAction* AddElementAction() const { return FAddElement; }
  TKRAction* DeleteElementAction() const { return FDeleteElement; }
  TKRAction* RenameElementAction() const { return FRenameElement; }
  // The actions' buttons on the list's tool bar.
  TKRButton* AddElementButton() const { return FAddButton; }
  TKRButton* DeleteElementButton() const { return FDeleteButton; }
  TKRButton* RenameElementButton() const { return FRenameButton; }

 private:
  void BuildMainPage();
  void BuildExtraPage();
  void BuildFunctionsPage();
  void BuildElementsPage();
  void FillStorageModes();
  void FillElements(std::int32_t count, const std::string& names);
  void UpdateElementActions();
  // The physics the four combos give; a combo without a selection keeps its part of the stored
  // byte, as do the two low bits, which are no part of the physics.
  std::uint8_t ChosenPhysics(std::uint8_t stored) const;
  // The storage mode the dialog found on load (asmUserVar for a user variable).
  std::uint8_t LoadedStorage() const { return FLoadedStorage; }
  void WriteAll();

  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  std::uint8_t FLoadedStorage = 0;
  std::string FLoadedName;
  bool FClosedTold = false;

  TKRPanel* FMainPage = nullptr;  // pages, owned by the page control
  TKRPanel* FExtraPage = nullptr;
  TKRPanel* FFunctionsPage = nullptr;
  TKRPanel* FElementsPage = nullptr;
  TOMEmbedPropPanel* FEmbedPage = nullptr;
  TOMRelationPropPanel* FRelationPage = nullptr;
  TOMRedefineRefPanel* FRedefinePage = nullptr;
  TOMSortingsPanel* FSortingsPage = nullptr;
  TOMAttrTriggersPanel* FTriggersPage = nullptr;

  TKREdit* FName = nullptr;  // controls of the pages
  TKRData* FTypeData = nullptr;
  TKRGroupBox* FTemplateGroup = nullptr;
  TTemplateField* FTemplate = nullptr;
  TKREdit* FPrecision = nullptr;
  TKRCheckBox* FInterface = nullptr;
  TKRComboBox* FStorage = nullptr;
  TKRComboBox* FPhysArray = nullptr;
  TKRComboBox* FPhysElement = nullptr;
  TKRComboBox* FPhysMethod = nullptr;
  TKRComboBox* FPhysComplex = nullptr;
  TKREdit* FUID = nullptr;
  TKREdit* FIDA = nullptr;
  TKRCheckBox* FObjHier = nullptr;
  TKRTabControl* FTabs = nullptr;
  // The incoming functional tabs (kinds 2, 1, 3); empty hosts until the functional panel is
  // joined.
  TKRPanel* FFuncTabs[3] = {nullptr, nullptr, nullptr};
  TOMAttrOutSocketsPanel* FOutSockets = nullptr;
  TOMAttrSequencePanel* FSequence = nullptr;
  TKRTree* FElements = nullptr;
  TKRAction* FAddElement = nullptr;  // owned by the dialog as components
  TKRAction* FDeleteElement = nullptr;
  TKRAction* FRenameElement = nullptr;
  TKRButton* FAddButton = nullptr;  // on the list's tool bar
  TKRButton* FDeleteButton = nullptr;
  TKRButton* FRenameButton = nullptr;
};

// Shows the dialog of the attribute modelessly, parented to the main form and placed next to the
// rectangle (screen coordinates); the form components' attribute-dialog entry.
void ShowAttrPropDialog(const TOMAttrAddr& attribute, const plat::TRect& near);

}  // namespace kr
