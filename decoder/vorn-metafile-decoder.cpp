// The metafile decoder: reads one WMF or EMF file on its standard input and writes its picture
// on its standard output: the width and the height as 32-bit little-endian numbers, then the
// pixels (decoder/Picture.h). Exits 0 when it wrote one, 1 when the file is not a valid metafile,
// 2 when it could not confine itself. The program starts it beside itself with its limits
// already set (decoder/Confine.h); once it has found its fonts, it confines itself to reading
// them, writing its answer, memory and exiting.
#include "decoder/Confine.h"
#include "decoder/Picture.h"
#include "decoder/PictureLimits.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace {

bool readAll(std::string* bytes)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (std::int64_t(bytes->size()) + n > pictureLimits::maxFileBytes)
            return false;
        bytes->append(buffer, size_t(n));
    }
}

bool writeAll(const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(1, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

int main()
{
    std::string bytes;
    if (!readAll(&bytes))
        return 1;
    if (!confine::lockDown(metafile::prepare()))
        return 2;
    metafile::Pixels picture;
    if (!metafile::decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &picture))
        return 1;
    std::uint8_t header[pictureLimits::headerBytes];
    for (int i = 0; i < 4; ++i) {
        header[i] = std::uint8_t(std::uint32_t(picture.width) >> (8 * i));
        header[4 + i] = std::uint8_t(std::uint32_t(picture.height) >> (8 * i));
    }
    return writeAll(header, sizeof header) && writeAll(picture.argb.data(), picture.argb.size() * 4) ? 0 : 1;
}
