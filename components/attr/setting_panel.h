// The settings of a reference selection: which chain of references a user walks to choose the
// object of one reference attribute, and the form of each step.
//
// The panel shows the classes reachable from the reference as a tree: the root is the class the
// reference points to, further roots are the classes of the attributes that fill the reference
// directly (the selector's alternative routes), and under a node one child per outgoing relation
// of its class, down to the depth chosen. The route is one node with its ancestors; applying
// collects the options of the route's nodes, in tree order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "metadata/addr/om_addr.h"
#include "runtime/setting/setting_options.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TDPAttr;
class TFormChooser;
class TKRSpinEdit;
class TKRPopupMenu;
class TSettingNode;

inline constexpr const char* kSettingRouteOnImage = "checkbox#1";
inline constexpr const char* kSettingRouteOffImage = "res>ctl_checkbox#0";
// The depth the tree starts with, and the deepest one offered.
inline constexpr int kSettingDefaultDepth = 3;
inline constexpr int kSettingMaxDepth = 10;
// A model with many relations per class grows the tree geometrically with the depth: beyond
// this many nodes no further children are added.
inline constexpr int kSettingMaxNodes = 20000;

class TSettingPropPanel : public TKRPropPanelCustom {
 public:
  explicit TSettingPropPanel(plat::TComponent* owner = nullptr);
  ~TSettingPropPanel() override;

  // The reference attribute whose selection is edited; takes the address over.
  void SetRefAddr(std::unique_ptr<TOMAttrAddr> address);
  const TOMAttrAddr* RefAddr() const { return FRefAddr.get(); }
  // The options being edited (taken over; nil: none). After ApplyValues they are the options of
  // the route.
  void SetOptions(std::unique_ptr<TSettingOptions> options);
  TSettingOptions* Options() const { return FOptions.get(); }
  std::unique_ptr<TSettingOptions> TakeOptions() { return std::move(FOptions); }

  TKRTree* Tree() const { return FTree; }
  TKRSpinEdit* DepthEdit() const { return FDepth; }
  TKRAction* RouteAction() const { return FRouteAction; }
  TKRPopupMenu* TreeMenu() const { return FMenu; }
  // Nil when the upper folder offers no form chooser.
  TFormChooser* FormChooser() const { return FChooser.get(); }
  // The option of a node of the tree (nil for another item).
  static TSettingOption* NodeOption(TKRCustomTreeItem* item);
  static bool NodeMarked(TKRCustomTreeItem* item);

  // Builds the tree from the reference and the options.
  void LoadValues() override;
  // The options become copies of the marked nodes' options, depth first in tree order.
  void ApplyValues() override;

  // The tree again for the current depth; the route marked so far is kept.
  void RebuildTree();
  // Unmarks every node, then marks the selected node and its ancestors.
  void SelectRoute();

 private:
  void BuildTree();
  void AddChildren(TSettingNode* node, int depth);
  TSettingNode* AddNode(TObject* parent, std::unique_ptr<TSettingOption> option, int depth,
                        const TSettingNode* parentNode);
  std::unique_ptr<TSettingOptions> CollectMarked() const;
  void SelectionChanged();
  void FormChosen();
  int Depth() const;

  std::unique_ptr<TOMAttrAddr> FRefAddr;
  std::unique_ptr<TSettingOptions> FOptions;
  TKRTree* FTree = nullptr;  // children of the panel
  TKRSpinEdit* FDepth = nullptr;
  TKRAction* FRouteAction = nullptr;  // owned by the panel
  TKRPopupMenu* FMenu = nullptr;
  std::unique_ptr<TFormChooser> FChooser;
  // Options of FOptions already taken by a node while the tree is built.
  std::vector<bool> FReused;
  int FNodeCount = 0;
  bool FBuilding = false;
};

// The selection settings of the part's edit reference in the dialog "TSettingDialog", starting
// from a copy of its valid SelectOptions, else from options made for the reference; OK stores a
// copy of the panel's options as its SelectOptions. False without a valid edit reference or
// when the dialog was not confirmed.
bool EditSelectOptions(TDPAttr& part);

}  // namespace kr
