# The application runtime stands on the control library (design actions, the message loop of the
# window layer) and through it on every layer below.
target_link_libraries(runtime PUBLIC ui)
