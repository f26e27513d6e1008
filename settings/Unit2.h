#pragma once

#include "ui/Button.h"
#include "ui/CheckBox.h"
#include "ui/Edit.h"
#include "ui/Form.h"
#include "ui/GroupBox.h"
#include "ui/Label.h"
#include "ui/PageControl.h"

using namespace ui;

// The settings window: the user name and panel side, the panel's size and position, the name
// colour, the waves strip, the button inspector and the quick-launch slot editor.
class TForm2 : public TForm {
public:
    TForm2();

    TButton* Button2;
    TPageControl* PageControl2;
    TTabSheet* KOr;
    TTabSheet* Cars;
    TTabSheet* pre;
    TTabSheet* TabSheet1;
    TTabSheet* TabSheet2;
    TTabSheet* TabSheet3;
    TTabSheet* TabSheet4;

    TGroupBox* GroupBox1;
    TLabel* Label1;
    TEdit* Edit1;
    TLabel* Label2;
    TRadioButton* RadioButton1;
    TRadioButton* RadioButton2;
    TCheckBox* CheckBox2;

    void FormCreate(TObject* Sender);
    void FormHide(TObject* Sender);

    QString userName;

private:
    void createPages();
    void createUserBox();
};

extern TForm2* Form2;
