// Published properties: the small run-time type information that streaming needs.
//
// A class whose properties are saved and loaded by name derives from TPersistent and declares its
// published properties once, inside the class body:
//
//   class TPanel : public plat::TPersistent {
//    public:
//     KR_PUBLISHED(TPanel, plat::TPersistent,
//                  plat::IntegerProp<&TPanel::FWidth, &TPanel::SetWidth>("Width", 100),
//                  plat::StringProp<&TPanel::FCaption, &TPanel::FCaption>("Caption"),
//                  plat::EnumProp<&TPanel::FAlign, &TPanel::FAlign>("Align", kAlignType))
//    ...
//   };
//
// A property is read through a field or a const method without arguments and written through a
// field or a method with one argument. Properties of the parent come first, then the class's own
// in declaration order; a class that declares a property of its parent's name again (to change
// its default) replaces it in place. The table is a function-local static, made at first use.
//
// Kinds and the value types they accept:
//   Integer      std::int32_t; default: the declared one, or kNoDefault when none was declared
//   Int64        std::int64_t
//   Float        float, double, long double
//   Enumeration  an enumeration (or integer) type with the member names of a TEnumType, ordinals
//                0 .. count - 1; Boolean is the enumeration BooleanType() ("False", "True")
//   Set          an unsigned integer used as a bit mask (member i of the TEnumType is bit i), or
//                a set class that specialises TSetBits
//   String       std::string (1251 text)
//   Class        T* for a descendant T of TObject; writing an object of another class raises
//                "Invalid class typecast". Whether the property takes over an object written to
//                it is the class's own rule; properties that a loader may fill with a new object
//                must take it over.
//
// A class can also carry a class reference of the class-list layer: the table of an object
// property keeps the address of its declared class's `ClassInfo()` when that class has one, so a
// layer that knows class references can make an object of the declared class.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/object.h"

namespace kr::plat {

class TPersistent;

enum class TPropKind { Integer, Int64, Float, Enumeration, Set, String, Class };

// The name of the kind ("Integer", "Enumeration", ...), for messages.
std::string_view PropKindName(TPropKind kind);

// The default of an ordinal property declared without one: such a property is always stored.
constexpr std::int64_t kNoDefault = static_cast<std::int32_t>(0x80000000u);

// An enumeration type: its name and the names of its members in ordinal order.
class TEnumType {
 public:
  TEnumType(std::string name, std::initializer_list<std::string_view> members);
  const std::string& Name() const { return FName; }
  int Count() const { return static_cast<int>(FMembers.size()); }
  // The member's name; an ordinal outside 0 .. Count - 1 raises EConvertError.
  const std::string& MemberName(int ordinal) const;
  // The ordinal of the member of exactly that name; -1 when there is none.
  int MemberOrdinal(std::string_view name) const;

 private:
  std::string FName;
  std::vector<std::string> FMembers;
};

const TEnumType& BooleanType();

// The member names of the set, in ordinal order, joined by commas without brackets or spaces.
std::string SetToString(const TEnumType& type, std::uint64_t members);
// Back from such a text; brackets around it and spaces around the names are allowed. An unknown
// name raises EConvertError "Invalid property element: <name>".
std::uint64_t StringToSet(const TEnumType& type, std::string_view text);

// One published property.
class TPropInfo {
 public:
  using TGetOrd = std::int64_t (*)(const TPersistent&);
  using TSetOrd = void (*)(TPersistent&, std::int64_t);
  using TGetFloat = long double (*)(const TPersistent&);
  using TSetFloat = void (*)(TPersistent&, long double);
  using TGetStr = std::string (*)(const TPersistent&);
  using TSetStr = void (*)(TPersistent&, const std::string&);
  using TGetObj = TObject* (*)(const TPersistent&);
  using TSetObj = void (*)(TPersistent&, TObject*);

  std::string Name;
  TPropKind Kind = TPropKind::Integer;
  // Ordinal kinds: the declared default (kNoDefault when none was declared).
  std::int64_t Default = kNoDefault;
  // Enumeration and Set: the (member) type.
  const TEnumType* EnumType = nullptr;
  // Class: the declared class's class reference of the class-list layer (what its static
  // ClassInfo() returns), when it has one, and the type of that reference; a reader casts the
  // reference back only after checking the type.
  const void* ClassReference = nullptr;
  const std::type_info* ClassReferenceType = nullptr;

  // Typed access; each raises EConvertError when the property is not of a matching kind.
  std::int64_t GetOrd(const TPersistent& object) const;
  // Enumeration: an ordinal outside the type's members raises EConvertError; Integer: a value
  // outside 32 bits does; Set: bits beyond the members do.
  void SetOrd(TPersistent& object, std::int64_t value) const;
  long double GetFloat(const TPersistent& object) const;
  void SetFloat(TPersistent& object, long double value) const;
  std::string GetStr(const TPersistent& object) const;
  void SetStr(TPersistent& object, const std::string& value) const;
  TObject* GetObject(const TPersistent& object) const;
  void SetObject(TPersistent& object, TObject* value) const;

  // Filled by the declaration helpers below.
  TGetOrd FGetOrd = nullptr;
  TSetOrd FSetOrd = nullptr;
  TGetFloat FGetFloat = nullptr;
  TSetFloat FSetFloat = nullptr;
  TGetStr FGetStr = nullptr;
  TSetStr FSetStr = nullptr;
  TGetObj FGetObj = nullptr;
  TSetObj FSetObj = nullptr;
};

// The published properties of one class.
class TPublishedClass {
 public:
  TPublishedClass(std::string className, const TPublishedClass* parent,
                  std::initializer_list<TPropInfo> own);
  TPublishedClass(const TPublishedClass&) = delete;
  TPublishedClass& operator=(const TPublishedClass&) = delete;

  const std::string& ClassName() const { return FClassName; }
  const TPublishedClass* Parent() const { return FParent; }
  // All properties, inherited ones included.
  int Count() const { return static_cast<int>(FProps.size()); }
  const TPropInfo& Prop(int index) const { return FProps.at(static_cast<std::size_t>(index)); }
  const std::vector<TPropInfo>& Props() const { return FProps; }
  // The property of that name (ASCII letter case ignored, as identifiers are); nil when none.
  const TPropInfo* Find(std::string_view name) const;

 private:
  std::string FClassName;
  const TPublishedClass* FParent;
  std::vector<TPropInfo> FProps;
};

// The base of the classes with published properties.
class TPersistent : public TObject {
 public:
  ~TPersistent() override;
  static const TPublishedClass& PublishedInfo();
  virtual const TPublishedClass& PublishedType() const { return PublishedInfo(); }
};

#define KR_PUBLISHED(T, Parent, ...)                                                       \
  static const ::kr::plat::TPublishedClass& PublishedInfo() {                              \
    static const ::kr::plat::TPublishedClass info(#T, &Parent::PublishedInfo(),            \
                                                  {__VA_ARGS__});                          \
    return info;                                                                           \
  }                                                                                        \
  const ::kr::plat::TPublishedClass& PublishedType() const override {                      \
    return T::PublishedInfo();                                                             \
  }

// --- Declaration helpers ------------------------------------------------------------------------

namespace detail {

template <class M>
struct TMemberClass;
template <class C, class M>
struct TMemberClass<M C::*> {
  using Type = C;
};

template <auto Member>
using MemberClass = typename TMemberClass<decltype(Member)>::Type;

template <auto Read>
decltype(auto) ReadMember(const TPersistent& object) {
  const auto& self = static_cast<const MemberClass<Read>&>(object);
  if constexpr (std::is_member_object_pointer_v<decltype(Read)>) {
    return (self.*Read);
  } else {
    return (self.*Read)();
  }
}

template <auto Read>
using ReadType = std::remove_cvref_t<decltype(ReadMember<Read>(std::declval<const TPersistent&>()))>;

template <auto Write, class V>
void WriteMember(TPersistent& object, V&& value) {
  auto& self = static_cast<MemberClass<Write>&>(object);
  if constexpr (std::is_member_object_pointer_v<decltype(Write)>) {
    self.*Write = std::forward<V>(value);
  } else {
    (self.*Write)(std::forward<V>(value));
  }
}

template <auto Read, auto Write>
TPropInfo OrdinalProp(std::string_view name, TPropKind kind, std::int64_t defaultValue,
                      const TEnumType* type) {
  using V = ReadType<Read>;
  TPropInfo info;
  info.Name = std::string(name);
  info.Kind = kind;
  info.Default = defaultValue;
  info.EnumType = type;
  info.FGetOrd = [](const TPersistent& object) -> std::int64_t {
    return static_cast<std::int64_t>(ReadMember<Read>(object));
  };
  info.FSetOrd = [](TPersistent& object, std::int64_t value) {
    WriteMember<Write>(object, static_cast<V>(value));
  };
  return info;
}

}  // namespace detail

template <auto Read, auto Write>
TPropInfo IntegerProp(std::string_view name, std::int32_t defaultValue) {
  static_assert(std::is_same_v<detail::ReadType<Read>, std::int32_t>);
  return detail::OrdinalProp<Read, Write>(name, TPropKind::Integer, defaultValue, nullptr);
}
template <auto Read, auto Write>
TPropInfo IntegerProp(std::string_view name) {
  static_assert(std::is_same_v<detail::ReadType<Read>, std::int32_t>);
  return detail::OrdinalProp<Read, Write>(name, TPropKind::Integer, kNoDefault, nullptr);
}

template <auto Read, auto Write>
TPropInfo Int64Prop(std::string_view name) {
  static_assert(std::is_same_v<detail::ReadType<Read>, std::int64_t>);
  return detail::OrdinalProp<Read, Write>(name, TPropKind::Int64, kNoDefault, nullptr);
}

template <auto Read, auto Write>
TPropInfo EnumProp(std::string_view name, const TEnumType& type,
                   detail::ReadType<Read> defaultValue) {
  static_assert(std::is_enum_v<detail::ReadType<Read>> ||
                std::is_integral_v<detail::ReadType<Read>>);
  return detail::OrdinalProp<Read, Write>(name, TPropKind::Enumeration,
                                          static_cast<std::int64_t>(defaultValue), &type);
}
template <auto Read, auto Write>
TPropInfo EnumProp(std::string_view name, const TEnumType& type) {
  static_assert(std::is_enum_v<detail::ReadType<Read>> ||
                std::is_integral_v<detail::ReadType<Read>>);
  return detail::OrdinalProp<Read, Write>(name, TPropKind::Enumeration, kNoDefault, &type);
}

template <auto Read, auto Write>
TPropInfo BooleanProp(std::string_view name, bool defaultValue) {
  static_assert(std::is_same_v<detail::ReadType<Read>, bool>);
  return detail::OrdinalProp<Read, Write>(name, TPropKind::Enumeration, defaultValue ? 1 : 0,
                                          &BooleanType());
}
template <auto Read, auto Write>
TPropInfo BooleanProp(std::string_view name) {
  static_assert(std::is_same_v<detail::ReadType<Read>, bool>);
  return detail::OrdinalProp<Read, Write>(name, TPropKind::Enumeration, kNoDefault,
                                          &BooleanType());
}

// How a set type turns into its bit mask (member i is bit i) and back. Unsigned integers are
// their own mask; a set class specialises this template beside its own declaration.
template <class V>
struct TSetBits {
  static_assert(std::is_unsigned_v<V> && !std::is_same_v<V, bool>,
                "a set property needs an unsigned mask or a TSetBits specialisation");
  static std::uint64_t ToBits(V value) { return value; }
  static V FromBits(std::uint64_t bits) { return static_cast<V>(bits); }
};

template <auto Read, auto Write>
TPropInfo SetProp(std::string_view name, const TEnumType& memberType) {
  using V = detail::ReadType<Read>;
  TPropInfo info;
  info.Name = std::string(name);
  info.Kind = TPropKind::Set;
  info.EnumType = &memberType;
  info.FGetOrd = [](const TPersistent& object) -> std::int64_t {
    return static_cast<std::int64_t>(TSetBits<V>::ToBits(detail::ReadMember<Read>(object)));
  };
  info.FSetOrd = [](TPersistent& object, std::int64_t value) {
    detail::WriteMember<Write>(object, TSetBits<V>::FromBits(static_cast<std::uint64_t>(value)));
  };
  return info;
}

template <auto Read, auto Write>
TPropInfo FloatProp(std::string_view name) {
  using V = detail::ReadType<Read>;
  static_assert(std::is_floating_point_v<V>);
  TPropInfo info;
  info.Name = std::string(name);
  info.Kind = TPropKind::Float;
  info.FGetFloat = [](const TPersistent& object) -> long double {
    return static_cast<long double>(detail::ReadMember<Read>(object));
  };
  info.FSetFloat = [](TPersistent& object, long double value) {
    detail::WriteMember<Write>(object, static_cast<V>(value));
  };
  return info;
}

template <auto Read, auto Write>
TPropInfo StringProp(std::string_view name) {
  static_assert(std::is_same_v<detail::ReadType<Read>, std::string>);
  TPropInfo info;
  info.Name = std::string(name);
  info.Kind = TPropKind::String;
  info.FGetStr = [](const TPersistent& object) -> std::string {
    return detail::ReadMember<Read>(object);
  };
  info.FSetStr = [](TPersistent& object, const std::string& value) {
    detail::WriteMember<Write>(object, value);
  };
  return info;
}

// Raises Exception "Invalid class typecast" (the run-time library's failed checked cast).
[[noreturn]] void RaiseInvalidClassCast();

template <auto Read, auto Write>
TPropInfo ObjectProp(std::string_view name) {
  using P = detail::ReadType<Read>;
  static_assert(std::is_pointer_v<P>);
  using T = std::remove_cv_t<std::remove_pointer_t<P>>;
  static_assert(std::is_base_of_v<TObject, T>);
  TPropInfo info;
  info.Name = std::string(name);
  info.Kind = TPropKind::Class;
  if constexpr (requires { T::ClassInfo(); }) {
    info.ClassReference = static_cast<const void*>(&T::ClassInfo());
    info.ClassReferenceType = &typeid(std::remove_cvref_t<decltype(T::ClassInfo())>);
  }
  info.FGetObj = [](const TPersistent& object) -> TObject* {
    return const_cast<T*>(detail::ReadMember<Read>(object));
  };
  info.FSetObj = [](TPersistent& object, TObject* value) {
    T* typed = dynamic_cast<T*>(value);
    if (value && !typed) RaiseInvalidClassCast();
    detail::WriteMember<Write>(object, typed);
  };
  return info;
}

}  // namespace kr::plat
