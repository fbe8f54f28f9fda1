// XML documents over libxml2: parse a file, a stream or a text into a tree of nodes, walk and
// change the tree, write it out.
//
// Names, texts and attribute values cross this layer as engine text (1251); libxml2 keeps UTF-8
// inside, and the conversion happens here. Text read from a document that 1251 cannot show
// becomes "?".
//
// Documents come from outside, so parsing is closed: no network, no DTD is loaded, entities are
// not substituted, a document that declares entities is refused, and no input above kMaxXmlSize
// bytes is read. Text made only of whitespace between elements is dropped when parsing; writing
// indents the elements when AutoIndent is set.
//
// A TXmlNode holds its document: a node stays valid as long as any handle on it lives, also after
// the TXmlDocument that made it has loaded another document or been destroyed. Nodes are never
// removed from a tree, so a handle never dangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/exception.h"

struct _xmlNode;

namespace kr::plat {

class TStream;

// A malformed document, an invalid name or text, an operation the node does not allow.
class EXmlError : public Exception {
 public:
  using Exception::Exception;
  ~EXmlError() override;
};

// The largest document read, in bytes.
inline constexpr std::int64_t kMaxXmlSize = 64 * 1024 * 1024;

// Node types, numbered as in the W3C DOM.
enum class TXmlNodeType {
  Other = 0,
  Element = 1,
  Attribute = 2,
  Text = 3,
  CData = 4,
  EntityReference = 5,
  Entity = 6,
  ProcessingInstruction = 7,
  Comment = 8,
  Document = 9,
  DocumentType = 10,
};

namespace xml_detail {
struct TDocumentData;
}

// A handle on one node of a document; a default-made handle is nil.
class TXmlNode {
 public:
  TXmlNode() = default;

  explicit operator bool() const { return Node_ != nullptr; }
  friend bool operator==(const TXmlNode& a, const TXmlNode& b) { return a.Node_ == b.Node_; }

  TXmlNodeType NodeType() const;
  // The tag of an element (with its prefix), the target of a processing instruction;
  // "#text", "#cdata-section", "#comment" and "#document" for those nodes.
  std::string NodeName() const;

  // --- All child nodes (elements, text, comments, ...) ---
  int ChildCount() const;
  // 0-based; an index outside the list raises the list index error (EListError).
  TXmlNode Child(int index) const;
  TXmlNode FirstChild() const;
  TXmlNode NextSibling() const;
  TXmlNode Parent() const;

  // --- Element children only ---
  int ElementCount() const;
  // 0-based; nil when there are fewer elements.
  TXmlNode ElementAt(int index) const;
  // The first element child of that name; nil when there is none.
  TXmlNode FindElement(std::string_view name) const;
  // Appends a new element as the last child of an element, or as the document element of a
  // document that has none. An invalid name raises.
  TXmlNode AddElement(std::string_view name);

  // --- Attributes of an element ---
  int AttributeCount() const;
  // 0-based; an index outside the list raises the list index error.
  std::string AttributeName(int index) const;
  std::string AttributeValue(int index) const;
  bool HasAttribute(std::string_view name) const;
  // Nothing when the element has no such attribute.
  std::optional<std::string> Attribute(std::string_view name) const;
  // Adds or replaces. An invalid name, or a character that XML cannot hold, raises.
  void SetAttribute(std::string_view name, std::string_view value);

  // --- Text ---
  // An element whose only child is a text (or CDATA) node.
  bool IsTextElement() const;
  // A text, CDATA, comment or processing-instruction node: its content. An element: the text
  // of a text element, the empty text when it has no children; an element with other children
  // raises.
  std::string Text() const;
  // Sets the content of a text or CDATA node, or the text of an element that has no children
  // or is a text element (other elements raise). A character that XML cannot hold raises.
  void SetText(std::string_view text);

 private:
  friend class TXmlDocument;
  TXmlNode(std::shared_ptr<xml_detail::TDocumentData> document, _xmlNode* node)
      : Document_(std::move(document)), Node_(node) {}

  std::shared_ptr<xml_detail::TDocumentData> Document_;
  _xmlNode* Node_ = nullptr;
};

// One XML document; a new one is empty (no document element).
class TXmlDocument {
 public:
  TXmlDocument();
  ~TXmlDocument();
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  // Writing indents the elements.
  bool AutoIndent() const { return AutoIndent_; }
  void SetAutoIndent(bool on) { AutoIndent_ = on; }

  // Parsing replaces the tree; a failure leaves the document as it was and raises EXmlError
  // (file errors: EInOutError). The encoding is found from the bytes (byte order mark, the
  // declaration; UTF-8 without them).
  void LoadFromFile(std::string_view fileName);
  // From the stream's position to its end.
  void LoadFromStream(TStream& stream);
  void LoadFromBytes(const void* data, std::size_t size);
  // An XML text in engine form (1251); an encoding named in its declaration is ignored.
  void LoadFromText(std::string_view text);
  // Makes the document empty again.
  void Clear();

  // The bytes of the document in the encoding it was loaded with (UTF-8 for a new one), with
  // the XML declaration.
  std::string SaveToBytes() const;
  void SaveToStream(TStream& stream) const;
  // The document as engine text, without the declaration.
  std::string SaveToText() const;

  // The document node: its children are the nodes of the top level.
  TXmlNode DocumentNode() const;
  // The root element; nil in an empty document.
  TXmlNode DocumentElement() const;

 private:
  void Parse(const void* data, std::size_t size, const char* encoding, std::string_view source);
  std::string Serialize(const char* encoding, bool declaration) const;

  std::shared_ptr<xml_detail::TDocumentData> Data_;
  bool AutoIndent_ = false;
};

}  // namespace kr::plat
