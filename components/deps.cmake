# The form components stand on the data sources and through them on every layer below.
target_link_libraries(components PUBLIC datasources)
