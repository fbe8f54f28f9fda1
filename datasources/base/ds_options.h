// Attribute options of a data source: per attribute a default value for new objects, the rule
// that the value must be filled, and the rule that it is not initialised over the master link.
//
// Record form of an option (fields of its node):
//   1 value cell  attribute address (always written)
//   2 BOOL        required (always written)
//   3 raw cell    default value as a packed atom cell (runtime/omui/packed_atom.h); left out
//                 when there is none
//   4 BOOL        no-link-init (written only when true)
// Record form of the list: a packed cell tree, child n the n-th option. The data source keeps it
// in field 15 of its shared record. A record from the peer is read whole before the list changes:
// more than kMaxDSSlots options, a field of another kind or a value that does not load raise
// "Неверная запись параметров атрибутов: %s" and leave the list as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/addr/om_addr.h"

namespace kr {

class TAtomValue;
class TDSAttrOptions;

class TDSAttrOption : public TObject {
 public:
  TDSAttrOption();
  ~TDSAttrOption() override;

  bool Required() const { return FRequired; }
  void SetRequired(bool value);
  const TAtomValue* DefValue() const { return FDefValue.get(); }
  void SetDefValue(std::unique_ptr<TAtomValue> value);
  TDSAttrOptions* Owner() const { return FOwner; }
  void SetOwner(TDSAttrOptions* owner) { FOwner = owner; }
  const TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }
  // Takes the address over, frees the one it replaces.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  bool NoLinkInit() const { return FNoLinkInit; }
  void SetNoLinkInit(bool value);

  std::unique_ptr<TDSAttrOption> Clone() const;
  void WriteToMaker(TObjMaker& record) const;
  // Raises on a damaged node; the option is then left as it was.
  void ReadFromMaker(TObjMaker& record);

 private:
  void Changed();

  bool FRequired = false;
  std::unique_ptr<TAtomValue> FDefValue;
  TDSAttrOptions* FOwner = nullptr;
  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  bool FNoLinkInit = false;
};

class TDSAttrOptions : public TObject {
 public:
  TDSAttrOptions();
  ~TDSAttrOptions() override;
  TDSAttrOptions(const TDSAttrOptions&) = delete;
  TDSAttrOptions& operator=(const TDSAttrOptions&) = delete;

  // Takes the option over and sets its owner.
  TDSAttrOption* Add(std::unique_ptr<TDSAttrOption> option);
  // Frees it.
  void Remove(TDSAttrOption* option);
  int GetCount() const { return static_cast<int>(FItems.size()); }
  TDSAttrOption* GetOption(int index) const;
  // The option whose valid attribute address equals the given one; nil when none. Both raise
  // "Класс не передан" when the list has no class.
  TDSAttrOption* FindOption(const TOMAttrAddr* address) const;
  TDSAttrOption* LookupOption(const TOMAttrAddr* address) const { return FindOption(address); }

  // The class the options belong to (a type address; nil: none).
  const TOMTypeAddr* ClassAddr() const { return FClass.get(); }
  // When it differs, stores a copy and re-targets the options on it.
  void SetClass(const TOMTypeAddr* classAddr);
  bool IsChanged() const { return FChanged; }
  void SetChanged(bool value) { FChanged = value; }
  void MarkChanged() { FChanged = true; }

  void Assign(const TDSAttrOptions& other);
  std::unique_ptr<TDSAttrOptions> Clone() const;
  // Replaces the options by those of the packed record, clears the changed flag, re-targets.
  void ReadFromRecord(PConstCell record);
  PCellTree WriteToRecord() const;

 private:
  void Retarget();

  std::vector<std::unique_ptr<TDSAttrOption>> FItems;
  std::unique_ptr<TOMTypeAddr> FClass;
  bool FChanged = false;
};

}  // namespace kr
