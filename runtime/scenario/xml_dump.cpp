/*
 * Turns a cell tree into indented XML text and builds a packed tree back from such text. On
 * writing, WriteFields walks a node's slots in order, calls itself for nested nodes and goes
 * through WriteObject for trees held in fields, while ValueText renders the remaining cells. On
 * reading, ReadFields sizes a node by its child elements and fills the slots by position, with
 * ValueCell making cells from text. Field numbers are not written, so both directions depend on
 * element order. One depth count runs through both kinds of nesting.
 */
#include "runtime/scenario/xml_dump.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/route.h"
#include "platform/collation.h"
#include "platform/format.h"
#include "platform/numconv.h"
#include "platform/xml.h"

namespace kr {

namespace {

// The writer and the reader share these names, so changing one makes existing dumps unreadable.
// IsObjectXML searches for kRootTag as well.
constexpr std::string_view kRootTag = "KRObject";
constexpr std::string_view kNodeTag = "Node";
constexpr std::string_view kObjectTag = "Object";
constexpr std::string_view kValueTag = "Value";
constexpr std::string_view kVersionAttr = "Version";
constexpr std::string_view kTypeAttr = "Type";
// XMLToCellTree compares against its own literal 1, so raising this value alone would make the
// reader refuse newly written dumps.
constexpr double kDumpVersion = 1.0;

// The noreturn mark matters to callers: the BOOL case of ValueCell ends in this call, with no
// return or break before the next case.
[[noreturn]] void RaiseBadValue(std::string_view reason) {
  RaiseError("Неверное значение: " + std::string(reason));
}

// The root's fields are at depth 0, so depth 1000 still passes and 1001 raises. Both recursive
// walks call this first, which bounds their use of the stack.
void CheckDepth(int depth) {
  if (depth > kMaxObjectXmlDepth) RaiseError("XML: слишком глубокая вложенность");
}

// A route owned for the length of a scope.
class TDumpRouteHolder {
 public:
  TDumpRouteHolder() : FRoute(NewRoute(8)) {}
  ~TDumpRouteHolder() { FreeRoute(FRoute); }
  // Copying is disabled because two holders of one route would both free it.
  TDumpRouteHolder(const TDumpRouteHolder&) = delete;
  TDumpRouteHolder& operator=(const TDumpRouteHolder&) = delete;
  TConstRoute Get() const { return FRoute; }
  void Push(std::uint32_t step) { RouteAppend(FRoute, step); }
  void Pop() { RoutePop(FRoute, 1); }

 private:
  TRoute FRoute;
};

// --- Writing ---------------------------------------------------------------------------------

const char kHexDigits[] = "0123456789abcdef";

// Keeps control characters out of the XML text: a line feed (10) becomes \0a, a double quote (34)
// \22 and a backslash (92) \5c. The backslash has to be escaped too, or text that already contains
// \0a would come back as a line feed.
std::string EscapeString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The comparison with 32 needs the unsigned value: where char is signed, bytes from 128 up
    // would be negative and count as control characters. As it is, they are copied unchanged.
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 32 || c == '"' || c == '\\') {
      out += '\\';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// The locale's text of the number with the fewest digits that reads back unchanged: a value
// that is exactly a double (what records mostly hold) to the same double, any other to the same
// extended value (15 digits, as the general format writes, lose the last digits of many).
std::string FloatText(long double value) {
  // Infinities and NaN skip the search below; a NaN never equals itself, so no text of it could
  // pass the read-back test.
  if (!std::isfinite(value)) return plat::FloatToStr(value);
  // Decides how strict the read-back test is. The double nearest to 0.1 passes at 15 digits as
  // 0.1, although that text read as an extended value differs from it; comparing after the cast to
  // double accepts the short form.
  const bool isDouble = static_cast<long double>(static_cast<double>(value)) == value;
  auto readsBack = [value, isDouble](const std::string& text) {
    long double back = 0;
    if (!plat::TryStrToFloat(text, back)) return false;
    return isDouble ? static_cast<double>(back) == static_cast<double>(value) : back == value;
  };
  // The shortest precision that survives wins, so 18 digits are written just when 15, 16 and 17
  // all fail.
  for (int precision = 15; precision <= 18; ++precision) {
    std::string text = plat::FloatToText(value, plat::TFloatFormat::ffGeneral, precision, 0);
    if (readsBack(text)) return text;
  }
  // An extended value may need 21 significant digits, more than the general format writes.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.21Lg", value);
  std::string text = buffer;
  // snprintf writes the C locale's full stop unless the program has set another, while the rest of
  // the dump uses the platform separator.
  for (char& c : text) {
    if (c == '.') c = plat::kDecimalSeparator;
  }
  return text;
}

std::string ValueText(PConstCell cell) {
  const std::uint8_t kind = CellKind(cell);
  const std::uint32_t dataSize = CellDataSize(cell);
  switch (kind) {
    case kCellBool:
    case kCellInt:
      // The size is checked before the conversion, so a cell whose data does not fit its kind
      // raises instead of being dumped as a wrong number.
      if (dataSize != 4) {
        RaiseBadValue(plat::Format("ячейка типа %d размером %d", {int(kind), int(dataSize)}));
      }
      if (kind == kCellBool) return CellToBoolean(cell, false) ? "-1" : "0";
      return plat::IntToStr(CellToInteger(cell));
    case kCellFloat:
      if (dataSize != 11) {
        RaiseBadValue(plat::Format("ячейка типа %d размером %d", {int(kind), int(dataSize)}));
      }
      return FloatText(CellToFloat(cell, 0));
    case kCellStr:
      return EscapeString(CellToString(cell));
    default:
      return CellToHex(cell);
  }
}

// Declared ahead because WriteObject and WriteFields call each other.
void WriteFields(plat::TXmlNode parent, const TCellTreeReader& reader, PConstCell node, int depth);

// The fields of a tree held in a field: it came as bytes, so it is checked before it is walked.
void WriteObject(plat::TXmlNode element, PConstCell tree, int depth) {
  CheckCellTreeBlock(tree, CellSize(tree));
  // A nested tree gets a reader of its own, since its nodes refer to cells within that tree and
  // not within the outer one.
  const TCellTreeReader reader(tree);
  WriteFields(element, reader, reader.Root(), depth);
}

void WriteFields(plat::TXmlNode parent, const TCellTreeReader& reader, PConstCell node, int depth) {
  CheckDepth(depth);
  if (!node) return;
  if (CellKind(node) != kCellNode) RaiseError("Корень дерева ячеек не является узлом");
  // A node is a 4-byte header followed by 4-byte slots: a cell of 16 bytes gives (16 - 4) / 4 = 3
  // slots, numbered from 1.
  const std::uint32_t slots = (CellSize(node) - 4) / 4;
  for (std::uint32_t slot = 1; slot <= slots; ++slot) {
    PConstCell cell = reader.Child(node, slot);
    const std::uint8_t kind = CellKind(cell);
    if (cell && kind == kCellNode) {
      WriteFields(parent.AddElement(kNodeTag), reader, cell, depth + 1);
    } else if (cell && kind == kCellTree) {
      WriteObject(parent.AddElement(kObjectTag), cell, depth + 1);
    } else {
      // An absent child also gets an element. Without it, a node with fields 1 and 3 set would be
      // read back with them at 1 and 2.
      plat::TXmlNode value = parent.AddElement(kValueTag);
      value.SetAttribute(kTypeAttr, plat::IntToStr(int(kind)));
      value.SetText(cell ? ValueText(cell) : std::string());
    }
  }
}

// --- Reading ---------------------------------------------------------------------------------

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "\hh" gives the byte; a backslash without two hexadecimal digits after it stays as it is.
std::string UnescapeString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two more characters must follow the backslash: in a text of 3 characters the test passes at
    // index 0 and fails at index 1, where the backslash is then copied as it stands.
    if (text[i] == '\\' && i + 2 < text.size()) {
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Rebuilds a cell from its complete bytes, header included, so the kind inside the bytes has to
// agree with the Type attribute. Empty text gives nil, which is how an empty field is read.
PCell HexCell(std::string_view text, int type) {
  if (text.size() % 2 != 0) RaiseBadValue("нечётное число шестнадцатеричных цифр");
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) RaiseBadValue("не шестнадцатеричная цифра");
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  if (bytes.empty()) return nullptr;
  PCell cell = ReadCellFromBytes(bytes.data(), bytes.size());
  // The holder frees the cell if the kind check below raises; release hands it to the caller on
  // success.
  TCellHolder holder(cell);
  const std::uint8_t kind = CellKind(cell);
  // A NODE's references would point anywhere in the tree it joins, and a tree is an Object.
  if (kind != type || kind == kCellNode || kind == kCellTree) {
    RaiseBadValue(plat::Format("ячейка типа %d в значении типа %d", {int(kind), type}));
  }
  return holder.release();
}

// Returns a new cell, or nil for an empty field. The kinds with a readable form are parsed here
// and the others go to HexCell. Type must fit one byte, so 256 is refused before the switch.
PCell ValueCell(const plat::TXmlNode& element) {
  const std::optional<std::string> typeText = element.Attribute(kTypeAttr);
  std::int32_t type = 0;
  if (!typeText || !plat::TryStrToInt(*typeText, type) || type < 0 || type > 255) {
    RaiseBadValue("тип \"" + typeText.value_or("") + "\"");
  }
  const std::string text = element.Text();
  switch (type) {
    case kCellBool: {
      std::int32_t number = 0;
      // Any nonzero number is stored as -1, so 1 and 5 both come back from a later dump as -1. The
      // words True and False are accepted as well, in any case.
      if (plat::TryStrToInt(text, number)) return BooleanToCell(number != 0 ? -1 : 0);
      if (plat::AnsiSameText(text, "True")) return BooleanToCell(-1);
      if (plat::AnsiSameText(text, "False")) return BooleanToCell(0);
      RaiseBadValue("\"" + text + "\" не логическое значение");
    }
    case kCellInt: {
      std::int32_t number = 0;
      if (!plat::TryStrToInt(text, number)) RaiseBadValue("\"" + text + "\" не целое число");
      return IntegerToCell(number);
    }
    case kCellFloat: {
      long double number = 0;
      if (!plat::TryStrToFloatEither(text, number)) RaiseBadValue("\"" + text + "\" не число");
      return FloatToCell(0xFF, number);
    }
    case kCellStr:
      return StringToCell(UnescapeString(text));
    default:
      return HexCell(text, type);
  }
}

// Fills the node at the current path of the tree from the element's children. The path must be the
// same on return as on entry, because the caller goes on to use it for the next sibling.
void ReadFields(PCellTree tree, TDumpRouteHolder& path, const plat::TXmlNode& parent, int depth) {
  CheckDepth(depth);
  std::vector<plat::TXmlNode> children;
  for (plat::TXmlNode child = parent.FirstChild(); child; child = child.NextSibling()) {
    // Text nodes such as the line breaks of an indented dump are skipped; counting them would
    // shift the field numbers.
    if (child.NodeType() == plat::TXmlNodeType::Element) children.push_back(child);
  }
  // The node is created with its full number of slots before any is filled, so an element that
  // yields nil still occupies its place.
  NewNodeAtPath(tree, path.Get(), static_cast<int>(children.size()));
  for (std::size_t i = 0; i < children.size(); ++i) {
    const plat::TXmlNode& child = children[i];
    const std::string name = child.NodeName();
    // The path names the slot from the root down: the second child of the root's third child is
    // reached by steps 3, 2.
    path.Push(static_cast<std::uint32_t>(i + 1));
    if (name == kNodeTag) {
      ReadFields(tree, path, child, depth + 1);
    } else if (name == kObjectTag) {
      PCellTree object = NewCellTree(0);
      try {
        // Paths in the nested tree start at its own root, so the outer path cannot be used here.
        // The depth goes on from the outer count.
        TDumpRouteHolder root;
        ReadFields(object, root, child, depth + 1);
        PCellTree packed = PackCellTree(object);
        FreeCellTree(object);
        SetCellAtPath(tree, path.Get(), packed);
      } catch (...) {
        FreeCellTree(object);
        throw;
      }
    } else if (name == kValueTag) {
      if (PCell cell = ValueCell(child)) SetCellAtPath(tree, path.Get(), cell);
    } else {
      RaiseError("Неизвестный тэг");
    }
    path.Pop();
  }
}

}  // namespace

// A nil tree gives a document with an empty root element. The declaration line put in front also
// supplies the "xml" that IsObjectXML looks for.
std::string CellTreeToXML(PConstCellTree tree) {
  plat::TXmlDocument document;
  document.SetAutoIndent(true);
  plat::TXmlNode root = document.DocumentNode().AddElement(kRootTag);
  root.SetAttribute(kVersionAttr, plat::Format("%2.1f", {kDumpVersion}));
  if (tree) {
    const TCellTreeReader reader(tree);
    WriteFields(root, reader, reader.Root(), 0);
  }
  return "<?xml version=\"1.0\"?>\n" + document.SaveToText();
}

PCellTree XMLToCellTree(std::string_view text) {
  plat::TXmlDocument document;
  document.LoadFromText(text);
  const plat::TXmlNode root = document.DocumentElement();
  if (!root || root.NodeName() != kRootTag) RaiseError("XML не описывает KRObject");
  long double version = 0;
  const std::optional<std::string> versionText = root.Attribute(kVersionAttr);
  // Written as a negated comparison so that a NaN is refused too. Version 0.5 passes and 1.1 does
  // not.
  if (!versionText || !plat::TryStrToFloatEither(*versionText, version) || !(version <= 1)) {
    RaiseError("Неверная версия");
  }
  PCellTree tree = NewCellTree(0);
  try {
    TDumpRouteHolder path;
    ReadFields(tree, path, root, 0);
    // Packing makes a separate tree, so the working tree is freed after success as well as on an
    // error.
    PCellTree packed = PackCellTree(tree);
    FreeCellTree(tree);
    return packed;
  } catch (...) {
    FreeCellTree(tree);
    throw;
  }
}

// Both searches are case-sensitive and ignore order and position, so a true result does not mean
// that XMLToCellTree will accept the text.
bool IsObjectXML(std::string_view text) {
  return text.find("xml") != std::string_view::npos && text.find(kRootTag) != std::string_view::npos;
}

}  // namespace kr
