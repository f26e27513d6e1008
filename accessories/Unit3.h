#pragma once

#include "ui/Button.h"
#include "ui/Dialogs.h"
#include "ui/Form.h"
#include "ui/Image.h"
#include "ui/State.h"

// The icon painter: a 25 x 25 picture drawn with an orange pen.
class TForm3 : public ui::TForm {
public:
    TForm3();

    ui::TImage* Image1;  // the picture; strokes in the window's top-left 25 x 25 land on it
    ui::TButton* Button1;  // "Сохранить"
    ui::TSaveDialog* SaveDialog1;

    void FormCreate(ui::TObject* Sender);  // paints the dark brown square
    void FormMouseDown(ui::TObject* Sender, ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y);
    void FormMouseMove(ui::TObject* Sender, ui::TShiftState Shift, int X, int Y);
    void Image1MouseUp(ui::TObject* Sender, ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y);
    void Button1Click(ui::TObject* Sender);  // saves the picture as a bitmap file

    ui::State<bool> drawing = false;  // pointer moves that the window receives draw lines
};

extern TForm3* Form3;
