#pragma once

#include "ui/Form.h"
#include "ui/Timer.h"

using namespace ui;

// The player: a strip that slides down from the top edge.
class Tplay : public TForm {
public:
    Tplay();

    TTimer* Timer1;  // slides the window down
};

extern Tplay* play;
