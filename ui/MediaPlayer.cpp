/*
 * Drives one media device: Open replaces the device held, while Play, Pause, Stop and Next first
 * check that there is one, act on it and then record the mode. Mode changes go through setMode,
 * also those from the device's own end and error callbacks, so a sleeping timer that read the mode
 * wakes.
 */
#include "ui/MediaPlayer.h"

#include "system/MediaDevice.h"

namespace ui {

TMediaPlayer::TMediaPlayer() = default;

TMediaPlayer::~TMediaPlayer() { close(); }

void TMediaPlayer::setMode(TMPModes mode)
{
    // Each operation is a change: the medium starts, stops or moves even where the mode stays.
    noteChange(this, "a medium");
    m_mode = mode;
}

void TMediaPlayer::close()
{
    m_device.reset();
    setMode(TMPModes::mpNotReady);
}

void TMediaPlayer::Open()
{
    // Closing first means a failed open leaves no device and mpNotReady, even if a medium was
    // playing before.
    close();
    sys::MediaError e;
    m_device = sys::MediaDevice::open(m_fileName, OpenBound, &e);
    if (!m_device) {
        if (e.timedOut)
            throw EMCIDeviceError(QStringLiteral("Файл не открылся за %1 секунд").arg(OpenBound.count()),
                                  mciErrorDomain, mciOpenTimedOut);
        // Domain and code are replaced together: an empty domain gives mciErrorDomain with
        // mciUnknownError, so a code is not paired with a foreign domain.
        if (e.message.isEmpty())
            throw EMCIDeviceError(QStringLiteral("Unknown error code"),
                                  e.domain.isEmpty() ? mciErrorDomain : e.domain,
                                  e.domain.isEmpty() ? mciUnknownError : e.code);
        throw EMCIDeviceError(e.message, e.domain, e.code);
    }
    // Nobody is told when a medium ends or fails while it plays: it just stands stopped.
    m_device->onEnded = [this] { setMode(TMPModes::mpStopped); };
    m_device->onError = [this](const sys::MediaError&) { setMode(TMPModes::mpStopped); };
    setMode(TMPModes::mpStopped);
}

void TMediaPlayer::needDevice() const
{
    noteRead(this);
    if (!m_device)
        throw EMCIDeviceError(QStringLiteral("No MCI device open"), mciErrorDomain, mciNotOpen);
}

void TMediaPlayer::Play()
{
    needDevice();
    m_device->play();
    setMode(TMPModes::mpPlaying);
}

void TMediaPlayer::Pause()
{
    needDevice();
    if (m_mode == TMPModes::mpPlaying) {
        m_device->pause();
        setMode(TMPModes::mpPaused);
    } else if (m_mode == TMPModes::mpPaused) {
        m_device->play();
        setMode(TMPModes::mpPlaying);
    }
}

void TMediaPlayer::Stop()
{
    needDevice();
    // Pausing rather than closing keeps the device open, so a later Play needs no new Open.
    m_device->pause();
    setMode(TMPModes::mpStopped);
}

void TMediaPlayer::Next()
{
    needDevice();
    m_device->seekToEnd();
    setMode(TMPModes::mpStopped);
}

} // namespace ui
