// The design side of the Gantt tree: the plug-in with the design action "PlaceGantTreeAction"
// that places a new Gantt tree on the selected container, and the action mapper that offers it.
#pragma once

#include "charts/gantt/gantt_tree.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TClientSession;

inline constexpr const char* kPlaceGanttTreeAction = "PlaceGantTreeAction";
inline constexpr const char* kPlaceGanttTreeCaption = "Разместить диаграмму Ганнта";
inline constexpr const char* kGanttPluginCaption = "Дерево Гантта";

class TGanttTreePlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TGanttTreePlugin, TCoreClientPlugin)
  explicit TGanttTreePlugin(plat::TComponent* owner = nullptr);
  ~TGanttTreePlugin() override;

  // Makes the design action (client applications only).
  void AfterConstruction() override;
  // Registers the action with the session.
  void SessionOpened() override;

  // Nil outside a client application.
  TDesignAction* Action() const { return FAction; }

 private:
  TDesignAction* FAction = nullptr;  // owned by the plug-in as a component
};

// Places a new Gantt tree on the session's selected container at the selection's point, bound
// to the session's selected data source, shown and focused; an error frees the new tree and
// passes on. Nil when nothing is selected.
TDPGanttTree* PlaceGanttTree(TClientSession& session);

// Offers "PlaceGantTreeAction" for a selected entity of design-menu kind 2 and item kind 1 or 2.
class TActionGanttTreeMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TActionGanttTreeMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// The plug-in, the Gantt item template, the mapper and the Gantt tree, in that order, then the
// tree's property panels (the module's start; repeatable).
void RegisterGanttClasses();

}  // namespace kr
