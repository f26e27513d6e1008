#pragma once

#include "ui/Form.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/State.h"
#include "ui/Timer.h"

#include <QString>

// The clock: a see-through face that shows the current second and draws a seconds marker
// straight onto its surface once a second, shown or not.
class TForm6 : public ui::TForm {
public:
    TForm6();

    // In their order of creation: a later control lies above an earlier one.
    ui::TImage* Image1;  // the face
    ui::TImage* babba;   // the close picture
    ui::TLabel* Label1;  // the seconds
    ui::TImage* maska;   // catches every click on the face
    ui::TTimer* Timer1;

    void FormCreate(ui::TObject* Sender);
    void FormHide(ui::TObject* Sender);
    void babbaClick(ui::TObject* Sender);
    void maskaClick(ui::TObject* Sender);
    void Timer1Timer(ui::TObject* Sender);

    ui::State<QString> timeText;     // the date-time text without its first 11 characters
    ui::State<QString> secondsText;  // its 7th and 8th characters
    ui::State<int> clockTicks = 0;   // ticks since creation or the last hide
    ui::State<int> lastSecond = 0;   // sets the end row of the face-colour stroke
};

extern TForm6* Form6;
