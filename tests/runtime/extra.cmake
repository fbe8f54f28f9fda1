# The object-model interface tests share the control library's test fixtures (tests/ui), which
# include their own helpers by bare name, and draw through cairo like the control-library tests.
# The logging library, so that tests can read back the log lines of the transport, the conversion
# and the error snapshot; the client program, which tests start, and the default data folder
# that its data start is tried on.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KR_RUNTIME_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>" kUiGoldenDir "${CMAKE_CURRENT_SOURCE_DIR}/ui/golden"
              kKorvalenta "$<TARGET_FILE:korvalenta>" kDefaultDataFolder "${KR_ROOT}/app/default")
foreach(exe ${exes})
  add_dependencies(${exe} krlog korvalenta)
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui)
  target_link_libraries(${exe} PRIVATE PkgConfig::KR_RUNTIME_TEST_CAIRO)
endforeach()
