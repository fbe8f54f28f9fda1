# The logging library, so that tests can read back the functionals' log lines, and the name
# declension library, loaded and unloaded by the declension tests.
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>" kPadegLibrary "$<TARGET_FILE:krpadeg>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog krpadeg)
endforeach()
