# The control library paints through the window layer and stores settings through the
# component saver.
target_link_libraries(ui PUBLIC storage platform_gui)
