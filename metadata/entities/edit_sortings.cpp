/*
 * Reads and builds the ways an attribute gets its value: a constant function, a direct route, a
 * grouping that can create its group objects, and a sorting of a relation list. Loading follows
 * the sockets of an existing source back to routes; building turns routes into connections and
 * sockets that are saved one by one through the metadata constructor. A grouping loads the sorting
 * of its group list to find the key, and sources share the parameter numbers they write and later
 * look for. Saves can replace attributes, so code that goes on after a save works from type and
 * attribute ids or looks the attribute up again. The last function prints a route as text.
 */
#include "metadata/entities/edit_sortings.h"

#include "foundation/base/errors.h"
#include "metadata/model/decl_type.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/virtual_meta_funcs.h"

namespace kr {

namespace {

// The stored texts of the logic constants a grouping writes.
constexpr std::string_view kLogicFalseText = "False";
// Grouping compares a stored constant with this exact text when it loads, so a changed spelling
// would make constants already stored as true read back as false.
constexpr std::string_view kLogicTrueText = "True";

// Gives null instead of failing for a null type, an id of zero or less, an id the type lacks and a
// hole in the attribute list. An attribute marked as deleted still comes back, which the route
// text relies on to mark it.
TAttr* SortingLiveAttr(const TType* type, std::int32_t ida) {
  if (!type || ida <= 0 || !type->HasIDA(ida) || type->Attrs->IsHole(ida)) return nullptr;
  return type->Attrs->AttrByIDA(ida);
}

// The connection comes back unsaved and owns its own copy of the target address. The caller still
// has to set the route, and WholeArray where it matters, before calling Save.
std::unique_ptr<TConnection> NewConnectionTo(TMetaConstructor* constructor, const TElemAddr& target,
                                             std::uint8_t funcKind, std::int32_t paramNo,
                                             std::uint8_t activity) {
  auto connection = std::make_unique<TConnection>(constructor, false, nullptr);
  connection->SetElemAddr(std::make_unique<TElemAddr>(target.IDT, target.IDA, target.Element));
  connection->FuncKind = funcKind;
  connection->ParamNo = paramNo;
  connection->Activity = activity;
  return connection;
}

// Writes a literal as the value of one function parameter of the target. It goes through
// TSourceFunc, so the constant becomes a single socket on the target attribute and no route is
// needed.
void SaveConstant(TMetaConstructor* constructor, const TElemAddr& target, std::uint8_t funcKind,
                  std::int32_t paramNo, std::string_view text) {
  edit::TSourceFunc source(constructor, false, nullptr);
  source.SetElemAddr(std::make_unique<TElemAddr>(target.IDT, target.IDA, target.Element));
  source.FuncKind = funcKind;
  source.ParamNo = paramNo;
  source.FuncProps->Key = std::string(kKeySourceFuncAtomConst);
  source.FuncProps->SetParam(1, text);
  source.Save();
}

}  // namespace

// --- TSourceFunc ----------------------------------------------------------------------------

edit::TSourceFunc::TSourceFunc(TMetaConstructor* constructor, bool load,
                         std::unique_ptr<TSocketAddr> start)
    : TCustomStdSource(constructor, std::move(start)), FuncProps(std::make_unique<TFuncProps>()) {
  if (load && !IsNew) Reload();
}

// Without functional declarations, or when the index yields no key, the record keeps an empty key
// and gets no defaults. Parameters count from 1 while the defaults count from 0, so defaults[0]
// becomes parameter 1.
void edit::TSourceFunc::SetFunction(std::int32_t index) {
  const bool info = HasFunctionalDecls();
  FuncProps->Key = info ? SourceDecls().SourceFuncKey(index) : std::string();
  FuncProps->Clear();
  if (!info || FuncProps->Key.empty()) return;
  std::vector<std::string> defaults = SourceDecls().SourceFuncDefaults(FuncProps->Key);
  for (std::size_t i = 0; i < defaults.size(); ++i)
    FuncProps->SetParam(static_cast<int>(i + 1), defaults[i]);
}

void edit::TSourceFunc::LoadFromMeta() {
  TCustomStdSource::LoadFromMeta();
  FuncProps->ReadFrom(Socket()->SrcFunc.get());
}

// A constant has no route to follow, so this saves one incoming constant socket on the target
// attribute instead of a connection. The function record is copied into the socket's own record
// before the save.
void edit::TSourceFunc::BuildRoute() {
  TAttr* attr = TargetAttr();
  if (!attr) RaiseError("цель источника не задана");
  TVSocket socket(Constructor, true);
  socket.SetAttrAddr(std::make_unique<TAttrAddr>(Target->IDT, Target->IDA));
  TSocketProps& props = *socket.Props;
  props.Kind = skConstant;
  props.Element = Target->Element;
  props.Option0 = WholeArray;
  props.Vector = svIn;
  props.Option2 = 0;
  props.FuncKind = FuncKind;
  props.ParamNo = ParamNo;
  props.SourceFunc->AssignFrom(*FuncProps);
  socket.Save();
  // The socket entity is local and its address dies with it, so the start address has to be a
  // copy, taken after Save has given the new socket an address.
  StartSocket = TSocketAddr::Copy(*socket.Addr);
}

// --- TDirect --------------------------------------------------------------------------------

TDirect::TDirect(TMetaConstructor* constructor, bool load, std::unique_ptr<TSocketAddr> start)
    : TCustomSource(constructor, std::move(start)) {
  if (load && !IsNew) Reload();
}

void TDirect::LoadFromMeta() {
  TCustomSource::LoadFromMeta();
  TSocket* socket = Socket();
  // Both the attribute and the socket at the far end are needed to trace the route back; with
  // either one absent, Route is null rather than partly filled.
  Route = socket->GetA && socket->GetS
              ? RouteOfSocket(GetType(), socket->GetA->IDA, socket->GetS->IDS)
              : nullptr;
}

// Saves two connections: the main one carries the whole route into parameter 2 of the target, the
// derived one feeds parameter 4 of the first step that is not an embedding. An existing source is
// refused, so a change means building a new one.
void TDirect::BuildRoute() {
  if (!IsNew) RaiseError("модификация не поддерживается");
  if (!Route) RaiseError("Источник значения(ий) не задан");
  TDeclaration& decl = Declaration();
  // The derived connection's target: the first step that is not an embedding.
  TType* current = GetType();
  // Steps count from 1, so 0 means not found. For a path of an embedding followed by a reference
  // the loop ends with derivedStep 2, and derivedType is the type the embedding leads to, where
  // the reference attribute lies.
  int derivedStep = 0;
  TType* derivedType = nullptr;
  for (int i = 1; i <= Route->Path->Count() && current; ++i) {
    const TInterimMetaRouteUnit* unit = Route->Path->Item(i);
    TAttr* attr = SortingLiveAttr(current, unit->IDA);
    if (!attr) break;
    if (LinkRelKind(attr->X1) != rkEmbedding) {
      derivedStep = i;
      derivedType = current;
      break;
    }
    // A step may name a type to continue in, and that type wins over the attribute's own, because
    // the next step's id is looked up there.
    current = unit->GetType ? decl.TypeByIDT(unit->GetType) : attr->AType;
  }
  // Reached with 0 when the path is empty, holds nothing but embeddings, or has a step that does
  // not resolve. The test stands before the first save, so a route that fails it writes nothing.
  if (derivedStep == 0) RaiseError("цель для построения производного FAR_RULE соединения не найдена");

  auto main = NewConnectionTo(Constructor, *Target, FuncKind, 2, 0);
  main->WholeArray = IsWholeArrayAddr(*Target, decl) ? 1 : 0;
  main->SetRoute(TMetaRoute::Clone(Route.get()));
  main->Save();
  // The source is known by the start socket of the main connection; the derived one saved below
  // never becomes StartSocket.
  StartSocket = TSocketAddr::Copy(*main->StartSocket);

  // The derived connection, inactive, feeds the first non-embedding step with the object that
  // step leads to: its route takes the step itself and reads that object (its SELF attribute) in
  // the step's value type, so that it looks its attributes up where they lie and gives a value
  // of the type the step's parameter takes.
  const TInterimMetaRouteUnit* step = Route->Path->Item(derivedStep);
  TElemAddr derivedTarget(derivedType->IDT, step->IDA, step->GetElement);
  auto derived = NewConnectionTo(Constructor, derivedTarget, fkCalc, 4, 2);
  auto route = std::make_unique<TMetaRoute>(IDA_SELF, 0, 0, 0);
  auto copy = std::make_unique<TInterimMetaRouteUnit>();
  // The step is copied because the new path takes ownership of its units, while Route keeps its
  // own.
  copy->Assign(*step);
  route->Path->Add(std::move(copy));
  derived->SetRoute(std::move(route));
  derived->Save();
}

// --- TGrouping ------------------------------------------------------------------------------

TGrouping::TGrouping(TMetaConstructor* constructor, bool load, std::unique_ptr<TSocketAddr> start)
    : TCustomSource(constructor, std::move(start)) {
  if (load && !IsNew) Reload();
}

// Finds the first live incoming socket of this function and parameter that applies to the target's
// element. A socket with element 0 serves the whole attribute: for target element 3, sockets with
// element 0 or 3 match and one with element 2 does not. Null when there is no target attribute or
// no match.
TSocket* TGrouping::ParamSocket(std::int32_t paramNo) const {
  TAttr* attr = TargetAttr();
  if (!attr) return nullptr;
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0))
    if (!socket->Deleted && socket->IsIn() && socket->FuncKind == FuncKind &&
        socket->ParamNo == paramNo && (socket->Element == 0 || socket->Element == Target->Element))
      return socket;
  return nullptr;
}

// Reverses BuildRoute: the route and context come from the start socket, the back condition from
// parameter 6 and the extra flag from parameter 9. A missing attribute or socket leaves the route
// concerned null.
void TGrouping::LoadFromMeta() {
  TCustomSource::LoadFromMeta();
  TSocket* socket = Socket();
  TType* type = GetType();
  Route = socket->GetA && socket->GetS ? RouteOfSocket(type, socket->GetA->IDA, socket->GetS->IDS)
                                       : nullptr;
  ContextRoute = socket->GetCtxA && socket->GetCtxS
                     ? RouteOfSocket(type, socket->GetCtxA->IDA, socket->GetCtxS->IDS)
                     : nullptr;
  BackRoute.reset();
  TSocket* back = ParamSocket(6);
  if (!back) {
    // No socket on parameter 6 means constant true, since BuildRoute writes nothing for that case.
    // The two places must keep agreeing on this default.
    BackIsConstant = true;
    BackConstant = true;
  } else if (back->IsConstant()) {
    BackIsConstant = true;
    std::vector<std::string> params = FunctionalParams(back->SrcFunc.get());
    // A constant without parameters, or with a text other than the true text, counts as false.
    BackConstant = !params.empty() && params[0] == kLogicTrueText;
  } else {
    BackIsConstant = false;
    BackRoute = back->GetA && back->GetS ? RouteOfSocket(type, back->GetA->IDA, back->GetS->IDS)
                                         : nullptr;
  }
  // The presence of the socket decides; its stored value is not read.
  ConstTrueParam9 = ParamSocket(9) != nullptr;
}

// Saves the main connection on parameter 5, then the back condition on parameter 6, the
// connections that fill a created group object, and the constant on parameter 9. Route has to end
// in an attribute that resolves, because that attribute decides whether a context applies.
void TGrouping::BuildRoute() {
  if (!IsNew) RaiseError("пока модификация не допустима");
  if (!Route) RaiseError("Источник значения(ий) не задан");
  TDeclaration& decl = Declaration();
  TAttr* groupAttr = nullptr;
  TType* groupType = RouteEndType(GetType(), Route.get(), &groupAttr);
  if (!groupAttr) RaiseError("Источник значения(ий) не задан");

  auto main = NewConnectionTo(Constructor, *Target, FuncKind, 5, 1);
  main->WholeArray = IsWholeArrayAddr(*Target, decl) ? 1 : 0;
  auto route = TMetaRoute::Clone(Route.get());
  // A context picks a group out of a list, so it is attached to the main connection for a list
  // alone. For a single group attribute a ContextRoute that was set is left out.
  if (groupAttr->IsList()) {
    route->Last->OutFunc = OutFuncIndexOf(kKeyOutFuncFAR);
    if (ContextRoute) {
      auto context = TMetaRoute::Clone(ContextRoute.get());
      TAttr* contextAttr = nullptr;
      RouteEndType(GetType(), context.get(), &contextAttr);
      // A context ending in an array with no element chosen is flagged to take the array as a
      // whole. The clone is changed, so the caller's ContextRoute stays as it was.
      if (context->Last->Element == 0 && contextAttr && contextAttr->IsArray())
        context->Last->ArrayFlag = 1;
      main->SetTargetParamRoute(std::move(context));
    }
  }
  main->SetRoute(std::move(route));
  main->Save();
  StartSocket = TSocketAddr::Copy(*main->StartSocket);

  if (!BackIsConstant) {
    auto back = NewConnectionTo(Constructor, *Target, FuncKind, 6, 0);
    back->SetRoute(TMetaRoute::Clone(BackRoute.get()));
    back->Save();
  } else if (!BackConstant) {
    // Constant true is left unwritten, because loading reads a missing parameter 6 as true.
    SaveConstant(Constructor, *Target, FuncKind, 6, kLogicFalseText);
  }
  // Constant false is the one case that skips the back connections. Constant true builds them, and
  // so does a condition read along a route, since its value is not known while building.
  if (!(BackIsConstant && !BackConstant)) BuildBackConnections(groupType, groupAttr->IDA);
  if (ConstTrueParam9) SaveConstant(Constructor, *Target, FuncKind, 9, kLogicTrueText);
}

namespace {

// The first step of a back route, taken from a group object: to the objects whose target
// attribute refers to it, through that attribute's opposite end, landing in the target type; the
// way back is the target attribute itself at the target's element.
std::unique_ptr<TInterimMetaRouteUnit> TargetUnit(TType* groupObjectType, TType* targetType,
                                                  const TAttr* target, std::int32_t element) {
  TAttr* opposite = OppositeAttrOf(targetType, target->IDA);
  // The opposite attribute is found on the target's type but looked up again by its id in the
  // group object's type, which may hold its own copy of it.
  TAttr* step = opposite ? SortingLiveAttr(groupObjectType, opposite->IDA) : nullptr;
  if (!step) RaiseError("Оппозитный атрибут не получен");
  // The jump is 0 when the step already leads to the target type; otherwise it names the target
  // type, so that the next step's id is looked up in the right type.
  const std::int32_t jump = step->AType != targetType ? targetType->IDT : 0;
  return std::make_unique<TInterimMetaRouteUnit>(step->IDA, 0, jump, element, 0, jump, 0);
}

// The more derived of two types of one family; nil when neither descends from the other.
TType* MoreDerived(TType* a, TType* b) {
  if (!a || !b) return nullptr;
  if (a->ISA(b)) return a;
  return b->ISA(a) ? b : nullptr;
}

}  // namespace

// Fills a group object with up to two connections: its link to the group holder, then its key when
// the list is sorted by one and a context supplies it. Both routes start with TargetUnit, from the
// group object to an object that refers to it.
void TGrouping::BuildBackConnections(TType* groupType, std::int32_t groupIDA) {
  TDeclaration& decl = Declaration();
  // Saving a connection may give a type its own copy of an inherited attribute: attributes are
  // looked up again after every save.
  TType* targetType = GetType();
  TAttr* target = TargetAttr();
  TAttr* groupAttr = SortingLiveAttr(groupType, groupIDA);
  if (!target || !groupAttr) RaiseError("цель источника не задана");
  TAttr* opposite = OppositeAttrOf(groupType, groupAttr->IDA);
  if (!opposite) RaiseError("Оппозитный атрибут не получен");
  // A group object is made of the more derived of the two value types, so that it fits both the
  // target and the group list.
  TType* objectType = MoreDerived(target->ValueType(), groupAttr->ValueType());
  if (!objectType) RaiseError("типы значений цели и группы не связаны наследованием");
  TAttr* holderLink = SortingLiveAttr(objectType, opposite->IDA);
  if (!holderLink) RaiseError("Оппозитный атрибут не получен");

  // The key of a group list is the key of its sorting.
  std::unique_ptr<TSorting> sorting;
  // Stays null when the group is not a sorting, or when the sorting has a filter but no key; the
  // key part further down is then skipped.
  TAttr* keyAttr = nullptr;
  if (groupAttr->IsList() && LinkRole(groupAttr->X1) == lrSorting) {
    auto address = std::make_unique<TAttrAddr>(groupType->IDT, groupAttr->IDA);
    sorting = std::make_unique<TSorting>(Constructor, true, std::move(address));
    if (sorting->KeyRoute) sorting->TargetType(&keyAttr);
  }
  // True when the list is sorted by the very link that points back to the holder. The first
  // connection then supplies the key as well, and the second one is not built.
  const bool keyIsReference = keyAttr && keyAttr->IDA == opposite->IDA && keyAttr->IsSingle() &&
                              LinkRole(keyAttr->X1) == lrRelationEnd;

  // The group object's link to the group holder, read from an object that refers to it along
  // Route's embedding steps up to the first step of another kind.
  auto route = std::make_unique<TMetaRoute>();
  route->Path->Add(TargetUnit(objectType, targetType, target, Target->Element));
  TType* current = targetType;
  bool found = false;
  // Copies embedding steps and ends the new route at the first other step. For a Route through an
  // embedding A and then a reference B, the result is the target unit, then A, with B as the end:
  // the holder is what B refers to, so B itself is read and not passed through.
  for (int i = 1; i <= Route->Path->Count() && !found; ++i) {
    const TInterimMetaRouteUnit* step = Route->Path->Item(i);
    TAttr* attr = SortingLiveAttr(current, step->IDA);
    if (!attr) RaiseErrorFmt("атрибут маршрута не найден: %d.%d", {current->IDT, step->IDA});
    if (LinkRelKind(attr->X1) != rkEmbedding) {
      route->Last->IDA = step->IDA;
      route->Last->Element = step->GetElement;
      route->Last->ArrayFlag = step->GetArrayFlag;
      found = true;
      break;
    }
    auto copy = std::make_unique<TInterimMetaRouteUnit>();
    copy->Assign(*step);
    route->Path->Add(std::move(copy));
    current = step->GetType ? decl.TypeByIDT(step->GetType) : attr->AType;
    if (!current) RaiseErrorFmt("атрибут маршрута не найден: %d.%d", {step->GetType, step->IDA});
  }
  // An empty path, or one made up of embeddings, gives no attribute that refers to the holder, so
  // there is nothing to fill the link from.
  if (!found) RaiseError("источник значения для Back соединения не найден");
  TElemAddr linkTarget(objectType->IDT, holderLink->IDA, 0);
  auto first = NewConnectionTo(Constructor, linkTarget, fkCalc, 3, 0);
  first->WholeArray = holderLink->IsArray() ? 1 : 0;
  // When the link is also the sorting key, both ends are switched to the whole array, and the
  // element taken from the step is dropped because the two settings exclude each other here.
  if (keyIsReference) {
    first->WholeArray = 1;
    route->Last->ArrayFlag = 1;
    route->Last->Element = 0;
  }
  first->SetRoute(std::move(route));
  first->Save();
  target = TargetAttr();
  groupAttr = SortingLiveAttr(groupType, groupIDA);

  // The group object's key, read along the context from an object that refers to it. A group
  // list without a keyed sorting, or a grouping without context, gives the object no key.
  if (keyIsReference || !groupAttr->IsList() || !keyAttr || !ContextRoute) return;
  // The key must lie directly on the list's objects. A key behind further steps belongs to another
  // object and could not be filled by addressing an attribute of the group object.
  if (sorting->KeyRoute->Path->Count() != 0)
    RaiseError("Группировка с автосозданием не может быть построена: ключ сортировки группы "
               "задан маршрутом, а не атрибутом");
  const std::int32_t keyIDA = sorting->KeyRoute->Last->IDA;
  const std::int32_t keyElement = sorting->KeyRoute->Last->Element;
  TAttr* key = SortingLiveAttr(objectType, keyIDA);
  if (!key) RaiseErrorFmt("атрибут маршрута не найден: %d.%d", {objectType->IDT, keyIDA});
  // A reference key is fed through parameter 3, like the holder link. Another key needs the back
  // function and is fed through its parameter 1: a key without a function gets it here, a key that
  // has it keeps it, and a key with a different function is refused rather than overwritten.
  std::int32_t paramNo = 3;
  if (LinkRole(key->X1) != lrRelationEnd) {
    const std::string calc = FunctionalKey(key->CalcFunc.get());
    if (!calc.empty() && calc != kKeyInFuncAtomBack)
      RaiseError(
          "Группировка с автосозданием не может быть построена: целевой ключ - вычисляемый "
          "атрибут. Варианты: снимите функционал / постройте группировку без автосоздания / "
          "измените схему метаданных");
    if (calc.empty()) Constructor->SetAttrFunc(objectType->IDT, keyIDA, fkCalc, kKeyInFuncAtomBack);
    paramNo = 1;
    // Setting the function may have given the type its own copy of the attribute, so the key is
    // looked up again before it is used below.
    key = SortingLiveAttr(objectType, keyIDA);
  }
  // The context route is written from the target's type, while this connection starts at the group
  // object. Putting the target unit in front bridges the two; the work is done on a clone, so
  // ContextRoute itself stays unchanged.
  auto keyRoute = TMetaRoute::Clone(ContextRoute.get());
  keyRoute->TransportCount = 0;
  keyRoute->Path->InsertFirst(TargetUnit(objectType, targetType, target, Target->Element));
  auto second = NewConnectionTo(Constructor, TElemAddr(objectType->IDT, keyIDA, keyElement),
                                fkCalc, paramNo, 0);
  second->WholeArray = key->IsArray() && keyElement == 0 ? 1 : 0;
  second->SetRoute(std::move(keyRoute));
  second->Save();
}

TGroupingVersion_Zero::TGroupingVersion_Zero(TMetaConstructor* constructor, bool load,
                                             std::unique_ptr<TSocketAddr> start)
    : TGrouping(constructor, false, std::move(start)) {
  // Loading is held back from the base constructor by passing false there: a virtual call made
  // during base construction would reach TGrouping's LoadFromMeta and miss the override below.
  if (load && !IsNew) Reload();
}

// Takes the context from the socket on parameter 7 when it is complete; otherwise the context
// found by the base class stays.
void TGroupingVersion_Zero::LoadFromMeta() {
  TGrouping::LoadFromMeta();
  TSocket* context = ParamSocket(7);
  if (context && context->GetA && context->GetS)
    ContextRoute = RouteOfSocket(GetType(), context->GetA->IDA, context->GetS->IDS);
}

// Such groupings can be loaded but not built.
void TGroupingVersion_Zero::BuildRoute() {
  RaiseError("старая версия, создание не поддерживается");
}

// --- TSorting -------------------------------------------------------------------------------

TSorting::TSorting(TMetaConstructor* constructor, bool load, std::unique_ptr<TAttrAddr> sortingAddr)
    : TVirtualMeta(constructor, sortingAddr == nullptr), SortingAddr(std::move(sortingAddr)) {
  // The null test that marks the entity as new runs before SortingAddr takes the pointer, since a
  // base class is initialised ahead of the members.
  if (load && !IsNew) Reload();
}

// The result is not ready to save: Validate also wants a KeyRoute or a FilterRoute, which the
// caller sets afterwards.
std::unique_ptr<TSorting> TSorting::CreateNew(TMetaConstructor* constructor,
                                              std::unique_ptr<TAttrAddr> baseAddr) {
  auto sorting = std::make_unique<TSorting>(constructor, false, nullptr);
  sorting->BaseAddr = std::move(baseAddr);
  return sorting;
}

// Walks KeyRoute from the type of the base list's objects and returns the type where it ends, with
// the key attribute in attr. The base is resolved again on every call, so no pointer is kept
// across saves.
TType* TSorting::TargetType(TAttr** attr) const {
  TAttr* base = BaseAddr ? BaseAddr->ResolveAttr(Declaration()) : nullptr;
  return RouteEndType(base ? base->AType : nullptr, KeyRoute.get(), attr);
}

TType* TSorting::FilterTarget(TAttr** attr) const {
  TAttr* base = BaseAddr ? BaseAddr->ResolveAttr(Declaration()) : nullptr;
  return RouteEndType(base ? base->AType : nullptr, FilterRoute.get(), attr);
}

// Null when the key route does not end in a type and an attribute. Otherwise the caller owns a
// separately loaded entity, and edits to it do not touch this sorting.
std::unique_ptr<TVAttr> TSorting::KeyAttrEntity() const {
  TAttr* key = nullptr;
  TType* type = TargetType(&key);
  if (!type || !key) return nullptr;
  return std::make_unique<TVAttr>(Constructor, true,
                                  std::make_unique<TAttrAddr>(type->IDT, key->IDA));
}

// Finds the base list, then follows the sorting's main incoming socket back two sockets. The last
// one holds both routes that WriteToMeta attached: the key in its get context, the filter in its
// set context.
void TSorting::LoadFromMeta() {
  TDeclaration& decl = Declaration();
  TType* type = SortingAddr->ResolveType(decl);
  TAttr* sorting = SortingAddr->ResolveAttr(decl);
  if (!type || !sorting) RaiseError("атрибут сортировки не найден");
  KeyRoute.reset();
  FilterRoute.reset();
  KeyUnique = sorting->HasOption(aoKeyUnique);
  Name = sorting->Name;
  BaseAddr = std::make_unique<TAttrAddr>(type->IDT, SortingBaseIDA(type, sorting));
  TSocket* target = nullptr;
  while (sorting->NextSocket(target, 0))
    if (!target->Deleted && target->IsMain() && target->IsIn()) break;
  TSocket* get = target ? target->GetS : nullptr;
  TSocket* final = get ? get->GetS : nullptr;
  // A sorting without the full chain still loads its name, uniqueness and base; both routes stay
  // null.
  if (!final) return;
  TAttr* base = BaseAddr->ResolveAttr(decl);
  // Routes are written from the type of the list's objects, so a value type given on the step goes
  // before the base attribute's own type.
  TType* listType = base ? (get->ValueType ? get->ValueType : base->AType) : nullptr;
  if (final->GetCtxA && final->GetCtxS)
    KeyRoute = RouteOfSocket(listType, final->GetCtxA->IDA, final->GetCtxS->IDS);
  if (final->SetCtxA && final->SetCtxS)
    FilterRoute = RouteOfSocket(listType, final->SetCtxA->IDA, final->SetCtxS->IDS);
  Element = get->Element;
}

// The base must be a relation end and a list. A filter without a key is enough, which gives a list
// that is filtered but not ordered.
void TSorting::Validate() {
  TAttr* base = BaseAddr ? BaseAddr->ResolveAttr(Declaration()) : nullptr;
  if (!base || !LinkIsRelationEnd(base->X1))
    RaiseError("сортировка строится только относительно базового атрибута отношения");
  if (!base->IsList()) RaiseError("в качестве базового атрибута должен быть выбран список");
  if (!KeyRoute && !FilterRoute) RaiseError("ключ или блокиратор должен быть указан");
}

// For an existing sorting this saves the name, the uniqueness and zeroed triggers; changed routes
// are not written. A new one becomes a copy of the base attribute's record with the sorting role,
// plus a connection that fills it from the base list.
void TSorting::WriteToMeta() {
  TDeclaration& decl = Declaration();
  TMetaStructAlteration& alt = Alteration();
  TType* baseType = BaseAddr->ResolveType(decl);
  TAttr* base = BaseAddr->ResolveAttr(decl);
  TAttr* keyAttr = nullptr;
  TAttr* filterAttr = nullptr;
  TargetType(&keyAttr);
  FilterTarget(&filterAttr);
  // A name is made up only when none was given. A key shown as Date and a filter shown as Closed
  // give "sort_by_Date/filter_by_Closed"; a filter alone gives "filter_by_Closed".
  if (Name.empty()) {
    if (KeyRoute && keyAttr) Name = "sort_by_" + keyAttr->GetDisplayName();
    if (FilterRoute && filterAttr)
      Name += (Name.empty() ? "" : "/") + std::string("filter_by_") + filterAttr->GetDisplayName();
  }
  if (!IsNew) {
    TVAttr attr(Constructor, true, std::unique_ptr<TAttrAddr>(MakeAttrAddrFrom(*SortingAddr)));
    attr.Props->Name = Name;
    attr.Props->KeyUnique = KeyUnique ? 1 : 0;
    attr.Props->DelTrigger = attr.Props->RstrDelTrgr = attr.Props->RstrLackTrgr = 0;
    attr.Save();
    return;
  }
  // What is created up to EndConglomerate forms one group, which DeleteFromMeta later removes as a
  // whole. The catch block closes it too, so a failed save does not leave it open for later
  // changes.
  alt.BeginConglomerate(0);
  try {
    if (!base->IsList()) RaiseError("базовый атрибут должен быть списком");
    auto attr = std::make_unique<TVAttr>(Constructor, false, nullptr);
    attr->SetOwnerType(TTypeAddr::CreateForIDT(baseType->IDT));
    attr->Props->ReadFrom(*base);
    // The record was copied from the base list, so its number and GUID are cleared to keep the new
    // attribute from claiming the base's identity.
    attr->Props->Number = 0;
    attr->Props->GUID.clear();
    attr->SetRole(lrSorting);
    attr->Props->Name = Name;
    if (KeyRoute && keyAttr) {
      attr->Props->KeyUnique = KeyUnique ? 1 : 0;
      attr->Props->KeyType = TTypeAddr::CreateForIDT(TDeclEntity::GetID(keyAttr->AType));
      attr->Props->KeyComplex = keyAttr->IsInterval() ? 1 : 0;
      attr->Props->KeyEtn = keyAttr->Exactness;
    } else {
      // The copied record may carry a key type from the base, which must not stay on a sorting
      // that has no key.
      attr->Props->KeyType.reset();
    }
    attr->Props->DelTrigger = attr->Props->RstrDelTrgr = attr->Props->RstrLackTrgr = 0;
    attr->Save();
    SortingAddr = std::make_unique<TAttrAddr>(baseType->IDT, attr->Addr->IDA);
    TAttr* sorting = attr->GetAttr();

    // An element makes sense for an array base alone. The flag for the whole array needs element 0
    // and one of the four relation kinds: an embedding gets 1 with element 0, but 0 with element
    // 2.
    std::int32_t element = base->IsArray() ? Element : 0;
    std::uint8_t kind = LinkRelKind(base->X1);
    bool flag = element == 0 && (kind == rkEmbedding || kind == rkChaotic ||
                                 kind == rkEnumeration || kind == rkTransfer);
    TType* listType = base->ValueType();
    auto route = std::make_unique<TMetaRoute>(IDA_SELF, 0, OutFuncIndexOf(kKeyOutFuncKeyLocker), 0);
    // The way back lies in the list's value type, found from the base list's relation.
    route->Path->AddStep(base->IDA, 0, 0, element, flag ? 1 : 0,
                         listType != base->AType ? TDeclEntity::GetID(listType) : 0, element);
    TElemAddr target(baseType->IDT, sorting->IDA, 0);
    // The parameter number depends on the function the saved sorting ended up with, so it is read
    // from the attribute after the save and not from the record.
    auto connection = NewConnectionTo(
        Constructor, target, fkCalc,
        FunctionalKey(sorting->CalcFunc.get()) == kKeyInFuncDirect ? 7 : 1, 0);
    connection->SetRoute(std::move(route));
    connection->SetSourceParamRoute(TMetaRoute::Clone(KeyRoute.get()));
    connection->SetExtraRoute(TMetaRoute::Clone(FilterRoute.get()));
    connection->Save();
  } catch (...) {
    alt.EndConglomerate();
    throw;
  }
  alt.EndConglomerate();
  // The base list's value domains carry over to the new sorting.
  TAttr* sorting = SortingAddr->ResolveAttr(decl);
  // Saves a second time only if the allowed or the forbidden types differ from those of the base
  // list.
  if (base && sorting &&
      (!base->VTL_LEGAL.SameSet(sorting->VTL_LEGAL) ||
       !base->VTL_TABOO.SameSet(sorting->VTL_TABOO))) {
    TVAttr attr(Constructor, true, std::make_unique<TAttrAddr>(SortingAddr->IDT, SortingAddr->IDA));
    attr.Props->Legal->SetFromTypeList(&base->VTL_LEGAL);
    attr.Props->Taboo->SetFromTypeList(&base->VTL_TABOO);
    attr.Save();
  }
}

void TSorting::DeleteFromMeta() {
  TDeclaration& decl = Declaration();
  TType* type = SortingAddr ? SortingAddr->ResolveType(decl) : nullptr;
  TAttr* sorting = SortingAddr ? SortingAddr->ResolveAttr(decl) : nullptr;
  if (!type || !sorting) RaiseError("атрибут сортировки не найден");
  // The attribute and everything built with it share one conglomerate.
  std::int32_t cid = sorting->CID;
  Alteration().DeleteAttr(type, SortingAddr->IDA);
  if (cid != 0) Alteration().DeleteConglomerate(cid);
}

// --- Route text -----------------------------------------------------------------------------

std::string GetMetaRouteText(TType* start, const TMetaRoute* route) {
  // A null route gives "[nil]". Otherwise the separator stands before each step and before the
  // end: a step Owner with id 12 and the end Name give "  «-  Owner[ida=12]  «-  Name".
  if (!route) return "[nil]";
  const std::string separator = "  «-  ";
  std::string text;
  TType* current = start;
  const TDeclaration* decl = start ? start->Declaration : nullptr;
  auto typeOf = [&](std::int32_t idt) -> TType* {
    return decl && decl->Types->HasIDT(idt) ? decl->TypeByIDT(idt) : nullptr;
  };
  for (int i = 1; i <= route->Path->Count(); ++i) {
    const TInterimMetaRouteUnit* unit = route->Path->Item(i);
    // An attribute that does not resolve is printed with an empty name and its id, and the walk
    // goes on, so a broken route can still be shown.
    TAttr* attr = SortingLiveAttr(current, unit->IDA);
    std::string name = attr ? attr->GetDisplayName() : std::string();
    if (attr && attr->Deleted) name += "(DELETED)";
    if (attr && attr->IsList()) name += "(список)";
    std::string unitText = plat::Format("%s[ida=%d]", {name, unit->IDA});
    if (unit->GetElement != 0) unitText += plat::Format("[g%d]", {unit->GetElement});
    if (unit->SetElement != 0) unitText += plat::Format("[s%d]", {unit->SetElement});
    if (unit->GetArrayFlag) unitText += "(GPA)";
    if (unit->SetArrayFlag) unitText += "(SPA)";
    TType* getType = typeOf(unit->GetType);
    // A type is printed only where it changes the course: the get type when it differs from the
    // attribute's own, the set type when it differs from the type the step starts in.
    if (getType && (!attr || getType != attr->AType))
      unitText += plat::Format("[get mst переход на ... %s]", {getType->Name});
    TType* setType = typeOf(unit->SetType);
    if (setType && setType != current)
      unitText += plat::Format("[set mst переход на ... %s]", {setType->Name});
    text += separator + unitText;
    // After an unresolved step without a get type the current type is null, so later names stay
    // empty until a step names a type again.
    current = getType ? getType : attr ? attr->AType : nullptr;
  }
  TAttr* last = SortingLiveAttr(current, route->Last->IDA);
  std::string lastText = last ? last->GetDisplayName() : std::string();
  if (route->Last->Element != 0 && last)
    lastText += plat::Format("[%s]", {last->GetElementName(route->Last->Element)});
  if (route->Last->ArrayFlag) lastText += "(PA)";
  // The equality functions and the one used by sortings are left out of the text; another
  // function's key is added in brackets.
  std::string key = OutFuncKeyOf(route->Last->OutFunc);
  if (!key.empty() && key != EqualityOutFuncKeyOf(true) && key != EqualityOutFuncKeyOf(false) &&
      key != kKeyOutFuncKeyLocker)
    lastText += "(" + key + ")";
  return text + separator + lastText;
}

}  // namespace kr
