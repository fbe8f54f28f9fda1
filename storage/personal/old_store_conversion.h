// Moves the data of the personal object service (the unitary data file and journal under
// "sdb") into the standard store under "krs", once: the data starter calls it inside a long job
// when [object_service] ConvertPersonalToKRS2007 is set.
//
//   <base>/sdb/SDataStore.krb        old data file (Objs.dat, Lists.dat beside it)
//   <base>/sdb/STransactStore.krt    old journal, unless the parameters' TransactionsFile names one
//   <base>/krs/WorkArea, RollBack, RollBack2
//                                    the new standard store
//
// Nothing is ever thrown away without a copy: a "krs" folder that already holds files is moved
// aside (renamed with the date and time) before the new store is made, and the old files are
// deleted only after the new store was shut down and closed without error, the journal only
// when the new store or the data hold everything in it.
#pragma once

#include <string_view>

#include "storage/service/object_service.h"

namespace kr {

// Options of ConvertPersonalStore (a bit set).
inline constexpr int kConvertSkipJournal = 1;  // the journal is not carried over
inline constexpr int kConvertDeleteOld = 2;    // the old journal and data file are deleted

// Converts the personal store of the base folder; see the top of this file.
void ConvertPersonalStore(const TObjServParams& serviceParams, int options);
// The same for the files under another base folder.
void ConvertPersonalStoreIn(std::string_view baseFolder, const TObjServParams& serviceParams,
                            int options);

}  // namespace kr
