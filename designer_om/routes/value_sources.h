// Value sources as the designer sees them, and the route conditions of its scanners.
//
// An attribute whose incoming functional has parameters gets each parameter's value from a value
// source kept by the metadata as an editable entity (TConnection, edit::TSourceFunc, TGrouping,
// TDirect). The designer wraps each entity in one value-source object: it makes the entity new or
// loads it for a stored socket, describes it in one line, builds the route scanners that offer the
// routes a modeller may pick for it, writes picked routes into it, and saves or deletes it in an
// alteration session of its metadata constructor.
//
// The wrappers work with the current metadata constructor: the one the object-model facade is
// open on, else the running data service's (a constructor may also be given explicitly).
//
// Route destinations of a connection (SetRoute and the connection scanner):
//   0 main route        from the sourced attribute's class to the value
//   1 near route        parameter of the main route's outgoing functional, from the class the
//                       main route ends in
//   2 second near route from the class the main route ends in
//   3 far route         from the sourced attribute's class
// The connection scanner writes to the log channel "omSourceManager" when a destination does not
// apply; the module record opens the channel when the program starts and closes it at the end.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "designer_om/routes/route_scanner.h"
#include "foundation/containers/condition_list.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/entities/source_connections.h"
#include "metadata/model/decl_address.h"
#include "metadata/model/meta_route.h"

namespace kr {

class TAttr;
class TFuncPnt;
class TFuncProps;
class TIncomingFunc;
class TMetaConstructor;
class TType;

// --- The log channel ------------------------------------------------------------------------

inline constexpr std::string_view kSourceManagerLogName = "omSourceManager";

// Lines of the connection scanner.
inline constexpr std::string_view kNoMainRouteLine = "Основной маршрут не определен";
inline constexpr std::string_view kNoNearParamLine =
    "функционалу не требуется определения ближнего параметра";
inline constexpr std::string_view kNoNearParam2Line =
    "функционалу не требуется определения ближнего параметра 2";
inline constexpr std::string_view kNoFarParamLine =
    "функционалу не требуется определения дальнего параметра";

// Opened by the module record's start, closed by its stop; writes while closed are dropped.
void OpenSourceManagerLog();
void CloseSourceManagerLog();
// Nil while closed.
const TSysLog* SourceManagerLog();

// --- Route destinations ---------------------------------------------------------------------

inline constexpr int rdMain = 0;
inline constexpr int rdNear = 1;
inline constexpr int rdNear2 = 2;
inline constexpr int rdFar = 3;

// The constructor the wrappers work with when none is given: the facade's, else the data
// service's; "нет метаданных" when there is none.
TMetaConstructor& CurrentSourceConstructor();

// --- The wrappers ---------------------------------------------------------------------------

class TVSourceCustom : public TObject {
 public:
  ~TVSourceCustom() override;
  TVSourceCustom(const TVSourceCustom&) = delete;
  TVSourceCustom& operator=(const TVSourceCustom&) = delete;

  // The one-line description of the source.
  virtual std::string GetDescription() const = 0;
  // The class of the wrapped metadata entity.
  virtual const std::type_info& MetaClass() const = 0;

  // Inside one alteration session of the entity's constructor: validate and write the entity
  // (then no longer new), commit. On any error the session is closed without commit (the
  // declaration as it was) and the error passes on; a new entity stays new.
  void SaveSource();
  // The same session handling; a source never saved raises "Попытка уделения несозданного
  // источника", else the entity deletes itself from the metadata.
  virtual void Delete();

  // Plain reads of the entity.
  TCustomSource& Entity() const { return *FEntity; }
  TMetaConstructor* Constructor() const;
  const TSocketAddr* SocketAddr() const;
  const TElemAddr* ElemAddr() const;
  bool IsNew() const;
  std::uint8_t FuncKind() const;
  // The entity as a standard source, connection, grouping or direct source; nil when it is
  // another kind.
  TCustomStdSource* AsStdSource() const;
  TConnection* AsConnection() const;
  TGrouping* AsGrouping() const;
  TDirect* AsDirect() const;

  // The sourced attribute's class and the attribute itself in the current declaration; nil
  // when the element address does not resolve.
  TType* SourcedType() const;
  TAttr* SourcedAttr() const;
  // The element address is element 0 of an array attribute.
  bool IsWholeArray() const;

 protected:
  explicit TVSourceCustom(std::unique_ptr<TCustomSource> entity);

  std::unique_ptr<TCustomSource> FEntity;
};

class TVCustomStdSource : public TVSourceCustom {
 public:
  std::int32_t ParamIndex() const;
  TCustomStdSource& StdSource() const;

 protected:
  using TVSourceCustom::TVSourceCustom;
};

class TVconnectionSource : public TVCustomStdSource {
 public:
  const std::type_info& MetaClass() const override { return typeid(TConnection); }
  TConnection& Connection() const;

  TMetaRoute* MainRoute() const;
  TMetaRoute* NearRoute() const;
  TMetaRoute* Near2Route() const;
  TMetaRoute* FarRoute() const;
  std::uint8_t Activity() const;
  void SetActivity(std::uint8_t activity);

  // The connection takes the route over and frees the one it replaces; a destination outside
  // 0..3 raises "CASE OUT OF RANGE: ADestination" (and frees the route).
  void SetRoute(int destination, std::unique_ptr<TMetaRoute> route);
  // The route from the tree's top down to the leaf (TMetaRouteTree::MakeRoute), set.
  void SetRouteFromTree(int destination, const TMetaRouteTree* leaf);
  // The class the main route ends in; nil without a main route.
  TType* MainTargetType() const;

  // The connection scanner for the destination, unrun (the caller owns it), or nil when the
  // destination does not apply (a line in the omSourceManager log says why). The embedding path
  // is copied. A destination outside 0..3 raises "CASE OUT OF RANGE: ADestination".
  std::unique_ptr<TRouteScaner> Scanner(int destination, std::uint32_t maxDepth,
                                        std::uint32_t minDepth, const TEmbedPath* path) const;
  // The same scanner run, its tree handed over; nil when the destination does not apply.
  std::unique_ptr<TMetaRouteTree> RouteTree(int destination, std::uint32_t maxDepth,
                                            std::uint32_t minDepth, const TEmbedPath* path) const;

 protected:
  using TVCustomStdSource::TVCustomStdSource;
};

class TVSourceRoute : public TVconnectionSource {
 public:
  // A new connection feeding parameter paramIndex of the attribute element's functional of the
  // kind; its whole-array flag is set when the element is 0 of an array attribute. Nil
  // constructor: the current one.
  static std::unique_ptr<TVSourceRoute> CreateNew(std::unique_ptr<TElemAddr> address,
                                                  std::int32_t paramIndex,
                                                  std::uint8_t funcKind,
                                                  TMetaConstructor* constructor = nullptr);
  // The stored connection that starts at the socket, loaded at once.
  static std::unique_ptr<TVSourceRoute> CreateFor(const TSocketAddr& socket,
                                                  TMetaConstructor* constructor = nullptr);

  // "Src:" and the main route's text, then " /tgtp:" and the far route's, then " /srcp:" and
  // the near route's (from the class the main route ends in).
  std::string GetDescription() const override;

 private:
  using TVconnectionSource::TVconnectionSource;
};

class TVSourceFunc : public TVCustomStdSource {
 public:
  static std::unique_ptr<TVSourceFunc> CreateNew(std::unique_ptr<TElemAddr> address,
                                                 std::int32_t paramIndex, std::uint8_t funcKind,
                                                 TMetaConstructor* constructor = nullptr);
  static std::unique_ptr<TVSourceFunc> CreateFor(const TSocketAddr& socket,
                                                 TMetaConstructor* constructor = nullptr);

  const std::type_info& MetaClass() const override { return typeid(edit::TSourceFunc); }
  // "внешний источник " and the chosen source declaration's caption ("[Функция не определена]"
  // when none); for a stored source with a function, " ... " and the text of the functional
  // bound at its socket.
  std::string GetDescription() const override;

  // The incoming functional bound to the sourced attribute under the functional kind; nil when
  // none.
  TIncomingFunc* InFunc() const;
  TFuncProps& FuncProps() const;
  edit::TSourceFunc& SourceFunc() const;
  // The source functional of that registry position (its parameters reset to the defaults).
  void SetFunc(std::int32_t declId);
  // A binding point for (the attribute's class, the functional kind, the element as parameter,
  // the attribute); the caller owns it. Raises "цель источника не задана" when the element
  // address does not resolve.
  std::unique_ptr<TFuncPnt> CreateFuncPnt() const;

 private:
  using TVCustomStdSource::TVCustomStdSource;
};

class TVSourceGrouping : public TVSourceCustom {
 public:
  // New, with creation-by-flag and can-create set.
  static std::unique_ptr<TVSourceGrouping> CreateNew(std::unique_ptr<TElemAddr> address,
                                                     std::uint8_t funcKind,
                                                     TMetaConstructor* constructor = nullptr);
  static std::unique_ptr<TVSourceGrouping> CreateFor(const TSocketAddr& socket,
                                                     TMetaConstructor* constructor = nullptr);

  const std::type_info& MetaClass() const override { return typeid(TGrouping); }
  // "Grouping: %s key=%s" (grouping route, key route), then "[CAN CREATE]" or "[CREATION
  // LOCKED]" when creation goes by the flag, else "[CAN CREATE = %s]" with the creation route.
  std::string GetDescription() const override;

  TGrouping& Grouping() const;
  // The grouping-key scanner, unrun.
  std::unique_ptr<TRouteScaner> KeyScanner(std::uint32_t maxDepth, const TEmbedPath* path) const;
  // The creation-route tree; without a grouping route raises "источник значения не определен".
  std::unique_ptr<TMetaRouteTree> CreationRouteTree(std::uint32_t maxDepth,
                                                    const TEmbedPath* path) const;

 private:
  using TVSourceCustom::TVSourceCustom;
};

class TVSourceDirect : public TVSourceCustom {
 public:
  static std::unique_ptr<TVSourceDirect> CreateNew(std::unique_ptr<TElemAddr> address,
                                                   std::uint8_t funcKind,
                                                   TMetaConstructor* constructor = nullptr);
  static std::unique_ptr<TVSourceDirect> CreateFor(const TSocketAddr& socket,
                                                   TMetaConstructor* constructor = nullptr);

  const std::type_info& MetaClass() const override { return typeid(TDirect); }
  // "direct: " and its route's text from the sourced attribute's class.
  std::string GetDescription() const override;

  TDirect& Direct() const;
  // The direct scanner, unrun.
  std::unique_ptr<TRouteScaner> Scanner(std::uint32_t maxDepth, const TEmbedPath* path) const;

 private:
  using TVSourceCustom::TVSourceCustom;
};

// --- Scanners of sortings and own attributes ------------------------------------------------

// Run at once; the tree is the caller's. The sorting's constructor scans.
std::unique_ptr<TMetaRouteTree> SortingKeyRouteTree(const TSorting& sorting,
                                                    std::uint32_t maxDepth);
std::unique_ptr<TMetaRouteTree> SortingFilterRouteTree(const TSorting& sorting,
                                                       std::uint32_t maxDepth);
// The class's own attributes (one level, no subclasses) read through atom equality, towards the
// declared type of the given attribute; the type and self attributes left out.
std::unique_ptr<TMetaRouteTree> OwnAttrRouteTree(std::int32_t idt, bool wholeArray,
                                                 std::int32_t ida,
                                                 TMetaConstructor* constructor = nullptr);

// --- Route conditions -----------------------------------------------------------------------
// The scanners test an element address (an attribute address with its element) or an outgoing
// declaration. Attributes are looked up in the current constructor's declaration; an address
// that resolves to nothing tests false.

// Tests the object as an attribute address: nil tests false, an object of another class raises
// "Invalid class typecast".
class TOMC_AttrAddrCustom : public TCndCustom {
 public:
  KR_CLASS(TOMC_AttrAddrCustom, TCndCustom)
  bool Test(TObject* object) override;
  virtual bool TestAddr(const TAttrAddr& address) = 0;
};

// The same as an element address.
class TOMC_ElemAddrCustom : public TCndCustom {
 public:
  KR_CLASS(TOMC_ElemAddrCustom, TCndCustom)
  bool Test(TObject* object) override;
  virtual bool TestAddr(const TElemAddr& address) = 0;
};

// The address's attribute id is one of the condition's ids.
class TOMC_AttrIDA : public TOMC_AttrAddrCustom {
 public:
  KR_CLASS(TOMC_AttrIDA, TOMC_AttrAddrCustom)
  TOMC_AttrIDA() = default;
  // Adds a, d, c, b in this order, each only when not 0.
  TOMC_AttrIDA(std::int32_t a, std::int32_t b, std::int32_t c = 0, std::int32_t d = 0);
  // Every id that is not 0, in order.
  explicit TOMC_AttrIDA(std::initializer_list<std::int32_t> ids);

  std::vector<std::int32_t> Ids;

  bool TestAddr(const TAttrAddr& address) override;
  // Negate and the ids.
  void Assign(const TCndCustom& source) override;
};

// The attribute holds a list.
class TOMC_AttrIsList : public TOMC_AttrAddrCustom {
 public:
  KR_CLASS(TOMC_AttrIsList, TOMC_AttrAddrCustom)
  bool TestAddr(const TAttrAddr& address) override;
};

// The attribute is not a list, or a list with option 3 (its values are unique keys).
class TOMC_AttrIsUniqueKey_ListOnly : public TOMC_AttrAddrCustom {
 public:
  KR_CLASS(TOMC_AttrIsUniqueKey_ListOnly, TOMC_AttrAddrCustom)
  bool TestAddr(const TAttrAddr& address) override;
};

// The attribute is an end of an embedding relation.
class TOMC_AttrIsEmbedding : public TOMC_AttrAddrCustom {
 public:
  KR_CLASS(TOMC_AttrIsEmbedding, TOMC_AttrAddrCustom)
  bool TestAddr(const TAttrAddr& address) override;
};

// The address names the condition's own attribute (class and attribute; an element the object
// carries is not compared).
class TOMC_AttrIsEqual : public TOMC_AttrAddrCustom {
 public:
  KR_CLASS(TOMC_AttrIsEqual, TOMC_AttrAddrCustom)
  TOMC_AttrIsEqual() = default;
  // Takes the address over (kept as an attribute address).
  explicit TOMC_AttrIsEqual(std::unique_ptr<TAttrAddr> address);
  ~TOMC_AttrIsEqual() override;

  const TAttrAddr* Address() const { return FAddress.get(); }

  // False without an own address.
  bool TestAddr(const TAttrAddr& address) override;
  // Negate and a copy of the address.
  void Assign(const TCndCustom& source) override;

 private:
  std::unique_ptr<TAttrAddr> FAddress;
};

// The attribute is an array and the element is 0 (the whole array).
class TOMC_ElemIsArrayMain : public TOMC_ElemAddrCustom {
 public:
  KR_CLASS(TOMC_ElemIsArrayMain, TOMC_ElemAddrCustom)
  bool TestAddr(const TElemAddr& address) override;
};

}  // namespace kr
