/*
 * Shows the seconds of the current time and strokes lines for them onto the form's own canvas.
 * Each tick cuts the seconds out of the time text, strokes in the face colour towards the row of
 * the previous second, then in yellow towards the current one. clockTicks tells the first tick
 * after creation or a hide from later ones.
 */
#include "accessories/Unit6_clock.h"

#include "ui/DateTime.h"
#include "ui/IntConv.h"

using namespace ui;

TForm6* Form6 = nullptr;

namespace {

constexpr TColor faceColour = 4403;
constexpr TColor yellow = RGB(255, 255, 0);

} // namespace

TForm6::TForm6()
{
    setBorderStyle(TBorderStyle::bsNone);
    setFormStyle(TFormStyle::fsStayOnTop);
    setCaption(QStringLiteral("Часы"));
    setColor(clBlack);
    setClientSize(177, 100);
    setLeft(1074);
    setTop(115);
    setTransparentColor(true);
    // The same black as the form's colour, so the bare background is see-through.
    setTransparentColorValue(clBlack);

    Image1 = make<TImage>(this);
    Image1->SetBounds(0, 0, 105, 105);
    Image1->Picture()->LoadFromResource(QStringLiteral(":/clock/face.png"));
    Image1->setTransparent(true);

    babba = make<TImage>(this);
    babba->SetBounds(71, 10, 15, 15);
    babba->Picture()->LoadFromResource(QStringLiteral(":/clock/cross.png"));
    babba->setStretch(true);

    Label1 = make<TLabel>(this);
    Label1->SetBounds(32, 56, 0, 0);
    Label1->setFontColor(20720);
    Label1->setCaption(QStringLiteral("0000"));

    maska = make<TImage>(this);
    maska->SetBounds(0, 0, 105, 105);

    Timer1 = make<TTimer>();

    OnCreate = handler(&TForm6::FormCreate);
    OnHide = handler(&TForm6::FormHide);
    babba->OnClick = handler(&TForm6::babbaClick);
    maska->OnClick = handler(&TForm6::maskaClick);
    Timer1->OnTimer = handler(&TForm6::Timer1Timer);
}

void TForm6::FormCreate(TObject*) { clockTicks = 0; }

void TForm6::FormHide(TObject*) { clockTicks = 0; }

void TForm6::babbaClick(TObject*) { Close(); }

void TForm6::maskaClick(TObject*) { Close(); }

void TForm6::Timer1Timer(TObject*)
{
    timeText = DateTimeToStr(Time());
    timeText = timeText.get().mid(11);  // the first 11 characters deleted, all of a shorter text
    // From a text such as "30.12.1899 12:34:56" the line above leaves "12:34:56", and this takes
    // "56".
    secondsText = timeText.get().mid(6, 2);
    Label1->setCaption(secondsText);
    Canvas()->MoveTo(48, 48);
    if (clockTicks != 0) {
        Canvas()->Pen()->setColor(faceColour);
        Canvas()->LineTo(100, lastSecond + 29);
        // An empty text or a single "0" keeps the earlier lastSecond; "00" passes and gives 0.
        if (!secondsText.get().isEmpty() && secondsText.get() != QLatin1String("0"))
            lastSecond = StrToInt(secondsText);
    } else {
        lastSecond = StrToInt(secondsText);
    }
    clockTicks += 1;
    Canvas()->Pen()->setColor(yellow);
    // On the first tick this stroke starts at (48, 48). Later it starts where the face-colour
    // stroke ended: going from second 20 to 21, that is row 20 + 29 = 49.
    Canvas()->LineTo(100, StrToInt(secondsText) + 28);
}
