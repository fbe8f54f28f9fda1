// Change waves along sockets: how a change of one attribute element reaches every attribute that
// depends on it. The changed attribute's out-sockets are served in five phases (unset, reset of a
// nil, set, unset of a nil, reset); each socket's targets are found by walking its chain
// (value_iterators.h) and each target receives an impulse that runs its incoming functional in
// a modification of its own, whose end starts the next wave. Propagation is depth-first in socket
// order, phase by phase; the session's depth trap stops cycles.
//
// TChangeWaves is the data engine's own TEngineWaves (modifications.h). It hands the closed-period
// lock and the domain checks to period_lock.h and the deletion and restore triggers to
// object_triggers.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "data/engine/impulses.h"
#include "data/engine/modifications.h"
#include "data/values/value_tree.h"
#include "metadata/model/decl_attr.h"

namespace kr {

class TDataEngine;
class TSetIterator;

// One impulse of a wave: the object whose change started it (not owned), what changed (owned),
// the element of the source side, the value the wave found at the target (owned), the
// parameter it feeds and the in-socket it arrives through.
class TFullIncomingImpulse : public TIncomingImpulse {
 public:
  TFullIncomingImpulse(TStructVal* source, std::unique_ptr<TInImpulseData> data,
                       std::uint32_t element, std::unique_ptr<TValRef> value,
                       std::int32_t param, TSocket* socket);
  ~TFullIncomingImpulse() override;

  void SetValueRef(std::unique_ptr<TValRef> value) { ValueRef = std::move(value); }
  void SetSocket(TSocket* socket) { Socket = socket; }
  void SetHandled(bool handled) { Handled = handled; }
  TStructVal* SourceObject() const { return Object; }

  std::uint32_t Element;
  std::unique_ptr<TValRef> ValueRef;
  std::int32_t ParamNo;
  TSocket* Socket;
  bool Handled = false;
};

// The slot flag of a socket that is switched off as a source for the type (the activity flag
// that the metadata keeps per type).
inline constexpr std::uint8_t kSocketSourceInactive = 0x01;

// Wave kinds: every element 1..count, the source element, element 0.
inline constexpr int wkEveryElement = 0;
inline constexpr int wkSameElement = 1;
inline constexpr int wkWhole = 2;
// The wave kind of the socket: same element for a socket with option 0 (the element-wise wave),
// element 0 otherwise. The declaration keeps no element count for a wave over every element.
int WaveKind(const TSocket& socket);
// The target elements of the socket's wave for the source element.
std::vector<std::uint32_t> WaveElements(const TSocket& socket, std::uint32_t element);
// Whether the socket applies to the element: its element is 0 or that element.
inline bool SocketAppliesTo(const TSocket& socket, std::uint32_t element) {
  return socket.Element == 0 || static_cast<std::uint32_t>(socket.Element) == element;
}

class TChangeWaves : public TEngineWaves {
 public:
  explicit TChangeWaves(TDataEngine& engine) : FEngine(engine) {}

  void CheckAction(TOMDataAction& action) override;
  void CheckModify(TModifyCustom& point) override;
  void CheckValueDomain(TModifyCustom& point, TCustomVal* value) override;
  void ApplyObjectState(const TAtomDataAddr& address, bool deleted) override;
  // A constant socket's value: what its source functional gives.
  std::unique_ptr<TCustomVal> SocketParamValue(TStructVal& object, TAttr& attr, TSocket& socket,
                                               std::uint32_t element) override;
  void Propagate(TModifyCustom& point, int socketKind, TSkipSource* skip) override;
  void RunReverseSockets(TModifyCustom& point, bool& changed) override;
  bool HasActiveSource(TStructVal& object, TAttr& attr, int kind,
                       std::uint32_t element) override;
  bool SourcesRefuseClearing(TStructVal* object, TAttr& attr, int mode,
                             std::uint32_t element) override;

  // Runs the target's functional for the impulse.
  void RunImpulse(TStructVal& object, TAttr& attr, TFullIncomingImpulse& impulse,
                  std::uint32_t element);
  // An unset or reset of the value without data, through the socket.
  void EventImpulse(TStructVal& object, TAttr& attr, TCustomVal* value, TSocket& socket,
                    TWavePhase phase, std::uint32_t element);
  bool NeedsInit(TStructVal& object, TAttr& attr, std::int32_t param, std::uint8_t kind,
                 std::uint32_t element);
  bool Source_isActual(TStructVal& object, TSocket& socket, std::uint32_t element);
  // HasActiveSource for an attribute without an object.
  bool HasActiveSourceFor(TStructVal* object, TAttr& attr, int kind, std::uint32_t element);

  // Whether the socket passes the filter of the emit kind (0 unset, 2 set, 4 reset) and set.
  bool SocketFilter(TModifyCustom& point, TSocket& socket, int emitKind, int set);
  // A main wave from the object's attribute through the socket; explicit: the one element to
  // serve (else the wave kind chooses), given1 and given0: values given for the two sides.
  void MainWave(TStructVal& object, TModifier* modifier, TSkipSource* skip, bool hasExplicit,
                std::uint32_t explicitElement, int set, TCustomVal* given1, TCustomVal* given0,
                TSocket& socket, TWavePhase phase, std::uint32_t element, TAttr& attr);
  void ParamWave(TModifyCustom& point, TCustomVal* value, TSocket& socket, TWavePhase phase);
  void TransportWave(TModifyCustom& point, TWavePhase phase, TSocket& socket);

 private:
  void ServePhase(TModifyCustom& point, int set, TSkipSource* skip, TWavePhase phase);

  TDataEngine& FEngine;
};

}  // namespace kr
