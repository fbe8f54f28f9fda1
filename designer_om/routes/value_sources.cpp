/*
 * Wraps each editable source entity of the metadata for the designer: factories build or load the
 * entity, setters put routes or functions into it, and saving or deleting runs inside an
 * alteration session of its constructor. Scanner builders turn the sourced attribute, and for
 * connection parameters also the main route already set, into a start class, target type, value
 * shapes and filter conditions for a route scanner. A connection's main route must therefore be
 * set before its parameter routes can be scanned. The route conditions at the end are the filters
 * the scanners run on candidate addresses; they resolve attributes through the current
 * constructor, not through the wrapper's entity. The log channel is the one piece of state shared
 * by the whole module, and its users tolerate it being closed.
 */
#include "designer_om/routes/value_sources.h"

#include <utility>

#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "designer_om/routes/route_scanner.h"
#include "foundation/base/errors.h"
#include "functionals/core/func_ex.h"
#include "functionals/core/func_kinds.h"
#include "functionals/formulas/additive_analytic.h"
#include "functionals/registry/func_manager.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/func_point.h"
#include "metadata/model/value_physics.h"

namespace kr {

namespace {

// Value-shape sets of the scanners' results.
constexpr std::uint8_t kSingleSimple = 168;
// The sets are bit masks built on the single simple one: 172 is 168 with bit 4 added, and 184 is
// 168 with bit 16 added. A shape accepted by the base set is thus accepted by both wider sets.
constexpr std::uint8_t kSingleSimpleOrInterval = 172;
constexpr std::uint8_t kSingleOrListSimple = 184;

// Standard types the sorting scanners aim at.
constexpr std::int32_t kRootTypeIDT = 1;
constexpr std::int32_t kLogicTypeIDT = 4;

// The slot is a function-local static, so it is constructed on first use and does not depend on
// the order in which static objects of other units are initialised.
std::unique_ptr<TSysLog>& LogSlot() {
  static std::unique_ptr<TSysLog> slot;
  return slot;
}

// The log pointer is fetched anew on each write. Caching it would leave a dangling pointer once
// the channel is closed.
void WriteLog(std::string_view line) {
  if (const TSysLog* log = SourceManagerLog()) log->Write(line);
}

// Returns nil instead of raising, which lets the route conditions test false when there is no
// metadata. Callers that cannot work without a constructor go through CurrentSourceConstructor,
// which turns nil into an error.
TMetaConstructor* CurrentConstructorOrNil() {
  if (TMetaConstructor* constructor = OMGlobal().Constructor()) return constructor;
  return GetCurrentMetaConstructor();
}

// An explicit constructor wins and the current one is not even looked up, so a wrapper can be
// created for a given constructor while no current one exists.
TMetaConstructor& ConstructorOr(TMetaConstructor* constructor) {
  return constructor ? *constructor : CurrentSourceConstructor();
}

// The attribute of the address in the current declaration; nil when it resolves to nothing.
TAttr* CurrentAttr(const TAttrAddr& address) {
  TMetaConstructor* constructor = CurrentConstructorOrNil();
  TDeclaration* decl = constructor ? constructor->GetDeclaration() : nullptr;
  return decl ? address.ResolveAttr(*decl) : nullptr;
}

// A missing type becomes id 0, so the scanner setups below need no nil checks of their own around
// a declared or parameter type.
std::int32_t IDTOf(const TType* type) { return type ? type->IDT : 0; }

std::unique_ptr<TEmbedPath> CopyPath(const TEmbedPath* path) { return TEmbedPath::Clone(path); }

// Drops the element from the address. The equality conditions built from it therefore match the
// attribute whichever element a route step names.
std::unique_ptr<TAttrAddr> OwnAttrAddr(const TElemAddr& address) {
  return MakeAttrAddrFrom(address);
}

// Whether the incoming functional takes its parameters as a context source (the additive
// analytics do): then only outgoing functionals with the context flag fit.
bool IsContextSourceFunc(const TIncomingFunc* functional) {
  return dynamic_cast<const TInFunc_AdditiveAnalytic*>(functional) != nullptr;
}

// The registry's outgoing declaration of the id; nil for 0, an empty slot or an id outside.
const TOutFuncDecl* OutDeclOf(std::int32_t id) {
  // Ids are positions counted from 1, so the upper bound is inclusive: with a count of 40, id 40
  // is looked up while 0 and 41 give nil. The cast also gives nil for a declaration of another
  // kind.
  TFuncDelcList& list = FuncManager().OutFuncDecls();
  if (id <= 0 || id > list.Count()) return nullptr;
  return dynamic_cast<const TOutFuncDecl*>(list.GetDecl(id));
}

// The element address's class and attribute; "цель источника не задана" when they do not
// resolve.
void RequireTarget(const TVSourceCustom& source, TType*& type, TAttr*& attr) {
  // Both outputs are written before the check, so they may hold a nil when the error is raised.
  // After a normal return both are non-nil, and the scanner builders dereference them without
  // further checks.
  type = source.SourcedType();
  attr = source.SourcedAttr();
  if (!type || !attr) RaiseError("цель источника не задана");
}

}  // namespace

// --- The log channel ------------------------------------------------------------------------

void OpenSourceManagerLog() {
  // Opening twice keeps the first log, so pointers already handed out by SourceManagerLog stay
  // valid until the channel is closed.
  if (!LogSlot()) LogSlot() = std::make_unique<TSysLog>(std::string(kSourceManagerLogName));
}

void CloseSourceManagerLog() { LogSlot().reset(); }

const TSysLog* SourceManagerLog() { return LogSlot().get(); }

TMetaConstructor& CurrentSourceConstructor() {
  TMetaConstructor* constructor = CurrentConstructorOrNil();
  if (!constructor) RaiseError("нет метаданных");
  return *constructor;
}

// --- TVSourceCustom -------------------------------------------------------------------------

TVSourceCustom::TVSourceCustom(std::unique_ptr<TCustomSource> entity)
    : FEntity(std::move(entity)) {}

TVSourceCustom::~TVSourceCustom() = default;

void TVSourceCustom::SaveSource() {
  TCustomSource& entity = *FEntity;
  // A stored source whose route changed is deleted and written anew inside the save, which
  // marks it new and drops its socket; a refusal rolls the declaration back, so the entity
  // must go back to what it was too, or it would pass for a source never saved.
  const bool wasNew = entity.IsNew;
  // A deep copy is needed because the save may drop the entity's own socket object. It is taken
  // before the session starts, so it describes the state that the rolled back declaration returns
  // to.
  std::unique_ptr<TSocketAddr> start =
      entity.StartSocket ? TSocketAddr::Copy(*entity.StartSocket) : nullptr;
  try {
    entity.Constructor->Alter([&] { entity.Save(); });
  } catch (...) {
    // Alter undoes the declaration but not these fields of the entity. For a stored source the
    // flag goes back to false and the socket returns; for a source that was never saved the flag
    // stays true and the socket goes back to whatever it was, usually nil.
    entity.IsNew = wasNew;
    entity.StartSocket = std::move(start);
    throw;
  }
}

void TVSourceCustom::Delete() {
  TCustomSource& entity = *FEntity;
  entity.Constructor->Alter([&] {
    // The check sits inside the session callback, so its error leaves by the same path as a
    // failing delete: the session ends without a commit and the exception reaches the caller.
    if (entity.IsNew) RaiseError("Попытка уделения несозданного источника");
    entity.Delete();
  });
}

TMetaConstructor* TVSourceCustom::Constructor() const { return FEntity->Constructor; }
const TSocketAddr* TVSourceCustom::SocketAddr() const { return FEntity->StartSocket.get(); }
const TElemAddr* TVSourceCustom::ElemAddr() const { return FEntity->Target.get(); }
bool TVSourceCustom::IsNew() const { return FEntity->IsNew; }
std::uint8_t TVSourceCustom::FuncKind() const { return FEntity->FuncKind; }

// These casts are checked, unlike the typed accessors of the subclasses. Use them when only the
// base wrapper is at hand and the kind of entity is not known.
TCustomStdSource* TVSourceCustom::AsStdSource() const {
  return dynamic_cast<TCustomStdSource*>(FEntity.get());
}
TConnection* TVSourceCustom::AsConnection() const {
  return dynamic_cast<TConnection*>(FEntity.get());
}
TGrouping* TVSourceCustom::AsGrouping() const { return dynamic_cast<TGrouping*>(FEntity.get()); }
TDirect* TVSourceCustom::AsDirect() const { return dynamic_cast<TDirect*>(FEntity.get()); }

TType* TVSourceCustom::SourcedType() const {
  // Resolves in the declaration of the entity's own constructor, which may differ from the current
  // one when a constructor was passed to the factory. The pointer is looked up on each call and
  // not kept.
  TDeclaration* decl = FEntity->Constructor ? FEntity->Constructor->GetDeclaration() : nullptr;
  return decl && FEntity->Target ? FEntity->Target->ResolveType(*decl) : nullptr;
}

TAttr* TVSourceCustom::SourcedAttr() const {
  TDeclaration* decl = FEntity->Constructor ? FEntity->Constructor->GetDeclaration() : nullptr;
  return decl && FEntity->Target ? FEntity->Target->ResolveAttr(*decl) : nullptr;
}

bool TVSourceCustom::IsWholeArray() const {
  TAttr* attr = SourcedAttr();
  // A non-nil attribute implies that the target address exists, since SourcedAttr returns nil
  // without one, so Target needs no check of its own. Element 0 of a plain attribute gives false;
  // only on an array does 0 mean the whole.
  return attr && attr->IsArray() && FEntity->Target->Element == 0;
}

// --- TVCustomStdSource ----------------------------------------------------------------------

std::int32_t TVCustomStdSource::ParamIndex() const { return StdSource().ParamNo; }

TCustomStdSource& TVCustomStdSource::StdSource() const {
  // The cast is unchecked. It relies on the factories of the derived wrappers, which pass in only
  // connections or source functions; a new subclass must keep to that.
  return static_cast<TCustomStdSource&>(*FEntity);
}

// --- TVconnectionSource ---------------------------------------------------------------------

TConnection& TVconnectionSource::Connection() const { return static_cast<TConnection&>(*FEntity); }

TMetaRoute* TVconnectionSource::MainRoute() const { return Connection().Route.get(); }
TMetaRoute* TVconnectionSource::NearRoute() const { return Connection().SourceParamRoute.get(); }
TMetaRoute* TVconnectionSource::Near2Route() const { return Connection().ExtraRoute.get(); }
TMetaRoute* TVconnectionSource::FarRoute() const { return Connection().TargetParamRoute.get(); }
std::uint8_t TVconnectionSource::Activity() const { return Connection().Activity; }
void TVconnectionSource::SetActivity(std::uint8_t activity) { Connection().Activity = activity; }

// The route is taken by value, so this method owns it from the call on. If the destination is
// refused, unwinding frees the route and the connection keeps what it had.
void TVconnectionSource::SetRoute(int destination, std::unique_ptr<TMetaRoute> route) {
  TConnection& connection = Connection();
  switch (destination) {
    case rdMain:
      connection.SetRoute(std::move(route));
      break;
    case rdNear:
      connection.SetSourceParamRoute(std::move(route));
      break;
    case rdNear2:
      connection.SetExtraRoute(std::move(route));
      break;
    case rdFar:
      connection.SetTargetParamRoute(std::move(route));
      break;
    default:
      RaiseCaseOutOfRange("ADestination");
  }
}

void TVconnectionSource::SetRouteFromTree(int destination, const TMetaRouteTree* leaf) {
  // The route is built from the leaf before the destination is checked, so a bad destination costs
  // a discarded route but leaves the connection unchanged. The tree itself is only read.
  SetRoute(destination, TMetaRouteTree::MakeRoute(leaf));
}

TType* TVconnectionSource::MainTargetType() const {
  TMetaRoute* main = MainRoute();
  if (!main) return nullptr;
  return Constructor()->RouteTargetType(SourcedType(), main);
}

std::unique_ptr<TRouteScaner> TVconnectionSource::Scanner(int destination,
                                                          std::uint32_t maxDepth,
                                                          std::uint32_t minDepth,
                                                          const TEmbedPath* path) const {
  // Checked before the target is resolved, so a wrong destination raises its own error even when
  // the element address is unresolved. It also lets the default branches of the switches below
  // stand for the far route alone.
  if (destination < rdMain || destination > rdFar) RaiseCaseOutOfRange("ADestination");
  TType* type = nullptr;
  TAttr* attr = nullptr;
  RequireTarget(*this, type, attr);
  const TConnection& connection = Connection();
  const std::int32_t element = connection.Target->Element;

  // The parameters of the main route's outgoing functional need the main route first.
  const TMetaRoute* main = connection.Route.get();
  const TOutFuncDecl* outDecl = nullptr;
  if (destination != rdMain) {
    if (!main) {
      WriteLog(kNoMainRouteLine);
      return nullptr;
    }
    // The functional of the last step of the main route decides which parameters exist, so
    // replacing the main route can make a parameter destination start or stop applying.
    outDecl = OutDeclOf(main->Last->OutFunc);
    bool needed = false;
    std::string_view refusal;
    // A missing declaration counts as needing no parameter. For example, a main route whose last
    // step has functional 0 gives a nil declaration, so asking for the far route logs the far line
    // and returns nil. Past this block the declaration is therefore non-nil.
    switch (destination) {
      case rdNear:
        needed = outDecl && outDecl->NearParamMode != 0;
        refusal = kNoNearParamLine;
        break;
      case rdNear2:
        needed = outDecl && outDecl->NearParam2Mode != 0;
        refusal = kNoNearParam2Line;
        break;
      default:
        needed = outDecl && outDecl->FarParamMode != 0;
        refusal = kNoFarParamLine;
        break;
    }
    if (!needed) {
      WriteLog(refusal);
      return nullptr;
    }
  }

  auto scanner = std::make_unique<TRouteScaner>(*Constructor());
  scanner->SetMinDepth(minDepth);
  scanner->MaxDepth = maxDepth;
  scanner->SetEmbedPath(CopyPath(path));
  // The default is to admit the full set of functionals; the context source case below narrows it
  // to a list.
  scanner->FuncSet().Mode = ofmAll;

  if (destination == rdMain) {
    // Two binding points are used: this one carries the element and is handed to the parameter
    // queries, while the temporary one below carries the functional kind and serves only to find
    // the incoming functional. The functional is used after the temporary is gone.
    TFuncPnt point(type, attr, 0, element);
    auto* in = dynamic_cast<TIncomingFunc*>(TFuncPnt(type, attr, connection.FuncKind, 0).Functional());
    if (!in) RaiseError("входящий функционал источника не задан");
    const std::int32_t p = connection.ParamNo;
    const TInParam* param = in->GetParamDecl(p);
    // The type and shapes are asked for at the binding point and not read from the parameter
    // declaration, because they can depend on the attribute and element the functional is bound
    // to.
    scanner->TargetType = IDTOf(in->GetParamType(p, point));
    scanner->ResultShapes = in->GetParamShapes(p, point);
    scanner->StartInWholeArray = IsWholeArray();
    // The parameter declaration may be nil. Lists are then not allowed and the element expansion
    // flag below stays off.
    scanner->AllowLists = param && param->ListParam != 0;
    scanner->ContextOnly = IsContextSourceFunc(in);
    scanner->StartType = type->IDT;
    scanner->AllowParamFuncs = true;
    // The seventh input flag marks an input that takes the attribute as a whole.
    scanner->NoElementExpansion = param && param->ExtraFlag != 0;
    if (IsContextSourceFunc(in)) {
      TOutFuncSet& set = scanner->FuncSet();
      // Must come after the mode was set to all above. An index of 0 means the class name is not
      // registered and is skipped, so each name that is not registered leaves the list shorter
      // without an error.
      set.Mode = ofmListed;
      for (std::string_view name : {"TOutFunc_AdditiveAnalytic", "TOutFunc_AtomEqualContext",
                                    "TOutFunc_EqualWithKeyAndLogicLocker"})
        if (const int id = FuncManager().IndexOfClassName(name, fmkOutgoing)) set.Add(id);
    }
    return scanner;
  }

  // From here on the scan is for a parameter of the main route's functional. The main route is
  // followed to its end, and the class and attribute found there form the point at which the
  // outgoing functional states what it expects.
  TAttr* endAttr = nullptr;
  TType* endType = Constructor()->RouteTargetType(type, main, &endAttr);
  if (!endType || !endAttr)
    RaiseErrorFmt("атрибут маршрута не найден: %d.%d", {type->IDT, main->Last->IDA});
  const auto* out = dynamic_cast<const TOutgoingFunc*>(outDecl->Prototype());
  if (!out) RaiseErrorFmt("исходящий функционал не найден: %d", {main->Last->OutFunc});
  TFuncPnt point(endType, endAttr, 0, 0);
  TOutParamInfo info;
  if (destination == rdFar)
    out->GetFarParamInfo(point, info);
  else
    out->GetNearParamInfo(point, info, destination == rdNear2);
  // The parameter's type and shapes become the goal of the scan, so the offered routes are those
  // that can feed this functional and not the sourced attribute itself.
  scanner->TargetType = IDTOf(info.Type);
  scanner->ResultShapes = info.Shapes;
  scanner->AllowLists = false;
  scanner->ContextOnly = false;
  scanner->AllowParamFuncs = false;
  // The near routes start in the class where the main route ends, the far route in the class of
  // the sourced attribute. For the second near route the whole-array start depends on the last
  // step: an array attribute with element 0 gives true, the same attribute with element 2 gives
  // false.
  switch (destination) {
    case rdNear:
      scanner->StartInWholeArray = true;
      scanner->StartType = endType->IDT;
      break;
    case rdNear2:
      scanner->StartInWholeArray = endAttr->IsArray() && main->Last->Element == 0;
      scanner->StartType = endType->IDT;
      break;
    default:
      scanner->StartInWholeArray = IsWholeArray();
      scanner->StartType = type->IDT;
      break;
  }
  return scanner;
}

std::unique_ptr<TMetaRouteTree> TVconnectionSource::RouteTree(int destination,
                                                              std::uint32_t maxDepth,
                                                              std::uint32_t minDepth,
                                                              const TEmbedPath* path) const {
  // The scanner lives only for this call and the tree is taken out of it before it is destroyed. A
  // nil scanner means the destination does not apply, and the reason has already gone to the log;
  // other failures raise.
  std::unique_ptr<TRouteScaner> scanner = Scanner(destination, maxDepth, minDepth, path);
  return scanner ? scanner->RunAndTakeTree() : nullptr;
}

// --- TVSourceRoute --------------------------------------------------------------------------

std::unique_ptr<TVSourceRoute> TVSourceRoute::CreateNew(std::unique_ptr<TElemAddr> address,
                                                        std::int32_t paramIndex,
                                                        std::uint8_t funcKind,
                                                        TMetaConstructor* constructor) {
  auto entity = std::make_unique<TConnection>(&ConstructorOr(constructor), false, nullptr);
  entity->SetElemAddr(std::move(address));
  entity->FuncKind = funcKind;
  entity->ParamNo = paramIndex;
  std::unique_ptr<TVSourceRoute> source(new TVSourceRoute(std::move(entity)));
  // Set after wrapping because IsWholeArray is a method of the wrapper and needs the target
  // address already in the entity. The flag is computed once here, so changing the address later
  // does not update it.
  source->Connection().WholeArray = source->IsWholeArray() ? 1 : 0;
  return source;
}

std::unique_ptr<TVSourceRoute> TVSourceRoute::CreateFor(const TSocketAddr& socket,
                                                        TMetaConstructor* constructor) {
  auto entity =
      std::make_unique<TConnection>(&ConstructorOr(constructor), true, TSocketAddr::Copy(socket));
  return std::unique_ptr<TVSourceRoute>(new TVSourceRoute(std::move(entity)));
}

std::string TVSourceRoute::GetDescription() const {
  TType* type = SourcedType();
  std::string text = "Src:" + GetMetaRouteText(type, MainRoute());
  if (const TMetaRoute* far = FarRoute()) text += " /tgtp:" + GetMetaRouteText(type, far);
  // The near route starts where the main route ends, so its text is resolved from that class; the
  // main and far texts are resolved from the sourced class.
  if (const TMetaRoute* near = NearRoute())
    text += " /srcp:" + GetMetaRouteText(MainTargetType(), near);
  return text;
}

// --- TVSourceFunc ---------------------------------------------------------------------------

std::unique_ptr<TVSourceFunc> TVSourceFunc::CreateNew(std::unique_ptr<TElemAddr> address,
                                                      std::int32_t paramIndex,
                                                      std::uint8_t funcKind,
                                                      TMetaConstructor* constructor) {
  auto entity = std::make_unique<edit::TSourceFunc>(&ConstructorOr(constructor), false, nullptr);
  entity->SetElemAddr(std::move(address));
  entity->FuncKind = funcKind;
  entity->ParamNo = paramIndex;
  return std::unique_ptr<TVSourceFunc>(new TVSourceFunc(std::move(entity)));
}

std::unique_ptr<TVSourceFunc> TVSourceFunc::CreateFor(const TSocketAddr& socket,
                                                      TMetaConstructor* constructor) {
  auto entity = std::make_unique<edit::TSourceFunc>(&ConstructorOr(constructor), true,
                                                    TSocketAddr::Copy(socket));
  return std::unique_ptr<TVSourceFunc>(new TVSourceFunc(std::move(entity)));
}

edit::TSourceFunc& TVSourceFunc::SourceFunc() const {
  return static_cast<edit::TSourceFunc&>(*FEntity);
}

TFuncProps& TVSourceFunc::FuncProps() const { return *SourceFunc().FuncProps; }

// The stored function is identified by its key, which is turned into a position in the source
// registry. Without a key, or with a key that is not registered, the position is 0 and the
// description falls back to the placeholder text.
void TVSourceFunc::SetFunc(std::int32_t declId) { SourceFunc().SetFunction(declId); }

std::string TVSourceFunc::GetDescription() const {
  const TFuncProps& props = FuncProps();
  const int index = props.HasKey() ? FuncManager().IndexOfClassName(props.Key, fmkSource) : 0;
  const TFuncDecl* decl = index ? FuncManager().SourceFuncDecls().GetDecl(index) : nullptr;
  std::string text = "внешний источник " + (decl ? decl->Caption : "[Функция не определена]");
  // Only a stored source is asked for its socket, as a new one has no bound functional to
  // describe. Without a socket the text ends after the caption.
  if (decl && !IsNew())
    if (const TSocket* socket = SourceFunc().Socket())
      text += " ... " + FunctionalText(socket->SrcFunc.get());
  return text;
}

TIncomingFunc* TVSourceFunc::InFunc() const {
  TType* type = SourcedType();
  TAttr* attr = SourcedAttr();
  // An unresolved target gives nil here, whereas CreateFuncPnt raises for it. Callers can use this
  // to probe a source whose attribute may have gone.
  if (!type || !attr) return nullptr;
  return dynamic_cast<TIncomingFunc*>(TFuncPnt(type, attr, FuncKind(), 0).Functional());
}

std::unique_ptr<TFuncPnt> TVSourceFunc::CreateFuncPnt() const {
  TType* type = nullptr;
  TAttr* attr = nullptr;
  RequireTarget(*this, type, attr);
  return std::make_unique<TFuncPnt>(type, attr, FuncKind(), ElemAddr()->Element);
}

// --- TVSourceGrouping -----------------------------------------------------------------------

std::unique_ptr<TVSourceGrouping> TVSourceGrouping::CreateNew(std::unique_ptr<TElemAddr> address,
                                                              std::uint8_t funcKind,
                                                              TMetaConstructor* constructor) {
  auto entity = std::make_unique<TGrouping>(&ConstructorOr(constructor), false, nullptr);
  entity->SetElemAddr(std::move(address));
  entity->FuncKind = funcKind;
  // Both flags are needed for the default: the first says that creation goes by the constant and
  // not by a route, the second is the constant itself. A new grouping is thus described as "[CAN
  // CREATE]"; with the second flag false it would read "[CREATION LOCKED]".
  entity->BackIsConstant = true;
  entity->BackConstant = true;
  return std::unique_ptr<TVSourceGrouping>(new TVSourceGrouping(std::move(entity)));
}

std::unique_ptr<TVSourceGrouping> TVSourceGrouping::CreateFor(const TSocketAddr& socket,
                                                              TMetaConstructor* constructor) {
  auto entity =
      std::make_unique<TGrouping>(&ConstructorOr(constructor), true, TSocketAddr::Copy(socket));
  return std::unique_ptr<TVSourceGrouping>(new TVSourceGrouping(std::move(entity)));
}

TGrouping& TVSourceGrouping::Grouping() const { return static_cast<TGrouping&>(*FEntity); }

std::string TVSourceGrouping::GetDescription() const {
  const TGrouping& grouping = Grouping();
  TType* type = SourcedType();
  std::string text = "Grouping: " + GetMetaRouteText(type, grouping.Route.get()) +
                     " key=" + GetMetaRouteText(type, grouping.ContextRoute.get());
  if (grouping.BackIsConstant)
    text += grouping.BackConstant ? "[CAN CREATE]" : "[CREATION LOCKED]";
  else
    text += "[CAN CREATE = " + GetMetaRouteText(type, grouping.BackRoute.get()) + "]";
  return text;
}

std::unique_ptr<TRouteScaner> TVSourceGrouping::KeyScanner(std::uint32_t maxDepth,
                                                           const TEmbedPath* path) const {
  TType* type = nullptr;
  TAttr* attr = nullptr;
  RequireTarget(*this, type, attr);
  // Kept because it is used twice: to start the scan in the whole array, and to decide whether
  // steps through whole arrays are barred. They are barred only when the source feeds a single
  // element or a plain attribute.
  const bool whole = IsWholeArray();
  auto scanner = std::make_unique<TRouteScaner>(*Constructor());
  scanner->StartType = type->IDT;
  scanner->TargetType = IDTOf(attr->AType);
  scanner->ResultShapes = kSingleOrListSimple;
  scanner->StartInWholeArray = whole;
  scanner->SetMinDepth(1);
  scanner->MaxDepth = maxDepth;
  scanner->SetEmbedPath(CopyPath(path));
  if (!whole)
    scanner->AddCondition(rckStep, std::make_unique<TOMC_ElemIsArrayMain>(), TCndList::opAnd,
                          true);
  // The last argument tells whether the condition is negated. Here it is false, so a leaf must
  // satisfy it: a plain attribute or a list with unique keys. The conditions on leaves that follow
  // are negated and exclude what they match.
  scanner->AddCondition(rckAttrLeaves, std::make_unique<TOMC_AttrIsUniqueKey_ListOnly>(),
                        TCndList::opAnd, false);
  // The sourced attribute may not be its own key, so it is excluded as a leaf here and, by the
  // last condition below, also as a way further down.
  scanner->AddCondition(rckAttrLeaves,
                        std::make_unique<TOMC_AttrIsEqual>(OwnAttrAddr(*ElemAddr())),
                        TCndList::opAnd, true);
  // The initializer list type is spelled out because make_unique cannot deduce a braced list, and
  // the constructor with plain numbers needs at least two of them.
  scanner->AddCondition(rckAttrLeaves, std::make_unique<TOMC_AttrIDA>(std::initializer_list<std::int32_t>{3}),
                        TCndList::opAnd, true);
  scanner->AddCondition(rckDescent, std::make_unique<TOMC_AttrIsEqual>(OwnAttrAddr(*ElemAddr())),
                        TCndList::opAnd, true);
  return scanner;
}

std::unique_ptr<TMetaRouteTree> TVSourceGrouping::CreationRouteTree(std::uint32_t maxDepth,
                                                                    const TEmbedPath* path) const {
  const TGrouping& grouping = Grouping();
  // Checked before the target is resolved, because the grouping route determines the whole scan:
  // without it there is no group list and no key to aim at.
  if (!grouping.Route) RaiseError("источник значения не определен");
  TType* type = nullptr;
  TAttr* attr = nullptr;
  RequireTarget(*this, type, attr);
  // The group list is where the grouping route ends; its sorting's key is what a new group
  // object must get.
  TAttr* groupAttr = nullptr;
  TType* groupType = Constructor()->RouteTargetType(type, grouping.Route.get(), &groupAttr);
  if (!groupType || !groupAttr) RaiseError("источник значения не определен");
  // The sorting is built only to find the key of the group list. The call to TargetType below is
  // made for its output argument, and its returned type is ignored. A sorting without a key
  // attribute ends in an error, as there would be no type to scan for.
  TSorting sorting(Constructor(), true, std::make_unique<TAttrAddr>(groupType->IDT, groupAttr->IDA));
  TAttr* keyAttr = nullptr;
  sorting.TargetType(&keyAttr);
  if (!keyAttr) RaiseError("ключ сортировки группы не определен");

  TRouteScaner scanner(*Constructor());
  scanner.StartType = type->IDT;
  scanner.TargetType = IDTOf(keyAttr->AType);
  scanner.ResultShapes = kSingleOrListSimple;
  // A key that is itself an array needs a whole-array start even when the source feeds a single
  // element.
  scanner.StartInWholeArray = keyAttr->IsArray() || IsWholeArray();
  scanner.SetMinDepth(1);
  scanner.MaxDepth = maxDepth;
  scanner.SetEmbedPath(CopyPath(path));
  // Not negated, so the scan goes deeper only through embedding relations. The next condition is
  // negated and drops steps that take a whole array.
  scanner.AddCondition(rckDescent, std::make_unique<TOMC_AttrIsEmbedding>(), TCndList::opAnd,
                       false);
  scanner.AddCondition(rckStep, std::make_unique<TOMC_ElemIsArrayMain>(), TCndList::opAnd, true);
  return scanner.RunAndTakeTree();
}

// --- TVSourceDirect -------------------------------------------------------------------------

std::unique_ptr<TVSourceDirect> TVSourceDirect::CreateNew(std::unique_ptr<TElemAddr> address,
                                                          std::uint8_t funcKind,
                                                          TMetaConstructor* constructor) {
  auto entity = std::make_unique<TDirect>(&ConstructorOr(constructor), false, nullptr);
  entity->SetElemAddr(std::move(address));
  entity->FuncKind = funcKind;
  return std::unique_ptr<TVSourceDirect>(new TVSourceDirect(std::move(entity)));
}

std::unique_ptr<TVSourceDirect> TVSourceDirect::CreateFor(const TSocketAddr& socket,
                                                          TMetaConstructor* constructor) {
  auto entity =
      std::make_unique<TDirect>(&ConstructorOr(constructor), true, TSocketAddr::Copy(socket));
  return std::unique_ptr<TVSourceDirect>(new TVSourceDirect(std::move(entity)));
}

TDirect& TVSourceDirect::Direct() const { return static_cast<TDirect&>(*FEntity); }

std::string TVSourceDirect::GetDescription() const {
  return "direct: " + GetMetaRouteText(SourcedType(), Direct().Route.get());
}

std::unique_ptr<TRouteScaner> TVSourceDirect::Scanner(std::uint32_t maxDepth,
                                                      const TEmbedPath* path) const {
  TType* type = nullptr;
  TAttr* attr = nullptr;
  RequireTarget(*this, type, attr);
  auto scanner = std::make_unique<TRouteScaner>(*Constructor());
  scanner->StartType = type->IDT;
  scanner->TargetType = IDTOf(attr->AType);
  // Narrower than the grouping scanners: lists are not in this set, so a route that yields a list
  // is not offered as a direct source.
  scanner->ResultShapes = kSingleSimple;
  scanner->StartInWholeArray = IsWholeArray();
  scanner->SetMinDepth(1);
  scanner->MaxDepth = maxDepth;
  scanner->SetEmbedPath(CopyPath(path));
  scanner->AddCondition(rckStep, std::make_unique<TOMC_ElemIsArrayMain>(), TCndList::opAnd, true);
  // Neither the DELETED, SELF and superobject attributes nor the source's own attribute end a
  // direct route.
  scanner->AddCondition(rckAttrLeaves, std::make_unique<TOMC_AttrIDA>(2, 3, 4), TCndList::opAnd,
                        true);
  scanner->AddCondition(rckAttrLeaves,
                        std::make_unique<TOMC_AttrIsEqual>(OwnAttrAddr(*ElemAddr())),
                        TCndList::opAnd, true);
  return scanner;
}

// --- Scanners of sortings and own attributes ------------------------------------------------

namespace {

std::unique_ptr<TMetaRouteTree> SortingRouteTree(const TSorting& sorting, std::uint32_t maxDepth,
                                                 std::int32_t targetIDT, std::uint8_t shapes) {
  // Resolved in the declaration of the sorting itself. The scan then starts in the declared type
  // of this attribute, that is, in the class of the sorted objects and not in the class that owns
  // the list.
  TAttr* base = sorting.BaseAddr ? sorting.BaseAddr->ResolveAttr(sorting.Declaration()) : nullptr;
  if (!base) RaiseError("атрибут сортировки не найден");
  TRouteScaner scanner(*sorting.Constructor);
  scanner.StartType = IDTOf(base->AType);
  scanner.TargetType = targetIDT;
  scanner.ResultShapes = shapes;
  scanner.MaxDepth = maxDepth;
  scanner.AddCondition(rckDescent, std::make_unique<TOMC_AttrIsEmbedding>(), TCndList::opAnd,
                       false);
  // Attached to leaves and not to steps, so a whole array may not end the route, but this
  // condition does not bar one in the middle.
  scanner.AddCondition(rckLeaf, std::make_unique<TOMC_ElemIsArrayMain>(), TCndList::opAnd, true);
  return scanner.RunAndTakeTree();
}

}  // namespace

std::unique_ptr<TMetaRouteTree> SortingKeyRouteTree(const TSorting& sorting,
                                                    std::uint32_t maxDepth) {
  // A key aims at type 1 and may also be an interval, mask 172. The filter below aims at the logic
  // type 4 and takes single simple values only, mask 168.
  return SortingRouteTree(sorting, maxDepth, kRootTypeIDT, kSingleSimpleOrInterval);
}

std::unique_ptr<TMetaRouteTree> SortingFilterRouteTree(const TSorting& sorting,
                                                       std::uint32_t maxDepth) {
  return SortingRouteTree(sorting, maxDepth, kLogicTypeIDT, kSingleSimple);
}

std::unique_ptr<TMetaRouteTree> OwnAttrRouteTree(std::int32_t idt, bool wholeArray,
                                                 std::int32_t ida,
                                                 TMetaConstructor* constructor) {
  TMetaConstructor& c = ConstructorOr(constructor);
  TDeclaration* decl = c.GetDeclaration();
  // The address is resolved before the scanner is built, so an unknown pair raises with both
  // numbers in the text, for example 12.7 for class 12 and attribute 7.
  TAttr* attr = decl ? TAttrAddr(idt, ida).ResolveAttr(*decl) : nullptr;
  if (!attr) RaiseErrorFmt("атрибут не найден: %d.%d", {idt, ida});
  TRouteScaner scanner(c);
  scanner.StartType = idt;
  scanner.TargetType = IDTOf(attr->AType);
  scanner.ResultShapes = kSingleSimple;
  scanner.StartInWholeArray = wholeArray;
  // Minimum and maximum depth are both 1, so the routes have exactly one step and stay within the
  // class's own attributes. The functional list holds atom equality alone, so values are read as
  // they are.
  scanner.SetMinDepth(1);
  scanner.MaxDepth = 1;
  scanner.NoSubtypes = true;
  scanner.FuncSet().Mode = ofmListed;
  scanner.FuncSet().Add(ofAtomEqual);
  scanner.AddCondition(rckAttrLeaves, std::make_unique<TOMC_AttrIDA>(3, 1), TCndList::opAnd, true);
  return scanner.RunAndTakeTree();
}

// --- Route conditions -----------------------------------------------------------------------

bool TOMC_AttrAddrCustom::Test(TObject* object) {
  // Nil is tested first because the cast gives nil for a foreign object as well. This keeps
  // "nothing to test", which is false, apart from a wrong class, which is an error.
  if (!object) return false;
  auto* address = dynamic_cast<TAttrAddr*>(object);
  if (!address) RaiseInvalidCast();
  return TestAddr(*address);
}

bool TOMC_ElemAddrCustom::Test(TObject* object) {
  if (!object) return false;
  // A plain attribute address without an element fails this cast and raises. Conditions of this
  // family therefore belong only where the scanner passes element addresses; the builders above
  // attach them to steps and leaves.
  auto* address = dynamic_cast<TElemAddr*>(object);
  if (!address) RaiseInvalidCast();
  return TestAddr(*address);
}

TOMC_AttrIDA::TOMC_AttrIDA(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  // Zero marks an unused place, so 0 can never be one of the ids. For the arguments 2, 3, 4 the
  // list becomes 2, 4, 3; the order does not change the result of the test, which looks for a
  // match anywhere in it.
  for (std::int32_t id : {a, d, c, b})
    if (id != 0) Ids.push_back(id);
}

TOMC_AttrIDA::TOMC_AttrIDA(std::initializer_list<std::int32_t> ids) {
  for (std::int32_t id : ids)
    if (id != 0) Ids.push_back(id);
}

bool TOMC_AttrIDA::TestAddr(const TAttrAddr& address) {
  // An empty list matches nothing, so a negated condition without ids would exclude nothing. No
  // attribute is looked up, which makes this test independent of the current declaration.
  for (std::int32_t id : Ids)
    if (id == address.IDA) return true;
  return false;
}

void TOMC_AttrIDA::Assign(const TCndCustom& source) {
  const auto* that = dynamic_cast<const TOMC_AttrIDA*>(&source);
  // The class is checked before anything is copied, so a wrong source raises and leaves this
  // condition as it was.
  if (!that) RaiseInvalidCast();
  TOMC_AttrAddrCustom::Assign(source);
  Ids = that->Ids;
}

bool TOMC_AttrIsList::TestAddr(const TAttrAddr& address) {
  TAttr* attr = CurrentAttr(address);
  return attr && attr->IsList();
}

bool TOMC_AttrIsUniqueKey_ListOnly::TestAddr(const TAttrAddr& address) {
  TAttr* attr = CurrentAttr(address);
  // A plain attribute passes without regard to the option, a list passes only with it, and an
  // address that does not resolve fails.
  return attr && (!attr->IsList() || attr->HasOption(aoKeyUnique));
}

bool TOMC_AttrIsEmbedding::TestAddr(const TAttrAddr& address) {
  TAttr* attr = CurrentAttr(address);
  return attr && TMetaConstructor::RelationKind(attr) == rkEmbedding;
}

TOMC_AttrIsEqual::TOMC_AttrIsEqual(std::unique_ptr<TAttrAddr> address)
    : FAddress(address ? MakeAttrAddrFrom(*address) : nullptr) {}

TOMC_AttrIsEqual::~TOMC_AttrIsEqual() = default;

// Compares addresses without resolving them, so it also works for an attribute the current
// declaration does not contain.
bool TOMC_AttrIsEqual::TestAddr(const TAttrAddr& address) {
  return FAddress && FAddress->IsEqual(address);
}

void TOMC_AttrIsEqual::Assign(const TCndCustom& source) {
  const auto* that = dynamic_cast<const TOMC_AttrIsEqual*>(&source);
  if (!that) RaiseInvalidCast();
  TOMC_AttrAddrCustom::Assign(source);
  // Makes its own copy, so both conditions can be destroyed independently. The copy is complete
  // before the old address is released, which keeps assignment to itself correct.
  FAddress = that->FAddress ? MakeAttrAddrFrom(*that->FAddress) : nullptr;
}

bool TOMC_ElemIsArrayMain::TestAddr(const TElemAddr& address) {
  TAttr* attr = CurrentAttr(address);
  // For an array attribute, element 0 gives true and element 3 gives false; element 0 of a plain
  // attribute gives false too. The scanners use this condition negated, to keep whole arrays out
  // of a route.
  return attr && attr->IsArray() && address.Element == 0;
}

}  // namespace kr
