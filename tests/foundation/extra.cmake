# The logging and symbol libraries that the system-log and debug-hook tests load, and a program
# beside the logging library (in the one output folder) that writes through the library found in
# its own folder.
add_executable(foundation_sys_log_helper ${CMAKE_CURRENT_SOURCE_DIR}/foundation/sys_log_helper.cpp)
target_link_libraries(foundation_sys_log_helper PRIVATE foundation)
# Process singleton: a program that keeps one instance per name.
add_executable(process_singleton_helper ${CMAKE_CURRENT_SOURCE_DIR}/foundation/process_singleton_helper.cpp)
target_link_libraries(process_singleton_helper PRIVATE foundation)

# Long jobs: the job manager, started by the tests from where it is built.
kr_test_paths(
  kLogLibrary "$<TARGET_FILE:krlog>"
  kSymbolLibrary "$<TARGET_FILE:krsym>"
  kSysLogHelper "$<TARGET_FILE:foundation_sys_log_helper>"
  kZorovidi "$<TARGET_FILE:zorovidi>"
  kSingletonHelper "$<TARGET_FILE:process_singleton_helper>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog krsym foundation_sys_log_helper zorovidi process_singleton_helper)
  # Exported names, so that the exception log names the test's own functions.
  set_target_properties(${exe} PROPERTIES ENABLE_EXPORTS ON)
endforeach()
