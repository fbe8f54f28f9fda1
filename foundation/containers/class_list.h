// Class references and class lists.
//
// Class references. C++ has no metaclasses, so a class that must be found by name or made without
// knowing it in advance carries a descriptor: one TClassInfo per class, holding its name, its
// parent's descriptor and a factory (the "virtual constructor"). The descriptor is declared once,
// inside the class body:
//
//   class TMyBase : public TObject {
//    public:
//     KR_ROOT_CLASS(TMyBase)          // a hierarchy of its own: no parent descriptor
//   };
//   class TMyItem : public TMyBase {
//    public:
//     KR_CLASS(TMyItem, TMyBase)      // parent given; the parent must declare one too
//   };
//
// Both macros add `static const TClassInfo& ClassInfo()` (the class reference of the class) and
// the virtual `ClassType()` (the class reference of an object's actual class). The class name is
// the identifier as written, in 1251. The factory makes the object with its default constructor;
// an abstract class, or one without a default constructor, gets no factory and making one of it
// raises. Classes that need constructor arguments keep their own way of making objects beside
// the descriptor (a list of such classes may use a descriptor of its own that carries it).
//
// A descriptor is a function-local static: made at first use, thread-safe, never freed, one per
// class in the whole program. Descriptors are compared by address.
//
// Class lists. TClassList is a registry of class references by name, kept sorted in the system
// collation (case-sensitive) and searched by binary search; it may be limited to the descendants
// of one base class. StoredClassList is the process-wide list of the classes whose names stored
// records carry.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/containers/binary_find.h"
#include "foundation/containers/root_object.h"

namespace kr {

class TClassInfo {
 public:
  using TFactory = TObject* (*)();

  TClassInfo(std::string name, const TClassInfo* parent, TFactory factory)
      : FName(std::move(name)), FParent(parent), FFactory(factory) {}
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  const std::string& ClassName() const { return FName; }
  const TClassInfo* ClassParent() const { return FParent; }
  // True for the class itself and for every descendant of it; false for nil.
  bool InheritsFrom(const TClassInfo* ancestor) const;
  bool CanCreate() const { return FFactory != nullptr; }
  // A new object of this class (the caller owns it). A class without a factory raises
  // "Невозможно создать объект класса "%s"" with the class name.
  std::unique_ptr<TObject> Create() const;
  // Create, seen as T; the class must descend from T (else the run-time library's
  // "Invalid class typecast").
  template <class T>
  std::unique_ptr<T> CreateAs() const;

  // The factory of T: default construction, or nil when T cannot be made that way.
  template <class T>
  static constexpr TFactory FactoryOf() {
    static_assert(std::is_base_of_v<TObject, T>, "class references are for TObject descendants");
    if constexpr (std::is_abstract_v<T> || !std::is_default_constructible_v<T>) {
      return nullptr;
    } else {
      return []() -> TObject* { return new T(); };
    }
  }

 private:
  std::string FName;
  const TClassInfo* FParent;
  TFactory FFactory;
};

using TClass = const TClassInfo*;

// Raises "Invalid class typecast" (the run-time library's error for a failed checked cast).
[[noreturn]] void RaiseInvalidCast();

template <class T>
std::unique_ptr<T> TClassInfo::CreateAs() const {
  if (!InheritsFrom(&T::ClassInfo())) RaiseInvalidCast();
  std::unique_ptr<TObject> object = Create();
  T* typed = dynamic_cast<T*>(object.get());
  if (!typed) RaiseInvalidCast();
  object.release();
  return std::unique_ptr<T>(typed);
}

#define KR_CLASS_INFO_BODY_(T, parentInfo)                                                 \
  static const ::kr::TClassInfo& ClassInfo() {                                             \
    static const ::kr::TClassInfo info(#T, parentInfo, ::kr::TClassInfo::FactoryOf<T>()); \
    return info;                                                                           \
  }

#define KR_ROOT_CLASS(T)                  \
  KR_CLASS_INFO_BODY_(T, nullptr)         \
  virtual const ::kr::TClassInfo& ClassType() const { return T::ClassInfo(); }

#define KR_CLASS(T, Parent)                           \
  KR_CLASS_INFO_BODY_(T, &Parent::ClassInfo())        \
  const ::kr::TClassInfo& ClassType() const override { return T::ClassInfo(); }

class TClassList;

// The binary search over a class list: the key is a collation key (std::string, see
// CollationKey in platform/collation.h) of the name sought.
class TClassFind : public TCustomBinaryFind {
 public:
  explicit TClassFind(TClassList& list) : FList(list) {}
  int Compare(const void* key, int index) override;
  int Count() override;

 private:
  TClassList& FList;
};

class TClassList : public TObject {
 public:
  // Create: an empty list; with a base class only that class and its descendants may be
  // registered.
  explicit TClassList(TClass baseClass = nullptr);
  TClassList(const TClassList&) = delete;
  TClassList& operator=(const TClassList&) = delete;
  ~TClassList() override;

  TClass BaseClass() const { return FBaseClass; }

  // Each class in order goes to its sorted place. A class outside the base class raises
  // "Попытка зарегистрировать класс "%s" в списке, котором разрешены наследники "%s"", a name
  // already registered "Класс "%s" уже зарегистрирован", a nil class "Класс не задан"; the
  // classes before the failing one stay registered.
  void RegisterClasses(std::initializer_list<TClass> classes);
  void RegisterClass(TClass aClass);
  // Takes the class out of the list; nothing when it is not there.
  void UnregisterClass(TClass aClass);

  // The class of exactly that name (letter case counts); "Класс "%s" не зарегистрирован" when
  // there is none.
  TClass FindClass(std::string_view name);
  // The class at a 0-based position in name order; outside 0..Count - 1 raises the list's index
  // error.
  TClass ClassAt(int index) const;
  int Count() const { return static_cast<int>(FClasses.size()); }
  // Whether exactly that class is registered (module starts that may run again ask first).
  bool Contains(TClass aClass) const;

 private:
  friend class TClassFind;
  struct TEntry {
    TClass Class;
    std::string Key;  // the collation key of the class name, made once at registration
  };

  TClass FBaseClass;
  std::vector<TEntry> FClasses;
  std::unique_ptr<TClassFind> FFinder;  // made at the first registration
};

// The process-wide list, without a base class, of the classes whose names stored records carry.
TClassList& StoredClassList();

}  // namespace kr
