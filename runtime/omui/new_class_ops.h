// The five ways the designer's class-creation dialog makes a class: a subclass, a top-level
// class, a role, a unitary class and a transfer class. Each works inside the metadata alteration
// the caller has opened and returns the new class; the caller ends or cancels the alteration.
#pragma once

#include <string_view>

namespace kr {

class TMetaConstructor;
class TType;

// A class (kind 5) deriving from the parent.
TType* CreateSubclass(TMetaConstructor& constructor, const TType& parent, std::string_view name);
// A class under "Стандартный класс"; the parent must be the superclass ("ParentType только
// суперкласс" otherwise, nothing changed).
TType* CreateTopClass(TMetaConstructor& constructor, const TType& parent, std::string_view name);
// Raises "Не реализовано".
TType* CreateRole(TMetaConstructor& constructor, const TType& parent, std::string_view name);
// A class linked to the owner by a single relation (rkSingle) or a transfer relation
// (rkTransfer); the new class's end unlinks one-sidedly on delete (trigger 5), the owner's end
// deletes the objects it refers to (trigger 2).
TType* CreateUnitaryClass(TMetaConstructor& constructor, const TType& owner, std::string_view name);
TType* CreateTransferClass(TMetaConstructor& constructor, const TType& owner,
                           std::string_view name);

}  // namespace kr
