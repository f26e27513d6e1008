/*
 * Makes small audio and video files by running GStreamer pipelines to their end, and watches the
 * file that a sink is filling. make() takes the kind from the path's extension, has pipelineFor()
 * write the matching pipeline as text, then parses and plays it until end of stream or an error.
 * flowed() and flows() judge by file size alone, so they depend on a sink that writes without
 * delay, as fileSink() describes.
 */
#include "MediaFiles.h"

#include "Wait.h"

#include <QFile>
#include <QFileInfo>
#include <gst/gst.h>

namespace media {

namespace {

QString pipelineFor(const QString& kind, double seconds, const QString& path)
{
    // The tone comes in buffers of 1024 samples at 44.1 kHz (libav's WMA encoder takes no
    // other size), the picture at 10 frames a second.
    const int buffers = qMax(1, int(seconds * 44100 / 1024 + 0.5));
    // Both counts round to the nearest whole number and are at least 1: 1.0 s gives 43 buffers
    // (43.07 + 0.5, cut to 43) and 10 frames.
    const int frames = qMax(1, int(seconds * 10 + 0.5));
    const QString tone = QStringLiteral("audiotestsrc num-buffers=%1 ! audio/x-raw,rate=44100,channels=1 ! "
                                        "audioconvert ! ").arg(buffers);
    const QString picture = QStringLiteral("videotestsrc num-buffers=%1 ! "
                                           "video/x-raw,width=160,height=120,framerate=10/1 ! videoconvert ! ").arg(frames);
    const QString sink = QStringLiteral("filesink location=\"%1\"").arg(path);
    if (kind == QLatin1String("wav"))
        return tone + QStringLiteral("wavenc ! ") + sink;
    if (kind == QLatin1String("ogg"))
        return tone + QStringLiteral("vorbisenc ! oggmux ! ") + sink;
    if (kind == QLatin1String("mp3"))
        return tone + QStringLiteral("lamemp3enc ! ") + sink;
    if (kind == QLatin1String("wma"))
        return tone + QStringLiteral("avenc_wmav2 ! avmux_asf ! ") + sink;
    // Video kinds: picture and sound in one container.
    QString video, audio, mux;
    if (kind == QLatin1String("mp4")) {
        video = QStringLiteral("x264enc");
        audio = QStringLiteral("avenc_aac");
        mux = QStringLiteral("mp4mux");
    } else if (kind == QLatin1String("avi")) {
        video = QStringLiteral("avenc_mpeg4 ! identity single-segment=true");
        audio = QStringLiteral("lamemp3enc");
        mux = QStringLiteral("avimux");
    } else if (kind == QLatin1String("wmv")) {
        // libav's video encoders start their time at 1000 hours, and the ASF muxer would write
        // an index for all those hours: identity turns the times into running time from 0.
        video = QStringLiteral("avenc_wmv2 ! identity single-segment=true");
        audio = QStringLiteral("avenc_wmav2");
        mux = QStringLiteral("avmux_asf");
    } else {
        // make() reports the empty string as a missing recipe.
        return QString();
    }
    // The muxer is named m so that the sound chain, written after the sink, can join it through
    // "m.". The queues run the branches in separate threads, so neither holds up the other while
    // the muxer waits for both.
    return picture + video + QStringLiteral(" ! queue ! ") + mux + QStringLiteral(" name=m ! ") + sink + QLatin1Char(' ') +
           tone + audio + QStringLiteral(" ! queue ! m.");
}

} // namespace

QString make(const QString& path, double seconds)
{
    static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
    if (!ready)
        return QStringLiteral("GStreamer did not start");
    const QString description = pipelineFor(QFileInfo(path).suffix().toLower(), seconds, path);
    if (description.isEmpty())
        return QStringLiteral("no recipe for ") + path;
    GError* e = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &e);
    // The parser can return a pipeline and an error together, so either one fails the call and
    // each is released if present.
    if (!pipeline || e) {
        const QString text = e ? QString::fromUtf8(e->message) : QStringLiteral("cannot build ") + description;
        if (e)
            g_error_free(e);
        if (pipeline)
            gst_object_unref(pipeline);
        return text;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // End of stream reaches the bus once the sink has it, after the muxer has finished the file.
    // Null means 60 seconds passed with neither message.
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    QString result;
    if (!m) {
        result = QStringLiteral("making ") + path + QStringLiteral(" took too long");
    } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
        // e is still null here, and the parsed error belongs to the caller, hence the free.
        gst_message_parse_error(m, &e, nullptr);
        result = QString::fromUtf8(e->message);
        g_error_free(e);
    }
    if (m)
        gst_message_unref(m);
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return result;
}

QString fileSink(const QString& path)
{
    // sync=true holds each buffer until its time on the clock; without buffering, its bytes show
    // in the file size at once.
    return QStringLiteral("filesink sync=true buffer-mode=unbuffered location=\"%1\"").arg(path);
}

qint64 flowed(const QString& path) { return QFileInfo(path).exists() ? QFileInfo(path).size() : 0; }

bool flows(const QString& path)
{
    // Sound that arrived before the call does not count; only growth past this size does.
    const qint64 before = flowed(path);
    return waitFor([&] { return flowed(path) > before; }, 5000);
}

} // namespace media
