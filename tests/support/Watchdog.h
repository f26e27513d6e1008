#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Ends the test program when what it watches runs past its bound, as only a hang would: such a
// call never comes back to fail the test itself.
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

