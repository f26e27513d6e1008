#pragma once

#include "ui/Form.h"

using namespace ui;

// The note: a page of text whose panel button blinks until it is marked read.
class TForm5 : public TForm {
public:
    TForm5();
};

extern TForm5* Form5;
