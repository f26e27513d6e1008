#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

Sandbox::Sandbox()
{
    for (const char* d : {"config", "data", "cache", "home", "runtime", "app", "app/skins/normal"})
        QDir(m_dir.path()).mkpath(QString::fromLatin1(d));
    QFile::setPermissions(path(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnv("HOME", path(QStringLiteral("home")));
    setEnv("XDG_CONFIG_HOME", path(QStringLiteral("config")));
    setEnv("XDG_DATA_HOME", path(QStringLiteral("data")));
    setEnv("XDG_CACHE_HOME", path(QStringLiteral("cache")));
    setEnv("XDG_RUNTIME_DIR", path(QStringLiteral("runtime")));
    setEnv("VORN_REGISTRY", storeFile());
    // The program folder looks like the build tree: the program, its .exe link and data files.
    // The program itself is a small script that runs the built one, so that the folder, not the
    // build tree, is the program's own folder.
    writeFile(QStringLiteral("app/Vorn"), QByteArrayLiteral("#!/bin/sh\nexec '" VORN_BUILD_DIR "/Vorn' \"$@\"\n"), true);
    QFile::link(QStringLiteral("Vorn"), appDir() + QStringLiteral("Vorn.exe"));
    QFile::copy(QStringLiteral(VORN_SOURCE_DIR "/assets/Icon2.ico"), appDir() + QStringLiteral("Icon2.ico"));
    QFile::copy(QStringLiteral(VORN_SOURCE_DIR "/assets/skins/normal/clear.bmp"), appDir() + QStringLiteral("skins/normal/clear.bmp"));
}

Sandbox::~Sandbox()
{
    for (auto it = m_saved.begin(); it != m_saved.end(); ++it) {
        if (m_wasSet.value(it.key()))
            qputenv(it.key().constData(), it.value());
        else
            qunsetenv(it.key().constData());
    }
    // Let the folder be removed even where a test took away write permission.
    QDir dir(m_dir.path());
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QFile::setPermissions(dir.filePath(sub), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void Sandbox::setEnv(const char* name, const QString& value)
{
    const QByteArray key(name);
    if (!m_saved.contains(key)) {
        m_wasSet[key] = qEnvironmentVariableIsSet(name);
        m_saved[key] = qgetenv(name);
    }
    qputenv(name, value.toUtf8());
}

QString Sandbox::writeFile(const QString& relative, const QByteArray& content, bool executable)
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return full;
}
