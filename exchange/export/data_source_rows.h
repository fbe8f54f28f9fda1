// The rows of a client data source as restricted mode exports them: moved to the first row, then
// one row forward at a time; the identifier of the current object; an attribute's value of the
// current object, asked of the data source, as text.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/export/export_writer.h"

namespace kr {

class TClDataSource;

class TDataSourceRows : public TExportRowSource {
 public:
  // The source is not owned.
  explicit TDataSourceRows(TClDataSource& source) : FSource(source) {}

  bool First() override;
  std::int64_t CurrentID() override;
  std::string AttrText(const TOMAttrAddr& address) override;
  void Next() override;

 private:
  TClDataSource& FSource;
};

}  // namespace kr
