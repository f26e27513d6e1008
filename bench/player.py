"""Measures the player in the real program on Xvfb: the time from the play-next click until sound
reaches the sink, for local WAV and MP3 files, and the program's CPU and wake-ups while a file
plays with the player hidden, beside the same program idle. Prints; asserts nothing.

    python3 bench/player.py [rounds] [seconds]     (the program from build/, or $VORN_BUILD_DIR)

Sound goes to a file sink that runs in real time (the media component's VORN_AUDIO_SINK seam),
so that a machine without a sound device measures the same work.
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(__file__))
from harness import DOUBLE_CLICK_GAP, missing_tools, wait_for  # noqa: E402
from idle import cost  # noqa: E402
import test_player  # noqa: E402


class Bench(test_player.PlayerOnTheDesktop):
    """The end-to-end test's set-up and hands, without its assertions."""

    def runTest(self):
        pass


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    gone = missing_tools()
    if gone:
        print("cannot measure here, missing: " + ", ".join(gone))
        return
    b = Bench()
    b.setUp()
    try:
        files = []
        for i in range(rounds):
            for kind, encoder in (("wav", "wavenc"), ("mp3", "lamemp3enc")):
                path = os.path.join(b.music, "tone %d.%s" % (i, kind))
                test_player.make_tone(path, seconds + 5, encoder)
                files.append((kind, path))
        b5 = b.wake_panel()
        b.desktop.click(*b5)
        b.at_top(24)
        for _, path in files:
            b.add_through_the_dialog(path)

        times = {"wav": [], "mp3": []}
        for kind, _ in files[:-1]:
            if os.path.exists(b.sink):
                os.remove(b.sink)
            # Image3, play next: the pointer is there first, and the clock runs while xdotool
            # clicks (it lingers for a while after the click has gone out).
            b.desktop.run(["xdotool", "mousemove", str(test_player.PLAYER_LEFT + 78), "12"])
            wait_for(lambda: time.monotonic() - b.desktop.last_press > DOUBLE_CLICK_GAP, 2, step=0.01)
            t0 = time.monotonic()
            clicker = subprocess.Popen(["xdotool", "click", "1"], env=b.desktop.env)
            sounded = wait_for(lambda: os.path.exists(b.sink) and os.path.getsize(b.sink) > 0, 15, step=0.0005)
            t1 = time.monotonic()
            clicker.wait(10)
            b.desktop.last_press = time.monotonic()
            if not sounded:
                print("%s: no sound within 15 s" % kind)
                continue
            times[kind].append(t1 - t0)
            b.click_player(118)  # Image5: stop
        for kind, values in times.items():
            # The first open of a kind loads its plugins.
            if len(values) > 1:
                rest = values[1:]
                print("open, click to sound, %s: first %.0f ms, then median %.0f ms, worst %.0f ms over %d" % (
                    kind, values[0] * 1000, statistics.median(rest) * 1000, max(rest) * 1000, len(rest)))

        b.click_player(12)  # b1: the player hides
        wait_for(lambda: not b.player()["mapped"], 10)
        time.sleep(1.0)
        cpu, wakeups, rss = cost(b.vorn.proc.pid, seconds)
        print("idle, player hidden, over %.0f s: CPU %.2f %% of a core, %.0f wake-ups/s, RSS %d KiB" % (
            seconds, cpu, wakeups, rss))
        # The last file plays on with the window hidden.
        b.desktop.click(*b5)
        b.at_top(24)
        b.click_player(78)
        wait_for(lambda: os.path.exists(b.sink) and os.path.getsize(b.sink) > 0, 15)
        b.click_player(12)
        wait_for(lambda: not b.player()["mapped"], 10)
        time.sleep(1.0)
        cpu, wakeups, rss = cost(b.vorn.proc.pid, seconds)
        print("playing an %s, player hidden, over %.0f s: CPU %.2f %% of a core, %.0f wake-ups/s, RSS %d KiB" % (
            files[-1][0].upper(), seconds, cpu, wakeups, rss))
    finally:
        b.doCleanups()


if __name__ == "__main__":
    main()
