# The object-model interface tests share the control library's test fixtures (tests/ui), which
# include their own helpers by bare name, and draw through cairo like the control-library tests.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KR_RUNTIME_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
# The logging library, so that tests can read back the conversion's log lines.
kr_test_paths(kUiGoldenDir "${CMAKE_CURRENT_SOURCE_DIR}/ui/golden" kLogLibrary "$<TARGET_FILE:krlog>")
foreach(exe ${exes})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui)
  target_link_libraries(${exe} PRIVATE PkgConfig::KR_RUNTIME_TEST_CAIRO)
  add_dependencies(${exe} krlog)
endforeach()
