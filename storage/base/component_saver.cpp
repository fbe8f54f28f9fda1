/*
 * Moves the published properties of an object, or the named fields of a table, into a record of
 * named cells and back. Saving turns a value into a cell, or into null when it need not be kept,
 * and StoreKeyedValue puts the cell at its sorted place; loading looks a name up with
 * FindKeyedValue and converts what it finds. A property holding another persistent object goes
 * through the static cell methods, which run a second saver over a nested tree. The saver keeps
 * bare pointers to object and record and frees neither, so both must outlive its calls.
 */
#include "storage/base/component_saver.h"

#include <memory>
#include <span>
#include <typeinfo>

#include "foundation/cells/cell_tree.h"
#include "foundation/containers/class_list.h"
#include "foundation/base/errors.h"
#include "foundation/cells/values.h"
#include "platform/collation.h"

namespace kr {

namespace {

constexpr std::string_view kDamagedRecord = "Повреждена запись значений по имени";
constexpr std::string_view kUnsupportedKind = "Неподдерживаемый тип свойства";

TObjMaker& CheckedMaker(TObjMaker* maker) {
  if (!maker) RaiseError("Не передан Maker");
  return *maker;
}

// The name of entry n: the entry must be a NODE whose child 1 is a STR cell.
std::string EntryName(TObjMaker& maker, int n) {
  if (!maker.IsNode(n)) RaiseError(kDamagedRecord);
  TMakerChildScope entry(maker, n);
  PCell name = maker.CellAt(1);
  if (CellKind(name) != kCellStr) RaiseError(kDamagedRecord);
  return CellToString(name);
}

// The empty first child marks the sorted form, which is why the halving search starts at entry 2.
bool IsSortedRecord(const TObjMaker& maker) { return maker.CellAt(1) == nullptr; }

struct TSearchResult {
  int Place = 2;  // the first entry whose name is not less than the name sought
  bool Found = false;
};

// The halving search over entries 2 .. N under the system collation.
TSearchResult HalvingSearch(TObjMaker& maker, std::string_view name) {
  TSearchResult result;
  int low = 2;
  int high = maker.ChildCount(0);
  // With entries 2 to 4 named A, C and E, a search for D looks at 3, then 4, and ends with Place
  // 4, where D belongs; a search for F ends with Place 5, one past the last child. Without entries
  // the loop is skipped and Place stays 2.
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    result.Place = mid;
    const int order = plat::AnsiCompareStr(name, EntryName(maker, mid));
    if (order > 0) {
      low = mid + 1;
      if (low > high) result.Place = mid + 1;
    } else {
      // A match does not end the search: high moves below it, so among equal names Place ends at
      // the first. Seeking C above, the last step looks at A and sets Place back to 3.
      if (order == 0) result.Found = true;
      high = mid - 1;
    }
  }
  return result;
}

}  // namespace

PCell FindKeyedValue(TObjMaker& maker, std::string_view name) {
  if (IsSortedRecord(maker)) {
    const TSearchResult hit = HalvingSearch(maker, name);
    if (!hit.Found) return nullptr;
    TMakerChildScope entry(maker, hit.Place);
    return maker.CellAt(2);
  }
  // The plain form relies on no order, so slots that hold no pair are passed over, as the
  // maker's own named-value search does.
  const int count = maker.ChildCount(0);
  for (int n = 1; n <= count; ++n) {
    if (!maker.IsNode(n)) continue;
    // n numbers the children of the record, so the loop depends on this scope leaving the entry
    // again at the end of each pass.
    TMakerChildScope entry(maker, n);
    PCell entryName = maker.CellAt(1);
    if (CellKind(entryName) != kCellStr) continue;
    // An entry whose value is empty gives null here, which a caller cannot tell from a missing
    // name.
    if (CellToString(entryName) == name) return maker.CellAt(2);  // byte for byte
  }
  return nullptr;
}

void StoreKeyedValue(TObjMaker& maker, std::string_view name, PCell value) {
  // Held before the search, because the search raises on a damaged entry and the cell already
  // belongs to this function.
  TCellHolder holder(value);
  const TSearchResult hit = HalvingSearch(maker, name);
  if (!hit.Found) {
    // A slot is opened only when an entry already stands at the place: storing D among A, C and E
    // inserts at 4, and E moves to 5. A place past the last child has nothing to shift.
    if (hit.Place <= maker.ChildCount(0)) maker.InsertCell(hit.Place, nullptr);
    TMakerChildScope entry(maker, hit.Place);
    maker.WriteString(1, name);
    maker.SetCellAt(2, holder.release());
    return;
  }
  TMakerChildScope entry(maker, hit.Place);
  // Only child 2 changes; the name stays as it was first written.
  maker.SetCellAt(2, holder.release());
}

// --- The saver -----------------------------------------------------------------------------

TComponentSaver::TComponentSaver(TObjMaker* maker) : FRecord(maker) {}

TComponentSaver::TComponentSaver(TPersistent* object, TObjMaker* maker)
    : FObject(object), FRecord(maker) {}

TComponentSaver::~TComponentSaver() = default;

PCell TComponentSaver::ReadValue(std::string_view name) const {
  return FindKeyedValue(CheckedMaker(FRecord), name);
}

void TComponentSaver::WriteValue(std::string_view name, PCell cell) {
  // Taken before the record is tested, since CheckedMaker raises on a null record and the cell
  // would be left without an owner.
  TCellHolder holder(cell);
  TObjMaker& record = CheckedMaker(FRecord);
  StoreKeyedValue(record, name, holder.release());
}

bool TComponentSaver::Skipped(std::string_view name) const {
  std::string_view rest = SkipProps;
  while (!rest.empty()) {
    // "Left, Top" is cut into "Left", an empty piece between the comma and the blank, and "Top";
    // the empty piece is passed over. Without a further separator the whole rest is the last name.
    const std::size_t end = rest.find_first_of(" ,");
    const std::string_view listed = rest.substr(0, end);
    if (!listed.empty() && listed == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// The cell that stores the property's value, or nil when the value is not stored.
PCell TComponentSaver::MakeValueCell(const plat::TPropInfo& prop) const {
  using plat::TPropKind;
  switch (prop.Kind) {
    case TPropKind::Integer:
    case TPropKind::Enumeration: {
      const std::int64_t value = prop.GetOrd(*FObject);
      // Compared at full width, before the cast to 32 bits. Loading leaves a property without an
      // entry as it is, so the default comes back only if the object already holds it.
      if (value == prop.Default) return nullptr;
      return IntegerToCell(static_cast<std::int32_t>(value));
    }
    case TPropKind::String: {
      const std::string text = prop.GetStr(*FObject);
      return text.empty() ? nullptr : StringToCell(text);
    }
    case TPropKind::Set:
      return StringToCell(plat::SetToString(*prop.EnumType,
                                            static_cast<std::uint64_t>(prop.GetOrd(*FObject))));
    case TPropKind::Class: {
      TObject* value = prop.GetObject(*FObject);
      if (!value) return nullptr;
      // The value class is tried first, so an object that is of both classes is stored as a value
      // cell and not as a nested record. LoadProp tests in the same order, and the two must agree
      // on the cell's form.
      if (auto* typed = dynamic_cast<TCustomValue*>(value)) {
        return typed->IsEmpty() ? nullptr : ValueToCell(typed);
      }
      if (auto* persistent = dynamic_cast<TPersistent*>(value)) return SavePropsToCell(persistent);
      RaiseInvalidCast();
    }
    default:
      RaiseError(kUnsupportedKind);
  }
}

void TComponentSaver::SaveProps() {
  if (!FObject) return;
  TObjMaker& record = CheckedMaker(FRecord);
  for (const plat::TPropInfo& prop : FObject->PublishedType().Props()) {
    // The skip list acts on saving alone: LoadProps still applies an entry under a listed name if
    // the record has one.
    if (Skipped(prop.Name)) continue;
    PCell cell = MakeValueCell(prop);
    if (cell) StoreKeyedValue(record, prop.Name, cell);
  }
}

void TComponentSaver::LoadProp(const plat::TPropInfo& prop, PConstCell cell) {
  using plat::TPropKind;
  switch (prop.Kind) {
    case TPropKind::Integer:
    case TPropKind::Enumeration:
      prop.SetOrd(*FObject, CellToInteger(cell));
      return;
    case TPropKind::String:
      prop.SetStr(*FObject, CellToString(cell));
      return;
    case TPropKind::Set:
      prop.SetOrd(*FObject, static_cast<std::int64_t>(
                                plat::StringToSet(*prop.EnumType, CellToString(cell))));
      return;
    case TPropKind::Class: {
      TObject* value = prop.GetObject(*FObject);
      if (!value) {
        // A null property can be filled only when its declared class is known and descends from
        // TCustomValue; otherwise the entry is ignored without an error. The type test must come
        // before the static_cast, which relies on it.
        if (!prop.ClassReference || !prop.ClassReferenceType ||
            *prop.ClassReferenceType != typeid(TClassInfo)) {
          return;
        }
        const auto* declared = static_cast<const TClassInfo*>(prop.ClassReference);
        if (!declared->InheritsFrom(&TCustomValue::ClassInfo())) return;
        std::unique_ptr<TCustomValue> made = declared->CreateAs<TCustomValue>();
        // Filled before it is handed over: if the conversion raises, the unique_ptr destroys the
        // new object and the property stays null.
        LoadValueFromCell(*made, cell);
        prop.SetObject(*FObject, made.get());
        made.release();  // the property owns it now
        return;
      }
      if (auto* typed = dynamic_cast<TCustomValue*>(value)) {
        LoadValueFromCell(*typed, cell);
      } else if (auto* persistent = dynamic_cast<TPersistent*>(value)) {
        LoadPropsFromCell(persistent, cell);
      } else {
        RaiseInvalidCast();
      }
      return;
    }
    default:
      RaiseError(kUnsupportedKind);
  }
}

void TComponentSaver::LoadProps() {
  if (!FObject) return;
  TObjMaker& record = CheckedMaker(FRecord);
  for (const plat::TPropInfo& prop : FObject->PublishedType().Props()) {
    PCell cell = FindKeyedValue(record, prop.Name);
    if (cell) LoadProp(prop, cell);
  }
}

namespace {

// The cell that stores the field's value, or nil when the value is not stored.
PCell SavedFieldCell(const plat::TFieldInfo& field, const plat::TObject& object) {
  using plat::TFieldForm;
  // Ordinal forms are dealt with first, so the default branch of the inner switch means a one-byte
  // value, while that of the later switch means a form that cannot be stored.
  if (field.IsOrdinal()) {
    const std::int64_t value = field.GetOrd(object);
    if (field.OmitsDefault && value == field.DefaultOrd) return nullptr;
    switch (field.Form) {
      case TFieldForm::Integer:
        return IntegerToCell(static_cast<std::int32_t>(value));
      case TFieldForm::Boolean:
        // Any non-zero value is written as -1; LoadSavedOrdinal turns it back into 1, not into the
        // original number.
        return BooleanToCell(value ? -1 : 0);
      default: {
        const auto byte = static_cast<std::uint8_t>(value);
        return BytesToCell(&byte, 1);
      }
    }
  }
  switch (field.Form) {
    case TFieldForm::Text: {
      const std::string text = field.GetText(object);
      if (field.OmitsDefault && text.empty()) return nullptr;
      return StringToCell(text);
    }
    case TFieldForm::Rect: {
      const plat::TFieldRect r = field.GetRect(object);
      return RectToCell({r.Left, r.Top, r.Right, r.Bottom});
    }
    case TFieldForm::Bytes: {
      const std::span<const std::uint8_t> bytes = field.GetBytes(object);
      if (field.OmitsDefault && bytes.empty()) return nullptr;
      return BytesToCell(bytes.data(), bytes.size());
    }
    default:
      RaiseError(kUnsupportedKind);
  }
}

void LoadSavedOrdinal(const plat::TFieldInfo& field, plat::TObject& object, PConstCell cell) {
  using plat::TFieldForm;
  std::int64_t value = 0;
  switch (field.Form) {
    case TFieldForm::Integer:
      value = CellToInteger(cell);
      break;
    case TFieldForm::Boolean:
      value = CellToBoolean(cell, false) ? 1 : 0;
      break;
    default: {
      std::uint8_t byte = 0;
      CellToBytes(cell, &byte, 1);
      value = byte;
      break;
    }
  }
  // The range is tested after conversion, so an entry written under a wider range loads as the
  // default instead of being clamped to the nearest limit.
  field.SetOrd(object, field.InRange(value) ? value : field.DefaultOrd);
}

void LoadSavedField(const plat::TFieldInfo& field, plat::TObject& object, PConstCell cell) {
  using plat::TFieldForm;
  if (field.IsOrdinal()) {
    LoadSavedOrdinal(field, object, cell);
    return;
  }
  switch (field.Form) {
    case TFieldForm::Text:
      field.SetText(object, CellToString(cell));
      return;
    case TFieldForm::Rect: {
      const kr::TRect r = CellToRect(cell);
      field.SetRect(object, {r.Left, r.Top, r.Right, r.Bottom});
      return;
    }
    case TFieldForm::Bytes:
      // The span points into the cell's own data without a copy, so it holds only while the record
      // keeps that cell.
      field.SetBytes(object, std::span<const std::uint8_t>(CellData(cell), CellDataSize(cell)));
      return;
    default:
      RaiseError(kUnsupportedKind);
  }
}

}  // namespace

// Works on the object passed in, not on FObject, so a saver built over a record alone is enough.
// SkipProps plays no part here.
void TComponentSaver::SaveFields(const plat::TObject& object, const plat::TFieldTable& table) {
  for (const plat::TFieldInfo* field : table.All()) {
    if (field->Name.empty() || !field->Stored(object)) continue;
    if (PCell cell = SavedFieldCell(*field, object)) WriteValue(field->Name, cell);
  }
}

void TComponentSaver::LoadFields(plat::TObject& object, const plat::TFieldTable& table) {
  for (const plat::TFieldInfo* field : table.All()) {
    if (field->Name.empty()) continue;
    // A missing entry leaves the field untouched unless it is marked to reset, and the reset goes
    // through the ordinal writer only.
    if (PCell cell = ReadValue(field->Name)) {
      LoadSavedField(*field, object, cell);
    } else if (field->ResetsWhenMissing) {
      field->SetOrd(object, field->DefaultOrd);
    }
  }
}

void TComponentSaver::SaveComponentProps(TPersistent* object, TObjMaker* maker) {
  TComponentSaver saver(object, maker);
  saver.SaveProps();
}

void TComponentSaver::LoadComponentProps(TPersistent* object, TObjMaker* maker) {
  TComponentSaver saver(object, maker);
  saver.LoadProps();
}

void TComponentSaver::LoadPropsFromCell(TPersistent* object, PConstCell cell) {
  if (!cell) return;
  if (CellKind(cell) != kCellTree) RaiseError("Повреждено дерево ячеек: ячейка не является деревом");
  // The whole block is checked before a maker is set on it, because the maker then follows the
  // structure inside the cell.
  CheckCellTreeBlock(cell, CellSize(cell));
  // The maker only reads, so it may work on the caller's block without owning it.
  TObjMaker maker(TObjMaker::CreateOn, const_cast<PCell>(cell), false);
  LoadComponentProps(object, &maker);
}

PCell TComponentSaver::SavePropsToCell(TPersistent* object) {
  TObjMaker maker(TObjMaker::CreateNew);
  SaveComponentProps(object, &maker);
  // The tree is detached from the maker, so it outlives this local maker and passes to the caller.
  return maker.DetachTree(true);
}

}  // namespace kr
