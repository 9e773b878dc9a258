#!/usr/bin/env python3
"""What the release Halvern costs while nobody touches it.

Starts build/release/bin/Halvern under a private Xvfb with openbox, in a temporary home,
with Qt's default scene-graph backend (llvmpipe where there is no GPU). For each tab, with
the window shown, and then for the minimised window it waits --settle seconds, and over the
next --measure seconds prints the CPU the whole process used (% of one core), the frames
the scene graph rendered per second (counted from QSG_RENDER_TIMING's log) and the PSS.
Beside the PSS it prints the part of it that is the OpenGL driver's own code (Mesa's
driver, libLLVM and the GL dispatch libraries): llvmpipe compiles its shaders with LLVM, so
those pages are resident whatever the program draws. PSS shares each page among the
processes that map it, so these figures fall when other GL programs run beside it; the RSS
does not.

--long instead runs for 35 minutes: every 20 s it goes to the next tab and, on Monitor,
selects the next entity (its detail pane opens) and asks for an inspection of it; it
prints the RSS at minute 5 and at minute 35 and the growth between them.

Every process it starts is ended and reaped on every way out; their output goes to files
in the temporary home. The machine's load average is printed beside the figures: the
figures mean little on a busy machine.
"""

import argparse
import os
import pathlib
import select
import signal
import subprocess
import sys
import tempfile
import time

TABS = ["Monitor", "Activity", "Agents", "System", "Settings"]


def clock_ticks():
    return os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time of every thread of the process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields 14 and 15 of the whole line: utime and stime, after "pid (comm)" and the state.
    return (int(fields[11]) + int(fields[12])) / clock_ticks()


def memory_kib(pid, key):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


# The mappings of the OpenGL driver stack: Mesa's DRI driver and its LLVM, the GL dispatch.
DRIVER_MAPPING = ("/libLLVM", "/dri/", "/libgallium", "/libGLX_mesa", "/libglapi", "/libGLdispatch")


def driver_pss_kib(pid):
    """PSS of the mappings whose file is part of the OpenGL driver stack."""
    total, counted = 0, False
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if fields and "-" in fields[0] and not fields[0].endswith(":"):
                counted = len(fields) >= 6 and any(part in fields[5] for part in DRIVER_MAPPING)
            elif counted and fields and fields[0] == "Pss:":
                total += int(fields[1])
    return total


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class Children:
    """The processes started here, ended in the reverse order."""

    def __init__(self):
        self.processes = []

    def start(self, arguments, **options):
        process = subprocess.Popen(arguments, **options)
        self.processes.append(process)
        return process

    def end_all(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes.clear()


def start_x_server(children, log):
    read_end, write_end = os.pipe()
    children.start(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1400x900x24"],
                   pass_fds=(write_end,), stdout=log, stderr=log, stdin=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], 1)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.strip():
        raise RuntimeError("Xvfb gave no display")
    return ":" + number.decode().strip()


def run_tool(environment, *arguments, timeout=20):
    try:
        done = subprocess.run(arguments, env=environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              stdin=subprocess.DEVNULL, timeout=timeout)
    except subprocess.TimeoutExpired:
        return ""
    return done.stdout.decode(errors="replace").strip()


def wait_for(predicate, seconds, step=0.2):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def start_window_manager(children, environment, log):
    for _ in range(10):
        manager = children.start(["openbox", "--sm-disable"], env=environment, stdout=log, stderr=log,
                                 stdin=subprocess.DEVNULL)
        if wait_for(lambda: "window id" in run_tool(environment, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 5):
            return
        if manager.poll() is None:
            manager.kill()
        manager.wait()
    raise RuntimeError("openbox did not take the display")


def home_environment(home, display):
    runtime = home / "run"
    runtime.mkdir(mode=0o700)
    environment = dict(os.environ)
    for name in ("WAYLAND_DISPLAY", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QT_QPA_PLATFORM",
                 "HALVERN_MCP_SOCKET_PATH", "QSG_RENDER_LOOP"):
        environment.pop(name, None)
    environment.update({
        "HOME": str(home),
        "XDG_RUNTIME_DIR": str(runtime),
        "XDG_CONFIG_HOME": str(home / ".config"),
        "XDG_DATA_HOME": str(home / ".local/share"),
        "XDG_STATE_HOME": str(home / ".local/state"),
        "XDG_CACHE_HOME": str(home / ".cache"),
        "DISPLAY": display,
        "QT_QPA_PLATFORM": "xcb",
        # No session bus: an address that refuses at once (no launcher is forked).
        "DBUS_SESSION_BUS_ADDRESS": f"unix:path={runtime}/no-bus",
    })
    return environment


class Frames:
    """Frames rendered so far, counted from the scene graph's timing log."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.count = 0

    def total(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            chunk = f.read()
        # Whole lines only; a partly written one is read again next time.
        end = chunk.rfind(b"\n") + 1
        self.offset += end
        self.count += chunk[:end].count(b"frame rendered")
        return self.count


def measure(pid, frames, settle, seconds):
    time.sleep(settle)
    cpu_before, frames_before, started = cpu_seconds(pid), frames.total(), time.monotonic()
    time.sleep(seconds)
    cpu_after, frames_after, elapsed = cpu_seconds(pid), frames.total(), time.monotonic() - started
    return {
        "cpu": 100.0 * (cpu_after - cpu_before) / elapsed,
        "fps": (frames_after - frames_before) / elapsed,
        "pss": memory_kib(pid, "Pss") / 1024.0,
        "driver": driver_pss_kib(pid) / 1024.0,
        "rss": memory_kib(pid, "Rss") / 1024.0,
    }


def main_window(environment):
    return run_tool(environment, "xdotool", "search", "--onlyvisible", "--name", "^Halvern$").split("\n")[0]


def show_tab(environment, window, index):
    run_tool(environment, "xdotool", "windowactivate", "--sync", window)
    run_tool(environment, "xdotool", "key", "--window", window, f"alt+{index + 1}")


def select_next_entity(environment, window, step):
    """On Monitor: the list's cursor down `step` rows and that row selected, then an inspection."""
    run_tool(environment, "xdotool", "windowactivate", "--sync", window)
    run_tool(environment, "xdotool", "key", "--window", window, "Escape")
    for _ in range(step):
        run_tool(environment, "xdotool", "key", "--window", window, "j")
    run_tool(environment, "xdotool", "key", "--window", window, "Return")
    # The selected row's menu (Shift+F10): "Open Detail", then "Inspect PID n" (or, where
    # the menu opened on its first entry, "Open files & sockets"; never an action).
    run_tool(environment, "xdotool", "key", "--window", window, "shift+F10")
    time.sleep(0.5)
    run_tool(environment, "xdotool", "key", "--window", window, "Down", "Down", "Return")


def short_run(pid, environment, window, frames, settle, seconds):
    print(f"{'state':<12}{'CPU % of a core':>17}{'frames/s':>10}{'PSS MiB':>9}{'of it GL':>9}{'RSS MiB':>9}  load")
    for index, tab in enumerate(TABS):
        show_tab(environment, window, index)
        figures = measure(pid, frames, settle, seconds)
        print(f"{tab:<12}{figures['cpu']:>17.2f}{figures['fps']:>10.2f}{figures['pss']:>9.1f}{figures['driver']:>9.1f}{figures['rss']:>9.1f}"
              f"  {load_average()}", flush=True)
    show_tab(environment, window, 0)
    run_tool(environment, "xdotool", "windowminimize", "--sync", window)
    figures = measure(pid, frames, settle, seconds)
    print(f"{'minimised':<12}{figures['cpu']:>17.2f}{figures['fps']:>10.2f}{figures['pss']:>9.1f}"
          f"{figures['driver']:>9.1f}{figures['rss']:>9.1f}  {load_average()}", flush=True)


def long_run(pid, environment, window, minutes_total=35, minute_mark=5, every=20):
    started = time.monotonic()
    marks = {}
    step = 0
    while True:
        elapsed = time.monotonic() - started
        minute = elapsed / 60
        if minute >= minute_mark and minute_mark not in marks:
            marks[minute_mark] = memory_kib(pid, "Rss") / 1024.0
            print(f"minute {minute_mark}: RSS {marks[minute_mark]:.1f} MiB, load {load_average()}", flush=True)
        if minute >= minutes_total:
            marks[minutes_total] = memory_kib(pid, "Rss") / 1024.0
            print(f"minute {minutes_total}: RSS {marks[minutes_total]:.1f} MiB, load {load_average()}", flush=True)
            break
        tab = step % len(TABS)
        show_tab(environment, window, tab)
        if tab == 0:
            select_next_entity(environment, window, 1 + (step // len(TABS)) % 12)
        step += 1
        time.sleep(max(0.0, every - (time.monotonic() - started - elapsed)))
    growth = marks[minutes_total] - marks[minute_mark]
    print(f"RSS growth minute {minute_mark} to {minutes_total}: {growth:+.1f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    here = pathlib.Path(__file__).resolve().parent
    parser.add_argument("--program", default=str(here.parent.parent / "bin" / "Halvern"),
                        help="the Halvern binary (default: the release tree's)")
    parser.add_argument("--settle", type=float, default=20, help="seconds before each measurement")
    parser.add_argument("--measure", type=float, default=30, help="seconds each measurement lasts")
    parser.add_argument("--long", action="store_true", help="RSS at minute 5 and 35 of ordinary use")
    parser.add_argument("--keep-log", metavar="FILE", help="copy the program's log there at the end")
    arguments = parser.parse_args()
    if not os.access(arguments.program, os.X_OK):
        sys.exit(f"no program at {arguments.program}: build the release tree (scripts/setup) first")

    children = Children()
    previous = signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    with tempfile.TemporaryDirectory(prefix="halvern-app-idle-") as folder:
        home = pathlib.Path(folder)
        log_path = home / "program.log"
        try:
            with open(home / "x.log", "wb") as x_log, open(log_path, "wb") as program_log:
                display = start_x_server(children, x_log)
                environment = home_environment(home, display)
                start_window_manager(children, environment, x_log)
                program_environment = dict(environment)
                program_environment["QSG_RENDER_TIMING"] = "1"
                program = children.start([arguments.program], env=program_environment, stdout=program_log,
                                         stderr=program_log, stdin=subprocess.DEVNULL, cwd=home)
                window = wait_for(lambda: main_window(environment), 120, step=0.5)
                if not window:
                    raise RuntimeError("Halvern showed no window")
                frames = Frames(log_path)
                print(f"Halvern {program.pid} on {display}, {os.cpu_count()} cores, load {load_average()}",
                      flush=True)
                if arguments.long:
                    long_run(program.pid, environment, window)
                else:
                    short_run(program.pid, environment, window, frames, arguments.settle, arguments.measure)
                if program.poll() is not None:
                    raise RuntimeError(f"Halvern ended early with status {program.returncode}")
        finally:
            children.end_all()
            signal.signal(signal.SIGTERM, previous)
            if arguments.keep_log and log_path.exists():
                pathlib.Path(arguments.keep_log).write_bytes(log_path.read_bytes())


if __name__ == "__main__":
    main()
