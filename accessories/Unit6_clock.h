#pragma once

#include "ui/Form.h"

// The clock: a see-through face that draws a seconds marker.
class TForm6 : public ui::TForm {
public:
    TForm6();
};

extern TForm6* Form6;
