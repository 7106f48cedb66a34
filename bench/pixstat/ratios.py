#!/usr/bin/env python3
"""Turns pixstat_bench's JSON (medians over repetitions) into the goal table.

Usage: pixstat_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
           --benchmark_format=json > pixstat.json && ratios.py pixstat.json
"""
import json
import sys

PIXELS = 720 * 576


def medians(path):
    with open(path) as f:
        report = json.load(f)
    table = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name") == "median":
            table[b["run_name"]] = (b["real_time"], b["cpu_time"])
    return table


def main():
    m = medians(sys.argv[1])
    copy1 = m[f"BM_memcpy/{PIXELS}"]
    copy2 = m[f"BM_memcpy/{2 * PIXELS}"]
    rows = []

    def row(what, ours, base, base_name, goal, ok):
        wall, cpu = ours[0] / base[0], ours[1] / base[1]
        rows.append((what, ours[0] / 1000, ours[1] / 1000, base_name, base[0] / 1000,
                     base[1] / 1000, wall, cpu, goal, "yes" if ok(wall) and ok(cpu) else "NO"))

    for scene, label in ((0, "random"), (1, "camera")):
        for mode in (0, 6):
            row(f"universal {mode} {label}", m[f"universal/pixstat/mode:{mode}/value:0/scene:{scene}"],
                copy1, "memcpy 414720", "time <= 1.5x memcpy", lambda r: r <= 1.5)
        for mode in (1, 3, 4):
            row(f"universal {mode} {label}", m[f"universal/pixstat/mode:{mode}/value:0/scene:{scene}"],
                copy2, "memcpy 829440", "time <= 2x memcpy", lambda r: r <= 2.0)
        row(f"universal 2 {label}", m[f"universal/pixstat/mode:2/value:0/scene:{scene}"], copy1,
            "memcpy 414720", "time <= 2x memcpy", lambda r: r <= 2.0)
        for value in (1000, 7, 3, 1):
            row(f"universal 5 /{value} {label}",
                m[f"universal/pixstat/mode:5/value:{value}/scene:{scene}"], copy1,
                "memcpy 414720", "time <= 2x memcpy", lambda r: r <= 2.0)
        for value in (1000, 7, 3, 65536, -1000):
            name = f"mode:7/value:{value}/scene:{scene}"
            scalar = m[f"universal/scalar/{name}"]
            ours = m[f"universal/pixstat/{name}"]
            rows.append((f"universal 7 /{value} {label}", ours[0] / 1000, ours[1] / 1000,
                         "scalar", scalar[0] / 1000, scalar[1] / 1000, scalar[0] / ours[0],
                         scalar[1] / ours[1], "speed-up >= 4x",
                         "yes" if scalar[0] / ours[0] >= 4 and scalar[1] / ours[1] >= 4 else "NO"))
        for op in ("sum_pixel", "search_max_pixel"):
            scalar = m[f"{op}/scalar/{scene}"]
            ours = m[f"{op}/pixstat/{scene}"]
            need = 4.0 if scene == 0 else 1.0
            rows.append((f"{op} {label}", ours[0] / 1000, ours[1] / 1000, "scalar",
                         scalar[0] / 1000, scalar[1] / 1000, scalar[0] / ours[0],
                         scalar[1] / ours[1], f"speed-up >= {need:g}x",
                         "yes" if min(scalar[0] / ours[0], scalar[1] / ours[1]) >= need else "NO"))

    print("| operation | pixstat wall µs | pixstat cpu µs | baseline | baseline wall µs | "
          "baseline cpu µs | ratio wall | ratio cpu | goal | met |")
    print("|---|---:|---:|---|---:|---:|---:|---:|---|---|")
    for r in rows:
        print(f"| {r[0]} | {r[1]:.1f} | {r[2]:.1f} | {r[3]} | {r[4]:.1f} | {r[5]:.1f} | "
              f"{r[6]:.2f} | {r[7]:.2f} | {r[8]} | {r[9]} |")


if __name__ == "__main__":
    main()
