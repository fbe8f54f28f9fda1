// The embedding connection panel: inside one embedding (an attribute of an owner class whose
// relation kind is rkEmbedding, and one element of it), each interface attribute of the embedded
// class may take its value from a route that starts at the owner class. The panel lists the
// interface attributes (an array attribute with one child item per element), shows where each
// takes its value from in this embedding, chooses such a source through the source selection
// dialog and clears it. The sources are route connections pinned to the embedding by an
// embedding path of one step (owner class, embedding attribute, element).
//
// The panel writes the metadata itself, each change in one object-model update: an error cancels
// it (the metadata as it was) and reaches the caller.
#pragma once

#include <cstdint>
#include <memory>

#include "designer_om/routes/route_tree_dialog.h"
#include "metadata/addr/om_addr.h"
#include "metadata/model/meta_route.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRComboBox;
class TKRCustomTreeItem;
class TKRToolBar;
class TKRTree;
class TKRTreeItem;
class TOMAttr;

inline constexpr const char* kEmbedSourceDialogCaption = "Выбор источника значения";

class TOMEmbedPropPanel : public TKRPropPanelCustom {
 public:
  explicit TOMEmbedPropPanel(plat::TComponent* owner = nullptr);
  ~TOMEmbedPropPanel() override;

  // The embedding attribute (owner class, attribute, optionally an element); taken over, the
  // one held before freed. Set before the panel is loaded.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  const TOMAttrAddr* AttrAddr() const { return FAddress.get(); }

  // Fills the element combo (unless the address names an element), the path and the list.
  void LoadValues() override;

  // The work of the two actions on the selected item.
  void ChooseSource();
  void ClearSource();

  // Called with the dialog before it is shown, so that tests may look at or answer it.
  std::function<void(TOMRouteTreeDialog& dialog)> OnSourceDialog;

  // The embedding path the list is built for; nil before loading.
  const TEmbedPath* EmbedPath() const { return FPath.get(); }
  TKRComboBox* ElementCombo() const { return FElementCombo; }
  TKRTree* Tree() const { return FTree; }
  TKRToolBar* ToolBar() const { return FToolBar; }
  TKRAction* ChooseAction() const { return FChooseAction; }  // "Выбрать источник значения"
  TKRAction* ClearAction() const { return FClearAction; }    // "Очистить источник значения"

  // The attribute and element an item stands for; false for none.
  static bool ItemTarget(TKRCustomTreeItem* item, std::int32_t& ida, std::int32_t& element);

 private:
  void ElementChanged();
  void RebuildPath();
  void FillTree();
  void ShowItemSource(TKRTreeItem* item);
  void UpdateActions();
  // The embedded class and the owner class; nil when the address does not resolve.
  TOMType* EmbeddedType() const;
  TOMAttr* EmbeddingAttr() const;
  // The ids of the attribute's sockets that belong to the embedding for the element.
  std::vector<std::int32_t> EmbeddingSockets(TOMAttr& attr, std::int32_t element,
                                             bool elementNamed) const;
  // Makes sure the attribute is calculated by a functional a route can feed; the parameter
  // index the source feeds.
  std::int32_t PrepareCalcFunc(TOMAttr& attr);

  std::unique_ptr<TOMAttrAddr> FAddress;
  std::unique_ptr<TEmbedPath> FPath;
  TKRComboBox* FElementCombo = nullptr;
  TKRToolBar* FToolBar = nullptr;
  TKRTree* FTree = nullptr;
  TKRAction* FChooseAction = nullptr;
  TKRAction* FClearAction = nullptr;
  bool FLoading = false;
};

}  // namespace kr
