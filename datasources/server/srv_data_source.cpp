/*
 * Resolves which list of which object a data source shows, opens that list, filters its entries
 * and keeps the window of rows around the current object. ResolveList finds the owner and the
 * paths, ReadListValue keeps them until ResetList, and OpenList reads the list into FList, whose
 * single cursor the seeks, walks and filter checks share until CloseList. The move methods set the
 * current object, its row index and the scroll map; the next BuildWindow turns these into rows.
 * Changes of settings, links or the current object drop the caches that depend on them.
 */
#include "datasources/server/srv_data_source.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "data/actions/om_actions.h"
#include "data/engine/data_engine.h"
#include "data/engine/modify_notes.h"
#include "data/engine/tuple_reader.h"
#include "data/facade/om_global.h"
#include "data/values/atom_class_hook.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/values/list_values.h"
#include "data/values/value_tree.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/base/ds_links.h"
#include "datasources/base/ds_sorting.h"
#include "datasources/server/object_search.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/route.h"
#include "runtime/base/om_value.h"
#include "runtime/omui/attr_path.h"
#include "runtime/scenario/sc_var_list.h"
#include "runtime/server/server_script.h"
#include "runtime/session/server_session.h"
#include "data/session/session_rights.h"
#include "script/core/script_budget.h"
#include "script/core/func_get_params.h"
#include "script/core/script_context.h"
#include "script/core/script_values.h"
#include "script/core/typed_decl.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"

namespace kr {

using TSrvAddrs = std::vector<std::unique_ptr<TOMDObjAddr>>;

namespace {

std::unique_ptr<TOMDObjAddr> SrvCopyAddr(const TOMDObjAddr& address) {
  auto copy = std::make_unique<TOMDObjAddr>();
  copy->CopyFrom(address);
  return copy;
}

// Compare reports equality as 1, not as 0. A nil element equals nothing.
bool SrvSameObject(const TAtomValue* element, const TOMDObjAddr& address) {
  return element && TAtomValue::Compare(element, &address.DataAddr()) == 1;
}

// The comparison code with its operands swapped.
std::int32_t SrvMirror(std::int32_t code) {
  // Only the four order comparisons change when the operands swap: "5 < Key" reads as "Key > 5",
  // so afcLess becomes afcMore. NarrowRange needs this when the sort key is the right operand.
  switch (code) {
    case afcMore: return afcLess;
    case afcLess: return afcMore;
    case afcMoreEqual: return afcLessEqual;
    case afcLessEqual: return afcMoreEqual;
    default: return code;
  }
}

TType* SrvTypeOf(std::int32_t idt) {
  TDeclaration* decl = OMGlobal().Declaration();
  return decl ? decl->TypeByIDT(idt) : nullptr;
}

// Nil when the address holds a value of another kind; every caller here tests the result before
// using it.
TAtomDataAddr* SrvDataAddr(const TOMDObjAddr& address) {
  return dynamic_cast<TAtomDataAddr*>(&address.DataAddr());
}

// The facade attribute an attribute address ends at; nil when it names none.
TOMAttr* SrvAttrOf(const TOMAttrAddr* address) {
  return address && TOMAddr::IsValid(address) ? OMGlobal().AttrByAddr(*address) : nullptr;
}

bool SrvIsListAttr(TOMAttr* attr) { return attr && attr->Attr && attr->Attr->IsList(); }

}  // namespace

// The compiled script filter and the text it was compiled from.
struct TSrvDataSource::TScriptFilter {
  // Compared with the current setting at each check of an object; a different text forces a new
  // parse.
  std::string Text;
  // Declared first: the contexts' access records point at it.
  TCachedReader Reader;
  // Members are destroyed in reverse order: the script goes first, then the context it was parsed
  // in, and the reader that the contexts point at goes last.
  std::unique_ptr<TContext> Parse;
  TValueRef Script;
};

// The body runs before the members are destroyed, so the cancelling still finds the list, the
// selection and the caches of this class in place.
TSrvDataSource::~TSrvDataSource() { CancelOnDestroy(); }

// --- group -----------------------------------------------------------------------------------

void TDSSrvGroup::AddChanged(TCustomDataSource* source) {
  // A data source enters the list once, however many of its links or reads report it.
  if (source && !IsChanged(source)) InsertOrdered(FChanged, source);
}

bool TDSSrvGroup::IsChanged(const TCustomDataSource* source) const {
  return std::find(FChanged.begin(), FChanged.end(), source) != FChanged.end();
}

void TDSSrvGroup::DataSourceDestroyed(TCustomDataSource* source) {
  // The list holds bare pointers, so the entry has to go before the data source does; IsChanged
  // would otherwise compare with a dead address.
  std::erase(FChanged, source);
  TDSGroup::DataSourceDestroyed(source);
}

// --- the list --------------------------------------------------------------------------------

TSrvDataSource::TSrvDataSource() : FSelection(std::make_unique<TDSSelection>()) {}

// --- where the list comes from ---------------------------------------------------------------

TDSLink* TSrvDataSource::ChooseListLink() {
  // Three candidates in this order: the active link if its reference is a relation, the first
  // master link whose reference is a list, and a new link to the superclass object. The last two
  // become the active master link, so asking for the list can change the state of the data source.
  TDSLink* active = GetActiveMasterLink();
  if (active) {
    TOMAttr* reference = SrvAttrOf(active->GetMasterRefAddr());
    if (reference && reference->IsRelationIn()) return active;
  }
  TDSMasterLinkList& links = MasterLinks();
  for (int i = 0; i < links.Count(); ++i) {
    TDSLink* link = links.GetLink(i);
    if (link && SrvIsListAttr(SrvAttrOf(link->GetMasterRefAddr()))) {
      SetActiveMasterLink(link);
      return link;
    }
  }
  // A class related to the superclass lists its objects in the superclass object.
  const TOMTypeAddr* classAddr = GetClassAddr();
  TOMType* type = classAddr ? OMGlobal().TypeByAddr(*classAddr) : nullptr;
  TOMType* super = OMGlobal().TypeByIDT(30);
  TOMAttr* relation = type ? type->FindRelationTo(super) : nullptr;
  TOMAttr* opposite = relation ? relation->OppositeAttr() : nullptr;
  // Both ends of the relation are needed, one for each side of the new link. Without them there is
  // no list to show, and ResolveList turns the nil into an error.
  if (!opposite) return nullptr;
  TDSLink* link = CreateLink();
  // Remembered so that DropSuperLink removes exactly this link and NeedsServerLock does not count
  // it as a master.
  FSuperLink = link;
  link->SetMasterRefAddr(opposite->AttrAddr());
  link->SetSlaveRefAddr(relation->AttrAddr());
  link->SetMasterObject(TOMDObjAddr::CreateByID(kSuperObjectId));
  SetActiveMasterLink(link);
  return link;
}

void TSrvDataSource::DropSuperLink() {
  if (!FSuperLink) return;
  TDSLink* link = FSuperLink;
  // Cleared before the link is taken apart, so a nested call made by the steps below returns at
  // once.
  FSuperLink = nullptr;
  TDSLink* active = GetActiveMasterLink();
  // FListLink may be the link about to be removed, so the resolved list is forgotten while the
  // link still exists.
  if (GetIsList()) ResetList();
  if (FReaderLink == link) FReadersStale = true;
  MasterLinks().Remove(link);
  // The active link was read before the removal. It is set again unless it was the removed one, in
  // which case no link stays active.
  SetActiveMasterLink(active == link ? nullptr : active);
}

TSrvDataSource::TListParts TSrvDataSource::ResolveList(const TOMAttrAddr* sortAttr, int wanted) {
  TListParts parts;
  TDSLink* link = ChooseListLink();
  if (!link) RaiseError("Не удалось получить список объектов");
  if (wanted & kPartLink) parts.Link = link;
  TOMDObjAddr* owner = link->GetMasterObject();
  // Without a valid master object only the link is reported. ReadListValue then has no owner and
  // answers nil, which is an empty window and not an error; a missing link or a reference that
  // names no typed attribute raises.
  if (!TOMAddr::IsValid(owner)) return parts;
  const TOMAttrAddr* reference = link->GetMasterRefAddr();
  TOMAttr* listAttr = SrvAttrOf(reference);
  if (!listAttr || !listAttr->ValueType) RaiseError("Не удалось получить список объектов");
  const TOMAttrAddr* filterKey = SortingProps().FilterKey();
  std::unique_ptr<TOMAttrAddr> listPath;
  if (TOMAddr::IsValid(sortAttr) || TOMAddr::IsValid(filterKey)) {
    TOMAttr* key = SrvAttrOf(sortAttr);
    TOMAttr* filter = SrvAttrOf(filterKey);
    TMetaConstructor* constructor = OMGlobal().Constructor();
    // The sorting is asked for with the filter key and the sort key together; one of them may be
    // nil when only the other is set.
    TAttr* sorting = constructor ? constructor->FindOrCreateSorting(listAttr->Owner.Type, listAttr->Attr,
                                                                    filter ? filter->Attr : nullptr,
                                                                    key ? key->Attr : nullptr)
                                 : nullptr;
    if (sorting) {
      // The sorting is reached through the same owner as the list, so the reference is copied and
      // only its attribute and element are exchanged.
      listPath = CloneOMAddr(reference);
      listPath->IDA = TDeclEntity::GetID(sorting);
      listPath->Elem = 0;
      if (wanted & kPartOrderAddr) parts.OrderAddr = CloneOMAddr(listPath.get());
    }
  }
  // A sort order that cannot be had is given up and the plain list is used. A filter key cannot be
  // given up in the same way, since the plain list would show objects the filter leaves out, so
  // that case raises.
  if (!listPath) {
    if (TOMAddr::IsValid(filterKey)) {
      TOMAttr* filter = SrvAttrOf(filterKey);
      RaiseErrorFmt("Не удалось получить список с заданным фильтром по \"%s\"",
                    {filter ? filter->GetDisplayText() : std::string()});
    }
    listPath = CloneOMAddr(reference);
  }
  // The order path: the key of the list (or of its sorting) on the element class.
  std::unique_ptr<TOMAttrAddr> orderPath;
  TMetaConstructor* constructor = OMGlobal().Constructor();
  TOMAttr* read = SrvAttrOf(listPath.get());
  if (constructor && read && read->Attr && read->Attr->KeyType) {
    std::int32_t element = 0;
    const std::int32_t ida = constructor->SortingBaseID(read->Owner.Type, read->ID, element);
    // An id of 0 means that the list has no key attribute to order by, and the order path stays
    // nil.
    if (ida != 0) orderPath = std::make_unique<TOMAttrAddr>(listAttr->ValueType->ID, ida, element);
  }
  // The address of the sorting goes first; only without one does the key's own address take its
  // place. The copy has to be made before orderPath is moved out on the next step.
  if ((wanted & kPartOrderAddr) && !parts.OrderAddr && orderPath) parts.OrderAddr = CloneOMAddr(orderPath.get());
  if (wanted & kPartOrderPath) parts.OrderPath = std::move(orderPath);
  if (wanted & kPartListPath) parts.ListPath = std::move(listPath);
  if (wanted & kPartOwner) parts.Owner = SrvCopyAddr(*owner);
  return parts;
}

// Scripts, unbound variables and a running modification need the lock whatever the list is. A list
// by itself needs it only when it is sorted or filtered by key, and then only while unresolved or
// dependent on a master.
bool TSrvDataSource::NeedsServerLock() {
  if (!GetScriptFilter().empty()) return true;
  for (int i = 0; i < Contexts().Count(); ++i) {
    const TAttrSelectionContext* context = Contexts().GetContext(i);
    if (context && !context->Script().empty()) return true;
  }
  if (!FVarsBound && Vars().GetCount() > 0) return true;
  if (FModifyType != dmtNone) return true;
  if (!GetIsList()) return false;
  const bool sorted =
      TOMAddr::IsValid(GetSortAttr()) || TOMAddr::IsValid(SortingProps().FilterKey());
  // The link to the superclass object is not a master: with it alone the test is 1 > 1 and fails,
  // with one real master beside it 2 > 1 holds.
  const bool slave = MasterLinks().Count() > (FSuperLink ? 1 : 0);
  return sorted && (!FResolved || slave);
}

const TDSSortingProps& TSrvDataSource::SortingProps() {
  if (!FSortingProps) {
    FSortingProps = std::make_unique<TDSSortingProps>();
    try {
      FSortingProps->ReadFromRecord(FieldOfKind(dsf::SortingProps, kCellTree));
    } catch (const std::exception&) {
      // Settings that cannot be read count as none. The cleared object stays cached, so the
      // reading is not tried again until ParamChanged drops it.
      FSortingProps->Clear();
    }
  }
  return *FSortingProps;
}

std::unique_ptr<TListVal> TSrvDataSource::ReadListValue() {
  // FResolved is set only after all parts are stored; if ResolveList raises, it stays false and
  // the next read resolves again.
  if (!FResolved) {
    TListParts parts = ResolveList(GetSortAttr(), kPartOwner | kPartListPath | kPartOrderPath |
                                                      kPartOrderAddr | kPartLink);
    FOwner = std::move(parts.Owner);
    FListPath = std::move(parts.ListPath);
    FOrderPath = std::move(parts.OrderPath);
    FOrderAddr = std::move(parts.OrderAddr);
    FListLink = parts.Link;
    FResolved = true;
    if (FOrderAddr) FSelection->SetOrderAttr(CloneOMAddr(FOrderAddr.get()));
  }
  // Nil is an ordinary answer here, for example for a master without a current object: OpenList
  // leaves FList nil and BuildWindow gives no rows.
  if (!FOwner || !FListPath || FOwner->ObjectID() == 0) return nullptr;
  TAtomDataAddr* ownerAddr = SrvDataAddr(*FOwner);
  if (!ownerAddr) return nullptr;
  std::unique_ptr<TStructVal> owner = TStructVal::CreateByAddr(*ownerAddr);
  std::unique_ptr<TAtomPath> path = PathAddrToAtomPath(*FListPath);
  std::unique_ptr<TCustomVal> value = ReadPathValue(*owner, *path, 0, nullptr, nullptr);
  auto* list = dynamic_cast<TListVal*>(value.get());
  if (!list) return nullptr;
  // Ownership is handed over only after the cast has succeeded; a value of another class is still
  // freed by its first owner on the return above.
  value.release();
  std::unique_ptr<TListVal> result(list);
  // A sorting the owner does not hold yet while its base list has objects is built before the
  // next read.
  TOMAttr* read = SrvAttrOf(FListPath.get());
  if (result->Count() == 0 && read && read->IsSorting()) {
    TMetaConstructor* constructor = OMGlobal().Constructor();
    TAttr* base = constructor ? constructor->BaseOfSorting(read->Owner.Type, read->ID) : nullptr;
    if (base) {
      std::unique_ptr<TOMAttrAddr> basePath = CloneOMAddr(FListPath.get());
      basePath->IDA = TDeclEntity::GetID(base);
      std::unique_ptr<TCustomVal> baseValue = ReadPathValue(*owner, *PathAddrToAtomPath(*basePath), 0, nullptr, nullptr);
      auto* baseList = dynamic_cast<TListVal*>(baseValue.get());
      if (baseList && baseList->Count() > 0) {
        // This read still returns the empty list. The pair waits for RunListRecalcs, and the group
        // is told that this data source has changed.
        FRecalcs.emplace_back(SrvCopyAddr(*FOwner), CloneOMAddr(FListPath.get()));
        if (auto* group = dynamic_cast<TDSSrvGroup*>(Group())) group->AddChanged(this);
      }
    }
  }
  return result;
}

void TSrvDataSource::RunListRecalcs() {
  if (FRecalcs.empty()) return;
  // One write block spans all queued pairs, and End(true) is reached only when each of them was
  // built.
  TWriteBlock block(GlobalTransactionEngine());
  while (!FRecalcs.empty()) {
    // The pair leaves the queue before it is tried: one that fails is not tried again by the next
    // call, while those behind it stay queued.
    auto pair = std::move(FRecalcs.front());
    FRecalcs.erase(FRecalcs.begin());
    TAtomDataAddr* owner = SrvDataAddr(*pair.first);
    std::unique_ptr<TAtomPath> path = PathAddrToAtomPath(*pair.second);
    if (!owner || !path || !QRecalcValue(*owner, *path)) RaiseError("Список не удалось построить");
  }
  block.End(true);
}

// Keeps one loaded object for the class, element and formula checks that ask about the same
// candidate in turn. The pointer belongs to the cache and is good only until another object is
// loaded or the list is closed.
TStructVal* TSrvDataSource::LoadObject(const TOMDObjAddr& object) {
  TAtomDataAddr* address = SrvDataAddr(object);
  if (!address || address->GetObjectID() == 0) return nullptr;
  TSessionContext* session = CurrentSessionContext();
  TState2* state = session ? session->GetOpenState() : nullptr;
  const std::int32_t version = state ? state->GetDBVersion() : 0;
  // The cached object serves only the same address in the same open state at the same database
  // version. Without an open state the test fails, so the object is read anew at each call.
  if (FLoaded && FLoaded->Addr && state && state == FLoadedState && version == FLoadedVersion &&
      TAtomDataAddr::SameObjectAddr(*address, FLoaded->Addr.get()))
    return FLoaded.get();
  FLoaded.reset();
  ++FLoads;
  FLoaded = TStructVal::CreateByAddr(*address);
  FLoadedState = state;
  FLoadedVersion = version;
  return FLoaded.get();
}

std::unique_ptr<TAtomValue> TSrvDataSource::ReadObjectValue(const TOMDObjAddr& object,
                                                            const TOMAttrAddr& attr,
                                                            std::int32_t funcID) {
  TStructVal* value = LoadObject(object);
  if (!value) return nullptr;
  std::unique_ptr<TAtomPath> path = PathAddrToAtomPath(attr);
  if (!path) return nullptr;
  std::unique_ptr<TCustomVal> read = ReadPathValue(*value, *path, funcID, nullptr, nullptr);
  auto* atom = dynamic_cast<TAtomVal*>(read.get());
  // The caller gets a copy of its own, since the value read dies with this call. Nil stands alike
  // for a missing object, a missing path and a value that is no atom.
  return atom && atom->GetAtom() ? TAtomValue::Copy(atom->GetAtom()) : nullptr;
}

TType* TSrvDataSource::ReadObjectClass(const TOMDObjAddr& object) {
  TStructVal* value = LoadObject(object);
  return value ? value->Type : nullptr;
}

bool TSrvDataSource::PassesScriptFilter(const TOMDObjAddr* object) {
  const std::string text = GetScriptFilter();
  if (text.empty()) return true;
  // A filter from the client runs as every client script does: with the user's rights, on the
  // budget of the request that reads the list (one for all the objects it filters).
  const TClientScriptScope scripts;
  if (!FScript || FScript->Text != text) {
    // Dropped before parsing: if the new text raises, no script is left, and the next call parses
    // again instead of running the old one.
    FScript.reset();
    auto compiled = std::make_unique<TScriptFilter>();
    compiled->Text = text;
    compiled->Parse = CreateScriptContext(nullptr, &compiled->Reader);
    TFunctionParser parser;
    compiled->Script.Reset(parser.Parse(compiled->Parse.get(), text));
    FScript = std::move(compiled);
  }
  // The script is compiled once, but each object gets fresh contexts, and the reader they share is
  // emptied so that nothing read for one candidate reaches the next.
  FScript->Reader.Clear();
  std::unique_ptr<TContext> context = CreateScriptContext(object, &FScript->Reader);
  std::unique_ptr<TContext> run = TContext::CreateChild(context.get());
  TValueRef result(RunScriptFunction(run.get(), FScript->Script.Get(), text));
  TValueAtomCustom* atom = AsAtomValue(result.Get());
  // A result that is not an atom value refuses the object.
  return atom && TAtomLogic::GetValue(dynamic_cast<const TAtomLogic*>(atom->GetAtom()));
}

TDSFilter* TSrvDataSource::ExtraFilter(int slot) {
  if (slot < 0 || slot >= static_cast<int>(FExtraFilters.size())) return nullptr;
  TDSFilter* filter = FExtraFilters[static_cast<std::size_t>(slot)].get();
  // A slot whose filter has no root counts as empty, so callers need not test the root themselves.
  return filter && filter->Root() ? filter : nullptr;
}

void TSrvDataSource::ReadExtraFilter(int slot) {
  // The slot number can come from a route, so it is bounded before the vector grows to hold it.
  if (slot < 0 || slot >= kMaxDSSlots) return;
  PConstCell record = nullptr;
  if (Record().ChildCount(dsf::ExtraFilters) > slot) {
    TMakerChildScope node(Record(), dsf::ExtraFilters);
    // Slots count from 0 and cells from 1: slot 0 reads cell 1.
    record = Record().CellAt(slot + 1);
    if (record && CellKind(record) != kCellTree) record = nullptr;
  }
  if (static_cast<int>(FExtraFilters.size()) <= slot) FExtraFilters.resize(static_cast<std::size_t>(slot) + 1);
  auto& filter = FExtraFilters[static_cast<std::size_t>(slot)];
  if (!record) {
    // An emptied slot stays in the vector, so the slots after it keep their numbers.
    filter.reset();
    return;
  }
  if (!filter) {
    filter = std::make_unique<TDSFilter>();
    if (const TOMTypeAddr* type = GetClassAddr())
      filter->SetContextClass(std::make_unique<TOMTypeAddr>(type->IDT));
    filter->SetVarList(&Vars());
    // The reader captures this data source, which holds because the filter is owned by it and goes
    // with it.
    filter->ValueReader = [this](TDataFormulaItem& item) { return ReadFormulaValue(item); };
  }
  filter->ReadFromRecord(record);
}

void TSrvDataSource::OpenList(bool position) {
  if (!GetIsList()) RaiseError("DS должен быть списковым");
  // Opens nest, and only the outermost one reads, positions and narrows. A nested OpenList(true)
  // therefore leaves the cursor where it is.
  if (FOpenCount == 0) {
    if (FList) RaiseError("Список уже открыт!");
    FDirection = GetInvertList() ? -1 : 1;
    FList = ReadListValue();
  }
  ++FOpenCount;
  if (FOpenCount != 1 || !FList) return;
  if (position) {
    try {
      // When neither the current object nor a neighbour is found, the cursor goes to the row shown
      // first: in a list of 10 that is index 0, or index 9 when the list is inverted.
      if (!PositionOnCurrent() && FList->Count() > 0)
        FList->SetPosition(FDirection == -1 ? FList->Count() - 1 : 0);
    } catch (const std::exception&) {
      // The list stays where it is.
    }
  }
  // Runs after the positioning, because it pulls the cursor into the range it finds; positioning
  // afterwards could leave the range again.
  NarrowRange();
  CheckIndexOnly();
}

void TSrvDataSource::CloseList() {
  if (!GetIsList()) RaiseError("DS должен быть списковым");
  if (FOpenCount == 0) RaiseError("Список не был открыт");
  if (--FOpenCount == 0) {
    FList.reset();
    FLoaded.reset();
    // The range and the switched-off comparisons belong together: NarrowRange made one from the
    // other, so both are undone here.
    if (FUserFilter && FUserFilter->Root())
      static_cast<TDataFormulaItem*>(FUserFilter->Root())->SetActive(true);
    FIndexOnly = false;
    FFilterFlags &= static_cast<std::uint8_t>(~kDSFilterRange);
  }
}

void TSrvDataSource::ResetList() {
  if (!GetIsList()) RaiseError("DS должен быть списковым");
  // Only the resolution is forgotten; an open FList stays as it is. The handlers of parameters,
  // links and the current object therefore call this only while the list is closed.
  FResolved = false;
  FOwner.reset();
  FListPath.reset();
  FOrderPath.reset();
  FOrderAddr.reset();
  FListLink = nullptr;
  // The class and element filters are derived from the list link, so the flags cannot outlive it.
  FFlagsKnown = false;
}

// The mode names the edge NarrowRange looks for. With keys 10, 20, 20, 30 and the value 20 it
// expects index 1 for mode 0 (at least), 3 for mode 3 (more), 2 for mode 1 (at most) and 0 for
// mode 2 (less).
bool TSrvDataSource::SeekKey(int mode, const TAtomValue* key) {
  const int count = FList->Count();
  if (count == 0) return false;
  const bool exact = FList->Locate(mode, key, nullptr);
  const int pos = FList->Position();
  switch (mode) {
    case 0:
    case 3: return pos < count;
    // For an upper edge a position inside the list is not enough: the cursor may stand on a key
    // that does not satisfy the comparison, so the key itself is checked too.
    case 1:
      if (exact) return true;
      return pos < count && TAtomValue::Compare(FList->CurrentKey(), key) == 0;
    default: return pos < count && TAtomValue::Compare(FList->CurrentKey(), key) == 0;
  }
}

bool TSrvDataSource::PositionOn(const TOMDObjAddr& address) {
  if (!FList || FList->Count() == 0) return false;
  if (FList->HasPosition() && SrvSameObject(FList->CurrentValue(), address)) return true;
  const int saved = FList->Position();
  const TOMAttrAddr* order = OrderAttr();
  if (order && FList->HasKey()) {
    // Several objects can share one key, so the seek is given the object's address as well, and
    // the entry reached is still compared with it.
    std::unique_ptr<TAtomValue> key = ReadObjectValue(address, *order, 0);
    if (FList->Locate(0, key.get(), &address.DataAddr()) && FList->HasPosition() &&
        SrvSameObject(FList->CurrentValue(), address))
      return true;
  } else {
    // An unordered list has no key to seek by: every index is tried, nearest to where the last
    // object was found first, so that paging deep into a long list stays a short walk.
    const int count = FList->Count();
    // The hint may come from a time when the list was longer, so it is pulled back into the
    // present bounds.
    const int hint = std::clamp(FSeekHint, 0, count - 1);
    const auto foundAt = [&](int i) {
      if (i < 0 || i >= count) return false;
      FList->SetPosition(i);
      if (!SrvSameObject(FList->CurrentValue(), address)) return false;
      FSeekHint = i;
      return true;
    };
    if (foundAt(hint)) return true;
    // With 10 entries and hint 4 the order is 4, 5, 3, 6, 2 and so on up to 9; foundAt skips the
    // indexes that fall outside on the shorter side.
    for (int distance = 1; hint - distance >= 0 || hint + distance < count; ++distance) {
      if (foundAt(hint + distance) || foundAt(hint - distance)) return true;
    }
  }
  // A failed search puts the cursor back. The count itself is allowed, as it is the place past the
  // last entry.
  FList->SetPosition(std::min(saved, FList->Count()));
  return false;
}

bool TSrvDataSource::PositionOnCurrent() {
  const TOMDObjAddr* current = GetCurrentAddr();
  if (!TOMAddr::IsValid(current)) return false;
  if (PositionOn(*current)) return true;
  const int rows = static_cast<int>(FLastWindow.size());
  const int index = FSelection->CurrentIndex;
  // The current object may have left the list, so the nearest row of the last window stands in for
  // it. With 5 rows and index 2 the rows are tried in the order 3, 1, 4, 0.
  for (int step = 1; step < rows; ++step) {
    for (int at : {index + step, index - step}) {
      if (at >= 0 && at < rows && PositionOn(*FLastWindow[static_cast<std::size_t>(at)])) return true;
    }
  }
  return false;
}

// --- filters ---------------------------------------------------------------------------------

TDSFilter* TSrvDataSource::UserFilter() {
  if (!FUserFilter) {
    FUserFilter = std::make_unique<TDSFilter>();
    if (const TOMTypeAddr* type = GetClassAddr())
      FUserFilter->SetContextClass(std::make_unique<TOMTypeAddr>(type->IDT));
    FUserFilter->SetVarList(&Vars());
    FUserFilter->ValueReader = [this](TDataFormulaItem& item) { return ReadFormulaValue(item); };
    PConstCell record = nullptr;
    // A setting that cannot be read is treated like one that is absent. The filter object is kept
    // either way until ParamChanged drops it.
    try {
      record = FieldOfKind(dsf::UserFilter, kCellTree);
    } catch (const std::exception&) {
      record = nullptr;
    }
    FUserFilter->ReadFromRecord(record);
  }
  return FUserFilter.get();
}

std::uint8_t TSrvDataSource::FilterFlags() {
  if (!GetIsList()) return 0;
  if (!FFlagsKnown) {
    // The range bit comes from the opened list and not from the settings, so it has to survive a
    // rebuild of the others.
    const std::uint8_t range = FFilterFlags & kDSFilterRange;
    FFilterFlags = range;
    if (GetUserFilterUsed() && UserFilter()->Root()) FFilterFlags |= kDSFilterUser;
    const int slots = Record().ChildCount(dsf::ExtraFilters);
    if (static_cast<int>(FExtraFilters.size()) < slots)
      for (int slot = static_cast<int>(FExtraFilters.size()); slot < slots; ++slot) ReadExtraFilter(slot);
    for (int slot = 0; slot < static_cast<int>(FExtraFilters.size()); ++slot)
      if (ExtraFilter(slot)) FFilterFlags |= kDSFilterExtra;
    if (!ExternalFilter.empty()) FFilterFlags |= kDSFilterExternal;
    // The list link narrows to the class or to the element its slave reference names.
    FNarrowClass = nullptr;
    FNarrowElem = 0;
    TDSLink* link = FListLink ? FListLink : GetActiveMasterLink();
    if (link) {
      TOMAttr* reference = SrvAttrOf(link->GetMasterRefAddr());
      const TOMTypeAddr* own = GetClassAddr();
      // A relation typed with another class can list objects that are not of this data source's
      // class, so each one is checked. When both classes are the same, the check is left out.
      if (reference && reference->IsRelationIn() && own && reference->ValueType &&
          reference->ValueType->ID != own->IDT) {
        FNarrowClass = SrvTypeOf(own->IDT);
        if (FNarrowClass) FFilterFlags |= kDSFilterClass;
      }
      const TOMAttrAddr* slaveRef = link->GetSlaveRefAddr();
      if (slaveRef && slaveRef->Elem != 0) {
        FNarrowElem = slaveRef->Elem;
        FFilterFlags |= kDSFilterElement;
      }
    }
    if (!GetScriptFilter().empty()) FFilterFlags |= kDSFilterScript;
    FFlagsKnown = true;
    FSelection->Filtered = FFilterFlags != 0;
  }
  return FFilterFlags;
}

bool TSrvDataSource::PassesFilters(const TOMDObjAddr* object) {
  // ReadFormulaValue reads attributes from this object. The pointer is borrowed, so PassesAtCursor
  // and Locate clear it after the check.
  FFilterObject = object;
  const std::uint8_t flags = FilterFlags();
  if ((flags & kDSFilterRange) && FList) {
    // The range is tested by the cursor and not by the object passed in, so the cursor must stand
    // on the entry being judged.
    const int pos = FList->Position();
    if (pos < FRangeFrom || pos >= FRangeTo) return false;
  }
  if ((flags & kDSFilterClass) && object) {
    TType* type = ReadObjectClass(*object);
    if (!type || !type->ISA(FNarrowClass)) return false;
  }
  if ((flags & kDSFilterElement) && object) {
    TAtomDataAddr* address = SrvDataAddr(*object);
    if (!address || address->GetIDE() != static_cast<std::uint32_t>(FNarrowElem)) return false;
  }
  if ((flags & kDSFilterUser) && GetUserFilterUsed() && !UserFilter()->IsTrue()) return false;
  if (flags & kDSFilterExtra) {
    for (int slot = 0; slot < static_cast<int>(FExtraFilters.size()); ++slot) {
      TDSFilter* filter = ExtraFilter(slot);
      if (!filter) continue;
      // A filter written for a class refuses objects of other classes before its formula is
      // evaluated. In an index-only check there is no object to ask, and this step is skipped.
      if (!FIndexOnly && object) {
        const TOMTypeAddr* context = filter->ContextClass();
        TType* wanted = context ? SrvTypeOf(context->IDT) : nullptr;
        TType* type = ReadObjectClass(*object);
        if (wanted && (!type || !type->ISA(wanted))) return false;
      }
      if (!filter->IsTrue()) return false;
    }
  }
  if (flags & kDSFilterExternal) {
    bool passes = true;
    // Every handler is called even after one has refused; each receives the answer so far, and
    // what the last one leaves counts.
    for (auto& handler : ExternalFilter) {
      if (handler) handler(object, passes);
    }
    if (!passes) return false;
  }
  // The script runs last, so only objects that passed all the other filters cost a script run.
  if ((flags & kDSFilterScript) && !PassesScriptFilter(object)) return false;
  return true;
}

std::unique_ptr<TAtomValue> TSrvDataSource::ReadFormulaValue(TDataFormulaItem& item) {
  // CheckIndexOnly marks the operands that equal the list key; these are answered from the cursor,
  // without loading an object.
  if (item.IndexKey) return FList ? TAtomValue::Copy(FList->CurrentKey()) : nullptr;
  if (auto* attr = dynamic_cast<TOMAttrAddr*>(item.Addr())) {
    if (!FFilterObject) return nullptr;
    return ReadObjectValue(*FFilterObject, *attr, item.FuncID);
  }
  if (auto* var = dynamic_cast<TOMVarAddr*>(item.Addr())) {
    TOMValue* value = GetVarValue(var);
    return value ? TAtomValue::Copy(AtomOf(value->GetVal())) : nullptr;
  }
  return nullptr;
}

// Turns comparisons of the sort key into index bounds found by seeking. With keys 10, 20, 30, 40
// and the filter "Key > 10 and Key <= 30", the lower bound becomes 1 and the upper 2, stored as
// FRangeFrom 1 and FRangeTo 3, the end being exclusive.
void TSrvDataSource::NarrowRange() {
  FFilterFlags &= static_cast<std::uint8_t>(~kDSFilterRange);
  const std::uint8_t flags = FilterFlags();
  const TOMAttrAddr* order = OrderAttr();
  if (!(flags & kDSFilterUser) || !order || !FList || FList->Count() == 0) return;
  TDSFilter* filter = UserFilter();
  if (!filter->Root()) return;
  static_cast<TDataFormulaItem*>(filter->Root())->SetActive(true);
  const int count = FList->Count();
  const int previous = FList->Position();
  std::unique_ptr<TOMDObjAddr> here = AddrAtCursor();
  int from = 0, to = count - 1;
  bool used = false, empty = false;
  // The comparisons at the top or inside a chain of "and".
  std::vector<TCustomFormulaItem*> stack{filter->Root()};
  while (!stack.empty()) {
    auto* item = static_cast<TDataFormulaItem*>(stack.back());
    stack.pop_back();
    if (!item->IsOperation() || !item->Operator) continue;
    std::int32_t code = item->Operator->Code;
    // Only "and" is entered: both of its operands hold for every passing object, so each may bound
    // the list. An operand of "or" need not hold and would cut off objects that pass.
    if (code == afcAnd) {
      if (item->First()) stack.push_back(item->First());
      if (item->Second()) stack.push_back(item->Second());
      continue;
    }
    if (code != afcMore && code != afcLess && code != afcMoreEqual && code != afcLessEqual) continue;
    auto* left = static_cast<TDataFormulaItem*>(item->First());
    auto* right = static_cast<TDataFormulaItem*>(item->Second());
    if (!left || !right) continue;
    const auto isOrder = [order](TDataFormulaItem* operand) {
      auto* attr = dynamic_cast<TOMAttrAddr*>(operand->Addr());
      return !operand->IsOperation() && attr && operand->FuncID == 0 && TCustomValue::SameAs(attr, order);
    };
    TDataFormulaItem* other = nullptr;
    if (isOrder(left)) {
      other = right;
    } else if (isOrder(right)) {
      other = left;
      code = SrvMirror(code);
    } else {
      continue;
    }
    if (other->IsOperation()) continue;
    std::unique_ptr<TAtomValue> computed;
    const TAtomValue* value = other->Value();
    if (other->Addr()) {
      FFilterObject = here.get();
      computed = ReadFormulaValue(*other);
      value = computed.get();
    }
    if (!value) continue;
    const int mode = code == afcMore ? 3 : code == afcMoreEqual ? 0 : code == afcLess ? 2 : 1;
    const bool found = SeekKey(mode, value);
    if (mode == 0 || mode == 3) {
      // With no key high enough the lower bound becomes the count. The upper bound is at most the
      // count less 1, so the range comes out empty.
      from = std::max(from, found ? FList->Position() : count);
    } else if (found) {
      to = std::min(to, FList->Position());
    } else {
      empty = true;
    }
    // The range now answers this comparison, so it is switched off until the list is closed.
    item->SetActive(false);
    used = true;
  }
  if (!used) {
    static_cast<TDataFormulaItem*>(filter->Root())->SetActive(true);
    FList->SetPosition(std::min(previous, count));
    return;
  }
  // An empty result is stored as 0 and 0, which refuses every position in PassesFilters.
  if (empty || to < from) {
    from = 0;
    to = -1;
  }
  FFilterFlags |= kDSFilterRange;
  FSelection->Filtered = true;
  FRangeFrom = from;
  FRangeTo = to + 1;
  const int end = FRangeTo;
  if (from == end) return;
  // The cursor may come to rest on the exclusive end, so that the first step down lands on the
  // last entry of the range: with range 2 to 5 and the old position 8 it goes to 5, and one step
  // back reaches 4.
  FList->SetPosition(std::clamp(std::clamp(previous, from, end), 0, count - 1));
}

void TSrvDataSource::CheckIndexOnly() {
  FIndexOnly = false;
  const std::uint8_t flags = FilterFlags();
  const TOMAttrAddr* order = OrderAttr();
  if (!(flags & (kDSFilterUser | kDSFilterExtra)) || !order || !FList || FList->Count() == 0) return;
  // Class, element, external and script filters work on the object itself, so one of them is
  // enough to rule out the index-only check.
  bool only = (flags & ~(kDSFilterUser | kDSFilterExtra | kDSFilterRange)) == 0;
  std::vector<TCustomFormulaItem*> stack;
  if ((flags & kDSFilterUser) && UserFilter()->Root()) stack.push_back(UserFilter()->Root());
  if (flags & kDSFilterExtra) {
    for (int slot = 0; slot < static_cast<int>(FExtraFilters.size()); ++slot)
      if (TDSFilter* extra = ExtraFilter(slot)) stack.push_back(extra->Root());
  }
  while (!stack.empty()) {
    auto* item = static_cast<TDataFormulaItem*>(stack.back());
    stack.pop_back();
    if (item->First()) stack.push_back(item->First());
    if (item->Second()) stack.push_back(item->Second());
    auto* attr = dynamic_cast<TOMAttrAddr*>(item->Addr());
    if (!attr) continue;
    // The list key stands for the bare attribute only; an operand with a function applied still
    // has to be read from the object.
    item->IndexKey = item->FuncID == 0 && TCustomValue::SameAs(attr, order);
    // The loop goes on after this, because IndexKey has to be set on the remaining operands as
    // well.
    if (!item->IndexKey) only = false;
  }
  FIndexOnly = only;
}

// --- walking ---------------------------------------------------------------------------------

int TSrvDataSource::DisplayPos() {
  const int pos = FList->Position();
  // In an inverted list of 10 the entry at index 9 is shown at position 0.
  return FDirection == 1 ? pos : FList->Count() - pos - 1;
}

bool TSrvDataSource::StepDisplay(int sign) { return FList->Move(sign * FDirection) != 0; }

std::unique_ptr<TOMDObjAddr> TSrvDataSource::AddrAtCursor() {
  if (!FList || !FList->HasPosition()) return nullptr;
  TAtomValue* value = FList->CurrentValue();
  if (!value) return nullptr;
  return TOMDObjAddr::Create(TAtomValue::Copy(value));
}

bool TSrvDataSource::PassesAtCursor() {
  if (!FList->HasPosition()) return false;
  // The object being modified stays in the window even when its new values no longer pass the
  // filters.
  if (Modifying() && GetCurrentAddr() && SrvSameObject(FList->CurrentValue(), *GetCurrentAddr()))
    return true;
  if (FilterFlags() == 0) return true;
  if (FIndexOnly) return PassesFilters(nullptr);
  std::unique_ptr<TOMDObjAddr> address = AddrAtCursor();
  const bool passes = PassesFilters(address.get());
  // The address dies at the end of this method, so the pointer to it must not stay behind.
  FFilterObject = nullptr;
  return passes;
}

// Steps before it tests, so the entry under the cursor at the start is not counted. The addresses
// are collected in walking order, nearest first, and a result below the wanted number means that
// the list or its range ended.
int TSrvDataSource::Walk(int steps, int sign, TSrvAddrs* taken, bool* hitEnd) {
  int count = 0;
  // Past an edge of the narrowed range no object passes: the walk ends there instead of
  // stepping through the rest of the list.
  const bool ranged = (FFilterFlags & kDSFilterRange) && FList;
  // The range is kept in list indexes. Walking forward in an inverted list lowers the index, so
  // there the lower edge ends the walk.
  const int listStep = sign * FDirection;
  while (count < steps) {
    if (!StepDisplay(sign) ||
        (ranged && ((listStep < 0 && FList->Position() < FRangeFrom) ||
                    (listStep > 0 && FList->Position() >= FRangeTo)))) {
      if (hitEnd) *hitEnd = true;
      break;
    }
    if (!PassesAtCursor()) continue;
    ++count;
    if (taken) taken->push_back(AddrAtCursor());
  }
  return count;
}

// Moves the cursor as it looks, so callers position it on the edge row first and do not count on
// its place afterwards.
bool TSrvDataSource::FindOneMore(int sign) {
  bool end = false;
  return Walk(1, sign, nullptr, &end) == 1;
}

// --- the window ------------------------------------------------------------------------------

TSrvAddrs TSrvDataSource::BuildWindow() {
  TSrvAddrs rows;
  TDSSelection& sel = *FSelection;
  OpenList(true);
  // Closes the list on every way out, exceptions included; otherwise the open count would stay
  // raised and the next reading would reuse the old list.
  struct TCloser {
    TSrvDataSource* Self;
    ~TCloser() { Self->CloseList(); }
  } closer{this};
  const bool filtered = FilterFlags() != 0;
  if (!FList || FList->Count() == 0) {
    sel.CurrentIndex = 0;
    sel.SetRowCount(0);
    sel.TotalCount = 0;
    sel.CurrentPos = 0;
    sel.Navigation = 0;
    FLastWindow.clear();
    KeepVersions();
    sel.SetScrollMap(nullptr);
    FMapFresh = false;
    return rows;
  }
  const int count = FList->Count();
  // Counts the entries of the list before filtering, not the rows that pass.
  sel.TotalCount = count;
  sel.CurrentPos = DisplayPos();
  const int size = std::max(1, sel.GetRowCount());
  bool before = true, after = true;

  TDSScrollMap* map = sel.ScrollMap();
  bool built = false;
  // After MoveRows or Scroll the rows still visible are reused. With 5 rows and shift -2, the old
  // rows 2 to 4 become rows 0 to 2 and two are fetched behind them; with shift 2, the old rows 0
  // to 2 become rows 2 to 4 and two are fetched in front.
  if (map && FMapFresh && !FLastWindow.empty()) {
    const int shift = map->ShiftAmount();
    const int old = static_cast<int>(FLastWindow.size());
    for (int i = 0; i < old; ++i) {
      const int from = i - shift;
      if (from >= 0 && from < old) rows.push_back(SrvCopyAddr(*FLastWindow[static_cast<std::size_t>(from)]));
    }
    // If no old row remains, or the edge row is no longer in the list, the window is built from
    // the current object instead.
    if (!rows.empty() && PositionOn(shift > 0 ? *rows.front() : *rows.back())) {
      built = true;
      TSrvAddrs fetched;
      bool end = false;
      Walk(std::abs(shift), shift > 0 ? -1 : 1, &fetched, &end);
      if (shift > 0) {
        // The nearest object comes first, so putting each one in front restores the display order:
        // c and b fetched before d give b, c, d.
        for (auto& address : fetched) rows.insert(rows.begin(), std::move(address));
        if (end) before = false;
      } else {
        for (auto& address : fetched) rows.push_back(std::move(address));
        if (end) after = false;
      }
      // Both edges are settled by one more passing object beyond the window.
      if (before && PositionOn(*rows.front())) before = FindOneMore(-1);
      if (after && PositionOn(*rows.back())) after = FindOneMore(1);
      sel.CurrentIndex = std::clamp(sel.CurrentIndex, 0, static_cast<int>(rows.size()) - 1);
    } else {
      rows.clear();
    }
  }
  if (!built) {
    // The current object keeps its row where it can: for index 3 up to three passing objects are
    // taken before it, and the rest of the window is filled after it.
    const int wanted = std::clamp(sel.CurrentIndex, 0, size - 1);
    const int start = FList->Position();
    TSrvAddrs back;
    bool hitStart = false;
    Walk(wanted, -1, &back, &hitStart);
    // Where the backward walk stopped. If the list ends early, the filling continues from here and
    // does not collect the same rows twice.
    const int backPos = FList->Position();
    FList->SetPosition(start);
    for (auto it = back.rbegin(); it != back.rend(); ++it) rows.push_back(std::move(*it));
    int beforeCurrent = static_cast<int>(rows.size());
    // A current object that does not pass is left out, and the first passing object after it takes
    // its row.
    if (PassesAtCursor()) rows.push_back(AddrAtCursor());
    TSrvAddrs forth;
    bool hitEnd = false;
    Walk(size - static_cast<int>(rows.size()), 1, &forth, &hitEnd);
    for (auto& address : forth) rows.push_back(std::move(address));
    if (hitEnd) after = false;
    else if (filtered) after = FindOneMore(1);
    FList->SetPosition(backPos);
    // The end came first, so the missing rows are taken from further up. With size 5, index 1 and
    // two objects after the current one there are 4 rows; one more in front makes 5 and moves the
    // current index to 2.
    if (static_cast<int>(rows.size()) < size && !hitStart) {
      TSrvAddrs more;
      Walk(size - static_cast<int>(rows.size()), -1, &more, &hitStart);
      beforeCurrent += static_cast<int>(more.size());
      for (auto& address : more) rows.insert(rows.begin(), std::move(address));
    }
    if (hitStart) before = false;
    else if (filtered) before = FindOneMore(-1);
    sel.CurrentIndex = std::clamp(beforeCurrent, 0, std::max(0, static_cast<int>(rows.size()) - 1));
  }
  sel.SetRowCount(static_cast<int>(rows.size()));
  if (!filtered) {
    // The position of the current row in display order decides.
    int currentPos = sel.CurrentPos;
    if (!rows.empty() && PositionOn(*rows[static_cast<std::size_t>(sel.CurrentIndex)])) currentPos = DisplayPos();
    before = currentPos > 0;
    // The window starts at the current position less the row index. At position 7 with index 2 and
    // 5 rows it covers 5 to 9, so in a list of 10 nothing follows.
    after = currentPos - sel.CurrentIndex + sel.GetRowCount() < count;
  }
  std::uint8_t nav = 0;
  if (before) nav |= kDSNavBefore;
  if (after) nav |= kDSNavAfter;
  // A single step is possible inside the window as well as beyond its edge, so a row index above 0
  // is enough.
  if (sel.CurrentIndex > 0 || before) nav |= kDSNavPrev;
  if (sel.CurrentIndex < sel.GetRowCount() - 1 || after) nav |= kDSNavNext;
  sel.Navigation = nav;
  FKnown = kDSNavBefore | kDSNavAfter;
  FLastWindow.clear();
  // The window keeps copies, since the rows themselves go to the caller.
  for (const auto& address : rows) FLastWindow.push_back(SrvCopyAddr(*address));
  KeepVersions();
  // A window built by the map's shift keeps the map for the selection: the rows it does not
  // mark are the client's already and are neither read nor sent again.
  if (!built) sel.SetScrollMap(nullptr);
  // The map describes one move against the previous window; applied again to the window just
  // stored, it would shift the rows twice.
  FMapFresh = false;
  FMoved = false;
  return rows;
}

void TSrvDataSource::SetCurrentFrom(const TOMDObjAddr* address) {
  if (address) SetCurrentObjAddr(SrvCopyAddr(*address));
  else ClearCurrent();
}

void TSrvDataSource::RefuseMoveWhileModifying() const {
  // The writes of a modification reach its object: the current row may not leave it meanwhile.
  if (Modifying()) RaiseError("Перемещение при модификации недопустимо");
}

void TSrvDataSource::Move(int kind, int count, bool reuse) {
  RefuseMoveWhileModifying();
  switch (kind) {
    case 0: MoveRows(count, reuse); break;
    // A page is the number of rows the last window really had, which can be less than the size
    // asked for.
    case 1: MoveRows(count * static_cast<int>(FLastWindow.size()), reuse); break;
    case 2: MoveToEnd(count); break;
    case 3: Scroll(count); break;
    default: RaiseErrorFmt("Неверный вид перемещения: %d", {kind});
  }
}

void TSrvDataSource::MoveRows(int count, bool reuse) {
  TDSSelection& sel = *FSelection;
  const int rows = static_cast<int>(FLastWindow.size());
  if (rows == 0) return;
  // Without reuse there is no map, and the next window is built around the new current object.
  sel.SetScrollMap(reuse ? std::make_unique<TDSScrollMap>() : nullptr);
  FMapFresh = reuse;
  OpenList(false);
  struct TCloser {
    TSrvDataSource* Self;
    ~TCloser() { Self->CloseList(); }
  } closer{this};
  const int target = sel.CurrentIndex + count;
  int shift = 0;
  std::unique_ptr<TOMDObjAddr> reached;
  std::uint8_t& nav = sel.Navigation;
  if (target < 0) {
    if (FList && PositionOn(*FLastWindow.front())) {
      TSrvAddrs walked;
      // Row 0 is the starting point. Index 1 moved by -3 gives target -2, so two passing objects
      // before the first row are walked and the window shifts by as many as were found.
      shift = Walk(-target, -1, &walked, nullptr);
      if (!walked.empty()) reached = std::move(walked.back());
    }
    if (!reached) reached = SrvCopyAddr(*FLastWindow.front());
    nav |= kDSNavAfter;
    // Nothing has been looked for beyond the new edge yet, so this flag is no longer known.
    FKnown &= static_cast<std::uint8_t>(~kDSNavBefore);
  } else if (target < rows) {
    reached = SrvCopyAddr(*FLastWindow[static_cast<std::size_t>(target)]);
  } else {
    if (FList && PositionOn(*FLastWindow.back())) {
      TSrvAddrs walked;
      // The last object that passed stays the target when the end comes first.
      shift = -Walk(target - rows + 1, 1, &walked, nullptr);
      if (!walked.empty()) reached = std::move(walked.back());
    }
    if (!reached) reached = SrvCopyAddr(*FLastWindow.back());
    nav |= kDSNavBefore;
    FKnown &= static_cast<std::uint8_t>(~kDSNavAfter);
  }
  // The current row stops at the edge of the window; the shift brings in the rows beyond it.
  sel.CurrentIndex = rows < 2 ? 0 : std::clamp(target, 0, rows - 1);
  if (TDSScrollMap* map = sel.ScrollMap()) {
    map->Resize(rows);
    map->Shift(0, shift);
    // The current row is marked, so it is read and sent again even when the client already holds
    // it.
    map->SetMark(sel.CurrentIndex);
  }
  SetCurrentFrom(reached.get());
  FMoved = true;
}

void TSrvDataSource::MoveToEnd(int count) {
  TDSSelection& sel = *FSelection;
  OpenList(false);
  struct TCloser {
    TSrvDataSource* Self;
    ~TCloser() { Self->CloseList(); }
  } closer{this};
  std::unique_ptr<TOMDObjAddr> found;
  if (FList && FList->Count() > 0) {
    const bool last = count > 0;
    // The last row shown is the highest index in a normal list and index 0 in an inverted one.
    const bool atHigh = last == (FDirection == 1);
    FList->SetPosition(atHigh ? FList->Count() - 1 : 0);
    // Walk would step off this entry before testing it, so the entry at the end is tested by
    // itself first.
    if (PassesAtCursor()) {
      found = AddrAtCursor();
    } else {
      TSrvAddrs walked;
      Walk(1, last ? -1 : 1, &walked, nullptr);
      if (!walked.empty()) found = std::move(walked.front());
    }
    // PositionOn starts from this hint in a list without an order, so the next window finds the
    // object without a walk through the list.
    if (found && FList->HasPosition()) FSeekHint = FList->Position();
  }
  sel.Navigation |= kDSNavBefore | kDSNavAfter;
  if (count > 0) {
    sel.Navigation &= static_cast<std::uint8_t>(~kDSNavAfter);
    // The move settles only the side it ends on; whether objects lie on the other side is left for
    // BuildWindow.
    FKnown = static_cast<std::uint8_t>((FKnown | kDSNavAfter) & ~kDSNavBefore);
  } else {
    sel.Navigation &= static_cast<std::uint8_t>(~kDSNavBefore);
    FKnown = static_cast<std::uint8_t>((FKnown | kDSNavBefore) & ~kDSNavAfter);
  }
  SetCurrentFrom(found.get());
  FMoved = true;
}

void TSrvDataSource::Scroll(int count) {
  if (count == 0) return;
  TDSSelection& sel = *FSelection;
  sel.SetScrollMap(std::make_unique<TDSScrollMap>());
  FMapFresh = true;
  OpenList(true);
  struct TCloser {
    TSrvDataSource* Self;
    ~TCloser() { Self->CloseList(); }
  } closer{this};
  const int s = std::max(1, sel.GetRowCount());
  const int k = sel.CurrentIndex;
  const int rows = static_cast<int>(FLastWindow.size());
  int m = 0;
  if (!FList || FList->Count() == 0 || rows == 0) return;
  if (FilterFlags() != 0) {
    const TOMDObjAddr& edge = count <= 0 ? *FLastWindow.front() : *FLastWindow.back();
    // The steps are counted from the edge row, so without its position the scroll cannot be
    // measured and raises.
    if (!PositionOn(edge)) RaiseError("Не удалось спозиционироваться на объекте");
    TSrvAddrs walked;
    m = Walk(std::abs(count), count > 0 ? 1 : -1, &walked, nullptr);
    if (m == 0) return;
    if (count < 0) m = -m;
    const int index = k - m;
    const int clamped = std::clamp(index, 0, s - 1);
    sel.CurrentIndex = clamped;
    if (clamped != index) {
      // Row i of the last window stands at row i - m now.
      const int old = clamped + m;
      if (old >= 0 && old < rows) {
        SetCurrentFrom(FLastWindow[static_cast<std::size_t>(old)].get());
      } else {
        // Rows past the old window come from the walk. With 5 old rows, index 0 and a scroll by 7,
        // the old row is 7 and the third walked object, index 2, is taken.
        const std::size_t beyond = static_cast<std::size_t>(old < 0 ? -old - 1 : old - rows);
        if (beyond < walked.size()) SetCurrentFrom(walked[beyond].get());
        else ClearCurrent();
      }
    } else {
      ClearCurrent();
    }
  } else {
    const int total = FList->Count();
    const int p = DisplayPos();
    // With position 20 on row 4 the window starts at 16, and a scroll by 3 moves the start to 19.
    // The current object stays at 20 and is now on row 1. The start is kept between 0 and the last
    // full window.
    const int first = std::clamp(p + count - k, 0, std::max(0, total - s));
    const int pos = std::clamp(p, first, first + s - 1);
    sel.CurrentIndex = pos - first;
    FList->SetPosition(FDirection == 1 ? pos : total - pos - 1);
    FSeekHint = FList->Position();
    std::unique_ptr<TOMDObjAddr> here = AddrAtCursor();
    SetCurrentFrom(here.get());
    m = count;
  }
  TDSScrollMap& map = *sel.ScrollMap();
  map.Resize(rows);
  map.Shift(0, -m);
  if (k < rows) map.SetMark(k);
}

void TSrvDataSource::GoToObject(const TOMDObjAddr& address) {
  if (!TOMAddr::IsValid(&address)) return;
  RefuseMoveWhileModifying();
  SetCurrentObjAddr(SrvCopyAddr(address));
  // The object may stand anywhere in the list, so both directions are offered and marked as not
  // known until the next window settles them. The row index is left alone, so the object appears
  // on the same row where possible.
  FSelection->Navigation |= kDSNavBefore | kDSNavAfter;
  FKnown &= static_cast<std::uint8_t>(~(kDSNavBefore | kDSNavAfter));
  FMoved = true;
}

bool TSrvDataSource::HasRows() {
  if (!GetIsList()) RaiseError("not IsList");
  TDSSelection& sel = *FSelection;
  const int rows = sel.GetRowCount(), index = sel.CurrentIndex;
  // Asks for a window of a single row, which is enough to learn whether anything passes the
  // filters.
  sel.SetRowCount(1);
  sel.CurrentIndex = 0;
  TSrvAddrs kept;
  // With no last window BuildWindow cannot take the route of the scroll map. The rows are put back
  // afterwards, on an exception too, because later moves count from them.
  kept.swap(FLastWindow);
  bool any = false;
  try {
    any = !BuildWindow().empty();
  } catch (...) {
    FLastWindow.swap(kept);
    sel.SetRowCount(rows);
    sel.CurrentIndex = index;
    throw;
  }
  FLastWindow.swap(kept);
  sel.SetRowCount(rows);
  sel.CurrentIndex = index;
  return any;
}

// --- search ----------------------------------------------------------------------------------

bool TSrvDataSource::Locate(const TOMAttrAddr& attr, std::string_view text) {
  if (!GetIsList()) RaiseError("Источник данных не списковый. Поиск не возможен.");
  RefuseMoveWhileModifying();
  TOMAttr* facade = OMGlobal().AttrByAddr(attr);
  TDeclaration* decl = OMGlobal().Declaration();
  TClass valueClass = facade && facade->ValueType && decl ? AtomClassOfType(*decl, facade->ValueType->ID) : nullptr;
  if (!valueClass) RaiseError("Не доступен список для поиска");
  std::unique_ptr<TAtomValue> value = TAtomValue::Create(valueClass);
  // The text is converted to the class of the attribute's values, so keys and read values are
  // compared with one of their own kind.
  value->SetText(text);
  OpenList(false);
  struct TCloser {
    TSrvDataSource* Self;
    ~TCloser() { Self->CloseList(); }
  } closer{this};
  if (!FList) RaiseError("Не доступен список для поиска");
  TObjectSearch search;
  search.List = FList.get();
  const TOMAttrAddr* order = OrderAttr();
  // Seeking works only when the list is ordered by the very attribute searched; otherwise each
  // object's value is read through ReadValue.
  search.Keyed = order && FList->HasKey() && TCustomValue::SameAs(order, &attr);
  search.Value = value.get();
  search.ReadValue = [this, &attr](const TOMDObjAddr& object) { return ReadObjectValue(object, attr, 0); };
  if (FilterFlags() != 0) {
    search.Filter = [this](const TOMDObjAddr& object) {
      // The range and the index key are taken from the cursor, which the search has placed on the
      // entry before it asks.
      const bool passes = PassesFilters(FIndexOnly ? nullptr : &object);
      FFilterObject = nullptr;
      return passes;
    };
  }
  std::unique_ptr<TOMDObjAddr> found = SearchObject(search);
  // Finding nothing is an ordinary answer and leaves the current object unchanged, while a list
  // that cannot be opened raises.
  if (!found) return false;
  GoToObject(*found);
  return true;
}

// --- overrides -------------------------------------------------------------------------------

void TSrvDataSource::ParamChanged(TConstRoute path) {
  // While a setting is read, neither this data source nor one below it builds a selection on
  // settings half read.
  TSrvBatchScope batch(*this, true, TSrvBatchScope::kWithSlaves);
  TCustomDataSource::ParamChanged(path);
  if (RouteLength(path) < 1) return;
  const int field = static_cast<int>(RouteStep(path, 0));
  if (field == dsf::UserFilter) FUserFilter.reset();
  if (field == dsf::ExtraFilters) {
    if (RouteLength(path) >= 2) {
      // The second step of the route names one slot, counted from 1, so only that filter is read
      // again.
      ReadExtraFilter(static_cast<int>(RouteStep(path, 1)) - 1);
    } else {
      // The whole node changed: every slot is read again on next use.
      FExtraFilters.clear();
    }
  }
  if (field == dsf::SortingProps) {
    FSortingProps.reset();
    // An open list is being walked with its old order and paths, so the resolution is dropped only
    // while the list is closed.
    if (GetIsList() && FOpenCount == 0) ResetList();
  }
  if (field == dsf::InvertList) FDirection = GetInvertList() ? -1 : 1;
  if (field == dsf::ScriptFilter) FScript.reset();
  if ((field == dsf::SortAttr || field == dsf::ActiveMasterLink) && GetIsList() && FOpenCount == 0)
    ResetList();
  if (field == dsf::UserFilter || field == dsf::UserFilterUsed || field == dsf::ExtraFilters ||
      field == dsf::ScriptFilter)
    ResetFilterFlags();
}

void TSrvDataSource::CurrentChanged(TDSLink* link) {
  TCustomDataSource::CurrentChanged(link);
  if (GetIsList() && FOpenCount == 0) ResetList();
}

void TSrvDataSource::LinkChanged(TDSLink* link) {
  if (!link || link->GetBlocked()) return;
  if (link == FListLink && GetIsList() && FOpenCount == 0) ResetList();
  // A single-object data source takes its object from its masters, so the one it holds is cleared
  // and SingleObject finds it again.
  if (!GetIsList()) ClearCurrent();
  // While the master streams report rows, this data source's rows for the master's row follow
  // at once; otherwise the next group answer re-reads it.
  auto* master = dynamic_cast<TSrvDataSource*>(link->Master());
  if (master && master->ReportGenerating()) {
    // A data source whose rows are being generated further up is not started over.
    if (!FReportGenerating) RepSelectionGenerate();
    return;
  }
  if (auto* group = dynamic_cast<TDSSrvGroup*>(Group())) group->AddChanged(this);
}

void TSrvDataSource::UpdateSlaves() {
  TDSSlaveLinkList& slaves = SlaveLinks();
  auto* group = dynamic_cast<TDSSrvGroup*>(Group());
  // Counted down, so that a link removed during its notification does not make the loop pass over
  // another one.
  for (int i = slaves.Count() - 1; i >= 0; --i) {
    TDSLink* link = slaves.GetLink(i);
    if (!link) continue;
    // While this data source generates report rows, the walk runs its slaves' rows after each
    // row itself: a slave told here as well would post its rows twice.
    if (SlavesSuppressed() && (FReportGenerating || !(group && group->IsChanged(link->Slave()))))
      continue;
    // While slaves are suppressed, only those the group already lists as changed get here, and
    // none while this data source generates report rows.
    link->NotifyMasterMoved();
  }
}

namespace {

// A master that creates, reached through masters whose dependent modification is on. Each data
// source is looked at once, however many ways lead up to it.
bool SrvMasterCreates(TCustomDataSource* source) {
  std::vector<TCustomDataSource*> pending{source};
  std::unordered_set<const TCustomDataSource*> seen{source};
  while (!pending.empty()) {
    TCustomDataSource* next = pending.back();
    pending.pop_back();
    // A data source without dependent modification ends its branch. The starting one is tested in
    // the same way, so with the setting off the answer is false at once.
    if (!next || !next->GetDependModify()) continue;
    TDSMasterLinkList& links = next->MasterLinks();
    for (int i = 0; i < links.Count(); ++i) {
      TDSLink* link = links.GetLink(i);
      TCustomDataSource* master = link ? link->Master() : nullptr;
      if (!master || !seen.insert(master).second) continue;
      auto* server = dynamic_cast<TSrvDataSource*>(master);
      if (server && server->ModifyType() == dmtNew) return true;
      pending.push_back(master);
    }
  }
  return false;
}

}  // namespace

std::vector<std::unique_ptr<TOMDObjAddr>> TSrvDataSource::SingleObject(bool reResolve) {
  std::vector<std::unique_ptr<TOMDObjAddr>> found;
  const auto current = [&] {
    if (TOMAddr::IsValid(GetCurrentAddr())) found.push_back(SrvCopyAddr(*GetCurrentAddr()));
    return std::move(found);
  };
  // The object held stands unless it is to be found anew; a slave whose master moved holds
  // none and finds it from its masters.
  if ((!reResolve || FNewSingleKept || Modifying()) && TOMAddr::IsValid(GetCurrentAddr()))
    return current();
  const TOMTypeAddr* classAddr = GetClassAddr();
  TType* own = classAddr ? SrvTypeOf(classAddr->IDT) : nullptr;
  if (own && own->IDT == 30) {
    // The superclass has one object with a fixed id, so no master is needed to find it.
    found.push_back(TOMDObjAddr::CreateByID(kSuperObjectId));
    return found;
  }
  TDSMasterLinkList& links = MasterLinks();
  // The first link that yields an object decides, so the order of the master links matters.
  for (int i = 0; i < links.Count() && found.empty(); ++i) {
    TDSLink* link = links.GetLink(i);
    TOMDObjAddr* masterObject = link ? link->GetMasterObject() : nullptr;
    if (!TOMAddr::IsValid(masterObject)) continue;
    const TOMAttrAddr* reference = link->GetMasterRefAddr();
    if (!TOMAddr::IsValid(reference)) {
      // A link without a reference can pass on the master's own object, provided that it is of
      // this data source's class.
      if (link->ClassesRelated()) {
        TType* type = ReadObjectClass(*masterObject);
        if (type && own && type->ISA(own)) found.push_back(SrvCopyAddr(*masterObject));
      }
      continue;
    }
    TOMAttr* attr = SrvAttrOf(reference);
    // While a master above is creating an object, the reference is not followed and the next link
    // is tried.
    if (!attr || !attr->IsSingleObjectAttr() || SrvMasterCreates(link->Master())) continue;
    TAtomDataAddr* masterAddr = SrvDataAddr(*masterObject);
    if (!masterAddr) continue;
    if (TStructVal::IsNestedAttr(attr->Attr)) {
      // A nested value: the master's address extended by the reference's path.
      std::unique_ptr<TAtomPath> steps = PathAddrToAtomPath(*reference);
      std::unique_ptr<TAtomValue> extended = TAtomValue::Copy(masterAddr);
      auto* address = static_cast<TAtomDataAddr*>(extended.get());
      for (std::uint32_t n = 1; steps && n <= steps->GetCount(); ++n) {
        const TPathStep step = steps->GetStep(n);
        address->AddStep(step);
      }
      found.push_back(TOMDObjAddr::Create(std::move(extended)));
    } else {
      std::unique_ptr<TAtomValue> target = ReadObjectValue(*masterObject, *reference, 0);
      auto* address = dynamic_cast<TAtomDataAddr*>(target.get());
      // A reference that is not set gives no address or object id 0, and the search goes on with
      // the next link.
      if (!address || address->GetObjectID() == 0) continue;
      auto candidate = TOMDObjAddr::Create(std::move(target));
      TType* type = ReadObjectClass(*candidate);
      if (type && own && type->ISA(own)) found.push_back(std::move(candidate));
    }
  }
  // When no master yields an object, a valid current object is returned; without one the result is
  // empty.
  if (found.empty()) return current();
  return found;
}

}  // namespace kr
