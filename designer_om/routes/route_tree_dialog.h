// The source selection dialog: the designer picks one route through the object model, from the
// start class through reference attributes to an attribute read by an outgoing functional.
//
// The caller gives either a finished route tree or a configured route scanner (the dialog then
// scans it itself when first shown, with the depth of the chosen mode), sets the start class,
// shows the dialog modally and, after OK, turns SelectedNode into a meta route
// (TMetaRouteTree::MakeRoute) before freeing the dialog. The dialog never changes the metadata.
//
// Left: the view actions (one radio group), the sources tree, the string filter and "Режим", the
// type filter. Right: "Все функции", the function list (the outgoing functionals of the selected
// source) and the description of the selected functional. OK only with a function item.
//
// Mode "A" scans two levels and prunes branches that hold no final route; mode "B" scans one
// level and shows "nil" where the scan was cut: expanding such an item scans one more level from
// the class at its end.
//
// Stored settings, in the configuration store "TOMRouteTreeDialog" beside the form's bounds:
//   "ShowOwnCheck", "ShowFrwdCheck", "ShowBkwdCheck", "ShowAllCheck", "ShowFuncsCheck",
//   "ShowMSTCheck"   BOOL (-1 true)   the view actions, "Все функции", "Наследники"
//   "Mode"           INT              the item of "Режим" (0 "A", 1 "B")
// They are read as untrusted input: a value of another kind reads as its default, a "Mode"
// outside the items selects none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "metadata/model/meta_route.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRComboBox;
class TKRCustomTreeItem;
class TKRData;
class TKRMemo;
class TKRSpacer;
class TKRToolBar;
class TKRTree;
class TOMType;
class TRouteScaner;

// The configuration store of the dialog's settings and their names.
inline constexpr const char* kRouteTreeDialogStore = "TOMRouteTreeDialog";
inline constexpr const char* kRouteShowOwnKey = "ShowOwnCheck";
inline constexpr const char* kRouteShowFrwdKey = "ShowFrwdCheck";
inline constexpr const char* kRouteShowBkwdKey = "ShowBkwdCheck";
inline constexpr const char* kRouteShowAllKey = "ShowAllCheck";
inline constexpr const char* kRouteShowFuncsKey = "ShowFuncsCheck";
inline constexpr const char* kRouteShowHeirsKey = "ShowMSTCheck";
inline constexpr const char* kRouteModeKey = "Mode";

// The long jobs of the first show and of a redraw.
inline constexpr const char* kRouteScanJobId = "37A8ACA7F39A47CFA228C88E200A7911";
inline constexpr const char* kRouteScanJobCaption = "Сканирование источников";
inline constexpr const char* kRouteRedrawJobId = "DFFE6BFF7E5949D58074FB644A7D8183";
inline constexpr const char* kRouteRedrawJobCaption = "Изменение отображения функционалов";

// The text of a placeholder item (a branch cut by the scan's depth).
inline constexpr const char* kRoutePlaceholderText = "nil";

// The items of "Режим".
inline constexpr int rtmA = 0;  // two levels, pruned
inline constexpr int rtmB = 1;  // one level, placeholders expanded on demand

// The items of "Выбрать тип", in order.
inline constexpr int rtfAll = 0;      // "Все"
inline constexpr int rtfTarget = 1;   // "Целевой": the scanner's target type
inline constexpr int rtfStrings = 2;  // "Строки"
inline constexpr int rtfNumbers = 3;  // "Числа"
inline constexpr int rtfLogic = 4;    // "Логика"
inline constexpr int rtfDates = 5;    // "Даты"
inline constexpr int rtfTimes = 6;    // "Время"

// Whether the text matches the string filter's mask: "*" stands for any run of characters, every
// other character for itself, letters of code page 1251 (ё and Ё included) in either case; the
// mask is anchored at the text's start only (as the mask's regular expression is). Any mask is
// valid and the time is bounded by the product of the two lengths.
bool RouteFilterMatches(std::string_view mask, std::string_view text);

class TOMRouteTreeDialog : public TKRPropDialog {
 public:
  explicit TOMRouteTreeDialog(plat::TComponent* owner = nullptr);
  ~TOMRouteTreeDialog() override;

  // --- What the caller sets ---
  // Takes the tree to show (frees the one held before). Ignored while a scanner is set.
  void SetRouteTree(std::unique_ptr<TMetaRouteTree> tree);
  // Takes the configured scanner (frees the one held before); it is run at the first show.
  void SetScanner(std::unique_ptr<TRouteScaner> scanner);
  // The IDT of the class at which every shown route starts.
  std::int32_t StartType = 0;
  // Replaces the caption "Выбор источника".
  void SetCaptionText(const std::string& text);
  // Selects the item of "Режим" at the index (0 "A", 1 "B"); an index outside the items
  // selects none.
  void SetMode(int index);

  // --- What the caller reads ---
  // After OK the node behind the chosen function item; nil when nothing was chosen. A node of
  // RouteTree, valid while the dialog lives.
  TMetaRouteTree* SelectedNode() const { return FSelectedNode; }
  TMetaRouteTree* RouteTree() const { return FRouteTree.get(); }
  TRouteScaner* Scanner() const { return FScanner.get(); }
  // The index of the selected "Режим" item; -1 when none is selected.
  int Mode() const;
  // The index of the selected "Выбрать тип" item; -1 when none is selected.
  int TypeFilter() const;

  // --- The controls ---
  TKRTree* SourcesTree() const { return FSourcesTree; }
  TKRTree* FuncList() const { return FFuncList; }
  TKRMemo* Description() const { return FDescription; }
  TKRToolBar* ViewToolBar() const { return FViewBar; }
  TKRToolBar* FuncToolBar() const { return FFuncBar; }
  TKRAction* OwnAction() const { return FOwnAction; }    // "Свои"
  TKRAction* FrwdAction() const { return FFrwdAction; }  // "По унитарной ссылке"
  TKRAction* BkwdAction() const { return FBkwdAction; }  // "По списковой ссылке"
  TKRAction* AllAction() const { return FAllAction; }    // "Все варианты"
  TKRAction* FuncsAction() const { return FFuncsAction; }  // "Все функции"
  TKRAction* HeirsAction() const { return FHeirsAction; }  // "Наследники" (never shown)
  TKRData* StringFilter() const { return FStringFilter; }
  TKRComboBox* ModeCombo() const { return FModeCombo; }
  TKRComboBox* TypeCombo() const { return FTypeCombo; }

  // The route-tree node an item of either tree stands for (nil for none), and whether an item of
  // the sources tree only groups others ("{A}", "{H}", "{HAE}", "{H}{A}").
  static TMetaRouteTree* ItemNode(TKRCustomTreeItem* item);
  static bool IsGroupItem(TKRCustomTreeItem* item);

  // --- The dialog's steps (also the handlers' work) ---
  // Whether the node is shown in the sources tree with the current view settings.
  bool IsNodeVisible(const TMetaRouteTree* node) const;
  // Rebuilds the sources tree and the function list from the route tree under the redraw job
  // (no new scan).
  void Redraw();
  // Writes the settings to the configuration store; write errors are swallowed.
  void SaveSettings();
  // Reads the settings from the configuration store (the loading flag set meanwhile).
  void LoadSettings();

  // First show: stored bounds, settings, the scan, the trees.
  void LoadValues() override;
  // OK: the node of the selected function item becomes the selected node.
  void ApplyValues() override;

 private:
  void ViewActionClicked(TKRAction* action);
  void FuncsClicked();
  void SettingChanged();
  void SourceSelected();
  void FuncSelected();
  void ItemExpanding(TKRCustomTreeItem* item);

  // Runs the scanner with the depth of the mode; its tree replaces the one shown.
  void Rescan();
  void ClearItems();
  void BuildSourcesTree();
  // Items for the children of the node under the parent item (nil: top level), the node's
  // attributes looked up in the current class.
  void BuildChildren(TMetaRouteTree* node, TKRCustomTreeItem* parent, TOMType* current);
  void BuildNode(TMetaRouteTree* node, TKRCustomTreeItem* parent, TOMType* current);
  // Removes the items under the root item (nil: the whole tree) that the two filters reject.
  void ApplyFilters(TKRCustomTreeItem* root);
  // Removes the branches under the root item (nil: the whole tree) that hold no final route.
  void PruneBranches(TKRCustomTreeItem* root);
  void ExpandPlaceholder(TKRCustomTreeItem* item);
  void FillFuncList();
  void UpdateDescription();
  void SelectFirstSourceIfNone();

  std::unique_ptr<TMetaRouteTree> FRouteTree;
  std::unique_ptr<TRouteScaner> FScanner;
  TMetaRouteTree* FSelectedNode = nullptr;  // a node of FRouteTree
  bool FLoading = false;   // settings being applied: the change handlers do nothing
  bool FBuilding = false;  // items being made or removed: selection handlers do nothing
  bool FShown = false;

  TKRToolBar* FViewBar = nullptr;  // children of the dialog's panels
  TKRTree* FSourcesTree = nullptr;
  TKRData* FStringFilter = nullptr;
  TKRComboBox* FModeCombo = nullptr;
  TKRComboBox* FTypeCombo = nullptr;
  TKRSpacer* FMainSplitter = nullptr;
  TKRToolBar* FFuncBar = nullptr;
  TKRTree* FFuncList = nullptr;
  TKRSpacer* FFuncSplitter = nullptr;
  TKRMemo* FDescription = nullptr;
  TKRAction* FOwnAction = nullptr;  // owned by the dialog as components
  TKRAction* FFrwdAction = nullptr;
  TKRAction* FBkwdAction = nullptr;
  TKRAction* FAllAction = nullptr;
  TKRAction* FFuncsAction = nullptr;
  TKRAction* FHeirsAction = nullptr;
};

}  // namespace kr
