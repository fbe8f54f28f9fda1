// Socket changes of the metadata constructor: reverse sockets, user variables, the activation
// of source sockets and the automatic functional correction. TSocketChanges owns them;
// TMetaConstructor (meta_constructor.h) forwards its members of the same names here. What the
// reverse-socket rules read of the functional declarations comes through the declaration hook
// (struct_alteration_hook.h): the reversible and list-iterative marks of the calculating
// functional's parameter, whether the outgoing functional accepts a value flowing back, and
// whether several reversed sockets may share an element. Without the hook no socket can be made
// reverse.
//
// A reverse socket (option 5) is an in main socket of a calculating functional through which a
// value written into the attribute flows back to its source.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/alteration/socket_alteration.h"
#include "metadata/alteration/struct_alteration_hook.h"
#include "metadata/constructor/constructor_topic.h"

namespace kr {

class TAttr;
class TType;

inline constexpr int soReverse = 5;

// The functional combination that the automatic correction replaces: a calculating
// kKeyInFuncAnySimple fed straight from a kOutFuncEqualWithLogicLocker source
// becomes kInFuncAnySimpleEqual, and the source is switched off.
inline constexpr std::string_view kInFuncAnySimpleEqual = "TInFunc_AnySimpleEqual";
inline constexpr std::string_view kOutFuncEqualWithLogicLocker = "TOutFunc_EqualWithLogicLocker";

// The socket changes, made for one call of the constructor.
class TSocketChanges : public TConstructorTopic {
 public:
  using TConstructorTopic::TConstructorTopic;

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
