// Linked into the client program of the sanitizer build: the leak checker's default suppressions.
//
// fontconfig keeps its configuration and font caches until FcFini, which nothing may call while a
// text layout library holds them; the first text measured (the data start's forms stage lays out
// its forms on a screen of its own) makes them, and they are still there when the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
