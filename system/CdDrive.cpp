#include "system/CdDrive.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <limits.h> // <linux/cdrom.h> uses INT_MAX without including it.
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace sys {

LinuxCdDrive::LinuxCdDrive(QStringList devices)
    : m_devices(std::move(devices))
{
}

bool LinuxCdDrive::eject() { return request(CDROMEJECT); }

bool LinuxCdDrive::closeTray() { return request(CDROMCLOSETRAY); }

bool LinuxCdDrive::request(unsigned long call)
{
    for (const QString& device : m_devices) {
        // O_NONBLOCK lets the drive open with no disc in it or with the tray out.
        const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The call returns once the tray has moved. A device that is not a CD drive refuses it
        // (ENOTTY, EINVAL); a mounted disc keeps the tray locked (EBUSY).
        int rc;
        do
            rc = ::ioctl(fd, call, 0);
        while (rc < 0 && errno == EINTR);
        ::close(fd);
        return rc == 0;
    }
    return false;
}

} // namespace sys
