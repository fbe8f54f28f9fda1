# The charts stand on the reports and through them on the scenario designer and every layer below.
target_link_libraries(charts PUBLIC reporting)
