// The editable relation between two classes: on saving it creates (or updates) the pair of
// reference attributes that are its ends, the connections that join them and, for a settings
// class, the link that initialises the reference from the superobject.
//
// Direction-dependent views: with Direction 0 the first end is the own one. The first end lies
// on the first class, bears the first name, has the second class as its declared type and uses
// the first element (an element attribute of the second class); the second end mirrors it.
// The first end is the outgoing one (direction byte 0: the stored reference, or the container's
// array of an embedding); the second is the incoming one (direction byte 1), fed by the
// relation's connection from the first end's objects and, for an embedding in a configuration
// with mount points, the embedded class's mount point. So the own end, which the relation is
// bound to (AttrAddr), carries Direction as its direction byte and reads back as it was written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/model/decl_address.h"
#include "metadata/entities/virtual_meta.h"

namespace kr {

class TAttr;
class TConnection;
class TType;
class TVAttr;

// Value physics and element count of a relation end by kind and direction byte; a kind outside
// 1..9 raises the case error "Kind".
std::uint8_t RelationEndPhysic(std::uint8_t kind, std::uint8_t direction);
std::int32_t RelationEndElementCount(std::uint8_t kind, std::uint8_t direction,
                                     std::int32_t multiplicity);

class TRelation : public TVirtualMeta {
 public:
  // Bound to its own end attribute (read at once when load is set), or new without one.
  TRelation(TMetaConstructor* constructor, bool load, std::unique_ptr<TAttrAddr> attrAddr);

  std::int32_t Multiplicity = 1;  // low byte used
  std::string NameOwn;
  std::string NameOther;
  std::uint8_t Kind = 1;
  std::uint8_t Direction = 0;
  std::unique_ptr<TAttrAddr> AttrAddr;
  std::unique_ptr<TTypeAddr> OwnClass;
  std::unique_ptr<TTypeAddr> OtherClass;
  std::unique_ptr<TElemAddr> ElemOwn;
  std::unique_ptr<TElemAddr> ElemOther;
  std::int32_t ConditionAttr = 0;

  TAttr* GetAttr() const;
  TAttr* GetOppositeAttr() const;
  TType* AttrDeclaredType() const;
  const TTypeAddr* FirstClass() const { return Direction == 0 ? OwnClass.get() : OtherClass.get(); }
  const TTypeAddr* SecondClass() const { return Direction == 0 ? OtherClass.get() : OwnClass.get(); }
  const std::string& FirstName() const { return Direction == 0 ? NameOwn : NameOther; }
  const std::string& SecondName() const { return Direction == 0 ? NameOther : NameOwn; }
  // The class whose attribute may decide whether a value enters the list: the class of the
  // outgoing end (the other class when the direction byte is non-zero, else the own one).
  const TTypeAddr* ConditionClass() const { return FirstClass(); }
  const TElemAddr* FirstElem() const { return Direction == 0 ? ElemOther.get() : ElemOwn.get(); }
  const TElemAddr* SecondElem() const { return Direction == 0 ? ElemOwn.get() : ElemOther.get(); }
  TAttr* ConditionAttrObj() const;
  void SetOwnClass(std::unique_ptr<TTypeAddr> address) { OwnClass = std::move(address); }
  void SetOtherClass(std::unique_ptr<TTypeAddr> address) { OtherClass = std::move(address); }
  void SetElemOwn(std::unique_ptr<TElemAddr> address) { ElemOwn = std::move(address); }
  void SetElemOther(std::unique_ptr<TElemAddr> address) { ElemOther = std::move(address); }

  void LoadFromMeta() override;
  void Validate() override;
  void WriteToMeta() override;
  void DeleteFromMeta() override;
  void AfterWrite() override;

 private:
  std::unique_ptr<TVAttr> MakeEnd(TType* owner, TType* other, const std::string& name,
                                  std::uint8_t direction, const TElemAddr* element);
  // The connection that feeds end E (on C) from the objects of K, back through F.
  void SaveConnection(TType* c, TAttr* e, TType* k, TAttr* f, const TElemAddr* element,
                      std::int32_t condition);
  void SaveSettingsLink(TType* first, TType* second, TAttr* end);
  TType* ResolveClass(const TTypeAddr* address) const;
};

}  // namespace kr
