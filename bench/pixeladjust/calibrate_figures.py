#!/usr/bin/env python3
"""Calibration figures on the simulated wall: the true LED light spread before and after
`tarvo-cli calibrate`, against the measurement floor, and the time per module against its floor.

usage: calibrate_figures.py BIN_DIR [--seed N] [--group] [--frames N] [--passes N] [--colours rgb]
                            [--vignetting V] [--noise N] [--flicker F] [--spot S] [--shading] [--weight W]

The floor of the spread is sqrt(q^2 + sm^2): q the 8-bit level step (1/128 over sqrt 12, in
percent) and sm the spread of two measurements of the same unchanged LEDs, measured first with
`calibrate --only-boards`. The time floor of a module is its captures at the grabber's 25 frames
a second, the wire time of the bytes the PC sent (19200 baud, 10 bits a byte) and the waits the
procedure must keep (45 ms after each change of the lit LEDs, three times that around a corner).
"""
import argparse, json, math, os, socket, subprocess, sys, tempfile, time

FRAME_MS = 40.0
BYTE_MS = 10 / 19.2
SETTLE_MS = 45.0
Q = 100 / 128 / math.sqrt(12)
CAMERA_OPTIONS = ("vignetting", "noise", "flicker", "spot")  # passed on to the simulated camera when given


def request(path, obj):
    s = socket.socket(socket.AF_UNIX)
    s.connect(path)
    s.sendall((json.dumps(obj) + "\n").encode())
    buf = b""
    while not buf.endswith(b"\n"):
        buf += s.recv(1 << 20)
    s.close()
    return json.loads(buf)


def spread(values):
    values = [v for v in values if v > 0]
    m = sum(values) / len(values)
    return 100 * math.sqrt(sum((v / m - 1) ** 2 for v in values) / len(values))


def true_light(control, modules, c):
    light, eff = [], []
    for x, y in modules:
        a = request(control, {"cmd": "pixels", "x": x, "y": y})
        e, lv = a["efficiencies"][c], a["levels"][c]
        light += [e[k] * lv[k] / 128 for k in range(len(e))]
        eff += e
    return spread(eff), spread(light)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--group", action="store_true", help="a 2 x 2 group instead of one module")
    ap.add_argument("--frames", type=int, default=3)
    ap.add_argument("--passes", type=int, default=3)
    ap.add_argument("--colours", default="rgb")
    ap.add_argument("--vignetting", type=float, default=None)
    ap.add_argument("--noise", type=float, default=None, help="the camera's noise scale (0: noiseless)")
    ap.add_argument("--flicker", type=float, default=None, help="the multiplex flicker (0: none)")
    ap.add_argument("--spot", type=float, default=None, help="a spot's blur in LED pitches")
    ap.add_argument("--shading", action="store_true", help="measure CAM_SHAD.BIN first and use it")
    ap.add_argument("--weight", type=int, default=0)
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="pixadj-")
    os.makedirs(work + "/grabber")
    camera = {}
    if args.group:
        camera["region"] = {"x": -10, "y": -12, "width": 180, "height": 144}
    for name in CAMERA_OPTIONS:
        if getattr(args, name) is not None:
            camera[name] = getattr(args, name)
    with open(work + "/wall.json", "w") as f:
        json.dump({"camera": camera} if camera else {}, f)
    control = work + "/control"
    sim = subprocess.Popen([args.bin + "/tarvo-wallsim", "--serial", work + "/port", "--control", control,
                            "--grabber-dir", work + "/grabber", "--wall", "2x2", "--seed", str(args.seed),
                            "--config", work + "/wall.json"], stdout=subprocess.PIPE, text=True)
    sim.stdout.readline()
    env = dict(os.environ, VICAP_DEVICE_DIR=work + "/grabber", XDG_CONFIG_HOME=work + "/config", TARVO_DIR="")
    base = [args.bin + "/tarvo-cli", "--dir", work + "/app", "--port", "COM1=" + work + "/port", "--com", "1", "--json"]

    def cli(*a):
        r = subprocess.run(base + list(a), env=env, capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit("tarvo-cli %s failed: %s" % (" ".join(a), r.stderr[-500:]))
        return r.stdout

    try:
        modules = [(0, 0), (1, 0), (0, 1), (1, 1)] if args.group else [(0, 0)]
        group = ["--group", " ".join("%d,%d" % m for m in modules[1:])] if args.group else []
        group = group if args.group else []
        common = ["--frames", str(args.frames), "--colours", args.colours, "--weight", str(args.weight)]
        if args.shading:
            request(control, {"cmd": "set", "camera": {"cover": True}})
            cli("shading", "black", "--frames", "25")
            request(control, {"cmd": "set", "camera": {"cover": False, "flat": 1.0}})
            cli("shading", "gains", "--frames", "25", "--peak")
            request(control, {"cmd": "set", "camera": {"flat": None}})
            common.append("--shading")
        colours = [i for i, ch in enumerate("rgb") if ch in args.colours]

        # The measurement floor: two measurements of the same, unchanged LEDs.
        out = cli("calibrate", *map(str, modules[0]), *group, "--passes", "1", "--only-boards", *common)
        doc = json.load(open(json.loads(out.splitlines()[-1])["report"].replace(".html", ".json")))
        sm = {}
        for col in doc["colours"]:
            ratios = []
            for m in col["modules"]:
                ratios += [b / a for a, b in zip(m["light_first"], m["light_last"]) if a > 0 and b > 0]
            mean = sum(ratios) / len(ratios)
            sm[col["colour"]] = 100 * math.sqrt(sum((r / mean - 1) ** 2 for r in ratios) / len(ratios)) / math.sqrt(2)

        before = {c: true_light(control, modules, c) for c in colours}
        line0 = request(control, {"cmd": "line"})["bytes_in"]
        t0 = time.monotonic()
        out = cli("calibrate", *map(str, modules[0]), *group, "--passes", str(args.passes), *common)
        wall_s = time.monotonic() - t0
        sent = request(control, {"cmd": "line"})["bytes_in"] - line0
        result = json.loads(out.splitlines()[-1])
        doc = json.load(open(result["report"].replace(".html", ".json")))

        print("seed %d, %s, frames %d, passes %d, colour weighting %d %%%s%s" % (
            args.seed, "2 x 2 group" if args.group else "one module", args.frames, args.passes, args.weight,
            ", shading correction" if args.shading else "",
            "".join(", %s %.2f" % (name, getattr(args, name)) for name in CAMERA_OPTIONS
                    if getattr(args, name) is not None)))
        print("colour  efficiency  true before  true after  floor (q %.2f, sm)  after/floor  measured before -> after" % Q)
        for c in colours:
            name = "rgb"[c]
            cname = ["red", "green", "blue"][c]
            after = true_light(control, modules, c)
            floor = math.sqrt(Q ** 2 + sm[cname] ** 2)
            allm = next(col for col in doc["colours"] if col["colour"] == cname)["all_modules"]
            print("%-6s  %9.2f %%  %9.2f %%  %8.2f %%  %6.2f %% (sm %.2f %%)  %10.2f  %.2f %% -> %.2f %%" % (
                cname, before[c][0], before[c][1], after[1], floor, sm[cname], after[1] / floor,
                allm[0]["sigma_pct"], allm[-1]["sigma_pct"]))
        n2 = 25
        per_colour_pass_captures = len(modules) * 5 + (n2 + 1)
        captures = len(colours) * (args.passes * per_colour_pass_captures + (n2 + 1))
        capture_ms = captures * args.frames * FRAME_MS
        waits_ms = len(colours) * (args.passes * (len(modules) * 4 * 6 * SETTLE_MS + (n2 + 1) * SETTLE_MS)
                                   + (n2 + 1) * SETTLE_MS)
        link_ms = sent * BYTE_MS
        floor_ms = capture_ms + waits_ms + link_ms
        t = doc["times_ms"]
        print("time: %.1f s for %d module(s) = %.1f s a module; floor %.1f s (captures %.1f, link %.1f, waits %.1f) = %.2fx"
              % (wall_s, len(modules), wall_s / len(modules), floor_ms / 1000, capture_ms / 1000, link_ms / 1000,
                 waits_ms / 1000, wall_s * 1000 / floor_ms))
        print("run's own split: total %.1f s, captures %.1f s, link %.1f s, computation and waits %.1f s" % (
            t["total"] / 1000, t["captures"] / 1000, t["link"] / 1000, t["computation"] / 1000))
    finally:
        sim.terminate()
        sim.wait()


if __name__ == "__main__":
    main()
