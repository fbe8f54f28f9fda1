/*
 * Keeps a tree of per-class form choices parallel to a type hierarchy and looks up which form
 * applies to a type. A tree is grown from the hierarchy by FillFromHierarchy or read from a record
 * by ReadNode, after which Conform removes and adds children to suit the current types. Nodes
 * share one unowned TFormLoadTypes pointer, which has to outlive them. FormEnabled looks for an
 * exact class address, while FormFor follows inheritance down the tree, so the two can draw on
 * different nodes.
 */
#include "storage/forms/form_load_options.h"

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/base/errors.h"
#include "platform/list.h"
#include "storage/base/component_saver.h"
#include "storage/forms/form_record_reader.h"

namespace kr {

namespace {

constexpr const char* kRecordName = "FormLoadOpts";

// Has to run before FSlots is indexed, since the array does no checking of its own.
void CheckSlot(int slot) {
  if (slot < 0 || slot >= TClassSpecForms::kSlotCount)
    throw plat::EListError("List index out of bounds (" + std::to_string(slot) + ")");
}

[[noreturn]] void RaiseDamaged(std::string_view detail) {
  RaiseDamagedFormRecord(kRecordName, detail);
}

// The root is at depth 0, so 256 passes and 257 raises. This also ends the recursion if ChildTypes
// ever leads back to an ancestor.
void CheckDepth(int depth) {
  if (depth > TFormLoadOptions::kMaxDepth) RaiseDamaged("слишком глубокая вложенность");
}

// A value of the class registered for the code, read from a stored cell that must hold it.
std::unique_ptr<TCustomValue> ReadAddress(PConstCell cell, std::uint8_t code,
                                          std::string_view field) {
  if (CellKind(cell) != kCellRoute || CellDataSize(cell) < 1 || CellData(cell)[0] != code)
    RaiseDamaged(field);
  // A missing class is reported apart from damage: the cell may be sound while nothing is
  // registered to read it.
  if (!FindValueClass(code)) RaiseErrorFmt("Нет класса значения с кодом %d", {int{code}});
  try {
    return CellToValue(cell);
  } catch (const plat::Exception& e) {
    // Raised again so that the message names the record and field as well as the decoding error.
    RaiseDamaged(std::string(field) + ": " + e.Message);
  }
}

void CheckValueCode(const TCustomValue* value, std::uint8_t code) {
  // Nil passes, as an empty slot and a node without a class address are both valid states.
  if (value && value->GetKind() != code) RaiseError("Несовпадение типов");
}

}  // namespace

TFormLoadTypes::~TFormLoadTypes() = default;

const TCustomValue& SwitchedOffFormMarker() {
  // If the class is missing, the initializer throws and the static stays unset, so a later call
  // tries again.
  static const std::unique_ptr<TCustomValue> marker = [] {
    TClass formAddrClass = FindValueClass(kFormAddrValueCode);
    if (!formAddrClass)
      RaiseErrorFmt("Нет класса значения с кодом %d", {int{kFormAddrValueCode}});
    return formAddrClass->CreateAs<TCustomValue>();
  }();
  return *marker;
}

// --- TClassSpecForms ---------------------------------------------------------------------------

bool TClassSpecForms::IsEnabled(int slot) const {
  CheckSlot(slot);
  const TCustomValue* value = FSlots[slot].get();
  // The marker is compared by value because slots hold clones of it. A nil slot is answered first,
  // without needing the marker or its registered class.
  return !value || !TCustomValue::SameAs(value, &SwitchedOffFormMarker());
}

const TCustomValue* TClassSpecForms::FormAddrAt(int slot) const {
  return IsEnabled(slot) ? FSlots[slot].get() : nullptr;
}

const TCustomValue* TClassSpecForms::SlotValue(int slot) const {
  CheckSlot(slot);
  return FSlots[slot].get();
}

void TClassSpecForms::SetEnabled(int slot, bool on) {
  // IsEnabled also checks the slot number before it is used below. Switching on a slot that
  // already holds a chosen form changes nothing; switching it off and on again loses that form and
  // returns to the default.
  if (IsEnabled(slot) == on) return;
  FSlots[slot] = on ? nullptr : SwitchedOffFormMarker().Clone();
}

void TClassSpecForms::SetSlot(int slot, std::unique_ptr<TCustomValue> formAddr) {
  CheckSlot(slot);
  // Checked before the move, so a value of the wrong class leaves the slot as it was.
  CheckValueCode(formAddr.get(), kFormAddrValueCode);
  FSlots[slot] = std::move(formAddr);
}

// A switched-off slot counts as a choice too, since it holds the marker.
bool TClassSpecForms::HasChoice() const {
  return std::any_of(std::begin(FSlots), std::end(FSlots),
                     [](const auto& value) { return value != nullptr; });
}

void TClassSpecForms::LoadFromMaker(TObjMaker& maker) {
  // Read aside first, so a damaged slot leaves the present five alone. On success all five are
  // replaced, and a missing child empties its slot.
  std::unique_ptr<TCustomValue> read[kSlotCount];
  for (int slot = 0; slot < kSlotCount; ++slot) {
    PConstCell cell = maker.CellAt(slot + 1);
    if (cell) read[slot] = ReadAddress(cell, kFormAddrValueCode, "слот " + std::to_string(slot));
  }
  for (int slot = 0; slot < kSlotCount; ++slot) FSlots[slot] = std::move(read[slot]);
}

void TClassSpecForms::SaveToMaker(TObjMaker& maker) const {
  // Slot numbers start at 0 and children at 1, so slot 4 goes to child 5.
  for (int slot = 0; slot < kSlotCount; ++slot)
    if (FSlots[slot]) maker.SetCellAt(slot + 1, ValueToCell(FSlots[slot].get()));
}

// --- TFormLoadOptions --------------------------------------------------------------------------

TFormLoadOptions::TFormLoadOptions(TFormLoadTypes* types) : FTypes(types) {}

TFormLoadOptions::~TFormLoadOptions() = default;

std::unique_ptr<TFormLoadOptions> TFormLoadOptions::CreateForType(const TCustomValue* typeAddr,
                                                                  TFormLoadTypes* types) {
  CheckValueCode(typeAddr, kTypeAddrValueCode);
  auto options = std::make_unique<TFormLoadOptions>(types);
  if (typeAddr) options->FClassAddr = typeAddr->Clone();
  // With no type address this returns at once and the options have no children.
  options->FillFromHierarchy(0);
  return options;
}

void TFormLoadOptions::FillFromHierarchy(int depth) {
  // Without type information or a valid address the node simply stays a leaf; this is not an
  // error.
  if (!FTypes || !FClassAddr || !FTypes->IsValidAddr(*FClassAddr)) return;
  CheckDepth(depth);
  for (std::unique_ptr<TCustomValue>& childType : FTypes->ChildTypes(*FClassAddr)) {
    if (!childType) continue;
    // Checked before the address is moved into the child, so a wrong class raises without adding a
    // node.
    CheckValueCode(childType.get(), kTypeAddrValueCode);
    auto child = std::make_unique<TFormLoadOptions>(FTypes);
    child->FClassAddr = std::move(childType);
    child->FillFromHierarchy(depth + 1);
    FChildren.push_back(std::move(child));
  }
}

std::unique_ptr<TFormLoadOptions> TFormLoadOptions::Clone(const TFormLoadOptions* options) {
  if (!options) return nullptr;
  // The copy is made through a record, and loading runs Conform. It can therefore differ from the
  // source if the hierarchy has changed since: deleted types go and new ones appear.
  TCellHolder record(options->SaveToRecord());
  auto copy = std::make_unique<TFormLoadOptions>(options->FTypes);
  copy->LoadFromRecord(record.get());
  return copy;
}

void TFormLoadOptions::SetClassAddr(std::unique_ptr<TCustomValue> typeAddr) {
  CheckValueCode(typeAddr.get(), kTypeAddrValueCode);
  FClassAddr = std::move(typeAddr);
}

TFormLoadOptions* TFormLoadOptions::Child(int index) const {
  if (index < 0 || index >= ChildCount())
    throw plat::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FChildren[static_cast<std::size_t>(index)].get();
}

// The child keeps the type information it was created with; it is not given this node's.
TFormLoadOptions* TFormLoadOptions::AddChild(std::unique_ptr<TFormLoadOptions> child) {
  if (!child) return nullptr;
  FChildren.push_back(std::move(child));
  return FChildren.back().get();
}

TFormLoadOptions* TFormLoadOptions::FindForType(const TCustomValue* typeAddr) {
  if (TCustomValue::SameAs(FClassAddr.get(), typeAddr)) return this;
  for (auto& child : FChildren)
    if (TFormLoadOptions* found = child->FindForType(typeAddr)) return found;
  return nullptr;
}

bool TFormLoadOptions::FormEnabled(const TCustomValue* typeAddr, int slot) {
  CheckSlot(slot);
  TFormLoadOptions* node = FindForType(typeAddr);
  // Only the node for exactly this type is asked, so a slot switched off on an ancestor class has
  // no effect here.
  return !node || node->FForms.IsEnabled(slot);
}

const TCustomValue* TFormLoadOptions::FormFor(const TCustomValue& typeAddr, int slot) {
  CheckSlot(slot);
  // Tested once here, because FormForAt uses FTypes at every level without checking it.
  if (!FTypes) RaiseError("Нет сведений о типах объектной модели");
  return FormForAt(typeAddr, slot);
}

const TCustomValue* TFormLoadOptions::FormForAt(const TCustomValue& typeAddr, int slot) {
  // A class that is neither the type nor one of its ancestors says nothing, nor does its subtree.
  if (!FClassAddr || !FTypes->TypeISA(typeAddr, *FClassAddr)) return nullptr;
  // Children are asked before this node, so the deepest class with a chosen form wins. Nil from a
  // child covers both default and switched off, and this node's form then answers: with form X
  // here and the child class switched off, the child's type still yields X. Whether a form may
  // open at all is FormEnabled's question.
  for (auto& child : FChildren)
    if (const TCustomValue* form = child->FormForAt(typeAddr, slot)) return form;
  return FForms.FormAddrAt(slot);
}

std::unique_ptr<TValueList> TFormLoadOptions::TypesSwitchedOff(int slot) const {
  CheckSlot(slot);
  auto list = std::make_unique<TValueList>();
  // An explicit stack replaces recursion. Children are pushed last to first, so with A and B, A is
  // popped first and the list comes out in pre-order.
  std::vector<const TFormLoadOptions*> stack{this};
  while (!stack.empty()) {
    const TFormLoadOptions* node = stack.back();
    stack.pop_back();
    // A node without a class address has nothing to list, but its children are still searched.
    if (node->FClassAddr && !node->FForms.IsEnabled(slot))
      list->AddValue(node->FClassAddr->Clone());
    for (auto it = node->FChildren.rbegin(); it != node->FChildren.rend(); ++it)
      stack.push_back(it->get());
  }
  return list;
}

// Class addresses do not count, so a tree just built by CreateForType is empty however many nodes
// it has.
bool TFormLoadOptions::IsEmpty() const {
  if (FForms.HasChoice()) return false;
  return std::all_of(FChildren.begin(), FChildren.end(),
                     [](const auto& child) { return child->IsEmpty(); });
}

// FTypes is kept, so the options can be filled or loaded again afterwards.
void TFormLoadOptions::Clear() {
  FClassAddr.reset();
  FForms = TClassSpecForms();
  FChildren.clear();
}

// --- Records -----------------------------------------------------------------------------------

void TFormLoadOptions::ReadNode(TObjMaker& maker, int depth) {
  CheckDepth(depth);
  // CellAt looks below the maker's current node, so the same child numbers 1 to 3 serve at every
  // depth. Each child is tested before a scope enters it.
  PConstCell keyed = maker.CellAt(1);
  if (keyed && CellKind(keyed) != kCellNode) RaiseDamaged("поле 1");
  if (keyed) {
    PConstCell classAddr = nullptr;
    {
      TMakerChildScope entered(maker, 1);
      classAddr = FindKeyedValue(maker, "ClassAddr");
    }
    if (classAddr) FClassAddr = ReadAddress(classAddr, kTypeAddrValueCode, "ClassAddr");
  }
  PConstCell slots = maker.CellAt(2);
  if (slots && CellKind(slots) != kCellNode) RaiseDamaged("поле 2");
  if (slots) {
    TMakerChildScope entered(maker, 2);
    FForms.LoadFromMaker(maker);
  }
  PConstCell children = maker.CellAt(3);
  if (children && CellKind(children) != kCellNode) RaiseDamaged("поле 3");
  if (!children) return;
  // Stays open to the end of the method, so the indexes in the loop count the child nodes and not
  // this node's three fields.
  TMakerChildScope entered(maker, 3);
  const int count = maker.ChildCount(0);
  for (int i = 1; i <= count; ++i) {
    PConstCell record = maker.CellAt(i);
    if (!record) continue;
    if (CellKind(record) != kCellNode) RaiseDamaged("потомок " + std::to_string(i));
    auto child = std::make_unique<TFormLoadOptions>(FTypes);
    {
      TMakerChildScope inChild(maker, i);
      // The maker already stands in the child's NODE, which is what lets the child read itself
      // just as the root does.
      child->ReadNode(maker, depth + 1);
    }
    FChildren.push_back(std::move(child));
  }
}

void TFormLoadOptions::Conform(int depth) {
  if (!FTypes || !FClassAddr || !FTypes->IsValidAddr(*FClassAddr)) return;
  CheckDepth(depth);
  // Goes from last to first because erasing shifts only the later children, which have been dealt
  // with.
  for (int i = ChildCount() - 1; i >= 0; --i) {
    const TCustomValue* childType = FChildren[static_cast<std::size_t>(i)]->FClassAddr.get();
    if (!childType || FTypes->IsTypeDeleted(*childType))
      FChildren.erase(FChildren.begin() + i);
  }
  std::vector<std::unique_ptr<TCustomValue>> missing = FTypes->ChildTypes(*FClassAddr);
  // Leaves only types that have no child yet. Existing children keep their order and choices, and
  // new types are appended after them.
  std::erase_if(missing, [this](const std::unique_ptr<TCustomValue>& type) {
    return !type || std::any_of(FChildren.begin(), FChildren.end(), [&](const auto& child) {
             return TCustomValue::SameAs(child->FClassAddr.get(), type.get());
           });
  });
  const int kept = ChildCount();
  // Only children that were already there need this. It runs before the new ones are added, as
  // FillFromHierarchy builds their subtrees from the current hierarchy anyway.
  for (int i = 0; i < kept; ++i) FChildren[static_cast<std::size_t>(i)]->Conform(depth + 1);
  for (std::unique_ptr<TCustomValue>& type : missing) {
    CheckValueCode(type.get(), kTypeAddrValueCode);
    auto child = std::make_unique<TFormLoadOptions>(FTypes);
    child->FClassAddr = std::move(type);
    child->FillFromHierarchy(depth + 1);
    FChildren.push_back(std::move(child));
  }
}

void TFormLoadOptions::LoadFromMaker(TObjMaker& maker) {
  // Read into a fresh tree first, so that a damaged record leaves these options as they were.
  TFormLoadOptions read(FTypes);
  read.ReadNode(maker, 0);
  // Done on the temporary tree as well, so an error from the hierarchy also leaves these options
  // untouched.
  read.Conform(0);
  FClassAddr = std::move(read.FClassAddr);
  FForms = std::move(read.FForms);
  FChildren = std::move(read.FChildren);
}

void TFormLoadOptions::LoadFromRecord(PConstCell cell) {
  if (!cell) {
    Clear();
    return;
  }
  const TFormRecordReader check(cell, kRecordName);  // the whole tree, before the maker reads it
  // The maker wants a non-const cell, hence the cast; ReadNode only looks cells up and enters
  // children it has found.
  TObjMaker maker(TObjMaker::CreateOn, const_cast<PCell>(cell), false);
  LoadFromMaker(maker);
}

void TFormLoadOptions::SaveToMaker(TObjMaker& maker) const {
  {
    // Children 1 and 2 are entered for every node, even with nothing chosen, while child 3 is left
    // out when there are no child nodes. The numbers must match those in ReadNode.
    TMakerChildScope entered(maker, 1);
    StoreKeyedValue(maker, "ClassAddr", ValueToCell(FClassAddr.get()));
  }
  {
    TMakerChildScope entered(maker, 2);
    FForms.SaveToMaker(maker);
  }
  if (FChildren.empty()) return;
  TMakerChildScope entered(maker, 3);
  for (std::size_t i = 0; i < FChildren.size(); ++i) {
    // Each child writes itself relative to its own NODE. The scope closes before the next index is
    // entered, so siblings do not end up nested in one another.
    TMakerChildScope inChild(maker, static_cast<int>(i) + 1);
    FChildren[i]->SaveToMaker(maker);
  }
}

PCell TFormLoadOptions::SaveToRecord() const {
  TObjMaker maker(TObjMaker::CreateNew);
  SaveToMaker(maker);
  return maker.DetachTree(true);
}

}  // namespace kr
