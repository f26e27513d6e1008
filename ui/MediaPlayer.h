#pragma once

#include "ui/Exception.h"
#include "ui/State.h"
#include "ui/Types.h"

#include <QString>
#include <chrono>
#include <memory>

namespace sys {
class MediaDevice;
}

namespace ui {

// An error of the media device. Domain and code say what it was (GLib's error domain and code
// for an error of the media system, mciErrorDomain for the device's own); the text is for the
// user and may be localised.
class EMCIDeviceError : public Exception {
public:
    EMCIDeviceError(const QString& message, const QString& domain, int code)
        : Exception(message), m_domain(domain), m_code(code)
    {
    }
    const QString& Domain() const { return m_domain; }
    int Code() const { return m_code; }

private:
    QString m_domain;
    int m_code;
};

inline const QString mciErrorDomain = QStringLiteral("vorn-mci-error");
enum MciErrorCode { mciNotOpen = 1, mciOpenTimedOut, mciUnknownError };

enum class TMPModes { mpNotReady, mpStopped, mpPlaying, mpPaused };  // mpNotReady: no device open

// The media player: one device at a time for FileName, chosen by the media system from the
// file itself. It is never shown; a video plays in the media system's own window.
class TMediaPlayer : public TObject {
public:
    TMediaPlayer();
    ~TMediaPlayer() override;  // closes the device: playback stops

    const QString& FileName() const
    {
        return read(this, m_fileName);
    }
    void setFileName(const QString& name)
    {
        if (!assign(this, m_fileName, name, "a media player's file"))
            return;
    }
    // Changes by itself too, when a medium ends or fails while it plays.
    TMPModes Mode() const
    {
        return read(this, m_mode);
    }

    // Closes the device held, then opens one for FileName and returns once the medium is ready,
    // or raises the media system's error (no device is open then). An open that has not
    // finished after OpenBound is given up.
    void Open();
    // These raise "No MCI device open" when no device is open; other failures of the device
    // pass silently.
    void Play();   // from the current position; returns at once
    void Pause();  // pauses when playing, resumes when paused, else nothing
    void Stop();   // stops where it is
    void Next();   // a file has no tracks: moves to its end, where it stands stopped

    static constexpr std::chrono::seconds OpenBound{10};

private:
    void close();
    void setMode(TMPModes mode);
    void needDevice() const;

    std::unique_ptr<sys::MediaDevice> m_device;
    QString m_fileName;
    TMPModes m_mode = TMPModes::mpNotReady;
};

} // namespace ui
