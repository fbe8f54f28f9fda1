# The logging library, so that tests can read back what the data layer writes to its channels.
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog)
endforeach()
