// The import's tests over a live store: the form components' fixture (clients "Иванов",
// "Петров", the VIP client "Сидоров", two orders of "Иванов", groups) with the import plug-in in
// the client application, whose channel answers commands 4 and 5 from the local data.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components_fixture.h"
#include "data/engine/om_readers.h"
#include "exchange/import/import_plugin.h"
#include "exchange/import/import_scheme.h"
#include "exchange/tables/table_driver.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "support/text_print.h"

namespace kr::test {

class ImportStoreTest : public ComponentsTest {
 protected:
  void SetUp() override {
    RegisterTableDriverClasses();
    RegisterImportPluginClass();
    ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    Plugin = dynamic_cast<TDataImportPlugin*>(App->FindPluginByClass(&TDataImportPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin) << "the application made no import plug-in";
  }
  void TearDown() override {
    EXPECT_EQ(IndexRegistryCount(), 0) << "an index list was left in the registry";
    ComponentsTest::TearDown();
  }

  // A text table in the test's folder: the header, then the rows, fields separated by TAB.
  void Table(const std::string& name, const std::vector<std::vector<std::string>>& lines) {
    std::string text;
    for (const auto& line : lines) {
      for (std::size_t i = 0; i < line.size(); ++i) text += (i ? "\t" : "") + line[i];
      text += "\r\n";
    }
    Put(name, text);
  }

  // The objects of a class in list order.
  std::vector<TObjId> Objects(std::int32_t idt) const {
    TReadBlock block(GlobalTransactionEngine());
    const TType& type = *GlobalTransactionEngine().CurrentDeclaration()->TypeByIDT(idt);
    std::unique_ptr<TCustomVal> list = ReadClassList(type);
    std::vector<TObjId> ids;
    const int count = list ? ListCount(*list) : 0;
    for (int i = 0; i < count; ++i) {
      TListItem item = ListElement(*list, i);
      if (auto* address = dynamic_cast<TAtomDataAddr*>(item.Value.get())) ids.push_back(address->GetObjectID());
    }
    return ids;
  }
  // The text of an object's attribute.
  static std::string Text(TObjId id, std::int32_t ida) {
    TReadBlock block(GlobalTransactionEngine());
    std::unique_ptr<TCustomVal> value = ReadPathValueByID(id, {ida}, {0});
    return TCustomVal::GetText(value.get());
  }
  // The object a reference attribute of an object holds; 0 for none.
  static TObjId Ref(TObjId id, std::int32_t ida) {
    const std::string text = Text(id, ida);
    return text.empty() ? 0 : static_cast<TObjId>(std::stoul(text));
  }
  // The names of the clients (all kinds) in list order.
  std::vector<std::string> ClientNames() const {
    std::vector<std::string> names;
    for (TObjId id : Objects(Model.Client)) names.push_back(Text(id, Model.ClientName));
    return names;
  }

  TOMAttrAddr ClientNameAddr() const { return TOMAttrAddr(Model.Client, Model.ClientName, 0); }
  TOMAttrAddr OrderTotalAddr() const { return TOMAttrAddr(Model.Order, Model.OrderTotal, 0); }
  TOMAttrAddr OrderClientAddr() const { return TOMAttrAddr(Model.Order, Model.OrderClient, 0); }
  // An order's client found by the client's name.
  TOMAttrAddr OrderClientByName() const {
    TOMAttrAddr address(Model.Order, Model.ClientName, 0);
    address.AddStep(Model.OrderClient, 0);
    return address;
  }

  // A scheme over the test's folder that talks to the plug-in; the tables' classes are set.
  void Prepare(TImportDataScheme& scheme) {
    scheme.Link = Plugin;
    scheme.UI.ErrorNotice = [this](const std::string& caption, const std::string& text) {
      Notices.push_back(caption + " " + text);
    };
  }

  TDataImportPlugin* Plugin = nullptr;
  std::vector<std::string> Notices;
};

}  // namespace kr::test
