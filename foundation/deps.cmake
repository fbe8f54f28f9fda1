find_package(ZLIB REQUIRED)
target_link_libraries(foundation PUBLIC platform PRIVATE ZLIB::ZLIB)
