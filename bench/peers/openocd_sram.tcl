# qz_bench's OpenOCD run: a qzsim HID probe through OpenOCD's CMSIS-DAP driver with a generic
# Cortex-M target over SWD. Halts the core, loads an image into SRAM with load_image and reads it
# back with dump_image. Before each phase after connecting, and at the end, it sends the vendor
# command QZ_MARKER with the phase number (1 write, 2 read, 3 end): the bench splits the probe's
# packet trace there. Set QZ_VID, QZ_PID, QZ_SERIAL, QZ_KHZ, QZ_SRAM, QZ_IMAGE, QZ_SIZE, QZ_BACK
# and QZ_MARKER (with -c "set ...") before this file.
adapter driver cmsis-dap
cmsis_dap_backend hid
cmsis_dap_vid_pid $QZ_VID $QZ_PID
adapter serial $QZ_SERIAL
transport select swd
adapter speed $QZ_KHZ

# No listening ports: everything runs from this file.
gdb_port disabled
tcl_port disabled
telnet_port disabled

swd newdap qz32 cpu -enable
dap create qz32.dap -chain-position qz32.cpu
# No work area: every transfer goes through the MEM-AP.
target create qz32.cpu cortex_m -dap qz32.dap -ap-num 0

proc mark {phase} { cmsis-dap cmd $::QZ_MARKER $phase }

init
halt
mark 1
load_image $QZ_IMAGE $QZ_SRAM bin
mark 2
dump_image $QZ_BACK $QZ_SRAM $QZ_SIZE
mark 3
echo "qz: done ok"
shutdown
