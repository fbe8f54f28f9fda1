# The logging library, so that the error snapshot's tests cut excerpts from files it wrote.
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog)
endforeach()
