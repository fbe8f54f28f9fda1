// The server list tests: a server data source over an in-memory catalogue. The list holds
// objects of "Заказ" keyed by "Сумма" (the order attribute); object n (ido 1000 + n, n from 0)
// has the sum Keys[n]. Attribute reads on objects are counted as loads.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/values/atom_paths.h"
#include "data/values/list_values.h"
#include "datasources/server/srv_data_source.h"
#include "../ds_fixture.h"

namespace kr::test {

// A view of a list built once (building thousands of elements per open would dominate the
// tests); the view walks the shared list's own position and counts the steps of its walks and
// the positions set.
class TTestListView : public TListVal {
 public:
  TTestListView(TListVal& list, int& steps, int& seeks) : FList(list), FSteps(steps), FSeeks(seeks) {
    Type = list.Type;
    KeyType = list.KeyType;
  }
  int Count() override { return FList.Count(); }
  TAtomValue* CurrentValue() override { return FList.CurrentValue(); }
  TAtomValue* CurrentKey() override { return FList.CurrentKey(); }
  int Position() override { return FList.Position(); }
  void SetPosition(int position) override {
    ++FSeeks;
    FList.SetPosition(position);
  }
  void DeleteCurrent() override { FList.DeleteCurrent(); }
  bool Locate(int mode, const TAtomValue* key, const TAtomValue* value) override {
    return FList.Locate(mode, key, value);
  }
  int Move(int delta) override {
    ++FSteps;
    return FList.Move(delta);
  }
  void First() override { FList.First(); }
  void Last() override { FList.Last(); }
  void PushPosition() override { FList.PushPosition(); }
  void PopPosition() override { FList.PopPosition(); }
  void DoLoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override {}
  void DoSaveToPoint(THDSPoint& point) override {}

 private:
  TListVal& FList;
  int& FSteps;
  int& FSeeks;
};

class TTestListSrvDS : public TSrvDataSource {
 public:
  KR_CLASS(TTestListSrvDS, TSrvDataSource)

  std::vector<long double> Keys;  // by object number, ascending
  std::vector<std::uint32_t> Elements;  // the element number of object n's address (none: 0)
  TDeclaration* Decl = nullptr;
  std::int32_t ClassIDT = 0, OrderIDA = 0;
  bool Ordered = true;
  int Loads = 0;
  int Steps = 0;  // steps of the list's walks
  int Seeks = 0;  // positions set on the list

  static std::uint32_t Ido(int n) { return 1000u + static_cast<std::uint32_t>(n); }
  static int NumberOf(const TOMDObjAddr& address) { return static_cast<int>(address.ObjectID()) - 1000; }
  static std::unique_ptr<TOMDObjAddr> Obj(int n) { return TOMDObjAddr::CreateByID(Ido(n)); }

 protected:
  std::unique_ptr<TListVal> ReadListValue() override {
    if (!FBuilt || FBuiltCount != Keys.size()) {
      FBuilt = Build();
      FBuiltCount = Keys.size();
    }
    FBuilt->SetPosition(0);
    return std::make_unique<TTestListView>(*FBuilt, Steps, Seeks);
  }
  std::unique_ptr<TListVal> Build() {
    auto list = std::make_unique<TInnerListVal>();
    list->Type = Decl->TypeByIDT(ClassIDT);
    list->KeyType = Decl->TypeByIDT(14);
    for (std::size_t n = 0; n < Keys.size(); ++n) {
      auto key = TAtomFloat::CreateNum(Keys[n]);
      auto value = TAtomDataAddr::CreateID(Ido(static_cast<int>(n)));
      if (n < Elements.size()) value->SetIDE(Elements[n]);
      list->Insert(key.get(), value.get());
    }
    return list;
  }
  std::unique_ptr<TAtomValue> ReadObjectValue(const TOMDObjAddr& object, const TOMAttrAddr& attr,
                                              std::int32_t funcID) override {
    ++Loads;
    const int n = NumberOf(object);
    if (n < 0 || n >= static_cast<int>(Keys.size()) || attr.IDA != OrderIDA) return nullptr;
    return TAtomFloat::CreateNum(Keys[static_cast<std::size_t>(n)]);
  }
  // Every object of the list is of the list's class.
  TType* ReadObjectClass(const TOMDObjAddr& object) override {
    ++Loads;
    return Decl->TypeByIDT(ClassIDT);
  }
  const TOMAttrAddr* OrderAttr() const override {
    if (!Ordered) return nullptr;
    if (!FOrder) FOrder = std::make_unique<TOMAttrAddr>(ClassIDT, OrderIDA, 0);
    return FOrder.get();
  }

 private:
  mutable std::unique_ptr<TOMAttrAddr> FOrder;
  std::unique_ptr<TListVal> FBuilt;
  std::size_t FBuiltCount = 0;
};

class SrvListTest : public DsTest {
 protected:
  // A list data source over count objects with the keys 0, 1, ... (or the keys given).
  TTestListSrvDS* NewList(int count, std::vector<long double> keys = {}) {
    auto* source = static_cast<TTestListSrvDS*>(SrvGroup.CreateDataSource(&TTestListSrvDS::ClassInfo(), 0));
    Sources.emplace_back(source);
    source->Decl = &Model.Decl();
    source->ClassIDT = Model.Order;
    source->OrderIDA = Model.Total;
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
    source->SetIsList(true);
    if (keys.empty())
      for (int n = 0; n < count; ++n) keys.push_back(n);
    source->Keys = std::move(keys);
    return source;
  }
  // The object numbers of the rows.
  static std::vector<int> Numbers(const std::vector<std::unique_ptr<TOMDObjAddr>>& rows) {
    std::vector<int> numbers;
    for (const auto& row : rows) numbers.push_back(TTestListSrvDS::NumberOf(*row));
    return numbers;
  }
  static std::vector<int> Range(int from, int to) {
    std::vector<int> numbers;
    for (int n = from; n <= to; ++n) numbers.push_back(n);
    return numbers;
  }
  // Sets the user filter from a text.
  static void SetFilter(TTestListSrvDS& source, const char* text) {
    TDSFilter filter;
    filter.SetContextClass(std::make_unique<TOMTypeAddr>(source.ClassIDT));
    filter.SetVarList(&source.Vars());
    filter.SetText(text);
    PCellTree record = filter.WriteToRecord();
    source.Record().WriteCell(dsf::UserFilter, record);
    source.SetUserFilterUsed(true);
    TRoute path = RouteFromArray({static_cast<std::uint32_t>(dsf::UserFilter)});
    source.ParamChanged(path);
    FreeRoute(path);
  }
  static void Place(TTestListSrvDS& source, int current, int rows, int index) {
    source.SetCurrentObjAddr(TTestListSrvDS::Obj(current));
    source.Selection().SetRowCount(rows);
    source.Selection().CurrentIndex = index;
  }
};

}  // namespace kr::test
