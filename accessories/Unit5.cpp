#include "accessories/Unit5.h"

using namespace ui;

TForm5* Form5 = nullptr;

TForm5::TForm5()
{
    setBorderStyle(TBorderStyle::bsSingle);
    setCaption(QStringLiteral("Записка"));
    setColor(clBtnFace);
    setClientSize(234, 280);
    setLeft(251);
    setTop(243);
}
