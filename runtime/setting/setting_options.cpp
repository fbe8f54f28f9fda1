/*
 * Copies, stores and looks up the chain of steps a reference setting walks. Options own their
 * forms, and both own their addresses, so cloning, writing and reading pass down from the list to
 * the option to the form. When a record is read, each level gathers its fields into locals and
 * replaces its members only after the last check has passed. Validity checks and lookups resolve
 * the stored addresses through OMGlobal at the moment of the call, so their answer follows the
 * model as it is then.
 */
#include "runtime/setting/setting_options.h"

#include <exception>
#include <string>
#include <utility>

#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/values.h"
#include "metadata/model/decl_type.h"

namespace kr {

namespace {

// The readers' own checks and the texts of the exceptions they catch come out through here, under
// one prefix.
[[noreturn]] void RaiseBadSetting(std::string_view reason) {
  RaiseErrorFmt("Неверная запись настройки: %s", {std::string(reason)});
}

// An absent field reads as false; a field of another kind raises instead of being converted.
bool SettingBoolOf(const TObjMaker& record, int field) {
  PConstCell cell = record.CellAt(field);
  if (!cell) return false;
  if (CellKind(cell) != kCellBool) RaiseBadSetting("поле неверного вида");
  return CellToBoolean(cell, false);
}

// An absent field reads as 0. The kind is checked first, so ReadInteger is reached only for an INT
// cell.
std::int32_t SettingIntOf(const TObjMaker& record, int field) {
  PConstCell cell = record.CellAt(field);
  if (!cell) return 0;
  if (CellKind(cell) != kCellInt) RaiseBadSetting("поле неверного вида");
  return record.ReadInteger(field);
}

// The address of the field as an object of exactly the class T (an attribute address is not a
// class address here); nil when the field is absent.
template <class T>
std::unique_ptr<T> SettingAddrOf(const TObjMaker& record, int field) {
  PConstCell cell = record.CellAt(field);
  if (!cell) return nullptr;
  std::unique_ptr<TCustomValue> value;
  try {
    // A cell that cannot be turned into a value raises an error of its own; it is reworded so that
    // the caller sees a bad setting record.
    value = CellToValue(cell);
  } catch (const std::exception& error) {
    RaiseBadSetting(error.what());
  }
  // Class identity is compared, so even a descendant of T is refused, and the static_cast below
  // relies on that. A present cell that yields no value raises too; only an absent one gives nil.
  if (!value || &value->ClassType() != &T::ClassInfo()) RaiseBadSetting("адрес неверного класса");
  return std::unique_ptr<T>(static_cast<T*>(value.release()));
}

// An address that is not valid leaves its field out, and the reader turns the missing field back
// into nil.
void WriteAddrIfValid(TObjMaker& record, int field, const TOMAddr* address) {
  if (TOMAddr::IsValid(address)) record.WriteCell(field, ValueToCell(address));
}

// Nil stands for an address that is not set or not valid, a type the model does not know and a
// type without a model class; FindOption passes over such options.
TType* ModelTypeOf(const TOMTypeAddr* address) {
  if (!TOMAddr::IsValid(address)) return nullptr;
  TOMType* type = OMGlobal().TypeByAddr(*address);
  return type ? type->Type : nullptr;
}

}  // namespace

// --- TSettingForm ------------------------------------------------------------------------------

TSettingForm::TSettingForm() = default;
TSettingForm::~TSettingForm() = default;

// Each clone is made before the assignment frees the old address, so assigning a form to itself
// needs no check.
void TSettingForm::Assign(const TSettingForm& other) {
  FClass = CloneOMAddr(other.FClass.get());
  FForm = CloneOMAddr(other.FForm.get());
  DSNumber = other.DSNumber;
}

std::unique_ptr<TSettingForm> TSettingForm::Clone() const {
  auto copy = std::make_unique<TSettingForm>();
  copy->Assign(*this);
  return copy;
}

void TSettingForm::WriteToRecord(TObjMaker& record) const {
  WriteAddrIfValid(record, 1, FClass.get());
  WriteAddrIfValid(record, 2, FForm.get());
  record.WriteInteger(3, DSNumber);
}

// A raise at any field leaves the form as it was. A data-source number of 0 passes, -1 raises.
void TSettingForm::ReadFromRecord(TObjMaker& record) {
  std::unique_ptr<TOMTypeAddr> classAddr = SettingAddrOf<TOMTypeAddr>(record, 1);
  std::unique_ptr<TOMFormAddr> form = SettingAddrOf<TOMFormAddr>(record, 2);
  const std::int32_t number = SettingIntOf(record, 3);
  if (number < 0) RaiseBadSetting("номер источника данных меньше нуля");
  FClass = std::move(classAddr);
  FForm = std::move(form);
  DSNumber = number;
}

// --- TSettingOption ----------------------------------------------------------------------------

TSettingOption::TSettingOption() = default;
TSettingOption::~TSettingOption() = default;

// The list keeps ownership. The returned pointer stays good while the list grows, because only the
// unique_ptrs move, but Assign and ReadFromRecord free the forms. The form must not be nil:
// cloning and writing dereference each one.
TSettingForm* TSettingOption::AddForm(std::unique_ptr<TSettingForm> form) {
  FForms.push_back(std::move(form));
  return FForms.back().get();
}

TSettingForm* TSettingOption::GetForm(int index) const {
  // The check is made on the signed index, before the cast would turn -1 into a huge position.
  if (index < 0 || index >= GetFormCount()) RaiseErrorFmt("Индекс списка вне границ (%d)", {index});
  return FForms[static_cast<std::size_t>(index)].get();
}

void TSettingOption::Assign(const TSettingOption& other) {
  // Without this check, clearing FForms below would empty the source before its forms are cloned.
  if (&other == this) return;
  FClass = CloneOMAddr(other.FClass.get());
  FAttr = CloneOMAddr(other.FAttr.get());
  Used = other.Used;
  Second = other.Second;
  FForms.clear();
  for (const auto& form : other.FForms) FForms.push_back(form->Clone());
}

std::unique_ptr<TSettingOption> TSettingOption::Clone(const TSettingOption* source) {
  if (!source) return nullptr;
  auto copy = std::make_unique<TSettingOption>();
  copy->Assign(*source);
  return copy;
}

void TSettingOption::WriteToRecord(TObjMaker& record) const {
  WriteAddrIfValid(record, 1, FClass.get());
  {
    // Child 2 is the current node only inside this block. It has to be left before fields 3 to 5
    // are written, or they would land among the forms.
    TMakerChildScope forms(record, 2);
    for (std::size_t i = 0; i < FForms.size(); ++i) {
      TMakerChildScope form(record, static_cast<int>(i) + 1);
      FForms[i]->WriteToRecord(record);
    }
  }
  WriteAddrIfValid(record, 3, FAttr.get());
  record.WriteBoolean(4, Used);
  record.WriteBoolean(5, Second);
}

// The fields are moved in at the end, so a raise in a late field, even after all the forms were
// read, changes nothing here.
void TSettingOption::ReadFromRecord(TObjMaker& record) {
  std::unique_ptr<TOMTypeAddr> classAddr = SettingAddrOf<TOMTypeAddr>(record, 1);
  std::vector<std::unique_ptr<TSettingForm>> forms;
  if (PConstCell cell = record.CellAt(2)) {
    if (CellKind(cell) != kCellNode) RaiseBadSetting("поле неверного вида");
    TMakerChildScope scope(record, 2);
    const int count = record.ChildCount(0);
    // Checked before the first form is created: 1024 forms pass, 1025 raise.
    if (count > kMaxSettingForms) RaiseBadSetting("слишком много форм");
    for (int n = 1; n <= count; ++n) {
      PConstCell child = record.CellAt(n);
      // A missing child is skipped and later forms move up: with a count of 3 and child 2 absent,
      // children 1 and 3 become forms 0 and 1.
      if (!child) continue;
      if (CellKind(child) != kCellNode) RaiseBadSetting("поле неверного вида");
      auto form = std::make_unique<TSettingForm>();
      // Entered only after CellAt(n), which looks from the parent node, and left at the end of
      // each turn so that the next lookup starts there again.
      TMakerChildScope formScope(record, n);
      form->ReadFromRecord(record);
      forms.push_back(std::move(form));
    }
  }
  std::unique_ptr<TOMAttrAddr> attr = SettingAddrOf<TOMAttrAddr>(record, 3);
  const bool used = SettingBoolOf(record, 4);
  const bool second = SettingBoolOf(record, 5);
  FClass = std::move(classAddr);
  FForms = std::move(forms);
  FAttr = std::move(attr);
  Used = used;
  Second = second;
}

// --- TSettingOptions ---------------------------------------------------------------------------

TSettingOptions::TSettingOptions() = default;
TSettingOptions::~TSettingOptions() = default;

// The option must not be nil, as the other methods dereference it. The returned pointer remains
// owned by the list and dies with the next Assign or ReadFromRecord.
TSettingOption* TSettingOptions::Add(std::unique_ptr<TSettingOption> option) {
  FItems.push_back(std::move(option));
  return FItems.back().get();
}

TSettingOption* TSettingOptions::GetOption(int index) const {
  if (index < 0 || index >= GetCount()) RaiseErrorFmt("Индекс списка вне границ (%d)", {index});
  return FItems[static_cast<std::size_t>(index)].get();
}

void TSettingOptions::Assign(const TSettingOptions& other) {
  if (&other == this) return;
  // The copies are completed first, so a failure halfway leaves the present options in place.
  std::vector<std::unique_ptr<TSettingOption>> copies;
  for (const auto& option : other.FItems) copies.push_back(TSettingOption::Clone(option.get()));
  FItems = std::move(copies);
}

std::unique_ptr<TSettingOptions> TSettingOptions::Clone(const TSettingOptions* source) {
  if (!source) return nullptr;
  auto copy = std::make_unique<TSettingOptions>();
  copy->Assign(*source);
  return copy;
}

void TSettingOptions::ReadFromRecord(PConstCell cell) {
  std::vector<std::unique_ptr<TSettingOption>> made;
  if (cell) {
    if (CellKind(cell) != kCellTree) RaiseBadSetting("запись не является деревом");
    try {
      // The block's structure is checked before the maker walks it, since the record may come from
      // the other half.
      CheckCellTreeBlock(cell, CellSize(cell));
    } catch (const std::exception& error) {
      RaiseBadSetting(error.what());
    }
    // The maker wants a mutable cell; this method only reads through it.
    TObjMaker record(TObjMaker::CreateOn, const_cast<PCell>(cell), false);
    const int count = record.ChildCount(0);
    if (count > kMaxSettingOptions) RaiseBadSetting("слишком много шагов");
    for (int n = 1; n <= count; ++n) {
      PConstCell child = record.CellAt(n);
      if (!child) continue;
      if (CellKind(child) != kCellNode) RaiseBadSetting("поле неверного вида");
      auto option = std::make_unique<TSettingOption>();
      TMakerChildScope scope(record, n);
      option->ReadFromRecord(record);
      made.push_back(std::move(option));
    }
  }
  // Reached only when the whole record was accepted. A nil cell comes straight here and empties
  // the list.
  FItems = std::move(made);
}

// Option 0 becomes child 1, option 1 child 2, the numbering ReadFromRecord expects. The caller
// owns the detached tree.
PCellTree TSettingOptions::WriteToRecord() const {
  TObjMaker record(TObjMaker::CreateNew);
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    TMakerChildScope child(record, static_cast<int>(i) + 1);
    FItems[i]->WriteToRecord(record);
  }
  return record.DetachTree(true);
}

// An empty list is valid. The Used flag is not consulted, so an unused option with a deleted
// attribute also makes the list invalid.
bool TSettingOptions::IsValid() const {
  try {
    for (const auto& option : FItems) {
      TOMType* type = TOMAddr::IsValid(option->ClassAddr())
                          ? OMGlobal().TypeByAddr(*option->ClassAddr())
                          : nullptr;
      if (!type || type->IsDeleted()) return false;
      TOMAttr* attr =
          TOMAddr::IsValid(option->Value()) ? OMGlobal().AttrByAddr(*option->Value()) : nullptr;
      if (!attr || attr->IsDeleted()) return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TSettingOption* TSettingOptions::FindOption(const TOMTypeAddr& classAddr, bool descendants) const {
  TType* wanted = ModelTypeOf(&classAddr);
  if (!wanted) return nullptr;
  for (const auto& option : FItems) {
    TType* type = ModelTypeOf(option->ClassAddr());
    if (!type) continue;
    // ISA is asked of the wanted class, so an option for a base class serves its descendants and
    // not the reverse. Chain order decides: with descendants set and options for Base, then
    // Derived, a search for Derived returns the Base option.
    if (type == wanted || (descendants && wanted->ISA(type))) return option.get();
  }
  return nullptr;
}

std::unique_ptr<TSettingOptions> MakeAttrSettingOptions(const TOMAttrAddr& attribute) {
  TOMAttr* attr = TOMAddr::IsValid(&attribute) ? OMGlobal().AttrByAddr(attribute) : nullptr;
  // The option's class comes from the attribute's value type, so an attribute without one is
  // refused like a missing one.
  if (!attr || !attr->ValueType)
    RaiseErrorFmt("Атрибут настройки не найден: %s", {attribute.ToText()});
  auto option = std::make_unique<TSettingOption>();
  option->SetClassAddr(attr->ValueType->TypeAddr());
  option->SetValue(CloneOMAddr(&attribute));
  option->Used = true;
  auto options = std::make_unique<TSettingOptions>();
  options->Add(std::move(option));
  return options;
}

}  // namespace kr
