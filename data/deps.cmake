target_link_libraries(data PUBLIC storage metadata)
