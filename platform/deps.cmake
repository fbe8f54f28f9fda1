find_package(Threads REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
target_link_libraries(platform PUBLIC Threads::Threads PRIVATE ICU::uc ICU::i18n)
