#pragma once

#include "store/RegIniFile.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Reads a whole file; an empty array when it cannot be read.
inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString vornReg()
{
    return QStringLiteral(VORN_BUILD_DIR "/vorn-reg");
}

// Starts vorn-reg with the test's environment (and so the test's store); no shell is involved.
inline QProcess* startVornReg(const QStringList& args, QObject* parent = nullptr)
{
    auto* p = new QProcess(parent);
    p->setProgram(vornReg());
    p->setArguments(args);
    p->start();
    return p;
}

// The message of the registry error a call raises, or an empty string when it raises none.
template <typename F>
QString raised(F&& call)
{
    try {
        call();
    } catch (const store::ERegistryException& e) {
        return e.Message();
    }
    return QString();
}

// Ends the test program when what it watches runs past its bound, as only a walk that goes on
// for ever would: such a call never comes back to fail the test itself.
class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds bound)
        : m_thread([this, what = std::move(what), bound] {
              std::unique_lock lock(m_mutex);
              if (!m_ended.wait_for(lock, bound, [this] { return m_done; })) {
                  std::fprintf(stderr, "%s did not end within %lld s\n", what.c_str(), static_cast<long long>(bound.count()));
                  std::_Exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};
