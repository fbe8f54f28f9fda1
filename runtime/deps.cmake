# The application runtime stands on the control library (design actions, the message loop of the
# window layer) and through it on every layer below.
target_link_libraries(runtime PUBLIC ui)

# The challenge login's HMAC-SHA256 and random challenge (nettle).
find_package(PkgConfig REQUIRED)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
target_link_libraries(runtime PRIVATE PkgConfig::NETTLE)

# The server program takes from this library only the object files it uses, and none of those may
# stand on the window layer (CONTRIBUTING.md, "Code the server shares"): the client's parts are
# files of their own. A unity build would merge files of both sides into one object, so this
# library is built file by file.
set_target_properties(runtime PROPERTIES UNITY_BUILD OFF)
