// Attribute paths as text and as data-layer atom paths.
//
// Parseable text (AttrPathText / ParseAttrPath): the steps of the address joined by ".". A step
// is the escaped attribute name, or for a relation attribute the escaped name of the related
// class followed by the escaped attribute name in round brackets; then, for an element number n
// other than 0, ":" and the escaped element name (possibly empty) followed by "<n>", or ":n"
// when no element name applies. Escaping writes each of ( ) . : < > \ as "\" and two lowercase
// hexadecimal digits of its code ("\2e" for "."), and so every blank or control character at
// either end of a name (the reader trims them around a step).
// Example: "Заказ(Заказы):Второй<2>.Сумма".
//
// The display caption (AttrPathCaption) joins the same steps unescaped: "Заказ (Заказы):Второй".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "metadata/addr/om_addr.h"

namespace kr {

class TAtomPath;
class TObjMaker;
class TOMAttr;
class TOMType;

// One step of an address walked from its root type: the type the step belongs to, the
// attribute passed (nil when the type has no such attribute) and its element number.
struct TAttrStepCursor {
  const TOMTypeAddr* Address = nullptr;
  int Index = 0;  // 1-based position of the current step; 0 before the first
  TOMType* Type = nullptr;
  TOMAttr* Attr = nullptr;
  std::int32_t IDA = 0;
  std::int32_t Elem = 0;
};

// Positions the cursor on the first step; false when the address has none (a type address
// without path). A step the metadata does not know leaves Attr nil, and the steps after it have
// no Type: the walk still visits every step.
bool AttrStepsBegin(TAttrStepCursor& cursor, const TOMTypeAddr& address);
// Moves to the next step, whose type is the value type of the previous step's attribute; false
// after the last step.
bool AttrStepsNext(TAttrStepCursor& cursor);

// "\" and two lowercase hexadecimal digits for each of ( ) . : < > \ and for every blank or
// control character at either end of the name.
std::string EscapeAttrPathName(std::string_view name);
// Reverses EscapeAttrPathName (foundation's UnescapeCharsHex with the backslash).
std::string UnescapeAttrPathName(std::string_view text);

// The parseable text of a type or attribute address; for an invalid address its stored text
// when it is in text form, else the empty text.
std::string AttrPathText(const TOMTypeAddr* address);
// A new attribute address read from the text, starting at the class given. A step "C(A)" is
// the attribute A; "C()", or a bare "C" that another step follows, is the first relation whose
// related class is named C, and a bare name that names no such class (or ends the text) is an
// attribute name. The next step belongs to the value type of the attribute found. "Ошибка в адресе атрибута" when
// the text has no step; "Атрибут \"%s\" не найден в классе \"%s\"" for a step that names no
// attribute of its class.
std::unique_ptr<TOMAttrAddr> ParseAttrPath(std::string_view text, const TOMTypeAddr& classAddr);
// The display text of a type or attribute address.
std::string AttrPathCaption(const TOMTypeAddr* address);
// The caption of the one-step address (class, attribute, element).
std::string AttrElementCaption(const TOMType& type, const TOMAttr& attr, std::int32_t elem);
// The attribute's display name, then ":" and the element's name (or number) when elem is not 0.
std::string AttrElementDisplayName(TOMAttr& attr, std::int32_t elem);
// The attribute of the class (by name, ignoring case) or, with an empty name, the first relation
// attribute whose related class has the class name; both names escaped. Nil when none.
TOMAttr* FindAttrByStepNames(TOMType& type, std::string_view attrName, std::string_view className);

// "3:2.5": attribute ids, ":" and the element when it is not 0, joined by ".".
std::string AtomPathText(const TAtomPath& path);
std::string AttrAddrAtomPathText(const TOMAttrAddr& address);
// The path steps and, for an attribute address, the attribute as the last step.
std::unique_ptr<TAtomPath> PathAddrToAtomPath(const TOMTypeAddr& address);
// The reverse for a type: all steps but the last are the path; nil for an empty path.
std::unique_ptr<TOMAttrAddr> AtomPathToAttrAddr(std::int32_t idt, const TAtomPath& path);
// Element 0 for every step whose attribute is not an array.
void ClearScalarElementIndexes(TOMAttrAddr& address);
// Every step of the address exists in the class given (same class, or inherited the same slot).
bool AttrPathExistsIn(const TOMAttrAddr& address, std::int32_t idt);
// The address moved onto another class: nil when either is invalid or the address already
// starts there; a copy on the new class when every step exists there; else the address's
// portable text form.
std::unique_ptr<TOMAttrAddr> RebaseAttrAddr(const TOMAttrAddr* address,
                                            const TOMTypeAddr* classAddr);
// Moves the maker down the value record of the attribute path: per path step (IDA, 2, elem + 1,
// 1), then (IDA, 1, elem + 1, dataIndex + 1).
void EnterAttrValuePath(TObjMaker& maker, const TOMAttrAddr& address, std::int32_t dataIndex);

}  // namespace kr
