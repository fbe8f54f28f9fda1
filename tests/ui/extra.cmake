# The control-library tests compare the screen with reference pictures read through cairo.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KR_UI_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
kr_test_paths(kUiGoldenDir "${CMAKE_CURRENT_SOURCE_DIR}/ui/golden")
foreach(exe ${exes})
  target_link_libraries(${exe} PRIVATE PkgConfig::KR_UI_TEST_CAIRO)
endforeach()
