/*
 * Turns a declaration in memory into numbered items of one container, going once from the root
 * values through the types to the roles. Run drives the walk: WriteType handles one type and its
 * slots, and an attribute passes on its sockets and functionals. List entries are opened, filled
 * through the shared container C_ and closed before the next, so a value must be written while its
 * own entry is open. Links to other entities are stored as numbers. A requested stop travels up as
 * false from WriteAttrSlot through WriteType to Run.
 */
#include "metadata/keeper/decl_writer.h"

#include <vector>

#include "foundation/cells/cell_tree.h"
#include "metadata/entities/prop_records.h"
#include "metadata/keeper/decl_format.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_resource.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"

namespace kr {

using namespace decl_format;

namespace {

// Values of the current container.
void SetInt(TContainerIndexKeeper& c, int item, std::int64_t value) {
  c.SetItemValue(item, TKeeperValue(static_cast<std::int32_t>(value)));
}
void SetBool(TContainerIndexKeeper& c, int item, bool value) { c.SetItemValue(item, TKeeperValue(value)); }
void SetStr(TContainerIndexKeeper& c, int item, const std::string& value) {
  c.SetItemValue(item, TKeeperValue(value));
}

std::string HexOf(PConstCell cell) { return cell ? CellToHex(cell) : std::string(); }

}  // namespace

// Only references are kept, so the container, the declaration and the flag must outlive the
// writer.
TDeclRecordWriter::TDeclRecordWriter(TContainerIndexKeeper& container, const TDeclaration& declaration,
                                     const std::atomic<bool>& abortRequested)
    : C_(container), D_(declaration), AbortRequested_(abortRequested) {}

bool TDeclRecordWriter::Run() {
  SetInt(C_, root::FormatVersion, DeclRecordFormatVersion);
  // The mode follows the version item, as on the reading side, where the version has to be read
  // before the mode can be chosen.
  C_.SetPackMode(PackModeOf(DeclRecordFormatVersion));
  SetStr(C_, root::VersionText, D_.Version);
  SetStr(C_, root::FacadeData, HexOf(D_.FacadeData));
  SetStr(C_, root::ModelGUID, D_.GUID);
  SetInt(C_, root::StructureVersion, D_.StructureVersion);
  SetInt(C_, root::AlterationCount, D_.AlterationCount);
  SetStr(C_, root::AlterationDate, D_.AlterationDate);
  if (D_.ExtraData) {
    TCellHolder packed(PackCellTree(D_.ExtraData));
    C_.WriteData(root::FileTree, packed.get(), CellSize(packed.get()));
  }
  for (int idt = 1; idt <= D_.Types->Count(); ++idt) {
    TEntry entry(C_, root::TypeList, idt);
    if (!WriteType(D_.Types->TypeByIDT(idt))) return false;
    entry.Close();
  }
  // The roles are written without a look at the abort flag: once the types are done, Run returns
  // true even if a stop is requested meanwhile, so a caller that must not store a cancelled record
  // looks at the flag again.
  for (int k = 1; k <= D_.Roles->Count(); ++k) {
    TEntry entry(C_, root::RoleList, k);
    WriteRole(*D_.Roles->RoleAt(k));
    entry.Close();
  }
  return true;
}

bool TDeclRecordWriter::WriteType(const TType* type) {
  using namespace type_entry;
  if (!type) {
    // An empty type slot keeps its position as a removed, nameless type.
    SetInt(C_, UID, 0);
    SetStr(C_, Name, "");
    SetInt(C_, Kind, 0);
    SetInt(C_, CID, 0);
    SetBool(C_, Removed, true);
    SetStr(C_, Icon, "");
    SetStr(C_, IOMask, "");
    SetStr(C_, Task, "");
    SetInt(C_, PriorAnc, 0);
    SetInt(C_, Exactness, 0);
    return true;
  }
  SetInt(C_, UID, type->UID);
  SetStr(C_, GUID, type->GUID);
  SetStr(C_, Name, type->Name);
  SetInt(C_, Kind, type->Kind);
  SetInt(C_, CID, type->CID);
  SetBool(C_, Removed, type->Deleted);
  SetStr(C_, Icon, HexOf(type->Icon));
  SetInt(C_, NameAttr, TDeclEntity::GetID(type->NameAttr));
  SetInt(C_, PrimaryAttr, TDeclEntity::GetID(type->PrimaryAttr));
  SetInt(C_, FormCreate, TDeclEntity::GetID(type->FormCreate));
  SetInt(C_, FormModify, TDeclEntity::GetID(type->FormModify));
  SetInt(C_, FormList, TDeclEntity::GetID(type->FormList));
  SetInt(C_, FormSelect, TDeclEntity::GetID(type->FormSelect));
  SetStr(C_, IOMask, type->IOMask);
  SetStr(C_, Task, type->Task);
  // Null ancestors are skipped and the entries stay dense: with ancestors A, null, C the list gets
  // entry 1 for A and entry 2 for C.
  int entryNo = 0;
  for (int j = 1; j <= type->Ancestors->Count(); ++j) {
    const TType* ancestor = type->Ancestors->TypeAt(j);
    if (!ancestor) continue;
    TEntry entry(C_, AncestorList, ++entryNo);
    SetInt(C_, RefUID, ancestor->UID);
    entry.Close();
  }
  SetInt(C_, PriorAnc, type->PriorAnc);
  SetInt(C_, Exactness, type->Exactness);
  // Unlike the ancestors, slots are numbered by position, so holes and inherited slots get an
  // entry too.
  for (std::int32_t idf = 1; idf <= type->Resources->Count(); ++idf) {
    TEntry entry(C_, ResourceList, idf);
    WriteResourceSlot(*type, idf);
    entry.Close();
  }
  for (std::int32_t ida = 1; ida <= type->Attrs->Count(); ++ida) {
    if (Aborted()) return false;
    TEntry entry(C_, AttrList, ida);
    if (!WriteAttrSlot(*type, ida)) return false;
    entry.Close();
  }
  return true;
}

void TDeclRecordWriter::WriteResourceSlot(const TType& type, std::int32_t idf) {
  using namespace resource_slot;
  TResRecState state = type.Resources->StateByIDF(idf);
  const TResource* resource = type.Resources->ResourceByIDF(idf);
  // A slot that claims its own resource but has none is stored as a hole, because the fields below
  // are read through the pointer.
  if ((state == rrsBase || state == rrsRedefined) && !resource) state = rrsHole;
  SetInt(C_, State, state);
  if (state == rrsInherited || state == rrsHole) return;
  SetInt(C_, UID, resource->UID);
  SetBool(C_, Removed, resource->Deleted);
  SetStr(C_, Name, resource->Name);
  SetInt(C_, Setting2, resource->Setting2);
  SetInt(C_, Setting1, resource->Setting1);
  SetInt(C_, Setting3, resource->Setting3);
}

// Writes a slot as a fixed header, a fixed record of little-endian fields and then separate items
// for the variable parts. An empty name, mask or text and an absent functional get no item.
bool TDeclRecordWriter::WriteAttrSlot(const TType& type, std::int32_t ida) {
  using namespace attr_slot;
  TAttrsRec slot;
  type.Attrs->GetSlot(ida, slot);
  // Only the local copy of the slot changes. From here on a base or redefined slot has an
  // attribute to dereference.
  if ((slot.State == amrsBase || slot.State == amrsRedefined) && !slot.Attr) slot.State = amrsHole;
  std::uint8_t header[HeaderSize] = {};
  header[HeaderState] = slot.State;
  StoreLE16(header + HeaderDefiningIDT, static_cast<std::uint32_t>(slot.DefiningIDT));
  StoreLE16(header + HeaderIDV, static_cast<std::uint16_t>(slot.IDV));
  C_.WriteData(Header, header, HeaderSize);
  if (slot.State == amrsInherited || slot.State == amrsHole) return true;
  const TAttr& attr = *slot.Attr;
  std::uint8_t r[RecordSize] = {};
  // The two bits are cleared and set again from Deleted and Hidden, so those fields decide: an
  // Options value with RemovedBit set but Deleted false is stored without the bit.
  std::uint16_t options = static_cast<std::uint16_t>(attr.Options & ~(RemovedBit | HiddenBit));
  if (attr.Deleted) options |= RemovedBit;
  if (attr.Hidden) options |= HiddenBit;
  StoreLE16(r + RecOptions, options);
  StoreLE32(r + RecUID, static_cast<std::uint32_t>(attr.UID));
  r[RecPhysic] = attr.Physic;
  StoreLE32(r + RecType, static_cast<std::uint32_t>(EntityUIDOf(attr.AType)));
  StoreLE16(r + RecExactness, static_cast<std::uint16_t>(attr.Exactness));
  StoreLE16(r + RecElementCount, static_cast<std::uint32_t>(attr.ElementCount));
  StoreLE32(r + RecKeyType, static_cast<std::uint32_t>(EntityUIDOf(attr.KeyType)));
  r[RecKeyComplex] = attr.KeyComplex;
  StoreLE16(r + RecKeyEtn, static_cast<std::uint16_t>(attr.KeyEtn));
  // The value is split into 32-bit halves: 0x0000000500000007 is stored as 7 in the low field and
  // 5 in the high one.
  StoreLE32(r + RecLinkLow, static_cast<std::uint32_t>(attr.X1));
  StoreLE32(r + RecLinkHigh, static_cast<std::uint32_t>(attr.X1 >> 32));
  StoreLE32(r + RecCID, static_cast<std::uint32_t>(attr.CID));
  r[RecDelTrigger] = attr.DelTrigger;
  r[RecRstrDelTrgr] = attr.RstrDelTrgr;
  r[RecRstrLackTrgr] = attr.RstrLackTrgr;
  r[RecStore] = attr.Store;
  r[RecVisibility] = attr.EVisibility;
  C_.WriteData(Record, r, RecordSize);
  if (!attr.Name.empty()) SetStr(C_, Name, attr.Name);
  if (!attr.IOMask.empty()) SetStr(C_, IOMask, attr.IOMask);
  WriteFunctional(InitFunc, attr.InitFunc.get());
  WriteFunctional(CalcFunc, attr.CalcFunc.get());
  WriteFunctional(LimitFunc, attr.LimitFunc.get());
  // Names are joined with a line break between them and none at the end. No names, or one empty
  // name, give empty text and no item, but two empty names give one break and are written.
  std::string names;
  for (int i = 0; i < attr.ElementNames.Count(); ++i) {
    if (i > 0) names += "\r\n";
    names += attr.ElementNames.Strings(i);
  }
  if (!names.empty()) SetStr(C_, ElementNames, names);
  if (!attr.GUID.empty()) SetStr(C_, GUID, attr.GUID.substr(0, 38));
  if (!attr.ExtraText.empty()) SetStr(C_, ExtraText, attr.ExtraText);
  WriteTypeList(LegalTypeList, attr.VTL_LEGAL);
  WriteTypeList(TabooTypeList, attr.VTL_TABOO);
  // Sockets of a removed type or attribute are still written, but the eight link fields in their
  // records stay zero.
  const bool linksKept = !type.Deleted && !attr.Deleted;
  for (std::int32_t ids = 1; ids <= attr.Sockets->Count(); ++ids) {
    if (Aborted()) return false;
    TEntry entry(C_, SocketList, ids);
    WriteSocketSlot(attr, ids, linksKept);
    entry.Close();
  }
  return true;
}

void TDeclRecordWriter::WriteTypeList(int list, const TTypeList& types) {
  int entryNo = 0;
  for (int j = 1; j <= types.Count(); ++j) {
    const TType* type = types.TypeAt(j);
    if (!type) continue;
    TEntry entry(C_, list, ++entryNo);
    SetInt(C_, type_entry::RefUID, type->UID);
    entry.Close();
  }
}

void TDeclRecordWriter::WriteSocketSlot(const TAttr& attr, std::int32_t ids, bool linksKept) {
  using namespace socket_slot;
  TSocketsRec slot;
  attr.Sockets->GetSlot(ids, slot);
  if (slot.State == srsBase && !slot.Socket) slot.State = srsHole;
  std::uint8_t header[HeaderSize] = {};
  header[HeaderState] = slot.State;
  header[HeaderFlags] = slot.Flags;
  // Only a base slot hands its socket on; for every other state the options and UID in the header
  // stay zero and no record follows.
  const TSocket* socket = slot.State == srsBase ? slot.Socket : nullptr;
  // Either flag marks the socket as removed in the record. Such a socket keeps its UID and options
  // in the header, but its other fields and functionals are not written.
  const bool removed = socket && (socket->Removed || socket->Deleted);
  if (socket) {
    std::uint16_t options = static_cast<std::uint16_t>(socket->Options & ~RemovedBit);
    if (removed) options |= RemovedBit;
    StoreLE16(header + HeaderOptions, options);
    StoreLE32(header + HeaderUID, static_cast<std::uint32_t>(socket->UID));
  }
  C_.WriteData(Header, header, HeaderSize);
  if (!socket || removed) return;
  std::uint8_t r[RecordSize] = {};
  r[RecKind] = socket->Kind;
  StoreLE16(r + RecElement, static_cast<std::uint32_t>(socket->Element));
  if (linksKept) {
    // The order of this array is the stored order, two bytes a link: SetA at index 2 lands at
    // RecLinks + 4 and SetCtxS at index 7 at RecLinks + 14.
    const std::int32_t ids8[8] = {TDeclEntity::GetID(socket->GetA),    TDeclEntity::GetID(socket->GetS),
                                  TDeclEntity::GetID(socket->SetA),    TDeclEntity::GetID(socket->SetS),
                                  TDeclEntity::GetID(socket->GetCtxA), TDeclEntity::GetID(socket->GetCtxS),
                                  TDeclEntity::GetID(socket->SetCtxA), TDeclEntity::GetID(socket->SetCtxS)};
    for (int i = 0; i < 8; ++i) StoreLE16(r + RecLinks + 2 * i, static_cast<std::uint32_t>(ids8[i]));
  }
  r[RecVector] = socket->Vector;
  r[RecFuncKind] = socket->FuncKind;
  StoreLE16(r + RecParamNo, static_cast<std::uint32_t>(socket->ParamNo));
  r[RecMode] = socket->ModeByte;
  StoreLE32(r + RecOwnType, static_cast<std::uint32_t>(EntityUIDOf(socket->ValueType)));
  StoreLE32(r + RecCID, static_cast<std::uint32_t>(socket->CID));
  C_.WriteData(Record, r, RecordSize);
  WriteFunctional(OutFunc, socket->OutFunc.get());
  WriteFunctional(SrcFunc, socket->SrcFunc.get());
  if (socket->Priority != 0) SetInt(C_, Priority, socket->Priority);
}

// Puts the key at nameItem and the parameters in the list numbered nameItem + 1, so the number
// after every functional item must be kept for its list. A null functional writes nothing.
void TDeclRecordWriter::WriteFunctional(int nameItem, const TFunctional* functional) {
  if (!functional) return;
  SetStr(C_, nameItem, FunctionalKey(functional));
  const bool placeholder = dynamic_cast<const TFuncPlaceholder*>(functional) != nullptr;
  const std::vector<std::string> params = FunctionalParams(functional);
  const int list = nameItem + 1;
  for (std::size_t i = 0; i < params.size(); ++i) {
    // Empty parameters are skipped but the numbering is not closed up: a, empty, c give entries 1
    // and 3. A placeholder writes its empty ones too, so its parameter count survives.
    if (!placeholder && params[i].empty()) continue;
    TEntry entry(C_, list, static_cast<int>(i + 1));
    SetStr(C_, functional_entry::ParamText, params[i]);
    entry.Close();
  }
}

void TDeclRecordWriter::WriteRole(const TRoleEntity& role) {
  SetInt(C_, role_entry::Zero, 0);
  SetInt(C_, role_entry::UID, role.UID);
  SetBool(C_, role_entry::Removed, role.Deleted);
  SetBool(C_, role_entry::Hidden, role.Hidden);
  SetInt(C_, role_entry::CID, role.CID);
  SetStr(C_, role_entry::Name, role.Name);
  SetStr(C_, role_entry::GUID, role.GUID);
  for (int j = 1; j <= role.AccessCount(); ++j) {
    const TAccessInfo& info = *role.AccessAt(j);
    TEntry entry(C_, role_entry::AccessList, j);
    SetBool(C_, access_entry::Flag, info.Flag);
    C_.WriteData(access_entry::Code, &info.Kind, 1);
    // Without a subject the item is still written, as empty text.
    SetStr(C_, access_entry::SubjectGUID, info.Subject ? info.SubjectGUID() : std::string());
    SetInt(C_, access_entry::Value, info.Value);
    entry.Close();
  }
}

}  // namespace kr
