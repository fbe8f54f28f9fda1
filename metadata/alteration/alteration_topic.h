// The base of the structure alteration's topic classes (sockets, their activity and chains,
// property records). TMetaStructAlteration (struct_alteration.h) is the facade: it owns the
// alteration's state and hands each call to the topic that owns its logic, made on the spot for
// that call. A topic reaches the rest of the alteration through the facade; a topic that keeps
// state between calls gets that piece of the facade's state with it.
#pragma once

namespace kr {

class TMetaStructAlteration;

class TAlterationTopic {
 public:
  explicit TAlterationTopic(TMetaStructAlteration& alteration) : FAlteration(alteration) {}

 protected:
  TMetaStructAlteration& FAlteration;
};

}  // namespace kr
