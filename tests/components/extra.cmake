# The logging library, so that tests can read back the lines the form components log.
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog)
endforeach()
