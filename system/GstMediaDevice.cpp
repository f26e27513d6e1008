#include "system/MediaDevice.h"
#include "system/Module.h"

#include <QFile>
#include <atomic>
#include <condition_variable>
#include <future>
#include <gst/gst.h>
#include <mutex>
#include <thread>

namespace sys {

namespace {

std::atomic<int> pipelines{0};

// Closing waits this long for the pipeline to stop before leaving it to its thread.
constexpr std::chrono::seconds closeWait{2};

void ensureGstreamer()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

MediaError fromGError(const GError* e)
{
    return {QString::fromUtf8(g_quark_to_string(e->domain)), e->code, QString::fromUtf8(e->message)};
}

// The sink named by an environment variable; false with the parse error when it names none.
bool setSinkFromEnvironment(GstElement* playbin, const char* property, const char* variable, MediaError* error)
{
    const QByteArray description = qgetenv(variable).trimmed();
    if (description.isEmpty())
        return true;
    GError* e = nullptr;
    GstElement* sink = gst_parse_bin_from_description(description.constData(), TRUE, &e);
    if (!sink) {
        *error = e ? fromGError(e) : MediaError{};
        if (e)
            g_error_free(e);
        return false;
    }
    if (e)
        g_error_free(e);
    g_object_set(playbin, property, sink, nullptr);
    return true;
}

struct Shared;

// The device over one playbin; the pipeline itself is in Shared, which may outlive it.
class GstDevice final : public MediaDevice {
public:
    explicit GstDevice(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    ~GstDevice() override;

    void play() override;
    void pause() override;
    void seekToEnd() override;
    void ended();

private:
    std::shared_ptr<Shared> m_shared;
};

// What the user-interface thread, the opening thread and GStreamer's streaming threads share.
// The last one to let go tears the pipeline down, so an open given up on ends on its own thread.
struct Shared {
    enum class Phase { Opening, Ready, Failed };

    explicit Shared(GstElement* p) : playbin(p)
    {
        ++pipelines;
        GstBus* bus = gst_element_get_bus(playbin);
        gst_bus_set_sync_handler(bus, &Shared::onMessage, this, nullptr);
        gst_object_unref(bus);
    }

    ~Shared()
    {
        gst_element_set_state(playbin, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(playbin);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(playbin);
        --pipelines;
    }

    // Runs on whichever thread posts; hands what the device's owner needs to its event loop.
    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data)
    {
        auto* self = static_cast<Shared*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* e = nullptr;
            gst_message_parse_error(message, &e, nullptr);
            const MediaError error = e ? fromGError(e) : MediaError{};
            if (e)
                g_error_free(e);
            self->report(error);
            break;
        }
        case GST_MESSAGE_STATE_CHANGED:
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(self->playbin)) {
                GstState state;
                gst_message_parse_state_changed(message, nullptr, &state, nullptr);
                if (state == GST_STATE_PAUSED)
                    self->decide(Phase::Ready);
            }
            break;
        case GST_MESSAGE_EOS: {
            std::lock_guard lock(self->mutex);
            if (GstDevice* owner = self->owner)
                QMetaObject::invokeMethod(owner, [owner] { owner->ended(); }, Qt::QueuedConnection);
            break;
        }
        default:
            break;
        }
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    void decide(Phase outcome)
    {
        {
            std::lock_guard lock(mutex);
            if (phase != Phase::Opening)
                return;
            phase = outcome;
        }
        changed.notify_all();
    }

    void report(const MediaError& e)
    {
        {
            std::lock_guard lock(mutex);
            if (phase == Phase::Opening) {
                phase = Phase::Failed;
                error = e;
            } else if (GstDevice* device = owner) {
                QMetaObject::invokeMethod(
                    device, [device, e] { if (device->onError) device->onError(e); }, Qt::QueuedConnection);
            }
        }
        changed.notify_all();
    }

    GstElement* playbin;
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::Opening;
    MediaError error;
    GstDevice* owner = nullptr;  // set while a device holds the pipeline
};


int alive() { return pipelines; }

std::unique_ptr<MediaDevice> open(const QString& fileName, std::chrono::milliseconds bound, MediaError* error)
{
    ensureGstreamer();
    *error = MediaError{};
    GError* e = nullptr;
    gchar* uri = gst_filename_to_uri(QFile::encodeName(fileName).constData(), &e);
    if (!uri) {
        if (e) {
            *error = fromGError(e);
            g_error_free(e);
        }
        return nullptr;
    }
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        g_free(uri);
        return nullptr;
    }
    gst_object_ref_sink(playbin);
    g_object_set(playbin, "uri", uri, nullptr);
    g_free(uri);
    auto shared = std::make_shared<Shared>(playbin);
    if (!setSinkFromEnvironment(playbin, "audio-sink", "VORN_AUDIO_SINK", error) ||
        !setSinkFromEnvironment(playbin, "video-sink", "VORN_VIDEO_SINK", error))
        return nullptr;

    std::thread([shared]() mutable {
        const GstStateChangeReturn r = gst_element_set_state(shared->playbin, GST_STATE_PAUSED);
        if (r == GST_STATE_CHANGE_FAILURE)
            shared->decide(Shared::Phase::Failed);
        else if (r != GST_STATE_CHANGE_ASYNC)
            shared->decide(Shared::Phase::Ready);
        // Given up on meanwhile, this was the last reference: the pipeline ends here.
        shared.reset();
    }).detach();

    std::unique_lock lock(shared->mutex);
    const bool decided =
        shared->changed.wait_for(lock, bound, [&] { return shared->phase != Shared::Phase::Opening; });
    if (decided && shared->phase == Shared::Phase::Ready) {
        auto device = std::make_unique<GstDevice>(shared);
        shared->owner = device.get();
        return device;
    }
    if (decided) {
        *error = shared->error;
    } else {
        error->timedOut = true;
    }
    lock.unlock();
    // A stalled pipeline may block whoever stops it: never this thread.
    std::thread([s = std::move(shared)]() mutable { s.reset(); }).detach();
    return nullptr;
}

GstDevice::~GstDevice()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->owner = nullptr;
    }
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> done = stopped->get_future();
    std::thread([s = std::move(m_shared), stopped]() mutable {
        gst_element_set_state(s->playbin, GST_STATE_NULL);
        stopped->set_value();
        s.reset();
    }).detach();
    done.wait_for(closeWait);
}

void GstDevice::play() { gst_element_set_state(m_shared->playbin, GST_STATE_PLAYING); }

void GstDevice::pause() { gst_element_set_state(m_shared->playbin, GST_STATE_PAUSED); }

void GstDevice::seekToEnd()
{
    gst_element_set_state(m_shared->playbin, GST_STATE_PAUSED);
    gint64 duration = 0;
    if (gst_element_query_duration(m_shared->playbin, GST_FORMAT_TIME, &duration) && duration > 0)
        gst_element_seek_simple(m_shared->playbin, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, duration);
    else
        gst_element_seek(m_shared->playbin, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_END, 0,
                         GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
}

void GstDevice::ended()
{
    // At its end the medium stands paused, so that a later play plays on from the end (and
    // ends again) instead of being taken for playing.
    gst_element_set_state(m_shared->playbin, GST_STATE_PAUSED);
    if (onEnded)
        onEnded();
}

} // namespace

} // namespace sys

VORN_MODULE_EXPORT const sys::MediaModule vorn_media_module{&sys::open, &sys::alive};
