# The program that the process tests start as their child.
add_executable(platform_child_helper ${CMAKE_CURRENT_SOURCE_DIR}/platform/child_helper.cpp)
add_dependencies(${exe} platform_child_helper)
target_compile_definitions(${exe} PRIVATE KR_CHILD_HELPER="$<TARGET_FILE:platform_child_helper>")
