"""The player on a real desktop: files added through the real open dialog, played, paused and
stopped, with the sound shown flowing into a file sink; the window closed and opened again. Then
the sound path users have: GStreamer's automatic sink to a real PulseAudio server."""

import array
import os
import signal
import shutil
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


class PlayerDesktop(DesktopTest):
    """The player's desktop: two files made for it and the program started, with the sound going
    where start_sound() sends it."""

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
        self.start_sound()
        self.vorn = self.start_shown()

    def start_sound(self):
        # The media component's sink seam: sound plays in real time into a file.
        self.sink = os.path.join(self.desktop.home, "sound.raw")
        self.desktop.env["VORN_AUDIO_SINK"] = "filesink sync=true buffer-mode=unbuffered location=" + self.sink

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

    def add_through_the_dialog(self, path, select_all=True):
        """Adds a file as the user does: the name typed into the dialog's name box (after ctrl+a,
        or straight over what the dialog offers) and Enter."""
        self.click_player(166)  # Image7
        shown = wait_for(lambda: self.desktop.mapped_window("Open"), 15)
        self.assertIsNotNone(shown, "the open dialog did not come up")
        dialog = wait_for(lambda: self.desktop.active_window_named("Open"), 10)
        self.assertIsNotNone(dialog, "the open dialog did not get the keyboard")
        if select_all:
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



class PlayerOnTheDesktop(PlayerDesktop):
    def test_add_play_pause_stop_close_and_open_again(self):
        b5 = self.wake_panel()
        self.desktop.click(*b5)
        g = self.at_top(24)
        self.assertIsNotNone(g, "the player did not slide down: %s" % self.player())
        self.assertEqual((g["x"], g["w"]), (PLAYER_LEFT, 376))

        self.add_through_the_dialog(self.first)
        self.add_through_the_dialog(self.second)
        self.assertEqual(self.vorn.error_boxes(), [])
        # Only a play loads GStreamer; the metafile readers never come into the program.
        for library in ("libgstreamer-1.0", "libvorn-media", "libcairo",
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

    def test_a_name_typed_into_the_dialog_replaces_the_one_it_offers(self):
        b5 = self.wake_panel()
        self.desktop.click(*b5)
        self.assertIsNotNone(self.at_top(24))
        # The second dialog offers the first file's name, selected: typing replaces it.
        self.add_through_the_dialog(self.first, select_all=False)
        self.add_through_the_dialog(self.second, select_all=False)
        self.assertEqual(self.vorn.error_boxes(), [])
        for slot in (self.first, self.second):
            self.click_player(78)  # play next: each slot opens and plays
            self.assertTrue(self.flows(), "no sound from the slot of " + slot)
            self.assertEqual(self.vorn.error_boxes(), [], "the slot of %s did not open" % slot)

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


class PlayerThroughASoundServer(PlayerDesktop):
    """The sound path users have: GStreamer's automatic sink to a real PulseAudio server of the
    test's own (a null sink, in the desktop's runtime folder), whose monitor parec records."""
    RATE = 44100

    def start_sound(self):
        missing = [t for t in ("pulseaudio", "parec", "pactl") if shutil.which(t) is None]
        if missing:
            self.skipTest("missing: " + ", ".join(missing) + " (scripts/setup.sh --tests installs pulseaudio, pulseaudio-utils)")
        self.desktop.env.pop("VORN_AUDIO_SINK", None)
        self.desktop.env.pop("PULSE_SERVER", None)
        config = os.path.join(self.desktop.home, "sound-server.pa")
        with open(config, "w") as f:
            f.write("load-module module-native-protocol-unix\n"
                    "load-module module-null-sink sink_name=vorn_test\n"
                    "set-default-sink vorn_test\n")
        self.server_log = open(os.path.join(self.desktop.home, "sound-server.log"), "wb")
        self.addCleanup(self.server_log.close)
        self.server = self.desktop.start(["pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1",
                                          "--disallow-exit", "--log-target=stderr"], stderr=self.server_log)
        if not wait_for(lambda: self.desktop.run(["pactl", "info"]).returncode == 0, 15):
            self.fail("the sound server did not start")
        self.recording = os.path.join(self.desktop.home, "monitor.raw")
        with open(self.recording, "wb") as out:
            self.recorder = self.desktop.start(["parec", "-d", "vorn_test.monitor", "--raw", "--format=s16le",
                                                "--rate=%d" % self.RATE, "--channels=1", "--latency-msec=20"], stdout=out)
        self.assertTrue(wait_for(lambda: os.path.getsize(self.recording) > 0, 10), "parec records nothing")

    def loudest(self, since):
        """The loudest sample recorded after byte `since` (0 for silence)."""
        with open(self.recording, "rb") as f:
            f.seek(since & ~1)
            data = f.read()
        samples = array.array("h", data[:len(data) & ~1])
        return max((abs(v) for v in samples), default=0)

    def flows(self):
        """Sound arrives: a sample well above silence, recorded from now on."""
        since = os.path.getsize(self.recording)
        return wait_for(lambda: self.loudest(since) > 3000, 15)

    def quiet(self):
        """The last half second recorded is silent."""
        half = self.RATE  # bytes: half a second of 16-bit samples

        def silent():
            end = os.path.getsize(self.recording)
            return end > half and self.loudest(end - half) <= 16
        return wait_for(silent, 8, step=0.2)

    def start_playing(self, files):
        b5 = self.wake_panel()
        self.desktop.click(*b5)
        self.assertIsNotNone(self.at_top(24))
        for path in files:
            self.add_through_the_dialog(path)
        self.click_player(78)  # play next
        self.assertTrue(self.flows(), "no sound reached the sound server")
        self.assertEqual(self.vorn.error_boxes(), [])

    def test_a_played_wav_is_heard_and_pause_stops_it(self):
        self.start_playing([self.first])
        self.click_player(98)  # pause
        self.assertTrue(self.quiet(), "pause did not stop the sound")
        self.click_player(98)  # resume
        self.assertTrue(self.flows(), "the sound did not come back")
        self.click_player(118)  # stop
        self.assertTrue(self.quiet(), "stop did not stop the sound")
        self.assertEqual(self.vorn.error_boxes(), [])

    def test_a_sound_server_gone_mid_play_leaves_the_player_stopped_without_a_box(self):
        self.start_playing([self.first, self.second])
        self.server.terminate()
        self.server.wait(10)
        # The player reports nothing while a file plays: no box, and it still answers the user.
        self.assertFalse(wait_for(self.vorn.error_boxes, 3), "a box came for the sound server's going")
        self.desktop.click(PLAYER_LEFT + 35, 12, repeat=2)  # the background
        self.assertIsNotNone(self.at_top(152), "the player did not answer a double-click")
        self.click_player(98)  # pause on what is left: nothing to say
        self.assertFalse(wait_for(self.vorn.error_boxes, 2), "a box came for a pause")
        # The next file opens without the server, or its open's error says why it did not.
        self.click_player(78)
        boxes = wait_for(self.vorn.error_boxes, 12)
        if boxes:
            self.assertEqual(len(boxes), 1)
            self.desktop.run(["xdotool", "windowactivate", "--sync", str(boxes[0]), "key", "Return"])
            self.assertTrue(wait_for(lambda: not self.vorn.error_boxes(), 10))
        self.desktop.click(PLAYER_LEFT + 35, 12, repeat=2)
        self.assertIsNotNone(self.at_top(24), "the player did not answer after the next file")
        self.assertIsNone(self.vorn.proc.poll(), "the program ended")


if __name__ == "__main__":
    main()
