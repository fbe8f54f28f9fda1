// Small builders of declarations for the metadata tests.
#pragma once

#include <memory>
#include <string>

#include "metadata/model/decl_type.h"

namespace kr::test {

inline TType* AddType(TDeclaration& decl, const std::string& name, std::uint8_t kind = tkClass,
                      TType* ancestor = nullptr) {
  auto type = std::make_unique<TType>();
  type->Name = name;
  type->Kind = kind;
  if (ancestor) type->Ancestors->Add(ancestor);
  TType* raw = type.get();
  decl.Types->Add(std::move(type));
  return raw;
}

// Adds `count` plain types named T1, T2, ... (fills the standard slots).
inline void AddPlainTypes(TDeclaration& decl, int count) {
  for (int i = 1; i <= count; ++i) AddType(decl, "T" + std::to_string(i), tkAtomic);
}

inline TAttr* AddBaseAttr(TType& type, const std::string& name, TType* valueType = nullptr) {
  auto* attr = new TAttr();
  attr->Name = name;
  attr->AType = valueType;
  type.Attrs->AddSlot(amrsBase, attr, type.IDT);
  return attr;
}

inline TSocket* AddBaseSocket(TAttr& attr, std::int8_t priority = 0) {
  auto* socket = new TSocket();
  socket->Priority = priority;
  attr.Sockets->AddSlot(srsBase, socket);
  return socket;
}

// Gives the child an inherited slot for every slot of the ancestor (holes stay holes).
inline void InheritSlots(TType& child, const TType& ancestor) {
  for (int ida = child.AttrCount() + 1; ida <= ancestor.AttrCount(); ++ida) {
    if (ancestor.Attrs->IsHole(ida))
      child.Attrs->AddSlot(amrsHole, nullptr, 0);
    else
      child.Attrs->AddSlot(amrsInherited, ancestor.Attrs->AttrByIDA(ida), ancestor.IDT);
  }
}

}  // namespace kr::test
