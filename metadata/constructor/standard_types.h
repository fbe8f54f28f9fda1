// The standard types every declaration starts with, and the system classes every running data
// folder has. Their identities (names, GUIDs, icon addresses, the old internal names of the
// system entities) are fixed: the structure upgrades and the data starter find them by these.
//
// The bootstrap (TMetaConstructor::CreateStandardTypes) fills an empty declaration with the 31
// standard types in table order, so that they take IDTs 1 to 31. The system classes are found by
// GUID at every local start (TMetaConstructor::CreateSystemClasses) and created, each at the next
// free IDT, only when absent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "metadata/constructor/constructor_topic.h"
#include "metadata/model/declaration.h"

namespace kr {

class TMetaConstructorParams;

// One row of the standard-type table. Ancestor 0: none.
struct TStandardTypeRow {
  std::int32_t IDT;
  std::string_view Name;
  std::uint8_t Kind;
  std::int32_t Ancestor;
  std::int16_t Exactness;
  std::string_view GUID;
  std::string_view Icon;  // image address in the system image store
};

inline constexpr int StandardTypeCount = 31;
const std::array<TStandardTypeRow, StandardTypeCount>& StandardTypeRows();

// The structure version of a declaration made by the bootstrap.
inline constexpr std::int32_t StandardStructureVersion = 16;

// The names of the standard attributes of every class (IDA 1, 2, 3), created with the class root.
inline constexpr std::string_view StdAttrTypeName = "Тип";
inline constexpr std::string_view StdAttrDeletedName = "Удален";
inline constexpr std::string_view StdAttrSelfName = "Объект";

// GUIDs of the system classes and attributes.
inline constexpr std::string_view UserClassGUID = "{EEFF6B86-A740-4C82-B4CE-B7D04E644032}";
inline constexpr std::string_view LoginAttrGUID = "{F5823C79-F64A-4F21-9BF6-30F0F4CF06EB}";
inline constexpr std::string_view PasswordAttrGUID = "{169C5EE2-E754-4627-BFAA-C38835546F40}";
inline constexpr std::string_view DesktopsAttrGUID = "{933288D6-9EE0-461A-BBE8-1D90C23799A0}";
inline constexpr std::string_view ConfigurationAttrGUID = "{D7FA64AA-EBA5-4B87-ADB2-1DA267FB03F2}";
inline constexpr std::string_view TrashAttrGUID = "{E8E19616-FE21-442E-A2DD-0387C4F96712}";
inline constexpr std::string_view DataVersionAttrGUID = "{BA3646FE-DD0F-40BF-B580-F85B9EC5AA4B}";
inline constexpr std::string_view LocalVarsClassGUID = "{741162BB-3366-4247-BB31-4A8A34DE6A7C}";
inline constexpr std::string_view UserVarsLinkGUID = "{27070BF3-5C2C-4D17-ADCC-1812BA9F392A}";
inline constexpr std::string_view CurrentUserAttrGUID = "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}";
// The external-data type's GUID is ExternalDataTypeGUID (cached_props.h).

// Names of the system entities.
inline constexpr std::string_view UserClassName = "Пользователь";
inline constexpr std::string_view LocalVarsClassName = "Локальные переменные";
inline constexpr std::string_view UserVarsLinkName = "Переменные пользователя";
inline constexpr std::string_view ExternalDataTypeName = "Внешние данные";

// Before structure version 13 the system entities were found by name; the upgrade gives them
// their GUIDs by these names. Owner: empty for a type, else the owner type's old name; the
// superclass is named by IDT 30 (OwnerIDT).
struct TOldSystemName {
  std::string_view Name;
  std::string_view Owner;
  std::int32_t OwnerIDT;
  std::string_view GUID;
};
inline constexpr int OldSystemNameCount = 7;
const std::array<TOldSystemName, OldSystemNameCount>& OldSystemNames();

// Five further system classes, each with its attributes, and one more superclass attribute,
// known only by GUID.
inline constexpr int FurtherSystemClassCount = 5;
inline constexpr int FurtherSystemAttrMax = 5;
struct TFurtherSystemClassRow {
  std::string_view GUID;
  std::array<std::string_view, FurtherSystemAttrMax> AttrGUIDs;  // unused places empty
};
const std::array<TFurtherSystemClassRow, FurtherSystemClassCount>& FurtherSystemClassRows();
inline constexpr std::string_view FurtherSuperclassAttrGUID =
    "{8E750FC0-6DDB-495D-AD77-9F8D5B14D6A3}";

// A further system class with its attributes in the order of its row (nil: not there).
struct TFurtherSystemClass {
  TType* Class = nullptr;
  std::array<TAttr*, FurtherSystemAttrMax> Attrs{};
};

// The system entities found or made by TMetaConstructor::CreateSystemClasses (nil: not there).
struct TSystemClasses {
  TType* UserClass = nullptr;
  TAttr* Login = nullptr;
  TAttr* Password = nullptr;
  TAttr* Desktops = nullptr;
  TAttr* Configuration = nullptr;
  TAttr* Trash = nullptr;
  TAttr* DataVersion = nullptr;
  TType* LocalVarsClass = nullptr;
  TAttr* UserVarsLink = nullptr;
  TAttr* CurrentUser = nullptr;
  TType* ExternalDataType = nullptr;
  std::array<TFurtherSystemClass, FurtherSystemClassCount> FurtherClasses{};
  TAttr* FurtherSuperclassAttr = nullptr;
};

// The system entities of a declaration, looked up by GUID only (nothing is created).
TSystemClasses FindSystemClasses(const TDeclaration& declaration);

// A declaration holding only the 31 standard types (structure version 16), made by a temporary
// constructor with the given parameters (nil: the plain set).
std::unique_ptr<TDeclaration> CreateStandardDeclaration(const TMetaConstructorParams* params);

// The bootstrap, the system classes and the GUID setters (TMetaConstructor forwards its members
// of the same names here), made for one call of the constructor.
class TStandardTypes : public TConstructorTopic {
 public:
  using TConstructorTopic::TConstructorTopic;

  void CreateStandardTypes();
  void CreateSystemClasses();
  TType* CreateTypeWithGUID(std::string_view name, std::string_view guid, std::int32_t ancestorIDT,
                            std::uint8_t kind);
  void SetTypeGUID(std::int32_t idt, std::string_view guid);
  void SetAttrGUID(std::int32_t idt, std::int32_t ida, std::string_view guid);
  void SetTypeGUIDByName(std::string_view typeName, std::string_view guid);
  void SetAttrGUIDByName(std::string_view typeName, std::string_view attrName,
                         std::string_view guid);
  void SetAttrGUIDOnType(std::int32_t idt, std::string_view attrName, std::string_view guid);
};

}  // namespace kr
