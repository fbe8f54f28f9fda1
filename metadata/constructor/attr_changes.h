// Attribute and socket changes of the metadata constructor: attributes made, renamed, hidden,
// merged and lifted to an ancestor, reverse sockets, user variables, source activation and the
// automatic functional correction. TAttrChanges owns them; TMetaConstructor (meta_constructor.h)
// forwards its members of the same names here. What the reverse-socket rules read of the functional
// declarations comes through the declaration hook (struct_alteration_hook.h): the reversible and
// list-iterative marks of the calculating functional's parameter, whether the outgoing functional
// accepts a value flowing back, and whether several reversed sockets may share an element.
// Without the hook no socket can be made reverse.
//
// A reverse socket (option 5) is an in main socket of a calculating functional through which a
// value written into the attribute flows back to its source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/alteration/socket_alteration.h"
#include "metadata/alteration/struct_alteration_hook.h"
#include "metadata/constructor/constructor_topic.h"

namespace kr {

class TAttr;
class TType;
class TVAttr;

inline constexpr int soReverse = 5;

// The functional combination that the automatic correction replaces: a calculating
// kKeyInFuncAnySimple fed straight from a kOutFuncEqualWithLogicLocker source
// becomes kInFuncAnySimpleEqual, and the source is switched off.
inline constexpr std::string_view kInFuncAnySimpleEqual = "TInFunc_AnySimpleEqual";
inline constexpr std::string_view kOutFuncEqualWithLogicLocker = "TOutFunc_EqualWithLogicLocker";

// The attribute and socket changes, made for one call of the constructor.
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
  bool CanSetSocketReverse(std::int32_t idt, std::int32_t ida, std::string& message,
                           std::int32_t ids);
  void SetSocketReverse(std::int32_t idt, std::int32_t ida, std::int32_t ids);
  void ClearSocketReverse(std::int32_t idt, std::int32_t ida, std::int32_t ids);
  bool FindUserVarsLink(TType* type, TAttr*& link);
  TAttr* CreateUserVarsLink(TType* type);
  bool IsUserVar(TType* type, std::int32_t ida);
  void MakeUserVar(TType* type, std::int32_t ida);
  void UnmakeUserVar(TType* type, std::int32_t ida);
  void SetSourceActive(TType* type, std::int32_t ida, bool log, bool active, std::int32_t ids);
  bool NeedsFuncCorrection(TType* type, std::int32_t ida, std::int32_t ids);
  void CorrectFunc(std::int32_t idt, std::int32_t ida, std::int32_t ids);
  void CorrectFuncIfNeeded(TType* type, std::int32_t ida, std::int32_t ids);
  std::vector<TSocketPlace> ListFuncCorrections();
};

}  // namespace kr
