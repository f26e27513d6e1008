/*
 * Checks how a path written the Windows way is turned into a file-system path. One table of
 * written and expected strings goes through sys::toFileSystemPath and is compared as text, so none
 * of the files named need to exist. Two rules show in the rows: backslashes become slashes, and
 * one ASCII letter with a colon at the very start gains a slash in front.
 */
#include "system/FilePath.h"

#include <gtest/gtest.h>

namespace {

TEST(FilePath, BackslashesBecomeSlashesAndADriveLetterMakesThePathAbsolute)
{
    struct {
        const char* name;
        QString written;
        // The letter and colon alone decide, with or without a separator after them: "C:Icq.exe"
        // gives "/C:Icq.exe", while "CC:", "1:" and a drive further in get no slash. Blanks and
        // letter case are kept.
        QString mapped;
    } const cases[] = {
        {"program-relative", QStringLiteral("skins\\normal\\clear.bmp"), QStringLiteral("skins/normal/clear.bmp")},
        {"already a file-system path", QStringLiteral("/opt/vorn/Icon2.ico"), QStringLiteral("/opt/vorn/Icon2.ico")},
        {"folder plus backslash name", QStringLiteral("/opt/vorn/skins\\normal\\clear.bmp"), QStringLiteral("/opt/vorn/skins/normal/clear.bmp")},
        {"drive letter", QStringLiteral("C:\\Program Files\\ICQ\\Icq.exe"), QStringLiteral("/C:/Program Files/ICQ/Icq.exe")},
        {"lower-case drive letter", QStringLiteral("d:\\игры\\a.bmp"), QStringLiteral("/d:/игры/a.bmp")},
        {"drive letter with slashes", QStringLiteral("D:/x/y.bmp"), QStringLiteral("/D:/x/y.bmp")},
        {"blanks around the folder", QStringLiteral("D:\\   -SMILE!-   \\TARVEK OLMUND_1_.bmp"), QStringLiteral("/D:/   -SMILE!-   /TARVEK OLMUND_1_.bmp")},
        {"drive alone", QStringLiteral("C:"), QStringLiteral("/C:")},
        {"drive letter with no separator", QStringLiteral("C:Icq.exe"), QStringLiteral("/C:Icq.exe")},
        {"drive letter further in", QStringLiteral("sub\\C:\\Icq.exe"), QStringLiteral("sub/C:/Icq.exe")},
        {"explicitly in the current folder", QStringLiteral(".\\C:\\Icq.exe"), QStringLiteral("./C:/Icq.exe")},
        {"two letters", QStringLiteral("CC:\\Icq.exe"), QStringLiteral("CC:/Icq.exe")},
        {"digit", QStringLiteral("1:\\Icq.exe"), QStringLiteral("1:/Icq.exe")},
        {"letter outside ASCII", QStringLiteral("Д:\\Icq.exe"), QStringLiteral("Д:/Icq.exe")},
        {"rooted on the drive of the moment", QStringLiteral("\\Windows\\notepad.exe"), QStringLiteral("/Windows/notepad.exe")},
        {"empty", QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::toFileSystemPath(c.written), c.mapped) << c.name;
}

} // namespace
