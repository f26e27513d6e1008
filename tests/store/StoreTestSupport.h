#pragma once

#include "Watchdog.h"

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

