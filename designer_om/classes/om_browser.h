// The object-model browser: the designer's window onto the classes, in one of four groupings,
// with the class actions (add, delete, properties), the attribute lists and forms of the selected
// class, the value types and the global variables, each in a tab of its own. The class-browser
// plug-in offers it as "Список классов" (Ctrl+B) on the application's main panel; the action is
// enabled in a designer session only, and put on that session's main tool bar.
//
// Stored state (the form's configuration store section, "TOMBrowserDialog"): "ClassViewMode"
// (integer, the grouping; anything outside 0..3 reads as 0), "Spacer" and "AttrSpacer" (the
// positions of the class splitter and of the attribute splitter in hundredths of a percent,
// kept within 0..10000).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metadata/addr/om_addr.h"
#include "runtime/session/client_plugins.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

class TKRAction;
class TKRComboBox;
class TKRCustomTreeItem;
class TKRPopupMenu;
class TKRSpacer;
class TKRTabControl;
class TKRToolBar;
class TKRTree;
class TOMAttrListPanel;
class TOMFormListPanel;
class TOMType;
class TOMTypeListPanel;
class TSCVarList;
class TType;
class TVarListPanel;

// The groupings of the class tree (the items of "Группировка" in this order, data = value).
inline constexpr std::uint8_t cvmInheritance = 0;  // "Наследование"
inline constexpr std::uint8_t cvmOwnership = 1;    // "Владение" (an empty tree)
inline constexpr std::uint8_t cvmTasks = 2;        // "Задачи"
inline constexpr std::uint8_t cvmExternal = 3;     // "Внешние типы"
inline constexpr std::uint8_t kClassViewModeCount = 4;

// Stored state keys.
inline constexpr const char* kClassViewModeKey = "ClassViewMode";
inline constexpr const char* kClassSpacerKey = "Spacer";
inline constexpr const char* kAttrSpacerKey = "AttrSpacer";

// The delete question.
inline constexpr const char* kDeleteClassCaption = "Удаление класса";
inline constexpr const char* kDeleteClassQuestion = "Вы уверены ?";

// The stored grouping as the browser takes it: a value outside 0..3 is 0.
std::uint8_t ClassViewModeOf(std::int32_t stored);
// A stored splitter position as the browser takes it: kept within 0..10000.
std::int32_t SpacerPositionOf(std::int32_t stored);

class TOMBrowserDialog : public TKRStoredForm {
 public:
  explicit TOMBrowserDialog(plat::TComponent* owner = nullptr);
  ~TOMBrowserDialog() override;

  // The variables the global-variable panel shows (not owned); set by the opener before showing.
  void SetVarList(TSCVarList* list) { FVarList = list; }
  TSCVarList* VarList() const { return FVarList; }

  std::uint8_t ClassViewMode() const { return FClassViewMode; }
  // Stores the grouping (outside 0..3: 0), shows it in the combo without firing and refills
  // the tree.
  void SetClassViewMode(std::uint8_t mode);

  // Reads the stored state, then fills the tree and loads every panel.
  void LoadValues() override;
  void LoadState(TConfigStore& store) override;
  void SaveState(TConfigStore& store) override;

  // Clears the tree and fills it by the grouping; the selection is lost.
  void FillTree();
  // The actions' enabled state for the selection.
  void UpdateActions();

  // The class of the selected item; nil for none, a folder or a class that no longer exists.
  TOMType* SelectedClass() const;
  // The address bound to the selected item when it is a class's; nil otherwise (not a copy).
  const TOMTypeAddr* SelectedClassAddr() const;

  // The grouping "Задачи": the top-level folder item of the task text; nil when none.
  TKRCustomTreeItem* FindTaskFolder(const std::string& task) const;

  // "Добавить класс", "Удалить класс", "Свойства класса".
  void AddClass();
  void DeleteClass();
  void ShowClassProps();

  TKRTabControl* Tabs() const { return FTabs; }
  TKRToolBar* ClassToolBar() const { return FToolBar; }
  TKRComboBox* ModeCombo() const { return FModeCombo; }
  TKRTree* ClassTree() const { return FTree; }
  TKRPopupMenu* ClassMenu() const { return FMenu; }
  TKRSpacer* ClassSpacer() const { return FSpacer; }
  TKRSpacer* AttrSpacer() const { return FAttrSpacer; }
  TKRTabControl* ClassTabs() const { return FClassTabs; }
  TOMAttrListPanel* AttrList() const { return FAttrList; }
  TOMAttrListPanel* RelationList() const { return FRelationList; }
  TOMFormListPanel* FormList() const { return FFormList; }
  TOMTypeListPanel* TypeList() const { return FTypeList; }
  TVarListPanel* VarPanel() const { return FVarPanel; }
  TKRAction* AddAction() const { return FAdd; }
  TKRAction* DeleteAction() const { return FDelete; }
  TKRAction* PropsAction() const { return FProps; }

 private:
  // One class's item (icon, "number. caption", bound address) under the parent (tree or item),
  // marked as having children when its branch is to be filled on opening.
  TKRCustomTreeItem* AddClassItem(TObject* parent, TOMType& type, bool hasChildren = false);
  // The subclasses a class's branch shows (neither deleted nor flagged) in type order, from one
  // walk over the types; `branches` gets, by type number, whether a class has such subclasses.
  static std::vector<TOMType*> ShownChildren(const TType* parent, std::vector<char>& branches);
  // The tree shows the top level at once; a branch is filled when it opens or a search needs
  // it (the tree's OnFillBranch), which keeps a grouping switch over a large model quick.
  void FillHierarchy(TOMType* root);
  void FillTasks();
  void FillBranch(TKRCustomTreeItem* item);
  // The class's item among the parent's children (tree or item), the branch filled first;
  // made when missing.
  TKRCustomTreeItem* ClassItemUnder(TObject* parent, TOMType& type);
  // The top-level folder of the task, made when missing.
  TKRCustomTreeItem* EnsureTaskFolder(const std::string& task);
  void ModeComboChanged();
  void SelectionChanged();
  // The attribute lists and the form list on the selected class.
  void LoadClassPanels();

  TSCVarList* FVarList = nullptr;
  std::uint8_t FClassViewMode = cvmInheritance;
  std::int32_t FClassSpacerPos = -1;  // read from the store; -1: none stored
  std::int32_t FAttrSpacerPos = -1;
  bool FSettingCombo = false;

  TKRTabControl* FTabs = nullptr;  // the controls are the form's children
  TKRToolBar* FToolBar = nullptr;
  TKRComboBox* FModeCombo = nullptr;
  TKRTree* FTree = nullptr;
  TKRPopupMenu* FMenu = nullptr;  // owned by the form as a component
  TKRSpacer* FSpacer = nullptr;
  TKRSpacer* FAttrSpacer = nullptr;
  TKRTabControl* FClassTabs = nullptr;
  TOMAttrListPanel* FAttrList = nullptr;
  TOMAttrListPanel* FRelationList = nullptr;
  TOMFormListPanel* FFormList = nullptr;
  TOMTypeListPanel* FTypeList = nullptr;
  TVarListPanel* FVarPanel = nullptr;
  TKRAction* FAdd = nullptr;  // owned by the form as components
  TKRAction* FDelete = nullptr;
  TKRAction* FProps = nullptr;
};

// The caption and the shortcut of the plug-in's action.
inline constexpr const char* kClassListAction = "Список классов";
inline constexpr const char* kClassListShortCut = "Ctrl+B";

class TClassBrowserPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TClassBrowserPlugin, TCoreClientPlugin)
  explicit TClassBrowserPlugin(plat::TComponent* owner = nullptr);
  ~TClassBrowserPlugin() override;

  // Makes the action on the application's main panel (disabled until a designer session opens).
  void AfterConstruction() override;
  // Enabled only for a designer session, which also gets it on its main tool bar.
  void SessionOpened() override;
  void SessionClosing() override;

  // Nil outside a client application.
  TKRAction* ClassListAction() const { return FAction; }
  // The action: a browser owned by the client session, parented to the application's main
  // panel, with the session's variable list, shown without waiting. Nil without a designer
  // session.
  TOMBrowserDialog* OpenBrowser();

 private:
  TKRAction* FAction = nullptr;  // owned by the plug-in as a component
};

// The class-browser plug-in in the client plug-in class list; may run more than once.
void RegisterClassBrowserClasses();

}  // namespace kr
