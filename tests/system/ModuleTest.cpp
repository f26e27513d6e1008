/*
 * Checks how modules are looked up: a module is loaded at the first request for one of its symbols
 * and stays loaded, and a failed request gives null with an error text.
 */
#include "system/MediaDevice.h"
#include "system/Module.h"

#include <gtest/gtest.h>

namespace {

// The modules are built in modules/ beside the test programs, as they are installed beside the program.
TEST(Module, LoadedFromTheProgramFolderOnFirstUseAndKept)
{
    // Loading is state of the whole process, so this holds only if nothing loaded the media module
    // earlier in the same run.
    EXPECT_FALSE(sys::moduleLoaded("libvorn-media.so"));
    EXPECT_EQ(sys::MediaDevice::alive(), 0);
    EXPECT_FALSE(sys::moduleLoaded("libvorn-media.so")) << "asking how many media play loaded GStreamer";

    QString error;
    const auto* media = static_cast<const sys::MediaModule*>(
        sys::moduleSymbol("libvorn-media.so", "vorn_media_module", &error));
    ASSERT_NE(media, nullptr) << error.toStdString();
    EXPECT_TRUE(sys::moduleLoaded("libvorn-media.so"));
    EXPECT_EQ(media->alive(), 0);
    // A second request must give the same address, as the module is kept.
    EXPECT_EQ(sys::moduleSymbol("libvorn-media.so", "vorn_media_module", &error), media);
}

TEST(Module, WhatCannotBeLoadedIsAnErrorThatSaysWhy)
{
    // The two rows fail at different stages, finding the file and finding the symbol, and the
    // error must name the part that was not found.
    struct {
        const char* name;
        const char* file;
        const char* symbol;
        const char* said;
    } const cases[] = {
        {"no such module", "libvorn-nothing.so", "vorn_nothing_module", "libvorn-nothing.so"},
        {"a module without the symbol", "libvorn-gio.so", "vorn_media_module", "vorn_media_module"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_EQ(sys::moduleSymbol(c.file, c.symbol, &error), nullptr) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.said))) << c.name << ": " << error.toStdString();
    }
}

} // namespace
