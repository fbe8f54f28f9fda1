# The scenario designer's fixtures stand on the form components' session fixture, whose headers
# include each other by bare name; the shape tests compare pictures read through cairo.
foreach(exe ${exes})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/components)
endforeach()
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>"
              kDesignerGoldenDir "${CMAKE_CURRENT_SOURCE_DIR}/designer/golden")
find_package(PkgConfig REQUIRED)
pkg_check_modules(KR_DESIGNER_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
foreach(exe ${exes})
  target_link_libraries(${exe} PRIVATE PkgConfig::KR_DESIGNER_TEST_CAIRO)
  add_dependencies(${exe} krlog)
endforeach()
