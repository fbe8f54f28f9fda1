// The form plug-in's part for tests whose sessions open a desktop: every form request of the
// application's client session is answered with a bare entity.
#pragma once

#include <cstdint>

#include "foundation/containers/signals.h"
#include "runtime/client/client_application.h"
#include "runtime/session/client_session.h"
#include "runtime/scenario/scenario_entity.h"

namespace kr::test {

class TBareDesktopAnswer : public TObject {
 public:
  explicit TBareDesktopAnswer(TClientApplication& application) : FApplication(application) {
    FConnections.Connect(application.SessionOpenedSignal(),
                         SignalHandler<&TBareDesktopAnswer::SessionOpened>(this));
  }

  void SessionOpened(TObject*, std::intptr_t) {
    if (auto* session = dynamic_cast<TClientSession*>(FApplication.GetClientSession())) {
      FConnections.Connect(session->FormLoadSignal(),
                           SignalHandler<&TBareDesktopAnswer::FormLoad>(this));
    }
  }
  void FormLoad(TObject* sender, std::intptr_t parameter) {
    auto* session = static_cast<TClientSession*>(sender);
    auto* request = reinterpret_cast<TFormLoadParams*>(parameter);
    if (request->Entity) return;
    auto* form = new TScenarioEntity(session->EntityOwner());
    form->SetSession(session);
    request->Entity = form;
  }

 private:
  TClientApplication& FApplication;
  TSignalConnections FConnections{this};
};

}  // namespace kr::test
