// The configuration of a data starter's base folder for tests and fuzz targets: the metadata,
// blob, store, update and form folders inside the base folder, and the service's tables kept
// small. Free of the test framework, so that a fuzz target can start a data folder too.
#pragma once

#include <string>

namespace kr::test {

// The text of "config.ini" for the base folder `root`, then `extra` (whole sections of their
// own; a "[scenario]" or "[SESSION]" section there replaces the default one).
inline std::string DataStarterConfigText(const std::string& root, const std::string& extra) {
  return "[meta]\npath=" + root + "/meta\nServerUpdatePath=" + root +
         "/Client/Update/meta\n"
         "[blobs]\npath=" + root + "/blobs\n"
         "[standart_store]\nworkpath=" + root + "/krs/WorkArea\n"
         "clastersbybank=24\npointslimit=0\n"
         "[common]\nRollBackPointFrequency=0\n"
         "[object_service]\nCellTryPause=1\n"
         "[CACHE]\nCH_SIZE=65536\nCH_STATICOBJMAXSIZE=8192\n" +
         // The form stores of sessions stay inside the folder.
         (extra.find("[scenario]") == std::string::npos ? "[scenario]\npath=" + root + "/scenario\n"
                                                        : std::string()) +
         extra +
         (extra.find("[SESSION]") == std::string::npos
              ? std::string("[SESSION]\nWAIT_GETOBJECT=100\nWAIT_OPENSESSION=100\n"
                            "WAIT_CLOSETS=20\nSES_CATABLESIZE=64\nSES_SESSIONCOUNT=5\n")
              : std::string());
}

}  // namespace kr::test
