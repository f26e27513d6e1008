/*
 * Holds a note and makes the panel's b6 blink while it has text. Timer1 swaps two pictures kept on
 * Form1, and Timer2 polls the check box to stop or resume Timer1. Both handlers reach into Form1.
 */
#include "accessories/Unit5.h"

#include "panel/Unit1.h"
#include "ui/Image.h"

using namespace ui;

TForm5* Form5 = nullptr;

namespace {

constexpr TColor lightYellow = 8454143;

} // namespace

TForm5::TForm5()
{
    setBorderStyle(TBorderStyle::bsSingle);
    setCaption(QStringLiteral("Записка"));
    setColor(clBtnFace);
    setClientSize(234, 280);
    setLeft(251);
    setTop(243);

    Memo1 = make<TMemo>(this);
    Memo1->SetBounds(0, 0, 233, 281);
    Memo1->setColor(lightYellow);
    CheckBox1 = make<TCheckBox>(this);
    CheckBox1->SetBounds(152, 256, 73, 17);
    CheckBox1->setCaption(QStringLiteral("Прочтен"));
    CheckBox1->setColor(lightYellow);

    Timer1 = make<TTimer>();
    Timer1->setInterval(800);
    Timer1->OnTimer = handler(&TForm5::Timer1Timer);
    Timer2 = make<TTimer>();
    Timer2->setInterval(10);
    Timer2->OnTimer = handler(&TForm5::Timer2Timer);
}

void TForm5::putOnNoteButton(const TImage* holder) { Form1->b6->Picture()->Assign(*holder->Picture()); }

void TForm5::Timer1Timer(TObject*)
{
    // Text below an empty first line does not count. A note that has had no text leaves b6 as it
    // was; one that was emptied gets imtemp2 back.
    if (!Memo1->FirstLine().isEmpty()) {
        noteHadText = true;
        if (!blinkPhase) {
            putOnNoteButton(Form1->Imtemp);
            blinkPhase = true;
        } else {
            blinkPhase = false;
            putOnNoteButton(Form1->imtemp2);
        }
    } else if (noteHadText) {
        putOnNoteButton(Form1->imtemp2);
    }
}

void TForm5::Timer2Timer(TObject*)
{
    if (CheckBox1->Checked()) {
        Timer1->setEnabled(false);
        putOnNoteButton(Form1->imtemp2);
    } else {
        // Runs every 10 ms, so enabling a timer that already runs must not restart its 800 ms.
        Timer1->setEnabled(true);
    }
}
