#!/usr/bin/env python3
"""One module's pixel data read and sent with tarvo-cli against the paced tarvo-wallsim, each
against its wire floor at 19200 baud (10 bits a byte).

    bench/sim_camera/pixel_transfer_floor.py BUILD/bin

read: the verb's whole run (a version read, 720 half-line reads of 20 values, a stamp write)
over the bytes of its reads (6 out, 27 back each). send: from the verb's start until the module holds
the stamp written after the last line (the simulator's {"cmd":"module"}), over the bytes of 720
frames of 20 values (3 colours × 8 boards × 15 lines, each line in two halves) plus the stamp frame.
"""
import json, os, socket, subprocess, sys, tempfile, time

BYTE_MS = 10 / 19200 * 1000

def main(bin_dir):
    work = tempfile.mkdtemp(prefix="tarvo-floor.")
    with open(os.path.join(work, "wall.json"), "w") as f:
        f.write('{"defaults":{"version":70}}')
    sim = subprocess.Popen([os.path.join(bin_dir, "tarvo-wallsim"), "--serial", work + "/com1", "--control",
                            work + "/ctl", "--wall", "1x1", "--config", work + "/wall.json"],
                           stdout=subprocess.PIPE, text=True)
    sim.stdout.readline()
    ctl = socket.socket(socket.AF_UNIX)
    ctl.connect(work + "/ctl")
    stream = ctl.makefile("rw")

    def request(r):
        stream.write(json.dumps(r) + "\n")
        stream.flush()
        return json.loads(stream.readline())

    cli = [os.path.join(bin_dir, "tarvo-cli"), "--dir", work + "/app", "--port", "COM1=" + work + "/com1", "--com", "1"]
    env = dict(os.environ, XDG_CONFIG_HOME=work + "/config")
    try:
        start = time.monotonic()
        r = subprocess.run(cli + ["pixels", "read", "0", "0"], env=env, capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit("pixels read failed: " + r.stderr[-300:])
        read_s = time.monotonic() - start
        read_floor_s = 720 * (6 + 27) * BYTE_MS / 1000
        print(f"read: {read_s:.2f} s, wire floor {read_floor_s:.2f} s, ratio {read_s / read_floor_s:.3f}")

        # The module's stamp is cleared first; the send writes the file's stamp after every
        # line, so the module has all of it once its stamp reads the file's.
        subprocess.run(cli + ["send", "0", "0", "1", "4", "--wait", "0", "0", "0", "0", "0", "0"], check=True,
                       env=env, capture_output=True)
        stamp = list(open(work + "/app/DATA/F1X00Y00.BIN", "rb").read(6))
        start = time.monotonic()
        sender = subprocess.Popen(cli + ["pixels", "send", "0", "0"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        while request({"cmd": "module", "x": 0, "y": 0})["registers"]["date_stamp"] != stamp:
            time.sleep(0.005)
        send_s = time.monotonic() - start
        sender.wait()
        sent = 720 * (6 + 20 + 1) + (6 + 6 + 1)
        send_floor_s = sent * BYTE_MS / 1000
        print(f"send: {send_s:.2f} s until the module has it, {sent} bytes, wire floor {send_floor_s:.2f} s, "
              f"ratio {send_s / send_floor_s:.3f}")
    finally:
        sim.terminate()
        sim.wait()

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/bin")
