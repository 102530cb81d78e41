#!/usr/bin/env python3
"""Copies of the chip and series tables with the rows of this folder added, and the chip table,
the chip models and the series settings generated from the copies.

Usage: make_tables.py GENERATOR CHIPDB_DIR ROWS_DIR OUT_DIR
"""
import os
import subprocess
import sys

gen, chipdb, rows, out = sys.argv[1:5]
os.makedirs(out, exist_ok=True)
for table, extra in (("chips.csv", "chip_rows.csv"), ("series.csv", "series_rows.csv")):
    with open(os.path.join(chipdb, table)) as f:
        text = f.read()
    with open(os.path.join(rows, extra)) as f:
        text = text.rstrip("\n") + "\n" + f.read()
    with open(os.path.join(out, table), "w") as f:
        f.write(text)
subprocess.run([sys.executable, gen, os.path.join(out, "chips.csv"), os.path.join(out, "series.csv"),
                os.path.join(out, "chip_table.cpp"), os.path.join(out, "chip_models.cpp")], check=True)
subprocess.run([sys.executable, gen, "--series-facts", os.path.join(out, "series.csv"),
                os.path.join(out, "series_facts.cpp")], check=True)
