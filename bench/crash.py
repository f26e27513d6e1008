"""Kills writers of the settings store at random moments, with fsync slowed down so that many
kills land inside a transaction, and checks the store after each kill. Prints tries, kills,
integrity failures and lost committed values; asserts nothing.

    python3 bench/crash.py [vorn-reg tries] [program tries]     (defaults 300 and 30)

vorn-reg writes: each try runs `vorn-reg add` and kills it after a random delay. A value whose
run had already exited 0 is committed and must be there afterwards.

The program's own writes: each try starts Vorn on Xvfb with the panel shown, clicks its tray
icon (the panel hides and writes its flag) and kills the program after a random delay. A value
written before by vorn-reg is committed and must survive; the flag must read "0" or "1".

One "Принять" of the slot editor, which writes the three quick-launch slots: the build's
store_accept_once runs it in the whole program (headless) and counts the syncs (fsync and
fdatasync) of its handling; then it is ended at each of those syncs in turn, before the sync is
made, and the six values it leaves must be all the old ones or all the new ones. Timed kills
seldom land inside so short a write; this one lands at every sync.

After every kill: the store opens through vorn-reg's writing route (which rolls back an
interrupted write), SQLite's integrity check passes, and no file was set aside as damaged.
"""

import os
import random
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import BUILD, Desktop, VornProgram, PRODUCT_KEY, VORN_REG, missing_tools, wait_for  # noqa: E402

FSYNC_MS = 20
SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

static void slow(void)
{
    const char* ms = getenv("SLOW_FSYNC_MS");
    long n = ms ? atol(ms) : 20;
    struct timespec t = {n / 1000, (n % 1000) * 1000000L};
    nanosleep(&t, 0);
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    slow();
    return real(fd);
}

int fdatasync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    slow();
    return real(fd);
}
"""
BENCH_KEY = r"HKCU\Software\Bench"
ACCEPT = os.path.join(BUILD, "store_accept_once")
SLOT_KEY = PRODUCT_KEY + r"\SIN"
SLOT_NAMES = ["b1name", "b1", "b2name", "b2", "b3name", "b3"]
OLD_SLOTS = ["Плеер", "/opt/old/player", "Редактор", "/opt/old/editor", "Почта", "/opt/old/mail"]
NEW_SLOTS = ["Новый плеер", "/opt/new/player", "Новый редактор", "/opt/new/editor", "Новая почта", "/opt/new/mail"]
KILLED = 86  # store_accept_once's status when it ended itself at the asked sync


def build_shim(folder):
    source = os.path.join(folder, "slowfsync.c")
    library = os.path.join(folder, "slowfsync.so")
    with open(source, "w") as f:
        f.write(SHIM)
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", library, source, "-ldl"], check=True)
    return library


class Tally:
    def __init__(self, name):
        self.name = name
        self.tries = self.kills = self.integrity = self.lost = 0
        self.killed_after_commit = 0  # kills that came too late to stop the write
        self.notes = []

    def line(self):
        return ("%-20s tries %4d  kills %4d (%d before the commit, %d after)  integrity failures %d  "
                "lost committed values %d" % (self.name, self.tries, self.kills, self.kills - self.killed_after_commit,
                                              self.killed_after_commit, self.integrity, self.lost))


def reg(env, *args):
    return subprocess.run([VORN_REG] + list(args), env=env, capture_output=True, text=True, timeout=60)


def stored(env, key, name):
    out = reg(env, "query", key, "/v", name)
    if out.returncode != 0:
        return None
    for line in out.stdout.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[0] == name:
            return parts[2]
    return None


def check_store(env, store, tally, what):
    """Opens the store the way the program does (a write, which finishes an interrupted one; a
    query only looks), then asks SQLite about the file itself."""
    ok = True
    if reg(env, "add", BENCH_KEY + r"\Probe").returncode != 0:
        tally.notes.append("%s: the store did not open" % what)
        ok = False
    try:
        db = sqlite3.connect("file:%s?mode=ro" % store, uri=True, timeout=10)
        result = db.execute("PRAGMA integrity_check").fetchone()[0]
        db.close()
        if result != "ok":
            tally.notes.append("%s: %s" % (what, result))
            ok = False
    except sqlite3.Error as e:
        tally.notes.append("%s: %s" % (what, e))
        ok = False
    kept = [n for n in os.listdir(os.path.dirname(store)) if ".damaged-" in n]
    if kept:
        tally.notes.append("%s: set aside as damaged: %s" % (what, ", ".join(kept)))
        ok = False
    if not ok:
        tally.integrity += 1
    return ok


def vorn_reg_writes(tries, shim):
    tally = Tally("vorn-reg add")
    with tempfile.TemporaryDirectory(prefix="vorn-crash-") as home:
        store = os.path.join(home, "vorn", "registry.db")
        env = dict(os.environ, VORN_REGISTRY=store, HOME=home, XDG_CONFIG_HOME=home)
        reg(env, "add", BENCH_KEY, "/v", "seq", "/d", "0", "/f")
        committed = "0"
        slow_env = dict(env, LD_PRELOAD=shim, SLOW_FSYNC_MS=str(FSYNC_MS))
        for n in range(1, tries + 1):
            tally.tries += 1
            p = subprocess.Popen([VORN_REG, "add", BENCH_KEY, "/v", "seq", "/d", str(n), "/f"], env=slow_env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(random.uniform(0, 0.2))
            killed = p.poll() is None
            if killed:
                p.send_signal(signal.SIGKILL)
                tally.kills += 1
            p.wait()
            finished = p.returncode == 0
            if not check_store(env, store, tally, "try %d" % n):
                continue
            value = stored(env, BENCH_KEY, "seq")
            if finished and value != str(n):
                tally.lost += 1
                tally.notes.append("try %d: exited 0 but the store holds %r" % (n, value))
            elif value not in (committed, str(n)):
                tally.lost += 1
                tally.notes.append("try %d: the store holds %r, neither %s nor %d" % (n, value, committed, n))
            if value == str(n):
                committed = value
                tally.killed_after_commit += killed
    return tally


def program_writes(tries, shim):
    tally = Tally("the program's flag")
    desktop = Desktop()
    try:
        env = desktop.env
        store = env["VORN_REGISTRY"]
        desktop.env = dict(env, LD_PRELOAD=shim, SLOW_FSYNC_MS=str(FSYNC_MS))
        for n in range(1, tries + 1):
            # The value the program must not lose, and the flag that keeps the panel shown.
            reg(env, "add", BENCH_KEY, "/v", "seq", "/d", str(n), "/f")
            reg(env, "add", PRODUCT_KEY, "/v", "main", "/d", "1", "/f")
            vorn = VornProgram(desktop)
            icon = desktop.tray_icon()
            if vorn.panel is None or icon is None or not wait_for(lambda: (vorn.panel_geometry() or {}).get("mapped"), 10):
                tally.notes.append("try %d: the program did not come up; skipped" % n)
                vorn.proc.kill()
                vorn.proc.wait()
                continue
            tally.tries += 1
            # The pointer is put in place first, so that the random delay counts from the press.
            desktop.run(["xdotool", "mousemove", str(icon[1]), str(icon[2])])
            press = subprocess.Popen(["xdotool", "click", "1"], env=env)
            time.sleep(random.uniform(0, 0.2))
            killed = vorn.proc.poll() is None
            if killed:
                vorn.proc.send_signal(signal.SIGKILL)
                tally.kills += 1
            vorn.proc.wait()
            press.wait()
            desktop.programs.remove(vorn)
            if not check_store(env, store, tally, "try %d" % n):
                continue
            if stored(env, BENCH_KEY, "seq") != str(n):
                tally.lost += 1
                tally.notes.append("try %d: the committed value %d is gone" % (n, n))
            flag = stored(env, PRODUCT_KEY, "main")
            if flag not in ("0", "1"):
                tally.lost += 1
                tally.notes.append("try %d: the flag reads %r" % (n, flag))
            tally.killed_after_commit += killed and flag == "0"
    finally:
        desktop.close()
    return tally


def press_accept(env, kill_at, texts):
    """One "Принять" by store_accept_once, ended at its kill_at-th sync (0: never); its run."""
    return subprocess.run([ACCEPT, BUILD, str(kill_at)] + texts, env=env, capture_output=True, text=True, timeout=60)


class AcceptTally(Tally):
    def __init__(self):
        super().__init__("one Принять")
        self.syncs = self.old = self.new = self.mixed = 0

    def line(self):
        return ("%-20s syncs a press %d; killed at each: all old %d, all new %d, a mix of both %d, integrity failures %d"
                % (self.name, self.syncs, self.old, self.new, self.mixed, self.integrity))


def accept_kills():
    tally = AcceptTally()
    with tempfile.TemporaryDirectory(prefix="vorn-crash-") as home:
        store = os.path.join(home, "vorn", "registry.db")
        env = dict(os.environ, VORN_REGISTRY=store, HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home,
                   QT_QPA_PLATFORM="offscreen")
        first = press_accept(env, 0, OLD_SLOTS)
        if first.returncode != 0:
            tally.notes.append("the first press failed: %s" % first.stderr.strip())
            return tally
        with open(store, "rb") as f:
            old = f.read()
        tally.syncs = int(press_accept(env, 0, NEW_SLOTS).stdout.strip() or 0)
        for n in range(1, tally.syncs + 1):
            if os.path.exists(store + "-journal"):
                os.remove(store + "-journal")
            with open(store, "wb") as f:
                f.write(old)
            tally.tries += 1
            run = press_accept(env, n, NEW_SLOTS)
            if run.returncode != KILLED:
                tally.notes.append("sync %d: the press was not ended there (status %d)" % (n, run.returncode))
                continue
            tally.kills += 1
            if not check_store(env, store, tally, "sync %d" % n):
                continue
            left = [stored(env, SLOT_KEY, name) for name in SLOT_NAMES]
            if left == OLD_SLOTS:
                tally.old += 1
            elif left == NEW_SLOTS:
                tally.new += 1
            else:
                tally.mixed += 1
                tally.notes.append("sync %d: %s" % (n, " | ".join(str(v) for v in left)))
    return tally


def main():
    reg_tries = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    program_tries = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    random.seed(int(os.environ.get("SEED", "1")))
    with tempfile.TemporaryDirectory(prefix="vorn-shim-") as folder:
        shim = build_shim(folder)
        print("fsync and fdatasync slowed by %d ms each" % FSYNC_MS)
        tallies = [vorn_reg_writes(reg_tries, shim)]
        if os.path.exists(ACCEPT):
            tallies.append(accept_kills())
        else:
            print("one Принять is not tried here: %s is not built" % ACCEPT)
        gone = missing_tools()
        if gone:
            print("the program's writes are not tried here, missing: " + ", ".join(gone))
        elif program_tries:
            tallies.append(program_writes(program_tries, shim))
    for t in tallies:
        print(t.line())
        for note in t.notes:
            print("    " + note)


if __name__ == "__main__":
    main()
