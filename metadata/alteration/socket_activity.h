// The activity of source sockets. Every incoming source socket has an inactive flag in its slot
// (bit 0 of the slot flags, the bit the socket iterators' mask 1 passes over); the data engine
// takes parameters only from active sockets. The alteration keeps the flags consistent,
// deferring the recalculation while the activity lock is held. Whether a source fits its
// parameter is asked of the functional declarations through the hook of
// struct_alteration_hook.h. TMetaStructAlteration (struct_alteration.h) forwards its members of
// the same names here.
#pragma once

#include <cstdint>
#include <vector>

#include "metadata/alteration/alteration_topic.h"
#include "metadata/alteration/socket_alteration.h"

namespace kr {

class TAttr;
class TSocket;
class TType;

// The activity lock (nested) and the sockets whose activity waits for its release; kept by the
// alteration.
struct TActivityLock {
  std::int32_t Depth = 0;
  std::vector<TSocketPlace> Deferred;
};

// Made for one call of the alteration, with the alteration's activity lock.
class TSocketActivity : public TAlterationTopic {
 public:
  TSocketActivity(TMetaStructAlteration& alteration, TActivityLock& lock)
      : TAlterationTopic(alteration), FActivityLock(lock) {}

  void UnlockActivity();
  void RecalcSocketActivity(TType* type, std::int32_t ida, std::int32_t ids);
  void RecalcSocketActivityDown(TType* type, std::int32_t ida, std::int32_t ids);
  bool CanSocketBeActive(TType* type, std::int32_t ida, std::int32_t ids);
  static std::uint8_t ChainMode(const TSocket* socket);
  static bool IsEmbeddedClassAttr(const TAttr* attr);
  bool SourceFitsParam(TType* type, std::int32_t ida, std::int32_t ids);
  void SetSocketInactiveDown(TType* type, std::int32_t ida, std::int32_t ids, bool inactive);
  void SetSocketInactive(TType* type, std::int32_t ida, std::int32_t ids, bool inactive, bool log);
  bool AreIndependentSources(TType* type, std::int32_t ida, std::int32_t ids1,
                             std::int32_t ids2) const;
  static bool TypeFitsParam(const TType* paramType, const TType* sourceType);

 private:
  TActivityLock& FActivityLock;
};

}  // namespace kr
