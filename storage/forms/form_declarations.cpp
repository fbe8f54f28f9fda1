/*
 * Stores form declarations, class-level default forms and version histories as cell trees, and
 * finds or rewrites the object-model values inside any stored form record. Loading runs through
 * TFormRecordReader, which raises on damage; saving fills a new TObjMaker and ends in
 * DetachRecord, so the child numbers used on the two sides must agree. ConvertRecordAddrs and
 * VisitRecordAddrs both drive TRecordWalker: it unpacks the record, passes values to the callback
 * and notes each change by its path. Changes are applied to a copy after the traversal, so the
 * offsets being followed never move under it.
 */
#include "storage/forms/form_declarations.h"

#include <utility>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/route.h"
#include "foundation/base/utils.h"
#include "storage/forms/form_record_reader.h"

namespace kr {

namespace {

constexpr const char* kDeclRecord = "decl";
constexpr const char* kClassDeclRecord = "class_decl";
constexpr const char* kHistoryRecord = "history";

PCell DetachRecord(TObjMaker& maker) { return maker.DetachTree(true); }

}  // namespace

// --- TFormDecl -------------------------------------------------------------------------------

void TFormDecl::Assign(const TFormDecl& other) {
  // The copy is field by field: a field added to the declaration has to be added here as well as
  // to LoadFromRecord and SaveToRecord.
  GUID = other.GUID;
  Name = other.Name;
  FormKind = other.FormKind;
  FormType = other.FormType;
  Deleted = other.Deleted;
  Created = other.Created;
}

void TFormDecl::LoadFromRecord(PConstCell cell) {
  const TFormRecordReader reader(cell, kDeclRecord);
  PConstCell root = reader.Root();
  // Read everything first so that a damaged field leaves the object as it was.
  const bool deleted = reader.ReadBoolean(root, 1, false);
  // Seeded with the present GUID because ReadGuid fills its argument only when the child is there;
  // the other fields fall back to fixed defaults instead.
  TGUID guid = GUID;
  reader.ReadGuid(root, 2, guid);
  std::string name = reader.ReadString(root, 3);
  const std::int32_t formType = reader.ReadInteger(root, 4, 0);
  const std::int32_t formKind = reader.ReadInteger(root, 5, 0);
  // The range tests come before the casts below, so no value outside the enums gets into the
  // object: a stored form type of 7 is reported as damage to field 4.
  if (formType < ftNone || formType > ftFolder) reader.RaiseDamaged(4);
  if (formKind < fkNone || formKind > fkList) reader.RaiseDamaged(5);
  const double created = reader.ReadFloat(root, 6, 0);
  Deleted = deleted;
  GUID = guid;
  Name = std::move(name);
  FormType = static_cast<TFormType>(formType);
  FormKind = static_cast<TFormKind>(formKind);
  Created = created;
}

// All six fields are written, defaults included.
PCell TFormDecl::SaveToRecord() const {
  TObjMaker maker(TObjMaker::CreateNew);
  maker.WriteBoolean(1, Deleted);
  maker.SetCellAt(2, GuidToCell(GUID));
  maker.WriteString(3, Name);
  maker.WriteInteger(4, FormType);
  maker.WriteInteger(5, FormKind);
  maker.WriteFloat(6, Created);
  return DetachRecord(maker);
}

// --- TFormTypeDecl ---------------------------------------------------------------------------

namespace {

// Ties together the three ways one purpose is known: the GUID member, its bit in Inherited and its
// child number. The methods below loop over these rows instead of naming the four GUIDs.
struct TPurposeSlot {
  TGUID TFormTypeDecl::*Field;
  std::uint8_t InheritedBit;
  int Child;  // in the class-level record
};

// Child numbers must stay 1 to 4 without gaps, because LoadFromRecord uses Child - 1 as an index
// into an array of four. A fifth purpose needs a new bit here and a larger array there.
constexpr TPurposeSlot kPurposeSlots[] = {
    {&TFormTypeDecl::NewFormGUID, TFormTypeDecl::kInheritedNew, 1},
    {&TFormTypeDecl::ModifyFormGUID, TFormTypeDecl::kInheritedModify, 2},
    {&TFormTypeDecl::ListFormGUID, TFormTypeDecl::kInheritedList, 3},
    {&TFormTypeDecl::SelectFormGUID, TFormTypeDecl::kInheritedSelect, 4},
};

}  // namespace

void TFormTypeDecl::LoadFromRecord(PConstCell cell) {
  const TFormRecordReader reader(cell, kClassDeclRecord);
  // The GUIDs are collected here first, so a damaged child raises before any member has changed.
  // Inherited is not in the record and keeps its value across a load.
  TGUID read[4];
  for (const TPurposeSlot& slot : kPurposeSlots)
    reader.ReadGuid(reader.Root(), slot.Child, read[slot.Child - 1]);
  for (const TPurposeSlot& slot : kPurposeSlots) this->*slot.Field = read[slot.Child - 1];
}

PCell TFormTypeDecl::SaveToRecord() const {
  TObjMaker maker(TObjMaker::CreateNew);
  for (const TPurposeSlot& slot : kPurposeSlots)
    if (!IsNullGuid(this->*slot.Field)) maker.SetCellAt(slot.Child, GuidToCell(this->*slot.Field));
  return DetachRecord(maker);
}

// A GUID taken over from a parent counts as filled; Inherited is not looked at.
bool TFormTypeDecl::IsEmpty() const {
  for (const TPurposeSlot& slot : kPurposeSlots)
    if (!IsNullGuid(this->*slot.Field)) return false;
  return true;
}

// Filled slots are never overwritten, so when several parents are applied in turn, the first to
// offer a GUID wins. With New set here, Modify null and both set in the other, New stays, Modify
// is taken and Inherited gains bit 2.
void TFormTypeDecl::Complete(const TFormTypeDecl* other) {
  if (!other) return;
  for (const TPurposeSlot& slot : kPurposeSlots) {
    if (IsNullGuid(this->*slot.Field) && !IsNullGuid(other->*slot.Field)) {
      this->*slot.Field = other->*slot.Field;
      Inherited |= slot.InheritedBit;
    }
  }
}

void TFormTypeDecl::Complete(std::unique_ptr<TFormTypeDecl> other) { Complete(other.get()); }

void TFormTypeDecl::AssignOwn(const TFormTypeDecl& source) {
  for (const TPurposeSlot& slot : kPurposeSlots) {
    // With source.Inherited at 5 (new and list), only the modify and select GUIDs are copied; an
    // Inherited of 15 here then drops bits 2 and 8 and ends at 5.
    if (source.Inherited & slot.InheritedBit) continue;
    this->*slot.Field = source.*slot.Field;
    Inherited &= static_cast<std::uint8_t>(~slot.InheritedBit);
  }
}

// --- History ---------------------------------------------------------------------------------

bool TFormHistoryRec::Same(const TFormHistoryRec& other) const {
  // Saved is compared exactly, without a tolerance, so times that differ by the smallest fraction
  // count as different versions.
  return Saved == other.Saved && UserName == other.UserName && Checksum == other.Checksum;
}

int TFormHistory::Add(std::unique_ptr<TFormHistoryRec> rec) {
  // The list frees its items as TObject, so it holds the address of that part.
  const int index = TObjList::Add(static_cast<TObject*>(rec.get()));
  // Ownership is given up only after the list has accepted the item; if Add throws, the unique_ptr
  // still frees the record.
  rec.release();
  return index;
}

// The cast goes back through TObject because that is the address Add put into the list.
TFormHistoryRec* TFormHistory::GetRec(int index) const {
  return static_cast<TFormHistoryRec*>(static_cast<TObject*>(Get(index)));
}

void TFormHistory::LoadFromRecord(PConstCell cell) {
  // Runs before the record is checked, so a damaged record leaves an empty history rather than the
  // former one.
  Clear();
  const TFormRecordReader reader(cell, kHistoryRecord);
  PConstCell versions = reader.ReadNode(reader.Root(), 1);
  std::vector<std::unique_ptr<TFormHistoryRec>> loaded;
  for (int i = 1; i <= TFormRecordReader::ChildCount(versions); ++i) {
    PConstCell version = reader.Child(versions, i);
    // Gaps are skipped and close up: versions stored at children 1 and 3 become items 0 and 1.
    if (!version) continue;
    if (CellKind(version) != kCellNode) reader.RaiseDamaged("версия " + std::to_string(i));
    auto rec = std::make_unique<TFormHistoryRec>();
    rec->Saved = reader.ReadFloat(version, 1, 0);
    rec->UserName = reader.ReadString(version, 2);
    rec->Checksum = reader.ReadInteger(version, 3, 0);
    loaded.push_back(std::move(rec));
  }
  // The list is filled only once every version has been read, so a damaged one cannot leave a
  // partial history.
  for (auto& rec : loaded) Add(std::move(rec));
}

PCell TFormHistory::SaveToRecord() const {
  TObjMaker maker(TObjMaker::CreateNew);
  // The versions NODE is made even for an empty history. Each EnterChild needs its LeaveChild,
  // since the maker's writes go to the node it currently stands in.
  maker.SetCellAt(1, MakeCell(kCellNode, nullptr, 0));
  maker.EnterChild(1);
  for (int i = 0; i < Count(); ++i) {
    const TFormHistoryRec* rec = GetRec(i);
    maker.EnterChild(i + 1);
    maker.WriteFloat(1, rec->Saved);
    maker.WriteString(2, rec->UserName);
    maker.WriteInteger(3, rec->Checksum);
    maker.LeaveChild();
  }
  maker.LeaveChild();
  return DetachRecord(maker);
}

// --- The walk over object-model values --------------------------------------------------------

namespace {

[[noreturn]] void RaiseTooDeep() {
  RaiseError("Повреждена запись формы: слишком глубокая вложенность");
}

// The value held by a kind-10 cell, or nil when the cell is not one: ROUTE cells share the
// kind, so a cell counts as a value only when a registered class reads it and writes back
// exactly the same bytes.
std::unique_ptr<TCustomValue> ValueOfCell(PConstCell cell) {
  std::unique_ptr<TCustomValue> value;
  try {
    // The first data byte is the value's type code, so the size test has to come before it is
    // read.
    if (CellDataSize(cell) < 1 || !FindValueClass(CellData(cell)[0])) return nullptr;
    value = CellToValue(cell);
    TCellHolder back(ValueToCell(value.get()));
    if (!SameCell(back.get(), cell)) return nullptr;
  } catch (const plat::Exception&) {
    // Failing to decode is an answer here, not an error: the cell is taken for something other
    // than a value and the walk goes on.
    return nullptr;
  }
  return value;
}

// Walks one record and calls itself for the trees nested in it. Conversion and visiting share the
// traversal; FConvert decides whether the callback's results are kept.
class TRecordWalker {
 public:
  TRecordWalker(void* userData, const TRecordAddrDropCallback& callback, bool convert)
      : FUserData(userData), FCallback(callback), FConvert(convert) {}

  // The converted record, or nil when nothing in it was replaced (or when only visiting).
  PCell Walk(PConstCell record, int nesting) {
    // The outermost record has nesting 0, so 64 is still accepted and 65 raises. The test precedes
    // decompression, so no work is spent on a tree beyond the limit.
    if (nesting > kMaxRecordNesting) RaiseTooDeep();
    // Owns the unpacked tree until Walk returns, because the node pointers below point into it.
    TCellHolder expanded;
    PConstCell tree = record;
    const bool compressed = CellKind(record) == kCellZip;
    if (compressed) {
      expanded.reset(ZDecompressCell(record));
      tree = expanded.get();
    }
    if (CellKind(tree) != kCellTree) RaiseError("Запись формы не является деревом ячеек");
    CheckCellTreeBlock(tree, CellSize(tree));

    // A change with no cell empties its slot.
    struct TChange {
      std::vector<std::uint32_t> Path;
      TCellHolder Cell;
    };
    std::vector<TChange> changes;

    // Depth-first over the NODEs; the block was checked, so every reference lies inside it.
    const auto* base = reinterpret_cast<const std::uint8_t*>(tree);
    // References are little-endian 32-bit byte offsets from the start of the tree, with 0 for an
    // empty slot; the root's own reference is at offset 4.
    const std::uint32_t rootRef = LoadLE32(base + 4);
    struct TLevel {
      PConstCell Node;
      std::uint32_t Next;  // the next slot to look at, 1-based
    };
    std::vector<TLevel> stack;
    std::vector<std::uint32_t> path;
    // Only a NODE root is entered. With any other root the stack stays empty and the callback is
    // not called.
    if (rootRef != 0 && CellKind(reinterpret_cast<const TCell*>(base + rootRef)) == kCellNode)
      stack.push_back({reinterpret_cast<const TCell*>(base + rootRef), 1});
    while (!stack.empty()) {
      TLevel& level = stack.back();
      // Each slot takes four bytes, so 12 bytes of data make three slots.
      const std::uint32_t slots = CellDataSize(level.Node) / 4;
      if (level.Next > slots) {
        stack.pop_back();
        // The path is one entry shorter than the stack, as the root has no slot number; it is
        // already empty when the root is popped.
        if (!path.empty()) path.pop_back();
        continue;
      }
      // The slot is advanced before a child NODE is pushed: the push may move the stack's storage,
      // after which `level` must not be used.
      const std::uint32_t slot = level.Next++;
      const std::uint32_t ref = LoadLE32(CellData(level.Node) + 4 * (slot - 1));
      if (ref == 0) continue;
      PConstCell child = reinterpret_cast<const TCell*>(base + ref);
      switch (CellKind(child)) {
        case kCellRoute: {
          bool drop = false;
          PCell replacement = Visit(child, drop);
          if (replacement || drop) {
            // The slot joins the path just long enough to be copied into the change. A value in
            // slot 3 of the NODE in slot 2 is recorded as {2, 3}.
            path.push_back(slot);
            changes.push_back({path, TCellHolder(replacement)});
            path.pop_back();
          }
          break;
        }
        case kCellTree: {
          // A nested tree converts itself and comes back as one replacement cell, so this level
          // has a single change for it. Compressed cells inside a tree reach the default branch
          // and are not opened.
          PCell converted = Walk(child, nesting + 1);
          if (converted) {
            path.push_back(slot);
            changes.push_back({path, TCellHolder(converted)});
            path.pop_back();
          }
          break;
        }
        case kCellNode:
          // The root NODE counts, so 4096 open levels are allowed and entering one more raises.
          if (stack.size() >= static_cast<std::size_t>(kMaxRecordNodeDepth)) RaiseTooDeep();
          path.push_back(slot);
          stack.push_back({child, 1});
          break;
        default:
          break;
      }
    }
    // A visit always leaves here, because Visit then reports neither a replacement nor a drop.
    if (changes.empty()) return nullptr;

    // Only now is a working copy made; the input stays as it was.
    PCellTree working = CopyCell(tree);
    try {
      SetCellTreeReadOnly(working, false);
      // Paths stay valid while earlier changes are applied: a change fills or empties an existing
      // slot without renumbering, and no changed cell lies inside another.
      for (TChange& change : changes) {
        TRoute route = RouteFromArray(change.Path);
        try {
          SetCellAtPath(working, route, change.Cell.release());
        } catch (...) {
          FreeRoute(route);
          throw;
        }
        FreeRoute(route);
      }
      TCellHolder packed(PackCellTree(working));
      FreeCellTree(working);
      if (!compressed) return packed.release();
      return ZCompressCell(packed.get(), kCellZip);
    } catch (...) {
      FreeCellTree(working);
      throw;
    }
  }

 private:
  // Calls back for a value cell; gives the replacement in a conversion, else nil, and whether
  // the value is to be left out (only in a conversion).
  PCell Visit(PConstCell cell, bool& drop) {
    std::unique_ptr<TCustomValue> value = ValueOfCell(cell);
    if (!value) return nullptr;
    PCell replacement = nullptr;
    try {
      FCallback(*value, FUserData, replacement, drop);
    } catch (...) {
      // The callback may have set a replacement before it threw.
      FreeCellAndNil(replacement);
      throw;
    }
    if (!FConvert || drop) FreeCellAndNil(replacement);
    // Walk treats a drop as a change, so leaving it set would make a visit build a working copy.
    if (!FConvert) drop = false;
    return replacement;
  }

  void* FUserData;
  // Held by reference: the function object must outlive the walker.
  const TRecordAddrDropCallback& FCallback;
  bool FConvert;
};

}  // namespace

namespace {

// The adapter refers to the caller's callback instead of copying it, so it may be used only while
// that callback lives.
TRecordAddrDropCallback WithoutDrop(const TRecordAddrCallback& callback) {
  return [&callback](const TCustomValue& value, void* userData, PCell& replacement, bool&) {
    callback(value, userData, replacement);
  };
}

}  // namespace

PCell ConvertRecordAddrs(PConstCell record, void* userData, const TRecordAddrDropCallback& callback) {
  if (!record) return nullptr;
  TRecordWalker walker(userData, callback, true);
  PCell converted = walker.Walk(record, 0);
  // Walk returns nil for an unchanged record; copying the original cell, still compressed if it
  // was, keeps the result byte-equal.
  return converted ? converted : CopyCell(record);
}

PCell ConvertRecordAddrs(PConstCell record, void* userData, const TRecordAddrCallback& callback) {
  return ConvertRecordAddrs(record, userData, WithoutDrop(callback));
}

void VisitRecordAddrs(PConstCell record, void* userData, const TRecordAddrCallback& callback) {
  if (!record) return;
  // Needs a name: a temporary passed to the constructor would be gone before Walk calls it through
  // the walker's reference.
  const TRecordAddrDropCallback visit = WithoutDrop(callback);
  TRecordWalker walker(userData, visit, false);
  walker.Walk(record, 0);
}

}  // namespace kr
