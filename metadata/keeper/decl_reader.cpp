/*
 * Parses a declaration record into an empty declaration, in passes ordered so that each finds what
 * it refers to. Types come first, with their ancestors kept as numbers; then the ancestors are
 * resolved and checked for cycles, and only then are slots, roles and access lists read. Two slot
 * layouts are understood: numbered items in old versions and packed little-endian byte blocks from
 * RawSlotsVersion on. Whatever cannot be settled while parsing, such as inherited slots and socket
 * links, goes into the stored references for the steps that follow. Damaged numbers raise an
 * error, while an unknown functional or access subject is only logged.
 */
#include "metadata/keeper/decl_reader.h"

#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/containers/class_list.h"
#include "metadata/entities/prop_records.h"
#include "metadata/keeper/decl_format.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_resource.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"

namespace kr {

using namespace decl_format;

namespace {

// Model GUIDs of the configurations that nest data objects the new way.
constexpr const char* kNewEmbeddingGUIDs[] = {
    "{7821EEAF-007A-4A01-910D-9E8843719B7D}", "{2FE918CC-6466-4435-A0F5-A45F4434E49C}",
    "{3D44D666-B68C-4F5F-AA15-109BF3DB9166}", "{49D42F06-B473-442C-B533-2B3CE982D940}"};

// A record that names the first functional gets the second one; the swap is made before the lookup
// in ReadFunctional.
constexpr const char* kRenamedFunctional = "TInFunc_AnyMultySimpleEqualWithoutUnset";
constexpr const char* kRenamedFunctionalTo = "TInFunc_AtomBack";
constexpr const char* kScriptFunctional = "TInFunc_Script";

// Values of the current container; an INT item may also be stored as BOOL and the other way
// round. A missing required item raises the container's error.
std::int32_t ReqInt(TContainerIndexKeeper& c, int item) {
  const TKeeperValue value = c.GetItemValue(item);
  // True becomes -1, not 1, so callers should test such a value against zero.
  if (value.VarType() == varBoolean) return value.AsBoolean() ? -1 : 0;
  return static_cast<std::int32_t>(value.AsInteger());
}
// An absent item reads as 0, but a present one still goes through the same conversion as a
// required item.
std::int32_t OptInt(TContainerIndexKeeper& c, int item) { return c.IsValidIndex(item) ? ReqInt(c, item) : 0; }
bool ReqBool(TContainerIndexKeeper& c, int item) {
  const TKeeperValue value = c.GetItemValue(item);
  if (value.VarType() == varBoolean) return value.AsBoolean();
  return value.AsInteger() != 0;
}
bool OptBool(TContainerIndexKeeper& c, int item) { return c.IsValidIndex(item) && ReqBool(c, item); }
std::string ReqStr(TContainerIndexKeeper& c, int item) { return c.GetItemValue(item).AsString(); }
std::string OptStr(TContainerIndexKeeper& c, int item) {
  return c.IsValidIndex(item) ? ReqStr(c, item) : std::string();
}

// The cell a hexadecimal text holds; nil for the empty text. The bytes are checked as one cell.
PCell CellFromHex(const std::string& hex) {
  if (hex.empty()) return nullptr;
  const std::vector<std::uint8_t> bytes = HexToBytes(hex);
  if (bytes.empty()) return nullptr;
  return ReadCellFromBytes(bytes.data(), bytes.size());
}

// A stored slot state; a number no state byte holds becomes one no state check accepts.
std::uint8_t StateByte(std::int32_t value) {
  // A plain cast would wrap 256 to 0 and 300 to 44, which could pass for real states; both become
  // 0xFF here.
  return value >= 0 && value <= 255 ? static_cast<std::uint8_t>(value) : 0xFF;
}

// The whole link descriptor kept as a float. A value no 64-bit integer holds (out of range, not
// a number) is damage; converting it would be undefined.
std::int64_t LinkFromFloat(double value, const TAttr& attr) {
  // A double holds 2^63 exactly but not the largest 64-bit integer, 2^63 - 1, so the upper bound
  // is exclusive and the lower one inclusive.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // Written as a negated range test because comparisons with NaN are false: NaN fails the range
  // and raises too.
  if (!(value >= -kLimit && value < kLimit))
    RaiseErrorFmt("Ошибка в метаданных: неверный дескриптор связи атрибута %s", {attr.Name});
  return static_cast<std::int64_t>(value);
}

// TEntry over the head of an entry: its values and the child records of items 1..items.
class THeadEntry {
 public:
  THeadEntry(TContainerIndexKeeper& c, int list, int entry, int items) : C_(c) {
    C_.BeginChildHead(list, entry, items);
  }
  // Does the work only when Close was not reached, that is, while an error unwinds. A second
  // exception leaving a destructor would end the program, so it is swallowed.
  ~THeadEntry() {
    if (!Open_) return;
    try {
      C_.EndChild();
    } catch (...) {
      // Reached only while another error is leaving the scope.
    }
  }
  void Close() {
    // Cleared before EndChild, so that if EndChild throws, the destructor does not end the same
    // child again.
    Open_ = false;
    C_.EndChild();
  }
  THeadEntry(const THeadEntry&) = delete;
  THeadEntry& operator=(const THeadEntry&) = delete;

 private:
  TContainerIndexKeeper& C_;
  bool Open_ = true;
};

}  // namespace

std::int32_t ReadDeclFormatVersion(TContainerIndexKeeper& container) {
  const std::int32_t version = ReqInt(container, root::FormatVersion);
  // With 3 as the current version, 0 to 3 are accepted, while -1 or 4 raises before anything else
  // is read.
  if (version < 0 || version > DeclRecordFormatVersion)
    RaiseErrorFmt("Неизвестная версия формата метаданных: %d", {version});
  // The pack mode depends on the version and governs how entries are expanded, so this has to
  // happen before the first list is entered.
  container.SetPackMode(PackModeOf(version));
  return version;
}

std::string ReadDeclVersionText(TContainerIndexKeeper& container) {
  return ReqStr(container, root::VersionText);
}

TDeclRecordReader::TDeclRecordReader(TContainerIndexKeeper& container, TDeclaration& declaration,
                                     std::int32_t formatVersion, TDeclStoredRefs& stored)
    : C_(container), D_(declaration), Version_(formatVersion), Stored_(stored) {}

// The order matters. ReadAncestors and the slot readers look types up by number, so all types must
// be registered first. The cycle check comes before anything walks up the ancestors. Access lists
// come last because their subjects are looked up by GUID among the entities already read.
void TDeclRecordReader::Run() {
  // Lets the keeper's ResolveInherited recognise this declaration and use the work lists gathered
  // here instead of searching for the work again.
  Stored_.Declaration = &D_;
  Stored_.Work.Registered = true;  // every entity read is added to the declaration, which registers it
  ReadRoot();
  ReadTypes();
  ReadAncestors();
  CheckAncestorCycles();
  ReadSlots();
  ReadRoles();
  ReadAccess();
  D_.SetLastUID(MaxUID_);
}

// The entity counter ends at the highest entity number in use: types, attributes of base and
// redefined slots, sockets of base slots, resources of base and redefined slots, roles. Each is
// noted as it is read (after registration, which may number it) rather than found afterwards
// by another walk through every slot.
void TDeclRecordReader::NoteUID(std::int32_t uid) {
  if (uid > MaxUID_) MaxUID_ = uid;
}

// The type with that entity number; nil for 0. A number that names no type is an error.
TType* TDeclRecordReader::TypeByUID(std::int32_t uid) {
  if (uid == 0) return nullptr;
  // Entity numbers run from 1 to the count, so the range is checked before the list is indexed; a
  // gap within the range is caught by the null test below.
  if (uid < 0 || uid > D_.Entities->GetCount())
    RaiseErrorFmt("Ошибка в метаданных: тип с номером %d не найден", {uid});
  auto* entity = static_cast<TDeclEntity*>(D_.Entities->GetItem(uid));
  if (!entity) RaiseErrorFmt("Ошибка в метаданных: тип с номером %d не найден", {uid});
  auto* type = dynamic_cast<TType*>(entity);
  // The number is in use but belongs to another sort of entity, such as an attribute or a role.
  if (!type) RaiseInvalidCast();
  return type;
}

void TDeclRecordReader::ReadRoot() {
  D_.Version = ReqStr(C_, root::VersionText);
  D_.SetFacadeData(CellFromHex(OptStr(C_, root::FacadeData)));
  D_.GUID = OptStr(C_, root::ModelGUID);
  D_.StructureVersion = OptInt(C_, root::StructureVersion);
  D_.AlterationCount = OptInt(C_, root::AlterationCount);
  D_.AlterationDate = OptStr(C_, root::AlterationDate);
  bool newEmbedding = false;
  // One match is enough. A record without a model GUID gives the empty text, which matches none,
  // so it counts as old embedding.
  for (const char* guid : kNewEmbeddingGUIDs) newEmbedding = newEmbedding || D_.GUID == guid;
  D_.OldEmbedding = !newEmbedding;
  DeclKeeperLog().Write(newEmbedding ? "Новый способ вложения объектов данных"
                                     : "Старый способ вложения объектов данных");
  PCellTree tree = nullptr;
  const std::uint32_t size = C_.GetDataSize(root::FileTree);
  if (size > 0) {
    void* block = std::malloc(size);
    if (!block) throw std::bad_alloc();
    // Owns the block while it is read and checked, so a failure in either step frees it. It is
    // released only once the block has passed as a cell tree.
    TCellHolder holder(static_cast<PCell>(block));
    C_.ReadData(root::FileTree, block, size);
    CheckCellTreeBlock(block, size);
    tree = holder.release();
  } else {
    // A record without a file tree still gets an empty one, so SetExtraData is handed a tree in
    // both cases.
    tree = NewCellTree(0);
  }
  D_.SetExtraData(tree);
}

// Only the head of each type entry (its values and ancestors, stored first) is expanded here and
// dropped at once; ReadSlots expands each entry whole just before it reads its slots and drops it
// right after. So no more than one entry (about 10 KB a type) is alive at a time and its slots
// are read while it is still in the cache. The ancestors' entity numbers are kept for
// ReadAncestors, which needs every type read first.
void TDeclRecordReader::ReadTypes() {
  const int count = C_.GetItemCount(root::TypeList);
  Stored_.TypeRefs.assign(static_cast<std::size_t>(count), TDeclStoredTypeRefs{});
  // Running offsets into AncestorUIDs_, with one extra element: type k owns the numbers from
  // start[k-1] up to, but not including, start[k]. If three types have 2, 0 and 1 ancestors, the
  // offsets become 0, 2, 2, 3, so type 2 has an empty range.
  AncestorStarts_.assign(static_cast<std::size_t>(count) + 1, 0);
  AncestorUIDs_.clear();
  for (int k = 1; k <= count; ++k) {
    auto type = std::make_unique<TType>();
    TDeclStoredTypeRefs& refs = Stored_.TypeRefs[static_cast<std::size_t>(k - 1)];
    {
      // Expands the items up to the ancestor list only; the resource and attribute lists stay
      // untouched until ReadSlots.
      THeadEntry entry(C_, root::TypeList, k, type_entry::AncestorList);
      type->GUID = OptStr(C_, type_entry::GUID);
      type->UID = ReqInt(C_, type_entry::UID);
      type->Name = ReqStr(C_, type_entry::Name);
      type->Kind = static_cast<std::uint8_t>(ReqInt(C_, type_entry::Kind));
      type->Exactness = static_cast<std::int16_t>(ReqInt(C_, type_entry::Exactness));
      type->PriorAnc = ReqInt(C_, type_entry::PriorAnc);
      type->CID = ReqInt(C_, type_entry::CID);
      type->Deleted = ReqBool(C_, type_entry::Removed);
      type->SetIcon(CellFromHex(ReqStr(C_, type_entry::Icon)));
      // Kept as plain numbers, because the attributes and forms they refer to have not been read
      // yet.
      refs.NameAttr = OptInt(C_, type_entry::NameAttr);
      refs.PrimaryAttr = OptInt(C_, type_entry::PrimaryAttr);
      refs.FormCreate = OptInt(C_, type_entry::FormCreate);
      refs.FormModify = OptInt(C_, type_entry::FormModify);
      refs.FormList = OptInt(C_, type_entry::FormList);
      refs.FormSelect = OptInt(C_, type_entry::FormSelect);
      type->IOMask = ReqStr(C_, type_entry::IOMask);
      type->Task = ReqStr(C_, type_entry::Task);
      const int ancestors = C_.GetItemCount(type_entry::AncestorList);
      for (int j = 1; j <= ancestors; ++j) {
        TEntry ancestor(C_, type_entry::AncestorList, j);
        AncestorUIDs_.push_back(ReqInt(C_, type_entry::RefUID));
        ancestor.Close();
      }
      AncestorStarts_[static_cast<std::size_t>(k)] = AncestorUIDs_.size();
      entry.Close();
    }
    // Taken before the move, since the number is noted only after Add, which may assign one.
    TType* added = type.get();
    D_.Types->Add(std::move(type));
    NoteUID(added->UID);
  }
}

void TDeclRecordReader::ReadAncestors() {
  for (int k = 1; k <= D_.Types->Count(); ++k) {
    // Relies on Types->Add having numbered the types in record order, so that IDT k is the k-th
    // entry. ReadSlots depends on the same match when it opens entry k for type k.
    TType* type = D_.TypeByIDT(k);
    const std::size_t end = AncestorStarts_[static_cast<std::size_t>(k)];
    for (std::size_t j = AncestorStarts_[static_cast<std::size_t>(k) - 1]; j < end; ++j)
      if (TType* found = TypeByUID(AncestorUIDs_[j])) type->Ancestors->Add(found);
  }
  AncestorUIDs_ = {};
  AncestorStarts_ = {};
}

// Ancestors that lead back to the type would make every walk up the tree endless.
void TDeclRecordReader::CheckAncestorCycles() {
  // A depth-first walk with its own stack instead of recursion, so a long ancestor chain cannot
  // exhaust the call stack. Types marked 2 are not entered again, so each type is expanded once
  // even when many share an ancestor.
  const int count = D_.Types->Count();
  std::vector<std::uint8_t> mark(static_cast<std::size_t>(count) + 1, 0);  // 0 new, 1 on the way, 2 done
  std::vector<std::pair<TType*, int>> stack;
  for (int start = 1; start <= count; ++start) {
    if (mark[static_cast<std::size_t>(start)] != 0) continue;
    stack.emplace_back(D_.TypeByIDT(start), 0);
    mark[static_cast<std::size_t>(start)] = 1;
    while (!stack.empty()) {
      // Both names refer into the stack's top element, so neither may be used after the
      // emplace_back below, which can move the elements.
      auto& [type, next] = stack.back();
      if (next >= type->Ancestors->Count()) {
        mark[static_cast<std::size_t>(type->IDT)] = 2;
        stack.pop_back();
        continue;
      }
      // The counter starts at 0 and is raised first, because ancestors are numbered from 1. The
      // new value stays in the frame, so the walk goes on with the next ancestor when it returns
      // here.
      TType* ancestor = type->Ancestors->TypeAt(++next);
      std::uint8_t& state = mark[static_cast<std::size_t>(ancestor->IDT)];
      // State 1 means the ancestor is still on the current path. With A from B and B from A, the
      // walk marks A, then B, and finds A marked 1. Two parents sharing one grandparent are fine,
      // as it is already at 2 on the second visit.
      if (state == 1) RaiseErrorFmt("Ошибка в метаданных: цикл в наследовании типа %s", {ancestor->Name});
      if (state == 0) {
        state = 1;
        stack.emplace_back(ancestor, 0);
      }
    }
  }
}

void TDeclRecordReader::ReadSlots() {
  for (int k = 1; k <= D_.Types->Count(); ++k) {
    TType& type = *D_.TypeByIDT(k);
    // Expands the entry whole this time, since the slot lists lie beyond the head that ReadTypes
    // used.
    TEntry entry(C_, root::TypeList, k);
    const int resources = C_.GetItemCount(type_entry::ResourceList);
    for (int f = 1; f <= resources; ++f) {
      TEntry slot(C_, type_entry::ResourceList, f);
      ReadResourceSlot(type);
      slot.Close();
    }
    const int attrs = C_.GetItemCount(type_entry::AttrList);
    for (int a = 1; a <= attrs; ++a) {
      TEntry slot(C_, type_entry::AttrList, a);
      ReadAttrSlot(type);
      slot.Close();
    }
    entry.Close();
    C_.ForgetChild(root::TypeList, k);
  }
}

void TDeclRecordReader::ReadResourceSlot(TType& type) {
  const TResRecState state = CheckResRecState(StateByte(ReqInt(C_, resource_slot::State)));
  // Neither state carries a resource of its own, but the slot is still added so that the slots
  // after it keep their numbers. Only inherited ones are queued for resolving; a hole stays empty.
  if (state == rrsInherited || state == rrsHole) {
    const std::int32_t idf = type.Resources->AddSlot(state, nullptr);
    if (state == rrsInherited) Stored_.Work.InheritedResources.push_back({&type, idf});
    return;
  }
  auto resource = std::make_unique<TResource>();
  resource->UID = ReqInt(C_, resource_slot::UID);
  resource->Deleted = ReqBool(C_, resource_slot::Removed);
  resource->Name = ReqStr(C_, resource_slot::Name);
  resource->Setting2 = static_cast<std::uint8_t>(ReqInt(C_, resource_slot::Setting2));
  resource->Setting1 = static_cast<std::uint8_t>(ReqInt(C_, resource_slot::Setting1));
  resource->Setting3 = ReqInt(C_, resource_slot::Setting3);
  // The pointer is only lent here and released on the next line, so if AddSlot throws, the
  // resource is still freed.
  type.Resources->AddSlot(state, resource.get());
  NoteUID(resource.release()->UID);
}

void TDeclRecordReader::ReadAttrSlot(TType& type) {
  // Decides the layout of the whole slot: a byte header and record, or one item per field. The two
  // layouts also number the functional items differently.
  const bool raw = Version_ >= RawSlotsVersion;
  TAttrsRecState state;
  std::int32_t definingIDT = 0;
  std::int16_t idv = 0;
  if (raw) {
    const bool withIDV = Version_ >= AttrIDVVersion;
    std::uint8_t header[attr_slot::HeaderSize] = {};
    // Versions with raw slots but no IDV store a shorter header; asking for just that length
    // leaves idv at 0.
    C_.ReadData(attr_slot::Header, header, withIDV ? attr_slot::HeaderSize : attr_slot::HeaderSizeV2);
    state = CheckAttrsRecState(header[attr_slot::HeaderState]);
    definingIDT = LoadLE16(header + attr_slot::HeaderDefiningIDT);
    if (withIDV) idv = static_cast<std::int16_t>(LoadLE16(header + attr_slot::HeaderIDV));
  } else {
    state = CheckAttrsRecState(StateByte(ReqInt(C_, attr_slot_v1::State)));
    definingIDT = ReqInt(C_, attr_slot_v1::DefiningIDT);
  }
  if (state == amrsInherited || state == amrsHole) {
    // The defining type is kept even without an attribute of its own, and the returned slot number
    // is what the work list refers to.
    const std::int32_t ida = type.Attrs->AddSlot(state, nullptr, definingIDT);
    type.Attrs->SetIDV(ida, idv);
    // The null attribute marks this as an attribute slot; ReadSocketSlot queues its inherited
    // slots with the attribute and a socket number.
    if (state == amrsInherited) Stored_.Work.InheritedSlots.push_back({&type, nullptr, ida, 0});
    return;
  }
  auto attr = std::make_unique<TAttr>();
  if (raw)
    ReadAttrRecord(*attr);
  else
    ReadNumberedAttr(*attr);
  ReadTypeList(attr_slot::LegalTypeList, attr->VTL_LEGAL);
  ReadTypeList(attr_slot::TabooTypeList, attr->VTL_TABOO);
  // The three functionals take items init, init + 2 and init + 4; the item after each name holds
  // its parameters.
  const int init = raw ? attr_slot::InitFunc : attr_slot_v1::InitFunc;
  attr->SetInitFunc(ReadFunctional(init, flkIncoming, *attr).release());
  attr->SetCalcFunc(ReadFunctional(init + 2, flkIncoming, *attr).release());
  attr->SetLimitFunc(ReadFunctional(init + 4, flkIncoming, *attr).release());
  TAttr* held = attr.get();
  // Ownership passes to the slot list only after AddSlot returns; until then the unique_ptr frees
  // the attribute on an error.
  const std::int32_t ida = type.Attrs->AddSlot(state, held, definingIDT);
  attr.release();
  type.Attrs->SetIDV(ida, idv);
  NoteUID(held->UID);

  // Sockets come after the attribute has its slot, because their work entries store both the
  // attribute and its slot number ida.
  const int sockets = C_.GetItemCount(attr_slot::SocketList);
  for (int s = 1; s <= sockets; ++s) {
    TEntry slot(C_, attr_slot::SocketList, s);
    ReadSocketSlot(type, *held, ida);
    slot.Close();
  }
}

void TDeclRecordReader::ReadAttrRecord(TAttr& attr) {
  using namespace attr_slot;
  std::uint8_t r[RecordSize] = {};
  C_.ReadData(Record, r, RecordSize);
  const std::uint16_t options = LoadLE16(r + RecOptions);
  // The option word is kept whole, and the removed and hidden bits are copied out into fields of
  // their own as well.
  attr.Options = options;
  attr.Deleted = (options & RemovedBit) != 0;
  attr.Hidden = (options & HiddenBit) != 0;
  attr.UID = static_cast<std::int32_t>(LoadLE32(r + RecUID));
  attr.Physic = r[RecPhysic];
  // A stored 0 means no type and gives null; any other number must name a type, and all types are
  // registered by now.
  attr.AType = TypeByUID(static_cast<std::int32_t>(LoadLE32(r + RecType)));
  attr.Exactness = static_cast<std::int16_t>(LoadLE16(r + RecExactness));
  attr.ElementCount = LoadLE16(r + RecElementCount);
  attr.KeyType = TypeByUID(static_cast<std::int32_t>(LoadLE32(r + RecKeyType)));
  attr.KeyComplex = r[RecKeyComplex];
  attr.KeyEtn = static_cast<std::int16_t>(LoadLE16(r + RecKeyEtn));
  // The descriptor is put together from two dwords: low 5 and high 1 give 0x100000005. The high
  // half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  attr.X1 = static_cast<TAttrLink>(LoadLE32(r + RecLinkLow)) |
            static_cast<TAttrLink>(LoadLE32(r + RecLinkHigh)) << 32;
  attr.CID = static_cast<std::int32_t>(LoadLE32(r + RecCID));
  attr.DelTrigger = r[RecDelTrigger];
  attr.RstrDelTrgr = r[RecRstrDelTrgr];
  attr.RstrLackTrgr = r[RecRstrLackTrgr];
  attr.Store = r[RecStore];
  attr.EVisibility = r[RecVisibility];
  attr.Name = OptStr(C_, Name);
  attr.IOMask = OptStr(C_, IOMask);
  attr.ElementNames.SetText(OptStr(C_, ElementNames));
  attr.SetGUID(OptStr(C_, GUID));
  attr.ExtraText = OptStr(C_, ExtraText);
}

void TDeclRecordReader::ReadNumberedAttr(TAttr& attr) {
  using namespace attr_slot_v1;
  attr.UID = ReqInt(C_, UID);
  // Read ahead of the link descriptor, whose range error names the attribute.
  attr.Name = ReqStr(C_, Name);
  attr.Physic = static_cast<std::uint8_t>(ReqInt(C_, Physic));
  attr.AType = TypeByUID(ReqInt(C_, Type));
  attr.Exactness = static_cast<std::int16_t>(ReqInt(C_, Exactness));
  attr.SetOption(aoIsDynamic, ReqBool(C_, IsDynamic));
  attr.SetOption(aoIsAutoFill, ReqBool(C_, IsAutoFill));
  attr.SetOption(aoIsLateFill, ReqBool(C_, IsLateFill));
  attr.ElementCount = ReqInt(C_, ElementCount);
  attr.ElementNames.SetText(ReqStr(C_, ElementNames));
  attr.KeyType = TypeByUID(ReqInt(C_, KeyType));
  attr.KeyComplex = static_cast<std::uint8_t>(ReqInt(C_, KeyComplex));
  attr.KeyEtn = static_cast<std::int16_t>(ReqInt(C_, KeyEtn));
  attr.SetOption(aoKeyUnique, ReqBool(C_, KeyUnique));
  attr.ExtraText = ReqStr(C_, ExtraText);
  // The link descriptor as one number: an integer holds its low dword; a float the whole.
  const TKeeperValue link = C_.GetItemValue(Link);
  // In the integer case the value goes through an unsigned 32-bit type so that the sign is not
  // carried into the high dword: -1 becomes 0xFFFFFFFF, not sixteen F digits.
  if (link.IsFloat())
    attr.X1 = static_cast<TAttrLink>(LinkFromFloat(link.AsFloat(), attr));
  else
    attr.X1 = static_cast<TAttrLink>(static_cast<std::uint32_t>(ReqInt(C_, Link)));
  attr.CID = ReqInt(C_, CID);
  attr.Deleted = ReqBool(C_, Removed);
  attr.DelTrigger = static_cast<std::uint8_t>(ReqInt(C_, DelTrigger));
  attr.RstrDelTrgr = static_cast<std::uint8_t>(ReqInt(C_, RstrDelTrgr));
  attr.RstrLackTrgr = static_cast<std::uint8_t>(ReqInt(C_, RstrLackTrgr));
  attr.IOMask = ReqStr(C_, IOMask);
  // From here on most items may be absent in a numbered record, and then read as 0, false or empty
  // text; only the items above are demanded.
  attr.Store = static_cast<std::uint8_t>(OptInt(C_, Store));
  attr.EVisibility = static_cast<std::uint8_t>(OptInt(C_, Visibility));
  attr.SetOption(aoIsObjHEntry, OptBool(C_, IsObjHEntry));
  attr.Hidden = OptBool(C_, Hidden);
  attr.SetGUID(OptStr(C_, GUID));
}

void TDeclRecordReader::ReadTypeList(int list, TTypeList& types) {
  const int count = C_.GetItemCount(list);
  for (int j = 1; j <= count; ++j) {
    TEntry entry(C_, list, j);
    // A stored 0 adds nothing to the list, while a number that names no type raises in TypeByUID.
    if (TType* type = TypeByUID(ReqInt(C_, type_entry::RefUID))) types.Add(type);
    entry.Close();
  }
}

std::unique_ptr<TFunctional> TDeclRecordReader::ReadFunctional(int nameItem, std::uint8_t listKind,
                                                               const TAttr& owner) {
  std::string name = OptStr(C_, nameItem);
  // An empty or missing name means that the slot has no such functional, and its parameter list is
  // not looked at.
  if (name.empty()) return nullptr;
  if (name == kRenamedFunctional) name = kRenamedFunctionalTo;
  std::unique_ptr<TFunctional> functional = CreateRegisteredFunctional(name, listKind);
  // Tried only when the exact name is not registered: a 15-character name whose last four
  // characters, at positions 11 to 14, are "ript" is taken for the script functional.
  // TInFunc_Script itself has 14 characters and so is found by the first lookup or not at all.
  if (!functional && name.size() == 15 && name.compare(11, 4, "ript") == 0)
    functional = CreateRegisteredFunctional(kScriptFunctional, listKind);
  TFuncPlaceholder* placeholder = nullptr;
  if (!functional) {
    DeclKeeperLog().WriteFmt("Функционал [%s] для атрибута [%s] не найден.", {name, owner.GetDisplayName()});
    // Stands in for the unknown functional, holding its name and parameter texts, so loading goes
    // on and the stored content is not lost.
    auto made = std::make_unique<TFuncPlaceholder>(listKind, name);
    placeholder = made.get();
    functional = std::move(made);
  }
  const int list = nameItem + 1;
  const int count = C_.GetItemCount(list);
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    TEntry entry(C_, list, i);
    const std::string text = OptStr(C_, functional_entry::ParamText);
    entry.Close();
    // The placeholder takes empty texts too, so that line i stays parameter i. A real functional
    // is given its parameters by index, so empty ones can be skipped, leaving that parameter as it
    // was created.
    if (placeholder)
      lines.push_back(text);
    else if (!text.empty())
      SetFunctionalParam(*functional, i, text);
  }
  if (placeholder) placeholder->SetParamLines(lines);
  return functional;
}

void TDeclRecordReader::ReadSocketSlot(TType& type, TAttr& attr, std::int32_t ida) {
  const bool numbered = Version_ < RawSlotsVersion;
  TSocketsRec rec;
  std::uint16_t options = 0;
  std::int32_t uid = 0;
  bool removed = false;
  if (numbered) {
    rec.State = CheckSocketsRecState(StateByte(ReqInt(C_, socket_slot_v1::State)));
    rec.Flags = static_cast<std::uint8_t>(ReqInt(C_, socket_slot_v1::Flags));
    // In the numbered layout the removed flag and the number are read for base slots only; the raw
    // header holds them for every state.
    if (rec.State == srsBase) {
      removed = ReqBool(C_, socket_slot_v1::Removed);
      uid = OptInt(C_, socket_slot_v1::UID);
    }
  } else {
    std::uint8_t header[socket_slot::HeaderSize] = {};
    C_.ReadData(socket_slot::Header, header, socket_slot::HeaderSize);
    rec.State = CheckSocketsRecState(header[socket_slot::HeaderState]);
    rec.Flags = header[socket_slot::HeaderFlags];
    options = LoadLE16(header + socket_slot::HeaderOptions);
    uid = static_cast<std::int32_t>(LoadLE32(header + socket_slot::HeaderUID));
    removed = (options & socket_slot::RemovedBit) != 0;
  }
  // Such a slot has no socket of its own. It is added to keep the numbering, and only the
  // inherited state is queued, with both the attribute and socket slot numbers.
  if (rec.State != srsBase) {
    const std::int32_t ids = attr.Sockets->AddSlot(rec);
    if (rec.State == srsInherited) Stored_.Work.InheritedSlots.push_back({&type, &attr, ida, ids});
    return;
  }
  auto socket = std::make_unique<TSocket>();
  socket->UID = uid;
  socket->Removed = removed;
  socket->Deleted = removed;
  TDeclStoredLinks links;
  // Nothing is bound for a socket under a deleted type or attribute, so its links and its value
  // type are left out.
  const bool takeLinks = !type.Deleted && !attr.Deleted;
  std::int32_t ownType = 0;
  // A removed socket keeps its slot, number and flags, but its record, functionals and links are
  // not read.
  if (!removed) {
    if (numbered) {
      ReadNumberedSocket(*socket, links, ownType);
    } else {
      using namespace socket_slot;
      std::uint8_t r[RecordSize] = {};
      C_.ReadData(Record, r, RecordSize);
      socket->Options = static_cast<std::uint16_t>(options & ~RemovedBit);
      socket->Kind = r[RecKind];
      socket->Element = LoadLE16(r + RecElement);
      // Eight 16-bit identifiers in a row, two bytes apart. They stay numbers until the binder
      // turns them into links.
      for (int i = 0; i < 8; ++i) links.Id[i] = LoadLE16(r + RecLinks + 2 * i);
      socket->Vector = r[RecVector];
      socket->FuncKind = r[RecFuncKind];
      socket->ParamNo = LoadLE16(r + RecParamNo);
      socket->ModeByte = r[RecMode];
      ownType = static_cast<std::int32_t>(LoadLE32(r + RecOwnType));
      socket->CID = static_cast<std::int32_t>(LoadLE32(r + RecCID));
      socket->Priority = static_cast<std::int8_t>(OptInt(C_, Priority));
    }
    // Checked for both layouts at once, before the kind can reach code that branches on it.
    if (socket->Kind > skConstant) RaiseCaseOutOfRangeProc("AKind");
    // The outgoing functional and the source functional are two items apart, as each name is
    // followed by its parameter list.
    const int out = numbered ? socket_slot_v1::OutFunc : socket_slot::OutFunc;
    socket->SetOutFunc(ReadFunctional(out, flkOutgoing, attr).release());
    socket->SetSrcFunc(ReadFunctional(out + 2, flkSource, attr).release());
    if (takeLinks) socket->ValueType = TypeByUID(ownType);
  }
  rec.Socket = socket.get();
  // The slot takes the socket over here; the unique_ptr lets go only after AddSlot has returned.
  attr.Sockets->AddSlot(rec);
  TSocket* held = socket.release();
  NoteUID(held->UID);
  Stored_.Work.OwnSockets.push_back({&type, &attr, held});
  if (!removed && takeLinks) {
    bool any = false;
    // Links are stored only if at least one of the eight identifiers is set, so sockets without
    // links give the binder no work.
    for (std::int32_t id : links.Id) any = any || id != 0;
    if (any) Stored_.Links.Add(held, links);
  }
}

// The link identifiers and the value type number go back to the caller instead of into the socket,
// because whether they are used depends on the owning type and attribute.
void TDeclRecordReader::ReadNumberedSocket(TSocket& socket, TDeclStoredLinks& links, std::int32_t& ownType) {
  using namespace socket_slot_v1;
  socket.Kind = static_cast<std::uint8_t>(ReqInt(C_, Kind));
  socket.Element = ReqInt(C_, Element);
  // The first argument is the option's number. Options are read in item order, which is why the
  // numbers do not rise steadily.
  socket.SetOption(0, ReqBool(C_, Option0));
  socket.SetOption(1, ReqBool(C_, Option1));
  // Each identifier has its own item, found through the Links table; an absent one counts as 0,
  // meaning no link.
  for (int i = 0; i < 8; ++i) links.Id[i] = OptInt(C_, Links[i]);
  socket.SetOption(3, ReqBool(C_, Option3));
  socket.SetOption(4, ReqBool(C_, Option4));
  socket.Vector = static_cast<std::uint8_t>(ReqInt(C_, Vector));
  socket.SetOption(2, ReqBool(C_, Option2));
  socket.FuncKind = static_cast<std::uint8_t>(ReqInt(C_, FuncKind));
  socket.ParamNo = ReqInt(C_, ParamNo);
  socket.SetOption(5, ReqBool(C_, Option5));
  socket.ModeByte = static_cast<std::uint8_t>(ReqInt(C_, Mode));
  ownType = ReqInt(C_, OwnType);
  socket.CID = ReqInt(C_, CID);
  socket.SetOption(7, ReqBool(C_, Option7));
}

void TDeclRecordReader::ReadRoles() {
  const int count = C_.GetItemCount(root::RoleList);
  for (int k = 1; k <= count; ++k) {
    // Only the role's own values are read in this pass. The access lists wait for ReadAccess, so
    // that a role can be found by GUID wherever it stands in the list.
    auto role = std::make_unique<TRoleEntity>();
    {
      TEntry entry(C_, root::RoleList, k);
      role->UID = ReqInt(C_, role_entry::UID);
      role->Deleted = ReqBool(C_, role_entry::Removed);
      role->Hidden = ReqBool(C_, role_entry::Hidden);
      role->CID = ReqInt(C_, role_entry::CID);
      role->Name = ReqStr(C_, role_entry::Name);
      role->GUID = ReqStr(C_, role_entry::GUID);
      entry.Close();
    }
    TRoleEntity* added = role.get();
    D_.Roles->Add(std::move(role));
    NoteUID(added->UID);
  }
}

void TDeclRecordReader::ReadAccess() {
  for (int k = 1; k <= D_.Roles->Count(); ++k) {
    // Role k is matched with entry k of the list, which holds because ReadRoles added the roles in
    // record order.
    TRoleEntity* role = D_.Roles->RoleAt(k);
    TEntry entry(C_, root::RoleList, k);
    const int count = C_.GetItemCount(role_entry::AccessList);
    for (int j = 1; j <= count; ++j) {
      TEntry access(C_, role_entry::AccessList, j);
      const bool flag = ReqBool(C_, access_entry::Flag);
      std::uint8_t code = 0;
      // The code is stored as a single raw byte, not as a numbered value like its neighbours.
      C_.ReadData(access_entry::Code, &code, 1);
      const std::string guid = ReqStr(C_, access_entry::SubjectGUID);
      const std::int32_t value = ReqInt(C_, access_entry::Value);
      access.Close();
      TDeclEntity* subject = D_.EntityByGUID(guid);
      // A missing subject does not stop loading: the access entry is still added, with a null
      // subject, so users of the list have to expect one.
      if (!subject) DeclKeeperLog().WriteFmt("При загрузке сущность %s не найдена!", {guid});
      auto info = std::make_unique<TAccessInfo>(flag, subject, code);
      info->Value = value;
      role->AddAccess(std::move(info));
    }
    entry.Close();
  }
}

}  // namespace kr
