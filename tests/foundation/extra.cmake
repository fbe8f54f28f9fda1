# The logging library that the system-log and debug-hook tests load, and a program beside it
# that writes through the library found in its own folder.
add_executable(foundation_sys_log_helper ${CMAKE_CURRENT_SOURCE_DIR}/foundation/sys_log_helper.cpp)
target_link_libraries(foundation_sys_log_helper PRIVATE foundation)
set_target_properties(foundation_sys_log_helper PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:krlog>)
add_dependencies(${exe} krlog foundation_sys_log_helper)
target_compile_definitions(${exe} PRIVATE
  KR_LOG_LIBRARY="$<TARGET_FILE:krlog>"
  KR_SYS_LOG_HELPER="$<TARGET_FILE:foundation_sys_log_helper>")
# Exported names, so that the exception log names the test's own functions.
set_target_properties(${exe} PROPERTIES ENABLE_EXPORTS ON)

# Long jobs: the job manager, started by the tests from where it is built.
add_dependencies(${exe} zorovidi)
target_compile_definitions(${exe} PRIVATE KR_TEST_ZOROVIDI="$<TARGET_FILE:zorovidi>")
# Process singleton: a program that keeps one instance per name.
add_executable(process_singleton_helper ${CMAKE_CURRENT_SOURCE_DIR}/foundation/process_singleton_helper.cpp)
target_link_libraries(process_singleton_helper PRIVATE foundation)
add_dependencies(${exe} process_singleton_helper)
target_compile_definitions(${exe} PRIVATE
  KR_TEST_SINGLETON_HELPER="$<TARGET_FILE:process_singleton_helper>")
