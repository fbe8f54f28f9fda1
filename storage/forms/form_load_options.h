// Form load options: per class of a type hierarchy, which form a form element opens for an
// object (to create, change, list or choose it, and a fifth slot) or whether it opens none.
//
// The options are a tree that follows the type hierarchy below one root type. It is saved inside
// the settings of the element that uses it and brought in line with the current hierarchy when
// loaded. Record of one node (a cell tree; children nest as NODEs inside it):
//
//   1  keyed record with the entry "ClassAddr": the type address as a kind-10 value cell (no
//      value cell when the node has no class address)
//   2  NODE, children 1..5: slots 0..4 as kind-10 value cells of form addresses; an empty slot
//      leaves its child empty
//   3  NODE, children 1..N: the child nodes' records, in order, laid out like this one
//
// The object model is reached only through TFormLoadTypes, which the object-model facade
// implements: type and form addresses are its value classes (type codes 1 and 10, found in the
// value-class registry), and it answers validity, direct descendants, deletion and inheritance.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/root_object.h"
#include "foundation/cells/values.h"

namespace kr {

// Type codes of the object model's address values used here.
inline constexpr std::uint8_t kTypeAddrValueCode = 1;   // TOMTypeAddr
inline constexpr std::uint8_t kFormAddrValueCode = 10;  // TOMFormAddr

// What the options need of the object model.
class TFormLoadTypes {
 public:
  virtual ~TFormLoadTypes();
  // The address is valid (TOMAddr.IsValid).
  virtual bool IsValidAddr(const TCustomValue& address) = 0;
  // The addresses of the type's direct descendants (deleted ones skipped), in the facade's order.
  virtual std::vector<std::unique_ptr<TCustomValue>> ChildTypes(const TCustomValue& typeAddr) = 0;
  virtual bool IsTypeDeleted(const TCustomValue& typeAddr) = 0;
  // The type is the ancestor or inherits from it (TType.ISA).
  virtual bool TypeISA(const TCustomValue& typeAddr, const TCustomValue& ancestorAddr) = 0;
};

// The switched-off marker: a form address with no type and the null form GUID (a new object of
// the class registered for code 10). Made at the first use, kept until the process ends. Without
// such a class raises "Нет класса значения с кодом 10".
const TCustomValue& SwitchedOffFormMarker();

// The choices for one class: five slots, each nil (the default form), a form address (the chosen
// form) or a copy of the switched-off marker. The slots own their values.
class TClassSpecForms : public TObject {
 public:
  static constexpr int kSlotCount = 5;

  bool IsEnabled(int slot) const;
  // The chosen form; nil for the default and for a switched-off slot.
  const TCustomValue* FormAddrAt(int slot) const;
  // The slot's value as it is (the marker included).
  const TCustomValue* SlotValue(int slot) const;
  // Only when the state changes: on makes the slot nil, off stores a copy of the marker.
  void SetEnabled(int slot, bool on);
  // Frees the old value and takes the new one (nil or a form address) over.
  void SetSlot(int slot, std::unique_ptr<TCustomValue> formAddr);
  // Slots 0..4 as children 1..5 of the maker's current node.
  void LoadFromMaker(TObjMaker& maker);
  void SaveToMaker(TObjMaker& maker) const;
  bool HasChoice() const;

 private:
  std::unique_ptr<TCustomValue> FSlots[kSlotCount];
};

class TFormLoadOptions : public TObject {
 public:
  // Nodes deeper than this in a stored tree or a type hierarchy raise
  // "Повреждена запись формы (FormLoadOpts): слишком глубокая вложенность".
  static constexpr int kMaxDepth = 256;

  // Empty options. `types` (not owned; may be nil: then nothing is kept in line with a
  // hierarchy and FormFor raises) is passed on to every child.
  explicit TFormLoadOptions(TFormLoadTypes* types = nullptr);
  ~TFormLoadOptions() override;

  // Options for the type and, when its address is valid, one child per direct descendant type,
  // recursively.
  static std::unique_ptr<TFormLoadOptions> CreateForType(const TCustomValue* typeAddr,
                                                         TFormLoadTypes* types);
  // Nil for nil; else new options loaded from the options' record.
  static std::unique_ptr<TFormLoadOptions> Clone(const TFormLoadOptions* options);

  TFormLoadTypes* Types() const { return FTypes; }
  const TCustomValue* ClassAddr() const { return FClassAddr.get(); }
  // Takes a type address (or nil) over.
  void SetClassAddr(std::unique_ptr<TCustomValue> typeAddr);
  TClassSpecForms& Forms() { return FForms; }
  const TClassSpecForms& Forms() const { return FForms; }

  int ChildCount() const { return static_cast<int>(FChildren.size()); }
  // Index from 0; outside the children raises the list index error.
  TFormLoadOptions* Child(int index) const;
  TFormLoadOptions* AddChild(std::unique_ptr<TFormLoadOptions> child);

  // The node whose class address equals the address, depth-first from this node; nil if none.
  TFormLoadOptions* FindForType(const TCustomValue* typeAddr);
  // True when the tree has no node for the type, else that node's IsEnabled.
  bool FormEnabled(const TCustomValue* typeAddr, int slot);
  // The form to open for an object of the type: the choice of the most specific class on the
  // type's line of ancestors; nil for the default. The tree keeps the address.
  const TCustomValue* FormFor(const TCustomValue& typeAddr, int slot);
  // Copies of the class addresses of every node (pre-order) whose slot is switched off.
  std::unique_ptr<TValueList> TypesSwitchedOff(int slot) const;
  // No node chose a form or switched a slot off.
  bool IsEmpty() const;

  // Loading reads the record (checked), then brings the tree in line with the hierarchy.
  void LoadFromRecord(PConstCell cell);
  PCell SaveToRecord() const;
  void LoadFromMaker(TObjMaker& maker);
  void SaveToMaker(TObjMaker& maker) const;

 private:
  void ReadNode(TObjMaker& maker, int depth);
  void Conform(int depth);
  void FillFromHierarchy(int depth);
  const TCustomValue* FormForAt(const TCustomValue& typeAddr, int slot);
  void Clear();

  TFormLoadTypes* FTypes = nullptr;
  std::unique_ptr<TCustomValue> FClassAddr;
  TClassSpecForms FForms;
  std::vector<std::unique_ptr<TFormLoadOptions>> FChildren;
};

}  // namespace kr
