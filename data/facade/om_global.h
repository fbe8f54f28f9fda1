// The object-model facade: the one object through which the runtime, form components, data
// sources and designers reach the current metadata. It hands out facade objects for types,
// attributes and sockets (made on first use and cached), resolves object-model addresses to them,
// brackets metadata edits, and keeps the model's variables in the declaration's facade record.
// Facade objects are dropped whenever the metadata constructor signals a change: callers keep
// addresses, not facade objects.
//
// Variables record (the declaration's FacadeData, a cell tree):
//   child 1   one NODE per type slot 1..type count: the keyed record of that type facade's
//             published properties (the facade types publish none, so the records are empty;
//             a slot without a declared type gets an empty record as well)
//   child 2   for the variable with id k + 1: child 2k + 1 a STR cell with the class name
//             ("TOMLocalVar", "TOMGlobalVar" or "TOMRefVar"), child 2k + 2 a keyed record
//             (storage/base/component_saver.h) with, in writing order: "SaveValue" (global
//             variables, INT 1, only when set), "GUID" (16 raw bytes), "Deleted" (BOOL, only when
//             deleted); not deleted stored variables "Name", "About", "Type" (INT IDT),
//             "InitValue" (kind-10 value cell, when set and not empty), "ValPhys" (INT);
//             not deleted reference variables "GlobalVar" (INT target id, when set), "InitMode".
//             An empty variable slot writes neither child.
//
// The main thread and the server's connection threads in turn. The server's reads that run side
// by side only resolve: the caches that resolution fills are locked, and the objects stay until
// a metadata change, which waits for those reads' data blocks. Every other member is the main
// thread's or an Exclusive call's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/values.h"
#include "foundation/containers/signals.h"
#include "metadata/addr/om_addr.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/declaration.h"
#include "metadata/model/func_point.h"
#include "platform/published.h"

namespace kr {

class TOMGlobal;
class TOMType;
class TOMAttr;
class TOMSocket;
class TFRConfManager;
class TOMFormList;

class TObjMaker;

// The base of every facade object.
class TOMEntity : public plat::TPersistent {
 public:
  KR_ROOT_CLASS(TOMEntity)

  TOMEntity() = default;
  ~TOMEntity() override;
  TOMEntity(const TOMEntity&) = delete;
  TOMEntity& operator=(const TOMEntity&) = delete;

  // The entity's address, made on first use and kept.
  TOMAddr& GetAddr();
  virtual bool IsDeleted() const { return false; }
  virtual bool IsDeclFlagSet() const { return false; }
  // The published properties into / from the maker's current keyed record (component saver).
  virtual void SaveToMaker(TObjMaker& maker);
  virtual void LoadFromMaker(TObjMaker& maker);
  virtual std::string GetInfoText() const;
  virtual void Resolve() {}
  virtual void Publish() {}
  virtual void Delete() {}

  // GetInfoText, "[nil]" for nil.
  static std::string GetText(const TOMEntity* entity);
  bool IsSame(const TOMEntity* other) const { return this == other; }

  std::int32_t ID = 0;
  // Set for entities a designer makes before they exist; facades made by the facade leave it.
  bool IsNew = false;

 protected:
  virtual std::unique_ptr<TOMAddr> MakeAddr() const = 0;

 private:
  std::unique_ptr<TOMAddr> FAddr;
};

class TOMSocket : public TOMEntity {
 public:
  KR_CLASS(TOMSocket, TOMEntity)

  TOMSocket(TOMAttr& owner, TSocket* socket, std::int32_t ids);

  bool IsDeleted() const override { return Socket && Socket->Deleted; }
  bool IsDeclFlagSet() const override { return Socket && Socket->Hidden; }
  void Resolve() override;
  // An inherited socket is switched inactive in the owner type's attribute; any other socket's
  // value source is deleted.
  void Delete() override;
  // The owner attribute is inherited, or the attribute's slot of the socket is.
  bool IsInherited() const;
  std::unique_ptr<TOMSocketAddr> SocketAddr() const;
  // A new metadata socket address (owner IDT, IDA, IDS).
  std::unique_ptr<TSocketAddr> ToSocketAddr() const;

  TSocket* Socket;
  TOMAttr& OwnerAttr;

 protected:
  std::unique_ptr<TOMAddr> MakeAddr() const override;
};

class TOMAttr : public TOMEntity {
 public:
  KR_CLASS(TOMAttr, TOMEntity)

  TOMAttr(TOMType& owner, TAttr* attr, std::int32_t ida);
  ~TOMAttr() override;

  bool IsDeleted() const override { return Attr && Attr->Deleted; }
  bool IsDeclFlagSet() const override { return Attr && Attr->Hidden; }
  // "Attr=%s(%d).%s(%d), ValT=%s(%d), [%s]".
  std::string GetInfoText() const override;
  void Resolve() override;
  // Deletes the attribute through an editable attribute entity.
  void Delete() override;

  // The owner type's slot of the attribute is inherited.
  bool IsInherited() const;
  // Relation tests on the attribute's link descriptor.
  bool IsRelation() const;
  bool IsNotRelation() const { return !IsRelation(); }
  bool IsSorting() const;
  bool IsRelationOut() const;
  bool IsRelationIn() const;
  std::uint8_t GetMultiplicity() const;
  std::uint8_t RelationKind() const;
  // rkInternal (7).
  bool IsInternalRelation() const { return RelationKind() == 7; }
  // The facade, in ValueType, of the relation's other end; nil without one.
  TOMAttr* OppositeAttr() const;
  bool OppositeInSameType() const;
  // Nil for other attributes; itself for an outgoing end; else its opposite attribute.
  TOMAttr* RelationOutEnd();
  // None of the standard attributes SELF, TYPE, DELETED.
  bool IsUserAttr() const;
  // SELF, TYPE or DELETED, or the declared value type is the superclass.
  bool IsSystemAttr() const;
  bool IsSingleObjectRef() const;
  bool IsSingleObjectAttr() const;
  // A value can be entered by hand: the data engine's clearing test asked without an object
  // (mode bit 0), in the calling thread's session of data; an attribute without a computing
  // functional always, a computed one only with a session whose engine allows it.
  bool IsInputAllowed() const;
  // The attribute's own display text when set, else its value type's.
  std::string GetDisplayText() const;
  std::unique_ptr<TOMAttrAddr> AttrAddr() const;
  // A new metadata attribute address (owner IDT, IDA).
  std::unique_ptr<TAttrAddr> ToAttrAddr() const;
  // A new functional binding point for the owner type and this attribute.
  std::unique_ptr<TFuncPnt> MakeFuncPnt(std::uint8_t funcKind, std::int32_t param) const;
  // The cached facade of the socket; nil for a socket the attribute does not declare.
  TOMSocket* SocketByIDS(std::int32_t ids);
  std::int32_t SocketCount() const;
  // Iterator over the declared sockets; nil starts; false at the end.
  bool NextSocket(TOMSocket*& socket);

  TAttr* Attr;
  TOMType& Owner;
  TOMType* ValueType = nullptr;

 protected:
  std::unique_ptr<TOMAddr> MakeAddr() const override;

 private:
  std::vector<std::unique_ptr<TOMSocket>> FSockets;
};

class TOMType : public TOMEntity {
 public:
  KR_CLASS(TOMType, TOMEntity)

  TOMType(TOMGlobal& global, TType* type, std::int32_t idt);
  ~TOMType() override;

  bool IsDeleted() const override { return Type && Type->Deleted; }
  bool IsDeclFlagSet() const override { return Type && Type->Hidden; }
  // "Type=%s(%d)".
  std::string GetInfoText() const override;
  void Resolve() override;
  // Deletes the type through an editable type entity.
  void Delete() override;

  // The cached facade of the attribute; nil for a slot the type does not declare.
  TOMAttr* AttrByIDA(std::int32_t ida);
  std::int32_t AttrCount() const;
  // Iterator over the declared, not deleted attributes; nil starts; false at the end.
  bool NextAttr(TOMAttr*& attr);
  std::unique_ptr<TOMTypeAddr> TypeAddr() const;
  // The priority ancestor when set, else the first; nil without ancestors.
  TOMType* PriorAncestor();
  // Iterator over the types listing this one directly among their ancestors.
  bool NextChildType(TOMType*& child);
  bool HasChildTypes();
  // Attribute 4 when the type has it.
  TOMAttr* SuperObjectAttr();
  // The first relation attribute, not a sorting, whose value type is the type or inherits from
  // it; nil when none.
  TOMAttr* FindRelationTo(const TOMType* type);
  // Kind 3 (unbounded) and not inheriting from the standard string type.
  bool IsUnboundedNonString() const;
  // Some live attribute has the interface flag (visibility setting 1): the class can be embedded.
  bool HasInterfaceAttr() const;
  bool HasFlaggedAttr() const { return HasInterfaceAttr(); }

  // --- forms (om_forms.cpp) ---
  int FormCount();
  class TOMForm* FormAt(int n);
  bool NextForm(class TOMForm*& form);
  class TOMForm* FormByGUID(const TGUID& guid);
  class TOMForm* NewObjectForm();
  class TOMForm* ModifyForm();
  class TOMForm* ListForm();
  class TOMForm* SelectForm();
  // Frees the form list and the class-level declaration; both are built again on next use.
  void ResetFormCache();
  // The class-level form declaration (built on first use).
  class TFormTypeDecl& ClassDecl();

  TType* Type;
  TOMGlobal& Global;

 protected:
  std::unique_ptr<TOMAddr> MakeAddr() const override;

 private:
  friend class TOMForm;
  void BuildFormList();
  class TOMForm* DefaultForm(const TGUID& guid);

  std::vector<std::unique_ptr<TOMAttr>> FAttrs;
  std::unique_ptr<TOMFormList> FForms;
  std::unique_ptr<class TFormTypeDecl> FClassDecl;
};

// --- variables ---------------------------------------------------------------------------------

class TOMCustomVar : public TOMEntity {
 public:
  KR_CLASS(TOMCustomVar, TOMEntity)

  TOMCustomVar();
  bool IsDeleted() const override { return Deleted; }
  // The variable stays in the list, marked deleted.
  void Delete() override { Deleted = true; }
  // Class name, ": ", the name in double quotes, a blank and the id in parentheses.
  std::string GetInfoText() const override;

  virtual std::string GetName() const = 0;
  virtual void SetName(std::string_view name) = 0;
  virtual TOMType* GetType() const = 0;
  virtual void SetType(TOMType* type) = 0;
  virtual std::string GetAbout() const = 0;
  virtual void SetAbout(std::string_view about) = 0;
  virtual std::uint8_t GetValPhys() const = 0;
  virtual void SetValPhys(std::uint8_t phys) = 0;

  TGUID VarGUID;
  bool Deleted = false;
  // The facade the variable is published to (set by the facade).
  TOMGlobal* Global = nullptr;

 protected:
  std::unique_ptr<TOMAddr> MakeAddr() const override;
};

class TOMStoredVar : public TOMCustomVar {
 public:
  KR_CLASS(TOMStoredVar, TOMCustomVar)

  std::string GetName() const override { return Name; }
  void SetName(std::string_view name) override { Name = name; }
  // The facade type of VarTypeID (looked up each time: type facades come and go).
  TOMType* GetType() const override;
  void SetType(TOMType* type) override { VarTypeID = type ? type->ID : 0; }
  std::string GetAbout() const override { return About; }
  void SetAbout(std::string_view about) override { About = about; }
  std::uint8_t GetValPhys() const override { return ValPhys; }
  void SetValPhys(std::uint8_t phys) override { ValPhys = phys; }
  // Takes the value over, freeing the one held before.
  void SetValue(std::unique_ptr<TCustomValue> value) { InitValue = std::move(value); }

  std::string Name;
  std::int32_t VarTypeID = 0;
  std::unique_ptr<TCustomValue> InitValue;
  std::string About;
  std::uint8_t ValPhys = 0;
};

class TOMLocalVar : public TOMStoredVar {
 public:
  KR_CLASS(TOMLocalVar, TOMStoredVar)
};

class TOMGlobalVar : public TOMStoredVar {
 public:
  KR_CLASS(TOMGlobalVar, TOMStoredVar)
  KR_PUBLISHED(TOMGlobalVar, TOMStoredVar,
               plat::BooleanProp<&TOMGlobalVar::SaveValue, &TOMGlobalVar::SaveValue>("SaveValue",
                                                                                    false))
  bool SaveValue = false;
};

// A variable standing for a global variable; everything is read from the target, nothing can be
// changed through it.
class TOMRefVar : public TOMCustomVar {
 public:
  KR_CLASS(TOMRefVar, TOMCustomVar)

  std::string GetInfoText() const override;
  std::string GetName() const override;
  void SetName(std::string_view name) override;
  TOMType* GetType() const override;
  void SetType(TOMType* type) override;
  std::string GetAbout() const override;
  void SetAbout(std::string_view about) override;
  std::uint8_t GetValPhys() const override;
  void SetValPhys(std::uint8_t phys) override;

  TOMGlobalVar* Target = nullptr;
  std::int32_t TargetID = 0;
  std::int32_t InitMode = 0;
};

// --- the facade ----------------------------------------------------------------------------------

class TOMGlobal : public TObject {
 public:
  TOMGlobal();
  ~TOMGlobal() override;
  TOMGlobal(const TOMGlobal&) = delete;
  TOMGlobal& operator=(const TOMGlobal&) = delete;

  // Opens on the current metadata constructor of the data service.
  void Open(std::uint8_t mode, std::string_view configName);
  // Opens on the given constructor (the data service's, or one a test or tool made). Mode 0
  // designer and 1 user open the form configurations of the scenario folder (section
  // `scenario`, key `path`); other modes have no form store. A failure closes again and passes
  // on.
  void OpenOn(TMetaConstructor* constructor, std::uint8_t mode, std::string_view configName);
  // As OpenOn, with the form store files given (tests and tools).
  void OpenWithStore(TMetaConstructor* constructor, std::uint8_t mode, std::string_view configName,
                     const std::string& storeFile, const std::string& configFolder);
  void Close();
  bool IsOpen() const { return FConstructor != nullptr; }

  std::uint8_t Mode = 0;
  std::int32_t UpdateDepth = 0;
  TFRConfManager* FormConfigs() const { return FFormConfigs.get(); }
  TMetaConstructor* Constructor() const { return FConstructor; }
  TDeclaration* Declaration() const;

  // --- resolution (nil when the entity does not exist) ---
  TOMType* TypeByIDT(std::int32_t idt);
  TOMType* TypeByAddr(const TOMTypeAddr& address);
  TOMAttr* AttrByAddr(const TOMAttrAddr& address);
  TOMSocket* SocketByAddr(const TOMSocketAddr& address);
  class TOMForm* FormByAddr(const TOMFormAddr& address);
  TOMCustomVar* VarByAddr(const TOMVarAddr& address);
  // By the address's kind: 1 type, 2 attribute, 3 socket, 6 variable, 10 form; nil otherwise.
  TOMEntity* EntityByAddr(const TOMAddr& address);
  TOMType* TypeByMetaAddr(const TTypeAddr& address);
  TOMAttr* AttrByMetaAddr(const TAttrAddr& address);
  TOMSocket* SocketByMetaAddr(const TSocketAddr& address);
  // The type id the address leads to; 0 when it leads nowhere.
  std::int32_t TypeIDOfAddr(const TOMTypeAddr& address);
  // The type id (and facade) of the object whose address the atom holds, read through a
  // temporary value over the address in the calling thread's session of data.
  std::int32_t TypeIDOfValue(const TAtomValue& value);
  TOMType* TypeOfValue(const TAtomValue& value) { return TypeByIDT(TypeIDOfValue(value)); }
  // The display text of that object.
  std::string ObjectText(const TAtomValue& value);
  TOMType* SuperclassType() { return TypeByIDT(30); }
  // Steps 1..N-1 from attribute to value type; attribute step N of the type reached.
  TOMAttr* AttrByPath(TOMType* type, const std::vector<std::int32_t>& idas);
  std::int32_t TypeCount() const;
  // Iterator over the declared, not deleted types in id order; nil starts; false at the end.
  bool NextType(TOMType*& type);
  // "Имя не может быть пустым"; unless told to skip, "Имя не уникально" for a name a not deleted
  // type has.
  void CheckTypeName(std::string_view name, bool skipUnique);
  void DeleteEntity(const TOMAddr& address);

  // --- updates ---
  void BeginUpdate();
  // The outermost end stores the variables, commits and waits until the keeper has stored the
  // declaration (its failed save raises).
  void EndUpdate();
  // The outermost cancel ends without commit (the declaration is reloaded) and resolves a
  // facade for every type slot.
  void CancelUpdate();
  void ResetFormCaches();

  // --- variables ---
  std::int32_t VarCount() const { return static_cast<std::int32_t>(FVars.size()); }
  // Nil for an empty slot or an id outside 1..VarCount.
  TOMCustomVar* VarAt(std::int32_t id) const;
  // Iterator by id over the not deleted variables; nil starts; false at the end.
  bool NextVar(TOMCustomVar*& var) const;
  // Appends with ID := count + 1.
  TOMCustomVar* AddVar(std::unique_ptr<TOMCustomVar> var);
  // From the declaration's variables record (nothing without one). A reference variable whose
  // target id names no global variable raises the invalid-cast error.
  void LoadVars();
  // A new variables record replaces the declaration's.
  void SaveVars();

 private:
  void OnMetaSet(TObject* sender, std::intptr_t parameter);
  void OnReload(TObject* sender, std::intptr_t parameter);
  void OnChange(TObject* sender, std::intptr_t parameter);
  void DropTypes();

  TMetaConstructor* FConstructor = nullptr;
  std::vector<std::unique_ptr<TOMType>> FTypes;
  std::vector<std::unique_ptr<TOMCustomVar>> FVars;
  std::unique_ptr<TFRConfManager> FFormConfigs;
  std::unique_ptr<TSignalConnections> FConnections;
};

// The process's facade (made on first use).
TOMGlobal& OMGlobal();

}  // namespace kr
