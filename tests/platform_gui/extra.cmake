# The window-layer tests paint with cairo directly.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KR_GUI_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(${exe} PRIVATE PkgConfig::KR_GUI_TEST_CAIRO)
target_compile_definitions(${exe} PRIVATE KR_GUI_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/platform_gui/golden")
