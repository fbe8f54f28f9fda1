target_link_libraries(script PUBLIC functionals data)
