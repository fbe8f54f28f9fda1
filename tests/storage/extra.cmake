# The store crash test's child: a program that works on a store until the test kills it.
add_executable(store_crash_child ${CMAKE_CURRENT_SOURCE_DIR}/storage/store_crash_child.cpp)
target_link_libraries(store_crash_child PRIVATE storage)
target_include_directories(store_crash_child PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/storage)
# The personal service crash test's child: commits through the personal service until killed.
add_executable(personal_crash_child ${CMAKE_CURRENT_SOURCE_DIR}/storage/personal_crash_child.cpp)
target_link_libraries(personal_crash_child PRIVATE storage)

# The logging library, so that tests can read back the store's log lines.
kr_test_paths(
  kStoreCrashChild "$<TARGET_FILE:store_crash_child>"
  kPersonalCrashChild "$<TARGET_FILE:personal_crash_child>"
  kLogLibrary "$<TARGET_FILE:krlog>")
foreach(exe ${exes})
  add_dependencies(${exe} store_crash_child personal_crash_child krlog)
endforeach()
