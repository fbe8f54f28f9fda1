# The control library paints through the window layer and stores settings through the
# component saver; its installer builds the engine's full record on the script layer's.
target_link_libraries(ui PUBLIC script storage platform_gui)
