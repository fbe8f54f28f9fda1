# The logging library, so that tests can read back the data sources' log lines; the server
# program, which the kill test starts and kills (the ThreadSanitizer program runs no test of it).
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>" kKorvalentaServer "$<TARGET_FILE:korvalenta-server>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog)
endforeach()
add_dependencies(datasources_tests korvalenta-server)
