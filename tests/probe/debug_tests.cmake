# Unit tests of the probe's debug layers over a scripted exchange and a small probe model.
add_library(qzdap_debug_testing STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_probe.cpp)
target_link_libraries(qzdap_debug_testing PUBLIC qzdap_debug)
target_include_directories(qzdap_debug_testing PUBLIC ${CMAKE_CURRENT_LIST_DIR})
qz_add_test(NAME probe_debug_tests LABELS unit
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/dap_commands_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/link_config_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/jtag_chain_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/arm_backend_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/arm_access_list_test.cpp
    LIBS qzdap_debug_testing)

qz_add_test(NAME probe_debug_export_tests LABELS unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/debug_exports_test.cpp
    LIBS qzdap_debug_testing qz_probe)

# End to end against the simulated probe and target.
qz_add_test(NAME probe_debug_sim_tests LABELS sim
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/debug_sim_test.cpp
    LIBS qz_probe qz_test_support)

# Requests in flight: faults at each position of a full queue.
qz_add_test(NAME probe_in_flight_sim_tests LABELS sim
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/in_flight_sim_test.cpp
    LIBS qz_probe qz_test_support)

# The RISC-V back end end to end against the simulated DTM, debug module and hart.
qz_add_test(NAME probe_riscv_sim_tests LABELS sim
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/riscv_sim_test.cpp
    LIBS qz_probe qz_test_support)
