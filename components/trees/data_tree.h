// The data tree: the form entity that shows object data as a tree through its template tree
// (tree_custom.h), in a tree control of its own; its content panel, the designer's plug-in with
// the design action "PlaceTreeAction" and the action mapper that offers it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/trees/tree_custom.h"
#include "components/trees/tree_panels.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TClientSession;
class TKRTree;

inline constexpr const char* kPlaceTreeAction = "PlaceTreeAction";
inline constexpr const char* kDataTreeCaption = "Дерево данных";
// The control options of the tree control (the control library's bits).
inline constexpr std::uint32_t kDataTreeCtrlOptions = 0xa8;
// The size of a tree made (not loaded).
inline constexpr std::int32_t kDataTreeWidth = 100;
inline constexpr std::int32_t kDataTreeHeight = 150;

class TDPTree : public TDPTreeCustom {
 public:
  KR_CLASS(TDPTree, TDPTreeCustom)
  explicit TDPTree(plat::TComponent* owner = nullptr);
  ~TDPTree() override;

  // The entity's tree control; nil without a view.
  TKRTree* Control() const { return FControl; }

  // A hidden tree control owned by the entity, bound with SetTree, in the parent's client panel.
  void CreateView() override;
  // Unbinds and frees the control.
  void DestroyView() override;
  bool IsInEditOrder() const override { return true; }
  // "Дерево данных".
  std::string GetKindCaption() override;
  // The base's panels and the content panel.
  void GetPropPanelClasses(std::vector<TClass>& classes) override;

 private:
  TKRTree* FControl = nullptr;  // owned as a component of the entity
};

// The content panel of the data tree: labels and object lists.
class TTreePropPanel : public TTreeItemsPropPanelCustom {
 public:
  KR_CLASS(TTreePropPanel, TTreeItemsPropPanelCustom)
  explicit TTreePropPanel(plat::TComponent* owner = nullptr);

  std::vector<TClass> TemplateClasses() const override;
};

class TTreePlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TTreePlugin, TCoreClientPlugin)
  explicit TTreePlugin(plat::TComponent* owner = nullptr);
  ~TTreePlugin() override;

  // Makes the design action (client applications only).
  void AfterConstruction() override;
  // Registers the action with the session.
  void SessionOpened() override;

  // "Разместить дерево"; nil outside a client application.
  TDesignAction* Action() const { return FAction; }

 private:
  TDesignAction* FAction = nullptr;  // owned by the plug-in as a component
};

// Places a new data tree on the session's selected container at the selection's point, bound to
// the session's selected data source, shown and focused; an error frees the new tree and passes
// on. Nil when nothing is selected.
TDPTree* PlaceTree(TClientSession& session);
// The same for a tree of another kind, which `make` creates owned by the container.
TDPTreeCustom* PlaceTreeEntity(TClientSession& session,
                               const std::function<TDPTreeCustom*(TScenarioEntity*)>& make);

// Offers "PlaceTreeAction" for a selected entity of design-menu kind 2 and item kind 1 or 2.
class TActionTreeMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TActionTreeMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// The data tree in the entity class list, its panels in the global class list, the plug-in and
// the mapper (the module's start; repeatable).
void RegisterDataTreeClasses();

}  // namespace kr
