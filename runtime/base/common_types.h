// Small classes that the runtime's Parts share: the login data of a session, a plug-in's designer
// command, a request to open a form and the parameters for reading a user's stored data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cells/values.h"
#include "foundation/containers/root_object.h"
#include "platform/gui/control.h"
#include "platform/gui/keys.h"
#include "platform/gui/types.h"
#include "ui/actions/kr_action.h"

namespace kr {

class TClientSetting;
class TState2;

// Login kinds (TUserLoginInfo::LoginKind).
constexpr std::uint8_t lkSystem = 0;
constexpr std::uint8_t lkUser = 1;
constexpr std::uint8_t lkDesigner = 2;
constexpr std::uint8_t lkAdministrator = 3;

// The login data of a session.
struct TUserLoginInfo {
  std::string UserName;
  std::string Password;
  std::uint8_t LoginKind = lkSystem;  // derived from the user name by the login
  std::string FormConfigName;
};

// A designer command owned by a plug-in, offered in the design popup menus of the entity kinds
// of its kind set (bits over the design-menu kinds 0 to 7). An action of the control library:
// its code is apart (common_types_design.cpp), out of the server program.
class TDesignAction : public TKRAction {
 public:
  KR_CLASS(TDesignAction, TKRAction)

  explicit TDesignAction(plat::TComponent* owner = nullptr) : TKRAction(owner) {}
  // The action owned by the plug-in; name, caption, hint, image address, handler and shortcut set
  // in that order. An empty hint and shortcut 0 leave the action without one.
  TDesignAction(plat::TComponent* plugin, plat::TShortCut shortCut, plat::TNotifyEvent onExecute,
                const std::string& imageAddr, const std::string& hint, const std::string& caption,
                const std::string& name, std::uint8_t designKinds);

  std::uint8_t DesignKinds() const { return FDesignKinds; }
  void SetDesignKinds(std::uint8_t kinds) { FDesignKinds = kinds; }
  // Whether the action is shown for the kind (0..7; any other kind: false).
  bool OffersKind(int kind) const;

 private:
  std::uint8_t FDesignKinds = 0;
};

// One request to open a form, owned by whoever opens the form.
class TFormLoadParams : public TObject {
 public:
  TFormLoadParams();
  ~TFormLoadParams() override;

  // The value the form is opened for (normally an object-model form address); owned.
  TCustomValue* Value() const { return FValue.get(); }
  // Frees the old value and takes the new one.
  void SetValue(std::unique_ptr<TCustomValue> value);

  // The root entity of the loaded form, filled by the plug-in that answers the request.
  plat::TComponent* Entity = nullptr;
  // The owner under which the entity tree is built.
  plat::TComponent* Parent = nullptr;
  // The action or control that asked for the form.
  TObject* OpeningControl = nullptr;
  TClientSetting* ClientSetting = nullptr;
  // (-1, -1): no position.
  plat::TPoint Position{-1, -1};
  // Build the tree without visual controls.
  bool NoView = false;

 private:
  std::unique_ptr<TCustomValue> FValue;
};

// Parameters for reading a user's stored data.
class TUserDataStore : public TObject {
 public:
  TUserDataStore() = default;
  ~TUserDataStore() override;

  std::int32_t UserNumber = 0;
  // The object-store state to read through (not owned).
  TState2* ReadState = nullptr;

  TObject* Aux() const { return FAux.get(); }
  // Takes the auxiliary object over, freeing the previous one.
  void SetAux(std::unique_ptr<TObject> aux) { FAux = std::move(aux); }
  // Frees the auxiliary object.
  void ReleaseAux() { FAux.reset(); }

 private:
  std::unique_ptr<TObject> FAux;
};

}  // namespace kr
