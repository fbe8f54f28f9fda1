# The control-library tests compare the screen with reference pictures read through cairo.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KR_UI_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
# The logging library, so that the image tests can read back the image manager's log lines; the
# repository, whose sources the system pictures' test reads for the picture names they ask for;
# the report viewer, which the report tests run on dumped files, with the fake launcher in place
# of the programs it hands the PDF to.
kr_test_paths(kUiGoldenDir "${CMAKE_CURRENT_SOURCE_DIR}/ui/golden" kLogLibrary "$<TARGET_FILE:krlog>"
              kSourceRoot "${KR_ROOT}" kListavo "$<TARGET_FILE:listavo>"
              kFakeLauncher "$<TARGET_FILE:fake_launcher>")
foreach(exe ${exes})
  target_link_libraries(${exe} PRIVATE PkgConfig::KR_UI_TEST_CAIRO)
  add_dependencies(${exe} krlog listavo fake_launcher)
endforeach()
