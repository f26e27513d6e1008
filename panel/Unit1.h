#pragma once

#include "ui/Form.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Menu.h"
#include "ui/Timer.h"

#include <memory>

namespace sys {
class TrayIcon;
}

using namespace ui;

// The panel: a borderless, always-on-top strip of picture buttons, the program's main window.
class TForm1 : public TForm {
public:
    TForm1();
    ~TForm1() override;

    TImage* b1;
    TImage* b2;
    TImage* b3;
    TImage* b4;
    TImage* b5;
    TImage* b6;
    TImage* b7;
    TImage* b8;
    TImage* bup;
    TImage* c1;
    TImage* c2;
    TImage* c3;
    TImage* Image2;
    TLabel* Label1;
    TLabel* Label2;
    TImage* Image1;
    TImage* Imtemp;
    TImage* imtemp2;
    TImage* icotemp;
    TTimer* open;
    TTimer* Timer1;
    TTimer* svorot;
    TPopupMenu* PopupMenu1;

    void FormCreate(TObject* Sender);
    void b1Click(TObject* Sender);  // closes the panel, ending the program
    void b2Click(TObject* Sender);  // shows the settings window
    void b4Click(TObject* Sender);  // slides the games panel in from the right
    void b5Click(TObject* Sender);  // slides the player down from the top
    void b6Click(TObject* Sender);  // shows the note
    void b7Click(TObject* Sender);  // shows the clock

    void openTimer(TObject* Sender);  // creeps the panel onto its screen edge
    void bupClick(TObject* Sender);
    void svorotTimer(TObject* Sender);  // collapse and expand animation
    void b3MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void b3MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void b3MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

    void Image2Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);  // one step of the intro

    void TrayMessage(int mouseMessage);  // the tray icon's callback (message 1025)
    void FormPaint(TObject* Sender);
    void FormClose(TObject* Sender);
    void N13Click(TObject* Sender);  // "Убрать"
    void N14Click(TObject* Sender);  // "Возвратить"

    void xx1Click(TObject* Sender);  // stay-on-top toggle
    void c1Click(TObject* Sender);
    void c2Click(TObject* Sender);
    void c3Click(TObject* Sender);
    void c4click(TObject* Sender);
    void c5click(TObject* Sender);
    void N6Click(TObject* Sender);
    void N5Click(TObject* Sender);
    void N10Click(TObject* Sender);  // fills the recent-documents list
    void N9Click(TObject* Sender);   // internet check
    void N15Click(TObject* Sender);  // opens the CD tray
    void N16Click(TObject* Sender);  // closes the CD tray

    QString appDir;
    int collapsed = 0;
    bool dragging = false;
    int introStep = 0;
    bool secondRowGrowing = false;
    bool onTopToggle = false;
    QString launchPath;

    sys::TrayIcon* trayIcon() const { return m_tray.get(); }
    // The program's own file, which a quick-launch slot never configured starts.
    QString ownProgramFile() const { return appDir + QStringLiteral("Vorn.exe"); }

private:
    TImage* picture(int left, int top, int width, int height, const char* resource);
    void createButtons();
    void createMenu();
    void addTrayIcon();
    void quickLaunch(int slot);
    QString readFlag(const QString& defaultValue);
    void writeFlag(const QString& value);

    std::unique_ptr<sys::TrayIcon> m_tray;
};

extern TForm1* Form1;
