// The XML object dump: any record (cell tree) as an XML text and back. Copied form elements go to
// the clipboard in this form.
//
//   <?xml version="1.0"?>
//   <KRObject Version="1,0">            the fields of the tree's root node, in order 1..n
//     <Value Type="8">text</Value>      a field that is a cell: Type is the cell kind
//     <Node> ... </Node>                a field that is a NODE (254): its own fields
//     <Object> ... </Object>            a field that holds a whole tree (100): its root's fields
//     <Value Type="0"></Value>          an empty field, so that later fields keep their place
//   </KRObject>
//
// Value content by kind: BOOL "-1" or "0"; INT decimal; FLOAT the number with the locale's
// decimal comma, with as many digits as it needs to read back unchanged (a value that is exactly
// a double reads back as the same double); STR the text with the
// control characters 0..31, the double quote and the backslash written as "\" and two lower-case
// hexadecimal digits; any other kind the whole cell, header included, as two lower-case
// hexadecimal digits per byte. The reader also takes a full stop in the version and in FLOAT
// values.
#pragma once

#include <string>
#include <string_view>

#include "foundation/cells/cell_tree.h"

namespace kr {

// The deepest nesting of Node and Object elements either direction handles; deeper trees and
// documents are refused with "XML: слишком глубокая вложенность".
inline constexpr int kMaxObjectXmlDepth = 1000;

// The dump of the tree. The root must be a NODE (or absent: no fields); a tree held in a field
// must be a well-formed packed tree.
std::string CellTreeToXML(PConstCellTree tree);

// A new packed tree from a dump. Errors: "XML не описывает KRObject" (another root element),
// "Неверная версия" (a version above 1, or none that reads as a number), "Неизвестный тэг"
// (another element name), "Неверное значение: <reason>" (content that does not read as its type),
// the XML layer's EXmlError for a malformed text.
PCellTree XMLToCellTree(std::string_view text);

// True when the text contains "xml" and "KRObject" (a quick test before parsing clipboard text).
bool IsObjectXML(std::string_view text);

}  // namespace kr
