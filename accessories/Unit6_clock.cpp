#include "accessories/Unit6_clock.h"

using namespace ui;

TForm6* Form6 = nullptr;

TForm6::TForm6()
{
    setBorderStyle(TBorderStyle::bsNone);
    setFormStyle(TFormStyle::fsStayOnTop);
    setCaption(QStringLiteral("Часы"));
    setColor(clBlack);
    setClientSize(177, 100);
    setLeft(1074);
    setTop(115);
}
