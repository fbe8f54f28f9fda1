# The scenario designer's fixtures stand on the form components' session fixture, whose headers
# include each other by bare name; the shape tests compare pictures read through cairo.
foreach(exe ${exes})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/components)
endforeach()
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>"
              kDesignerGoldenDir "${CMAKE_CURRENT_SOURCE_DIR}/designer/golden"
              kGroupCopyCrashChild "$<TARGET_FILE:group_copy_crash_child>")
find_package(PkgConfig REQUIRED)
pkg_check_modules(KR_DESIGNER_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
foreach(exe ${exes})
  target_link_libraries(${exe} PRIVATE PkgConfig::KR_DESIGNER_TEST_CAIRO)
  add_dependencies(${exe} krlog)
endforeach()
# The group copy crash test's child: copies forms into an external configuration and packs its
# store until the test kills it; it stands on the object-model tests' small model.
add_executable(group_copy_crash_child
               ${CMAKE_CURRENT_SOURCE_DIR}/designer/group_copy_crash_child.cpp)
target_include_directories(group_copy_crash_child PRIVATE ${KR_ROOT} ${CMAKE_CURRENT_SOURCE_DIR}
                           ${CMAKE_CURRENT_SOURCE_DIR}/designer
                           ${CMAKE_CURRENT_SOURCE_DIR}/runtime/omui)
target_link_libraries(group_copy_crash_child PRIVATE designer)
foreach(exe ${exes})
  add_dependencies(${exe} group_copy_crash_child)
endforeach()
