#!/usr/bin/env python3
"""Turns chipdb/chips.csv and chipdb/series.csv into the chip-parameter table, the simulator's
chip models and the target classes' series settings.

Usage: gen_chip_table.py CHIPS_CSV SERIES_CSV OUT_TABLE_CPP OUT_MODELS_CPP
       gen_chip_table.py --series-facts SERIES_CSV OUT_SERIES_CPP

Every chip row is checked against the rules the target classes rely on (bank boundaries,
page-index ranges, the series' constants); a row that breaks one stops the build with a message
naming it.
"""
import csv
import re
import sys

FLASH_BASE = 0x08000000
DATA_FLASH_BASE = 0x08800000
KB = 1024

SERIES_INT = ("bank1_page", "sram", "id_addr", "debug_block")
SERIES_OPTIONAL_INT = ("uid", "wp_regions", "wp_region_size", "opt_size", "otp_base", "otp_size", "otp_buffer",
                       "unit_bits")
SERIES_ROUTINES = ("program", "blank_check", "checksum")
CORE_KINDS = {"arm": 0, "riscv": 1, "riscv2": 2}
# The programming run's controller steps, trailing columns that may be left off.
RUN_OFFSETS = ("run_stat", "run_ctl", "run_diagnose")
RUN_INT = ("run_stat_clear", "run_pg", "run_bulk_sleep", "run_sram", "run_start")
RUN_WATCHDOG = {"host": "Host", "feed": "FeedOnly", "routine": "Routine"}
RUN_CLEAR = {"with_command": "false", "before_run": "true"}
RUN_UNLOCK = {"host": "true", "routine": "false"}
RUN_RESTART = {"once": "true", "never": "false"}
RUN_CHOICES = {"run_watchdog": RUN_WATCHDOG, "run_clear": RUN_CLEAR, "run_unlock": RUN_UNLOCK,
               "run_restart": RUN_RESTART}
LAYOUTS = ("pages", "sectors3215", "sectors3219", "none")
# The flash controllers the simulator models (the C++ FlashController names), the variations each
# takes, and the erase-unit layouts it serves.
CLASSIC_VARIATIONS = ("option_word", "debug_clock", "swap_banks", "gpio_a")
SIM_CONTROLLERS = {
    "classic": ("Classic", CLASSIC_VARIATIONS, ("pages",)),
    "classic32201": ("Classic32201", CLASSIC_VARIATIONS, ("pages",)),
    "classic3255": ("Classic3255", CLASSIC_VARIATIONS, ("pages",)),
    "classic32103": ("Classic32103", CLASSIC_VARIATIONS, ("pages",)),
    "secondgen": ("SecondGen", ("small_areas",), ("pages",)),
    "secondgen3273": ("SecondGen3273", (), ("pages",)),
    "secure": ("Secure", (), ("pages", "none")),
    "hp": ("HighPerf", (), ("pages",)),
    "dual": ("DualCore", (), ("pages",)),
    "sector3215": ("Sector3215", (), ("sectors3215",)),
    "sector3219": ("Sector3219", (), ("sectors3219",)),
}
# Bits of ChipModel::variations.
VARIATION_BITS = {"option_word": 1, "debug_clock": 2, "swap_banks": 4, "gpio_a": 8, "small_areas": 16}
CLASS_RE = re.compile(r"^QZ32MCU(_[A-Za-z0-9]+)*$")
ROUTINE_RE = re.compile(r"^[A-Za-z][A-Za-z0-9]*$")


def read_series(path):
    """The series table: class name -> its facts (ints, None for "-")."""
    series = {}
    with open(path, newline="") as f:
        lines = [l for l in f if l.strip() and not l.lstrip().startswith("#")]
    for n, rec in enumerate(csv.DictReader(lines), start=1):
        try:
            row = dict(rec)
            if not CLASS_RE.match(row["class"]) or row["class"] in series:
                raise TableError("bad or repeated class name")
            row["base"] = None if row["base"] == "-" else row["base"]
            row["codes"] = [] if row["codes"] == "-" else [int(c, 0) for c in row["codes"].split(";")]
            if row["core"] not in CORE_KINDS:
                raise TableError("unknown core %s" % row["core"])
            if row["layout"] not in LAYOUTS:
                raise TableError("unknown layout %s" % row["layout"])
            read_sim_model(row)
            row["bank1"] = "half" if row["bank1"] == "half" else int(row["bank1"], 0)
            for key in SERIES_INT:
                row[key] = int(row[key], 0)
            for key in SERIES_OPTIONAL_INT:
                row[key] = None if row[key] == "-" else int(row[key], 0)
            for key in SERIES_ROUTINES:
                if row[key] == "-":
                    row[key] = None
                elif not ROUTINE_RE.match(row[key]):
                    raise TableError("bad routine name %s" % row[key])
            read_run_steps(row)
            if (row["program"] is None) != (row["unit_bits"] is None):
                raise TableError("a programming routine goes with its unit")
            if row["otp_buffer"] is not None and row["otp_size"] is None:
                raise TableError("an OTP buffer needs the OTP size")
            series[row["class"]] = row
        except (TableError, ValueError, KeyError) as e:
            raise SystemExit("%s: row %d (%s): %s" % (path, n, rec.get("class"), e))
    codes = {}
    for row in series.values():
        if row["base"] is not None and (row["base"] not in series or series[row["base"]]["base"] is not None):
            raise SystemExit("%s: %s: base %s is not a class of its own" % (path, row["class"], row["base"]))
        for code in row["codes"]:
            if code in codes:
                raise SystemExit("%s: series code %d on %s and %s" % (path, code, codes[code], row["class"]))
            codes[code] = row["class"]
    return series


def read_sim_model(row):
    """The controller and variations columns, in place: a controller the simulator does not model,
    or a variation it does not model on that controller, is refused."""
    controller = row["controller"]
    if controller not in SIM_CONTROLLERS:
        raise TableError("the simulator models no controller %s" % controller)
    _, variations, layouts = SIM_CONTROLLERS[controller]
    if row["layout"] not in layouts:
        raise TableError("the simulator's %s controller does not serve the %s layout" % (controller, row["layout"]))
    row["variations"] = [] if row["variations"] == "-" else row["variations"].split(";")
    for name in row["variations"]:
        if name not in variations:
            raise TableError("the simulator models no variation %s on the %s controller" % (name, controller))


def read_run_steps(row):
    """The run_ columns of a row, in place: None for "-" or a column left off."""
    for key in RUN_OFFSETS + RUN_INT + tuple(RUN_CHOICES):
        if row.get(key) in (None, "-"):
            row[key] = None
    for key in RUN_OFFSETS:
        if row[key] == "none" and key == "run_stat":
            row[key] = []
        elif row[key] is not None:
            row[key] = [int(v, 0) for v in row[key].split(";")]
            if not 1 <= len(row[key]) <= 2:
                raise TableError("%s holds one or two offsets" % key)
    if row["run_diagnose"] is not None and len(row["run_diagnose"]) != 2:
        raise TableError("run_diagnose holds the status and the control offset")
    for key in RUN_INT:
        if row[key] is not None:
            row[key] = int(row[key], 0)
    for key, choices in RUN_CHOICES.items():
        if row[key] is not None and row[key] not in choices:
            raise TableError("unknown %s %s" % (key, row[key]))
    if bool(row["run_stat"]) != (row["run_stat_clear"] is not None):
        raise TableError("status words go with the value that clears them")


def run_offsets(values):
    if values is None:
        return "std::nullopt"
    padded = values + [0] * (2 - len(values))  # "none" is a count of 0
    return "RunOffsets{{0x%02X, 0x%02X}, %d}" % (padded[0], padded[1], len(values))


def class_constants(series_row):
    """What the page layout of a part depends on."""
    return dict(bank1=series_row["bank1"], bank1_page=series_row["bank1_page"], sram=series_row["sram"],
                id_addr=series_row["id_addr"], layout=series_row["layout"])


# Library core codes (4 = RISC-V is what callers test), Arm CPUID values and debug-port id codes.
CPUS = {
    "M3": dict(core=1, cpuid=0x412FC231, idcode=0x2BA01477),
    "M4": dict(core=2, cpuid=0x410FC241, idcode=0x2BA01477),
    "M23": dict(core=3, cpuid=0x410CD200, idcode=0x0BE12477),
    "RV32": dict(core=4, cpuid=0, idcode=0x1E100C5B),
    "M33": dict(core=5, cpuid=0x410FD210, idcode=0x0BE12477),
    "M7": dict(core=6, cpuid=0x411FC272, idcode=0x6BA02477),
}
# The second RISC-V kind is told apart by the low 12 bits 0xA6D of its id code.
SECOND_RISCV_IDCODE = 0x1E200A6D

PART_RE = re.compile(r"^[A-Z0-9][A-Z0-9-]{0,30}$")


class TableError(Exception):
    pass


def sector_sizes_3215(i):
    if i >= 24:
        return 256
    m = i % 12
    return 16 if m < 4 else 64 if m == 4 else 128


def sector_sizes_3219_small(j):
    m = j % 20
    return 16 if m < 4 else 64 if m == 4 else 128


def layout_runs(row, cls):
    """List of (first index, count, start, size, bank) runs of the part's erase units."""
    flash = row["flash_kb"] * KB
    end = FLASH_BASE + flash
    bank1 = cls["bank1"]
    if bank1 == "half":
        bank1 = FLASH_BASE + row["flash_kb"] * 512
    units = []  # (index, start, size)
    if cls["layout"] == "none":
        if flash:
            raise TableError("a flashless class needs flash_kb 0")
        return [], bank1
    if cls["layout"] == "pages":
        size = row["page_size"]
        if size <= 0 or flash % size:
            raise TableError("flash is not a whole number of pages")
        a, i = FLASH_BASE, 0
        while a < min(end, bank1):
            units.append((i, a, size))
            a += size
            i += 1
        if a != min(end, bank1):
            raise TableError("bank 0 pages do not end at the bank boundary")
        if i > 256:
            raise TableError("bank 0 holds %d pages; page indices from 256 belong to bank 1" % i)
        # A class without a bank-1 page size (0) has one page size: past the bank boundary its
        # pages keep it, numbered from 256 as bank-1 pages are.
        one_size = cls["bank1_page"] == 0
        if row["flash_kb"] > 512 and end > bank1 and i != 256 and not one_size:
            raise TableError("above 512 KB bank 0 must be exactly 256 pages")
        if end > bank1:
            size1 = size if one_size else cls["bank1_page"]
            if size1 <= 0 or (end - bank1) % size1:
                raise TableError("bank 1 is not a whole number of bank-1 pages")
            a, i = bank1, 256
            while a < end:
                units.append((i, a, size1))
                a += size1
                i += 1
    elif cls["layout"] == "sectors3215":
        a, i = FLASH_BASE, 0
        while a < end:
            if i >= 31:
                raise TableError("more than 31 sectors")
            units.append((i, a, sector_sizes_3215(i) * KB))
            a += sector_sizes_3215(i) * KB
            i += 1
        if a != end:
            raise TableError("flash size does not end on a sector boundary")
    elif cls["layout"] == "sectors3219":
        a, j = FLASH_BASE, 0
        while a < min(end, 0x08400000):
            units.append((j, a, sector_sizes_3219_small(j) * KB))
            a += sector_sizes_3219_small(j) * KB
            j += 1
        if a != FLASH_BASE + 4096 * KB or j != 40:
            raise TableError("a 3219 part fills the 40 small sectors below 0x08400000")
        a, i = 0x08400000, 40
        while a < end:
            if i >= 54:
                raise TableError("more than 54 sectors")
            units.append((i, a, 256 * KB))
            a += 256 * KB
            i += 1
        if a != end or i != 54:
            raise TableError("a 3219 part ends with the 14 sectors of 256 KB (7680 KB)")
    runs = []
    for index, start, size in units:
        bank = 0 if start < bank1 else 1
        if runs:
            f, n, s, z, b = runs[-1]
            if z == size and b == bank and f + n == index and s + n * z == start:
                runs[-1] = (f, n + 1, s, z, b)
                continue
        runs.append((index, 1, start, size, bank))
    return runs, bank1


def parse_id(text):
    words = [int(w, 16) for w in text.split(":")]
    if len(words) not in (1, 2):
        raise TableError("an id is one or two words")
    for w in words:
        if w in (0, 0xFFFFFFFF) or w >> 32:
            raise TableError("an id word may not be 0 or 0xFFFFFFFF (those are failed reads)")
    return words


def read_rows(path, series):
    rows = []
    with open(path, newline="") as f:
        lines = [l for l in f if l.strip() and not l.lstrip().startswith("#")]
    for n, rec in enumerate(csv.DictReader(lines), start=1):
        try:
            row = dict(rec)
            for key in ("series", "flash_kb", "dflash_kb", "sram_kb", "page_size", "qspi_kb"):
                row[key] = int(row[key], 0)
            if not PART_RE.match(row["part_no"]):
                raise TableError("bad part number")
            if row["cpu"] not in CPUS:
                raise TableError("unknown cpu %s" % row["cpu"])
            if row["class"] not in series:
                raise TableError("unknown class %s" % row["class"])
            if not 0 < row["sram_kb"] <= 0xFFFF:
                raise TableError("SRAM size must fit 16 bits")
            row["id_words"] = parse_id(row["id"])
            pids = [p for p in (row["pids"] or "").split(";") if p]
            if not pids:
                pids = [row["part_no"].removeprefix("QZ")[:8]]
            for p in pids:
                if len(p) > 8:
                    raise TableError("product id %s is longer than 8 characters" % p)
            row["pid_list"] = pids
            cls = class_constants(series[row["class"]])
            row["runs"], row["bank1"] = layout_runs(row, cls)
            row["cls"] = cls
            rows.append(row)
        except (TableError, ValueError) as e:
            raise SystemExit("%s: row %d (%s): %s" % (path, n, rec.get("part_no"), e))
    seen_parts, seen_ids = set(), set()
    for row in rows:
        if row["part_no"] in seen_parts:
            raise SystemExit("%s: part number %s twice" % (path, row["part_no"]))
        key = tuple(row["id_words"])
        if key in seen_ids:
            raise SystemExit("%s: id of %s twice" % (path, row["part_no"]))
        seen_parts.add(row["part_no"])
        seen_ids.add(key)
    return rows


def id_bytes(words):
    out = []
    for w in words:
        out += [(w >> s) & 0xFF for s in (0, 8, 16, 24)]
    return out + [0] * (8 - len(out))


def cstr(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


HEADER = "// Generated by chipdb/gen_chip_table.py from chipdb/chips.csv. Do not edit.\n"


def write_table(rows, path):
    out = [HEADER, '#include "chipdb/chip_table_data.h"\n', "namespace qz::chipdb {\nnamespace {\n"]
    out.append("constexpr PageRun kRuns[] = {\n")
    run_at = []
    count = 0
    for row in rows:
        run_at.append(count)
        for f, n, s, z, b in row["runs"]:
            out.append("    {%d, %d, 0x%08X, %d, %d},  // %s\n" % (f, n, s, z, b, row["part_no"]))
            count += 1
    if count == 0:
        out.append("    {0, 0, 0, 0, 0},\n")
    out.append("};\n\nconstexpr const char* kPids[] = {\n")
    pid_at = []
    count = 0
    for row in rows:
        pid_at.append(count)
        out.append("    " + ", ".join(cstr(p) for p in row["pid_list"]) + ",\n")
        count += len(row["pid_list"])
    # The part numbers live in one array, in table order: the console lists them in the order of
    # their storage, which must not depend on how a linker lays out separate literals.
    out.append("};\n\nconstexpr char kPartNoText[] =\n")
    text_at = {}
    offset = 0
    for row in rows:
        if row["part_no"] not in text_at:
            text_at[row["part_no"]] = offset
            out.append("    %s \"\\0\"\n" % cstr(row["part_no"]))
            offset += len(row["part_no"].encode()) + 1
    if not text_at:
        out.append('    ""\n')
    out.append("    ;\n}  // namespace\n\nconst ChipRecord kChipRecords[] = {\n")
    for i, row in enumerate(rows):
        runs = row["runs"]
        page_count = sum(r[1] for r in runs)
        bank1_pages = sum(r[1] for r in runs if r[4] == 0)
        bank2_pages = page_count - bank1_pages
        if row["cls"]["layout"].startswith("sectors"):
            per_sector = 1
        else:
            per_sector = max(1, 4096 // row["page_size"]) if row["page_size"] else 0
        idb = id_bytes(row["id_words"])
        out.append(
            "    {%s, %d, %d, {%s}, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, 0x%08X, %s, kRuns + %d, %d, kPids + %d, %d},\n"
            % ("kPartNoText + %d" % text_at[row["part_no"]], row["series"], CPUS[row["cpu"]]["core"],
               ", ".join("0x%02X" % b for b in idb), 4 * len(row["id_words"]), row["flash_kb"],
               row["dflash_kb"], row["sram_kb"], row["page_size"], page_count, per_sector,
               bank1_pages, bank2_pages, row["qspi_kb"], row["bank1"], cstr(row["class"]),
               run_at[i], len(runs), pid_at[i], len(row["pid_list"])))
    out.append("};\n\nconst size_t kChipRecordCount = %d;\n\n}  // namespace qz::chipdb\n" % len(rows))
    with open(path, "w") as f:
        f.write("".join(out))


def write_models(rows, series, path):
    out = [HEADER, '#include "chipdb/chip_table_data.h"\n', "namespace qz::chipdb {\n\n"]
    out.append("const ChipModel kChipModels[] = {\n")
    for i, row in enumerate(rows):
        cls, cpu = row["cls"], CPUS[row["cpu"]]
        facts = series[row["class"]]
        kind = CORE_KINDS[facts["core"]]
        if (kind != 0) != (row["cpu"] == "RV32"):
            raise SystemExit("%s: the cpu %s does not fit the core of %s" % (row["part_no"], row["cpu"], row["class"]))
        idcode = SECOND_RISCV_IDCODE if kind == 2 else cpu["idcode"]
        otp_base = facts["otp_base"] or 0
        otp_bytes = facts["otp_size"] or 0
        words = row["id_words"] + [0xFFFFFFFF] * (2 - len(row["id_words"]))
        out.append(
            "    {%d, 0x%08X, 0x%08X, %d, 0x%08X, {0x%08X, 0x%08X}, 0x%08X, %d, 0x%08X, %d, 0x%08X, %d, %d,"
            " 0x%08X, 0x%08X, %d, 0x%08X, FlashController::%s, 0x%02X},  // %s\n"
            % (i, cpu["cpuid"], idcode, kind, cls["id_addr"], words[0], words[1], FLASH_BASE,
               row["flash_kb"] * KB, DATA_FLASH_BASE, row["dflash_kb"] * KB, cls["sram"],
               row["sram_kb"] * KB, row["qspi_kb"] * KB, facts["debug_block"], otp_base, otp_bytes,
               facts["uid"] or 0, SIM_CONTROLLERS[facts["controller"]][0],
               sum(VARIATION_BITS[v] for v in facts["variations"]), row["part_no"]))
    out.append("};\n\nconst size_t kChipModelCount = %d;\n\n}  // namespace qz::chipdb\n" % len(rows))
    with open(path, "w") as f:
        f.write("".join(out))


def optional(value, fmt="0x%08X"):
    return "std::nullopt" if value is None else fmt % value


def choice(row, key):
    return "std::nullopt" if row[key] is None else RUN_CHOICES[key][row[key]]


def write_series_facts(series, path):
    out = [HEADER.replace("chips.csv", "series.csv"), '#include "targets/series_facts.h"\n\n',
           "namespace qz::targets {\n\nconst SeriesFacts kSeriesFacts[] = {\n"]
    for row in series.values():
        codes = row["codes"] + [0] * (4 - len(row["codes"]))
        if len(row["codes"]) > 4:
            raise SystemExit("%s: more than four series codes" % row["class"])
        routines = ["std::nullopt" if row[k] is None else "RoutineId::" + row[k] for k in SERIES_ROUTINES]
        bank1 = None if row["bank1"] == "half" else row["bank1"]
        out.append(
            "    {%s, %s, {%s}, %d, %d, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s,\n"
            "     %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s},\n"
            % (cstr(row["class"]), cstr(row["base"]) if row["base"] else "nullptr",
               ", ".join(str(c) for c in codes), len(row["codes"]), CORE_KINDS[row["core"]],
               optional(bank1), optional(row["bank1_page"], "%d"), optional(row["uid"]),
               optional(row["wp_regions"], "%d"), optional(row["wp_region_size"], "%d"),
               optional(row["opt_size"], "%d"), optional(row["otp_base"]), optional(row["otp_size"], "%d"),
               optional(row["otp_buffer"]), routines[0], optional(row["unit_bits"], "%d"), routines[1],
               routines[2], run_offsets(row["run_stat"]), optional(row["run_stat_clear"]),
               run_offsets(row["run_ctl"]), optional(row["run_pg"]),
               "std::nullopt" if row["run_watchdog"] is None else "RunWatchdog::" + RUN_WATCHDOG[row["run_watchdog"]],
               choice(row, "run_clear"), optional(row["run_bulk_sleep"], "%d"), optional(row["run_sram"]),
               optional(row["run_start"]), choice(row, "run_unlock"), choice(row, "run_restart"),
               run_offsets(row["run_diagnose"])))
    out.append("};\n\nconst size_t kSeriesFactCount = %d;\n\n}  // namespace qz::targets\n" % len(series))
    with open(path, "w") as f:
        f.write("".join(out))


def main(argv):
    if len(argv) == 4 and argv[1] == "--series-facts":
        write_series_facts(read_series(argv[2]), argv[3])
        return
    if len(argv) != 5:
        raise SystemExit(__doc__)
    series = read_series(argv[2])
    rows = read_rows(argv[1], series)
    write_table(rows, argv[3])
    write_models(rows, series, argv[4])


if __name__ == "__main__":
    main(sys.argv)
