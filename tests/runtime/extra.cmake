# The object-model interface tests share the control library's test fixtures (tests/ui), which
# include their own helpers by bare name, and draw through cairo like the control-library tests.
# The logging library, so that tests can read back the log lines of the transport, the conversion
# and the error snapshot; the client and the server program, which tests start, and the default
# data folder that the data start is tried on; for the first-start tests also the remote data
# folder, the repository and this build (start.sh runs in a clone of the one, on the other) and
# screenshots of the real program; the report viewer, linked into the data folders as start.sh
# links it.
# The kill test's server program: the server program with a plug-in that commits in steps.
add_executable(step_server ${CMAKE_CURRENT_SOURCE_DIR}/runtime/step_server.cpp)
target_include_directories(step_server PRIVATE ${KR_ROOT})
target_link_libraries(step_server PRIVATE ${KR_SUBSYSTEMS})
find_package(PkgConfig REQUIRED)
pkg_check_modules(KR_RUNTIME_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>" kUiGoldenDir "${CMAKE_CURRENT_SOURCE_DIR}/ui/golden"
              kRuntimeGoldenDir "${CMAKE_CURRENT_SOURCE_DIR}/runtime/golden"
              kKorvalenta "$<TARGET_FILE:korvalenta>" kDefaultDataFolder "${KR_ROOT}/app/default"
              kKorvalentaServer "$<TARGET_FILE:korvalenta-server>"
              kStepServer "$<TARGET_FILE:step_server>"
              kRemoteDataFolder "${KR_ROOT}/app/remote" kSourceRoot "${KR_ROOT}"
              kBuildDir "${CMAKE_BINARY_DIR}"
              kFirstStartScreens "${CMAKE_CURRENT_SOURCE_DIR}/runtime/first_start"
              kListavo "$<TARGET_FILE:listavo>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog korvalenta korvalenta-server step_server listavo)
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui)
  target_link_libraries(${exe} PRIVATE PkgConfig::KR_RUNTIME_TEST_CAIRO)
  # The programs' module lists (app/engine_modules.h) name the records of the data sources and
  # the form components.
  target_link_libraries(${exe} PRIVATE datasources components korvalenta_example)
endforeach()
# The first-start tests drive the real programs on an X display of their own: the screen is read
# through Xlib and key presses are made through the XTEST extension. Only the whole test program
# has them (the ThreadSanitizer one runs none of these tests).
pkg_check_modules(KR_RUNTIME_TEST_X11 REQUIRED IMPORTED_TARGET x11 xtst)
target_sources(runtime_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/runtime/screen_dialogs.cpp
                                     ${CMAKE_CURRENT_SOURCE_DIR}/runtime/test_display.cpp)
target_link_libraries(runtime_tests PRIVATE PkgConfig::KR_RUNTIME_TEST_X11)
# Its own pixel helpers share their names with those of desktop_screen.h, which the real-window
# tests include: it is compiled on its own.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/runtime/screen_dialogs.cpp
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The script panel's real-window test stands on the scenario designer's fixtures, whose headers
# include the form components' fixtures by bare name.
foreach(exe ${exes})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/components)
endforeach()
