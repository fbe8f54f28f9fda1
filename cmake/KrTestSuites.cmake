# Run by CTest before it runs the tests (a directory's TEST_INCLUDE_FILES): registers one test per
# gtest suite of a test program, named <folder>/<suite>, that runs the suite's cases in one
# process. A process per case cost more than the cases themselves (the sanitizers' start and leak
# check take a few tenths of a second a process); a suite's cases share a fixture and run
# together anyway when the program is run by hand.
#
# Set by the including file: kr_program (the test program), kr_workdir (its working folder),
# kr_prefix (the folder's name) and kr_list (where the suite names are kept between runs).
if(NOT EXISTS "${kr_program}")
  # Not built: the one test that stands for the program says so when run.
  add_test("${kr_prefix}_NOT_BUILT" "${kr_program}")
  return()
endif()

# The suites are listed again only when the program is newer than the kept list.
if(NOT EXISTS "${kr_list}" OR "${kr_program}" IS_NEWER_THAN "${kr_list}")
  execute_process(COMMAND "${kr_program}" --gtest_list_tests
                  WORKING_DIRECTORY "${kr_workdir}" TIMEOUT 120
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${kr_program} --gtest_list_tests failed (${status}):\n${errors}")
  endif()
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  foreach(line IN LISTS lines)
    # A suite's line starts in the first column and ends with a dot, perhaps followed by a
    # comment naming its type parameter; case lines are indented.
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  string(REPLACE ";" "\n" text "${suites}")
  file(WRITE "${kr_list}" "${text}\n")
endif()

file(STRINGS "${kr_list}" suites)
# Real-window suites that fail when they run side by side (the designer's snapshot list misses a
# snapshot while the product grid's suite runs; the shared state behind it is not found yet): a
# lock keeps them apart. The snapshot suite also misses one beside the other window suites on a
# loaded machine, so it runs alone.
set(kr_apart_suites ProductGridWindowTest UndoWindowTest)
set(kr_alone_suites UndoWindowTest)
foreach(suite IN LISTS suites)
  add_test("${kr_prefix}/${suite}" "${kr_program}" "--gtest_filter=${suite}.*")
  # A suite whose every case skipped (no display, say) counts as skipped, not as passed: the
  # programs end such a run with 77 (tests/skipped_run.cpp). The exit code decides, so a
  # suite whose cases failed is never taken for skipped.
  set_tests_properties("${kr_prefix}/${suite}" PROPERTIES
                       WORKING_DIRECTORY "${kr_workdir}" SKIP_RETURN_CODE 77)
  list(FIND kr_apart_suites "${suite}" kr_apart)
  if(NOT kr_apart EQUAL -1)
    set_tests_properties("${kr_prefix}/${suite}" PROPERTIES RESOURCE_LOCK kr_apart_suites)
  endif()
  list(FIND kr_alone_suites "${suite}" kr_alone)
  if(NOT kr_alone EQUAL -1)
    set_tests_properties("${kr_prefix}/${suite}" PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
