# The form-save crash test's child: saves a form until the test kills it.
add_executable(form_save_crash_child ${CMAKE_CURRENT_SOURCE_DIR}/components/form_save_crash_child.cpp)
target_include_directories(form_save_crash_child PRIVATE ${KR_ROOT} ${CMAKE_CURRENT_SOURCE_DIR}/components)
target_link_libraries(form_save_crash_child PRIVATE components)

# The logging library, so that tests can read back the lines the form components log; the server
# program, which the tests over TCP start (the ThreadSanitizer program's too).
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>"
              kFormSaveCrashChild "$<TARGET_FILE:form_save_crash_child>"
              kKorvalentaServer "$<TARGET_FILE:korvalenta-server>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog form_save_crash_child korvalenta-server)
endforeach()
