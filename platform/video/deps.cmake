# MJPEG frames decode through the window layer's JPEG reader; frames convert into plain rows.
target_link_libraries(platform_video PUBLIC platform PRIVATE platform_gui)
