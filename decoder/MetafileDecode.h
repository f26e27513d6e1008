#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct _wmfAPI;

// Converts Windows metafiles to SVG documents in UTF-8 with libwmf and libemf2svg. Those are old
// C libraries not written for hostile input: the program runs them only in the decoder program
// (vorn-metafile-decoder), never in its own process. Every check that can be made on the file
// before a library sees it is made here; the decoder's resource limits bound the rest.
namespace metafile {

// Enhanced metafiles carry " EMF" at offset 40 of their header record.
bool isEnhanced(const std::uint8_t* data, std::size_t size);

// Whether the header's offsets and sizes and every record's size lie inside the file, and the
// picture's bounds are within the picture limits.
bool emfSound(const std::uint8_t* data, std::size_t size);
// Whether the file is a placeable metafile whose frame is within the picture limits, and every
// record, with the bitmap it carries, lies inside the file.
bool wmfSound(const std::uint8_t* data, std::size_t size);

// libwmf's state, made before the bytes are looked at: making it opens the library's font files,
// which the decoder does before it gives up the right to open files for writing.
class WmfLibrary {
public:
    WmfLibrary();
    ~WmfLibrary();
    WmfLibrary(const WmfLibrary&) = delete;
    WmfLibrary& operator=(const WmfLibrary&) = delete;
    bool ready() const { return m_api != nullptr; }

    // The SVG of one placeable metafile; empty when it is not valid. Once per library.
    std::string toSvg(const std::uint8_t* data, std::size_t size);

private:
    ::_wmfAPI* m_api = nullptr;
};

std::string wmfToSvg(const std::uint8_t* data, std::size_t size);
std::string emfToSvg(const std::uint8_t* data, std::size_t size);
// Either kind, by the content.
std::string toSvg(const std::uint8_t* data, std::size_t size);

} // namespace metafile
