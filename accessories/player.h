#pragma once

#include "ui/Form.h"
#include "ui/Timer.h"

// The player: a strip that slides down from the top edge.
class Tplay : public ui::TForm {
public:
    Tplay();

    ui::TTimer* Timer1;  // slides the window down
};

extern Tplay* play;
