#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

// A test's own world: a store file, XDG folders, a home and a program folder, all temporary.
// The environment is restored when the sandbox goes.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();

    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QString storeFile() const { return path(QStringLiteral("config/vorn/registry.db")); }
    // The program folder, with a trailing slash; it holds Vorn.exe, Icon2.ico and skins/.
    QString appDir() const { return path(QStringLiteral("app")) + QLatin1Char('/'); }
    QString exePath() const { return appDir() + QStringLiteral("Vorn"); }

    void setEnv(const char* name, const QString& value);
    // Writes a file (creating its folders) and returns its full path.
    QString writeFile(const QString& relative, const QByteArray& content, bool executable = false);

private:
    QTemporaryDir m_dir;
    QMap<QByteArray, QByteArray> m_saved;
    QMap<QByteArray, bool> m_wasSet;
};
