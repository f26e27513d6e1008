#pragma once

#include "ui/Form.h"

// The note: a page of text whose panel button blinks until it is marked read.
class TForm5 : public ui::TForm {
public:
    TForm5();
};

extern TForm5* Form5;
