// Relations, value sources, sortings and groupings as the metadata constructor sees them.
//
// A relation is a pair of reference attributes (its ends) joined through their sockets; the
// socket that carries it is found from the link descriptor's direction (relation_ops.cpp). A
// value source feeds one parameter of an attribute's functional through a chain of sockets; its
// route is rebuilt from that chain. A sorting is a reference list attribute whose relation leads
// back to a base list of the same type.
//
// TRelationOps owns the constructor's operations on them; TMetaConstructor (meta_constructor.h)
// forwards its members of the same names here. Two things they need come from
// layers that are not the declaration:
//   TIncomingDecls, TOutgoingDecls  the marks of functional declarations (always-active,
//                     active parameters) and the indexes of outgoing functionals, served by the
//                     functional layer (struct_alteration_hook.h);
//   TMetaEntityServices  the editable entities (connections, groupings, the editable
//                     attribute's trigger rules, the functional corrections), served by the
//                     modules that build them. TEditableConnection is what the constructor
//                     uses of a connection.
// Both are installed in the metadata's part of the engine services (metadata_services.h).
// Without them the operations still work: the marks are the base answers of the declaration
// interfaces, which restrict nothing, and the entities are the built-in services of this library
// (entity_services.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/alteration/socket_alteration.h"
#include "metadata/alteration/struct_alteration_hook.h"
#include "metadata/constructor/constructor_topic.h"
#include "metadata/entities/virtual_meta_funcs.h"
#include "metadata/model/decl_address.h"
#include "metadata/model/meta_route.h"

namespace kr {

class TAttr;
class TCustomSource;
class TEmbedPath;
class TFunctional;
class TMetaConstructor;
class TRelation;
class TSocket;
class TType;
class TVSocket;

// Functional class names the constructor's rules test for.
inline constexpr std::string_view kInFuncAdditiveAnalytic = "TInFunc_AdditiveAnalytic";
inline constexpr std::string_view kOutFuncAdditiveAnalytic = "TOutFunc_AdditiveAnalytic";

// The part of an editable connection that the constructor's activity rules read and change.
class TEditableConnection {
 public:
  virtual ~TEditableConnection();
  // The fed attribute.
  virtual std::int32_t TargetIDT() const = 0;
  virtual std::int32_t TargetIDA() const = 0;
  // 1 initialising, 2 calculating, 3 limiting, 4 source.
  virtual std::uint8_t FuncKind() const = 0;
  virtual std::int32_t ParamNo() const = 0;
  // 0, 1 or 2.
  virtual std::uint8_t Activity() const = 0;
  virtual void SetActivity(std::uint8_t activity) = 0;
  // The main route; nil when the connection has none. Kept by the connection.
  virtual TMetaRoute* Route() const = 0;
  // The name of the fed parameter's declaration (empty when unknown).
  virtual std::string ParamName() const = 0;
  // Validate and write into the declaration under alteration.
  virtual void Save() = 0;
};

class TMetaEntityServices {
 public:
  virtual ~TMetaEntityServices();
  // The stored connection that feeds the socket, loaded.
  virtual std::unique_ptr<TEditableConnection> LoadConnection(TMetaConstructor& constructor,
                                                              const TSocketPlace& socket) = 0;
  // Reads the socket's source as an old-version grouping and replaces it by a new grouping with
  // the same address, functional kind, routes, flags and number.
  virtual void ConvertOldGrouping(TMetaConstructor& constructor, const TSocketPlace& socket) = 0;
  // The delete-restore and lack-restore trigger settings of the editable attribute's rules for
  // a relation kind and direction.
  virtual void RestoreTriggersFor(std::uint8_t kind, std::uint8_t direction,
                                  std::uint8_t& deleteRestore, std::uint8_t& lackRestore) const = 0;
  // The functional correction of every socket that needs it (ListFuncCorrections, CorrectFunc).
  virtual void CorrectAllFuncs(TMetaConstructor& constructor) = 0;
};

// The installed services (TMetadataServices::Entities); nil when none are installed.
TMetaEntityServices* MetaEntityServices();

// The installed services; without them, the built-in services (entity_services.h).
TMetaEntityServices& RequireMetaEntityServices();

// The data of one transport-get step (TMetaConstructor::RouteStep).
struct TRouteStepData {
  std::int32_t IDT = 0;  // the type the step socket lies in
  std::int32_t IDA = 0;
  std::int32_t IDS = 0;
  std::int32_t NextIDT = 0;  // the socket the step reads from
  std::int32_t NextIDA = 0;
  std::int32_t NextIDS = 0;
};

// The objects at a socket place (TMetaConstructor::SourceEndObjects); nils when it names none.
struct TSocketObjects {
  TType* Type = nullptr;
  TAttr* Attr = nullptr;
  TSocket* Socket = nullptr;
};

// The relation, route and sorting operations, made for one call of the constructor.
class TRelationOps : public TConstructorTopic {
 public:
  using TConstructorTopic::TConstructorTopic;

  static bool IsReferenceAttr(const TAttr* attr);
  static bool IsRelationAttr(const TAttr* attr);
  static bool IsSortingAttr(const TAttr* attr);
  static bool IsSortingBase(const TAttr* attr);
  static std::uint8_t RelationMultiplicity(const TAttr* attr);
  static std::uint8_t RelationKind(const TAttr* attr);
  static std::uint8_t RelationDirection(const TAttr* attr);
  static std::uint8_t RelationRole(const TAttr* attr);
  TSocket* RelationSocket(TType* type, std::int32_t ida) const;
  std::int32_t OppositeIDA(TType* type, std::int32_t ida) const;
  std::int32_t OppositeIDAByIDT(std::int32_t idt, std::int32_t ida) const;
  std::int32_t OppositeIDAOfAddr(const TAttrAddr& address) const;
  TAttr* OppositeAttr(TType* type, std::int32_t ida, TType** oppositeType = nullptr) const;
  TAttr* OppositeAttrOfAddr(const TAttrAddr& address) const;
  TAttr* BaseOfSorting(TType* type, std::int32_t ida) const;
  static bool IsValueTypeCompatible(const TType* target, const TType* source);
  TSocketPlace SourceEnd(std::int32_t idt, std::int32_t ida, std::int32_t ids) const;
  TSocketPlace TargetEnd(std::int32_t idt, std::int32_t ida, std::int32_t ids) const;
  std::unique_ptr<TMetaRoute> BuildSocketRoute(std::int32_t idt, std::int32_t ida,
                                               std::int32_t ids) const;
  TRouteStepData RouteStep(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                           std::int32_t steps) const;
  TType* RouteTargetType(TType* type, const TMetaRoute* route, TAttr** endAttr = nullptr) const;
  bool RouteBreaksAtNonRef(TType* type, const TMetaRoute* route) const;
  void AutoCorrectActivity(TEditableConnection& connection, bool& changed);
  std::vector<std::int32_t> ListSortings(TType* type, std::int32_t ida) const;
  void SyncSortingValueTypes(TType* type, std::int32_t ida);
};

}  // namespace kr
