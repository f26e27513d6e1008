#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <functional>

namespace ui {

// A 24-bit colour with red in the low byte; values with the top byte 0xFF name a system colour.
using TColor = std::uint32_t;

constexpr TColor RGB(int r, int g, int b) { return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16); }
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowText = 0xFF000008;

QColor toQColor(TColor c);
TColor fromQColor(const QColor& c);

// Base of everything a handler can receive as its sender.
class TObject {
public:
    virtual ~TObject() = default;
};

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
struct TShiftState {
    bool shift = false, ctrl = false, alt = false, left = false, right = false, middle = false, dbl = false;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

enum class TBorderStyle { bsNone, bsSingle, bsSizeable };
enum class TFormStyle { fsNormal, fsStayOnTop };

} // namespace ui
