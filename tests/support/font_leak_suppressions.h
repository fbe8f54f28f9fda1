// Fontconfig and pango keep caches for the life of the process that the leak checker would
// report when a test has drawn text with the machine's fonts; they are not ours to free.
// Defines the leak checker's hook: include this header from one source file of a test program.
#pragma once

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libcairo.so\n";
}
