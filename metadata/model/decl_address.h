// Declaration addresses: entities of a declaration named by their identifiers (IDT, IDA,
// element, IDS, role id) instead of by the entity objects, which alterations replace. An
// address is resolved against a declaration whenever the entity is needed. Identifier 0 means
// "not set".
//
// Resolution answers nil for identifiers that name no existing slot (a type id past the type
// list, an IDA or IDS past the slots, a path step through a missing attribute).
//
// An address of the wrong class handed to Assign, IsEqual or SameEntity fails with the
// run-time library's "Invalid class typecast" and changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/root_object.h"
#include "metadata/model/meta_path.h"

namespace kr {

class TAttr;
class TDeclaration;
class TDeclEntity;
class TRoleEntity;
class TSocket;
class TType;
class TTypeList;

class TDeclEntityAddr : public TObject {
 public:
  TDeclEntityAddr() = default;
  TDeclEntityAddr(const TDeclEntityAddr&) = delete;
  TDeclEntityAddr& operator=(const TDeclEntityAddr&) = delete;

  // Display text; empty in the base.
  virtual void GetText(const TDeclaration& declaration, std::string& text) const;
  virtual void Assign(const TDeclEntityAddr& source) = 0;
  // Identifier equality.
  virtual bool IsEqual(const TDeclEntityAddr& other) const = 0;
  virtual TDeclEntity* Resolve(const TDeclaration& declaration) const = 0;
  // Both denote the same entity in that declaration; IsEqual in the base.
  virtual bool SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const;
  // A new instance of this address's own class, assigned from it.
  virtual std::unique_ptr<TDeclEntityAddr> Clone() const = 0;

  std::string Text(const TDeclaration& declaration) const {
    std::string text;
    GetText(declaration, text);
    return text;
  }
};

class TTypeAddr : public TDeclEntityAddr {
 public:
  TTypeAddr() = default;
  static std::unique_ptr<TTypeAddr> CreateForIDT(std::int32_t idt);
  // A new plain TTypeAddr assigned from any address of the family (only the type part).
  static std::unique_ptr<TTypeAddr> Clone(const TTypeAddr& source);

  std::int32_t IDT = 0;
  std::unique_ptr<TMetaPath> Path;  // may be nil

  void GetText(const TDeclaration& declaration, std::string& text) const override;
  // The source must be of the TTypeAddr family; the path becomes a deep copy of the source's.
  void Assign(const TDeclEntityAddr& source) override;
  bool IsEqual(const TDeclEntityAddr& other) const override;
  TDeclEntity* Resolve(const TDeclaration& declaration) const override;
  bool SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const override;
  std::unique_ptr<TDeclEntityAddr> Clone() const override;

  // The type reached from the stored IDT along the path; nil when it leads nowhere.
  TType* ResolveType(const TDeclaration& declaration) const;
  // The id of the resolved type (differs from IDT when a path is present); 0 when none.
  std::int32_t ResolvedIDT(const TDeclaration& declaration) const;
  // Takes ownership of the path and frees the previous one.
  void SetPath(std::unique_ptr<TMetaPath> path) { Path = std::move(path); }

  // Forms that accept a nil address: type id 0 and no type.
  static std::int32_t GetIDT(const TTypeAddr* address) { return address ? address->IDT : 0; }
  static TType* ResolveOrNil(const TTypeAddr* address, const TDeclaration& declaration);
};

class TAttrAddr : public TTypeAddr {
 public:
  TAttrAddr() = default;
  TAttrAddr(std::int32_t idt, std::int32_t ida) : IDA(ida) { IDT = idt; }
  // The type part (type id and a copy of the path) from the given address, then the IDA.
  static std::unique_ptr<TAttrAddr> CreateFromTypeAddr(const TTypeAddr& typeAddr, std::int32_t ida);

  std::int32_t IDA = 0;

  // The type text; when the type resolves, "." and the attribute's name, or
  // ".[атрибут не занан]" when the IDA is 0.
  void GetText(const TDeclaration& declaration, std::string& text) const override;
  // The IDA is copied only from a TAttrAddr (otherwise it is kept).
  void Assign(const TDeclEntityAddr& source) override;
  bool IsEqual(const TDeclEntityAddr& other) const override;
  TDeclEntity* Resolve(const TDeclaration& declaration) const override;
  bool SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const override;
  std::unique_ptr<TDeclEntityAddr> Clone() const override;

  // The attribute of the resolved type by IDA; nil for a hole or a missing slot.
  TAttr* ResolveAttr(const TDeclaration& declaration) const;
};

class TElemAddr : public TAttrAddr {
 public:
  TElemAddr() = default;
  TElemAddr(std::int32_t idt, std::int32_t ida, std::int32_t element)
      : TAttrAddr(idt, ida), Element(element) {}
  static std::unique_ptr<TElemAddr> CreateFromAddr(const TTypeAddr& address, std::int32_t element);

  // 0 the whole attribute, otherwise the 1-based element of an array attribute.
  std::int32_t Element = 0;

  void Assign(const TDeclEntityAddr& source) override;
  bool IsEqual(const TDeclEntityAddr& other) const override;
  bool SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const override;
  std::unique_ptr<TDeclEntityAddr> Clone() const override;
};

class TSocketAddr : public TAttrAddr {
 public:
  TSocketAddr() = default;
  TSocketAddr(std::int32_t idt, std::int32_t ida, std::int32_t ids) : TAttrAddr(idt, ida), IDS(ids) {}
  static std::unique_ptr<TSocketAddr> CreateFromAttrAddr(const TTypeAddr& attrAddr, std::int32_t ids);
  // A new TSocketAddr assigned from the given address.
  static std::unique_ptr<TSocketAddr> Copy(const TTypeAddr& source);

  std::int32_t IDS = 0;

  void Assign(const TDeclEntityAddr& source) override;
  bool IsEqual(const TDeclEntityAddr& other) const override;
  TDeclEntity* Resolve(const TDeclaration& declaration) const override;
  bool SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const override;
  std::unique_ptr<TDeclEntityAddr> Clone() const override;

  TSocket* ResolveSocket(const TDeclaration& declaration) const;
};

class TRoleAddr : public TDeclEntityAddr {
 public:
  TRoleAddr() = default;
  explicit TRoleAddr(std::int32_t roleID) : RoleID(roleID) {}

  std::int32_t RoleID = 0;

  void GetText(const TDeclaration& declaration, std::string& text) const override;
  // Copies the role id only from a TRoleAddr; any other source changes nothing.
  void Assign(const TDeclEntityAddr& source) override;
  bool IsEqual(const TDeclEntityAddr& other) const override;
  TDeclEntity* Resolve(const TDeclaration& declaration) const override;
  std::unique_ptr<TDeclEntityAddr> Clone() const override;

  TRoleEntity* ResolveRole(const TDeclaration& declaration) const;
};

// New addresses of the given class assigned from any address of the type family.
std::unique_ptr<TAttrAddr> MakeAttrAddrFrom(const TTypeAddr& source);
std::unique_ptr<TElemAddr> MakeElemAddrFrom(const TTypeAddr& source);

// The element is 0 and the addressed attribute is an array.
bool IsWholeArrayAddr(const TElemAddr& address, const TDeclaration& declaration);

// An owning, 1-based list of addresses of the TTypeAddr family.
class TAddrList : public TObject {
 public:
  TAddrList() = default;
  TAddrList(const TAddrList&) = delete;
  TAddrList& operator=(const TAddrList&) = delete;

  // Appends and owns; returns the index.
  int Add(std::unique_ptr<TTypeAddr> address);
  // When an equal address (IsEqual) is listed already: false, the address stays with the caller.
  // Otherwise appends it, takes it (the variable becomes nil) and answers true.
  bool AddUnique(std::unique_ptr<TTypeAddr>& address);
  void Delete(int index);
  int Count() const { return static_cast<int>(FItems.size()); }
  TTypeAddr* Item(int index) const;
  // The first item equal to the address.
  bool IndexOf(const TTypeAddr& address, int& index) const;
  // From the last item to the first: the first whose resolved entity carries that entity
  // number; the index is 1-based.
  bool FindByNumber(const TDeclaration& declaration, std::int32_t number, int& index) const;

 private:
  std::vector<std::unique_ptr<TTypeAddr>> FItems;
};

// An owning, 1-based list of type addresses.
class TTypeAddrL : public TObject {
 public:
  TTypeAddrL() = default;
  TTypeAddrL(const TTypeAddrL&) = delete;
  TTypeAddrL& operator=(const TTypeAddrL&) = delete;

  int Add(std::unique_ptr<TTypeAddr> address);
  // 0 adds nothing.
  void AddIDT(std::int32_t idt);
  // Nil adds nothing.
  void AddType(const TType* type);
  // Clears, then a clone (class kept) of every item in order.
  void Assign(const TTypeAddrL& other);
  std::unique_ptr<TTypeAddrL> Copy() const;
  void Clear() { FItems.clear(); }
  void Delete(int index);
  TTypeAddr* First() const { return FItems.empty() ? nullptr : FItems.front().get(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TTypeAddr* Item(int index) const;
  // The first index whose stored type id equals it; 0 when absent.
  int IndexOfIDT(std::int32_t idt) const;
  // Deletes that entry; when absent and mustExist is set raises "тип в списке не найден".
  void Remove(std::int32_t idt, bool mustExist);
  // Clears, then one address per type of the list in its order; nil leaves the list empty.
  void SetFromTypeList(const TTypeList* types);
  // Equal counts and every address, resolved in the declaration of the list's first type, is in
  // the type list; two empty lists are the same.
  bool SameAsTypeList(const TTypeList* types) const;
  // Clears the type list and appends the type of each address by its stored IDT, in order;
  // an IDT that names no type is passed over.
  void FillTypeList(const TDeclaration& declaration, TTypeList& types) const;

 private:
  std::vector<std::unique_ptr<TTypeAddr>> FItems;
};

}  // namespace kr
