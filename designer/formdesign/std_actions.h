// The scenario designer's standard actions: the commands that apply to any entity being designed
// (its visual properties, its place among its siblings, deleting the selection, editing a text in
// place, a caption label above it). The plug-in owns them and registers them with every session
// it opens; its mapper offers the text edit for decorations and the ordering for the controls that
// can be ordered, the other parts' mappers offer the rest by name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TClientSession;
class TKRCustomPanel;
class TScenarioEntity;

// Indexes of the plug-in's actions, in the order in which they are registered.
enum TStdActionIndex : int {
  saVisualProps = 0,
  saMoveToTop,
  saMoveToBottom,
  saDelete,
  saEditText,
  saCreateLabel,
  kStdActionCount
};

// One action's texts: its name, caption (also its hint), image address, shortcut text and the
// design-menu kinds that offer it.
struct TStdActionInfo {
  const char* Name;
  const char* Caption;
  const char* ImageAddr;
  const char* ShortCut;
  std::uint8_t DesignKinds;
};

const std::array<TStdActionInfo, kStdActionCount>& StdActionInfos();

// The question asked before deleting more than one entity.
inline constexpr const char* kDeleteQuestionCaption = "Удаление";
inline constexpr const char* kDeleteQuestionText =
    "Внимание! Сейчас произойдет удаление нескольких компонентов!\r Продолжить ?";

// Refused label: the entity has no place to hold a label, neither beside it nor inside it.
inline constexpr const char* kLabelNowhere = "Здесь нельзя создать метку";

// The controls whose looks the visual properties edit: the current entity's first, then those of
// the selected entities in selection order, each once (entities without a control add none).
std::vector<TObject*> VisualPropsControls(TClientSession& session);

// Opens the visual-properties editor over the controls, parented to the panel and placed beside
// the target, and frees it when it closes. An empty list raises "Не указаны визуальные
// компоненты".
void EditVisualProps(TKRCustomPanel* parent, TObject* target,
                     const std::vector<TObject*>& controls);

class TStdScenarioActionsPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TStdScenarioActionsPlugin, TCoreClientPlugin)

  explicit TStdScenarioActionsPlugin(plat::TComponent* owner = nullptr);
  ~TStdScenarioActionsPlugin() override;

  // Makes the six actions (client applications only).
  void AfterConstruction() override;
  // Registers the six actions with the session, in the order of their indexes.
  void SessionOpened() override;

  // The action at the index; nil outside a client application or out of range.
  TDesignAction* Action(int index) const;

  // The handlers, each on the session's selection.
  void VisualProps();
  // top: the current entity becomes the last of its siblings and its control goes in front;
  // otherwise it becomes the first and its control goes to the back.
  void MoveEntity(bool top);
  // Releases the selected entities from the last to the first, only while one of their controls
  // has the input focus (or is a report item), after a question when more than one entity goes.
  void DeleteSelection();
  void EditText();
  // The current entity's display name on a new label above it; on a form or a desktop (nothing
  // to stand beside) a new label inside it at the click point, shown and selected.
  void CreateLabel();

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TClientSession* CurrentSession() const;
  void CreateLabelInside(TClientSession& session, TScenarioEntity* container);

  std::array<TDesignAction*, kStdActionCount> FActions{};  // owned as components
};

// Offers the text edit for a decoration and, outside a designer desktop, the ordering for image
// panels, scroll panels, report items and shapes.
class TStdActionsMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TStdActionsMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// The plug-in and the mapper in their class lists (the module's registration; repeatable).
void RegisterStdActionClasses();

}  // namespace kr
