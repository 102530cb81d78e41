# Small helpers shared by the folders' CMakeLists.

# qz_add_test(NAME name LABELS unit|sim|sim_slow|gui SOURCES ... LIBS ...)
# One GoogleTest executable whose cases CTest lists one by one. One label per suite (the
# discovered cases cannot carry a list): `sim_slow` marks the end-to-end simulator suites (whole
# programs, outside clients, long sessions); `-L sim` still selects them, the sanitizer test
# preset leaves them out (`-LE slow`).
include(GoogleTest)

# Parsing GoogleTest (and, for the suites that see wxWidgets, the toolkit) takes most of a test
# file's compile time: every test program reuses one precompiled header, built once per build tree
# by a small program compiled with the same flags. The toolkit's definitions change the system
# headers, so the suites that link it get a header of their own.
option(QZ_TEST_PCH "Test programs share precompiled GoogleTest and wxWidgets headers" ON)

# qz_target_sees(target wanted out): out is TRUE when `wanted` reaches `target`'s compile through
# its link libraries (the test's own, then what each passes on).
function(qz_target_sees target wanted out)
    set(pending ${target})
    set(seen "")
    set(property LINK_LIBRARIES)
    while(pending)
        list(POP_FRONT pending item)
        if(item STREQUAL wanted)
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
        if(NOT TARGET ${item} OR item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${item})
        get_target_property(libs ${item} ${property})
        set(property INTERFACE_LINK_LIBRARIES)
        if(libs)
            list(APPEND pending ${libs})
        endif()
    endwhile()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

function(qz_test_pch_target name)
    if(TARGET ${name})
        return()
    endif()
    add_executable(${name} EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/support/pch_anchor.cpp)
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    if(NOT QZ_FUZZ)
        target_compile_options(${name} PRIVATE -O0)
    endif()
    # GoogleTest alone: a larger header costs more to load than most files save by it.
    set(headers <gtest/gtest.h>)
    if(ARGN)
        list(APPEND headers <wx/wx.h>)
    endif()
    target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# Called at the end of tests/ (every test program and the libraries it follows exist by then).
function(qz_assign_test_pchs)
    if(NOT QZ_TEST_PCH)
        return()
    endif()
    get_property(tests GLOBAL PROPERTY QZ_TEST_PROGRAMS)
    foreach(test ${tests})
        set(pch qz_test_pch)
        if(TARGET qz_wx)
            qz_target_sees(${test} qz_wx sees_wx)
            if(sees_wx)
                set(pch qz_test_pch_wx)
                qz_test_pch_target(${pch} qz_wx)
            endif()
        endif()
        qz_test_pch_target(qz_test_pch)
        target_precompile_headers(${test} REUSE_FROM ${pch})
    endforeach()
endfunction()

function(qz_add_test)
    cmake_parse_arguments(T "" "NAME" "LABELS;SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    # Tests include their shared helpers as "tests/<folder>/x.h".
    if(NOT TARGET qz_test_headers)
        add_library(qz_test_headers INTERFACE)
        qz_include_root(TARGET qz_test_headers FOLDERS tests)
        # The hang guards and the child-process runner (sim/testing/) come with them.
        target_link_libraries(qz_test_headers INTERFACE qzsim_child_process)
    endif()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} qz_test_headers GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    # Helpers shared by the suites (tests/support), included by their bare names.
    target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    # The tests' own code (mostly assertions) builds unoptimised, which compiles it about a third
    # faster; the product and simulator libraries it drives keep the build type's optimisation.
    # Sanitizer builds are unoptimised already; fuzz builds keep theirs.
    if(NOT QZ_FUZZ)
        target_compile_options(${T_NAME} PRIVATE -O0)
    endif()
    set_property(GLOBAL APPEND PROPERTY QZ_TEST_PROGRAMS ${T_NAME})
    # Every case runs as a process of its own: a position-dependent test program starts without
    # the dynamic loader's relative relocations (over a million under the sanitizers).
    target_link_options(${T_NAME} PRIVATE -no-pie)
    # The sanitizer preset does not run the slow suites: their programs are left out of its build
    # (they can still be built by name).
    if(QZ_SANITIZE AND "${T_LABELS}" STREQUAL "sim_slow")
        set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
        return()
    endif()
    # A fresh tree has no timings, and CTest then starts the cases in the order they were
    # declared: the costs start the long window and simulator cases first, and the many short
    # unit cases fill the gaps at the end instead of a long case trailing alone.
    if(T_LABELS STREQUAL "gui")
        set(cost 100)
    elseif(T_LABELS MATCHES "sim")
        set(cost 10)
    else()
        set(cost 1)
    endif()
    gtest_discover_tests(${T_NAME} PROPERTIES LABELS "${T_LABELS}" COST ${cost} DISCOVERY_TIMEOUT 60)
endfunction()

# qz_export_check(TARGET lib LIST file): a test that the shared library exports exactly
# the names listed in FILE (one per line), as `nm -D --defined-only` shows them.
function(qz_export_check)
    cmake_parse_arguments(E "" "TARGET;LIST" "" ${ARGN})
    add_test(NAME ${E_TARGET}_exports
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-exports.sh $<TARGET_FILE:${E_TARGET}> ${E_LIST})
    set_tests_properties(${E_TARGET}_exports PROPERTIES LABELS unit)
endfunction()

# qz_export_list(TARGET lib LIST file): the shared library exports only the names in FILE
# (one per line; lines starting with # are comments): a version script made from the list hides
# everything else, template instances included. Also adds the export check above.
function(qz_export_list)
    cmake_parse_arguments(E "" "TARGET;LIST" "" ${ARGN})
    file(STRINGS ${E_LIST} names REGEX "^[A-Za-z_]")
    list(JOIN names "; " globals)
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}.map)
    file(WRITE ${map} "{ global: ${globals}; local: *; };\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${E_LIST})
    set_property(TARGET ${E_TARGET} APPEND PROPERTY LINK_DEPENDS ${E_LIST} ${map})
    target_link_options(${E_TARGET} PRIVATE -Wl,--no-undefined -Wl,--version-script=${map})
    qz_export_check(TARGET ${E_TARGET} LIST ${E_LIST})
endfunction()

# A real folder at LINK holding a link to each entry of source folder FOLDER but its window/ (the
# listing is checked again at every build, so a new file shows up without a manual re-run).
function(qz_link_folder_without_window folder link)
    file(MAKE_DIRECTORY ${link})
    file(GLOB entries CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${folder} ${CMAKE_SOURCE_DIR}/${folder}/*)
    foreach(entry ${entries})
        if(NOT entry STREQUAL "window" AND NOT IS_SYMLINK ${link}/${entry})
            file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder}/${entry} ${link}/${entry} SYMBOLIC)
        endif()
    endforeach()
endfunction()

# qz_include_root(TARGET lib FOLDERS dir...): gives LIB an include root of its own that holds
# only links to the named source folders (paths from the repository root, e.g. `targets` or
# `sim/bus`). `#include "targets/x.h"` then resolves in LIB and in what links it, and an
# include of a folder that neither LIB nor its linked libraries own fails to compile.
# A folder's window/ subfolder (the window program's toolkit side of a feature) is left out:
# only a library that names it sees it.
function(qz_include_root)
    cmake_parse_arguments(I "" "TARGET" "FOLDERS" ${ARGN})
    set(root ${CMAKE_BINARY_DIR}/include/${I_TARGET})
    # Made afresh at each configure, so that a folder no longer named is no longer seen (removing
    # a link never touches the folder it points to).
    file(REMOVE_RECURSE ${root})
    foreach(folder ${I_FOLDERS})
        get_filename_component(parent ${root}/${folder} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder}/window AND NOT folder MATCHES "/window$")
            qz_link_folder_without_window(${folder} ${root}/${folder})
        elseif(NOT IS_SYMLINK ${root}/${folder})
            file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
        endif()
    endforeach()
    get_target_property(type ${I_TARGET} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${I_TARGET} INTERFACE ${root})
    else()
        target_include_directories(${I_TARGET} PUBLIC ${root})
    endif()
endfunction()

# qz_sanitizer_preload(VAR): sets VAR to the sanitizer runtimes (space-separated) that an
# outside program must preload before a library of this build, in a sanitizer build; else "".
function(qz_sanitizer_preload var)
    set(preload "")
    if(QZ_SANITIZE)
        foreach(runtime libasan.so libubsan.so)
            execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                            OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
            list(APPEND preload ${runtime_path})
        endforeach()
        list(JOIN preload " " preload)
    endif()
    set(${var} "${preload}" PARENT_SCOPE)
endfunction()
