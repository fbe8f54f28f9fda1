# The data crash test's child: opens a data folder through a transaction engine and writes until
# the test kills it.
add_executable(data_crash_child ${CMAKE_CURRENT_SOURCE_DIR}/data/data_crash_child.cpp)
target_link_libraries(data_crash_child PRIVATE data)
target_include_directories(data_crash_child PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/data)

# The logging library, so that tests can read back what the data layer writes to its channels.
kr_test_paths(
  kDataCrashChild "$<TARGET_FILE:data_crash_child>"
  kLogLibrary "$<TARGET_FILE:krlog>")
foreach(exe ${exes})
  add_dependencies(${exe} data_crash_child krlog)
endforeach()
