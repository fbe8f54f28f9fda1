// Arbitrary bytes as a received row buffer, every column of a fixture query read back from it as
// the client's data source does: a damaged row raises an error, which is the answer; nothing may
// be read out of bounds. The query covers plain columns, array elements, two references deep and
// two columns on one node, read into text, number, logic and object-address targets.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/engine/tuple_reader.h"
#include "foundation/cells/cell_tree.h"

namespace {

using namespace kr;

std::unique_ptr<TAtomPath> Path(std::vector<std::uint16_t> idas, std::vector<std::uint32_t> ides) {
  return TAtomPath::CreateFromArrays(idas, ides);
}

struct TColumn {
  std::unique_ptr<TAtomPath> Path;
  std::int32_t Tag;
};

std::vector<TColumn> Columns() {
  std::vector<TColumn> columns;
  columns.push_back({Path({1}, {}), 0});
  columns.push_back({Path({1}, {}), 5});
  columns.push_back({Path({7}, {2}), 0});
  columns.push_back({Path({3, 2}, {}), 0});
  columns.push_back({Path({3, 4, 1}, {0, 1, 0}), 0});
  return columns;
}

std::unique_ptr<TCQuery> Query(const std::vector<TColumn>& columns) {
  auto query = std::make_unique<TCQuery>();
  for (const TColumn& column : columns)
    query->AddColumn(*column.Path, 0, nullptr, nullptr, column.Tag);
  return query;
}

template <class Atom>
void ReadAs(TCortegeReader& reader, const TColumn& column) {
  TAtomVal target;
  target.Atom = std::make_unique<Atom>();
  try {
    reader.ReadInto(target, column.Tag, 0, *column.Path);
    (void)target.Atom->GetText();
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<TColumn> columns = Columns();
  // The bytes as one block, as the transport hands a row over (aligned like any allocation).
  std::vector<std::uint64_t> block((size + 7) / 8 + 1, 0);
  std::memcpy(block.data(), data, size);
  bool sound = true;
  try {
    CheckCellTreeBlock(block.data(), size);
  } catch (const std::exception&) {
    sound = false;
  }
  if (!sound || size < 12) return 0;
  TCortegeReader reader;
  reader.SetQuery(Query(columns));
  reader.SetBuffer(reinterpret_cast<PCellTree>(block.data()));
  for (const TColumn& column : columns) {
    ReadAs<TAtomString>(reader, column);
    ReadAs<TAtomFloat>(reader, column);
    ReadAs<TAtomLogic>(reader, column);
    ReadAs<TAtomDataAddr>(reader, column);
  }
  reader.SetBuffer(nullptr);
  return 0;
}
