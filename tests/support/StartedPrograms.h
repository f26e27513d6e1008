#pragma once

#include "Sandbox.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The programs a test starts, told apart from every other process by a marker in their
// environment: every program started while this lives inherits it.
class StartedPrograms {
public:
    explicit StartedPrograms(Sandbox& sandbox);

    // Ids of the running processes that carry the marker.
    QList<qint64> running() const;
    // A script that runs until release() is called, so that a start cannot go unseen.
    QByteArray waiter() const;
    void release();

private:
    Sandbox& m_sandbox;
    QByteArray m_marker;
    QString m_release;
};
