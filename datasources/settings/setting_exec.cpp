/*
 * Keeps the chain of executed steps of a setting and packs the visibility array that tells the
 * client which sources to show. Records are made from the options in order, and each knows its
 * list and index, which is how it reaches its neighbours. The chain also yields the attribute path
 * from the first step to the last.
 */
#include "datasources/settings/setting_exec.h"

#include <cstring>
#include <string>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"

namespace kr {

// --- TSettingExecRec ---------------------------------------------------------------------------

TSettingExecRec::TSettingExecRec() = default;
TSettingExecRec::~TSettingExecRec() = default;

// The ends need no test of their own: Get answers nil for index -1 and for the count. A record not
// yet in a list has no neighbours.
TSettingExecRec* TSettingExecRec::Next() const { return FList ? FList->Get(FIndex + 1) : nullptr; }

TSettingExecRec* TSettingExecRec::Prev() const { return FList ? FList->Get(FIndex - 1) : nullptr; }

const TOMAttrAddr* TSettingExecRec::NextOptionAttr() const {
  TSettingExecRec* next = Next();
  // The attribute that leads from this step to the next is kept in the next step's option, so the
  // last record has none.
  return next && next->Option() ? next->Option()->Value() : nullptr;
}

std::uint32_t TSettingExecRec::RelNumFilter() const {
  if (!FFilters) return 0;
  // Filters are numbered from 1, and the first one of this kind decides, even when its number is
  // 0.
  for (std::int32_t n = 1; n <= FFilters->GetCount(); ++n) {
    if (auto* filter = dynamic_cast<TRVSFilterRelNum*>(FFilters->GetFilter(n))) return filter->RelNum;
  }
  return 0;
}

// --- TSettingExecRecs --------------------------------------------------------------------------

TSettingExecRecs::TSettingExecRecs() = default;
TSettingExecRecs::~TSettingExecRecs() = default;

TSettingExecRec* TSettingExecRecs::Add(std::unique_ptr<TSettingExecRec> record) {
  // The count before the insertion is the new record's index. Records live on the heap, so
  // pointers to them survive growth of the vector.
  record->FIndex = Count();
  record->FList = this;
  FItems.push_back(std::move(record));
  return FItems.back().get();
}

TSettingExecRec* TSettingExecRecs::Get(int index) const {
  return index >= 0 && index < Count() ? FItems[static_cast<std::size_t>(index)].get() : nullptr;
}

TSettingExecRec* TSettingExecRecs::FindByDataSource(int dataSourceId) const {
  // Every step without an open form holds 0, so a search for 0 would find an unrelated record.
  if (dataSourceId == 0) return nullptr;
  for (const auto& record : FItems) {
    if (record->DataSourceId == dataSourceId) return record.get();
  }
  return nullptr;
}

void TSettingExecRecs::FromOptions(const TSettingOptions& options) {
  // Frees the old records; pointers handed out by Add or Get end here.
  FItems.clear();
  for (int i = 0; i < options.GetCount(); ++i) {
    auto record = std::make_unique<TSettingExecRec>();
    record->SetOption(TSettingOption::Clone(options.GetOption(i)));
    Add(std::move(record));
  }
}

std::unique_ptr<TAtomPath> TSettingExecRecs::BuildPath() const {
  std::vector<std::uint16_t> idas;
  std::vector<std::uint32_t> ides;
  // Each record looks ahead to the next, so n records give n - 1 path elements. The errors name
  // the step from 1: at i = 0 the attribute belongs to step 2.
  for (int i = 0; i + 1 < Count(); ++i) {
    const TOMAttrAddr* attr = FItems[static_cast<std::size_t>(i)]->NextOptionAttr();
    if (!attr) RaiseErrorFmt("Нет атрибута шага настройки %d", {i + 2});
    if (attr->PathCount() > 0) RaiseError("Недопустимый адрес с путями");
    // The path stores the number in 16 bits; without the test 65536 would be cut to 0.
    if (attr->IDA < 0 || attr->IDA > 0xFFFF) RaiseErrorFmt("Неверный атрибут шага настройки %d", {i + 2});
    idas.push_back(static_cast<std::uint16_t>(attr->IDA));
    ides.push_back(static_cast<std::uint32_t>(attr->Elem));
  }
  return TAtomPath::CreateFromArrays(idas, ides);
}

// --- TDSVisibleArray ---------------------------------------------------------------------------

void TDSVisibleArray::AddRec(const TDSVisibleRec& record) {
  // Zeroed first, so the three unused bytes are sent as 0. Id 258, shown, becomes 02 01 00 00 01
  // 00 00 00.
  std::uint8_t bytes[kRecordSize] = {};
  StoreLE32(bytes, static_cast<std::uint32_t>(record.Id));
  bytes[4] = record.Shown ? 1 : 0;
  Add(bytes);
}

TDSVisibleRec TDSVisibleArray::GetRec(int index) const {
  const auto* bytes = static_cast<const std::uint8_t*>(GetRecord(index));
  // Any value but 0 in the fifth byte counts as shown.
  return TDSVisibleRec{static_cast<std::int32_t>(LoadLE32(bytes)), bytes[4] != 0};
}

PCell TDSVisibleArray::ToCell() const {
  return MakeCell(kCellNone, Count() ? Data() : nullptr,
                  static_cast<std::size_t>(Count()) * kRecordSize);
}

void TDSVisibleArray::FromCell(PConstCell cell) {
  const auto bad = [](const char* reason) {
    RaiseErrorFmt("Неверный массив видимости: %s", {std::string(reason)});
  };
  // A missing cell is an error, whereas a raw cell of size 0 is a valid empty array. The checks
  // rely on bad raising and not returning.
  if (!cell || CellKind(cell) != kCellNone) bad("ячейка неверного вида");
  const std::size_t size = CellDataSize(cell);
  // 24 bytes make three records; 20 bytes leave a remainder of 4 and are refused.
  if (size % kRecordSize != 0) bad("размер не кратен записи");
  const std::size_t count = size / kRecordSize;
  if (count > static_cast<std::size_t>(kMaxSettingOptions)) bad("слишком много записей");
  // The old records go only now, after the last check.
  SetCount(0);
  if (count == 0) return;
  const std::uint8_t* data = CellData(cell);
  for (std::size_t i = 0; i < count; ++i) Add(data + i * kRecordSize);
}

}  // namespace kr
