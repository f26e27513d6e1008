#pragma once

#include <QTimer>

namespace sys {

// Gives memory freed by start-up or by a window that has closed back to the system once things
// have settled: the allocator keeps freed memory otherwise.
class FreedMemory {
public:
    FreedMemory();
    // Gives it back a while after the last call, so that a burst of frees is handed back once.
    void giveBackSoon();

private:
    QTimer m_timer;
};

} // namespace sys
