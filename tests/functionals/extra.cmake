# The logging library, so that tests can read back the functionals' log lines.
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog)
endforeach()
# The data tests' fixtures (the data starter's folder, the transaction engine's parts) include
# one another by bare name.
foreach(exe ${exes})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/data)
endforeach()
