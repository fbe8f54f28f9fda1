# The form-save crash test's child: saves a form until the test kills it.
add_executable(form_save_crash_child ${CMAKE_CURRENT_SOURCE_DIR}/components/form_save_crash_child.cpp)
target_include_directories(form_save_crash_child PRIVATE ${KR_ROOT} ${CMAKE_CURRENT_SOURCE_DIR}/components)
target_link_libraries(form_save_crash_child PRIVATE components)

# The logging library, so that tests can read back the lines the form components log; the server
# program, which the tests over TCP start (the ThreadSanitizer program's too).
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>"
              kFormSaveCrashChild "$<TARGET_FILE:form_save_crash_child>"
              kKorvalentaServer "$<TARGET_FILE:korvalenta-server>"
              kComponentsGoldenDir "${CMAKE_CURRENT_SOURCE_DIR}/components/golden")
# The grid's picture test compares the screen with a reference picture read through cairo.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KR_COMPONENTS_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
foreach(exe ${exes})
  target_link_libraries(${exe} PRIVATE PkgConfig::KR_COMPONENTS_TEST_CAIRO)
endforeach()
foreach(exe ${exes})
  add_dependencies(${exe} krlog form_save_crash_child korvalenta-server)
endforeach()
