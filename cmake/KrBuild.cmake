# Shared build rules: compile flags, sanitizers and the one-library-per-folder layout.

# Engine text is code page 1251: every narrow literal is turned into 1251 bytes at compile time.
# Clang accepts only UTF-8 as the execution charset, so the clang-only fuzz build leaves the
# literals in UTF-8; the fuzz targets exercise readers of bytes, not the texts of messages.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-finput-charset=UTF-8 -fexec-charset=CP1251)
endif()
# The repository's root, wherever the build starts: the project may be pulled into another one
# with add_subdirectory, so nothing here assumes that it is CMAKE_SOURCE_DIR.
get_filename_component(KR_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
# __FILE__ (the tests' failure messages) names sources relative to the repository root: the
# compiler cache then serves a fresh clone in another folder the test objects the work tree made.
add_compile_options(-fmacro-prefix-map=${KR_ROOT}/=)
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(KR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Programs at fixed addresses: a position-independent sanitizer program spends most of its start
  # applying the millions of relocations of its data, and CTest starts a program for every test.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
if(KR_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# The sanitizer builds (CI's) are compiled at -O1 with line tables only, engine and tests alike:
# that roughly halves their compile time against -O2 with full debug information, and the
# sanitizers' reports still name functions, files and lines.
if(KR_SANITIZE OR KR_TSAN)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-O1> $<$<NOT:$<CONFIG:Debug>>:-g1>)
endif()

# KR_LINKER=lld (or mold, gold): links with that linker instead of the compiler's default (ld.bfd);
# lld links the large sanitizer programs several times faster.
set(KR_LINKER "" CACHE STRING "Linker for -fuse-ld=, e.g. lld; empty for the compiler's default")
if(KR_LINKER)
  add_link_options(-fuse-ld=${KR_LINKER})
endif()
if(KR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KR_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # A project that pulls this one in without a build type would compile the targets at clang's
  # -O0, several times slower than -O1 (the top project defaults to RelWithDebInfo); line tables
  # keep the sanitizers' reports naming files and lines.
  if(NOT CMAKE_BUILD_TYPE)
    add_compile_options(-O1 -gline-tables-only)
  endif()
endif()

# One folder for every program and shared library of the build: the engine loads or starts its
# helpers by name from the folder of the running program (liblog.so, zorovidi), so the programs,
# test programs and benchmarks run from the build find them there without copying. Static
# libraries stay in their own folders. PROJECT_BINARY_DIR: the folder of this project's build,
# also when another project pulls it in with add_subdirectory.
set(KR_OUTPUT_DIR ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${KR_OUTPUT_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${KR_OUTPUT_DIR})

set(KR_SUBSYSTEMS "" CACHE INTERNAL "")
set(KR_SUBSYSTEM_DIRS "" CACHE INTERNAL "")

# kr_add_subsystem(folder [target]): one static library from the *.cpp files of the folder and its
# sub-folders, named after the folder unless a target name is given. A sub-folder that is a
# subsystem of its own (platform/gui) stays out. Headers are included as "folder/sub/name.h" from
# the repository root; link dependencies go in the folder's deps.cmake (variable `target`).
# kr_unity_groups(prefix source...): for a target in UNITY_BUILD_MODE GROUP, puts the sources into
# unity groups <prefix>_0, <prefix>_1, ... of at most CMAKE_UNITY_BUILD_BATCH_SIZE files (16 when
# unset or 0), of even sizes, in the order given.
function(kr_unity_groups prefix)
  set(limit 16)
  if(CMAKE_UNITY_BUILD_BATCH_SIZE)
    set(limit ${CMAKE_UNITY_BUILD_BATCH_SIZE})
  endif()
  list(LENGTH ARGN count)
  if(count EQUAL 0)
    return()
  endif()
  math(EXPR groups "(${count} + ${limit} - 1) / ${limit}")
  set(index 0)
  foreach(source ${ARGN})
    math(EXPR group "${index} * ${groups} / ${count}")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${prefix}_${group})
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

function(kr_add_subsystem folder)
  set(target ${folder})
  if(ARGC GREATER 1)
    set(target ${ARGV1})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${KR_ROOT}/${folder}/*.cpp)
  foreach(other ${KR_SUBSYSTEM_DIRS})
    list(FILTER sources EXCLUDE REGEX "^${KR_ROOT}/${other}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${KR_ROOT})
  if(EXISTS ${KR_ROOT}/${folder}/deps.cmake)
    include(${KR_ROOT}/${folder}/deps.cmake)
  endif()
  set(KR_SUBSYSTEMS ${KR_SUBSYSTEMS} ${target} CACHE INTERNAL "")
  set(KR_SUBSYSTEM_DIRS ${KR_SUBSYSTEM_DIRS} ${folder} CACHE INTERNAL "")
endfunction()
