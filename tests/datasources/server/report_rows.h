// Records the report rows a server half posts to its client half as "<side> <object id>", and
// its end mark as "<side> end": a handler for the client end of a transport pair.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datasources/base/cell_streams.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/protocol/ds_streams.h"
#include "foundation/cells/obj_maker.h"

namespace kr::test {

inline auto ReportRowRecorder(std::vector<std::string>& rows, std::string side) {
  return [&rows, side](void*, int command, TObjMaker& request, TObjMaker*) {
    if (command != dsc::ReportRow) return;
    PConstCell cell = request.CellAt(1);
    if (!cell) {
      rows.push_back(side + " end");
      return;
    }
    TCellReadStream stream(cell);
    std::unique_ptr<TDSSelectionImage> image = ReadSelection(stream, true);
    EXPECT_EQ(image->Selection().Serial, 0u) << "a report row is no numbered selection";
    rows.push_back(side + " " +
                   std::to_string(image->Selection().GetRow(0)->Object().Addr->ObjectID()));
  };
}

}  // namespace kr::test
