# The scenario designer stands on the object-model designer and through it on every layer below.
target_link_libraries(designer PUBLIC designer_om)
