# The store crash test's child: a program that works on a store until the test kills it.
add_executable(store_crash_child ${CMAKE_CURRENT_SOURCE_DIR}/storage/store_crash_child.cpp)
target_link_libraries(store_crash_child PRIVATE storage)
target_include_directories(store_crash_child PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/storage)
add_dependencies(${exe} store_crash_child)
target_compile_definitions(${exe} PRIVATE KR_STORE_CRASH_CHILD="$<TARGET_FILE:store_crash_child>")

# The personal service crash test's child: commits through the personal service until killed.
add_executable(personal_crash_child ${CMAKE_CURRENT_SOURCE_DIR}/storage/personal_crash_child.cpp)
target_link_libraries(personal_crash_child PRIVATE storage)
add_dependencies(${exe} personal_crash_child)
target_compile_definitions(${exe} PRIVATE
  KR_PERSONAL_CRASH_CHILD="$<TARGET_FILE:personal_crash_child>")
# The logging library, so that tests can read back the store's log lines.
add_dependencies(${exe} krlog)
target_compile_definitions(${exe} PRIVATE KR_LOG_LIBRARY="$<TARGET_FILE:krlog>")
