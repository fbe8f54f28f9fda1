target_link_libraries(script PUBLIC functionals data)
# The FILE and DIALOGS units reach the file chooser and the message pump of the window layer.
target_link_libraries(script PUBLIC platform_gui)
