// The rules by which the designer offers links between data sources: the attributes of a master
// class through which a slave class can follow the master's current object, the data sources of
// a form that may be masters of a slave, and the classes a new data source may take relative to
// another.
#pragma once

#include <memory>
#include <vector>

#include "metadata/addr/om_addr.h"

namespace kr {

class TCustomDataSource;
class TDSDirectory;
class TOMType;

// Attribute addresses, owned.
using TLinkAttrList = std::vector<std::unique_ptr<TOMAttrAddr>>;
using TDSCandidateList = std::vector<TCustomDataSource*>;

// Appends to the result the addresses of the master's attributes (in the master's order, the
// standard ones left out) through which a data source of the slave class in the list mode can
// follow the master: class-valued, not sortings, the slave being the value type or inheriting
// from it; single-object attributes for the object mode, incoming relation ends for the list
// mode. An attribute with several
// elements or an embedding gives its elements 1 to the multiplicity (an embedding not itself).
// Equal addresses are not added twice. Nil classes add nothing.
void ListLinkAttrs(TOMType* master, TOMType* slave, bool listMode, TLinkAttrList& result);
// The same for the classes of two data sources, in the slave's list mode.
void ListLinkAttrsBetween(const TCustomDataSource* master, const TCustomDataSource* slave,
                          TLinkAttrList& result);
// Appends the client data sources of the directory (in index order) other than the excepted
// one that have a class related to the slave class, or one with link attributes towards it in
// the excepted source's list mode (either mode without one).
void ListMasterCandidates(TOMType* slave, const TDSDirectory* directory,
                          const TCustomDataSource* except, TDSCandidateList& result);
// The same for a data source, over its own directory.
void ListMasterCandidatesOf(const TCustomDataSource* slave, TDSCandidateList& result);
// The class has an outgoing relation end (the standard super-object left out) whose opposite
// end holds more than one object.
bool ClassHasListRelation(TOMType* type);
// Appends every declared user class (in declaration order) with a relation attribute to the type.
void ListClassesRelatedTo(TOMType* type, std::vector<TOMType*>& result);

}  // namespace kr
