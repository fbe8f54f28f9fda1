# Reports stand on the scenario designer and through it on every layer below.
target_link_libraries(reporting PUBLIC designer)
