// The real-window tests measure the program's captions with the machine's fonts: fontconfig's
// and pango's caches are left to the process.
#include "support/font_leak_suppressions.h"
