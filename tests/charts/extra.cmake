# The charts' tests compare the screen with reference pictures read through cairo.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KR_CHARTS_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
kr_test_paths(kChartsGoldenDir "${CMAKE_CURRENT_SOURCE_DIR}/charts/golden")
foreach(exe ${exes})
  target_link_libraries(${exe} PRIVATE PkgConfig::KR_CHARTS_TEST_CAIRO)
endforeach()
