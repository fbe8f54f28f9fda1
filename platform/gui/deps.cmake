find_package(PkgConfig REQUIRED)
pkg_check_modules(GUIDEPS REQUIRED IMPORTED_TARGET cairo pangocairo pango fontconfig)
# Public: the canvas and the screen hand cairo surfaces across the library's interface.
target_link_libraries(platform_gui PUBLIC platform PkgConfig::GUIDEPS)
# The program's real window (the SDL2 back end); nothing of SDL crosses the library's interface.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(platform_gui PRIVATE PkgConfig::SDL2)
# Picture files: PNG over libpng, JPEG over libjpeg (neither crosses the library's interface).
pkg_check_modules(PICTUREDEPS REQUIRED IMPORTED_TARGET libpng libjpeg)
target_link_libraries(platform_gui PRIVATE PkgConfig::PICTUREDEPS)
