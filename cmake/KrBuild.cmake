# Shared build rules: compile flags, sanitizers and the one-library-per-folder layout.

# Engine text is code page 1251: every narrow literal is turned into 1251 bytes at compile time.
# Clang accepts only UTF-8 as the execution charset, so the clang-only fuzz build leaves the
# literals in UTF-8; the fuzz targets exercise readers of bytes, not the texts of messages.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-finput-charset=UTF-8 -fexec-charset=CP1251)
endif()
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(KR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KR_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(KR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KR_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

set(KR_SUBSYSTEMS "" CACHE INTERNAL "")

# kr_add_subsystem(folder [target]): one static library from the folder's *.cpp files, named
# after the folder unless a target name is given. Headers are included as "folder/name.h" from
# the repository root; link dependencies go in the folder's deps.cmake (variable `target`).
function(kr_add_subsystem folder)
  set(target ${folder})
  if(ARGC GREATER 1)
    set(target ${ARGV1})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/deps.cmake)
    include(${CMAKE_SOURCE_DIR}/${folder}/deps.cmake)
  endif()
  set(KR_SUBSYSTEMS ${KR_SUBSYSTEMS} ${target} CACHE INTERNAL "")
endfunction()
