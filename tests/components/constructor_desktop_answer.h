// Stands in for the visual class constructor's form plug-in, which is not part of the form
// components: a designer's session opens the constructor's desktop (form type 4) when it starts,
// and this answers that request (and only that one) with a bare entity, so that the session opens
// as it will once that plug-in exists. Every other request is left to the form plug-ins.
#pragma once

#include <cstdint>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "foundation/containers/signals.h"
#include "metadata/addr/om_addr.h"
#include "runtime/client/client_application.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"

namespace kr::test {

class TConstructorDesktopAnswer : public TObject {
 public:
  explicit TConstructorDesktopAnswer(TClientApplication& application) : FApplication(application) {
    FConnections.Connect(application.SessionOpenedSignal(),
                         SignalHandler<&TConstructorDesktopAnswer::SessionOpened>(this));
  }

  void SessionOpened(TObject*, std::intptr_t) {
    if (auto* session = dynamic_cast<TClientSession*>(FApplication.GetClientSession())) {
      FConnections.Connect(session->FormLoadSignal(),
                           SignalHandler<&TConstructorDesktopAnswer::FormLoad>(this));
    }
  }
  void FormLoad(TObject* sender, std::intptr_t parameter) {
    auto* session = static_cast<TClientSession*>(sender);
    auto* request = reinterpret_cast<TFormLoadParams*>(parameter);
    if (request->Entity) return;
    const auto* address = dynamic_cast<const TOMFormAddr*>(request->Value());
    TOMForm* form = address && OMGlobal().IsOpen() ? OMGlobal().FormByAddr(*address) : nullptr;
    TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
    if (!decl || decl->FormType != ftConstructDesktop) return;
    auto* entity = new TScenarioEntity(session->EntityOwner());
    entity->SetSession(session);
    request->Entity = entity;
  }

 private:
  TClientApplication& FApplication;
  TSignalConnections FConnections{this};
};

}  // namespace kr::test
