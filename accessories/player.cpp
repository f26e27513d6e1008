#include "accessories/player.h"

using namespace ui;

Tplay* play = nullptr;

Tplay::Tplay()
{
    setBorderStyle(TBorderStyle::bsNone);
    setCaption(QStringLiteral("play"));
    setColor(4403);
    setClientSize(376, 152);
    setLeft(187);
    setTop(228);
    Timer1 = make<TTimer>();
    Timer1->setEnabled(false);
    Timer1->setInterval(10);
}
