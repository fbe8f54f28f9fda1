# The control library paints through the window layer and stores settings through the
# component saver; its installer builds the engine's full record on the script layer's.
target_link_libraries(ui PUBLIC script storage platform_gui)
# The pictures of the "res" image store and the built-in system pictures of the "sys" store,
# built into the program: our own drawings and the icons that ui/images/system_pictures.txt names.
include(${KR_ROOT}/cmake/KrEmbed.cmake)
kr_embed_resources(${target} KRIMAGE ${KR_ROOT}/ui/images/res KRSYSIMAGE ${KR_ROOT}/ui/images/sys
                   TABLE KRSYSIMAGE ${KR_ROOT}/ui/images/system_pictures.txt)
# The video-capture control streams from the cameras.
target_link_libraries(ui PUBLIC platform_video)
