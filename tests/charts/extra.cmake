# The charts' tests compare the screen with reference pictures read through cairo; the Gantt
# tree's tests stand on the form components' session fixture, whose headers include each other
# by bare name and which reads the logging library's lines back.
foreach(exe ${exes})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/components)
endforeach()
find_package(PkgConfig REQUIRED)
pkg_check_modules(KR_CHARTS_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
kr_test_paths(kChartsGoldenDir "${CMAKE_CURRENT_SOURCE_DIR}/charts/golden"
              kLogLibrary "$<TARGET_FILE:krlog>")
foreach(exe ${exes})
  target_link_libraries(${exe} PRIVATE PkgConfig::KR_CHARTS_TEST_CAIRO)
  add_dependencies(${exe} krlog)
endforeach()
