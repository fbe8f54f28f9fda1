// The keeper over XML: TXMLKeeper views one element of a document, TXMLFileKeeper holds the
// document of one XML settings file, whose document element is "Top".
//
// Values are kept as element and attribute text. Reading gives a string value, or null for an
// element without content and for a missing attribute or child. Writing turns a value into text:
// null and empty give the empty text, Boolean "true" or "false", integers their decimal digits,
// floats the shortest text that reads back to the same number with "." as the separator ("INF",
// "-INF", "NaN" for the special values), a date "yyyy-mm-ddThh:nn:ss" with ".zzz" when it has
// milliseconds, a string itself. Errors of the XML layer (a malformed file, an invalid name) pass
// through as plat::EXmlError.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/registry/keeper.h"
#include "platform/xml.h"

namespace kr {

class TXMLKeeper : public TKeeper {
 public:
  explicit TXMLKeeper(plat::TXmlNode node);
  ~TXMLKeeper() override;

  std::string GetName() const override;
  // Element children only: text, comments and other nodes are not counted.
  int GetChildCount() const override;
  bool HasChild(std::string_view name) const override;
  int GetAttributeCount() const override;
  // An element holding child elements raises.
  TKeeperValue GetValue() const override;
  void SetValue(const TKeeperValue& value) override;
  TKeeperValue GetChildValue(std::string_view name) const override;
  // A missing child is added first.
  void SetChildValue(std::string_view name, const TKeeperValue& value) override;
  TKeeperValue GetAttribute(std::string_view name) const override;
  void SetAttribute(std::string_view name, const TKeeperValue& value) override;
  bool HasAttribute(std::string_view name) const override;
  // The n-th element child, counting elements only.
  std::unique_ptr<TKeeper> GetChild(int n) const override;
  std::unique_ptr<TKeeper> FindChild(std::string_view name) const override;
  std::unique_ptr<TKeeper> AddChild(std::string_view name) override;

  const plat::TXmlNode& Node() const { return FNode; }

 private:
  plat::TXmlNode FNode;
};

class TXMLFileKeeper : public TCustomFileKeeper {
 public:
  // An empty document that indents its elements when written.
  TXMLFileKeeper();
  explicit TXMLFileKeeper(std::string_view fileName);
  ~TXMLFileKeeper() override;

  // The encoding is found from the text.
  void LoadFromStream(plat::TStream& stream) override;
  void SaveToStream(plat::TStream& stream) override;
  // A new keeper over the document element; an empty document first gets the element "Top".
  std::unique_ptr<TKeeper> GetRoot() override;
  std::string GetFileName() const override;

  plat::TXmlDocument& Document() { return *FDocument; }

 protected:
  // Reads the file with its name in the error messages.
  void LoadFile(std::string_view fileName) override;

 private:
  std::unique_ptr<plat::TXmlDocument> FDocument;
  std::string FFileName;
};

}  // namespace kr
