// Property records: detached copies of everything that can be edited on one declaration entity
// (a type, an attribute, a socket, a resource, a role). Editing goes through a record: it is
// read from the entity, changed, compared with the entity and written back. Records refer to
// other entities only by identifiers, GUID texts and addresses, never by entity objects, so a
// record stays valid while an alteration replaces entity objects.
//
// Also here: the functional registry as the metadata sees it. The functional classes live in a
// layer above the metadata, which installs the registry at start; the records and the
// declaration keeper reach functionals only through it. A functional whose class is not
// registered (or any functional while no registry is installed) is kept as a placeholder that
// remembers its stored class name and parameter texts, so nothing is lost on a save.
//
// Parameter values of a functional binding are kept as their texts (the form in which the
// metadata file stores them); two bindings are equal when their keys and texts are.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/containers/root_object.h"
#include "metadata/model/decl_address.h"
#include "metadata/model/func_point.h"
#include "metadata/model/value_physics.h"

namespace kr {

class TAttr;
class TDeclaration;
class TDeclEntity;
class TResource;
class TRoleEntity;
class TSocket;
class TType;

// Which list of the registry a functional comes from.
inline constexpr std::uint8_t flkIncoming = 0;
inline constexpr std::uint8_t flkOutgoing = 1;
inline constexpr std::uint8_t flkSource = 2;

class TFunctionalRegistry {
 public:
  virtual ~TFunctionalRegistry();

  // A new functional of the class registered under the key in the given list; nil when the key
  // is unknown there.
  virtual std::unique_ptr<TFunctional> CreateFunctional(std::string_view key,
                                                        std::uint8_t listKind) const = 0;
  // The key (class name) under which the functional's class is registered and stored.
  virtual std::string KeyOf(const TFunctional& functional) const = 0;
  virtual int ParamCount(const TFunctional& functional) const = 0;
  // The text of parameter index (1-based).
  virtual std::string ParamText(const TFunctional& functional, int index) const = 0;
  // Parameter index (1-based) parsed from the text.
  virtual void SetParamText(TFunctional& functional, int index, std::string_view text) const = 0;
};

// The installed registry (TMetadataServices::Registry, installed before any metadata is read);
// nil when none is installed.
const TFunctionalRegistry* FunctionalRegistry();

// A functional whose class was not registered when it was loaded: its stored name and its
// parameter texts, one per line (CR LF between lines), written back as they were.
class TFuncPlaceholder : public TFunctionalClass<TFuncPlaceholder> {
 public:
  TFuncPlaceholder() = default;
  TFuncPlaceholder(std::uint8_t listKind, std::string storedName)
      : ListKind(listKind), StoredName(std::move(storedName)) {}

  std::uint8_t ListKind = flkIncoming;
  std::string StoredName;
  std::string ParamText;

  void GetText(std::string& text) const override { text = StoredName; }
  void CopyFrom(const TFunctional& source) override;

  std::vector<std::string> ParamLines() const;
  void SetParamLines(const std::vector<std::string>& lines);
};

// The key of a functional (the placeholder's stored name, else the registry's key, else its class
// name); empty for nil.
std::string FunctionalKey(const TFunctional* functional);
// The parameter texts of a functional, 1..count in order; none for nil.
std::vector<std::string> FunctionalParams(const TFunctional* functional);
// Sets parameter index (1-based) from the text.
void SetFunctionalParam(TFunctional& functional, int index, std::string_view text);
// A new functional for the key from the registry; nil when the key is unknown (or no registry).
std::unique_ptr<TFunctional> CreateRegisteredFunctional(std::string_view key, std::uint8_t listKind);

// --- Records --------------------------------------------------------------------------------

class TDeclEntityProps : public TObject {
 public:
  std::uint8_t Deleted = 0;
  std::int32_t Number = 0;  // the declaration-wide entity number
  std::uint8_t Hidden = 0;

  virtual bool Differs(const TDeclEntity& entity) const = 0;
};

// Copies the deleted flag, the entity number and the hidden flag from the entity.
void ReadEntityBase(TDeclEntityProps& record, const TDeclEntity& entity);
// Sets the entity's deleted and hidden flags; the entity number only when the entity has none.
void WriteEntityBase(const TDeclEntityProps& record, TDeclEntity& entity);
// The deleted or hidden flags differ, or the record's Differs.
bool PropsDiffer(const TDeclEntityProps& record, const TDeclEntity& entity);

// The binding of one functional: its key (empty: no functional) and its parameter texts.
class TFuncProps : public TObject {
 public:
  TFuncProps() = default;
  TFuncProps(const TFuncProps&) = delete;
  TFuncProps& operator=(const TFuncProps&) = delete;

  std::string Key;

  bool HasKey() const { return !Key.empty(); }
  // Clears the parameters; the key and parameters of the functional (nil: no key).
  void ReadFrom(const TFunctional* functional);
  // Nil: true exactly when the key is empty; else same key and equal parameter texts.
  bool SameAs(const TFunctional* functional) const;
  // The functional to bind: nil when the key is empty; the current one when its key equals the
  // record's; otherwise a new one from the registry (a placeholder when the registry does not
  // know the key). Then its parameters are set from the record's. A new object is the caller's.
  TFunctional* MakeFunctional(TFunctional* current, std::uint8_t listKind) const;
  void AssignFrom(const TFuncProps& other);
  void Clear() { FParams.clear(); }
  int ParamCount() const { return static_cast<int>(FParams.size()); }
  // 1-based; outside 1..ParamCount raises the list's index error.
  const std::string& ParamAt(int index) const;
  // The list grows to the index when needed.
  void SetParam(int index, std::string_view value);
  void SetParamList(std::vector<std::string> params) { FParams = std::move(params); }
  const std::vector<std::string>& Params() const { return FParams; }

 private:
  std::vector<std::string> FParams;
};

class TTypeProps : public TDeclEntityProps {
 public:
  TTypeProps();
  ~TTypeProps() override;
  TTypeProps(const TTypeProps&) = delete;
  TTypeProps& operator=(const TTypeProps&) = delete;

  std::string Name;
  std::int16_t Exactness = 0;
  std::unique_ptr<TTypeAddrL> Ancestors;
  std::uint8_t Kind = 0;
  std::int32_t PriorAnc = 0;
  std::string IOMask;
  std::string Task;
  std::int32_t NameAttr = 0;    // IDA
  std::int32_t FormCreate = 0;  // IDF
  std::int32_t FormModify = 0;
  std::int32_t FormList = 0;
  std::int32_t FormSelect = 0;
  PCell Icon = nullptr;  // owned copy
  std::string GUID;
  std::int32_t PrimaryAttr = 0;  // IDA

  void ReadFrom(const TType& type);
  void WriteTo(TDeclaration& declaration, TType& type) const;
  bool Differs(const TDeclEntity& entity) const override;
  void Init(std::string_view name, std::uint8_t kind, const TType* ancestor, std::int16_t exactness,
            std::int32_t priorAnc);
  // Frees the record's icon and takes the given one.
  void SetIcon(PCell cell);
};

class TAttrProps : public TDeclEntityProps {
 public:
  TAttrProps();
  ~TAttrProps() override;
  TAttrProps(const TAttrProps&) = delete;
  TAttrProps& operator=(const TAttrProps&) = delete;

  std::uint8_t AutoFill = 0;  // option 1
  std::uint8_t LateFill = 0;  // option 2
  std::uint8_t Dynamic = 0;   // option 0
  TAttrLink X1 = 0;           // low dword, high dword
  std::int32_t ElementCount = 0;
  std::string Name;
  std::int16_t Exactness = 0;
  std::unique_ptr<TFuncProps> CalcFunc;
  std::unique_ptr<TFuncProps> LimitFunc;
  std::unique_ptr<TFuncProps> InitFunc;
  std::unique_ptr<TTypeAddr> AType;
  std::unique_ptr<TTypeAddr> KeyType;  // may be nil
  std::uint8_t KeyComplex = 0;
  std::uint8_t Physic = 0;
  std::string ElementNames;    // the list's text, lines
  std::uint8_t KeyUnique = 0;  // option 3
  std::int16_t KeyEtn = 0;
  std::unique_ptr<TTypeAddrL> Legal;  // VTL_LEGAL
  std::unique_ptr<TTypeAddrL> Taboo;  // VTL_TABOO
  std::uint8_t DelTrigger = 0;
  std::uint8_t RstrDelTrgr = 0;
  std::uint8_t RstrLackTrgr = 0;
  std::string IOMask;
  std::uint8_t Store = 0;
  std::uint8_t EVisibility = 0;
  std::uint8_t ObjHEntry = 0;  // option 5
  std::string GUID;
  std::uint8_t Option7 = 0;

  void ReadFrom(const TAttr& attr);
  void WriteTo(TDeclaration& declaration, TAttr& attr) const;
  bool Differs(const TDeclEntity& entity) const override;
  void Init(std::string_view name, std::uint8_t physic, const TType* declaredType, std::int16_t exactness);
  // Kind 1 initialising, 2 calculating, 3 limiting; 0 does nothing; others raise "AKind".
  void SetFunc(std::uint8_t kind, std::string_view key);
  // Kinds 0 and 4 give no key; above 4 raises "AKind".
  std::string FuncDeclKey(std::uint8_t kind) const;
  std::uint8_t ValComplex() const { return Phys_Get_Complex(Physic); }
  std::uint8_t ElementKind() const { return Phys_Get_Element(Physic); }
  std::uint8_t ValMethod() const { return Phys_Get_Method(Physic); }
  bool IsArray() const { return Phys_Get_Array(Physic) != 0; }
  void SetInitFunc(std::unique_ptr<TFuncProps> binding) { InitFunc = std::move(binding); }
  void SetCalcFunc(std::unique_ptr<TFuncProps> binding) { CalcFunc = std::move(binding); }
  void SetLimitFunc(std::unique_ptr<TFuncProps> binding) { LimitFunc = std::move(binding); }
  void SetType(std::unique_ptr<TTypeAddr> address) { AType = std::move(address); }
  void SetKeyType(std::unique_ptr<TTypeAddr> address) { KeyType = std::move(address); }

 private:
  TFuncProps* Binding(std::uint8_t kind) const;
};

// Gives a type's attribute to that type as its own copy and answers it (the structure
// alteration's operation); used by TSocketProps::WriteTo so that a socket never points into an
// attribute object shared with an ancestor.
using TMakeAttrOwn = std::function<TAttr*(TType& holder, std::int32_t ida)>;

class TSocketProps : public TDeclEntityProps {
 public:
  TSocketProps();
  ~TSocketProps() override;
  TSocketProps(const TSocketProps&) = delete;
  TSocketProps& operator=(const TSocketProps&) = delete;

  std::uint8_t Option3 = 0, Option1 = 0, Option2 = 0, Option0 = 0, Option4 = 0;
  // Chain directions 0 (Get), 1 (Set), 2 (first context), 3 (second context).
  std::int32_t DirAttr[4] = {0, 0, 0, 0};
  std::int32_t DirSocket[4] = {0, 0, 0, 0};
  std::int32_t Element = 0;
  std::unique_ptr<TFuncProps> MainFunc;
  std::int32_t ParamNo = 0;
  std::uint8_t FuncKind = 0;
  std::uint8_t Marker = 0;
  std::uint8_t Kind = 0;
  std::uint8_t Vector = 0;
  std::int32_t TypeID = 0;  // the type a transport socket leads to
  std::uint8_t Option5 = 0;
  std::unique_ptr<TFuncProps> SourceFunc;
  std::uint8_t Option7 = 0;

  // Reads every field, the source functional binding included, so that a record read from a
  // socket and written back leaves the socket as it was.
  void ReadFrom(const TSocket& socket);
  // Writes the record into the socket of attribute IDA of the type. With makeOwn every
  // attribute the socket refers to is first made the holding type's own copy; without it the
  // attribute is used where it stands. A kind above 4 raises "AKind" before anything changes.
  void WriteTo(TDeclaration& declaration, TType& type, std::int32_t ida, TSocket& socket,
               const TMakeAttrOwn& makeOwn) const;
  // The source functional does not take part.
  bool Differs(const TDeclEntity& entity) const override;
  void Init(std::uint8_t kind, std::int32_t element, std::uint8_t option0, std::uint8_t vector,
            std::uint8_t funcKind, std::int32_t paramNo, const TFunctional* mainFunc, const TType* type,
            std::uint8_t option2, std::uint8_t option3, std::uint8_t option4);
  void SetMainFunc(std::unique_ptr<TFuncProps> binding) { MainFunc = std::move(binding); }
  void SetSourceFunc(std::unique_ptr<TFuncProps> binding) { SourceFunc = std::move(binding); }
};

class TResourceProps : public TDeclEntityProps {
 public:
  std::string Name;
  std::uint8_t Code1 = 0;  // the resource's first code byte
  std::uint8_t Code2 = 0;  // its second code byte
  std::int32_t Number = 0;

  bool Differs(const TDeclEntity& entity) const override;
};

class TRoleAccessRec : public TObject {
 public:
  TRoleAccessRec() = default;
  TRoleAccessRec(std::uint8_t accessCode, std::uint8_t accessFlag, std::string targetGUID,
                 std::int32_t number)
      : AccessCode(accessCode), AccessFlag(accessFlag), TargetGUID(std::move(targetGUID)), Number(number) {}

  std::uint8_t AccessCode = 0;
  std::uint8_t AccessFlag = 0;
  std::string TargetGUID;  // of a type or of a role
  std::int32_t Number = 0;
};

bool SameAccessRec(const TRoleAccessRec& a, const TRoleAccessRec& b);

using TRoleAccessList = std::vector<std::unique_ptr<TRoleAccessRec>>;

class TRoleProps : public TDeclEntityProps {
 public:
  TRoleProps();
  ~TRoleProps() override;

  std::unique_ptr<TRoleAccessList> AccessList;
  std::string Name;
  std::string GUID;

  void ReadFrom(const TRoleEntity& role);
  // The access entries are rebuilt from the records; each target is found by GUID (types first,
  // then roles) and keeps its record's number.
  void WriteTo(TDeclaration& declaration, TRoleEntity& role) const;
  bool Differs(const TDeclEntity& entity) const override;
  void SetAccessList(std::unique_ptr<TRoleAccessList> list);
};

}  // namespace kr
