#pragma once

#include "ui/Form.h"
#include "ui/Timer.h"

using namespace ui;

// The games panel: a column of picture cells that slides in from the right edge.
class TForm4 : public TForm {
public:
    TForm4();

    TTimer* Timer1;  // slides the window in
};

extern TForm4* Form4;
