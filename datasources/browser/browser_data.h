// The browser's data page ("data:<object id>"): one object's attribute values in a tree, read
// through a client data source of the running client session. The root item names the object's
// class and id; its children, filled once when it is first expanded, list every attribute of the
// class with its value (a relation end shows "?" and its id, without a value).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datasources/base/ds_contexts.h"
#include "datasources/client/cl_data_source.h"
#include "metadata/addr/om_addr.h"
#include "runtime/browser/browser.h"
#include "ui/trees/tree.h"

namespace kr {

class TOMAttr;

// One attribute of the shown class and, for attributes that are no relation ends, its selection
// context on the manager's data source.
struct TAttrRec {
  TOMAttr* Attr = nullptr;
  std::unique_ptr<TAttrSelectionContext> Context;
};

// What the data page's tree knows of its object.
class TItemManager : public TObject {
 public:
  explicit TItemManager(std::unique_ptr<TOMDObjAddr> address);
  // The contexts leave the data source before it goes.
  ~TItemManager() override;

  const TOMDObjAddr& Address() const { return *FAddress; }
  // The data source, made by the client session on first use ("Нет сеанса клиента" without one).
  TClDataSource& DataSource();
  std::int32_t ClassId() const { return FClassId; }
  bool Filled() const { return FFilled; }
  const std::vector<std::unique_ptr<TAttrRec>>& Records() const { return FRecords; }

  // Builds the root: the class asked from the server, its icon and "%s[%d] (%d)". Nothing more
  // for an address with an attribute path.
  void BuildRoot(TKRTreeItem* root);
  // The attribute items under the root, once.
  void Fill(TKRTreeItem* root);

 private:
  std::unique_ptr<TOMDObjAddr> FAddress;
  std::unique_ptr<TClDataSource> FDataSource;
  std::int32_t FClassId = 0;
  bool FFilled = false;
  std::vector<std::unique_ptr<TAttrRec>> FRecords;
};

class TBrowserDataView : public TBrowserPage {
 public:
  TBrowserDataView(std::unique_ptr<TOMDObjAddr> address, plat::TComponent* owner);
  ~TBrowserDataView() override;
  TKRTree* Tree() const { return FTree; }
  TKRTreeItem* Root() const { return FRoot; }
  TItemManager& Manager() const { return *FManager; }

 private:
  TKRTree* FTree = nullptr;
  TKRTreeItem* FRoot = nullptr;
  std::unique_ptr<TItemManager> FManager;
};

class TBrowserData : public TBrowserCustom {
 public:
  KR_CLASS(TBrowserData, TBrowserCustom)
  using TBrowserCustom::TBrowserCustom;
  static std::string Scheme() { return "data"; }
  std::string GetScheme() const override { return Scheme(); }
  // The rest is the object id as a decimal integer (else the integer-conversion error).
  TKRCustomPanel* CreateView(const std::string& rest, TKRCustomPanel* host) override;
  std::string GetCaption() override { return "Данные"; }
  std::unique_ptr<TKRImage> GetImage() override;
};

// Adds the data page's provider to the browser's registry (the data sources' module record).
void RegisterBrowserDataProvider();

}  // namespace kr
