// Takes arbitrary bytes as a stored keyed record (a packed cell tree) and loads it into classes
// that declare their stored fields by a field table: a class with a field of every stored form
// and option, and the report panel. Loading must end in the fields set or a clean error, never
// read outside the block or leak; what the first class saves after a load reads back into a fresh
// object and saves to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "platform/published.h"
#include "storage/base/component_saver.h"
#include "ui/reports/report_items.h"
#include "fuzz_support.h"

using namespace kr;

namespace {

struct TFuzzFieldRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

bool FuzzFieldHintStored(const class TFuzzFieldBox& box);
void FuzzFieldLoadWidth(TFuzzFieldBox& box, std::int32_t value);

class TFuzzFieldBox : public TObject, public plat::TFieldOwner {
 public:
  KR_FIELDS(TFuzzFieldBox, plat::TFieldOwner,
            plat::IntegerField<&TFuzzFieldBox::Width, &FuzzFieldLoadWidth>("Width"),
            plat::BooleanField<&TFuzzFieldBox::Visible>("Visible"),
            plat::ByteField<&TFuzzFieldBox::Style>("Style").Range(0, 6),
            plat::ByteField<&TFuzzFieldBox::Anchors>("Anchors").Default(3).OmitDefault(),
            plat::BooleanField<&TFuzzFieldBox::Client>("Client").OmitDefault().ResetWhenMissing(),
            plat::TextField<&TFuzzFieldBox::Caption>("Caption"),
            plat::TextField<&TFuzzFieldBox::Hint>("Hint").When<&FuzzFieldHintStored>(),
            plat::RectField<&TFuzzFieldBox::Bounds>("BoundsRect"),
            plat::BytesField<&TFuzzFieldBox::Pattern>("Pattern").OmitDefault())

  std::int32_t Width = 0;
  bool Visible = false;
  std::uint8_t Style = 0;
  std::uint8_t Anchors = 3;
  bool Client = false;
  std::string Caption;
  std::string Hint;
  TFuzzFieldRect Bounds;
  std::vector<std::uint8_t> Pattern;
};

bool FuzzFieldHintStored(const TFuzzFieldBox& box) { return !box.Caption.empty(); }

// A writer with a consequence, as a setter has.
void FuzzFieldLoadWidth(TFuzzFieldBox& box, std::int32_t value) {
  box.Width = value < 0 ? 0 : value;
}

template <class F>
void FuzzFieldTry(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

std::vector<std::uint8_t> FuzzFieldSaved(const TFuzzFieldBox& box) {
  TObjMaker maker(TObjMaker::CreateNew);
  TComponentSaver(&maker).SaveFields(box, box.Fields());
  TCellHolder cell(maker.DetachTree(true));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(cell.get());
  return std::vector<std::uint8_t>(bytes, bytes + CellSize(cell.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > kMaxCellSize) return 0;
  TCellHolder cell = fuzz::InputAsTreeCell(data, size);
  try {
    CheckCellTreeBlock(cell.get(), CellSize(cell.get()));
  } catch (const std::exception&) {
    return 0;  // the maker is only ever made over checked trees
  }

  TObjMaker maker(TObjMaker::CreateOn, CopyCell(cell.get()), true);
  TFuzzFieldBox box;
  bool loaded = true;
  try {
    TComponentSaver(&maker).LoadFields(box, box.Fields());
  } catch (const std::exception&) {
    loaded = false;
  }
  if (loaded) {
    const std::vector<std::uint8_t> first = FuzzFieldSaved(box);
    TObjMaker again(TObjMaker::CreateOn,
                    CopyCell(reinterpret_cast<PConstCell>(first.data())), true);
    TFuzzFieldBox second;
    TComponentSaver(&again).LoadFields(second, second.Fields());
    if (FuzzFieldSaved(second) != first) std::abort();
  }

  TKRReportPanel panel;
  FuzzFieldTry([&] { panel.LoadFromMaker(maker); });
  FuzzFieldTry([&] {
    TObjMaker out(TObjMaker::CreateNew);
    panel.SaveToMaker(out);
  });
  return 0;
}
