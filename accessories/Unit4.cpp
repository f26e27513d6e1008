#include "accessories/Unit4.h"

using namespace ui;

TForm4* Form4 = nullptr;

TForm4::TForm4()
{
    setBorderStyle(TBorderStyle::bsSingle);
    setCaption(QStringLiteral("Main"));
    setColor(4403);
    setClientSize(100, 550);
    setLeft(1016);
    setTop(150);
    Timer1 = make<TTimer>();
    Timer1->setEnabled(false);
    Timer1->setInterval(10);
}
