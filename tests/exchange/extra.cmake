# Restricted mode is tested on the form components' grid fixture (a user's list form over a live
# data source), whose headers include each other by bare name; the fixture loads the logging
# library. The export over TCP starts the server program; the documents open their working copies
# with the stand-in for outside programs.
foreach(exe ${exes})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/components)
endforeach()
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>"
              kKorvalentaServer "$<TARGET_FILE:korvalenta-server>"
              kFakeLauncher "$<TARGET_FILE:fake_launcher>"
              kExchangeGoldenDir "${CMAKE_CURRENT_SOURCE_DIR}/exchange/golden")
foreach(exe ${exes})
  add_dependencies(${exe} krlog korvalenta-server fake_launcher)
endforeach()
