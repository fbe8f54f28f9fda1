// A folder scan with a cap on the entries it reads, for lists shown to a user (the file
// choosers): a folder of any size is not read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/folder.h"

namespace kr::plat {

// As ScanFolder, but reads at most `limit` matching entries, in the order the system lists them
// (then sorted as ScanFolder sorts); `more` tells whether the folder holds further ones.
std::vector<TSearchRec> ScanFolderUpTo(std::string_view pathMask, uint32_t attr, size_t limit,
                                       bool& more);

}  // namespace kr::plat
