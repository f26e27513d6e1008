#pragma once

#include "ui/CheckBox.h"
#include "ui/Form.h"
#include "ui/Memo.h"
#include "ui/State.h"
#include "ui/Timer.h"

namespace ui {
class TImage;
}

// The note: a page of text whose panel button blinks until it is marked read.
class TForm5 : public ui::TForm {
public:
    TForm5();

    ui::TMemo* Memo1;
    ui::TCheckBox* CheckBox1;  // "Прочтен": the note is read
    ui::TTimer* Timer1;        // one blink step every 800 ms
    ui::TTimer* Timer2;        // watches the check box every 10 ms

    void Timer1Timer(ui::TObject* Sender);
    void Timer2Timer(ui::TObject* Sender);

    ui::State<bool> noteHadText = false;  // a blink step has found text; never cleared
    ui::State<bool> blinkPhase = false;  // the last blink step put the alert picture on b6

private:
    static void putOnNoteButton(const ui::TImage* holder);
};

extern TForm5* Form5;
