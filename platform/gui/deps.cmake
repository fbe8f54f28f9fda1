find_package(PkgConfig REQUIRED)
pkg_check_modules(GUIDEPS REQUIRED IMPORTED_TARGET cairo pangocairo pango fontconfig)
# Public: the canvas and the screen hand cairo surfaces across the library's interface.
target_link_libraries(platform_gui PUBLIC platform PkgConfig::GUIDEPS)
