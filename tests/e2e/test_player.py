"""The player on a real desktop: files added through the real open dialog, played, paused and
stopped, with the sound shown flowing into a file sink; the window closed and opened again."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import DesktopTest, SHOTS, wait_for, main  # noqa: E402

PLAYER_LEFT = 580
BROWN = (51, 17, 0)


def make_tone(path, seconds, encoder):
    """A tone made by GStreamer itself, in buffers of 1024 samples at 44.1 kHz."""
    buffers = int(seconds * 44100 / 1024)
    subprocess.run(["gst-launch-1.0", "-q", "audiotestsrc", "num-buffers=%d" % buffers, "!",
                    "audio/x-raw,rate=44100,channels=1", "!", "audioconvert", "!"] + encoder.split() +
                   ["!", "filesink", "location=" + path], check=True, timeout=120)


def make_video(path, seconds):
    """Moving colour bars with a tone, as AVI (MPEG-4 picture, MP3 sound)."""
    frames = int(seconds * 10)
    buffers = int(seconds * 44100 / 1024)
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=%d" % frames, "!",
                    "video/x-raw,width=320,height=240,framerate=10/1", "!", "videoconvert", "!", "avenc_mpeg4", "!",
                    "identity", "single-segment=true", "!", "queue", "!", "avimux", "name=m", "!",
                    "filesink", "location=" + path,
                    "audiotestsrc", "num-buffers=%d" % buffers, "!", "audio/x-raw,rate=44100,channels=1", "!",
                    "audioconvert", "!", "lamemp3enc", "!", "queue", "!", "m."], check=True, timeout=120)


class PlayerOnTheDesktop(DesktopTest):
    def setUp(self):
        super().setUp()
        if subprocess.run(["which", "gst-launch-1.0"], capture_output=True).returncode != 0:
            self.skipTest("missing: gst-launch-1.0")
        # xdotool types only what the keyboard map has: no Cyrillic here (the component's tests
        # play such names).
        self.music = os.path.join(self.desktop.home, "My Music")
        os.makedirs(self.music)
        self.first = os.path.join(self.music, "first song.wav")
        self.second = os.path.join(self.music, "second #2.ogg")
        make_tone(self.first, 30, "wavenc")
        make_tone(self.second, 30, "vorbisenc ! oggmux")
        # The media component's sink seam: sound plays in real time into a file.
        self.sink = os.path.join(self.desktop.home, "sound.raw")
        self.desktop.env["VORN_AUDIO_SINK"] = "filesink sync=true buffer-mode=unbuffered location=" + self.sink
        self.vorn = self.start_shown()

    # The sink's file grows while sound flows, and stands still while none does.
    def flowed(self):
        return os.path.getsize(self.sink) if os.path.exists(self.sink) else 0

    def flows(self):
        # A play may open its file first, and the program allows an open 10 s; a video's decoders
        # on a loaded machine under the sanitizers take several of them.
        before = self.flowed()
        return wait_for(lambda: self.flowed() > before, 15)

    def quiet(self):
        def still():
            a = self.flowed()
            time.sleep(0.4)
            return self.flowed() == a
        return wait_for(still, 5, step=0)

    def wake_panel(self):
        """Runs the intro; returns where the panel's b5 is."""
        g = self.vorn.wake()
        self.assertIsNotNone(g, "the intro did not run")
        return (g["x"] + 100 + 12, g["y"] + 12)

    def maps(self, library):
        with open("/proc/%d/maps" % self.vorn.proc.pid) as f:
            return library in f.read()

    def player(self):
        wins = self.desktop.windows_named("play")
        return self.desktop.geometry(wins[0]) if wins else None

    def at_top(self, height):
        def settled():
            g = self.player()
            return g if g and g["mapped"] and g["y"] == 0 and g["h"] == height else None
        return wait_for(settled, 10)

    def click_player(self, x, y=12):
        self.desktop.click(PLAYER_LEFT + x, y)

    def add_through_the_dialog(self, path):
        self.click_player(166)  # Image7
        shown = wait_for(lambda: self.desktop.mapped_window("Open"), 15)
        self.assertIsNotNone(shown, "the open dialog did not come up")
        dialog = wait_for(lambda: self.desktop.active_window_named("Open"), 10)
        self.assertIsNotNone(dialog, "the open dialog did not get the keyboard")
        self.desktop.run(["xdotool", "key", "ctrl+a"])
        self.desktop.run(["xdotool", "type", "--delay", "20", path])
        self.desktop.run(["xdotool", "key", "Return"])
        if not wait_for(lambda: not self.desktop.mapped_window("Open"), 3):
            # On a slow run the name's completion list pops up under the typing and takes the
            # first Return, as it would from a user; the second one opens.
            self.desktop.run(["xdotool", "key", "Return"])
        self.assertTrue(wait_for(lambda: not self.desktop.mapped_window("Open"), 10), "the dialog stayed open")
        # openbox hands the keyboard on once it has dealt with the closed dialog; a click sent
        # before that, on a busy machine, never reached the program.
        def focus_moved_on():
            focus = self.desktop.run(["xdotool", "getwindowfocus"]).stdout.strip()
            return focus and int(focus) != dialog
        self.assertTrue(wait_for(focus_moved_on, 10), "the keyboard stayed with the closed dialog")

    def test_add_play_pause_stop_close_and_open_again(self):
        b5 = self.wake_panel()
        self.desktop.click(*b5)
        g = self.at_top(24)
        self.assertIsNotNone(g, "the player did not slide down: %s" % self.player())
        self.assertEqual((g["x"], g["w"]), (PLAYER_LEFT, 376))

        self.add_through_the_dialog(self.first)
        self.add_through_the_dialog(self.second)
        self.assertEqual(self.vorn.error_boxes(), [])
        # Only a play loads GStreamer; the metafile readers wait for a metafile.
        for library in ("libgstreamer-1.0", "libvorn-media", "libwmf", "libemf2svg", "libvorn-metafile",
                        "libgio-2.0", "libvorn-gio"):
            self.assertFalse(self.maps(library), library + " was loaded before it was needed")

        self.desktop.click(PLAYER_LEFT + 35, 12, repeat=2)  # the background, between b1 and the chevrons
        self.assertIsNotNone(self.at_top(152), "a double-click on the background did not expand it")

        self.click_player(78)  # Image3: play next
        self.assertTrue(self.flows(), "no sound reached the sink")
        self.assertTrue(self.maps("libgstreamer-1.0"))
        self.assertEqual(self.vorn.error_boxes(), [])
        expanded = self.desktop.screenshot("player-expanded.png")
        subprocess.run(["convert", expanded, "-crop", "376x152+%d+0" % PLAYER_LEFT, "+repage",
                        os.path.join(SHOTS, "player-expanded-window.png")], check=True)

        self.click_player(98)  # Image4: pause
        self.assertTrue(self.quiet(), "pause did not stop the sound")
        self.click_player(118)  # Image5: stop
        self.assertTrue(self.quiet())
        self.click_player(98)  # pause after stop does nothing
        self.assertTrue(self.quiet())
        self.assertEqual(self.vorn.error_boxes(), [])

        self.click_player(78)  # the second file
        self.assertTrue(self.flows())
        list_before = self.list_pixels()

        self.click_player(12)  # b1: hides, the sound plays on
        self.assertTrue(wait_for(lambda: not self.player()["mapped"], 10), "b1 did not hide the player")
        self.assertTrue(self.flows(), "hiding the player stopped the sound")

        self.desktop.click(*b5)
        self.assertIsNotNone(self.at_top(152), "b5 did not bring the player back expanded")
        self.assertEqual(self.list_pixels(), list_before, "the list changed")
        self.assertTrue(self.flows())
        self.assertEqual(self.vorn.error_boxes(), [])

    def test_a_video_shows_in_a_window_of_its_own_that_closes_with_the_device(self):
        video = os.path.join(self.music, "bars.avi")
        make_video(video, 30)
        b5 = self.wake_panel()
        self.desktop.click(*b5)
        self.assertIsNotNone(self.at_top(24))
        self.add_through_the_dialog(video)
        self.add_through_the_dialog(self.first)
        before = set(self.top_level_windows())

        self.click_player(78)  # the video
        self.assertTrue(self.flows(), "the video's sound did not reach the sink")
        shown = wait_for(lambda: [w for w in self.top_level_windows() if w not in before], 10)
        self.assertTrue(shown, "no window of its own showed the picture")
        picture = self.desktop.geometry(shown[0])
        self.assertGreaterEqual((picture["w"], picture["h"]), (320, 240))  # the picture, framed by the window manager
        self.assertGreaterEqual(picture["h"], 240)
        self.desktop.screenshot("player-video.png")
        self.assertNotEqual(self.desktop.pixel(picture["x"] + 20, picture["y"] + 20), (0, 0, 0))

        self.click_player(78)  # the next file closes the video's device, and its window goes
        self.assertTrue(wait_for(lambda: shown[0] not in self.top_level_windows(), 10), "the video's window stayed")
        self.assertTrue(self.flows())
        self.assertEqual(self.vorn.error_boxes(), [])

    def test_the_session_ends_while_a_file_plays(self):
        # Ended by SIGTERM in the middle of a play, the program stops the sound, ends with status
        # 0, and in the sanitizer pass leaves no leak of its pipeline (the check after each test).
        b5 = self.wake_panel()
        self.desktop.click(*b5)
        self.assertIsNotNone(self.at_top(24))
        self.add_through_the_dialog(self.first)
        self.click_player(78)  # Image3: play
        self.assertTrue(self.flows(), "no sound reached the sink")
        self.vorn.proc.send_signal(signal.SIGTERM)
        # A build with sanitizers spends a while on its leak check at the end.
        self.assertEqual(self.vorn.proc.wait(30), 0)
        self.assertTrue(self.quiet(), "the sound went on after the end")

    def top_level_windows(self):
        """Mapped windows directly below the root (openbox's frames included)."""
        return [wid for depth, wid, name, x, y, w, h in self.desktop.tree()
                if depth == min(r[0] for r in self.desktop.tree()) and (self.desktop.geometry(wid) or {}).get("mapped")]

    def list_pixels(self):
        return subprocess.run(["import", "-window", "root", "-crop", "249x113+%d+32" % (PLAYER_LEFT + 64),
                               "-depth", "8", "rgb:-"], env=self.desktop.env, capture_output=True, timeout=30).stdout


if __name__ == "__main__":
    main()
