# The logging library, so that tests can read back the data sources' log lines.
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog)
endforeach()
