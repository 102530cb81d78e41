#!/usr/bin/env python3
"""The chip-table generator refuses chip and series rows that break the rules the target classes rely on."""
import os
import subprocess
import sys
import tempfile

GEN = sys.argv[1]
with open(os.path.join(os.path.dirname(GEN), "series.csv")) as f:
    SERIES = f.read()
# A classic-controller series that differs from QZ32MCU only in data, and a part of it.
NEW_SERIES = ("QZ32MCU_3299,QZ32MCU,99,arm,pages,0x08080000,4096,0x20000000,0x40022100,0xE0042000,"
              "classic,-,0x1FFFF7AC,-,-,-,0x1FFF7000,512,0xFFFFFFFF,-,-,-,-\n")
NEW_PART = "QZ3299C064,99,M4,0x5A630001:0x00400014,64,0,20,1024,0,QZ32MCU_3299,\n"
HEADER = "part_no,series,cpu,id,flash_kb,dflash_kb,sram_kb,page_size,qspi_kb,class,pids\n"
GOOD = "QZ3201C064,1,M3,0x5A010001:0x00400014,64,0,20,1024,0,QZ32MCU_3201,\n"

CASES = {
    "accepts a good row": (GOOD, True),
    "id word 0 is a failed read": ("QZX,1,M3,0x00000000:0x00400014,64,0,20,1024,0,QZ32MCU_3201,\n", False),
    "id word 0xFFFFFFFF is a failed read": ("QZX,1,M3,0x5A010001:0xFFFFFFFF,64,0,20,1024,0,QZ32MCU_3201,\n", False),
    "bank 0 beyond 256 pages": ("QZX,1,M3,0x5A010009:0x1,512,0,20,1024,0,QZ32MCU_3201,\n", False),
    "above 512 KB bank 0 is 256 pages": ("QZX,1,M3,0x5A010009:0x1,1024,0,20,4096,0,QZ32MCU_3203,\n", False),
    "flash not whole pages": ("QZX,1,M3,0x5A010009:0x1,63,0,20,2048,0,QZ32MCU_3201,\n", False),
    "sector flash off a boundary": ("QZX,7,M4,0x5A070009:0x1,100,0,20,16384,0,QZ32MCU_3215,\n", False),
    "product id longer than 8": ("QZX,1,M3,0x5A010009:0x1,64,0,20,1024,0,QZ32MCU_3201,123456789\n", False),
    "unknown class": ("QZX,1,M3,0x5A010009:0x1,64,0,20,1024,0,QZ32MCU_9999,\n", False),
    "same part twice": (GOOD + GOOD.replace("0x5A010001", "0x5A010002"), False),
    "same id twice": (GOOD + GOOD.replace("QZ3201C064", "QZ3201C065"), False),
    "a cpu that is not the series' core": ("QZX,1,RV32,0x5A010009:0x1,64,0,20,1024,0,QZ32MCU_3201,\n", False),
}

# Series rows, each with the good chip row and, where given, a part of its own.
SERIES_CASES = {
    "a data-only series is one series row and one chip row": (NEW_SERIES, GOOD + NEW_PART, True),
    "a series code on two rows": (NEW_SERIES.replace(",99,", ",22,"), GOOD, False),
    "a base that is itself data-only": (NEW_SERIES + NEW_SERIES.replace("3299,QZ32MCU,99", "3298,QZ32MCU_3299,98"),
                                        GOOD, False),
    "an OTP buffer without its size": (NEW_SERIES.replace(",512,0xFFFFFFFF,", ",-,0xFFFFFFFF,"), GOOD, False),
    "a routine without its unit": (NEW_SERIES.replace("-,-,-,-\n", "Program3237,-,-,-\n"), GOOD, False),
    "a routine-programmed series on the second-generation controller is one row":
        (NEW_SERIES.replace("-,-,-,-\n", "Program32305,64,-,-,0x10,0x12FB,0x14,-,feed,before_run,-\n"), GOOD, True),
    "status words without the value that clears them":
        (NEW_SERIES.replace("-,-,-,-\n", "Program32305,64,-,-,0x10,-,0x14,-,-,-,-\n"), GOOD, False),
    "an unknown watchdog keeper": (NEW_SERIES.replace("-,-,-,-\n", "-,-,-,-,-,-,-,-,nobody,-,-\n"), GOOD, False),
    "a controller the simulator does not model": (NEW_SERIES.replace(",classic,-,", ",flexible,-,"), GOOD, False),
    "a variation its controller does not take": (NEW_SERIES.replace(",classic,-,", ",classic,small_areas,"), GOOD, False),
    "a controller on a layout it does not serve": (NEW_SERIES.replace(",classic,-,", ",sector3215,-,"), GOOD, False),
    "classic variations together": (NEW_SERIES.replace(",classic,-,", ",classic,option_word;gpio_a,"), GOOD, True),
}

failures = 0
with tempfile.TemporaryDirectory() as tmp:
    runs = [(name, SERIES, rows, accepted) for name, (rows, accepted) in CASES.items()]
    runs += [(name, SERIES + extra, rows, accepted) for name, (extra, rows, accepted) in SERIES_CASES.items()]
    for name, series, rows, accepted in runs:
        csv_path = os.path.join(tmp, "chips.csv")
        series_path = os.path.join(tmp, "series.csv")
        with open(csv_path, "w") as f:
            f.write(HEADER + rows)
        with open(series_path, "w") as f:
            f.write(series)
        run = subprocess.run([sys.executable, GEN, csv_path, series_path, os.path.join(tmp, "t.cpp"),
                              os.path.join(tmp, "m.cpp")], capture_output=True, text=True)
        if run.returncode == 0 and accepted:
            run = subprocess.run([sys.executable, GEN, "--series-facts", series_path, os.path.join(tmp, "s.cpp")],
                                 capture_output=True, text=True)
        if (run.returncode == 0) != accepted:
            failures += 1
            print("FAIL: %s (exit %d) %s" % (name, run.returncode, run.stderr.strip()))
        else:
            print("ok: %s" % name)
sys.exit(1 if failures else 0)
