# Restricted mode is tested on the form components' grid fixture (a user's list form over a live
# data source), whose headers include each other by bare name; the fixture loads the logging
# library.
foreach(exe ${exes})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/components)
endforeach()
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog)
endforeach()
