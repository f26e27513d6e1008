/*
 * Converts between the packed TColor and QColor; system colours are read from the application
 * palette at each call, so converting one back gives plain RGB.
 */
#include "ui/Types.h"

#include <QApplication>
#include <QPalette>

namespace ui {

QColor toQColor(TColor c)
{
    if ((c & 0xFF000000u) == 0xFF000000u) {
        const QPalette pal = QApplication::palette();
        switch (c & 0xFFu) {
        case 0x05:
            return pal.color(QPalette::Base);
        case 0x08:
            return pal.color(QPalette::Text);
        default:
            // clBtnFace (low byte 0x0F) lands here, like every index without its own case.
            return pal.color(QPalette::Button);
        }
    }
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

TColor fromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

} // namespace ui
