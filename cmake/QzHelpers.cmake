# Small helpers shared by the folders' CMakeLists.

# qz_add_test(NAME name LABELS unit|sim|sim_slow|gui SOURCES ... LIBS ...)
# One GoogleTest executable whose cases CTest lists one by one. One label per suite (the
# discovered cases cannot carry a list): `sim_slow` marks the end-to-end simulator suites (whole
# programs, outside clients, long sessions); `-L sim` still selects them, the sanitizer test
# preset leaves them out (`-LE slow`).
include(GoogleTest)
function(qz_add_test)
    cmake_parse_arguments(T "" "NAME" "LABELS;SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    # Bounded waits and child-process helpers shared by the suites (tests/support).
    target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    gtest_discover_tests(${T_NAME} PROPERTIES LABELS "${T_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()

# qz_export_check(TARGET lib LIST file): a test that the shared library exports exactly
# the names listed in FILE (one per line), as `nm -D --defined-only` shows them.
function(qz_export_check)
    cmake_parse_arguments(E "" "TARGET;LIST" "" ${ARGN})
    add_test(NAME ${E_TARGET}_exports
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-exports.sh $<TARGET_FILE:${E_TARGET}> ${E_LIST})
    set_tests_properties(${E_TARGET}_exports PROPERTIES LABELS unit)
endfunction()
