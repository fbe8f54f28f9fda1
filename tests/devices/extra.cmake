# The devices' tests drive the fiscal register emulator through its library, and the device
# access server in process (its library) and as the program.
kr_test_paths(kFrDriverLibrary "$<TARGET_FILE:krfrdrv>"
              kDeviceServerProgram "$<TARGET_FILE:krdevserver>")
foreach(exe ${exes})
  add_dependencies(${exe} krfrdrv krdevserver)
  target_link_libraries(${exe} PRIVATE devserver_core)
endforeach()
