#pragma once

#include "ui/Form.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Menu.h"
#include "ui/State.h"
#include "ui/Timer.h"

#include <memory>

namespace sys {
class TrayIcon;
}

// The panel: a borderless, always-on-top strip of picture buttons, the program's main window.
class TForm1 : public ui::TForm {
public:
    TForm1();
    ~TForm1() override;

    ui::TImage* b1;
    ui::TImage* b2;
    ui::TImage* b3;
    ui::TImage* b4;
    ui::TImage* b5;
    ui::TImage* b6;
    ui::TImage* b7;
    ui::TImage* b8;
    ui::TImage* bup;
    ui::TImage* c1;
    ui::TImage* c2;
    ui::TImage* c3;
    ui::TImage* Image2;
    ui::TLabel* Label1;
    ui::TLabel* Label2;
    ui::TImage* Image1;
    ui::TImage* Imtemp;
    ui::TImage* imtemp2;
    ui::TImage* icotemp;
    ui::TTimer* open;
    ui::TTimer* Timer1;
    ui::TTimer* svorot;
    ui::TPopupMenu* PopupMenu1;

    void FormCreate(ui::TObject* Sender);
    void b1Click(ui::TObject* Sender);  // closes the panel, ending the program
    void b2Click(ui::TObject* Sender);  // shows the settings window
    void b4Click(ui::TObject* Sender);  // slides the games panel in from the right
    void b5Click(ui::TObject* Sender);  // slides the player down from the top
    void b6Click(ui::TObject* Sender);  // shows the note
    void b7Click(ui::TObject* Sender);  // shows the clock

    void openTimer(ui::TObject* Sender);  // creeps the panel onto its screen edge
    void bupClick(ui::TObject* Sender);
    void svorotTimer(ui::TObject* Sender);  // collapse and expand animation
    void b3MouseDown(ui::TObject* Sender, ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y);
    void b3MouseMove(ui::TObject* Sender, ui::TShiftState Shift, int X, int Y);
    void b3MouseUp(ui::TObject* Sender, ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y);

    void Image2Click(ui::TObject* Sender);
    void Timer1Timer(ui::TObject* Sender);  // one step of the intro

    void TrayMessage(int mouseMessage);  // the tray icon's callback (message 1025)
    void FormPaint(ui::TObject* Sender);
    void FormClose(ui::TObject* Sender);
    void N13Click(ui::TObject* Sender);  // "Убрать"
    void N14Click(ui::TObject* Sender);  // "Возвратить"

    void xx1Click(ui::TObject* Sender);  // stay-on-top toggle
    void c1Click(ui::TObject* Sender);
    void c2Click(ui::TObject* Sender);
    void c3Click(ui::TObject* Sender);
    void c4click(ui::TObject* Sender);
    void c5click(ui::TObject* Sender);
    void N6Click(ui::TObject* Sender);
    void N5Click(ui::TObject* Sender);
    void N10Click(ui::TObject* Sender);  // fills the recent-documents list
    void N9Click(ui::TObject* Sender);   // internet check
    void N15Click(ui::TObject* Sender);  // opens the CD tray
    void N16Click(ui::TObject* Sender);  // closes the CD tray

    ui::State<QString> appDir;
    ui::State<int> collapsed = 0;
    ui::State<bool> dragging = false;
    ui::State<int> introStep = 0;
    ui::State<bool> secondRowGrowing = false;
    ui::State<bool> onTopToggle = false;
    ui::State<QString> launchPath;

    sys::TrayIcon* trayIcon() const { return m_tray.get(); }
    // The program's own file, which a quick-launch slot never configured starts.
    QString ownProgramFile() const { return appDir + QStringLiteral("Vorn.exe"); }

private:
    ui::TImage* picture(int left, int top, int width, int height, const char* resource);
    void createButtons();
    void createMenu();
    void addTrayIcon();
    void quickLaunch(int slot);
    QString readFlag(const QString& defaultValue);
    void writeFlag(const QString& value);

    std::unique_ptr<sys::TrayIcon> m_tray;
};

extern TForm1* Form1;
