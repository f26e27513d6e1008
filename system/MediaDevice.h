#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace sys {

// An error of the media system: GLib's error domain (for example "gst-resource-error-quark"),
// its code and its text. Callers decide by domain and code; the text is localised.
struct MediaError {
    QString domain;
    int code = 0;
    QString message;
    bool timedOut = false;  // the bound ran out with no word from the media system
};

// One opened medium, played by GStreamer's playbin, which picks the demuxer and decoders from
// the file itself. A video shows in the video sink's own window, which closes with the device.
//
// Sinks: $VORN_AUDIO_SINK and $VORN_VIDEO_SINK, when set, name the sinks in gst-launch syntax
// (for example "fakesink sync=true", or "wavenc ! filesink location=/tmp/out.wav"); otherwise
// GStreamer's default sinks play to the desktop's sound device and to a window of their own.
//
// The device lives on the user-interface thread; what the medium reports while it plays (its
// end, a late error) reaches the handlers below through that thread's event loop.
//
// GStreamer is in a module of its own (libvorn-media.so), loaded by the first open: a run that
// never plays a file never maps it.
class MediaDevice : public QObject {
public:
    // Opens a device for the file and waits until the medium is ready or has failed, at most
    // for the bound. The state change runs on a thread of its own, because opening a FIFO
    // blocks it inside the file system; an open given up on is torn down on that thread and
    // never plays. Returns nothing and fills error on failure (a media module that cannot be
    // loaded is such a failure).
    static std::unique_ptr<MediaDevice> open(const QString& fileName, std::chrono::milliseconds bound,
                                             MediaError* error);

    // Closes the device: the medium stops and its window goes. A stream stalled in its file
    // system is left to finish on a thread of its own after a short wait.
    ~MediaDevice() override = default;

    virtual void play() = 0;
    virtual void pause() = 0;
    // Moves to the end of the medium and stands paused there.
    virtual void seekToEnd() = 0;

    std::function<void()> onEnded;
    std::function<void(const MediaError&)> onError;

    // Pipelines not yet torn down, those of abandoned opens included.
    static int alive();
};

// What the media module offers under the name vorn_media_module.
struct MediaModule {
    std::unique_ptr<MediaDevice> (*open)(const QString& fileName, std::chrono::milliseconds bound,
                                         MediaError* error);
    int (*alive)();
};

} // namespace sys
