/*
 * Stores keeper values as XML text and reads them back, and hands out keepers over the elements of
 * a document. Everything written goes through ValueText, which picks a text form by variant type,
 * while element reads go through NodeValue and attribute reads take the text directly, so the
 * original type is not restored on reading. TXMLFileKeeper owns the document, and its GetRoot is
 * the entry point. From there each child lookup wraps another node in a new TXMLKeeper, so a
 * keeper holds a node and no copy of the values.
 */
#include "foundation/registry/xml_keeper.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kr {

namespace {

// The special values are handled first because to_chars would spell them "nan" and "inf". A NaN
// loses its sign here.
std::string FloatText(double value, bool single) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buffer[64];
  // The cast back to float decides the shortest form: a single 0.1 gives "0.1", while the same
  // number formatted as a double would give "0.10000000149011612".
  const auto result = single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value))
                             : std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating zero, so the end pointer sets the length.
  return std::string(buffer, result.ptr);
}

std::string DateText(plat::TDateTime value) {
  int year, month, day, hour, minute, second, msec;
  plat::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
  // Written at offset n, over the terminating zero of the first part. Three padded digits keep 50
  // ms as ".050" and not ".50".
  if (msec != 0) n += std::snprintf(buffer + n, sizeof buffer - static_cast<std::size_t>(n), ".%03d", msec);
  return std::string(buffer, static_cast<std::size_t>(n));
}

// The text XML keeps for a value (see xml_keeper.h).
std::string ValueText(const TKeeperValue& value) {
  switch (value.VarType()) {
    case varEmpty:
    case varNull: return {};
    case varBoolean: return value.AsBoolean() ? "true" : "false";
    case varOleStr: return value.AsString();
    case varSingle: return FloatText(value.AsFloat(), true);
    case varDouble: return FloatText(value.AsFloat(), false);
    case varDate: return DateText(value.AsFloat());
    case varUInt64: {
      char buffer[32];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.AsUInt64());
      return std::string(buffer, result.ptr);
    }
    // Every type without its own case is read through AsInteger, so a new non-integer type needs a
    // case above.
    default: return std::to_string(value.AsInteger());
  }
}

// The value of an element: null without content, else its text.
TKeeperValue NodeValue(const plat::TXmlNode& node) {
  if (!node.FirstChild()) return TKeeperValue::Null();
  return TKeeperValue(node.Text());
}

// Turns an empty node into a null pointer, which is how GetChild and FindChild report that nothing
// was found.
std::unique_ptr<TKeeper> KeeperOn(plat::TXmlNode node) {
  if (!node) return nullptr;
  return std::make_unique<TXMLKeeper>(std::move(node));
}

}  // namespace

// --- TXMLKeeper ----------------------------------------------------------------------------

TXMLKeeper::TXMLKeeper(plat::TXmlNode node) : FNode(std::move(node)) {}
TXMLKeeper::~TXMLKeeper() = default;

std::string TXMLKeeper::GetName() const { return FNode.NodeName(); }

int TXMLKeeper::GetChildCount() const { return FNode.ElementCount(); }

bool TXMLKeeper::HasChild(std::string_view name) const { return static_cast<bool>(FNode.FindElement(name)); }

int TXMLKeeper::GetAttributeCount() const { return FNode.AttributeCount(); }

TKeeperValue TXMLKeeper::GetValue() const { return NodeValue(FNode); }

void TXMLKeeper::SetValue(const TKeeperValue& value) { FNode.SetText(ValueText(value)); }

TKeeperValue TXMLKeeper::GetChildValue(std::string_view name) const {
  const plat::TXmlNode child = FNode.FindElement(name);
  // A missing child and a child without content both read as null; HasChild tells them apart.
  return child ? NodeValue(child) : TKeeperValue::Null();
}

void TXMLKeeper::SetChildValue(std::string_view name, const TKeeperValue& value) {
  // Converted before the element is looked up, so a conversion that throws leaves no new, empty
  // child behind.
  const std::string text = ValueText(value);
  plat::TXmlNode child = FNode.FindElement(name);
  if (!child) child = FNode.AddElement(name);
  child.SetText(text);
}

TKeeperValue TXMLKeeper::GetAttribute(std::string_view name) const {
  std::optional<std::string> text = FNode.Attribute(name);
  // An attribute that is present but empty gives an empty string, not null, unlike an element
  // without content.
  return text ? TKeeperValue(std::move(*text)) : TKeeperValue::Null();
}

void TXMLKeeper::SetAttribute(std::string_view name, const TKeeperValue& value) {
  FNode.SetAttribute(name, ValueText(value));
}

bool TXMLKeeper::HasAttribute(std::string_view name) const { return FNode.HasAttribute(name); }

// Keeper positions start at 1 and ElementAt positions at 0, so GetChild(1) asks for ElementAt(0).
std::unique_ptr<TKeeper> TXMLKeeper::GetChild(int n) const { return KeeperOn(FNode.ElementAt(n - 1)); }

std::unique_ptr<TKeeper> TXMLKeeper::FindChild(std::string_view name) const {
  return KeeperOn(FNode.FindElement(name));
}

std::unique_ptr<TKeeper> TXMLKeeper::AddChild(std::string_view name) {
  return std::make_unique<TXMLKeeper>(FNode.AddElement(name));
}

// --- TXMLFileKeeper ------------------------------------------------------------------------

TXMLFileKeeper::TXMLFileKeeper() : FDocument(std::make_unique<plat::TXmlDocument>()) {
  FDocument->SetAutoIndent(true);
}

// Delegating creates the document first; the name is only remembered here, and nothing is loaded.
TXMLFileKeeper::TXMLFileKeeper(std::string_view fileName) : TXMLFileKeeper() { FFileName = fileName; }

TXMLFileKeeper::~TXMLFileKeeper() = default;

void TXMLFileKeeper::LoadFromStream(plat::TStream& stream) { FDocument->LoadFromStream(stream); }

void TXMLFileKeeper::SaveToStream(plat::TStream& stream) { FDocument->SaveToStream(stream); }

std::unique_ptr<TKeeper> TXMLFileKeeper::GetRoot() {
  plat::TXmlNode root = FDocument->DocumentElement();
  // Reached only without a document element, so a loaded root keeps whatever name it has. The call
  // changes the document, even if the caller only wants to read.
  if (!root) root = FDocument->DocumentNode().AddElement("Top");
  return std::make_unique<TXMLKeeper>(std::move(root));
}

std::string TXMLFileKeeper::GetFileName() const { return FFileName; }

void TXMLFileKeeper::LoadFile(std::string_view fileName) { FDocument->LoadFromFile(fileName); }

}  // namespace kr
