#pragma once

#include "ui/Form.h"
#include "ui/Image.h"
#include "ui/Timer.h"

// The games panel: a column of picture cells that slides in from the right edge. Three cells
// start a game and close the window, the first only closes it, the others do nothing.
class TForm4 : public ui::TForm {
public:
    TForm4();

    // The cells, in 11 rows of two: img1 and img2 in the first row, img21 and img22 in the last.
    ui::TImage* img1;
    ui::TImage* img2;
    ui::TImage* img3;
    ui::TImage* img4;
    ui::TImage* img5;
    ui::TImage* img6;
    ui::TImage* img7;
    ui::TImage* img8;
    ui::TImage* img9;
    ui::TImage* img10;
    ui::TImage* img11;
    ui::TImage* img12;
    ui::TImage* img13;
    ui::TImage* img14;
    ui::TImage* img15;
    ui::TImage* img16;
    ui::TImage* img17;
    ui::TImage* img18;
    ui::TImage* img19;
    ui::TImage* img20;
    ui::TImage* img21;
    ui::TImage* img22;
    ui::TTimer* Timer1;  // slides the window in; the panel's b4 enables it

    void FormCreate(ui::TObject* Sender);  // chooses and loads img1's picture
    void Timer1Timer(ui::TObject* Sender);
    void img1Click(ui::TObject* Sender);
    void img2Click(ui::TObject* Sender);
    void img3Click(ui::TObject* Sender);
    void img4Click(ui::TObject* Sender);

    static constexpr int cellCount = 22;
    static constexpr int cellSize = 50;
    ui::TImage* cell(int n) const;  // imgN, for N from 1 to 22

private:
    void startGame(const QString& commandLine);
};

extern TForm4* Form4;
