# The object-model designer stands on the form components and through them on every layer below.
target_link_libraries(designer_om PUBLIC components)
