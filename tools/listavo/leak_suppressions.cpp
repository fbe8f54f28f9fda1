// Linked into the viewer of the sanitizer build: the leak checker's default suppressions.
//
// fontconfig keeps its configuration and font caches until FcFini, which nothing may call while
// the text layout library holds them; they are still there when the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// The list of suppressions used is not printed: the viewer's errors are one line.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
