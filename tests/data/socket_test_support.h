// Sockets that test models attach to their attributes by hand.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"

namespace kr::test {

// A base socket of the attribute with the given options set; the attribute owns it.
inline TSocket* AddSocket(TAttr* attr, std::uint8_t kind, std::uint8_t vector,
                          std::initializer_list<int> options, std::uint8_t funcKind = 0,
                          std::int32_t param = 0) {
  auto* socket = new TSocket;
  socket->Kind = kind;
  socket->Vector = vector;
  for (int option : options) socket->SetOption(option, true);
  socket->FuncKind = funcKind;
  socket->ParamNo = param;
  attr->Sockets->AddSlot(srsBase, socket);
  return socket;
}

}  // namespace kr::test
