/*
 * Lets the user draw freehand on a small picture and save it to a file. A press on the window sets
 * drawing and places the canvas position, pointer moves extend the line from there, and a release
 * over Image1 clears drawing. FormCreate sets the pen that the strokes use.
 */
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

    Image1 = make<TImage>(this);
    Image1->SetBounds(72, 25, 25, 25);
    Image1->OnMouseUp = handler(&TForm3::Image1MouseUp);
    Button1 = make<TButton>(this);
    Button1->SetBounds(24, 88, 75, 25);
    Button1->setCaption(QStringLiteral("Сохранить"));
    Button1->OnClick = handler(&TForm3::Button1Click);
    SaveDialog1 = make<TSaveDialog>();

    OnCreate = handler(&TForm3::FormCreate);
    OnMouseDown = handler(&TForm3::FormMouseDown);
    OnMouseMove = handler(&TForm3::FormMouseMove);
}

void TForm3::FormCreate(TObject*)
{
    drawing = false;
    // TColor keeps red in the low byte: 22015 is 0x55FF, so red 255, green 85, blue 0.
    Image1->Canvas()->Pen()->setColor(22015);
    Image1->Canvas()->Brush()->setColor(4403);
    // The outline falls on columns and rows -1 and 25, outside the bitmap: only the brush shows.
    Image1->Canvas()->Rectangle(-1, -1, 26, 26);
}

// The window's coordinates go to the picture's canvas unchanged.
void TForm3::FormMouseDown(TObject*, TMouseButton, TShiftState, int X, int Y)
{
    drawing = true;
    Image1->Canvas()->MoveTo(X, Y);
}

void TForm3::FormMouseMove(TObject*, TShiftState, int X, int Y)
{
    // LineTo carries the canvas position along, so each segment starts where the last one ended.
    if (drawing)
        Image1->Canvas()->LineTo(X, Y);
}

void TForm3::Image1MouseUp(TObject*, TMouseButton, TShiftState, int, int) { drawing = false; }

void TForm3::Button1Click(TObject*)
{
    if (SaveDialog1->Execute())
        Image1->Picture()->SaveToFile(SaveDialog1->FileName());
}
