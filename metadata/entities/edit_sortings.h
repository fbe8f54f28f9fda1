// Value sources beyond the plain connection, sortings, and the text of a meta route.
//
// Each source writes all its sockets and connections inside one conglomerate, so deleting its
// start socket's conglomerate deletes every entity it made. A sorting is a second attribute over
// a relation list, kept ordered by a key route and filtered by a blocker route, filled by a
// connection whose source-parameter route is the key and whose fourth route is the blocker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/entities/prop_records.h"
#include "metadata/entities/source_connections.h"

namespace kr {

class TVAttr;

// The editable source of a constant socket. In a namespace of its own: the functional layer's
// base of source functionals has the same name.
namespace edit {

class TSourceFunc : public TCustomStdSource {
 public:
  TSourceFunc(TMetaConstructor* constructor, bool load, std::unique_ptr<TSocketAddr> start);

  std::unique_ptr<TFuncProps> FuncProps;

  // The source functional with that index of the registry's source list, its parameters set to
  // the declaration's defaults.
  void SetFunction(std::int32_t index);

  void LoadFromMeta() override;
  void BuildRoute() override;
};

}  // namespace edit

class TDirect : public TCustomSource {
 public:
  TDirect(TMetaConstructor* constructor, bool load, std::unique_ptr<TSocketAddr> start);

  std::unique_ptr<TMetaRoute> Route;

  void LoadFromMeta() override;
  void BuildRoute() override;
};

class TGrouping : public TCustomSource {
 public:
  TGrouping(TMetaConstructor* constructor, bool load, std::unique_ptr<TSocketAddr> start);

  std::unique_ptr<TMetaRoute> ContextRoute;
  std::unique_ptr<TMetaRoute> Route;
  bool BackIsConstant = true;
  bool BackConstant = true;
  std::unique_ptr<TMetaRoute> BackRoute;
  bool ConstTrueParam9 = false;

  void LoadFromMeta() override;
  // The main connection (parameter 5), the back-flag source (parameter 6), the back connections
  // that fill a group object made for the target (its link to the group holder, parameter 3, and
  // its key through the group list's sorting) unless the back flag is the constant False, and
  // the constant True of parameter 9.
  void BuildRoute() override;

  // The incoming socket of the target attribute with the functional kind, this parameter number
  // and element 0 or the target's element; nil when none.
  TSocket* ParamSocket(std::int32_t paramNo) const;

 private:
  // The back connections; the group attribute (groupIDA in groupType) is where Route ends.
  void BuildBackConnections(TType* groupType, std::int32_t groupIDA);
};

// The old grouping form: read as a grouping, never written.
class TGroupingVersion_Zero : public TGrouping {
 public:
  TGroupingVersion_Zero(TMetaConstructor* constructor, bool load,
                        std::unique_ptr<TSocketAddr> start);
  void LoadFromMeta() override;
  void BuildRoute() override;
};

class TSorting : public TVirtualMeta {
 public:
  // Bound to a sorting attribute (read at once when load is set).
  TSorting(TMetaConstructor* constructor, bool load, std::unique_ptr<TAttrAddr> sortingAddr);
  // A new sorting of the base list attribute.
  static std::unique_ptr<TSorting> CreateNew(TMetaConstructor* constructor,
                                             std::unique_ptr<TAttrAddr> baseAddr);

  std::unique_ptr<TAttrAddr> SortingAddr;
  std::unique_ptr<TAttrAddr> BaseAddr;
  std::unique_ptr<TMetaRoute> KeyRoute;
  std::string Name;
  std::unique_ptr<TMetaRoute> FilterRoute;  // the blocker
  std::int32_t Element = 0;
  bool KeyUnique = false;

  void SetAddr(std::unique_ptr<TAttrAddr> address) { SortingAddr = std::move(address); }
  // The type and attribute reached by the key (filter) route from the base list's value type.
  TType* TargetType(TAttr** attr) const;
  TType* FilterTarget(TAttr** attr) const;
  // An editable attribute entity for the key attribute (loaded); nil without a key.
  std::unique_ptr<TVAttr> KeyAttrEntity() const;

  void LoadFromMeta() override;
  void Validate() override;
  void WriteToMeta() override;
  void DeleteFromMeta() override;
};

// The display text of a meta route from the start type; "[nil]" for none.
std::string GetMetaRouteText(TType* start, const TMetaRoute* route);

}  // namespace kr
