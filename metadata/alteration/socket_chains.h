// The data-source chains of sockets: a step up towards the origin or down towards the end, the
// walks to either end, and the embedding path and element count along a chain.
// TMetaStructAlteration (struct_alteration.h) forwards its members of the same names here.
#pragma once

#include <cstdint>

#include "metadata/alteration/alteration_topic.h"

namespace kr {

class TAttr;
class TEmbedPath;
class TSocket;
class TType;

// Made for one call of the alteration.
class TSocketChains : public TAlterationTopic {
 public:
  using TAlterationTopic::TAlterationTopic;

  TSocket* SocketByIDs(std::int32_t idt, std::int32_t ida, std::int32_t ids) const;
  bool ChainStepUp(std::int32_t& idt, std::int32_t& ida, std::int32_t& ids) const;
  bool ChainStepDown(std::int32_t& idt, std::int32_t& ida, std::int32_t& ids) const;
  bool ChainOrigin(std::int32_t& idt, std::int32_t& ida, std::int32_t& ids) const;
  bool ChainEnd(std::int32_t& idt, std::int32_t& ida, std::int32_t& ids) const;
  TSocket* ChainOriginSocket(std::int32_t idt, const TSocket* socket, TAttr** attr = nullptr,
                             TType** type = nullptr) const;
  bool ChainEndSocket(std::int32_t idt, std::int32_t ida, std::int32_t ids, TType*& type,
                      TAttr*& attr, TSocket*& socket) const;
  bool ChainMatchesEmbedPath(TType* type, std::int32_t ida, std::int32_t ids,
                             const TEmbedPath* path) const;
  std::int32_t MaxChainElementCount(const TAttr* attr, const TSocket* socket) const;
};

}  // namespace kr
