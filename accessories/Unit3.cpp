#include "accessories/Unit3.h"

using namespace ui;

TForm3* Form3 = nullptr;

TForm3::TForm3()
{
    setBorderStyle(TBorderStyle::bsSingle);
    setCaption(QStringLiteral("Рисовалка"));
    setColor(clBtnFace);
    setClientSize(218, 157);
    setLeft(1054);
    setTop(717);
}
