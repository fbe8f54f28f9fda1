# The logging library, so that tests can read back the log lines of failing scripts; the cash
# device's driver, which the CPMORION tests start.
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>" kCpmOrionDriver "$<TARGET_FILE:cpmoriondrv>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog cpmoriondrv)
endforeach()
