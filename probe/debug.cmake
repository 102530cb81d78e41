# The debug layers of the probe library: CMSIS-DAP commands, link set-up and identification,
# the JTAG chain, the Arm and the RISC-V back ends. Linked by the shared library and by the unit tests.
add_library(qzdap_debug STATIC
    ${CMAKE_CURRENT_LIST_DIR}/dap_commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dap_queue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reply_match.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transfer_budget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jtag_sequence.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jtag_chain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qzdap_core.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qzdap_arm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/arm_block_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/arm_queued_access.cpp
    ${CMAKE_CURRENT_LIST_DIR}/riscv_dmi_bulk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/riscv_dmi_jtag.cpp
    ${CMAKE_CURRENT_LIST_DIR}/riscv_dmi_jtag_batch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/riscv_access_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/riscv_debug_module.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qzdap_riscv.cpp
)
qz_include_root(TARGET qzdap_debug FOLDERS probe)
# The exported access struct is the one the back ends run.
target_include_directories(qzdap_debug PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(qzdap_debug PUBLIC qz_platform)
