# The server program runs without a screen, run as a test:
#   cmake -DPROGRAM=<korvalenta-server> -DREADELF=<readelf> -P check_server_libraries.cmake
# Fails when the program needs a library of the screen: windows and input (SDL2, X11, xcb,
# Wayland), drawing and text (cairo, pango, fontconfig, freetype, harfbuzz, pixman), pictures
# (libpng, libjpeg), OpenGL, sound (PulseAudio, ALSA, PipeWire) or cameras. Both what the
# program's own dynamic section names (what its link brought in) and what the loader brings in
# through the libraries it names (ldd) are checked, and each offender is reported with the way
# it came.
cmake_minimum_required(VERSION 3.25)
if(NOT PROGRAM OR NOT READELF)
  message(FATAL_ERROR "usage: cmake -DPROGRAM=<program> -DREADELF=<readelf> -P <this file>")
endif()
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "${PROGRAM}: no such program")
endif()

# The library's name without "lib" and the version: libSDL2-2.0.so.0 -> SDL2-2.0.
set(refused "^(SDL.*|X11.*|X[a-z].*|xcb.*|xkbcommon.*|wayland-.*|decor-.*|cairo.*|pango.*|fontconfig|freetype|harfbuzz.*|pixman-.*|fribidi|png.*|jpeg|turbojpeg|tiff|webp.*|gdk.*|gtk.*|GL.*|EGL|OpenGL|drm|gbm|vulkan|pulse.*|asound|pipewire-.*|jack|sndio|samplerate|sndfile|v4l.*)$")

function(kr_library_name out file)
  string(REGEX REPLACE ".*/" "" base "${file}")
  string(REGEX REPLACE "^lib" "" base "${base}")
  string(REGEX REPLACE "\\.so.*$" "" base "${base}")
  set(${out} "${base}" PARENT_SCOPE)
endfunction()

set(faults "")

# What the link put into the program: its DT_NEEDED entries.
execute_process(COMMAND ${READELF} --dynamic --wide ${PROGRAM}
                OUTPUT_VARIABLE dynamic ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${PROGRAM}: ${errors}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${dynamic}")
set(needed "")
foreach(entry ${entries})
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" library "${entry}")
  list(APPEND needed ${library})
  kr_library_name(name ${library})
  if(name MATCHES "${refused}")
    string(APPEND faults "  ${library}: named by the program itself (its link)\n")
  endif()
endforeach()
# A parse that found nothing would let anything through: every program needs the C library.
if(NOT "libc.so.6" IN_LIST needed)
  message(FATAL_ERROR "no C library among the needed libraries of ${PROGRAM}: '${needed}'")
endif()

# What the loader brings in with them.
execute_process(COMMAND ldd ${PROGRAM}
                OUTPUT_VARIABLE loaded ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ldd failed on ${PROGRAM}: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${loaded}")
set(count 0)
foreach(line ${lines})
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  math(EXPR count "${count} + 1")
  if(line MATCHES "not found")
    string(APPEND faults "  ${line}: not found, so the rest cannot be checked\n")
    continue()
  endif()
  string(REGEX REPLACE " .*" "" library "${line}")
  kr_library_name(name ${library})
  if(name MATCHES "${refused}" AND NOT library IN_LIST needed)
    string(APPEND faults "  ${line}: loaded through another library\n")
  endif()
endforeach()
list(LENGTH needed direct)
if(count LESS direct)
  message(FATAL_ERROR "ldd listed ${count} libraries, fewer than the ${direct} the program names")
endif()

if(faults)
  message(FATAL_ERROR "${PROGRAM} needs libraries of the screen, which a server has none of:\n"
                      "${faults}")
endif()
message(STATUS "${PROGRAM}: ${direct} libraries named, ${count} loaded, none of the screen")
