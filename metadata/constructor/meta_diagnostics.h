// Diagnostics of the metadata for the people who maintain a configuration: the correction report
// of suspicious value sources, the one-line description of a socket's connection, and the socket
// optimisation that drops the slots of removed sockets from whole attribute families.
// TMetaConstructor (meta_constructor.h) forwards its members of the same names here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metadata/constructor/constructor_topic.h"
#include "metadata/model/decl_address.h"

namespace kr {

class TAttr;

// Made for one call of the constructor.
class TMetaDiagnostics : public TConstructorTopic {
 public:
  using TConstructorTopic::TConstructorTopic;

  void CorrectionReport(bool writeToLog, bool& found, std::vector<std::string>* lines = nullptr);
  void ConnectionsText(std::int32_t idt, std::int32_t ida, std::string& text, bool withSource,
                       std::int32_t ids);
  void OptimizeSockets();
  void ListSourceParamSockets(TType* type, std::int32_t ida, std::unique_ptr<TAddrList>& list,
                              std::int32_t paramNo, std::int32_t element);
  void CollectOpenContextAddrs(TType* type, std::int32_t ida, std::vector<const TAttr*>* visited,
                               bool drop, std::unique_ptr<TAddrList>& list, std::int32_t element);
};

}  // namespace kr
