// Class changes of the metadata constructor: new types and classes, ancestors added and removed
// (with the renumbering of colliding attribute and form slots), the class-name attribute, mount
// points and settings classes. TClassChanges owns them; TMetaConstructor (meta_constructor.h)
// forwards its members of the same names here. This header also holds the slot-family walks they
// share with the attribute changes, and the hook through which they create relations.
//
// The IDA family of an attribute slot: from a type and an IDA, every type reached by going to
// each direct descendant and, where the visited type's slot is inherited or redefined, to each
// ancestor whose slot for that IDA is not a hole. The family bases are the visited types whose
// slot is a base slot: the types that declare the attribute.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/constructor/constructor_topic.h"
#include "metadata/entities/virtual_meta_funcs.h"
#include "metadata/model/decl_type.h"

namespace kr {

class TMetaConstructor;
class TVType;

// The IDA family of the slot, the start type first; each type once.
std::vector<TType*> AttrFamily(TType* type, std::int32_t ida);
// The family members whose slot for the IDA is a base slot.
std::vector<TType*> AttrFamilyBases(TType* type, std::int32_t ida);
// The largest attribute-slot count among the type and all its descendants.
std::int32_t AttrSubtreeWidth(const TType* type);
// The same for form (resource) slots.
std::int32_t ResourceSubtreeWidth(const TType* type);

// A relation between two classes as the class changes ask for it: the end in class A named
// NameA, the end in class B named NameB (empty: no name).
struct TRelationRequest {
  TType* ClassA = nullptr;
  TType* ClassB = nullptr;
  std::uint8_t Kind = 0;       // TRelKind
  std::uint8_t Direction = 0;  // 0: A is the own side
  std::uint8_t Multiplicity = 1;
  std::string NameA;
  std::string NameB;
};

// Creates the relation inside the open session and returns its end in class A: by default the
// full relation of TMetaConstructor::CreateRelationEnd (both ends joined through their sockets).
// An installed maker (TMetadataServices::RelationMaker) replaces it; tests use this to watch or
// fail the step.
TAttr* MakeRelation(TMetaConstructor& constructor, const TRelationRequest& request);

// The registry keys of the built-in functionals the class changes bind besides those of
// virtual_meta_funcs.h.
inline constexpr std::string_view kInFuncDeleted = "TInFunc_Deleted";

// The superobject link's name in a class under the standard class.
inline constexpr std::string_view SuperObjectLinkName = "суперобъект";
inline constexpr std::string_view MountPointAttrName = "MountPoint";

// The class changes, made for one call of the constructor.
class TClassChanges : public TConstructorTopic {
 public:
  using TConstructorTopic::TConstructorTopic;

  std::unique_ptr<TVType> CreateTypeEntity(std::string_view name, std::uint8_t kind,
                                           std::int32_t ancestorIDT);
  TType* CreateType(std::string_view name, std::uint8_t kind, std::int32_t ancestorIDT);
  std::int32_t WriteNewType(const TType& record);
  bool IsFreeUserType(const TType* type) const;
  bool CanAddAncestor(std::int32_t idt, std::int32_t ancestorIDT, std::string& message);
  void AddAncestor(std::int32_t idt, std::int32_t ancestorIDT);
  bool CanRemoveAncestor(std::int32_t idt, std::int32_t ancestorIDT, std::string& message);
  void RemoveAncestor(std::int32_t idt, std::int32_t ancestorIDT);
  void SetClassNameAttr(TType* type, std::int32_t ida);
  TAttr* MountPointAttr(std::int32_t idt);
  bool CanCreateMountPoint(std::int32_t idt);
  TAttr* CreateMountPoint(std::int32_t idt);
  std::int32_t CreateSettingsClass(std::string_view name);
  std::int32_t CreateSettingsClassWithGUID(std::string_view name, std::string_view guid);
  void FixSelfValueType(TType* type);
  static bool AllowsFieldValueType(const TType* type);
  static bool IsSuperOrUserClass(const TType* type);
  static bool IsUserClassOnly(const TType* type);
  static bool IsSuperOrPlainUserClass(const TType* type);
  static bool IsSuperclassType(const TType* type);
};

}  // namespace kr
