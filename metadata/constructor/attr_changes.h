// Attribute changes of the metadata constructor: attributes made, given a functional, a storage
// or a name, hidden, merged and lifted to an ancestor. TAttrChanges owns them; TMetaConstructor
// (meta_constructor.h) forwards its members of the same names here. The socket changes that go
// with them (reverse sockets, user variables, source activation, functional correction) are in
// socket_changes.h, included here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/constructor/constructor_topic.h"
#include "metadata/constructor/socket_changes.h"

namespace kr {

class TAttr;
class TType;
class TVAttr;

// The attribute changes, made for one call of the constructor.
class TAttrChanges : public TConstructorTopic {
 public:
  using TConstructorTopic::TConstructorTopic;

  std::unique_ptr<TVAttr> CreateAttrEntity(std::int32_t idt, std::string_view name,
                                           std::uint8_t store, std::int16_t exactness,
                                           const std::vector<std::string>& elementNames,
                                           std::int32_t elementCount, std::uint8_t keyComplex,
                                           std::int32_t keyTypeIDT, std::string_view calcFunc,
                                           std::uint8_t physics, std::int32_t valueTypeIDT);
  void CreateAttrOnly(std::int32_t idt, std::string_view name, std::uint8_t store,
                      std::int16_t exactness, const std::vector<std::string>& elementNames,
                      std::int32_t elementCount, std::uint8_t keyComplex, std::int32_t keyTypeIDT,
                      std::string_view calcFunc, std::uint8_t physics, std::int32_t valueTypeIDT);
  TAttr* CreateAttr(std::int32_t idt, std::string_view name, std::uint8_t store,
                    std::int16_t exactness, const std::vector<std::string>& elementNames,
                    std::int32_t elementCount, std::uint8_t keyComplex, std::int32_t keyTypeIDT,
                    std::string_view calcFunc, std::uint8_t physics, std::int32_t valueTypeIDT);
  TAttr* CreateSimpleAttr(std::int32_t idt, std::string_view name, std::uint8_t store,
                          std::int16_t exactness, std::int32_t valueTypeIDT);
  void SetAttrFunc(std::int32_t idt, std::int32_t ida, std::uint8_t kind,
                   std::string_view funcClass);
  void SetAttrStorage(std::int32_t idt, std::int32_t ida, std::uint8_t store);
  void SetAttrName(std::int32_t idt, std::int32_t ida, std::string_view name);
  void HideAttr(std::int32_t idt, std::int32_t ida);
  bool CanMergeAttrs(std::int32_t idt, std::int32_t ida1, std::string& message, std::int32_t ida2);
  void MergeAttrs(std::int32_t idt, std::int32_t ida1, std::int32_t ida2);
  bool IsIDAFreeBelow(const TType* type, std::int32_t ida, std::int32_t excludedIDT) const;
  bool CanLiftAttr(std::int32_t idt, std::int32_t ida, std::string& message,
                   std::int32_t ancestorIDT);
  void LiftAttr(std::int32_t idt, std::int32_t ida, std::int32_t ancestorIDT);
};

}  // namespace kr
