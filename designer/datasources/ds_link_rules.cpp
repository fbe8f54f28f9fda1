/*
 * Answers from the class metadata which links, masters and classes the designer may offer.
 * ListLinkAttrs is the core: it walks a master's attributes, filters them by Qualifies and expands
 * them into element addresses, and the search for masters asks it whether a link exists. The list
 * functions append and do not clear, so callers can join both modes in one list by calling twice.
 */
#include "designer/datasources/ds_link_rules.h"

#include "data/facade/om_global.h"
#include "datasources/base/ds_links.h"
#include "datasources/client/cl_data_source.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"

namespace kr {

namespace {

bool Holds(const TLinkAttrList& list, const TOMAttrAddr& address) {
  for (const auto& held : list) {
    if (TCustomValue::SameAs(held.get(), &address)) return true;
  }
  return false;
}

// Drops null and repeated addresses. The first of equal ones keeps its place, so the result
// follows the order of the attributes.
void AddOnce(TLinkAttrList& list, std::unique_ptr<TOMAttrAddr> address) {
  if (address && !Holds(list, *address)) list.push_back(std::move(address));
}

// The standard attributes (the object itself, its super-object) reach every class: they are no
// links a designer chooses.
bool Qualifies(TOMAttr& attr, TOMType& slave, bool listMode) {
  if (attr.IsSystemAttr() || attr.IsSorting()) return false;
  TOMType* value = attr.ValueType;
  if (!value || !value->Type || !value->Type->IsClass()) return false;
  // The slave may be narrower than the attribute's value type but not wider: an attribute of a
  // base class accepts a slave of a derived one, not the reverse.
  if (!slave.Type || !slave.Type->ISA(value->Type)) return false;
  return listMode ? attr.IsRelationIn() : attr.IsSingleObjectAttr();
}

}  // namespace

void ListLinkAttrs(TOMType* master, TOMType* slave, bool listMode, TLinkAttrList& result) {
  if (!master || !slave) return;
  TOMAttr* attr = nullptr;
  while (master->NextAttr(attr)) {
    if (!Qualifies(*attr, *slave, listMode)) continue;
    const int multiplicity = attr->GetMultiplicity();
    const bool embedding = attr->RelationKind() == rkEmbedding;
    if (multiplicity > 1 || embedding) {
      // Element 0 stands for the attribute as a whole. A plain attribute of multiplicity 3 gives
      // 0, 1, 2 and 3, an embedding of 3 gives 1, 2 and 3, and a plain attribute of 1 gives only
      // 0.
      if (!embedding) AddOnce(result, std::make_unique<TOMAttrAddr>(master->ID, attr->ID, 0));
      for (int element = 1; element <= multiplicity; ++element)
        AddOnce(result, std::make_unique<TOMAttrAddr>(master->ID, attr->ID, element));
    } else {
      AddOnce(result, std::make_unique<TOMAttrAddr>(master->ID, attr->ID, 0));
    }
  }
}

void ListLinkAttrsBetween(const TCustomDataSource* master, const TCustomDataSource* slave,
                          TLinkAttrList& result) {
  if (!master || !slave) return;
  ListLinkAttrs(master->GetOMClass(), slave->GetOMClass(), slave->GetIsList(), result);
}

void ListMasterCandidates(TOMType* slave, const TDSDirectory* directory,
                          const TCustomDataSource* except, TDSCandidateList& result) {
  if (!slave || !slave->Type || !directory) return;
  // The directory counts from 1, so the last index equals the count.
  for (int index = 1; index <= directory->GetCount(); ++index) {
    TCustomDataSource* source = directory->GetItem(index);
    if (!source || source == except || !dynamic_cast<TClDataSource*>(source)) continue;
    TOMType* master = source->GetOMClass();
    if (!master || !master->Type) continue;
    bool qualifies = TType::IsRelated(master->Type, slave->Type);
    for (int mode = 0; !qualifies && mode < 2; ++mode) {
      const bool listMode = mode == 1;
      // With an excepted source only its own mode is tried: if it is a list, mode 0 is skipped and
      // mode 1 decides.
      if (except && except->GetIsList() != listMode) continue;
      TLinkAttrList attrs;
      ListLinkAttrs(master, slave, listMode, attrs);
      qualifies = !attrs.empty();
    }
    if (qualifies) result.push_back(source);
  }
}

void ListMasterCandidatesOf(const TCustomDataSource* slave, TDSCandidateList& result) {
  if (!slave) return;
  ListMasterCandidates(slave->GetOMClass(), slave->Directory(), slave, result);
}

bool ClassHasListRelation(TOMType* type) {
  if (!type) return false;
  TOMAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    if (attr->IsSystemAttr() || !attr->IsRelationOut()) continue;
    TOMAttr* opposite = attr->OppositeAttr();
    // A relation without an opposite end does not count.
    if (opposite && !opposite->IsSingleObjectAttr()) return true;
  }
  return false;
}

void ListClassesRelatedTo(TOMType* type, std::vector<TOMType*>& result) {
  if (!type) return;
  TOMType* candidate = nullptr;
  while (type->Global.NextType(candidate)) {
    // The standard types hold every object: no class to make a data source of.
    if (!candidate->Type || !candidate->Type->IsUserClass()) continue;
    // The relation is looked for from the candidate towards the type, not the other way round.
    if (candidate->FindRelationTo(type)) result.push_back(candidate);
  }
}

}  // namespace kr
