# The data sources stand on the application runtime and through it on every layer below.
target_link_libraries(datasources PUBLIC runtime)
