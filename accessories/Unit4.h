#pragma once

#include "ui/Form.h"
#include "ui/Timer.h"

// The games panel: a column of picture cells that slides in from the right edge.
class TForm4 : public ui::TForm {
public:
    TForm4();

    ui::TTimer* Timer1;  // slides the window in
};

extern TForm4* Form4;
