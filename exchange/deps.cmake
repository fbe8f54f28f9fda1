# The data exchange stands on the reports and through them on every layer below.
target_link_libraries(exchange PUBLIC reporting)
