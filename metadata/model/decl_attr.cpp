/*
 * Keeps a type's attributes in numbered slots and implements the attribute object those slots
 * point to. A slot's state decides ownership: the map frees the attribute of a slot unless the
 * slot is inherited. Placing an attribute gives it its slot number first, then the map's
 * declaration, then registers it there. On the attribute side, sockets are walked either by number
 * or by a priority order that has to be built beforehand, and a descendant's copy shares its
 * sockets with the source through inherited slots.
 */
#include "metadata/model/decl_attr.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "metadata/model/decl_type.h"

namespace kr {

TAttrsRecState CheckAttrsRecState(std::uint8_t state) {
  if (state > amrsHole) RaiseCaseOutOfRangeProc("AState");
  return static_cast<TAttrsRecState>(state);
}

// --- TAttrs ---------------------------------------------------------------------------------

TAttrs::~TAttrs() {
  for (TAttrsRec& rec : FItems)
    if (rec.State != amrsInherited) {
      TAttr* attr = rec.Attr;
      // The slot is emptied before the delete, so code that runs during the destruction finds null
      // here and not a half-destroyed attribute.
      rec.Attr = nullptr;
      delete attr;
    }
}

const TAttrsRec& TAttrs::Slot(std::int32_t ida) const {
  // IDA counts from 1 and the vector from 0, so IDA 1 is FItems[0]. Both 0 and Count + 1 end in
  // the index error.
  if (!HasIDA(ida)) plat::TList::Error("List index out of bounds (%d)", ida);
  return FItems[ida - 1];
}

TAttrsRec& TAttrs::Slot(std::int32_t ida) {
  return const_cast<TAttrsRec&>(static_cast<const TAttrs*>(this)->Slot(ida));
}

std::int32_t TAttrs::AddSlot(TAttrsRecState state, TAttr* attr, std::int32_t definingIDT) {
  // Checked before the push, so a bad state raises without leaving a new slot behind.
  CheckAttrsRecState(state);
  FItems.push_back(TAttrsRec{state, attr, definingIDT, 0});
  auto ida = static_cast<std::int32_t>(FItems.size());
  if (attr) {
    // An inherited slot only refers to the ancestor's attribute, which keeps its own IDA.
    if (state == amrsInherited) return ida;
    // PlaceID returns IDA, so the number has to be in place before the attribute is registered.
    attr->IDA = ida;
    if (Declaration) {
      if (attr->Declaration != Declaration) attr->SetDeclaration(Declaration);
      try {
        Declaration->RegisterEntity(attr, 0);
      } catch (...) {
        FItems.back().Attr = nullptr;  // refused: the caller keeps the attribute
        // The slot is not taken back: Count stays one higher and the number is used up, but as a
        // hole it no longer makes the destructor free the attribute.
        FItems.back().State = amrsHole;
        throw;
      }
    }
  }
  return ida;
}

// Replaces the attribute of an existing slot and keeps the slot's state. An owning slot frees its
// old attribute; an inherited one just drops the pointer. Null empties the slot without turning it
// into a hole.
void TAttrs::SetAttr(std::int32_t ida, TAttr* attr) {
  TAttrsRec& rec = Slot(ida);
  TAttrsRecState state = rec.State;
  // Setting the attribute already held must not delete it, since the same pointer is stored again
  // below.
  if (state != amrsInherited && rec.Attr != attr) {
    TAttr* old = rec.Attr;
    rec.Attr = nullptr;
    // While the old attribute is being destroyed the slot reads as a hole; the saved state returns
    // afterwards.
    rec.State = amrsHole;
    delete old;
    rec.State = state;
  }
  rec.Attr = nullptr;
  if (attr) {
    // IDA 0 means not placed yet, so the first placement is silent. Moving from another number is
    // logged but still carried out.
    if (attr->IDA != 0 && attr->IDA != ida)
      DeclarationLog().Write("ВНИМАНИЕ! Смена IDA у атрибута.");
    attr->IDA = ida;
  }
  rec.Attr = attr;
  if (attr && Declaration) {
    // A registered entity must know its declaration, whatever the slot state: its destructor
    // clears its registry slot through it, and would leave a dangling entry otherwise.
    if (attr->Declaration != Declaration) attr->SetDeclaration(Declaration);
    Declaration->RegisterEntity(attr, 0);
  }
}

void TAttrs::FillInherited(std::int32_t ida, TAttr* attr) {
  TAttrsRec& rec = Slot(ida);
  if (rec.State != amrsInherited) {
    SetAttr(ida, attr);
    return;
  }
  rec.Attr = attr;
}

void TAttrs::SetState(std::int32_t ida, TAttrsRecState state) {
  // Changing the state also changes ownership: a slot set to inherited is no longer freed by the
  // map, and one set back to base or redefined is. The attribute itself is not touched.
  Slot(ida).State = CheckAttrsRecState(state);
}

void TAttrs::SetIDV(std::int32_t ida, std::int16_t idv) { Slot(ida).IDV = idv; }

void TAttrs::SetDefiningIDT(std::int32_t ida, std::int32_t idt) { Slot(ida).DefiningIDT = idt; }

void TAttrs::MakeHole(std::int32_t ida, TAttrsRec& old) {
  TAttrsRec& rec = Slot(ida);
  // The record is copied out before it is cleared, as the caller needs the pointer to take over
  // the attribute. DefiningIDT stays in the hole, while IDV is reset.
  old = rec;
  rec.State = amrsHole;
  rec.Attr = nullptr;
  rec.IDV = 0;
}

// --- TAttr ----------------------------------------------------------------------------------

TAttr::TAttr() : Sockets(std::make_unique<TSockets>()) {}

// Members are destroyed in reverse order of declaration, which would put the sockets after the
// functionals and type lists. The explicit reset destroys them first, while those members still
// exist.
TAttr::~TAttr() { Sockets.reset(); }

void TAttr::DeclarationChanged() { SetMapDeclaration(Sockets.get(), Declaration); }

// Copies the definition but not the attribute's place or run-time data: IDA, the sockets and their
// order, the cached marks and the modification counters stay as they are in the target.
void TAttr::Assign(const TDeclEntity& source) {
  TDeclEntity::Assign(source);
  // A source that is not an attribute throws std::bad_cast here, after the base fields have been
  // copied.
  const auto& from = dynamic_cast<const TAttr&>(source);
  Name = from.Name;
  Physic = from.Physic;
  AType = from.AType;
  Exactness = from.Exactness;
  // Just these bits follow the source; the other bits of Options keep the target's values.
  for (int bit : {0, 1, 2, 3, 5, 7}) SetOption(bit, from.HasOption(bit));
  ElementCount = from.ElementCount;
  ElementNames.Clear();
  for (int i = 0; i < from.ElementNames.Count(); ++i) ElementNames.Add(from.ElementNames.Strings(i));
  KeyType = from.KeyType;
  KeyComplex = from.KeyComplex;
  KeyEtn = from.KeyEtn;
  ExtraText = from.ExtraText;
  // Each attribute owns its functionals, so they are cloned, whereas AType and KeyType are shared
  // pointers to the same types.
  InitFunc = CloneFunctional(from.InitFunc.get());
  CalcFunc = CloneFunctional(from.CalcFunc.get());
  LimitFunc = CloneFunctional(from.LimitFunc.get());
  X1 = from.X1;
  VTL_LEGAL.Assign(from.VTL_LEGAL);
  VTL_TABOO.Assign(from.VTL_TABOO);
  DelTrigger = from.DelTrigger;
  RstrDelTrgr = from.RstrDelTrgr;
  RstrLackTrgr = from.RstrLackTrgr;
  IOMask = from.IOMask;
  Store = from.Store;
  EVisibility = from.EVisibility;
  SetGUID(from.GUID);
}

TFunctional* TAttr::GetInFunc(std::uint8_t kind) const {
  switch (kind) {
    case 0: return nullptr;
    case 1: return InitFunc.get();
    case 2: return CalcFunc.get();
    case 3: return LimitFunc.get();
    case 4: return nullptr;
  }
  RaiseCaseOutOfRangeProc("AInFuncKind");
}

bool TAttr::IsAtomicSingle() const { return IsSingle() && AType && AType->isAtom(); }

// Builds a comma-separated list in angle brackets: an array with n = 3 that is neither a list nor
// an interval gives "<массив, /3>". With no such trait the result is empty, without brackets.
std::string TAttr::PhysDescription(std::int32_t n) const {
  std::string parts;
  auto add = [&](const std::string& part) {
    if (!parts.empty()) parts += ", ";
    parts += part;
  };
  if (IsArray()) {
    add("массив");
    add("/" + std::to_string(n));
  }
  if (IsList()) add("список");
  if (IsInterval()) add("интервал");
  return parts.empty() ? std::string() : "<" + parts + ">";
}

bool TAttr::RefersToSuperclass() const { return AType && AType->IDT == 30; }

bool TAttr::IsNumericValued() const {
  // Also false when the declaration has no type 14, which is tested before NumericType is asked
  // for.
  if (!AType || !AType->Declaration || !AType->Declaration->Types->HasIDT(14)) return false;
  return AType->ISA(AType->Declaration->Types->NumericType());
}

// The first legal type, if there is one, takes the place of the declared type. IsNarrowed compares
// this result with AType.
TType* TAttr::ValueType() const { return VTL_LEGAL.Count() > 0 ? VTL_LEGAL.TypeAt(1) : AType; }

std::int32_t TAttr::NarrowedIDT() const {
  return IsNarrowed() ? TDeclEntity::GetID(ValueType()) : 0;
}

std::string TAttr::GetElementName(std::int32_t n) const {
  // Element numbers start at 1 and the string list at 0. A missing or empty name falls back to the
  // number, so element 4 of three names gives "<4>".
  if (n >= 1 && n <= ElementNames.Count() && !ElementNames.Strings(n - 1).empty())
    return ElementNames.Strings(n - 1);
  return "<" + std::to_string(n) + ">";
}

std::string TAttr::GetDisplayName() const {
  std::string result;
  if (AType && AType->isStruct()) {
    // A structure attribute is shown under its value type: type name "Doc" and Name "Main" give
    // "Doc_Main", or "[U] Doc_Main" with the unique key option.
    result = TypeNameOf(ValueType());
    if (!Name.empty()) result += "_" + Name;
  } else {
    result = Name;
  }
  return HasOption(aoKeyUnique) ? "[U] " + result : result;
}

void TAttr::SetOption(int n, bool on) {
  if (n < 0 || n > 15) return;
  Options = static_cast<std::uint16_t>(on ? (Options | (1u << n)) : (Options & ~(1u << n)));
}

void TAttr::SetGUID(std::string_view guid) { GUID = std::string(guid.substr(0, 38)); }

// Finds the next usable socket number after ids; 0 or a negative value starts at 1. A socket is
// skipped if it shares any flag bit with mask, so mask 0 filters nothing by flags. When none is
// left, ids keeps its value.
bool TAttr::NextSocketID(std::int32_t& ids, std::uint8_t mask) const {
  for (std::int32_t next = std::max(ids, 0) + 1; next <= Sockets->Count(); ++next) {
    if (Sockets->StateByIDS(next) == srsHole) continue;
    const TSocket* socket = Sockets->SocketByIDS(next);
    if (!socket || socket->Deleted || socket->Removed || socket->NewMark) continue;
    if (Sockets->FlagsByIDS(next) & mask) continue;
    ids = next;
    return true;
  }
  return false;
}

bool TAttr::NextSocket(TSocket*& socket, std::uint8_t mask) const {
  // The current socket's IDS is the cursor, so a null socket starts the walk and the end sets it
  // back to null.
  std::int32_t ids = socket ? socket->IDS : 0;
  if (!NextSocketID(ids, mask)) {
    socket = nullptr;
    return false;
  }
  socket = Sockets->SocketByIDS(ids);
  return true;
}

// Collects the usable sockets without flag bit 0 and sorts them by falling priority. Priorities 1,
// 5, 5 at IDS 1, 2, 3 give the order 2, 3, 1, as the stable sort keeps equal ones by IDS. The
// result is a snapshot: later socket changes show only after another rebuild.
void TAttr::RebuildSocketOrder() {
  FSocketOrder.clear();
  TSocket* socket = nullptr;
  while (NextSocket(socket, 1)) FSocketOrder.push_back(socket);
  std::stable_sort(FSocketOrder.begin(), FSocketOrder.end(),
                   [](const TSocket* a, const TSocket* b) { return a->Priority > b->Priority; });
  for (std::size_t i = 0; i < FSocketOrder.size(); ++i)
    Sockets->SetOrder(FSocketOrder[i]->IDS, static_cast<std::uint16_t>(i));
}

bool TAttr::NextOrderedSocket(TSocket*& socket) const {
  std::size_t next = 0;
  if (socket) {
    int at = SocketOrderIndex(socket);
    // A socket that is not in the order ends the walk instead of restarting it from the front.
    next = at < 0 ? FSocketOrder.size() : static_cast<std::size_t>(at) + 1;
  }
  socket = next < FSocketOrder.size() ? FSocketOrder[next] : nullptr;
  return socket != nullptr;
}

int TAttr::SocketOrderIndex(const TSocket* socket) const {
  if (!socket || !Sockets->HasIDS(socket->IDS)) return -1;
  std::uint16_t at = Sockets->OrderByIDS(socket->IDS);
  // Sockets left out of the last rebuild may still carry an old order number, so the entry must
  // also be this very socket.
  return at < FSocketOrder.size() && FSocketOrder[at] == socket ? at : -1;
}

std::unique_ptr<TAttr> TAttr::CloneForDescendant() const {
  auto copy = std::make_unique<TAttr>();
  copy->Assign(*this);
  copy->UID = 0;
  copy->CID = 0;
  copy->GUID.clear();
  for (std::int32_t ids = 1; ids <= Sockets->Count(); ++ids) {
    TSocketsRecState state = Sockets->StateByIDS(ids);
    // Holes are copied too, so that each socket keeps the same IDS in the copy. The copy's
    // priority order starts empty and needs its own rebuild.
    if (state == srsHole)
      copy->Sockets->AddSlot(srsHole, nullptr);
    else
      copy->Sockets->AddSlot(srsInherited, Sockets->SocketByIDS(ids));
  }
  return copy;
}

}  // namespace kr
