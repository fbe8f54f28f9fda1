// Linked into every program of the sanitizer build (the engine's programs, the helper programs,
// the tests and the benchmarks; the tests start the programs, which do not inherit a test
// program's defaults): the options the address sanitizer starts with unless ASAN_OPTIONS says
// otherwise.
//
// intercept_tls_get_addr=0: the leak checker's record of the dynamic thread-local blocks of loaded
// libraries (the window system's and the graphics drivers' among them) can take a block for a
// header of an older C library and hold a bogus range; scanning it at exit crashes the checker
// ("Tracer caught signal 11"), now and then, after every case passed. Those blocks are left out of
// the scan; memory the engine holds is reached from its own roots.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
