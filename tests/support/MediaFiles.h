#pragma once

#include <QString>

// Media made by GStreamer at test time: a 440 Hz tone, with a moving test picture for the
// video kinds. Nothing is checked in.
namespace media {

// The kinds the player's open dialog offers.
inline constexpr const char* kinds[] = {"wav", "ogg", "mp3", "wma", "mp4", "avi", "wmv"};

// Writes a file of the kind named by its extension ("wav", "ogg", "mp3", "wma", "mp4", "avi",
// "wmv") and returns an empty string, or GStreamer's error.
QString make(const QString& path, double seconds = 1.0);

// A sink for $VORN_AUDIO_SINK that plays in real time into a file, which grows while sound flows.
QString fileSink(const QString& path);

// Bytes written so far to a file sink's file (0 when it does not exist).
qint64 flowed(const QString& path);

// Whether sound goes on reaching the file sink: its file grows within a few seconds.
bool flows(const QString& path);

} // namespace media
