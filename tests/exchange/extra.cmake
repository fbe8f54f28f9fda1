# Restricted mode is tested on the form components' grid fixture (a user's list form over a live
# data source), whose headers include each other by bare name; the fixture loads the logging
# library. The export over TCP starts the server program.
foreach(exe ${exes})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/components)
endforeach()
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>"
              kKorvalentaServer "$<TARGET_FILE:korvalenta-server>"
              kExchangeGoldenDir "${CMAKE_CURRENT_SOURCE_DIR}/exchange/golden")
foreach(exe ${exes})
  add_dependencies(${exe} krlog korvalenta-server)
endforeach()
