// Takes arbitrary bytes as what the server half sends a client data source: each of the four
// streams (a selection, a group answer, a script value, a string tree) read on its own, and the
// server's commands 3, 14 and 21 handed to a client data source, whose report row and the values
// of whose rows are then read.
// Each must end in a clean error or in state that writes and reads again; counts and lengths
// from the bytes must never allocate beyond the data.
//
// Input: byte 0 chooses the road, byte 1 the field's cell kind for a command; the rest is the
// payload.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "datasources/base/cell_streams.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/datasources_module.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/protocol/ds_streams.h"
#include "foundation/cells/obj_maker.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "script/core/script_values.h"
#include "support/engine_fixture.h"

using namespace kr;

namespace {

struct TClientFuzzSetting {
  TClientFuzzSetting() : Services(test::ComposeEngineUpTo(DataSourcesModule())) {
    // Command 14 shows its text in the notice window.
    plat::UseTestFont(true);
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{320, 240}),
                                   std::make_unique<plat::TManualClock>(1000));
  }
  plat::TScopedEngineServices Services;
};

TClientFuzzSetting& Setting() {
  static TClientFuzzSetting* setting = new TClientFuzzSetting;  // lives for the process
  return *setting;
}

TCellHolder RawPayload(const std::uint8_t* data, std::size_t size) {
  if (size + 4 > kMaxCellSize) return nullptr;
  return TCellHolder(MakeCell(kCellNone, data, size));
}

// What was read writes and reads back.
void Rewrite(TDSSelection& selection) {
  TCellWriteStream out;
  WriteSelection(out, selection);
  TCellHolder cell(out.TakeCell());
  TCellReadStream in(cell.get());
  TDSSelection again;
  ReadSelection(in, false)->TakeInto(again);
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Setting();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Setting();
  const std::uint8_t road = data[0] % 7;
  const std::uint8_t kind = data[1];
  TCellHolder payload = RawPayload(data + 2, size - 2);
  if (!payload) return 0;
  try {
    switch (road) {
      case 0: {  // one selection, taken over a previous page (kept rows of a scroll map)
        TCellReadStream in(payload.get());
        std::unique_ptr<TDSSelectionImage> image = ReadSelection(in, false);
        TDSSelection previous;
        previous.SetRowCount(3);
        for (int i = 0; i < 3; ++i) previous.GetRow(i);
        image->TakeInto(previous);
        Rewrite(previous);
        break;
      }
      case 1: {  // a group answer
        TDSGroupAnswer answer = ReadGroupAnswer(payload.get());
        for (TDSGroupAnswerItem& item : answer.Items) {
          TDSSelection target;
          item.Image->TakeInto(target);
          Rewrite(target);
        }
        break;
      }
      case 2: {  // a script value
        TValueRef value(CellToScriptValue(payload.get()));
        TCellHolder again(ScriptValueToCell(value.Get()));
        TValueRef back(CellToScriptValue(again.get()));
        break;
      }
      case 3: {  // a string tree
        TStrTreeRead reader;
        reader.SetCell(payload.release());
        for (int guard = 0; guard < 1 << 20; ++guard) {
          if (reader.ReadNext() == TStrTreeRead::stEof) break;
        }
        break;
      }
      default: {  // commands 3, 14 and 21 to a client data source
        static const int commands[] = {dsc::Selection, dsc::ServerError, dsc::ReportRow};
        const int command = commands[road - 4];
        TClDataSource source;
        // A context whose column is read back out of each row's values tree.
        TAttrSelectionContext context(&source, std::make_unique<TOMAttrAddr>(3, 4, 0));
        TObjMaker request(TObjMaker::CreateNew);
        if (kind & 0x80) {
          // A field of another kind: the command table refuses it.
          request.SetCellAt(1, MakeCell(kind & 0x7F, data + 2, std::min<std::size_t>(size - 2, 64)));
        } else if (command == dsc::ServerError) {
          request.WriteString(1, std::string(reinterpret_cast<const char*>(data + 2),
                                             std::min<std::size_t>(size - 2, 4096)));
        } else if (!(kind & 1) || command != dsc::ReportRow) {
          request.SetCellAt(1, payload.release());
        }
        try {
          source.HandleCommand(command, request, nullptr);
        } catch (const std::exception&) {
        }
        if (command == dsc::ReportRow && source.QueuedReportRows() > 0) source.NextReportRow();
        for (int row = 0; row < source.Selection().GetRowCount(); ++row) {
          TAtomVal holder;
          holder.Atom = TAtomString::CreateStr("");
          try {
            source.ReadRowValue(context, row, holder);
          } catch (const std::exception&) {
          }
        }
        Rewrite(source.Selection());
        break;
      }
    }
  } catch (const std::exception&) {
    // A clean error is a fine answer to bad bytes.
  }
  return 0;
}
