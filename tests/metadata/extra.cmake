# The logging library, so that tests can read back the metadata's log lines.
add_dependencies(${exe} krlog)
target_compile_definitions(${exe} PRIVATE KR_LOG_LIBRARY="$<TARGET_FILE:krlog>")
