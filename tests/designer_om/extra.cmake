# The designer's fixtures stand on the object-model fixtures (runtime/omui/) and the controls'
# form fixture (ui/controls/), included by their paths under these folders.
foreach(exe ${exes})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui
                                            ${CMAKE_CURRENT_SOURCE_DIR}/runtime)
endforeach()
# The logging library, so that tests can read back the lines the designer logs.
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog)
endforeach()
