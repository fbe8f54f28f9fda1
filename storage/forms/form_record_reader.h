// Checked reads of the small records of the form store (declarations, class-level declarations,
// histories, configuration records). A record is first checked as a whole packed cell tree; each
// field is then checked for its cell kind and size before it is read, so that a damaged record
// raises a clear error instead of giving a wrong value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"

namespace kr {

class TFormRecordReader {
 public:
  // `record` is a packed cell tree (kind 100) or nil (an empty record); `what` names the record
  // in messages. Anything else raises "Повреждена запись формы (<what>): ..." or
  // "Повреждено дерево ячеек: ...".
  TFormRecordReader(PConstCell record, std::string_view what);

  // The root NODE (nil for an empty record; a root of another kind raises).
  PConstCell Root() const { return FRoot; }
  // Slots of a NODE; 0 for nil or another kind.
  static int ChildCount(PConstCell node);
  // Child i (1-based) of a NODE; nil when the slot is empty or out of range.
  PConstCell Child(PConstCell node, int i) const;

  // Field i of the node: nil reads as the default; a cell of another kind or size raises.
  bool ReadBoolean(PConstCell node, int i, bool defaultValue) const;
  std::int32_t ReadInteger(PConstCell node, int i, std::int32_t defaultValue) const;
  double ReadFloat(PConstCell node, int i, double defaultValue) const;
  std::string ReadString(PConstCell node, int i) const;
  // True and the GUID when the field holds one.
  bool ReadGuid(PConstCell node, int i, TGUID& guid) const;
  // A child that must be a NODE when present; nil when missing.
  PConstCell ReadNode(PConstCell node, int i) const;

  // The same checks for a cell found elsewhere (a keyed value), named by `field`.
  std::string StringOf(PConstCell cell, std::string_view field) const;
  std::int32_t IntegerOf(PConstCell cell, std::string_view field) const;

  [[noreturn]] void RaiseDamaged(std::string_view field) const;
  [[noreturn]] void RaiseDamaged(int field) const;

 private:
  PConstCell FTree = nullptr;
  PConstCell FRoot = nullptr;
  std::string FWhat;
};

// The message of a damaged record: "Повреждена запись формы (<what>): <detail>".
[[noreturn]] void RaiseDamagedFormRecord(std::string_view what, std::string_view detail);

}  // namespace kr
