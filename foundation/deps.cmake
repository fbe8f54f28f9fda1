find_package(ZLIB REQUIRED)
target_link_libraries(foundation PUBLIC platform PRIVATE ZLIB::ZLIB)
# The raise entry declares __cxa_throw as the compiler does at a throw; in a batch with a file that
# includes <cxxabi.h> clang refuses the second declaration, so it is compiled on its own.
set_source_files_properties(${KR_ROOT}/foundation/jobs/debug_hooks_throw.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
