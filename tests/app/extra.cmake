# The logging library, so that tests can read the example's log lines; the client program, which
# the kill test runs on a data folder made from the default one; the stand-in for outside programs
# as the report viewer.
kr_test_paths(kLogLibrary "$<TARGET_FILE:krlog>" kKorvalenta "$<TARGET_FILE:korvalenta>"
              kDefaultDataFolder "${KR_ROOT}/app/default"
              kFakeLauncher "$<TARGET_FILE:fake_launcher>")
foreach(exe ${exes})
  add_dependencies(${exe} krlog korvalenta fake_launcher)
endforeach()
