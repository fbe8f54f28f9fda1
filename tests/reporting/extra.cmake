# The reports' client tests stand on the scenario designer's and the form components' session
# fixtures, whose headers include each other by bare name; quick print starts the stand-in for
# outside programs.
foreach(exe ${exes})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/designer
                             ${CMAKE_CURRENT_SOURCE_DIR}/components)
endforeach()
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>"
              kFakeLauncher "$<TARGET_FILE:fake_launcher>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog fake_launcher)
endforeach()
