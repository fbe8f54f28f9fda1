# The application runtime stands on the control library (design actions, the message loop of the
# window layer) and through it on every layer below.
target_link_libraries(runtime PUBLIC ui)

# The challenge login's HMAC-SHA256 and random challenge (nettle).
find_package(PkgConfig REQUIRED)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
target_link_libraries(runtime PRIVATE PkgConfig::NETTLE)
