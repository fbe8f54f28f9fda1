/*
 * Keeps the settings of a data source as numbered fields of a record shared with its peer, and
 * ties the source to others through master and slave links. Setters write the fields; fields
 * changed by the peer arrive through OnPeerField and ParamChanged, which check them before the
 * class or the attribute options follow. Linking to a master works out the matching ends from
 * class metadata and may add further links found through the master's own masters. The current
 * object drives the slaves, and Connect binds the records to the group's transport. SaveToRecord
 * and LoadFromRecord hold the stored form, in which only links with a static master are kept.
 */
#include "datasources/base/data_source.h"

#include <exception>
#include <functional>
#include <set>
#include <utility>

#include "data/engine/tuple_reader.h"
#include "data/facade/om_global.h"
#include "data/values/atom_paths.h"
#include "data/values/value_tree.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/base/ds_facade.h"
#include "datasources/base/ds_group.h"
#include "datasources/base/ds_links.h"
#include "datasources/base/ds_options.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/values.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "platform/engine_services.h"
#include "runtime/base/om_value.h"
#include "runtime/omui/attr_path.h"
#include "runtime/scenario/sc_var_list.h"
#include "storage/base/component_saver.h"

namespace kr {

namespace {

const TSysLog& DataSourceLog() {
  static const TSysLog log("SC_DataSource");
  return log;
}

// Opens one update of the shared record for a scope; the end also runs on an error.
class TDSUpdateScope {
 public:
  explicit TDSUpdateScope(TCustomDataSource& source) : FSource(source) { FSource.BeginUpdate(); }
  ~TDSUpdateScope() {
    try {
      // A destructor is noexcept by default, so an exception leaving it would end the program,
      // above all while another error is already unwinding the scope.
      FSource.EndUpdate();
    } catch (const std::exception&) {
      // Sending the batch failed; the fields stay stored on this side.
    }
  }
  TDSUpdateScope(const TDSUpdateScope&) = delete;
  TDSUpdateScope& operator=(const TDSUpdateScope&) = delete;

 private:
  TCustomDataSource& FSource;
};

// The end of a relation on the slave's side of a link over the master's attribute: the opposite
// of the master's end, or, where the metadata makes the master's attribute no relation end or
// names no opposite for it (the mount point of an embedded class), the relation end of the
// slave's class whose opposite the master's attribute is. Nil when neither.
TOMAttr* DSSlaveEndOf(TOMAttr& masterEnd, TOMType* slaveClass) {
  if (masterEnd.IsRelation()) {
    if (TOMAttr* opposite = masterEnd.OppositeAttr()) return opposite;
  }
  if (!slaveClass) return nullptr;
  // NextAttr moves the candidate on from nil through the class's attributes; the first one that
  // fits is taken.
  for (TOMAttr* candidate = nullptr; slaveClass->NextAttr(candidate);) {
    if (!candidate->IsRelation()) continue;
    TOMAttr* back = candidate->OppositeAttr();
    // An equal ID alone is not enough: the class that owns the master's attribute must also be of
    // the class that owns the candidate's opposite.
    if (back && back->ID == masterEnd.ID && DSTypeIsA(&masterEnd.Owner, &back->Owner)) return candidate;
  }
  return nullptr;
}

// The second number (IDE) of an object address's header; 0 without one.
std::uint32_t DSObjectIDE(const TOMDObjAddr* address) {
  if (!address) return 0;
  const std::vector<std::uint8_t> bytes = address->DataAddrBytes();
  // The number is read from bytes 4 to 7, so an address shorter than 8 bytes counts as having
  // none. The bytes 05 00 00 00 02 00 00 00 give 2.
  return bytes.size() >= 8 ? LoadLE<std::uint32_t>(bytes.data() + 4) : 0;
}

// The element of step N (1..StepCount) of an attribute address.
std::int32_t& DSStepElem(TOMAttrAddr& address, int n) {
  // The steps before the last are path items, and the last step's element is the address's own
  // field. With two path items, steps 1 and 2 lie in the path and step 3 is Elem. The result is a
  // reference so that AdaptToLink can write through it.
  return n <= address.PathCount() ? address.PathItem(n).Elem : address.Elem;
}

// The peer's packed record: a sound cell tree or an error.
void DSCheckPackedRecord(PConstCell cell) {
  // The kind is tested first because the block check reads the cell as a tree.
  if (CellKind(cell) != kCellTree) RaiseError("Повреждено дерево ячеек: ячейка не является деревом");
  CheckCellTreeBlock(cell, CellSize(cell));
}

// A copy of the atom a context's value holds; nil for none.
std::unique_ptr<TAtomValue> DSAtomOfValue(const TOMValue* value) {
  if (!value || value->IsEmpty()) return nullptr;
  return TAtomValue::Copy(AtomOf(value->GetVal()));
}

// A class's caption as every list shows it: its declared name.
std::string DSClassCaption(const TOMType* type) {
  return type && type->Type ? type->Type->Name : std::string();
}

}  // namespace

// --- Construction -----------------------------------------------------------------------------

TCustomDataSource::TCustomDataSource()
    : FRecord(std::make_unique<TDistributedMaker>()),
      FSlaveLinks(std::make_unique<TDSSlaveLinkList>()),
      FMasterLinks(std::make_unique<TDSMasterLinkList>()),
      FContexts(std::make_unique<TASCList>()),
      FVars(std::make_unique<TSCVarList>()),
      FOptions(std::make_unique<TDSAttrOptions>()),
      FChangeSignal(std::make_unique<TSignal>(this)) {
  FRecord->OnField = [this](TConstRoute path) { OnPeerField(path); };
  FRecord->SetPeerLimits(kMaxDSRecordBytes, kMaxDSRecordFields);
  FVars->Record().SetPeerLimits(kMaxDSRecordBytes, kMaxDSRecordFields);
  // A missing boolean field reads as false, so a default of true has to be written into the record
  // explicitly.
  SetForceMasterModifyApply(true);
}

// Takes the source apart in the order its parts depend on each other: links first, then contexts,
// the record, the directory slot and the connection, then the group is told. Callbacks that
// capture this object are removed or destroyed on the way, so none can reach a half-destroyed
// source.
TCustomDataSource::~TCustomDataSource() {
  FDestroying = true;
  // The list is emptied while the member still points to it. The reset of a unique_ptr sets the
  // member to nil before it destroys the list, so code reached from the list's own destructor
  // would find no list here.
  FSlaveLinks->Clear();
  FSlaveLinks.reset();
  FMasterLinks->Clear();
  FMasterLinks.reset();
  for (int i = 0; i < FContexts->Count(); ++i) {
    TAttrSelectionContext* context = FContexts->GetContext(i);
    // The list may hold contexts that belong to another data source; those are left as they are.
    if (!context || context->DataSource() != this) continue;
    // The list frees the contexts it owns; they only forget this source, which is going.
    if (FContexts->IsOwned(i)) {
      context->SetListOwner(nullptr);
    } else {
      context->SetDataSource(nullptr);
    }
  }
  FContexts.reset();
  FRecord->OnField = nullptr;
  FRecord.reset();
  FCurrent.reset();
  FOptions.reset();
  // The slot is given up only when it really holds this source, so another source standing at the
  // same index is not removed.
  if (FDirectory && FDirectoryIndex != 0 && FDirectory->GetItem(FDirectoryIndex) == this) {
    FDirectory->Unregister(this);
  }
  FDirectory = nullptr;
  FConnection.reset();
  if (FGroup) FGroup->DataSourceDestroyed(this);
  FVars.reset();
}

// Only stores the two values. Connect builds the names from the id and takes the transport from
// the group, so both must be set before it is called.
void TCustomDataSource::SetGroupAndId(TDSGroup* group, int id) {
  FGroup = group;
  FId = id;
}

// --- Field access -----------------------------------------------------------------------------

PConstCell TCustomDataSource::FieldOfKind(int n, std::uint8_t kind) const {
  // A missing field is no error and comes back as nil, which the getters turn into their default.
  // A cell of another kind raises instead of being converted.
  PConstCell cell = FRecord->CellAt(n);
  if (cell && CellKind(cell) != kind) {
    RaiseErrorFmt("Неверное поле %d записи источника данных", {n});
  }
  return cell;
}

// False is stored by removing the field, so false and never set look the same in the record.
// WriteInt treats 0 in the same way.
void TCustomDataSource::WriteBool(int n, bool value) {
  if (value) {
    FRecord->WriteBoolean(n, true);
  } else {
    FRecord->SetCellAt(n, nullptr);
  }
}

void TCustomDataSource::WriteInt(int n, std::int32_t value) {
  if (value != 0) {
    FRecord->WriteInteger(n, value);
  } else {
    FRecord->SetCellAt(n, nullptr);
  }
}

const TOMAddr* TCustomDataSource::AddrOf(int n) const {
  if (!FRecord->CellAt(n)) return nullptr;
  return FRecord->AddrField(n);
}

void TCustomDataSource::SetAddr(int n, const TOMAddr* address) { FRecord->SetAddrField(n, address); }

std::string TCustomDataSource::GetName() const {
  return CellToString(FieldOfKind(dsf::Name, kCellStr));
}
void TCustomDataSource::SetName(std::string value) {
  if (value.empty()) {
    FRecord->SetCellAt(dsf::Name, nullptr);
  } else {
    FRecord->WriteString(dsf::Name, value);
  }
}

const TOMTypeAddr* TCustomDataSource::GetClassAddr() const {
  // The cast answers nil both for a missing field and for an address of another class, so callers
  // need one nil check.
  return dynamic_cast<const TOMTypeAddr*>(AddrOf(dsf::ClassAddr));
}

void TCustomDataSource::SetClassAddr(std::unique_ptr<TOMTypeAddr> address) {
  // The path is refused before anything is stored, so a bad address leaves the old class in the
  // record. A nil address passes and clears the field.
  if (address && address->PathCount() > 0) RaiseError("Недопустим адрес класса с путем");
  SetAddr(dsf::ClassAddr, address.get());
  // The options depend on the class, so they are brought up to date as soon as the field is
  // stored.
  ClassAddrChanged();
}

bool TCustomDataSource::GetIsList() const {
  return CellToBoolean(FieldOfKind(dsf::IsList, kCellBool), false);
}
void TCustomDataSource::SetIsList(bool value) { WriteBool(dsf::IsList, value); }
std::int32_t TCustomDataSource::GetPageSize() const {
  return CellToInteger(FieldOfKind(dsf::PageSize, kCellInt));
}
void TCustomDataSource::SetPageSize(std::int32_t value) { WriteInt(dsf::PageSize, value); }
bool TCustomDataSource::GetDeferListRead() const {
  return CellToBoolean(FieldOfKind(dsf::DeferListRead, kCellBool), false);
}
void TCustomDataSource::SetDeferListRead(bool value) { WriteBool(dsf::DeferListRead, value); }
bool TCustomDataSource::GetUserFilterUsed() const {
  return CellToBoolean(FieldOfKind(dsf::UserFilterUsed, kCellBool), false);
}
void TCustomDataSource::SetUserFilterUsed(bool value) { WriteBool(dsf::UserFilterUsed, value); }
bool TCustomDataSource::GetDependModify() const {
  return CellToBoolean(FieldOfKind(dsf::DependModify, kCellBool), false);
}
void TCustomDataSource::SetDependModify(bool value) { WriteBool(dsf::DependModify, value); }
bool TCustomDataSource::GetForceMasterModifyApply() const {
  return CellToBoolean(FieldOfKind(dsf::ForceMasterModifyApply, kCellBool), false);
}
void TCustomDataSource::SetForceMasterModifyApply(bool value) {
  WriteBool(dsf::ForceMasterModifyApply, value);
}
const TOMAttrAddr* TCustomDataSource::GetSortAttr() const {
  return dynamic_cast<const TOMAttrAddr*>(AddrOf(dsf::SortAttr));
}
void TCustomDataSource::SetSortAttr(std::unique_ptr<TOMAttrAddr> address) {
  SetAddr(dsf::SortAttr, address.get());
}
bool TCustomDataSource::GetInvertList() const {
  return CellToBoolean(FieldOfKind(dsf::InvertList, kCellBool), false);
}
void TCustomDataSource::SetInvertList(bool value) { WriteBool(dsf::InvertList, value); }
std::int32_t TCustomDataSource::GetDeclClass() const {
  return CellToInteger(FieldOfKind(dsf::DeclClass, kCellInt));
}
void TCustomDataSource::SetDeclClass(std::int32_t idt) { WriteInt(dsf::DeclClass, idt); }
const TOMAttrAddr* TCustomDataSource::GetRecursiveRef() const {
  return dynamic_cast<const TOMAttrAddr*>(AddrOf(dsf::RecursiveRef));
}
void TCustomDataSource::SetRecursiveRef(std::unique_ptr<TOMAttrAddr> address) {
  SetAddr(dsf::RecursiveRef, address.get());
}
std::string TCustomDataSource::GetScriptFilter() const {
  return CellToString(FieldOfKind(dsf::ScriptFilter, kCellStr));
}
void TCustomDataSource::SetScriptFilter(std::string value) {
  if (value.empty()) {
    FRecord->SetCellAt(dsf::ScriptFilter, nullptr);
  } else {
    FRecord->WriteString(dsf::ScriptFilter, value);
  }
}

void TCustomDataSource::BeginUpdate() { FRecord->BeginUpdate(); }
void TCustomDataSource::EndUpdate() { FRecord->EndUpdate(); }

// The copy belongs to the caller; the record keeps its own cell.
PCell TCustomDataSource::ClassAddressCell() const {
  PConstCell cell = FRecord->CellAt(dsf::ClassAddr);
  return cell ? CopyCell(cell) : nullptr;
}

// --- Peer changes ----------------------------------------------------------------------------

void TCustomDataSource::OnPeerField(TConstRoute path) { ParamChanged(path); }

// Naming the base class's SetCellAt explicitly bypasses the distributed record's own version of
// it.
void TCustomDataSource::DropField(int n) {
  // Only on this side: the peer's bad field is not sent back.
  FRecord->TObjAddrMaker::SetCellAt(n, nullptr);
}

// Tests a field the peer has changed against the kind its number requires. A removed field passes,
// since absence means the default, and a number without a rule passes unchecked. A field that
// fails is dropped before the error is raised, so later getters read the default and not the bad
// cell.
void TCustomDataSource::CheckPeerField(int n) {
  PConstCell cell = FRecord->CellAt(n);
  if (!cell) return;
  bool sound = true;
  switch (n) {
    case dsf::Name:
    case dsf::ScriptFilter:
      sound = CellKind(cell) == kCellStr;
      break;
    case dsf::IsList:
    case dsf::DeferListRead:
    case dsf::UserFilterUsed:
    case dsf::DependModify:
    case dsf::ForceMasterModifyApply:
    case dsf::InvertList:
      sound = CellKind(cell) == kCellBool;
      break;
    case dsf::PageSize:
    case dsf::ActiveMasterLink:
    case dsf::DeclClass:
      // The data size is tested beside the kind, because a cell can claim to be a number and still
      // carry a different count of bytes.
      sound = CellKind(cell) == kCellInt && CellDataSize(cell) == 4;
      break;
    case dsf::ClassAddr:
    case dsf::SortAttr:
    case dsf::RecursiveRef:
      try {
        std::unique_ptr<TCustomValue> value = CellToValue(cell);
        // The class address must also be free of a path, the same rule SetClassAddr applies to
        // local callers. A cell that cannot be turned into a value at all raises inside the try
        // and counts as unsound too.
        sound = n == dsf::ClassAddr
                    ? value->ClassType().InheritsFrom(&TOMTypeAddr::ClassInfo()) &&
                          static_cast<TOMTypeAddr*>(value.get())->PathCount() == 0
                    : value->ClassType().InheritsFrom(&TOMAttrAddr::ClassInfo());
      } catch (const std::exception&) {
        sound = false;
      }
      break;
    case dsf::Links:
    case dsf::ExtraFilters:
      // Sub-records: the links' records and the filters' live in this node.
      sound = CellKind(cell) == kCellNode;
      break;
    case dsf::UserFilter:
    case dsf::AttrOptions:
    case dsf::SortingProps:
      try {
        DSCheckPackedRecord(cell);
      } catch (const std::exception&) {
        sound = false;
      }
      break;
    default:
      break;
  }
  if (!sound) {
    DropField(n);
    RaiseErrorFmt("Неверное поле %d записи источника данных", {n});
  }
}

void TCustomDataSource::ParamChanged(TConstRoute path) {
  // Only a change of a whole top-level field matters here. A longer route leads into a sub-record,
  // such as one link's record below dsf::Links, and is passed over.
  if (RouteLength(path) != 1) return;
  const int n = static_cast<int>(RouteStep(path, 0));
  // The check runs before the field is used; when it raises, neither the class nor the options are
  // touched.
  CheckPeerField(n);
  if (n == dsf::ClassAddr) {
    ClassAddrChanged();
  } else if (n == dsf::AttrOptions) {
    PConstCell cell = FRecord->CellAt(dsf::AttrOptions);
    if (cell) {
      FOptions->ReadFromRecord(cell);
    } else {
      FOptions->ReadFromRecord(nullptr);
    }
    // The options have just come from the record, so they count as unchanged. Otherwise the next
    // FlushAttrOptions would write them back to the peer that sent them.
    FOptions->SetChanged(false);
  }
}

// --- Virtual operations ----------------------------------------------------------------------

void TCustomDataSource::Refresh() {
  const TOMTypeAddr* classAddr = GetClassAddr();
  // Carries an address over to the present class. Nil means that the old address stays: there was
  // nothing to carry over, the metadata could not follow it, or the result was only a text.
  auto rebased = [classAddr](const TOMAttrAddr* address) -> std::unique_ptr<TOMAttrAddr> {
    std::unique_ptr<TOMAttrAddr> made;
    try {
      made = RebaseAttrAddr(address, classAddr);
    } catch (const std::exception&) {
      return nullptr;  // the metadata cannot follow it: it stays as it is
    }
    if (made && made->IsText) return nullptr;
    return made;
  };
  // Several fields may be rewritten below, and the scope makes them one update of the record.
  TDSUpdateScope update(*this);
  for (int i = 0; i < FMasterLinks->Count(); ++i) {
    // This source is the slave in its master links and the master in its slave links, so the
    // slave's end is rebased in the first loop and the master's end in the second.
    TDSLink* link = FMasterLinks->GetLink(i);
    if (auto made = rebased(link->GetSlaveRefAddr())) link->SetSlaveRefAddr(std::move(made));
  }
  for (int i = 0; i < FSlaveLinks->Count(); ++i) {
    TDSLink* link = FSlaveLinks->GetLink(i);
    if (auto made = rebased(link->GetMasterRefAddr())) link->SetMasterRefAddr(std::move(made));
  }
  if (auto made = rebased(GetSortAttr())) SetSortAttr(std::move(made));
}

// Reached from SetClassAddr and, for a field changed by the peer, from ParamChanged. An address
// that is not valid is handed to the options as nil, so they are never bound to it.
void TCustomDataSource::ClassAddrChanged() {
  const TOMTypeAddr* classAddr = GetClassAddr();
  if (classAddr && classAddr->PathCount() > 0) RaiseError("Недопустим адрес класса с путем");
  FOptions->SetClass(TOMAddr::IsValid(classAddr) ? classAddr : nullptr);
}

void TCustomDataSource::HandleCommand(int, TObjMaker&, TObjMaker*) {}
void TCustomDataSource::LinkChanged(TDSLink*) {}
void TCustomDataSource::CurrentChanged(TDSLink*) {}

void TCustomDataSource::UpdateSlaves() {
  // While the flag is set no slave hears of a change, and nothing is remembered here for a later
  // notice.
  if (FSlavesSuppressed) return;
  FSlaveLinks->NotifySlaves();
}

void TCustomDataSource::SaveToMaker(TComponentSaver& saver) {
  // Each value is written only when it differs from empty or 0, which keeps a source with defaults
  // small in its stored form.
  if (FVars->GetCount() > 0) saver.WriteValue("Vars", FVars->WriteToRecord());
  if (FDirectoryIndex != 0) saver.WriteValue("DirectoryIndex", IntegerToCell(FDirectoryIndex));
  if (FOptions->GetCount() > 0) saver.WriteValue("AttrOptions", FOptions->WriteToRecord());
}

void TCustomDataSource::LoadFromMaker(TComponentSaver& saver) {
  if (PConstCell vars = saver.ReadValue("Vars")) FVars->ReadFromRecord(vars);
  if (PConstCell index = saver.ReadValue("DirectoryIndex")) {
    // The kind is checked here, while SetDirectoryIndex checks the range and takes the slot in the
    // directory.
    if (CellKind(index) != kCellInt) RaiseError("Неверный тип значения \"DirectoryIndex\"");
    SetDirectoryIndex(CellToInteger(index));
  }
  if (PConstCell options = saver.ReadValue("AttrOptions")) {
    FOptions->ReadFromRecord(options);
    // Options loaded from a stored form are not in the shared record yet. Marking them changed
    // makes the next FlushAttrOptions send them, the opposite of what ParamChanged does with
    // options from the peer.
    FOptions->MarkChanged();
  }
}

// Gives both records and the connection a pair of names, one for this end and one for the peer,
// and binds them to the group's transport. Without a group or a transport the names are still set,
// but no connection is made. The group and the id must be in place before.
void TCustomDataSource::Connect() {
  TCustomTransport* transport = FGroup ? FGroup->Transport() : nullptr;
  const std::string own = ClassType().ClassName();
  const std::string peer = PeerClassName();
  const std::string id = std::to_string(FId);
  // The names are mirrored between the ends. With FId 7 the record is named by this class's name
  // plus Maker7 and looks for the peer class's name plus Maker7, so the two ends must carry the
  // same id.
  FRecord->SetName(own + "Maker" + id);
  FRecord->PeerName = peer + "Maker" + id;
  FRecord->SetTransport(transport);
  FVars->Record().SetName(own + "Vars" + id);
  FVars->Record().PeerName = peer + "Vars" + id;
  FVars->Record().SetTransport(transport);
  // The old connection goes first. Assigning over it would create the new one under the same names
  // while the old one still existed.
  FConnection.reset();
  if (transport) {
    FConnection = std::make_unique<TTransportConnection>(
        transport, own + id, peer + id,
        [this](int command, TObjMaker& request, TObjMaker* answer) {
          HandleCommand(command, request, answer);
        },
        ServedCommands());
  }
}

std::string TCustomDataSource::PeerClassName() const {
  TClass peerClass = GetPeerClass();
  return peerClass ? peerClass->ClassName() : std::string();
}

void TCustomDataSource::RefreshLinks() {
  for (int i = 0; i < FMasterLinks->Count(); ++i) FMasterLinks->GetLink(i)->RefreshStatic();
}

// The unique_ptr guards the link only until it has its owner. Callers hold a borrowed pointer
// afterwards and discard a failed link with FMasterLinks->Remove, not with delete.
TDSLink* TCustomDataSource::CreateLink() {
  auto link = std::make_unique<TDSLink>();
  link->SetOwnerDS(this);  // the master-link list owns it from now on
  return link.release();
}

// --- Links -----------------------------------------------------------------------------------

TDSLink* TCustomDataSource::GetActiveMasterLink() const {
  // The field holds a position counted from 1, with 0 for none. A position past the list, such as
  // 3 with two links, answers nil and does not raise.
  const std::int32_t position = CellToInteger(FieldOfKind(dsf::ActiveMasterLink, kCellInt));
  if (position < 1 || position > FMasterLinks->Count()) return nullptr;
  return FMasterLinks->GetLink(position - 1);
}

void TCustomDataSource::SetActiveMasterLink(TDSLink* link) {
  // Nil gives index -1, so 0 is written, and WriteInt then removes the field. The first link has
  // index 0 and is stored as 1.
  const int index = link ? FMasterLinks->IndexOf(link) : -1;
  WriteInt(dsf::ActiveMasterLink, index + 1);
}

// Also true for a source without any master links.
bool TCustomDataSource::HasOnlyDynamicLinks() const {
  for (int i = 0; i < FMasterLinks->Count(); ++i) {
    if (FMasterLinks->GetLink(i)->HasStaticMaster()) return false;
  }
  return true;
}

// Makes a link to the master and answers it, or nil when the attribute is deleted. With a
// reference, the slave's end is looked up from the master's attribute; without one, the two
// classes must be related by descent. The list owns the link.
TDSLink* TCustomDataSource::AddMasterLink(TCustomDataSource* master, const TOMAttrAddr* reference,
                                          bool isStatic) {
  if (!master) RaiseError("MasterDS = nil");
  TOMAttr* attr = DSAttrOf(reference);
  if (attr && attr->IsDeleted()) {
    DataSourceLog().WriteFmt("Попытка построить связь DS по удаленному атрибуту %s",
                             {AttrPathText(reference)});
    return nullptr;
  }
  TDSUpdateScope update(*this);
  TDSLink* link = CreateLink();
  try {
    if (reference) {
      link->SetMasterRefAddr(CloneOMAddr(reference));
      // A reference whose attribute cannot be found still makes a link, which then carries the
      // master's end only.
      if (attr) {
        if (TOMAttr* slaveEnd = DSSlaveEndOf(*attr, GetOMClass())) {
          std::unique_ptr<TOMAttrAddr> slaveRef = slaveEnd->AttrAddr();
          // The element number passes to the slave's end only when that end can hold it, as an
          // array or an embedding. A reference with element 3 gives element 3 on an array end and
          // 0 on a plain one.
          const bool carries = (slaveEnd->Attr && slaveEnd->Attr->IsArray()) ||
                               DSIsRelationOfKind(slaveEnd, rkEmbedding);
          slaveRef->Elem = carries ? reference->Elem : 0;
          link->SetSlaveRefAddr(std::move(slaveRef));
        }
      }
    } else {
      TOMType* own = GetOMClass();
      TOMType* other = master->GetOMClass();
      if (!DSTypeIsA(own, other) && !DSTypeIsA(other, own)) {
        DataSourceLog().Write("Классы должны быть прямыми потомками: " +
                              DSClassCaption(other) + " ... " + DSClassCaption(own));
        return link;
      }
    }
    // A static master is named by its directory index, which can be stored and found again after
    // loading; a dynamic one is named by its id.
    if (isStatic) {
      link->SetStaticMasterIndex(master->GetDirectoryIndex());
    } else {
      link->SetMasterId(master->Id());
    }
  } catch (...) {
    // The link already stands in the master-link list, so removing it there keeps a half-built
    // link from staying behind after an error.
    FMasterLinks->Remove(link);
    throw;
  }
  return link;
}

void TCustomDataSource::LinkToMaster(TScenarioDataSource* master, const TCustomValue* reference) {
  auto* source = dynamic_cast<TCustomDataSource*>(master);
  if (!source) return;
  // A reference that is no attribute address becomes nil here, and the call then goes on as a link
  // without a reference.
  LinkToMaster(source, dynamic_cast<const TOMAttrAddr*>(reference));
}

// Links this source to a master in up to three ways. A valid reference gives a link over it or
// over a better-fitting relation; without one, related classes are linked directly and the
// master's own links are taken over. In both cases the relations leading out of this class are
// then tried. Nothing happens while this source has no valid class.
void TCustomDataSource::LinkToMaster(TCustomDataSource* master, const TOMAttrAddr* reference) {
  if (!master || !TOMAddr::IsValid(GetClassAddr())) return;
  TDSUpdateScope update(*this);
  TOMType* own = GetOMClass();
  if (TOMAddr::IsValid(reference)) {
    std::unique_ptr<TOMAttrAddr> address = CloneOMAddr(reference);
    TOMAttr* attr = DSAttrOf(reference);
    TOMType* valueType = attr ? attr->ValueType : nullptr;
    // The reference fits when its value type and this class are related in either direction, so
    // both an ancestor and a descendant are accepted.
    if (own && !DSTypeIsA(valueType, own) && !DSTypeIsA(own, valueType)) {
      // The reference leads elsewhere: the opposite of this class's first relation to the
      // master's class is taken instead.
      address.reset();
      TOMType* masterClass = master->GetOMClass();
      for (TOMAttr* candidate = nullptr; own->NextAttr(candidate);) {
        // Here the types must be the same, not merely related. The loop stops at the first such
        // relation even when it has no opposite; the address then stays empty and no direct link
        // is made.
        if (!candidate->IsRelation() || !DSSameType(candidate->ValueType, masterClass)) continue;
        if (TOMAttr* opposite = candidate->OppositeAttr()) {
          address = opposite->AttrAddr();
          // The opposite replaces the attribute, but the element the caller asked for is kept.
          address->Elem = reference->Elem;
        }
        break;
      }
    }
    if (address) AddMasterLink(master, address.get(), false);
  } else {
    TOMType* masterClass = master->GetOMClass();
    if (DSTypeIsA(own, masterClass) || DSTypeIsA(masterClass, own)) {
      AddMasterLink(master, nullptr, false);
      LinkDerived(master);
    }
  }
  LinkOutgoingRelations(master);
}

// Lets this source depend on whatever the master itself depends on, by repeating the master's
// links for this source. Links that have no master at the moment are skipped.
void TCustomDataSource::LinkDerived(TCustomDataSource* master) {
  TOMType* own = GetOMClass();
  // The master's links as they were before this data source added any.
  std::vector<TDSLink*> links;
  for (int i = 0; i < master->MasterLinks().Count(); ++i) links.push_back(master->MasterLinks().GetLink(i));
  for (TDSLink* link : links) {
    if (!link->Master()) continue;
    const TOMAttrAddr* reference = link->GetMasterRefAddr();
    if (reference) {
      TOMAttr* attr = DSAttrOf(reference);
      // A link over an attribute is taken over only when this class fits the attribute's value
      // type. A link without a reference needs no such test here.
      if (!attr || !DSTypeIsA(own, attr->ValueType)) continue;
    }
    if (TDSLink* made = AddMasterLink(link->Master(), reference, false)) {
      // The level counts how far a link was derived: one copied from a level 0 link gets 1, and a
      // copy of that would get 2.
      made->SetDynamicLevel(link->GetDynamicLevel() + 1);
    }
  }
}

// For each relation leading out of this class to another class, looks among the master and its
// masters for a source of the target class and links to it over the opposite end. A relation
// without a value type or pointing back to this class is skipped.
void TCustomDataSource::LinkOutgoingRelations(TCustomDataSource* master) {
  TOMType* own = GetOMClass();
  if (!own) return;
  // Depth first through the masters' masters, in list order; each data source once.
  std::function<TCustomDataSource*(TCustomDataSource*, int, const TOMType*, int&,
                                   std::set<TCustomDataSource*>&)>
      search = [&](TCustomDataSource* source, int depth, const TOMType* wanted, int& found,
                   std::set<TCustomDataSource*>& seen) -> TCustomDataSource* {
    // Links may form a ring, so a source met before ends the branch; without this the recursion
    // might not stop.
    if (!seen.insert(source).second) return nullptr;
    // A source is tested before its masters, so the master itself wins over anything above it.
    if (DSSameType(source->GetOMClass(), wanted)) {
      found = depth;
      return source;
    }
    for (int i = 0; i < source->MasterLinks().Count(); ++i) {
      TCustomDataSource* next = source->MasterLinks().GetLink(i)->Master();
      if (!next) continue;
      if (TCustomDataSource* hit = search(next, depth + 1, wanted, found, seen)) return hit;
    }
    return nullptr;
  };
  for (TOMAttr* attr = nullptr; own->NextAttr(attr);) {
    if (!attr->IsRelationOut() || !attr->ValueType || DSSameType(attr->ValueType, own)) continue;
    const bool array = attr->Attr && attr->Attr->IsArray();
    // Array elements run from 1 to the element count, capped at kMaxDSSlots; any other attribute
    // gets a single pass with element 0. A count of 3 gives passes for 1, 2 and 3.
    const std::int32_t last = array ? std::min(attr->Attr->ElementCount, kMaxDSSlots) : 0;
    for (std::int32_t elem = array ? 1 : 0; elem <= last; ++elem) {
      bool linked = false;
      for (int i = 0; i < FSlaveLinks->Count() && !linked; ++i) {
        const TOMAttrAddr* slaveRef = FSlaveLinks->GetLink(i)->GetSlaveRefAddr();
        linked = slaveRef && slaveRef->IDA == attr->ID && slaveRef->Elem == elem;
      }
      if (linked) continue;
      // The set starts empty for each search, since a source passed over for one target type may
      // be the one wanted next.
      std::set<TCustomDataSource*> seen;
      int depth = 0;
      TCustomDataSource* target = search(master, 0, attr->ValueType, depth, seen);
      TOMAttr* opposite = target ? attr->OppositeAttr() : nullptr;
      if (!opposite) continue;
      std::unique_ptr<TOMAttrAddr> reference = opposite->AttrAddr();
      reference->Elem = elem;
      // The depth is 0 for the master itself and grows by 1 with each step up. A source found two
      // steps above the master has depth 2 and gets level 1.
      if (TDSLink* made = AddMasterLink(target, reference.get(), false)) made->SetDynamicLevel(depth - 1);
    }
  }
}

// Builds a query with one column for each suitable context. Contexts bound to an object address,
// without a valid attribute, over an embedding or without a path give no column. With a link over
// a transfer relation, that relation's path is also flagged in the query.
std::unique_ptr<TCQuery> TCustomDataSource::BuildLinkQuery(std::uint8_t modes, TDSLink* link) const {
  auto query = std::make_unique<TCQuery>();
  for (int i = 0; i < FContexts->Count(); ++i) {
    TAttrSelectionContext* context = FContexts->GetContext(i);
    if (!context || context->ObjAddr() || context->Mode() > 7) continue;
    // Bit m of the mask admits contexts of mode m, so a mask of 5 takes modes 0 and 2. Modes above
    // 7 have no bit in the 8-bit mask and were skipped above.
    if ((modes & (1u << context->Mode())) == 0) continue;
    if (!TOMAddr::IsValid(context->AttrAddr())) continue;
    if (DSIsRelationOfKind(DSAttrOf(context->AttrAddr()), rkEmbedding)) continue;
    const TAtomPath* path = context->GetAttrPath();
    if (!path) continue;
    // The key and comparison atoms are handed over as copies, so the query does not share them
    // with the contexts.
    query->AddColumn(*path, context->FuncID(), DSAtomOfValue(context->KeyValue()),
                     DSAtomOfValue(context->CompareValue()), context->GetColumnNumber());
  }
  if (link) {
    const TOMAttrAddr* slaveRef = link->GetSlaveRefAddr();
    if (slaveRef && slaveRef->Elem == 0 && DSIsRelationOfKind(DSAttrOf(slaveRef), rkTransfer)) {
      std::unique_ptr<TAtomPath> path = PathAddrToAtomPath(*slaveRef);
      if (path) query->SetPathFlag(*path, 1);
    }
  }
  return query;
}

// Answers a copy of the address fitted to the link. Only a link over a transfer relation without
// an element changes it: the element that the current object points to is filled in at the step
// where the link's path ends. Nil means no address was given or no element could be chosen.
std::unique_ptr<TOMAttrAddr> TCustomDataSource::AdaptToLink(TDSLink* link,
                                                            const TOMAttrAddr* address) const {
  if (!address) return nullptr;
  std::unique_ptr<TOMAttrAddr> copy = CloneOMAddr(address);
  const TOMAttrAddr* slaveRef = link ? link->GetSlaveRefAddr() : nullptr;
  const bool transfer = slaveRef && slaveRef->Elem == 0 &&
                        DSIsRelationOfKind(DSAttrOf(slaveRef), rkTransfer);
  if (!transfer) return copy;
  const int count = slaveRef->StepCount();
  // The address must reach as far as the link's end and must not name an element there already; an
  // element that is given is respected.
  if (copy->StepCount() < count || copy->StepAt(count).Elem != 0) return copy;
  const std::uint32_t ide = DSObjectIDE(FCurrent.get());
  if (ide == 0) return nullptr;
  for (int n = 1; n <= count; ++n) {
    // Each step up to the link's end must be equal, since otherwise the address runs over another
    // relation and is returned as it came.
    if (!(slaveRef->StepAt(n) == copy->StepAt(n))) return copy;
  }
  // The element chosen is the one opposite to the current object's number: 1 gives 2, and any
  // other number that is not 0 gives 1. For a one-step link and an address of two steps, only the
  // first step is filled.
  DSStepElem(*copy, count) = ide == 1 ? 2 : 1;
  return copy;
}

std::vector<std::unique_ptr<TOMAttrAddr>> TCustomDataSource::GetTransferRefAddrs() const {
  std::vector<std::unique_ptr<TOMAttrAddr>> list;
  for (int i = 0; i < FMasterLinks->Count(); ++i) {
    const TOMAttrAddr* slaveRef = FMasterLinks->GetLink(i)->GetSlaveRefAddr();
    // The same test as in AdaptToLink, so the list names the ends whose element is still open. The
    // caller owns the copies.
    if (slaveRef && slaveRef->Elem == 0 && DSIsRelationOfKind(DSAttrOf(slaveRef), rkTransfer)) {
      list.push_back(CloneOMAddr(slaveRef));
    }
  }
  return list;
}

// --- Directory -------------------------------------------------------------------------------

void TCustomDataSource::SetDirectory(TDSDirectory* directory) {
  if (directory == FDirectory) return;
  if (FDirectory && FDirectoryIndex != 0) FDirectory->Unregister(this);
  // The member is cleared before the new directory is tried, so an error from Register leaves the
  // source without a directory instead of pointing to the old one.
  FDirectory = nullptr;
  // Joins only when the slot is free: a refused data source belongs to no directory.
  if (directory && FDirectoryIndex != 0) directory->Register(this);
  FDirectory = directory;
}

void TCustomDataSource::SetDirectoryIndex(int index) {
  // Index 0 is allowed and means that the source takes no slot.
  if (index < 0 || index > kMaxDSSlots) {
    RaiseErrorFmt("Индекс источника данных вне допустимого диапазона: %d", {index});
  }
  if (index == FDirectoryIndex) return;
  const int old = FDirectoryIndex;
  // Register and Unregister get only the source, so its index has to name the right slot at each
  // call: the old one here, the new one below.
  if (FDirectory && old != 0) FDirectory->Unregister(this);
  FDirectoryIndex = index;
  if (!FDirectory || index == 0) return;
  try {
    FDirectory->Register(this);
  } catch (...) {
    // The slot is taken: the data source keeps its old place.
    FDirectoryIndex = old;
    // The old slot was freed above, so the source can return to it. Moving from 2 to an occupied 5
    // ends at 2 again, and the error still reaches the caller.
    if (old != 0) FDirectory->Register(this);
    throw;
  }
}

// --- Options, variables ----------------------------------------------------------------------

void TCustomDataSource::SetAttrOptions(std::unique_ptr<TDSAttrOptions> options) {
  // Nil is replaced by an empty set, because the other methods use FOptions without testing it.
  if (!options) options = std::make_unique<TDSAttrOptions>();
  FOptions = std::move(options);
  FOptions->MarkChanged();
}

void TCustomDataSource::FlushAttrOptions() {
  // Edits to the options stay on this side until this call writes them to the shared record as one
  // field. The flag is cleared after the write, so a write that raises leaves them marked for the
  // next attempt.
  if (!FOptions->IsChanged()) return;
  FRecord->SetCellAt(dsf::AttrOptions, FOptions->WriteToRecord());
  FOptions->SetChanged(false);
}

// Finds the value for a variable address. Global variables live in the list shared through
// FGlobalVars, and without that list the answer is nil. Any other variable is added to this
// source's own list when it is first asked for.
TOMValue* TCustomDataSource::GetVarValue(const TOMVarAddr* address) {
  if (!address) return nullptr;
  // While the global metadata is not open no variable can be recognized as global, so the address
  // is treated as this source's own.
  TOMCustomVar* var = OMGlobal().IsOpen() ? OMGlobal().VarByAddr(*address) : nullptr;
  if (dynamic_cast<TOMGlobalVar*>(var)) {
    return FGlobalVars ? FGlobalVars->GetValue(address) : nullptr;
  }
  if (!FVars->Contains(address)) FVars->AddVar(CloneOMAddr(address));
  return FVars->GetValue(address);
}

void TCustomDataSource::SetVarValue(const TOMVarAddr* address, const TOMValue& value) {
  TOMValue* held = GetVarValue(address);
  if (!held) return;
  // The held value is changed in place, which the list cannot notice by itself; VarChanged below
  // tells it.
  held->CopyFrom(value);
  TOMCustomVar* var = OMGlobal().IsOpen() ? OMGlobal().VarByAddr(*address) : nullptr;
  // FGlobalVars cannot be nil for a global variable at this point, since GetVarValue would have
  // answered nil and ended the call.
  TSCVarList* list = dynamic_cast<TOMGlobalVar*>(var) ? FGlobalVars : FVars.get();
  list->VarChanged(address);
}

// --- Current object --------------------------------------------------------------------------

void TCustomDataSource::SetCurrentObjAddr(std::unique_ptr<TOMDObjAddr> address) {
  // The old id is read before the address is replaced, with 0 standing for no object. Only the
  // object ids are compared, so a new address of the same object is stored without notifying the
  // slaves.
  const std::uint32_t old = FCurrent ? FCurrent->ObjectID() : 0;
  const std::uint32_t now = address ? address->ObjectID() : 0;
  FCurrent = std::move(address);
  if (old != now) UpdateSlaves();
}

// --- Display ---------------------------------------------------------------------------------

TOMType* TCustomDataSource::GetOMClass() const {
  // A declared class, when set, takes precedence over the class address.
  if (const std::int32_t declared = GetDeclClass()) return DSTypeByID(declared);
  return DSTypeOf(GetClassAddr());
}

std::string TCustomDataSource::GetDisplayName() const {
  std::string name = GetName();
  if (!name.empty()) return name;
  TOMType* type = DSTypeOf(GetClassAddr());
  return DSClassCaption(type);
}

std::unique_ptr<TKRImage> TCustomDataSource::GetClassIcon() const {
  TOMType* type = DSTypeOf(GetClassAddr());
  const auto& icon = plat::ServicePart<TDataSourceDisplayServices>().ClassIcon;
  // The icon service is optional: without it, or without a class, there is simply no icon.
  if (!type || !icon) return nullptr;
  return icon(*type);
}

std::string TCustomDataSource::GetDebugName() const {
  const TOMTypeAddr* address = GetClassAddr();
  std::string text;
  // An address kept as text shows that text, while a resolved one is converted. Without an address
  // the brackets stay empty.
  if (address) text = address->IsText ? address->Text : address->ToText();
  return GetName() + " (" + text + ")";
}

// --- Stored form -----------------------------------------------------------------------------

void TCustomDataSource::SaveToRecord(TObjMaker& record) {
  {
    // The scope steps into child 1 of the record and leaves it at the closing brace, so the links
    // below are written beside the properties and not inside them.
    TMakerChildScope child(record, 1);
    TComponentSaver saver(&record);
    SaveToMaker(saver);
    saver.SaveFields(*this, Fields());
    if (PConstCell cell = FRecord->CellAt(dsf::ClassAddr)) saver.WriteValue("ClassAddr", CopyCell(cell));
    if (PConstCell cell = FRecord->CellAt(dsf::RecursiveRef)) {
      saver.WriteValue("RecursiveRef", CopyCell(cell));
    }
  }
  int n = 0;
  for (int i = 0; i < FMasterLinks->Count(); ++i) {
    TDSLink* link = FMasterLinks->GetLink(i);
    // Dynamic links are not stored. The counter moves only for stored links, so the children of
    // node 2 have no gaps: static, dynamic, static become children 1 and 2.
    if (!link->HasStaticMaster()) continue;
    // Node 2 is entered only for a link to be stored, and LoadFromRecord tests for that node
    // before it looks for links.
    TMakerChildScope links(record, 2);
    TMakerChildScope child(record, ++n);
    TComponentSaver saver(&record);
    link->SaveProps(saver);
  }
}

void TCustomDataSource::LoadFromRecord(TObjMaker& record) {
  // Loading writes many fields, which the scope gathers into one update of the shared record.
  TDSUpdateScope update(*this);
  {
    // A form saved with the defaults may have no child 1 at all: everything then reads as its
    // default.
    TMakerChildScope child(record, 1);
    TComponentSaver saver(&record);
    LoadFromMaker(saver);
    saver.LoadFields(*this, Fields());
    // Texts the form leaves out are empty (the table resets only ordinals).
    if (!saver.ReadValue("Name")) SetName({});
    if (!saver.ReadValue("ScriptFilter")) SetScriptFilter({});
    PConstCell classCell = saver.ReadValue("ClassAddr");
    std::unique_ptr<TOMTypeAddr> classAddr;
    if (classCell) {
      std::unique_ptr<TCustomValue> value = CellToValue(classCell);
      // The class is tested while the unique_ptr still owns the value, so it is freed when the
      // error is raised. Ownership passes on only after the test.
      if (!dynamic_cast<TOMTypeAddr*>(value.get())) RaiseError("Неверный тип значения \"ClassAddr\"");
      classAddr.reset(static_cast<TOMTypeAddr*>(value.release()));
    }
    // A missing class arrives here as nil and clears the field, so a class set before loading does
    // not survive.
    SetClassAddr(std::move(classAddr));
    PConstCell refCell = saver.ReadValue("RecursiveRef");
    std::unique_ptr<TOMAttrAddr> reference;
    if (refCell) {
      std::unique_ptr<TCustomValue> value = CellToValue(refCell);
      if (!dynamic_cast<TOMAttrAddr*>(value.get())) {
        RaiseError("Неверный тип значения \"RecursiveRef\"");
      }
      reference.reset(static_cast<TOMAttrAddr*>(value.release()));
    }
    SetRecursiveRef(std::move(reference));
  }
  if (record.CellAt(2)) {
    TMakerChildScope links(record, 2);
    const int count = record.ChildCount(0);
    // The count comes from the stored data and is checked before the first link is created.
    if (count > kMaxDSSlots) RaiseErrorFmt("Слишком много связей источника данных: %d", {count});
    for (int n = 1; n <= count; ++n) {
      // Missing numbers between stored links are skipped, not treated as errors.
      if (!record.CellAt(n)) continue;
      TMakerChildScope child(record, n);
      TComponentSaver saver(&record);
      TDSLink* link = CreateLink();
      try {
        link->LoadProps(saver);
      } catch (...) {
        // CreateLink has already put the link into the list, so one that fails to load is taken
        // out again before the error goes on. Links loaded before it remain.
        FMasterLinks->Remove(link);
        throw;
      }
    }
  }
}

// Copies the name, the class, the options and some of the flags. Links, contexts, variables,
// sorting, the directory slot and the current object are not taken over.
void TCustomDataSource::Assign(const TCustomDataSource& source) {
  TDSUpdateScope update(*this);
  SetName(source.GetName());
  SetClassAddr(CloneOMAddr(source.GetClassAddr()));
  FDeleteProtect = source.FDeleteProtect;
  SetIsList(source.GetIsList());
  SetUserFilterUsed(source.GetUserFilterUsed());
  SetDependModify(source.GetDependModify());
  SetForceMasterModifyApply(source.GetForceMasterModifyApply());
  // The options are cloned because each source owns its set. They come after the class, whose
  // change would otherwise act on them, and SetAttrOptions marks them for the next flush.
  SetAttrOptions(source.FOptions->Clone());
}

}  // namespace kr
