#!/usr/bin/env python3
"""End-to-end comparison of Zenli2 with ffmpeg's x11grab on the same private display.

Started by run_vs_ffmpeg.sh (see there for the usage). For every case (scene, frame rate, codec)
and every run it films the same scene once with the real Zenli2 (its own command line, settings
from an options file, stopped with `Zenli2 -stop`) and once with ffmpeg set up the way our codec
table sets up the same encoder, then prints one table of medians and ratios. The two take
turns (the order flips every run), each run starts with the page cache written out, and one
scene keeps running for all runs at a rate, so both see the same picture and the same load.

How each figure is measured (the same way for both recorders):
  fps      distinct frames in the file / the time the file covers (its slots / rate). Frames are
           what ffprobe -count_frames decodes; ffmpeg's repeated frames (dup) are taken off, as
           they show nothing new. Slots: in an AVI every video chunk is one (both writers fill a
           gap with an empty chunk); in NUT, its duration x rate; never fewer than the
           requested seconds x rate, as a file that covers less is missing that time.
  drops    slots without a new frame: for ours the empty 00dc/00db chunks found by walking the
           file's chunks; for ffmpeg empty chunks, repeated frames and missing time alike (its
           own dup/drop counters from -progress are shown in the log lines).
  ms/f     CPU time of the whole process (user+sys of every thread, from wait4's rusage of the
           child, so the start-up and the closing of the file count for both) / distinct frames.
  MB       peak resident memory (ru_maxrss) of the process.
  ratio    ours ms/f / ffmpeg ms/f, of the medians.
  scene Hz the rate the scene really kept while each recording ran (median of the runs).
"""

import argparse
import datetime
import os
import platform
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 1920, 1080

ALL_CODECS = ["DIB", "MJPG", "HFYU", "H264", "FFV1", "ZMBV", "MSVC"]

# What our codec table asks of each encoder with the default settings the run uses
# (Compress 75 -> quality 7500; KeyFrames 100): the same encoder, pixel format, quality knob,
# key-frame knobs, slice threads with automatic count and no B-frames.
QUALITY = 7500
KEYFRAMES = 100
GOP = KEYFRAMES
KEYINT_MIN = min(GOP, 25)
SLICE = ["-threads", "0", "-thread_type", "slice"]
FFMPEG_CODECS = {
    "MJPG": ["-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-color_range", "pc",
             "-q:v", str(31 - QUALITY * 30 // 10000), "-qmin", "1", "-qmax", "31"] + SLICE,
    "HFYU": ["-c:v", "huffyuv", "-pix_fmt", "rgb24"] + SLICE,
    "H264": ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast",
             "-tune", "zerolatency", "-forced-idr", "1",
             "-crf", "%g" % (51.0 - QUALITY * 51.0 / 10000.0),
             "-g", str(GOP), "-keyint_min", str(KEYINT_MIN), "-bf", "0"] + SLICE,
    # Our FFV1 cuts frames of this size into 24 slices (ffv1SlicesFor in LibavVideoCompressor).
    "FFV1": ["-c:v", "ffv1", "-pix_fmt", "bgr0", "-g", str(GOP),
             "-keyint_min", str(KEYINT_MIN), "-slices", "24"] + SLICE,
    "ZMBV": ["-c:v", "zmbv", "-pix_fmt", "bgr0", "-g", str(GOP),
             "-keyint_min", str(KEYINT_MIN)] + SLICE,
    "MSVC": ["-c:v", "msvideo1", "-pix_fmt", "rgb555le",
             "-keyint_min", str(KEYFRAMES - 1)] + SLICE,
}
# The uncompressed case is compared with both ways ffmpeg writes raw frames.
FFMPEG_RAW = {
    "bgr0 .nut": (["-c:v", "rawvideo", "-pix_fmt", "bgr0"], "nut"),
    "bgr24 .avi": (["-c:v", "rawvideo", "-pix_fmt", "bgr24"], "avi"),
}


def fourcc(text):
    return struct.unpack("<I", text.ljust(4).encode("ascii"))[0]


def log(message):
    print(message, file=sys.stderr, flush=True)


# --------------------------------------------------------------------------------------------
# Processes: every child is started by us, measured by wait4 and, if need be, stopped by its pid.

STARTED = []  # every child, so that an interrupted benchmark still stops each one by its pid


class Child:
    def __init__(self, argv, env, out_path, stdout=None, pass_fds=()):
        self.out = open(out_path, "wb")
        self.popen = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                      stdout=stdout if stdout is not None else self.out,
                                      stderr=self.out, pass_fds=pass_fds)
        self.pid = self.popen.pid
        STARTED.append(self)
        self.started = time.monotonic()
        self.status = None
        self.rusage = None
        self.ended = None

    def poll(self):
        if self.status is None:
            pid, status, rusage = os.wait4(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status, self.rusage, self.ended = status, rusage, time.monotonic()
                self.popen.returncode = os.waitstatus_to_exitcode(status)
                self.out.close()
        return self.status is not None

    def wait(self, timeout):
        deadline = time.monotonic() + timeout
        while not self.poll():
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.01)
        return True

    def exit_code(self):
        return os.waitstatus_to_exitcode(self.status) if self.status is not None else None

    def stop(self):
        """Ends the child by its pid: SIGTERM, then SIGKILL."""
        if self.poll():
            return
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        if not self.wait(5):
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.wait(10)


def wait_for(condition, timeout, step=0.01):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def clean_env(extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS",
                        "XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "ZENTREL_REGISTRY_ROOT",
                        "QT_QPA_PLATFORM")}
    env.update(extra)
    return env


class PrivateDisplay:
    def __init__(self, folder):
        read_fd, write_fd = os.pipe()
        self.child = Child(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                            "%dx%dx24" % (WIDTH, HEIGHT), "-nolisten", "tcp", "-noreset"],
                           clean_env({}), os.path.join(folder, "xvfb.log"), pass_fds=(write_fd,))
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_fd], [], [], 0.5)
            if ready:
                chunk = os.read(read_fd, 64)
                if not chunk:
                    break
                number += chunk
        os.close(read_fd)
        if not number.strip():
            self.child.stop()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()

    def stop(self):
        self.child.stop()


class Scene:
    def __init__(self, program, display, mode, hz, folder):
        read_fd, write_fd = os.pipe()
        self.stats_path = os.path.join(folder, "scene.out")
        self.child = Child([program, "--mode", mode, "--hz", str(hz), "--ready-fd", str(write_fd)],
                           clean_env({"DISPLAY": display}), os.path.join(folder, "scene.log"),
                           stdout=open(self.stats_path, "wb"), pass_fds=(write_fd,))
        os.close(write_fd)
        ready, _, _ = select.select([read_fd], [], [], 30)
        text = os.read(read_fd, 16) if ready else b""
        os.close(read_fd)
        if b"ready" not in text:
            self.child.stop()
            raise RuntimeError("the scene did not draw its first frame")

        self.reports = 0

    def alive(self):
        return not self.child.poll()

    def mark_start(self):
        os.kill(self.child.pid, signal.SIGUSR1)

    def _lines(self):
        with open(self.stats_path) as f:
            return [line.split() for line in f if line.startswith("scene ")]

    def report(self):
        """(achieved Hz, missed deadlines) since mark_start, or (None, None)."""
        if not self.alive():
            return None, None
        os.kill(self.child.pid, signal.SIGUSR2)
        self.reports += 1
        if not wait_for(lambda: len(self._lines()) >= self.reports, 5):
            return None, None
        words = self._lines()[self.reports - 1]
        values = dict(zip(words[2::2], words[3::2]))
        return float(values["achieved_hz"]), int(values["missed"])

    def stop(self):
        self.child.stop()


# --------------------------------------------------------------------------------------------
# What the files hold.

def walk_avi_video_chunks(path):
    """(video chunks, empty video chunks) of stream 00, across the RIFF AVI and AVIX parts."""
    total = empty = 0
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        def walk(start, end):
            nonlocal total, empty
            pos = start
            while pos + 8 <= end:
                f.seek(pos)
                header = f.read(8)
                if len(header) < 8:
                    return
                cid, csize = header[:4], struct.unpack("<I", header[4:])[0]
                if cid == b"\0\0\0\0":
                    return  # space set aside for chunks that were never written
                if cid == b"LIST":
                    kind = f.read(4)
                    if kind in (b"movi", b"rec "):
                        walk(pos + 12, min(end, pos + 8 + csize))
                elif cid in (b"00dc", b"00db"):
                    total += 1
                    if csize == 0:
                        empty += 1
                pos += 8 + csize + (csize & 1)

        pos = 0
        while pos + 12 <= size:
            f.seek(pos)
            header = f.read(12)
            if header[:4] != b"RIFF":
                break
            csize = struct.unpack("<I", header[4:8])[0]
            walk(pos + 12, min(size, pos + 8 + csize))
            pos += 8 + csize + (csize & 1)
    return total, empty


def probe(path):
    """Decoded video frames and the stream's codec and pixel format, from ffprobe."""
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
         "stream=codec_name,pix_fmt,nb_read_frames,duration", "-of", "default=nw=1", path],
        capture_output=True, text=True, timeout=600)
    values = {}
    for line in result.stdout.splitlines():
        if "=" in line:
            key, value = line.split("=", 1)
            values[key] = value
    try:
        frames = int(values.get("nb_read_frames", ""))
    except ValueError:
        frames = None
    try:
        duration = float(values.get("duration", ""))
    except ValueError:
        duration = None
    return frames, values.get("codec_name", "?"), values.get("pix_fmt", "?"), duration


def read_progress(path):
    """The last block of ffmpeg's -progress output."""
    values = {}
    try:
        with open(path) as f:
            for line in f:
                if "=" in line:
                    key, value = line.strip().split("=", 1)
                    values[key] = value
    except OSError:
        pass
    return values


# --------------------------------------------------------------------------------------------
# One run of one recorder.

class Run:
    def __init__(self):
        self.ok = False
        self.why = ""
        self.fps = self.drops = self.ms_per_frame = self.peak_mb = None
        self.frames = self.slots = None
        self.scene_hz = self.scene_missed = None
        self.format = ""
        self.counters = ""
        self.cpu_s = None


def cpu_seconds(rusage):
    return rusage.ru_utime + rusage.ru_stime


def finish_measure(run, child, frames_distinct, slots, fps, seconds):
    # The recording was asked to last the given seconds: a file that covers less (a writer that
    # fell behind and was cut off) is missing that time, which counts as drops.
    slots = max(slots, round(seconds * fps), frames_distinct)
    run.frames = frames_distinct
    run.slots = slots
    run.cpu_s = cpu_seconds(child.rusage)
    run.peak_mb = child.rusage.ru_maxrss / 1024.0
    if not slots or not frames_distinct:
        run.why = "no frames in the file"
        return
    run.drops = slots - frames_distinct
    run.fps = frames_distinct / (slots / fps)
    run.ms_per_frame = run.cpu_s * 1000.0 / frames_distinct
    run.ok = True


def report_title():
    """The frame-rate report's window title, from its form in the source tree."""
    form = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources",
                        "ui", "161.ui")
    try:
        with open(form, encoding="utf-8") as f:
            found = re.search(r'name="windowTitle">\s*<string>([^<]*)</string>', f.read())
    except OSError:
        found = None
    return found.group(1) if found else "recording stopped"


def report_window_shown(display, pid, title):
    """Whether process pid shows the frame-rate report (a window of that title is mapped)."""
    if shutil.which("xdotool") is None:
        return False
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                            title], env=clean_env({"DISPLAY": display}),
                           capture_output=True, text=True, timeout=10)
    return found.returncode == 0 and found.stdout.strip() != ""


def run_ours(cfg, display, codec, fps, folder, scene):
    run = Run()
    home = os.path.join(folder, "home")
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    options = os.path.join(folder, "options.ini")
    with open(options, "wb") as f:
        for name, value in (("Compressor", fourcc(codec)), ("Compress", QUALITY // 100),
                            ("KeyFrames", KEYFRAMES), ("ShowRect", 0), ("RecSound", 0)):
            f.write(b'"%s"  %d\r\n' % (name.encode(), value))
    env = clean_env({"DISPLAY": display, "HOME": home, "XDG_RUNTIME_DIR": runtime,
                     "ZENTREL_REGISTRY_ROOT": os.path.join(home, "registry"),
                     "QT_QPA_PLATFORM": "xcb"})
    out = os.path.join(folder, "ours.avi")
    argv = [cfg.zenli2, "-initfrom", options, "-recx", "-hidden", "-s-",
            "-x0", "-y0", "-w%d" % WIDTH, "-h%d" % HEIGHT, "-f%g" % fps, "-i-", "-a", out]
    child = Child(argv, env, os.path.join(folder, "ours.log"))
    try:
        if not wait_for(lambda: os.path.exists(out) or child.poll(), 30):
            run.why = "the recording did not start within 30 s"
            return run
        if child.poll():
            run.why = "ended before recording (exit %s)" % child.exit_code()
            return run
        scene.mark_start()
        started = time.monotonic()
        if wait_for(child.poll, cfg.seconds, step=0.05):
            run.why = "aborted: ended by itself after %.1f s (exit %s)" % (
                time.monotonic() - started, child.exit_code())
            return run
        stop = subprocess.run([cfg.zenli2, "-stop"], env=env, capture_output=True, timeout=60)
        if stop.returncode != 0:
            run.why = "aborted: -stop found no recording (exit %d)" % stop.returncode
            child.wait(30)
            return run
        # An aborted recording ends with the frame-rate report, a dialog that waits for the
        # user: the only window this hidden instance ever maps.
        deadline = time.monotonic() + 30
        while not child.wait(0.5):
            if report_window_shown(display, child.pid, cfg.report_title):
                run.why = "aborted: the frame-rate report came up at the stop"
                if os.path.exists(out):
                    chunks, empty = walk_avi_video_chunks(out)
                    run.why += " (the file holds %d frames and %d empty chunks)" % (
                        chunks - empty, empty)
                if cfg.keep:
                    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab",
                                    "-video_size", "%dx%d" % (WIDTH, HEIGHT), "-i", display,
                                    "-frames:v", "1", os.path.join(folder, "at-stop.png")],
                                   timeout=30)
                return run
            if time.monotonic() > deadline:
                run.why = "still running 30 s after -stop"
                return run
        if child.exit_code() != 0:
            run.why = "exit code %s" % child.exit_code()
            return run
    finally:
        child.stop()
        run.scene_hz, run.scene_missed = scene.report()
    if not os.path.exists(out):
        run.why = "no file"
        return run
    slots, empty = walk_avi_video_chunks(out)
    decoded, codec_name, pix_fmt, _ = probe(out)
    run.format = "%s/%s" % (codec_name, pix_fmt)
    run.counters = "%d empty chunks" % empty
    if decoded is not None and decoded != slots - empty:
        run.format += " (ffprobe decodes %d of %d filled chunks)" % (decoded, slots - empty)
    finish_measure(run, child, decoded, slots, fps, cfg.seconds)
    return run


def run_ffmpeg(cfg, display, codec_args, container, fps, folder, scene):
    run = Run()
    out = os.path.join(folder, "ffmpeg." + container)
    progress = os.path.join(folder, "progress.txt")
    argv = (["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-progress", progress,
             "-f", "x11grab", "-framerate", "%g" % fps, "-video_size", "%dx%d" % (WIDTH, HEIGHT),
             "-draw_mouse", "1", "-i", display + "+0,0",
             "-t", "%g" % cfg.seconds, "-an"]
            + codec_args + ["-y", out])
    child = Child(argv, clean_env({}), os.path.join(folder, "ffmpeg.log"))
    try:
        if not wait_for(lambda: os.path.exists(out) or child.poll(), 30):
            run.why = "the recording did not start within 30 s"
            return run
        scene.mark_start()
        if not child.wait(cfg.seconds + 60):
            run.why = "aborted: still running 60 s after its duration"
            return run
        if child.exit_code() != 0:
            with open(os.path.join(folder, "ffmpeg.log"), errors="replace") as f:
                run.why = "exit code %s: %s" % (child.exit_code(), f.read().strip()[-200:])
            return run
    finally:
        child.stop()
        run.scene_hz, run.scene_missed = scene.report()
    values = read_progress(progress)
    dup = int(values.get("dup_frames", "0") or 0)
    drop = int(values.get("drop_frames", "0") or 0)
    decoded, codec_name, pix_fmt, duration = probe(out)
    run.format = "%s/%s" % (codec_name, pix_fmt)
    run.counters = "dup %d drop %d" % (dup, drop)
    if decoded is None:
        run.why = "ffprobe decodes nothing"
        return run
    # The slots of the recorded time: in AVI every chunk is one (ffmpeg's AVI writer fills a gap
    # in the timestamps with empty chunks, as we do); NUT keeps timestamps, so its duration.
    if container == "avi":
        slots, _ = walk_avi_video_chunks(out)
    else:
        slots = round(duration * fps) if duration else decoded
    # Frames ffmpeg repeated to keep a constant rate fill a slot but show nothing new.
    finish_measure(run, child, decoded - dup, max(slots, decoded), fps, cfg.seconds)
    return run


# --------------------------------------------------------------------------------------------
# Cases, the loop and the table.

def scene_rate(cfg, scene, fps):
    if scene == "desktop":
        return cfg.desktop_hz
    return cfg.full_hz if cfg.full_hz > 0 else 2 * fps


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(value, digits=1):
    return "-" if value is None else "%.*f" % (digits, value)


def describe_side(runs, fps):
    ok = [r for r in runs if r.ok]
    if not ok:
        return None
    return {
        "fps": median(r.fps for r in ok),
        "drops": median(r.drops for r in ok),
        "drops_max": max(r.drops for r in ok),
        "ms": median(r.ms_per_frame for r in ok),
        "mb": median(r.peak_mb for r in ok),
        "scene": median(r.scene_hz for r in ok),
        "ok": len(ok),
        "n": len(runs),
        "format": sorted({r.format for r in ok}),
    }


def machine_header(cfg):
    model = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = "?"
    try:
        with open("/proc/meminfo") as f:
            memory = "%.0f GB" % (int(f.readline().split()[1]) / 1024 / 1024)
    except (OSError, ValueError, IndexError):
        pass
    version = subprocess.run(["ffmpeg", "-version"], capture_output=True, text=True).stdout
    version = version.splitlines()[0].split(" Copyright")[0] if version else "?"
    return model, memory, version


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder with bin/Zenli2")
    parser.add_argument("--codecs", default=",".join(ALL_CODECS),
                        help="comma list of %s (default all)" % ",".join(ALL_CODECS))
    parser.add_argument("--fps", default="30,60", help="comma list of recording rates")
    parser.add_argument("--scenes", default="full,desktop", help="comma list of full,desktop")
    parser.add_argument("--seconds", type=float, default=5.0, help="recording length of a run")
    parser.add_argument("--runs", type=int, default=3, help="runs of each recorder per case")
    parser.add_argument("--full-hz", type=float, default=0,
                        help="rate of the full scene; default twice the recording rate")
    parser.add_argument("--desktop-hz", type=float, default=60, help="rate of the desktop scene")
    parser.add_argument("--keep", help="keep logs (not recordings) of every run in this folder")
    cfg = parser.parse_args()
    cfg.zenli2 = os.path.join(cfg.build, "bin", "Zenli2")
    cfg.report_title = report_title()
    cfg.scene_program = os.path.join(cfg.build, "bench-bin", "zentrel-e2e-scene")
    codecs = [c.strip().upper() for c in cfg.codecs.split(",") if c.strip()]
    for c in codecs:
        if c not in ALL_CODECS:
            parser.error("unknown codec %s" % c)
    rates = [float(r) for r in cfg.fps.split(",") if r.strip()]
    scenes = [s.strip() for s in cfg.scenes.split(",") if s.strip()]
    for s in scenes:
        if s not in ("full", "desktop"):
            parser.error("unknown scene %s" % s)
    for program in (cfg.zenli2, cfg.scene_program):
        if not os.access(program, os.X_OK):
            parser.error("%s is not built" % program)
    for program in ("Xvfb", "ffmpeg", "ffprobe"):
        if shutil.which(program) is None:
            parser.error("%s is not installed" % program)

    def interrupted(number, frame):
        raise SystemExit("interrupted by signal %d" % number)
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, interrupted)

    work = tempfile.mkdtemp(prefix="zentrel-e2e-")
    began = time.monotonic()
    load_before = load_average()
    results = []  # (scene, hz, fps, codec, ours runs, [(ffmpeg label, runs)])
    aborted = []
    display = PrivateDisplay(work)
    stopped_early = None
    try:
        try:
            log("display %s, work folder %s" % (display.name, work))
            run_number = 0
            for scene in scenes:
                for fps in rates:
                    hz = scene_rate(cfg, scene, fps)
                    # One scene for all runs at this rate: both recorders film it in the same state.
                    sc = None
                    for codec in codecs:
                        if codec == "DIB":
                            sides = [(label, args, container)
                                     for label, (args, container) in FFMPEG_RAW.items()]
                        else:
                            sides = [(codec, FFMPEG_CODECS[codec], "avi")]
                        ours_runs = []
                        ff_runs = {label: [] for label, _, _ in sides}
                        for n in range(cfg.runs):
                            # Alternate who goes first, so a change in the machine's load is shared.
                            order = ["ours"] + [s[0] for s in sides]
                            if n % 2 == 1:
                                order.reverse()
                            for who in order:
                                run_number += 1
                                folder = os.path.join(work, "run%04d" % run_number)
                                os.makedirs(folder)
                                name = "%s %g Hz, %g fps, %s, %s, run %d" % (
                                    scene, hz, fps, codec, who if who == "ours" else "ffmpeg " + who,
                                    n + 1)
                                # The last run's file is gone, but the kernel may still be
                                # writing it out; that would stall this run's first writes.
                                os.sync()
                                if sc is None or not sc.alive():
                                    if sc is not None:
                                        sc.stop()
                                    try:
                                        sc = Scene(cfg.scene_program, display.name, scene, hz, work)
                                    except RuntimeError as e:
                                        sc = None
                                        r = Run()
                                        r.why = str(e)
                                if sc is not None:
                                    if who == "ours":
                                        r = run_ours(cfg, display.name, codec, fps, folder, sc)
                                    else:
                                        _, args, container = next(s for s in sides if s[0] == who)
                                        r = run_ffmpeg(cfg, display.name, args, container, fps,
                                                       folder, sc)
                                (ours_runs if who == "ours" else ff_runs[who]).append(r)
                                if r.ok:
                                    log("%s: %.1f fps, %d drops%s, %d frames, %.2f ms/frame, %.0f MB, "
                                        "scene %s Hz, %s" % (
                                            name, r.fps, r.drops,
                                            " (%s)" % r.counters if r.counters else "", r.frames,
                                            r.ms_per_frame, r.peak_mb, fmt(r.scene_hz), r.format))
                                else:
                                    log("%s: NOT MEASURED: %s" % (name, r.why))
                                    aborted.append((name, r.why))
                                if cfg.keep:
                                    dest = os.path.join(cfg.keep, os.path.basename(folder))
                                    shutil.copytree(folder, dest, ignore=shutil.ignore_patterns(
                                        "*.avi", "*.nut", "home"))
                                shutil.rmtree(folder, ignore_errors=True)
                        results.append((scene, hz, fps, codec, ours_runs,
                                        [(label, ff_runs[label]) for label, _, _ in sides]))
                    if sc is not None:
                        sc.stop()

        except SystemExit as e:
            stopped_early = str(e)
    finally:
        for child in reversed(STARTED):
            child.stop()
        display.stop()
        shutil.rmtree(work, ignore_errors=True)

    model, memory, version = machine_header(cfg)
    git = subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(__file__)), "log", "-1",
                          "--format=%h %s"], capture_output=True, text=True).stdout.strip()
    lines = []
    lines.append("Zenli2 vs ffmpeg x11grab, %dx%d, %s UTC" % (
        WIDTH, HEIGHT, datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M")))
    lines.append("machine: %d cores (nproc), %s, %s RAM, %s; %s" % (
        os.cpu_count(), model, memory, platform.platform(), version))
    lines.append("build: %s (%s)" % (git or "?", cfg.build))
    lines.append("load average before %s, after %s; %d s recordings, %d runs each, medians; "
                 "took %.0f min" % (load_before, load_average(), cfg.seconds, cfg.runs,
                                    (time.monotonic() - began) / 60))
    lines.append("fps = distinct frames decoded / recorded time; drops = time slots without a "
                 "new frame (empty chunks, repeats, missing time); ms/f = user+sys CPU of the "
                 "whole process / distinct frames; MB = peak RSS; ratio = ours ms/f / ffmpeg "
                 "ms/f; scene Hz = rate the scene kept during the recordings")
    lines.append("")
    lines.append("| scene | fps | codec | ours fps | drops | ms/f | MB | ffmpeg | fps | drops "
                 "| ms/f | MB | ratio | scene Hz ours/ff | runs ok ours, ff |")
    lines.append("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    formats = []
    for scene, hz, fps, codec, ours_runs, ff_sides in results:
        ours = describe_side(ours_runs, fps)
        for label, runs in ff_sides:
            ff = describe_side(runs, fps)
            ratio = (ours["ms"] / ff["ms"]) if ours and ff else None
            def side(d):
                if not d:
                    return ["aborted", "-", "-", "-"]
                drops = "%g" % d["drops"] + (" (max %d)" % d["drops_max"]
                                             if d["drops_max"] != d["drops"] else "")
                return [fmt(d["fps"]), drops, fmt(d["ms"], 2), fmt(d["mb"], 0)]
            lines.append("| %s %g Hz | %g | %s | %s | %s | %s | %s | %s/%s | %d/%d, %d/%d |" % (
                scene, hz, fps, codec, " | ".join(side(ours)), label, " | ".join(side(ff)),
                fmt(ratio, 2), fmt(median(r.scene_hz for r in ours_runs)),
                fmt(median(r.scene_hz for r in runs)), ours["ok"] if ours else 0, len(ours_runs),
                ff["ok"] if ff else 0, len(runs)))
            if ours and ff and ours["format"] != ff["format"] and codec != "DIB":
                formats.append("%s %g fps %s: ours %s, ffmpeg %s" % (
                    scene, fps, label, ", ".join(ours["format"]), ", ".join(ff["format"])))
    if formats:
        lines.append("")
        lines.append("Streams (codec/pixel format as ffprobe reads them) where the two differ:")
        lines.extend("  " + f for f in formats)
    if stopped_early:
        lines.append("")
        lines.append("STOPPED EARLY (%s): the cases after the last row were not run." % stopped_early)
    if aborted:
        lines.append("")
        lines.append("Runs not measured (left out of the medians):")
        lines.extend("  %s: %s" % (name, why) for name, why in aborted)
    print("\n".join(lines), flush=True)
    return 1 if stopped_early else 0


if __name__ == "__main__":
    sys.exit(main())
