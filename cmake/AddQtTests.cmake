# Read by ctest before the tests run: each test function of a Qt Test binary becomes a test of its
# own, named PREFIX.function and run offscreen, so `ctest -N` lists it and `ctest -R` picks it. A
# binary that cannot list its functions is run whole, so that its failure shows.
#   CMAKE_EXE  the cmake that runs it under a pinned environment
#   EXE        the test binary
#   PREFIX     the tests' common name
execute_process(COMMAND "${CMAKE_EXE}" -E env QT_QPA_PLATFORM=offscreen "${EXE}" -functions
    OUTPUT_VARIABLE listed RESULT_VARIABLE status ERROR_QUIET)
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listed}")
if(NOT status EQUAL 0 OR NOT functions)
    add_test("${PREFIX}" "${EXE}")
    set_tests_properties("${PREFIX}" PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    return()
endif()
foreach(function IN LISTS functions)
    string(REPLACE "()" "" function "${function}")
    add_test("${PREFIX}.${function}" "${EXE}" "${function}")
    set_tests_properties("${PREFIX}.${function}" PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endforeach()
