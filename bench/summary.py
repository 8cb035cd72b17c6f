#!/usr/bin/env python3
"""Reads the JSON that the benchmarks write and prints what it shows.

  summary.py targets CODECS.json
      For the 1 MiB cases of the codec benchmark: each codec's speed on the
      larger of its input and its result as a fraction of a memcpy of as many
      bytes, against the goal (1/2 for ROT13 and Caesar, 1/4 for the others);
      then the floors (BM_floor_*), the same fraction for the least that a
      way of encoding can take, which no goal applies to.

  summary.py window DIR
      The window benchmark's files in DIR (window-off-*.json with Tk's
      figures, window-on-*.json with the accessibility bridge on,
      startup.json) as one table: min/median in ms of the codec, the window
      with the bridge off and on, Tk's text widget and a memcpy of input and
      result; then each case's goals that are missed:
        tk      the window slower than Tk (at 10 Mi: more than half Tk's time)
        codec   up to 100 Ki, more than the codec's time + 1 ms
        memcpy  at 10 Mi, more than 3x the memcpy
        bridge  with the bridge on, more than 1.2x the time with it off
      then Ctrl+A and Ctrl+A, Ctrl+C (goal: under 50 ms), and start-up
      (goal: within 10% of the Tk hello window).

  summary.py textbox TEXTBOX.json
      The text box benchmark's figures against their goals: every step under
      16 ms for printable ASCII (Binary, Base64, Morse, Hexadecimal, spaces);
      each key and each accessibility call under 16 ms for every shape;
      Ctrl+End and resize at least 10x faster than QPlainTextEdit elsewhere;
      the peak rise at most twice the text as UTF-32 plus 30 MB.

  summary.py compare BASE.json NEW.json [BASE2.json NEW2.json ...]
      Case by case, the time of NEW over the time of BASE (below 1 is faster)
      for every case present in both, from either benchmark (codec or window).
      Several pairs, e.g. from runs that alternated between the two builds,
      are combined by taking each case's median ratio, which holds up better
      on a shared, noisy machine than the ratio of two single runs.
"""

import glob
import json
import os
import statistics
import sys


def load(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        rows[b["name"].removesuffix("/real_time")] = b
    return rows


def goal(name):
    method = name.split("_")[1]
    return 0.5 if method in ("ROT13", "Caesar") else 0.25


def targets(path):
    rows = load(path)
    failed = 0
    print(f"{'case':40} {'of_copy':>8} {'goal':>6}  verdict")
    floors = []
    for name, b in rows.items():
        if not name.startswith("BM_") or name.startswith("BM_memcpy") or "/1MiB" not in name:
            continue
        if name.startswith("BM_floor_"):
            floors.append((name, b["of_copy"]))
            continue
        frac = b["of_copy"]
        ok = frac >= goal(name)
        failed += not ok
        print(f"{name:40} {frac:8.3f} {goal(name):6.2f}  {'met' if ok else 'MISSED'}")
    print(f"{failed} case(s) below the goal")
    if floors:
        print(f"\n{'floor':40} {'of_copy':>8}")
        for name, frac in floors:
            print(f"{name:40} {frac:8.3f}")
    return 1 if failed else 0


def compare(paths):
    if len(paths) < 2 or len(paths) % 2:
        sys.exit("compare needs pairs of files: BASE.json NEW.json ...")
    ratios = {}
    for base_path, new_path in zip(paths[0::2], paths[1::2]):
        base, new = load(base_path), load(new_path)
        for name in base:
            if name in new and base[name]["real_time"] > 0:
                ratios.setdefault(name, []).append(new[name]["real_time"] / base[name]["real_time"])
    print(f"{'case':48} {'new/base':>9}  (median of {len(paths) // 2} pair(s); below 1 is faster)")
    for name, values in ratios.items():
        print(f"{name:48} {statistics.median(values):9.3f}")
    return 0


def pair(b):
    if b is None:
        return "-"
    return f"{b.get('min_time', b['real_time']):.2f}/{b['real_time']:.2f}"


def window(directory):
    off, on = {}, {}
    for path in sorted(glob.glob(os.path.join(directory, "window-off-*.json"))):
        off.update(load(path))
    for path in sorted(glob.glob(os.path.join(directory, "window-on-*.json"))):
        on.update(load(path))
    cases = []
    for name in list(off) + list(on):
        kind, _, case = name.partition("/")
        if kind == "window" and case not in cases:
            cases.append(case)
    print(f"{'case (ms: min/median)':30} {'codec':>15} {'window':>15} {'bridge on':>15} "
          f"{'tk':>17} {'memcpy':>7} {'win/tk':>6} {'on/off':>6}  goals missed")
    missed_total = 0
    keys = []
    for case in cases:
        def get(rows, kind):
            return rows.get(f"{kind}/{case}")
        win, win_on = get(off, "window"), get(on, "window")
        codec = get(off, "codec") or get(on, "codec")
        tk, copy = get(off, "tk"), get(off, "memcpy") or get(on, "memcpy")
        size_ki = int(case.rsplit("/", 1)[1].removesuffix("Ki"))
        missed = []
        ratio_tk = on_off = "-"
        if win and tk:
            r = win["real_time"] / tk["real_time"]
            ratio_tk = f"{r:.2f}"
            if r > (0.5 if size_ki >= 10240 else 1.0):
                missed.append("tk")
        if win and codec and size_ki <= 100 and win["real_time"] > codec["real_time"] + 1:
            missed.append("codec")
        if win and copy and size_ki >= 10240 and win["real_time"] > 3 * copy["min_time"]:
            missed.append("memcpy")
        if win and win_on:
            r = win_on["real_time"] / win["real_time"]
            on_off = f"{r:.2f}"
            if r > 1.2:
                missed.append("bridge")
        missed_total += bool(missed)
        print(f"{case:30} {pair(codec):>15} {pair(win):>15} {pair(win_on):>15} {pair(tk):>17} "
              f"{copy['min_time'] if copy else float('nan'):7.2f} {ratio_tk:>6} {on_off:>6}  "
              f"{' '.join(missed)}")
        for kind in ("ctrl_a", "ctrl_a_ctrl_c"):
            if get(off, kind) or get(on, kind):
                keys.append(case)
                break
    print(f"{missed_total} case(s) miss a goal")
    if keys:
        print(f"\n{'Ctrl+A (ms: min/median, MB)':30} {'Ctrl+A':>22} {'bridge on':>22} "
              f"{'Ctrl+A, Ctrl+C':>22} {'bridge on':>22}")
        for case in keys:
            cells = []
            for kind in ("ctrl_a", "ctrl_a_ctrl_c"):
                for rows in (off, on):
                    b = rows.get(f"{kind}/{case}")
                    cells.append(f"{pair(b)} ({b['peak_bytes'] / 1e6:.0f} MB)" if b else "-")
            slow = any(rows.get(f"{k}/{case}", {}).get("real_time", 0) >= 50
                       for k in ("ctrl_a", "ctrl_a_ctrl_c") for rows in (off, on))
            print(f"{case:30} {cells[0]:>22} {cells[1]:>22} {cells[2]:>22} {cells[3]:>22}"
                  f"{'  over 50 ms' if slow else ''}")
    startup_path = os.path.join(directory, "startup.json")
    if os.path.exists(startup_path):
        rows = load(startup_path)
        print(f"\n{'start-up to the first paint':30} {'min/median ms':>15}  rounds")
        for name, b in rows.items():
            print(f"{name.removeprefix('startup/'):30} {pair(b):>15}  {b['rounds']}")
        for temperature in ("warm", "cold"):
            mine, tk = rows.get(f"startup/{temperature}/scrivane"), rows.get(
                f"startup/{temperature}/tk_hello")
            if mine and tk:
                r = mine["real_time"] / tk["real_time"]
                print(f"{temperature}: the window / the Tk hello window {r:.2f} (medians)"
                      f"{'' if r <= 1.1 else ', over the goal of 1.1'}")
    return 0


ASCII_SHAPES = ("Binary", "Base64", "Morse", "Hexadecimal", "spaces")


def textbox(path):
    rows = load(path)
    print(f"{'case/step':40} {'box_ms':>10} {'plain_ms':>10}  goal missed")
    missed = 0
    for name, b in rows.items():
        if not name.startswith("box/"):
            continue
        case_step = name.removeprefix("box/")
        shape, _, step = case_step.split("/", 2)
        plain = rows.get("plain/" + case_step)
        box_ms = b["real_time"]
        why = ""
        if step == "peak_rise":
            if box_ms > b["goal_mb"]:
                why = f"memory over {b['goal_mb']:.0f} MB"
        elif shape in ASCII_SHAPES and box_ms > 16:
            why = "over 16 ms for printable ASCII"
        elif (step.startswith("key_") or step.startswith("a11y_")) and box_ms > 16:
            why = "a key or an accessibility call over 16 ms"
        elif (step in ("ctrl_end", "resize") and plain and shape not in ASCII_SHAPES and
              box_ms * 10 > plain["real_time"] and not plain["status"].startswith("timeout")):
            why = "not 10x faster than QPlainTextEdit"
        timed_out = b.get("status", "ok").startswith("timeout")
        if timed_out:
            why = f"timed out (over {box_ms / 1e3:g} s)"
        missed += bool(why)

        def shown(row):
            if row is None:
                return f"{'-':>10}"
            if row.get("status", "ok").startswith("timeout"):
                return f"{row['status']:>10}"
            return f"{row['real_time']:10.3f}"
        print(f"{case_step:40} {shown(b)} {shown(plain)}  {why}")
    print(f"{missed} figure(s) miss a goal")
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "window":
        return window(argv[2])
    if len(argv) >= 3 and argv[1] == "textbox":
        return textbox(argv[2])
    if len(argv) >= 3 and argv[1] == "targets":
        return targets(argv[2])
    if len(argv) >= 4 and argv[1] == "compare":
        return compare(argv[2:])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
