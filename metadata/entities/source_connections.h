// Value sources and connections.
//
// A value source feeds one parameter of an attribute's functional through a chain of sockets
// that starts at a socket of the fed attribute (the start socket). The sources share one base:
// saving a bound source whose stored sockets no longer agree with the entity deletes the stored
// source (start socket and conglomerate) and writes it anew; writing builds the sockets with the
// activity calculation held back, new sockets marked and every entity in one conglomerate.
//
// A connection (TConnection) is the commonest source: the value found at the end of a meta route,
// read through an outgoing functional. Its sockets:
//   target socket   main, in, on the fed attribute; its source link starts the main chain and its
//                   first chain link the target-parameter chain;
//   per route step  a transport-get socket on the step attribute (source links go down the
//                   chain); where the step has a way back, a transport-set socket on the back
//                   attribute in the reached type. Target links go back up: a set socket's and
//                   a chain socket's name the set socket of the level before (the start socket
//                   for the first level); a set socket's source link names the socket after its
//                   step's get socket (the next get socket or the final one), as the
//                   declaration record binds them;
//   final socket    on the end attribute, out; its target link names the last set socket, its
//                   two chain links carry the source-parameter route and the fourth route.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/model/decl_address.h"
#include "metadata/model/meta_route.h"
#include "metadata/constructor/relation_ops.h"
#include "metadata/entities/virtual_meta.h"

namespace kr {

class TAttr;
class TFunctional;
class TSocket;
class TType;
class TVSocket;

class TCustomSource : public TVirtualMeta {
 public:
  // Bound to a start socket, or new without one. Descendants read a bound source when asked
  // to load (a base constructor cannot reach their fields).
  TCustomSource(TMetaConstructor* constructor, std::unique_ptr<TSocketAddr> start);

  std::unique_ptr<TElemAddr> Target;
  std::uint8_t FuncKind = 0;  // 1 initialising, 2 calculating, 3 limiting, 4 source
  std::unique_ptr<TSocketAddr> StartSocket;  // nil while new

  // Takes the address over.
  void SetElemAddr(std::unique_ptr<TElemAddr> address) { Target = std::move(address); }
  TType* GetType() const;
  TAttr* TargetAttr() const;
  TSocket* Socket() const;

  virtual void BuildRoute() = 0;
  virtual void GetDescription(std::string& text) const { text.clear(); }
  virtual bool RouteAgrees() const { return false; }
  virtual bool MayRebuild() const { return true; }

  void LoadFromMeta() override;
  // "Цель: %s(%d).%s(%d)" and the description after the base text.
  void GetText(std::string& text) const override;
  void Save() override;
  void WriteToMeta() override;
  // The start socket and its conglomerate.
  void DeleteFromMeta() override;
};

class TCustomStdSource : public TCustomSource {
 public:
  using TCustomSource::TCustomSource;

  std::uint8_t WholeArray = 0;  // option 0 of the start socket
  std::int32_t ParamNo = 0;

  virtual void GetExtraText(std::string& text) const { text.clear(); }
  void GetDescription(std::string& text) const override { GetExtraText(text); }
  void LoadFromMeta() override;
  // The incoming functional fed (nil when none).
  TFunctional* InFunc() const;
};

class TConnection : public TCustomStdSource {
 public:
  TConnection(TMetaConstructor* constructor, bool load, std::unique_ptr<TSocketAddr> start);

  std::unique_ptr<TMetaRoute> TargetParamRoute;  // "целевой праметр"
  std::unique_ptr<TMetaRoute> Route;             // "Источник значения(ий)"
  std::unique_ptr<TMetaRoute> SourceParamRoute;  // "праметр источника"
  std::uint8_t TargetOption7 = 0;
  std::uint8_t Activity = 0;  // 0 active, 1 and 2 less active
  std::unique_ptr<TMetaRoute> ExtraRoute;

  void SetRoute(std::unique_ptr<TMetaRoute> route) { Route = std::move(route); }
  void SetTargetParamRoute(std::unique_ptr<TMetaRoute> route) {
    TargetParamRoute = std::move(route);
  }
  void SetSourceParamRoute(std::unique_ptr<TMetaRoute> route) {
    SourceParamRoute = std::move(route);
  }
  void SetExtraRoute(std::unique_ptr<TMetaRoute> route) { ExtraRoute = std::move(route); }

  bool IsBaseRefConnection() const;
  // The attribute at the end of Route (and its type); nil without Route.
  TAttr* EndAttr(TType** endType = nullptr) const;

  void LoadFromMeta() override;
  void Validate() override;
  void WriteToMeta() override;
  void BuildRoute() override;
  bool RouteAgrees() const override;
  bool MayRebuild() const override { return !IsBaseRefConnection(); }
  // " базовое ссылочное соединение" for the base reference connection.
  void GetExtraText(std::string& text) const override;

 private:
  void CheckBeforeWrite() const;
  // Writes route R on link L of socket S (in type C); returns the final socket (nil without R).
  std::unique_ptr<TVSocket> WriteChain(const TMetaRoute* route, TVSocket& start, int link,
                                       bool active, bool permit1, bool permit2, bool b);
};

// What the constructor's activity rules see of a connection: the connection itself, not owned.
class TConnectionView : public TEditableConnection {
 public:
  explicit TConnectionView(TConnection& connection) : FConnection(connection) {}
  std::int32_t TargetIDT() const override;
  std::int32_t TargetIDA() const override;
  std::uint8_t FuncKind() const override;
  std::int32_t ParamNo() const override;
  std::uint8_t Activity() const override;
  void SetActivity(std::uint8_t activity) override;
  TMetaRoute* Route() const override;
  std::string ParamName() const override;
  void Save() override;

 private:
  TConnection& FConnection;
};

// --- Route helpers over the declaration -----------------------------------------------------
// The one implementation of these walks (TMetaConstructor's RelationSocket, OppositeIDA,
// OppositeAttr, BuildSocketRoute, RouteTargetType and RouteBreaksAtNonRef call them). A missing
// or non-reference attribute gives nil or 0 here; the constructor's members raise for it.

// The socket of a reference attribute that carries its relation; nil when none.
TSocket* RelationSocketOf(TType* type, std::int32_t ida);
// The IDA of the relation's other end; 0 when there is no relation socket.
std::int32_t OppositeIDAOf(TType* type, std::int32_t ida);
// The other end of a relation, in the attribute's declared type; nil when none.
TAttr* OppositeAttrOf(TType* type, std::int32_t ida, TType** oppositeType = nullptr);
// The route read along the chain that starts at the socket; nil for no socket. A get step that
// leads to no socket, or a chain that does not end, raises "not NextGetStep".
std::unique_ptr<TMetaRoute> RouteOfSocket(TType* type, std::int32_t ida, std::int32_t ids);
// The type the route leads to from the type, and its end attribute there.
TType* RouteEndType(TType* type, const TMetaRoute* route, TAttr** endAttr = nullptr);
// A step of the route is not a reference attribute.
bool RouteHasNonRefStep(TType* type, const TMetaRoute* route);

}  // namespace kr
