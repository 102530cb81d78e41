connect
erase
load demo.hex
savebin readback.bin, 08000000, C000
