// The tests draw text with pango: fontconfig's and pango's caches are left to the process.
#include "support/font_leak_suppressions.h"
