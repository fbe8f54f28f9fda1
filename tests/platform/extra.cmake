# The program that the process tests start as their child, and the stand-in for outside programs.
add_executable(platform_child_helper ${CMAKE_CURRENT_SOURCE_DIR}/platform/child_helper.cpp)
kr_test_paths(kChildHelper "$<TARGET_FILE:platform_child_helper>"
              kFakeLauncher "$<TARGET_FILE:fake_launcher>")
foreach(exe ${exes})
  add_dependencies(${exe} platform_child_helper fake_launcher)
endforeach()
