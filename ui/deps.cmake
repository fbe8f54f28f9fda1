# The control library paints through the window layer and stores settings through the
# component saver; its installer builds the engine's full record on the script layer's.
target_link_libraries(ui PUBLIC script storage platform_gui)
# The pictures of the "res" image store, built into the program.
include(${KR_ROOT}/cmake/KrEmbed.cmake)
file(GLOB kr_res_images CONFIGURE_DEPENDS ${KR_ROOT}/ui/images/res/*.kri)
list(SORT kr_res_images)
kr_embed_resources(${target} KRIMAGE ${kr_res_images})
# The video-capture control streams from the cameras.
target_link_libraries(ui PUBLIC platform_video)
