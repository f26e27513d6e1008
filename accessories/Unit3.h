#pragma once

#include "ui/Form.h"

// The icon painter: a 25 x 25 picture drawn with an orange pen.
class TForm3 : public ui::TForm {
public:
    TForm3();
};

extern TForm3* Form3;
