# The designer's fixtures stand on the object-model fixtures (runtime/omui/) and the controls'
# form fixture (ui/controls/), included by their paths under these folders.
foreach(exe ${exes})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui
                                            ${CMAKE_CURRENT_SOURCE_DIR}/runtime)
endforeach()
# The logging library, so that tests can read back the lines the designer logs; the report
# viewer, linked into the road's data folder as start.sh links it.
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>"
              kOmChangeCrashChild "$<TARGET_FILE:om_change_crash_child>"
              kKorvalenta "$<TARGET_FILE:korvalenta>" kDefaultDataFolder "${KR_ROOT}/app/default"
              kListavo "$<TARGET_FILE:listavo>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog listavo)
endforeach()
# The real-window test of the forms of a class stands on the form components' session fixture,
# whose headers include each other by bare name.
foreach(exe ${exes})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/components)
endforeach()
# The object-model change crash test's child: a designer's local start whose model is changed
# through the dialogs while values are recalculated, until the test kills it.
add_executable(om_change_crash_child
               ${CMAKE_CURRENT_SOURCE_DIR}/designer_om/om_change_crash_child.cpp)
target_include_directories(om_change_crash_child PRIVATE ${KR_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(om_change_crash_child PRIVATE designer_om)
foreach(exe ${exes})
  add_dependencies(${exe} om_change_crash_child)
endforeach()
# The object-model road starts from a data folder that the program's designer data start makes.
foreach(exe ${exes})
  add_dependencies(${exe} korvalenta)
endforeach()
