# The logging library, so that tests can read back the functionals' log lines, and the name
# declension library, loaded and unloaded by the declension tests.
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>" kPadegLibrary "$<TARGET_FILE:krpadeg>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog krpadeg)
endforeach()
# The data tests' fixtures (the data starter's folder, the transaction engine's parts) include
# one another by bare name.
foreach(exe ${exes})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/data)
endforeach()
