# The window-layer tests paint with cairo directly and compare with reference pictures.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KR_GUI_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
kr_test_paths(kGuiGoldenDir "${CMAKE_CURRENT_SOURCE_DIR}/platform_gui/golden")
foreach(exe ${exes})
  target_link_libraries(${exe} PRIVATE PkgConfig::KR_GUI_TEST_CAIRO)
endforeach()
# The picture file tests make PNG files by hand (zlib) and JPEG files of other colour spaces.
find_package(ZLIB REQUIRED)
pkg_check_modules(KR_GUI_TEST_JPEG REQUIRED IMPORTED_TARGET libjpeg)
foreach(exe ${exes})
  target_link_libraries(${exe} PRIVATE ZLIB::ZLIB PkgConfig::KR_GUI_TEST_JPEG)
endforeach()
