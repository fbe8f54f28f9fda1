// Arbitrary bytes as the clipboard text pasted as a row into a form grid of three text columns
// and copied back: the grid (on the headless back end, its columns over the tests' editable data
// part) splits the text at its tabs from the current column on (the first byte chooses it, and
// whether the middle column is read-only), unescapes each piece and hands it to its column; the
// columns then give those texts to copy and the grid copies the row. Nothing may be read past the
// text, no column gets more than one piece, a read-only column none, and the copied row pasted
// again hands every column the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "components/components_module.h"
#include "components/grid/grid.h"
#include "components/grid/grid_columns.h"
#include "components/grid/grid_row_text.h"
#include "components/test_data_part.h"
#include "foundation/base/utils.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "runtime/runtime_start.h"
#include "support/engine_fixture.h"
#include "fuzz_support.h"

using namespace kr;

namespace {

constexpr int kColumns = 3;

// A text column that records what a paste hands it and gives a set text to copy.
class TRecordingColumn : public TDGridEdit {
 public:
  KR_CLASS(TRecordingColumn, TDGridEdit)
  using TDGridEdit::TDGridEdit;
  std::string CopyText;
  std::vector<std::string> Pasted;
  std::string GetCopyText() override { return CopyText; }
  void PasteText(const std::string& text) override { Pasted.push_back(text); }
};

// The engine composed up to the form components, the application on the headless back end and
// one grid with its three columns, all for the whole run.
struct TGridFuzzSetting {
  TGridFuzzSetting() : Services(test::ComposeEngineUpTo(ComponentsModule())) {
    plat::UseTestFont(true);
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                                   std::make_unique<plat::TManualClock>(1000));
    RegisterRuntimeClasses();
    test::RegisterTestDataParts();
    Grid = new TDGrid(nullptr);
    Grid->BuildView();
    Grid->ShowView();
    for (int i = 0; i < kColumns; ++i) {
      auto* column = new TRecordingColumn(Grid);
      column->SetParentEntity(Grid);
      column->SetDataPart(std::make_unique<test::TTestDataPart>());
      column->BuildView();
      column->ShowView();
      Columns.push_back(column);
    }
    if (Grid->ColumnCount() != kColumns) std::abort();
  }
  plat::TScopedEngineServices Services;
  TDGrid* Grid = nullptr;  // lives for the process
  std::vector<TRecordingColumn*> Columns;
};

TGridFuzzSetting& Setting() {
  static TGridFuzzSetting* setting = new TGridFuzzSetting;
  return *setting;
}

// Pastes the text from the column; what each column was handed (nothing: no entry).
std::vector<std::vector<std::string>> Paste(TGridFuzzSetting& setting, int from,
                                            const std::string& text) {
  for (TRecordingColumn* column : setting.Columns) column->Pasted.clear();
  CopyTextToClipboard(text);
  setting.Grid->Control()->SetCurrentColumn(from);
  setting.Grid->PasteRow();
  std::vector<std::vector<std::string>> pasted;
  for (TRecordingColumn* column : setting.Columns) pasted.push_back(column->Pasted);
  return pasted;
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  Setting();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  TGridFuzzSetting& setting = Setting();
  const int from = data[0] % kColumns;
  const bool middleReadOnly = (data[0] & 0x10) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto* middle = dynamic_cast<test::TTestDataPart*>(setting.Columns[1]->DataPart());
  middle->Editable = !middleReadOnly;

  const std::vector<std::vector<std::string>> pasted = Paste(setting, from, text);
  // Only the columns from the current one take pieces, one each, none longer than the text.
  for (int i = 0; i < kColumns; ++i) {
    const auto& got = pasted[static_cast<std::size_t>(i)];
    if (got.size() > 1) std::abort();
    if (!got.empty() && (i < from || (i == 1 && middleReadOnly))) std::abort();
    if (!got.empty() && got[0].size() > text.size()) std::abort();
  }
  if (text.empty()) {
    for (const auto& got : pasted) {
      if (!got.empty()) std::abort();
    }
    return 0;
  }

  // The texts the columns took come back as the copied row, and pasting that row again hands
  // each column the same text.
  for (int i = 0; i < kColumns; ++i) {
    const auto& got = pasted[static_cast<std::size_t>(i)];
    setting.Columns[static_cast<std::size_t>(i)]->CopyText = got.empty() ? std::string() : got[0];
  }
  setting.Grid->Control()->SetCurrentColumn(from);
  CopyTextToClipboard(std::string());
  setting.Grid->CopyRow();
  const std::string copied = ClipboardText();
  if (copied.empty()) return 0;  // nothing to copy: every text was empty
  const std::vector<std::vector<std::string>> again = Paste(setting, from, copied);
  for (int i = from; i < kColumns; ++i) {
    const auto& first = pasted[static_cast<std::size_t>(i)];
    const auto& second = again[static_cast<std::size_t>(i)];
    const std::string firstText = first.empty() ? std::string() : first[0];
    const std::string secondText = second.empty() ? std::string() : second[0];
    if (firstText != secondText) std::abort();
  }
  return 0;
}
