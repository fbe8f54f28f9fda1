target_link_libraries(functionals PUBLIC data metadata)
