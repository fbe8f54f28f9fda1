// The XML unit (parses an XML text and walks its nodes) and the REGEXP unit (compiles a regular
// expression, runs it over a text and hands out the parts it matched), with the script values
// that carry a node of a parsed document and a regular-expression engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/regex.h"
#include "platform/xml.h"
#include "script/core/script_units.h"

namespace kr {

class TFuncUnitXML : public TFuncUnitCustom {
 public:
  TFuncUnitXML() : TFuncUnitCustom("XML") {}
  void RegisterFunctions() override;
};

class TFuncUnitRegExp : public TFuncUnitCustom {
 public:
  TFuncUnitRegExp() : TFuncUnitCustom("REGEXP") {}
  void RegisterFunctions() override;
};

// One node of a parsed document; the document lives as long as any node value made from it.
// Node values are never copied: Clone raises "Не реализовано".
class TValueXMLNode : public TValue {
 public:
  TValueXMLNode(std::shared_ptr<plat::TXmlDocument> document, plat::TXmlNode node)
      : FDocument(std::move(document)), FNode(std::move(node)) {}
  const char* ClassName() const override { return "TValueXMLNode"; }

  // "XML=" and the text of the whole document.
  std::string GetInfoText() const override;
  TValue* Clone() const override;
  TValue* Evaluate(TContext*) override { return AddRef(this); }
  // Kind 1, class "XMLNODE".
  void GetPhys(TContext* context, TValuePhys& phys) override;

  const plat::TXmlNode& Node() const { return FNode; }
  // A new value over another node of the same document.
  TValueXMLNode* NodeValue(plat::TXmlNode node) const {
    return new TValueXMLNode(FDocument, std::move(node));
  }

 private:
  std::shared_ptr<plat::TXmlDocument> FDocument;
  plat::TXmlNode FNode;
};

// A regular expression with the text and the match of its last run. A clone has the same
// expression and no match. The kept text is held against the run's budget until the next run.
class TValueRegExp : public TValue {
 public:
  explicit TValueRegExp(std::string_view expression) : FEngine(expression) {}
  const char* ClassName() const override { return "TValueRegExp"; }

  // "RX=" and the expression.
  std::string GetInfoText() const override;
  TValue* Clone() const override { return new TValueRegExp(FEngine.Expression()); }
  TValue* Evaluate(TContext*) override { return AddRef(this); }
  // Kind 1, class "RegExp".
  void GetPhys(TContext* context, TValuePhys& phys) override;

  plat::TRegExpr& Engine() { return FEngine; }
  // Runs the expression over the text (Exec), charging the run's budget for the walk and the
  // copy the engine keeps.
  bool Exec(std::string_view text);

 private:
  plat::TRegExpr FEngine;
  TScriptHeldBytes FKept;
};

// Parses an XML text as LOAD_FROM_TEXT does: a declaration with exactly encoding="cp1251" has
// that attribute removed and the text is read as engine text; any other text is handed to the
// parser as bytes, which finds the encoding itself. Parse errors raise plat::EXmlError.
// The tree is charged to the thread's script budget before it is built, at a size estimated
// from the text (XmlTreeBytes), and given back when the document goes.
std::shared_ptr<plat::TXmlDocument> LoadXmlScriptText(std::string_view text);
// What the tree of a text may take at most: the text and a node's size for each "<" and "=" in
// it (each element, text or attribute of the tree starts at one of them).
std::int64_t XmlTreeBytes(std::string_view text);
inline constexpr std::int64_t kXmlNodeBytes = 256;

}  // namespace kr
