#!/usr/bin/env python3
"""Reads the JSON that the benchmarks write and prints what it shows.

  summary.py targets CODECS.json
      For the 1 MiB cases of the codec benchmark: each codec's speed on the
      larger of its input and its result as a fraction of a memcpy of as many
      bytes, against the goal (1/2 for ROT13 and Caesar, 1/4 for the others);
      then the floors (BM_floor_*), the same fraction for the least that a
      way of encoding can take, which no goal applies to.

  summary.py compare BASE.json NEW.json [BASE2.json NEW2.json ...]
      Case by case, the time of NEW over the time of BASE (below 1 is faster)
      for every case present in both, from either benchmark (codec or window).
      Several pairs, e.g. from runs that alternated between the two builds,
      are combined by taking each case's median ratio, which holds up better
      on a shared, noisy machine than the ratio of two single runs.
"""

import json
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


def main(argv):
    if len(argv) >= 3 and argv[1] == "targets":
        return targets(argv[2])
    if len(argv) >= 4 and argv[1] == "compare":
        return compare(argv[2:])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
