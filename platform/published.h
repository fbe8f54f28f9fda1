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
//
// Field tables (the second half of this header) declare the stored fields of a class once, with
// their stored name, numbered-record child, default and property identity; saving, loading,
// copying and property editing run over the table. See "Field tables" below.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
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

// --- Field tables ------------------------------------------------------------------------------
//
// A class lists each of its stored fields once, in its class body:
//
//   class TKRReportItem : public TKRObject, public plat::TFieldOwner {
//    public:
//     KR_FIELDS(TKRReportItem, plat::TFieldOwner,
//               plat::RectField<&TKRReportItem::FBounds, &TKRReportItem::LoadBounds>("BoundsRect"),
//               plat::IntegerField<&TKRReportItem::FColor, &TKRReportItem::SetColor>("Color")
//                   .Property({"3718E3D2CC1D4FA5AD8E9068F0A681BB", "Визуальные", "Цвет фона"}),
//               plat::ByteField<&TKRReportItem::Anchors>("Anchors").Default(3).OmitDefault())
//    ...
//   };
//
// A field is read through a data member, a const method without arguments or a function of the
// object, and written through a data member, a method with one argument or a function of the
// object and the value (the write side defaults to the read side). Its form says how it is kept:
//
//   Integer  a 32-bit integer (any integral or enumeration type)
//   Boolean  bool, stored as -1 for true
//   Byte     one byte (an 8-bit integer or an enumeration)
//   Text     std::string
//   Rect     a rectangle: any type with Left, Top, Right, Bottom of 32 bits
//   Bytes    raw bytes, std::vector<std::uint8_t> read through a reference
//   Value    an owned value object: std::unique_ptr<T> (or T* read, std::unique_ptr<T> written)
//            for a descendant T of TObject; a copy clones it through CloneFieldValue(const T*),
//            found beside T
//
// Where it is kept: a stored name puts it into keyed records (the component saver), a child
// number (At) into numbered records (the parameters of transaction actions); a field with
// neither is only copied. Options: Default (ordinal forms; 0 otherwise), OmitDefault (a keyed
// record leaves the field out while it holds the default; text: while empty), When<predicate>
// (saved only while the predicate holds), Range (a stored ordinal outside it reads as the
// default), ResetWhenMissing (a keyed record without the name loads the default), Tolerant (a
// numbered integer of another size than 4 reads as the default instead of raising), NotCopied,
// and Property (the identity under which a designer edits the field).
//
// The table of a class is its parent's fields first, then its own in declaration order; a name,
// child number or property UID may occur only once in it. Copying walks the classes of the
// table: the fields of a class are copied only from a source of that class. Hand-written code
// stays possible beside the table: a class may save, load or copy more than its fields.

// The child number of a field that numbered records leave out.
inline constexpr std::uint32_t kNoFieldNumber = 0xFFFFFFFFu;

enum class TFieldForm : std::uint8_t { Integer, Boolean, Byte, Text, Rect, Bytes, Value };

// "Integer", "Boolean", ..., for messages.
std::string_view FieldFormName(TFieldForm form);

// The identity of a field as a designer's property: a UID of 32 hexadecimal digits without
// braces (the same UID is the same property in every class), a category path with backslashes
// and a caption. A UID of another shape does not compile.
struct TPropIdentity {
  std::string_view Uid;
  std::string_view Category;
  std::string_view Caption;

  constexpr TPropIdentity() = default;
  consteval TPropIdentity(std::string_view uid, std::string_view category,
                          std::string_view caption)
      : Uid(uid), Category(category), Caption(caption) {
    if (uid.size() != 32) throw "a property UID has 32 hexadecimal digits";
    for (char c : uid) {
      const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
      if (!hex) throw "a property UID has 32 hexadecimal digits";
    }
  }
  constexpr bool Empty() const { return Uid.empty(); }
};

// A rectangle as the Rect form hands it over.
struct TFieldRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
};

// One stored field: what it is and how to reach it in an object of its class. The access
// functions are those of its form; the others are nil.
class TFieldInfo {
 public:
  using TPredicate = bool (*)(const TObject&);
  using TGetOrd = std::int64_t (*)(const TObject&);
  using TSetOrd = void (*)(TObject&, std::int64_t);
  using TGetText = std::string (*)(const TObject&);
  using TSetText = void (*)(TObject&, const std::string&);
  using TGetRect = TFieldRect (*)(const TObject&);
  using TSetRect = void (*)(TObject&, const TFieldRect&);
  using TGetBytes = std::span<const std::uint8_t> (*)(const TObject&);
  using TSetBytes = void (*)(TObject&, std::span<const std::uint8_t>);
  using TGetValue = const TObject* (*)(const TObject&);
  using TSetValue = void (*)(TObject&, std::unique_ptr<TObject>);
  using TClassRef = const void* (*)();
  using TClassRefType = const std::type_info& (*)();
  using TCopy = void (*)(TObject& target, const TObject& source);

  std::string_view Name;
  std::uint32_t Number = kNoFieldNumber;
  TFieldForm Form = TFieldForm::Integer;
  std::int64_t DefaultOrd = 0;
  bool OmitsDefault = false;
  bool Copied = true;
  bool IsTolerant = false;
  bool ResetsWhenMissing = false;
  bool HasRange = false;
  std::int64_t RangeMin = 0;
  std::int64_t RangeMax = 0;
  TPropIdentity Identity;

  // --- Options, each answering the changed field (for the declaration chains).
  constexpr TFieldInfo At(std::uint32_t number) const { return With(&TFieldInfo::Number, number); }
  constexpr TFieldInfo Default(std::int64_t value) const {
    return With(&TFieldInfo::DefaultOrd, value);
  }
  constexpr TFieldInfo OmitDefault() const { return With(&TFieldInfo::OmitsDefault, true); }
  constexpr TFieldInfo NotCopied() const { return With(&TFieldInfo::Copied, false); }
  constexpr TFieldInfo Tolerant() const { return With(&TFieldInfo::IsTolerant, true); }
  constexpr TFieldInfo ResetWhenMissing() const {
    return With(&TFieldInfo::ResetsWhenMissing, true);
  }
  constexpr TFieldInfo Range(std::int64_t min, std::int64_t max) const {
    TFieldInfo field = *this;
    field.HasRange = true;
    field.RangeMin = min;
    field.RangeMax = max;
    return field;
  }
  constexpr TFieldInfo Property(TPropIdentity identity) const {
    return With(&TFieldInfo::Identity, identity);
  }
  // Saved only while the predicate, a function of the field's object, holds.
  template <auto Predicate>
  constexpr TFieldInfo When() const;

  // --- Typed access; each raises EConvertError when the field is not of a matching form.
  bool Stored(const TObject& object) const { return !FStoredIf || FStoredIf(object); }
  bool IsOrdinal() const {
    return Form == TFieldForm::Integer || Form == TFieldForm::Boolean || Form == TFieldForm::Byte;
  }
  std::int64_t GetOrd(const TObject& object) const;
  void SetOrd(TObject& object, std::int64_t value) const;
  // Whether a stored ordinal may be taken: inside the range, when the field has one.
  bool InRange(std::int64_t value) const {
    return !HasRange || (value >= RangeMin && value <= RangeMax);
  }
  std::string GetText(const TObject& object) const;
  void SetText(TObject& object, const std::string& value) const;
  TFieldRect GetRect(const TObject& object) const;
  void SetRect(TObject& object, const TFieldRect& value) const;
  std::span<const std::uint8_t> GetBytes(const TObject& object) const;
  void SetBytes(TObject& object, std::span<const std::uint8_t> value) const;
  const TObject* GetValue(const TObject& object) const;
  // Takes the value over; an object of another class than the declared one raises
  // "Invalid class typecast".
  void SetValue(TObject& object, std::unique_ptr<TObject> value) const;
  // Value: the declared class's class reference of the class-list layer (what its static
  // ClassInfo() returns) and its type, when it has one; nil otherwise. A reader casts the
  // reference back only after checking the type.
  const void* ClassReference() const { return FClassRef ? FClassRef() : nullptr; }
  const std::type_info* ClassReferenceType() const {
    return FClassRefType ? &FClassRefType() : nullptr;
  }
  // Copies the field's value from the source into the target (a value object is cloned).
  void Copy(TObject& target, const TObject& source) const { FCopy(target, source); }

  // Filled by the declaration helpers below.
  TPredicate FStoredIf = nullptr;
  TGetOrd FGetOrd = nullptr;
  TSetOrd FSetOrd = nullptr;
  TGetText FGetText = nullptr;
  TSetText FSetText = nullptr;
  TGetRect FGetRect = nullptr;
  TSetRect FSetRect = nullptr;
  TGetBytes FGetBytes = nullptr;
  TSetBytes FSetBytes = nullptr;
  TGetValue FGetValue = nullptr;
  TSetValue FSetValue = nullptr;
  TClassRef FClassRef = nullptr;
  TClassRefType FClassRefType = nullptr;
  TCopy FCopy = nullptr;

 private:
  template <class M, class V>
  constexpr TFieldInfo With(M TFieldInfo::*member, V value) const {
    TFieldInfo field = *this;
    field.*member = value;
    return field;
  }
};

// The fields of one class, its parent's included.
class TFieldTable {
 public:
  using THolds = bool (*)(const TObject&);

  // A name, child number or property UID that the class or a parent declares already raises
  // Exception "Поле ... объявлено дважды".
  TFieldTable(std::string_view className, const TFieldTable* parent, THolds holds,
              std::span<const TFieldInfo> own);
  TFieldTable(const TFieldTable&) = delete;
  TFieldTable& operator=(const TFieldTable&) = delete;

  std::string_view ClassName() const { return FClassName; }
  const TFieldTable* Parent() const { return FParent; }
  // The class's own fields, in declaration order.
  std::span<const TFieldInfo> Own() const { return FOwn; }
  // Whether the object is of the table's class (or a descendant).
  bool Holds(const TObject& object) const { return FHolds && FHolds(object); }
  // Every field, the parent's first.
  const std::vector<const TFieldInfo*>& All() const { return FAll; }
  const TFieldInfo* FindName(std::string_view name) const;
  const TFieldInfo* FindNumber(std::uint32_t number) const;
  const TFieldInfo* FindUid(std::string_view uid) const;

 private:
  std::string_view FClassName;
  const TFieldTable* FParent;
  THolds FHolds;
  std::vector<TFieldInfo> FOwn;
  std::vector<const TFieldInfo*> FAll;
};

// The base of classes with a field table (a second base beside their TObject root): the table
// of the object's own class.
class TFieldOwner {
 public:
  virtual ~TFieldOwner();
  // The root table: no fields.
  static const TFieldTable& ClassFields();
  virtual const TFieldTable& Fields() const { return ClassFields(); }
};

// Declares the class's table (ClassFields) and answers it as the object's (Fields). Parent is
// the nearest base with a table, or plat::TFieldOwner. The rows are made on the first call, not
// as constants: a constant evaluation inside the class body does not compile with clang.
#define KR_FIELDS(T, Parent, ...)                                                            \
  static const ::kr::plat::TFieldTable& ClassFields() {                                      \
    static const ::kr::plat::TFieldInfo own[] = {__VA_ARGS__};                               \
    static const ::kr::plat::TFieldTable table(                                              \
        #T, &Parent::ClassFields(),                                                          \
        [](const ::kr::plat::TObject& object) { return dynamic_cast<const T*>(&object) != nullptr; }, \
        own);                                                                                \
    return table;                                                                            \
  }                                                                                          \
  const ::kr::plat::TFieldTable& Fields() const override { return T::ClassFields(); }

// Copies every copied field of the table from the source into the target, class by class from
// the root: the fields of a class only when the source is of that class too.
void CopyFields(TObject& target, const TObject& source, const TFieldTable& table);

// The generic property adapter: the fields of a table that carry a property identity, read and
// written by UID through the object's own accessors (so a setter's consequences follow). Values
// are ordinals for the ordinal forms and texts for the Text form.
class TFieldPropAdapter {
 public:
  explicit TFieldPropAdapter(const TFieldTable& table);

  // The identified fields, in table order.
  const std::vector<const TFieldInfo*>& Properties() const { return FProperties; }
  const TFieldInfo* Find(std::string_view uid) const;
  // An unknown UID raises EConvertError "Unknown property: <uid>"; a field of another form than
  // asked raises EConvertError as the typed access does.
  std::int64_t GetOrd(const TObject& object, std::string_view uid) const;
  void SetOrd(TObject& object, std::string_view uid, std::int64_t value) const;
  std::string GetText(const TObject& object, std::string_view uid) const;
  void SetText(TObject& object, std::string_view uid, const std::string& value) const;

 private:
  const TFieldInfo& Require(std::string_view uid) const;
  std::vector<const TFieldInfo*> FProperties;
};

// --- Field declaration helpers --------------------------------------------------------------

namespace detail {

// The class of an accessor: a data member, a method, or a function whose first parameter is
// the object.
template <class A>
struct TAccessorClass;
template <class C, class M>
struct TAccessorClass<M C::*> {
  using Type = C;
};
template <class R, class C>
struct TAccessorClass<R (*)(const C&)> {
  using Type = C;
};
template <class C, class V>
struct TAccessorClass<void (*)(C&, V)> {
  using Type = C;
};

template <auto Access>
using AccessorClass = typename TAccessorClass<decltype(Access)>::Type;

template <auto Read>
decltype(auto) ReadField(const TObject& object) {
  const auto& self = static_cast<const AccessorClass<Read>&>(object);
  if constexpr (std::is_member_object_pointer_v<decltype(Read)>) {
    return (self.*Read);
  } else if constexpr (std::is_member_function_pointer_v<decltype(Read)>) {
    return (self.*Read)();
  } else {
    return Read(self);
  }
}

template <auto Read>
using FieldType = std::remove_cvref_t<decltype(ReadField<Read>(std::declval<const TObject&>()))>;

template <auto Write, class V>
void WriteField(TObject& object, V&& value) {
  auto& self = static_cast<AccessorClass<Write>&>(object);
  if constexpr (std::is_member_object_pointer_v<decltype(Write)>) {
    self.*Write = std::forward<V>(value);
  } else if constexpr (std::is_member_function_pointer_v<decltype(Write)>) {
    (self.*Write)(std::forward<V>(value));
  } else {
    Write(self, std::forward<V>(value));
  }
}

template <class V>
struct TOwnedValue {
  static constexpr bool Owned = false;
};
template <class T>
struct TOwnedValue<std::unique_ptr<T>> {
  static constexpr bool Owned = true;
  using Type = T;
};
template <class T>
struct TOwnedValue<T*> {
  static constexpr bool Owned = true;
  using Type = std::remove_cv_t<T>;
};

template <class T>
const T* RawPointer(const std::unique_ptr<T>& value) {
  return value.get();
}
template <class T>
const T* RawPointer(T* value) {
  return value;
}

template <auto Read, auto Write>
constexpr TFieldInfo OrdinalField(std::string_view name, TFieldForm form) {
  using V = FieldType<Read>;
  static_assert(std::is_integral_v<V> || std::is_enum_v<V>, "an ordinal field");
  TFieldInfo field;
  field.Name = name;
  field.Form = form;
  field.FGetOrd = [](const TObject& object) -> std::int64_t {
    return static_cast<std::int64_t>(ReadField<Read>(object));
  };
  field.FSetOrd = [](TObject& object, std::int64_t value) {
    WriteField<Write>(object, static_cast<V>(value));
  };
  field.FCopy = [](TObject& target, const TObject& source) {
    WriteField<Write>(target, static_cast<V>(ReadField<Read>(source)));
  };
  return field;
}

}  // namespace detail

template <auto Predicate>
constexpr TFieldInfo TFieldInfo::When() const {
  TFieldInfo field = *this;
  field.FStoredIf = [](const TObject& object) {
    return static_cast<bool>(Predicate(static_cast<const detail::AccessorClass<Predicate>&>(object)));
  };
  return field;
}

template <auto Read, auto Write = Read>
constexpr TFieldInfo IntegerField(std::string_view name = {}) {
  return detail::OrdinalField<Read, Write>(name, TFieldForm::Integer);
}

template <auto Read, auto Write = Read>
constexpr TFieldInfo BooleanField(std::string_view name = {}) {
  static_assert(std::is_same_v<detail::FieldType<Read>, bool>);
  return detail::OrdinalField<Read, Write>(name, TFieldForm::Boolean);
}

template <auto Read, auto Write = Read>
constexpr TFieldInfo ByteField(std::string_view name = {}) {
  using V = detail::FieldType<Read>;
  static_assert(sizeof(V) == 1 || std::is_enum_v<V>, "a byte field holds one byte");
  return detail::OrdinalField<Read, Write>(name, TFieldForm::Byte);
}

template <auto Read, auto Write = Read>
constexpr TFieldInfo TextField(std::string_view name = {}) {
  static_assert(std::is_same_v<detail::FieldType<Read>, std::string>);
  TFieldInfo field;
  field.Name = name;
  field.Form = TFieldForm::Text;
  field.FGetText = [](const TObject& object) -> std::string {
    return detail::ReadField<Read>(object);
  };
  field.FSetText = [](TObject& object, const std::string& value) {
    detail::WriteField<Write>(object, value);
  };
  field.FCopy = [](TObject& target, const TObject& source) {
    detail::WriteField<Write>(target, std::string(detail::ReadField<Read>(source)));
  };
  return field;
}

template <auto Read, auto Write = Read>
constexpr TFieldInfo RectField(std::string_view name = {}) {
  using V = detail::FieldType<Read>;
  TFieldInfo field;
  field.Name = name;
  field.Form = TFieldForm::Rect;
  field.FGetRect = [](const TObject& object) -> TFieldRect {
    const V& r = detail::ReadField<Read>(object);
    return {r.Left, r.Top, r.Right, r.Bottom};
  };
  field.FSetRect = [](TObject& object, const TFieldRect& r) {
    detail::WriteField<Write>(object, V{r.Left, r.Top, r.Right, r.Bottom});
  };
  field.FCopy = [](TObject& target, const TObject& source) {
    detail::WriteField<Write>(target, V(detail::ReadField<Read>(source)));
  };
  return field;
}

template <auto Read, auto Write = Read>
constexpr TFieldInfo BytesField(std::string_view name = {}) {
  static_assert(std::is_same_v<detail::FieldType<Read>, std::vector<std::uint8_t>>);
  static_assert(std::is_lvalue_reference_v<decltype(detail::ReadField<Read>(
                    std::declval<const TObject&>()))>,
                "a bytes field is read through a reference");
  TFieldInfo field;
  field.Name = name;
  field.Form = TFieldForm::Bytes;
  field.FGetBytes = [](const TObject& object) -> std::span<const std::uint8_t> {
    return detail::ReadField<Read>(object);
  };
  field.FSetBytes = [](TObject& object, std::span<const std::uint8_t> value) {
    detail::WriteField<Write>(object, std::vector<std::uint8_t>(value.begin(), value.end()));
  };
  field.FCopy = [](TObject& target, const TObject& source) {
    detail::WriteField<Write>(target, std::vector<std::uint8_t>(detail::ReadField<Read>(source)));
  };
  return field;
}

template <auto Read, auto Write = Read>
constexpr TFieldInfo ValueField(std::string_view name = {}) {
  using V = detail::FieldType<Read>;
  static_assert(detail::TOwnedValue<V>::Owned, "a value field holds an owned object");
  using T = typename detail::TOwnedValue<V>::Type;
  static_assert(std::is_base_of_v<TObject, T>);
  TFieldInfo field;
  field.Name = name;
  field.Form = TFieldForm::Value;
  if constexpr (requires { T::ClassInfo(); }) {
    field.FClassRef = []() -> const void* { return &T::ClassInfo(); };
    field.FClassRefType = []() -> const std::type_info& {
      return typeid(std::remove_cvref_t<decltype(T::ClassInfo())>);
    };
  }
  field.FGetValue = [](const TObject& object) -> const TObject* {
    return detail::RawPointer(detail::ReadField<Read>(object));
  };
  field.FSetValue = [](TObject& object, std::unique_ptr<TObject> value) {
    T* typed = dynamic_cast<T*>(value.get());
    if (value && !typed) RaiseInvalidClassCast();
    value.release();
    detail::WriteField<Write>(object, std::unique_ptr<T>(typed));
  };
  field.FCopy = [](TObject& target, const TObject& source) {
    const T* value = detail::RawPointer(detail::ReadField<Read>(source));
    detail::WriteField<Write>(target, std::unique_ptr<T>(CloneFieldValue(value)));
  };
  return field;
}

}  // namespace kr::plat
