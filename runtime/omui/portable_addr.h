// Portable addresses: the form an object-model address takes when a form leaves its database.
//
// A portable copy of a type (kind 1), attribute (kind 2) or form (kind 10) address has its
// text-form flag set, a readable description as its text, and every type and attribute id in it
// replaced by that entity's declaration-wide number (its UID): the root type, each path step's
// attribute, the final attribute, a form's type. Element numbers and the form GUID stay. Another
// declaration with the same entities (a copy of the metadata, or metadata that grew from it)
// resolves the numbers back to its own ids.
//
// Readable text:
//   type       "Документ"-"Склад":2            the root type's name, then "-" and the related
//                                             class of each relation step (":%d" when the
//                                             step's element is not 0)
//   attribute  "Документ".@"Склад"  /  "Документ"."Имя":3
//   form       Документ."Карточка"             the form's GUID (32 hexadecimal digits) when the
//                                             form has no name
//
// Form resource records (entity trees of a form) are converted as a whole by ConvertFormAddrs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cells/cell.h"
#include "metadata/addr/om_addr.h"

namespace kr {

class TOMGlobal;
class TOMType;

// Conversion of single addresses against the metadata of a facade (the process's facade unless
// told). Holds nothing between calls.
class TAddrConverter {
 public:
  TAddrConverter();
  explicit TAddrConverter(TOMGlobal& global);

  // A new portable copy. An address that is portable already gives a plain copy. A kind other
  // than 1, 2 and 10 raises "Неподдерживаемый тип адреса"; an id that names no entity of the
  // metadata (or a deleted one) raises "Тип адреса не найден: IDT=%d" or
  // "Атрибут не найден в классе". An address that names nothing (IDT 0, a form without GUID)
  // raises "Пустой адрес не имеет переносимой формы": stored, its empty text would read back as
  // an address that is not portable.
  std::unique_ptr<TOMAddr> ToText(const TOMAddr& address) const;
  // A new copy resolved against the metadata; an address that is not portable gives a plain
  // copy. Errors: "Не удалось найти тип по UID", "Не найден атрибут по UID", "Атрибут не найден
  // в классе", "Не удалось найти форму по UID", "Неподдерживаемый тип адреса".
  std::unique_ptr<TOMAddr> FromText(const TOMAddr& portable) const;

  // The readable text of an address that is not portable; "" when it is not valid or names
  // nothing.
  std::string ReadableText(const TOMAddr& address) const;

 private:
  TOMGlobal& FGlobal;
};

// Conversion modes of a form resource record.
inline constexpr int kFormAddrsToText = 0;    // every address to its portable form
inline constexpr int kFormAddrsFromText = 1;  // portable addresses resolved
inline constexpr int kFormAddrsKeep = 2;      // addresses stay as they are

// A new packed copy of a form resource record (a packed cell tree, kind 100) with its addresses
// converted; the input is not changed. Walks every NODE and every tree stored in the record
// (kind-100 cells); an address cell:
//   mode 0  is replaced by its portable copy; one that cannot be made portable is dropped (its
//           slot emptied)
//   mode 1  a portable address is replaced by its resolved copy; one that cannot be resolved
//           stays portable
//   other   stays
// A record that is not a sound cell tree raises the cell-tree reader's error; nil gives nil.
PCell ConvertFormAddrs(PConstCell record, int mode, TOMGlobal& global);
PCell ConvertFormAddrs(PConstCell record, int mode);

// ConvertFormAddrs with mode 0, and with the mode given.
PCell FormResourceToText(PConstCell record);
PCell ConvertFormResource(PConstCell record, int mode);

}  // namespace kr
