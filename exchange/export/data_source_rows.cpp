#include "exchange/export/data_source_rows.h"

#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"

namespace kr {

namespace {

// The data source's move kinds: to an end of the rows, by rows.
constexpr int kMoveToEnd = 2, kMoveByRows = 3;

}  // namespace

bool TDataSourceRows::First() {
  FSource.Move(kMoveToEnd, -1);
  return FSource.HasCurrentObject();
}

std::int64_t TDataSourceRows::CurrentID() {
  const TOMDObjAddr* current = FSource.GetCurrentObjAddr();
  return current ? current->ObjectID() : 0;
}

std::string TDataSourceRows::AttrText(const TOMAttrAddr& address) {
  std::unique_ptr<TCustomVal> value = FSource.GetAttrValue(address, 0, nullptr);
  return TCustomVal::GetText(value.get());
}

void TDataSourceRows::Next() { FSource.Move(kMoveByRows, 1); }

}  // namespace kr
