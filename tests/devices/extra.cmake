# The devices' tests drive the fiscal register emulator through its library.
kr_test_paths(kFrDriverLibrary "$<TARGET_FILE:krfrdrv>")
foreach(exe ${exes})
  add_dependencies(${exe} krfrdrv)
endforeach()
