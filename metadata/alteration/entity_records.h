// Detached records of types and attributes, and the rows of the reduction table.
//
// A detached record is a copy of an entity's editable state that sits in no slot; the alteration
// takes the new state of an entity in that form. Writing a record back keeps the entity's place:
// its number, UID, CID and declaration.
//
// The reduction table (TPropMan, meta_props.h) names the properties an own copy of an inherited
// entity follows from its source; a row gives, per property, how two entities compare and how
// the value is copied. The rows are in the order of the table.
#pragma once

#include <memory>
#include <vector>

#include "metadata/model/decl_type.h"

namespace kr {

class TFunctional;

// A copy of the entity's editable state, and whether a record differs from an entity (deleted
// and hidden flags, then every editable field).
std::unique_ptr<TType> ReadTypeRecord(const TType& type);
std::unique_ptr<TAttr> ReadAttrRecord(const TAttr& attr);
bool TypePropsDiffer(const TType& record, const TType& type);
bool AttrPropsDiffer(const TAttr& record, const TAttr& attr);
// Functionals compare by class and settings text.
bool SameFunctional(const TFunctional* a, const TFunctional* b);

// Writes a record into an entity, keeping the entity's place, number, CID and declaration.
void WriteTypeRecord(const TType& record, TType& type);
void WriteAttrRecord(const TAttr& record, TAttr& attr);

struct TAttrRow {
  const char* Name;
  bool (*Same)(const TAttr& a, const TAttr& b);
  void (*Copy)(TAttr& to, const TAttr& from);
};
const std::vector<TAttrRow>& AttrRows();

struct TTypeRow {
  const char* Name;
  bool (*Same)(const TType& a, const TType& b);
  void (*Copy)(TType& to, const TType& from);
};
const std::vector<TTypeRow>& TypeRows();

}  // namespace kr
