// The designer's entries to the form buttons: the plug-in's eight design actions that place a
// standard button or a script button on the selected entity of a designer form or desktop, and
// the action mapper that offers them there (and, on a selected button, the scenario designer's
// text and label actions, while that designer has registered them).
#pragma once

#include <array>
#include <functional>

#include "foundation/containers/class_list.h"
#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TClientSession;
class TDActionButton;

// One place action: its name, image, caption and the button class it places.
struct TButtonPlaceAction {
  const char* Name;
  const char* ImageAddr;
  const char* Caption;
  TClass ButtonClass;
};
inline constexpr int kButtonPlaceActionCount = 8;
// The place actions in the order the plug-in makes, registers and offers them.
const std::array<TButtonPlaceAction, kButtonPlaceActionCount>& ButtonPlaceActions();

// A new button of the class on the session's selected entity: owned by it and its child, with
// the session and the session's selected data source, its view built, placed at the selection's
// point (a screen point) with the default gap, and shown. A prepare step, when given, runs
// before the view is built (a wizard's choice of data source and settings). Nil when nothing is
// selected; on a failure the button is freed and the error passes on.
TDActionButton* PlaceButton(TClientSession& session, TClass buttonClass,
                            const std::function<void(TDActionButton& button)>& prepare = {});

class TActionButtonsPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TActionButtonsPlugin, TCoreClientPlugin)
  explicit TActionButtonsPlugin(plat::TComponent* owner = nullptr);
  ~TActionButtonsPlugin() override;

  // Makes the design actions (client applications only).
  void AfterConstruction() override;
  // Registers the eight actions with the session, in their order.
  void SessionOpened() override;

  // The action at the index of ButtonPlaceActions(); nil outside a client application.
  TDesignAction* PlaceAction(int index) const;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  std::array<TDesignAction*, kButtonPlaceActionCount> FActions{};  // owned as components
};

class TActionButtonsMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TActionButtonsMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// The plug-in and its mapper (the module's start; repeatable).
void RegisterButtonsPluginClasses();

}  // namespace kr
