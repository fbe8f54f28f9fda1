/*
 * Turns bytes into a libxml2 tree, lets callers read and change the tree through handles, and
 * writes it back to bytes. Loading ends in TXmlDocument::Parse, which swaps Data_ only after
 * success; saving goes through Serialize. Handles share ownership of TDocumentData, so a tree
 * lives until the document and the last handle let go of it. Text is converted to UTF-8 on the way
 * in and to 1251 on the way out, and names and values are checked before they are stored. Parser
 * errors travel through per-thread state, which Parse turns into an EXmlError once the parser has
 * returned.
 */
#include "platform/xml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <cstring>
#include <new>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/list.h"
#include "platform/stream.h"

namespace kr::plat {

EXmlError::~EXmlError() = default;

namespace xml_detail {

// The libxml2 document; freed with the last handle on it.
struct TDocumentData {
  // Takes over doc, which the destructor frees with all its nodes. Copying is deleted because two
  // owners would free the same tree twice.
  explicit TDocumentData(xmlDocPtr doc) : Doc(doc) {}
  ~TDocumentData() { xmlFreeDoc(Doc); }
  TDocumentData(const TDocumentData&) = delete;
  TDocumentData& operator=(const TDocumentData&) = delete;

  xmlDocPtr Doc;
};

}  // namespace xml_detail

namespace {

using xml_detail::TDocumentData;

// No network, no DTD loading, no entity substitution (XML_PARSE_NOENT is left out on purpose),
// whitespace-only text between elements dropped. The parser keeps its own limits (10 MB in one
// attribute or CDATA section); XML_PARSE_HUGE would lift them and with them libxml2's guard
// against entity expansion. Nesting goes to kXmlMaxDepth levels: the engine's object documents
// nest deeper than the parser's default of 256 and bound their depth themselves.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS;
constexpr unsigned kXmlMaxDepth = 2048;

// The parse under way on this thread met an entity declaration.
thread_local bool tEntityDeclared = false;

// Replaces the tree builder's entity declaration handler: the first declaration, general or
// parameter, stops the parser before any entity can be referred to, let alone expanded.
void RefuseEntityDecl(void* userData, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  // An exception must not pass through the C parser, so the handler only leaves a flag and stops
  // the parse. Without the flag Parse would see just a document that is not well-formed and could
  // not name the reason.
  tEntityDeclared = true;
  xmlStopParser(static_cast<xmlParserCtxtPtr>(userData));
}

// The static's initializer runs once even when several threads arrive together; the others wait
// for it. The depth limit is a process-wide libxml2 variable, so Parse and NewDocumentData call
// this before they touch the library.
void InitLibrary() {
  static const bool initialized = [] {
    xmlInitParser();
    xmlParserMaxDepth = kXmlMaxDepth;
    return true;
  }();
  (void)initialized;
}

// The errors libxml2 reports while this thread parses or writes: the first fatal one, else the
// first error. Nothing goes to stderr.
struct TErrorSink {
  std::string Message;
  int Line = 0;
  int Column = 0;
  bool Fatal = false;
};

// Null outside a TErrorCapture scope, in which case OnStructuredError drops the error. It points
// to a sink on the capturing function's stack, so it must be reset before that function returns.
thread_local TErrorSink* tSink = nullptr;

// Called by libxml2 for each report; warnings are ignored. It copies what it needs, because the
// error record belongs to the library and is reused.
void OnStructuredError(void*, xmlErrorPtr error) {
  if (!tSink || !error || error->level < XML_ERR_ERROR) return;
  const bool fatal = error->level == XML_ERR_FATAL;
  // A fatal error may replace an ordinary one, but nothing replaces a fatal one. With error A,
  // then fatal B, then fatal C, the sink ends with B: B displaces A because Fatal is still false,
  // and C is turned away.
  if (!tSink->Message.empty() && (tSink->Fatal || !fatal)) return;
  std::string message = error->message ? error->message : "unknown error";
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  tSink->Message = Utf8ToAnsi(message);
  tSink->Line = error->line;
  // For parser errors libxml2 keeps the column in int2.
  tSink->Column = error->int2;
  tSink->Fatal = fatal;
}

// Routes this thread's libxml2 errors into a sink for the length of a scope.
class TErrorCapture {
 public:
  explicit TErrorCapture(TErrorSink& sink)
      : OldSink_(tSink), OldHandler_(xmlStructuredError), OldContext_(xmlStructuredErrorContext) {
    tSink = &sink;
    xmlSetStructuredErrorFunc(nullptr, OnStructuredError);
  }
  // Puts back what the constructor found, so captures may nest as long as they end in reverse
  // order, which scopes ensure.
  ~TErrorCapture() {
    xmlSetStructuredErrorFunc(OldContext_, OldHandler_);
    tSink = OldSink_;
  }
  TErrorCapture(const TErrorCapture&) = delete;
  TErrorCapture& operator=(const TErrorCapture&) = delete;

 private:
  TErrorSink* OldSink_;
  xmlStructuredErrorFunc OldHandler_;
  void* OldContext_;
};

// The pointer is into s itself, so it is valid only while that string lives unchanged. A temporary
// argument lasts to the end of the full expression, long enough for a libxml2 call that copies the
// text.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
const char* C(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

std::string FromXml(const xmlChar* s) { return s ? Utf8ToAnsi(C(s)) : std::string(); }

// An xmlChar string that libxml2 allocated, freed at the end of a scope.
struct TXmlString {
  explicit TXmlString(xmlChar* s) : Value(s) {}
  ~TXmlString() {
    if (Value) xmlFree(Value);
  }
  TXmlString(const TXmlString&) = delete;
  TXmlString& operator=(const TXmlString&) = delete;
  xmlChar* Value;
};

// The UTF-8 form of a name, refused unless it is an XML name.
std::string XmlName(std::string_view name) {
  // The name is checked in both forms. libxml2 reads only up to the first zero byte, so "a", zero,
  // "b" would pass xmlValidateName as "a"; the memchr test refuses it. The empty test comes first,
  // as an empty view may have a null data pointer.
  std::string utf8 = AnsiToUtf8(name);
  if (name.empty() || std::memchr(name.data(), 0, name.size()) != nullptr || xmlValidateName(X(utf8), 0) != 0) {
    throw EXmlError(Format("Invalid XML name \"%s\"", {name}));
  }
  return utf8;
}

// The UTF-8 form of a text, refused when it holds a character XML 1.0 cannot keep (the control
// characters other than tab, line feed and carriage return): such a text would be written but
// could never be read back.
std::string XmlText(std::string_view text) {
  // The test runs on the engine bytes before conversion. The cast matters: as a signed char, a
  // Cyrillic letter would be negative and count as a control character. Zero is refused too, so
  // the c_str() later given to libxml2 is never cut short.
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') {
      throw EXmlError(Format("Character #%d cannot be kept in XML text", {static_cast<int>(u)}));
    }
  }
  return AnsiToUtf8(text);
}

// The name of an element or attribute with its namespace prefix, UTF-8.
std::string QualifiedName(const xmlNs* ns, const xmlChar* name) {
  // A parsed element with a declared prefix has it in ns and only the local name in name, while
  // AddElement stores "p:item" whole with no ns. Both give "p:item" here, so lookups by name find
  // either kind.
  std::string result;
  if (ns && ns->prefix) {
    result = C(ns->prefix);
    result += ':';
  }
  result += C(name);
  return result;
}

bool IsTextNode(const xmlNode* node) {
  return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// True for an element with exactly one child that is text or CDATA: children and last are then the
// same node. <a>x</a> passes; <a/> and <a>x<!--c--></a> do not. Text and SetText rely on this when
// they go straight to the single child.
bool IsTextElementNode(const xmlNode* node) {
  return node->type == XML_ELEMENT_NODE && node->children && node->children == node->last &&
         IsTextNode(node->children);
}

xmlAttrPtr FindAttribute(const xmlNode* node, const std::string& utf8Name) {
  if (node->type != XML_ELEMENT_NODE) return nullptr;
  for (xmlAttrPtr attr = node->properties; attr; attr = attr->next) {
    if (QualifiedName(attr->ns, attr->name) == utf8Name) return attr;
  }
  return nullptr;
}

// Counts along the attribute list. A negative index, one past the end, or a node that is not an
// element all end in the list index error; properties is read only after the element check because
// other node types do not have that field.
xmlAttrPtr AttributeAt(const xmlNode* node, int index) {
  if (index >= 0 && node->type == XML_ELEMENT_NODE) {
    int i = 0;
    for (xmlAttrPtr attr = node->properties; attr; attr = attr->next, ++i) {
      if (i == index) return attr;
    }
  }
  TList::Error(TList::SListIndexError, index);
}

// xmlNodeGetContent builds a new string from the attribute's child nodes, and the caller has to
// free it; TXmlString does so even if the conversion throws.
std::string AttributeText(xmlAttrPtr attr) {
  TXmlString value(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr)));
  return FromXml(value.Value);
}

[[noreturn]] void RaiseNotSingleText(const std::string& name) {
  throw EXmlError(Format("Element \"%s\" does not hold a single text node", {name}));
}

}  // namespace

// --- TXmlNode ------------------------------------------------------------------------------

TXmlNodeType TXmlNode::NodeType() const {
  // A nil handle answers Other rather than raising, and so do node kinds without a value of their
  // own here, such as document fragments. Both libxml2 types for a DTD map to DocumentType.
  if (!Node_) return TXmlNodeType::Other;
  switch (Node_->type) {
    case XML_ELEMENT_NODE: return TXmlNodeType::Element;
    case XML_ATTRIBUTE_NODE: return TXmlNodeType::Attribute;
    case XML_TEXT_NODE: return TXmlNodeType::Text;
    case XML_CDATA_SECTION_NODE: return TXmlNodeType::CData;
    case XML_ENTITY_REF_NODE: return TXmlNodeType::EntityReference;
    case XML_ENTITY_NODE: return TXmlNodeType::Entity;
    case XML_PI_NODE: return TXmlNodeType::ProcessingInstruction;
    case XML_COMMENT_NODE: return TXmlNodeType::Comment;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return TXmlNodeType::Document;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE: return TXmlNodeType::DocumentType;
    default: return TXmlNodeType::Other;
  }
}

std::string TXmlNode::NodeName() const {
  if (!Node_) return {};
  switch (Node_->type) {
    case XML_ELEMENT_NODE: return Utf8ToAnsi(QualifiedName(Node_->ns, Node_->name));
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return "#document";
    case XML_DOCUMENT_FRAG_NODE: return "#document-fragment";
    default: return FromXml(Node_->name);
  }
}

int TXmlNode::ChildCount() const {
  int count = 0;
  if (Node_) {
    for (xmlNodePtr child = Node_->children; child; child = child->next) ++count;
  }
  return count;
}

// Walks the list from its start, so a loop over Child(i) takes quadratic time. FirstChild followed
// by NextSibling until nil visits the same nodes in one pass.
TXmlNode TXmlNode::Child(int index) const {
  if (Node_ && index >= 0) {
    int i = 0;
    for (xmlNodePtr child = Node_->children; child; child = child->next, ++i) {
      if (i == index) return TXmlNode(Document_, child);
    }
  }
  TList::Error(TList::SListIndexError, index);
}

TXmlNode TXmlNode::FirstChild() const {
  return Node_ && Node_->children ? TXmlNode(Document_, Node_->children) : TXmlNode();
}

TXmlNode TXmlNode::NextSibling() const {
  return Node_ && Node_->next ? TXmlNode(Document_, Node_->next) : TXmlNode();
}

// The parent of the root element is the document node, whose own parent is nil.
TXmlNode TXmlNode::Parent() const {
  return Node_ && Node_->parent ? TXmlNode(Document_, Node_->parent) : TXmlNode();
}

int TXmlNode::ElementCount() const {
  int count = 0;
  if (Node_) {
    for (xmlNodePtr child = Node_->children; child; child = child->next) {
      if (child->type == XML_ELEMENT_NODE) ++count;
    }
  }
  return count;
}

TXmlNode TXmlNode::ElementAt(int index) const {
  if (Node_ && index >= 0) {
    int i = 0;
    for (xmlNodePtr child = Node_->children; child; child = child->next) {
      // The type test comes first, so i advances only on elements. For the children text, <a>,
      // comment, <b>, ElementAt(1) compares 0 at <a> and 1 at <b>, and returns <b>.
      if (child->type == XML_ELEMENT_NODE && i++ == index) return TXmlNode(Document_, child);
    }
  }
  return {};
}

// Compares the whole name including any prefix, with case. The name is not validated: one that is
// not an XML name simply matches nothing.
TXmlNode TXmlNode::FindElement(std::string_view name) const {
  if (!Node_) return {};
  const std::string utf8 = AnsiToUtf8(name);
  for (xmlNodePtr child = Node_->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && QualifiedName(child->ns, child->name) == utf8) {
      return TXmlNode(Document_, child);
    }
  }
  return {};
}

TXmlNode TXmlNode::AddElement(std::string_view name) {
  if (!Node_) throw EXmlError("Cannot add an element to a nil node");
  // The name and the kind of node are checked before anything is created, so a refused call leaves
  // the tree unchanged. Adding an element to a text element is allowed, but afterwards the parent
  // has two children and its Text raises.
  const std::string utf8 = XmlName(name);
  if (Node_->type == XML_DOCUMENT_NODE) {
    if (xmlDocGetRootElement(Document_->Doc)) throw EXmlError("The XML document already has a document element");
  } else if (Node_->type != XML_ELEMENT_NODE) {
    throw EXmlError(Format("Node \"%s\" cannot hold elements", {NodeName()}));
  }
  xmlNodePtr element = xmlNewDocNode(Document_->Doc, nullptr, X(utf8), nullptr);
  if (!element) throw std::bad_alloc();
  if (!xmlAddChild(Node_, element)) {
    // Until xmlAddChild succeeds the new element belongs to no tree, and freeing the document
    // would not free it.
    xmlFreeNode(element);
    throw std::bad_alloc();
  }
  return TXmlNode(Document_, element);
}

int TXmlNode::AttributeCount() const {
  int count = 0;
  if (Node_ && Node_->type == XML_ELEMENT_NODE) {
    for (xmlAttrPtr attr = Node_->properties; attr; attr = attr->next) ++count;
  }
  return count;
}

std::string TXmlNode::AttributeName(int index) const {
  // A nil handle has no attributes, so every index is out of range and raises the same error as on
  // an element.
  if (!Node_) TList::Error(TList::SListIndexError, index);
  const xmlAttrPtr attr = AttributeAt(Node_, index);
  return Utf8ToAnsi(QualifiedName(attr->ns, attr->name));
}

std::string TXmlNode::AttributeValue(int index) const {
  if (!Node_) TList::Error(TList::SListIndexError, index);
  return AttributeText(AttributeAt(Node_, index));
}

bool TXmlNode::HasAttribute(std::string_view name) const {
  return Node_ && FindAttribute(Node_, AnsiToUtf8(name)) != nullptr;
}

// Tells a missing attribute from an empty one: for <a x=""/>, "x" gives an empty string and "y"
// gives nothing.
std::optional<std::string> TXmlNode::Attribute(std::string_view name) const {
  if (!Node_) return std::nullopt;
  const xmlAttrPtr attr = FindAttribute(Node_, AnsiToUtf8(name));
  if (!attr) return std::nullopt;
  return AttributeText(attr);
}

void TXmlNode::SetAttribute(std::string_view name, std::string_view value) {
  if (!Node_ || Node_->type != XML_ELEMENT_NODE) {
    throw EXmlError(Format("Node \"%s\" cannot hold attributes", {NodeName()}));
  }
  // Name and value are both converted and checked before the tree is touched, so a refused value
  // leaves the old one in place. An existing attribute is set through its own namespace and local
  // name, which replaces it instead of adding a second one beside it.
  const std::string utf8Name = XmlName(name);
  const std::string utf8Value = XmlText(value);
  const xmlAttrPtr attr = FindAttribute(Node_, utf8Name);
  // The values are stored as they are: libxml2 escapes them when writing.
  const xmlAttrPtr result = attr ? xmlSetNsProp(Node_, attr->ns, attr->name, X(utf8Value))
                                 : xmlSetProp(Node_, X(utf8Name), X(utf8Value));
  if (!result) throw std::bad_alloc();
}

bool TXmlNode::IsTextElement() const { return Node_ && IsTextElementNode(Node_); }

// A nil handle gives the empty text. A document node shares the element branch but can never be a
// text element, so it answers the empty text when it has no children and raises otherwise.
std::string TXmlNode::Text() const {
  if (!Node_) return {};
  switch (Node_->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return FromXml(Node_->content);
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE:
      if (!Node_->children) return {};
      if (IsTextElementNode(Node_)) return FromXml(Node_->children->content);
      // Does not return, so control cannot run on into the default case.
      RaiseNotSingleText(NodeName());
    default: return {};
  }
}

// The text is checked by XmlText before any node changes. An existing text or CDATA node keeps its
// kind and gets new content; only an element without children gets a new text node. Setting the
// empty text on a text element keeps its child, now empty.
void TXmlNode::SetText(std::string_view text) {
  if (!Node_) throw EXmlError("Cannot set the text of a nil node");
  if (IsTextNode(Node_)) {
    xmlNodeSetContent(Node_, X(XmlText(text)));
    return;
  }
  if (Node_->type != XML_ELEMENT_NODE) {
    throw EXmlError(Format("Cannot set the text of node \"%s\"", {NodeName()}));
  }
  if (IsTextElementNode(Node_)) {
    xmlNodeSetContent(Node_->children, X(XmlText(text)));
    return;
  }
  if (Node_->children) RaiseNotSingleText(NodeName());
  const std::string utf8 = XmlText(text);
  if (utf8.empty()) return;  // an element without children already has the empty text
  xmlNodePtr node = xmlNewDocText(Document_->Doc, X(utf8));
  if (!node) throw std::bad_alloc();
  // The element has no children here, so libxml2 has no neighbouring text to merge the new node
  // into.
  if (!xmlAddChild(Node_, node)) {
    xmlFreeNode(node);
    throw std::bad_alloc();
  }
}

// --- TXmlDocument --------------------------------------------------------------------------

namespace {

std::shared_ptr<TDocumentData> NewDocumentData() {
  InitLibrary();
  xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (!doc) throw std::bad_alloc();
  return std::make_shared<TDocumentData>(doc);
}

// The limit itself is allowed: 67108864 bytes pass and 67108865 raise. An empty source means the
// input had no file name.
[[noreturn]] void RaiseTooLarge(std::string_view source) {
  if (source.empty()) throw EXmlError(Format("XML document is larger than %d bytes", {kMaxXmlSize}));
  throw EXmlError(Format("XML file \"%s\" is larger than %d bytes", {source, kMaxXmlSize}));
}

}  // namespace

TXmlDocument::TXmlDocument() : Data_(NewDocumentData()) {}
TXmlDocument::~TXmlDocument() = default;

void TXmlDocument::Parse(const void* data, std::size_t size, const char* encoding, std::string_view source) {
  // This check also makes the cast of size to int below valid, as the limit fits an int.
  if (size > static_cast<std::size_t>(kMaxXmlSize)) RaiseTooLarge(source);
  InitLibrary();
  TErrorSink sink;
  xmlDocPtr doc = nullptr;
  bool wellFormed = false;
  {
    TErrorCapture capture(sink);
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) throw std::bad_alloc();
    int options = kParseOptions;
    if (encoding) options |= XML_PARSE_IGNORE_ENC;
    // The context is the handlers' user data (xmlCtxtReadMemory keeps it so).
    context->sax->entityDecl = RefuseEntityDecl;
    // Cleared for each parse, since the flag belongs to the thread and not to this document.
    tEntityDeclared = false;
    // Empty input may come with a null pointer, so an empty string stands in for it; the parse
    // then fails because a document needs a root element.
    doc = xmlCtxtReadMemory(context, size ? static_cast<const char*>(data) : "", static_cast<int>(size),
                            nullptr, encoding, options);
    // Read before the context is freed, as the flag is stored in it.
    wellFormed = context->wellFormed != 0;
    xmlFreeParserCtxt(context);
  }
  // The tree gets its owner before the checks below, so a throw from them frees it.
  auto parsed = doc ? std::make_shared<TDocumentData>(doc) : nullptr;
  // Declared entities could expand without bound; settings and data documents have no use for
  // them, so the parse stopped at the first declaration.
  if (tEntityDeclared) {
    tEntityDeclared = false;
    if (source.empty()) throw EXmlError("XML documents with entity declarations are not accepted");
    throw EXmlError(Format("XML file \"%s\" declares entities, which are not accepted", {source}));
  }
  // The entity test above must come first: a stopped parse is not well-formed either and would be
  // reported here with a less useful message.
  if (!parsed || !wellFormed) {
    std::string where = source.empty() ? std::string("Cannot parse XML") : Format("Cannot parse XML file \"%s\"", {source});
    std::string what = sink.Message.empty() ? std::string("malformed document") : sink.Message;
    if (sink.Line > 0) what += Format(" (line %d, column %d)", {sink.Line, sink.Column});
    throw EXmlError(where + ": " + what);
  }
  // Handles made earlier still own the old tree and keep working on it, but they no longer belong
  // to this document.
  Data_ = std::move(parsed);
}

void TXmlDocument::LoadFromFile(std::string_view fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  const std::int64_t size = file.Size();
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxXmlSize) RaiseTooLarge(fileName);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  file.ReadBuffer(bytes.data(), size);
  Parse(bytes.data(), bytes.size(), nullptr, fileName);
}

void TXmlDocument::LoadFromStream(TStream& stream) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const std::int64_t n = stream.Read(chunk, sizeof chunk);
    if (n <= 0) break;
    // Tested before appending, so the buffer never grows past the limit. With 67108864 bytes
    // already held, a single further byte raises.
    if (static_cast<std::int64_t>(bytes.size()) + n > kMaxXmlSize) RaiseTooLarge({});
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  Parse(bytes.data(), bytes.size(), nullptr, {});
}

void TXmlDocument::LoadFromBytes(const void* data, std::size_t size) { Parse(data, size, nullptr, {}); }

void TXmlDocument::LoadFromText(std::string_view text) {
  // This tests the 1251 length, and Parse tests the UTF-8 length again. A Cyrillic letter grows
  // from one byte to two, so 40 MB of Cyrillic text passes here and is refused there at 80 MB.
  if (text.size() > static_cast<std::size_t>(kMaxXmlSize)) RaiseTooLarge({});
  const std::string utf8 = AnsiToUtf8(text);
  // Naming the encoding makes Parse ignore the declaration, which may still say windows-1251
  // although the bytes are now UTF-8.
  Parse(utf8.data(), utf8.size(), "UTF-8", {});
}

void TXmlDocument::Clear() { Data_ = NewDocumentData(); }

std::string TXmlDocument::Serialize(const char* encoding, bool declaration) const {
  TErrorSink sink;
  // Declared before the save context is opened and alive until the return, so errors from
  // xmlSaveClose are caught as well.
  TErrorCapture capture(sink);
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) throw std::bad_alloc();
  struct TBufferFree {
    xmlBufferPtr Buffer;
    ~TBufferFree() { xmlBufferFree(Buffer); }
  } bufferFree{buffer};
  const int options = (AutoIndent_ ? XML_SAVE_FORMAT : 0) | (declaration ? 0 : XML_SAVE_NO_DECL);
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, encoding, options);
  if (!save) throw EXmlError(Format("Cannot write XML in the encoding \"%s\"", {encoding}));
  const long written = xmlSaveDoc(save, Data_->Doc);
  // Closing flushes the remaining output into the buffer and frees the context. The buffer is
  // complete only after this, and it must happen even when xmlSaveDoc failed, hence the single
  // test afterwards.
  const int closed = xmlSaveClose(save);
  if (written < 0 || closed < 0 || !sink.Message.empty()) {
    throw EXmlError("Cannot write the XML document: " + (sink.Message.empty() ? std::string("error") : sink.Message));
  }
  // The length is passed because UTF-16 output contains zero bytes, which would end a plain C
  // string early. The string is copied before bufferFree releases the buffer.
  return std::string(C(xmlBufferContent(buffer)), static_cast<std::size_t>(xmlBufferLength(buffer)));
}

std::string TXmlDocument::SaveToBytes() const {
  // The encoding is null in a document made by NewDocumentData, so UTF-8 is used for it.
  const char* encoding = Data_->Doc->encoding ? C(Data_->Doc->encoding) : "UTF-8";
  return Serialize(encoding, true);
}

void TXmlDocument::SaveToStream(TStream& stream) const {
  const std::string bytes = SaveToBytes();
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// The declaration is left out because it would name UTF-8, which is no longer true of the text
// after conversion to 1251.
std::string TXmlDocument::SaveToText() const { return Utf8ToAnsi(Serialize("UTF-8", false)); }

TXmlNode TXmlDocument::DocumentNode() const {
  // The cast works because xmlDoc starts with the same fields as xmlNode: type, name, children and
  // the links. Fields beyond those, such as properties and content, must not be read through this
  // handle, which is why the methods test the type first.
  return TXmlNode(Data_, reinterpret_cast<xmlNodePtr>(Data_->Doc));
}

TXmlNode TXmlDocument::DocumentElement() const {
  xmlNodePtr root = xmlDocGetRootElement(Data_->Doc);
  return root ? TXmlNode(Data_, root) : TXmlNode();
}

}  // namespace kr::plat
