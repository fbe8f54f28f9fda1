# The object-model interface tests share the control library's test fixtures (tests/ui), which
# include their own helpers by bare name, and draw through cairo like the control-library tests.
# The logging library, so that tests can read back the log lines of the transport, the conversion
# and the error snapshot; the client and the server program, which tests start, and the default
# data folder that the data start is tried on.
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
              kStepServer "$<TARGET_FILE:step_server>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog korvalenta korvalenta-server step_server)
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui)
  target_link_libraries(${exe} PRIVATE PkgConfig::KR_RUNTIME_TEST_CAIRO)
endforeach()
