#pragma once

#include <QString>
#include <QStringList>

namespace sys {

// A CD drive's tray. Each call returns whether the drive did it; no drive is a plain "no".
class CdDrive {
public:
    virtual ~CdDrive() = default;
    virtual bool eject() = 0;
    virtual bool closeTray() = 0;
};

// The machine's CD drive through the kernel's CD-ROM calls: the first of the device files that
// opens is used, each call opening it afresh, so a drive plugged in later is found.
class LinuxCdDrive : public CdDrive {
public:
    explicit LinuxCdDrive(QStringList devices = {QStringLiteral("/dev/cdrom"), QStringLiteral("/dev/sr0")});
    bool eject() override;
    bool closeTray() override;

private:
    bool request(unsigned long call);
    QStringList m_devices;
};

} // namespace sys
