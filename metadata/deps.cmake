target_link_libraries(metadata PUBLIC foundation storage)
