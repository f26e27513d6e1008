#include "settings/Unit2.h"

#include "panel/Unit1.h"

TForm2* Form2 = nullptr;

namespace {

template <class T>
T* placed(T* control, int left, int top, int width, int height)
{
    control->SetBounds(left, top, width, height);
    return control;
}

} // namespace

TForm2::TForm2()
{
    setBorderStyle(TBorderStyle::bsSingle);
    setCaption(QStringLiteral("Настройки"));
    setColor(clBtnFace);
    setClientSize(511, 392);
    setLeft(343);
    setTop(190);
    createPages();
    createUserBox();
    PageControl2->setActivePage(TabSheet4);
    OnCreate = handler(&TForm2::FormCreate);
    OnHide = handler(&TForm2::FormHide);
}

void TForm2::createPages()
{
    // Created before the page control and first in the tab order: covered, yet it holds the
    // focus when the window is first activated.
    Button2 = placed(make<TButton>(this), 8, 232, 97, 25);
    Button2->setCaption(QStringLiteral("Рисовать значок"));

    PageControl2 = placed(make<TPageControl>(this), 0, 0, 505, 385);
    const struct {
        TTabSheet** sheet;
        const char16_t* caption;
    } pages[] = {
        {&KOr, u"Общие"}, {&Cars, u"Общие 2"}, {&pre, u"Кнопки"}, {&TabSheet1, u"О программе"},
        {&TabSheet2, u"Main окно"}, {&TabSheet3, u"ЯзыГ"}, {&TabSheet4, u"Гейм окно"},
    };
    for (const auto& p : pages) {
        *p.sheet = make<TTabSheet>(PageControl2);
        (*p.sheet)->setCaption(QString::fromUtf16(p.caption));
    }
}

void TForm2::createUserBox()
{
    GroupBox1 = placed(make<TGroupBox>(KOr), 8, 8, 145, 161);
    GroupBox1->setCaption(QStringLiteral("Пользователь"));
    Label1 = placed(make<TLabel>(GroupBox1), 8, 18, 0, 0);
    Label1->setCaption(QStringLiteral("Имя:"));
    Edit1 = placed(make<TEdit>(GroupBox1), 8, 35, 97, 21);
    Edit1->setText(QStringLiteral("Тирвол"));
    Label2 = placed(make<TLabel>(GroupBox1), 8, 68, 0, 0);
    Label2->setCaption(QStringLiteral("Место панели:"));
    RadioButton1 = placed(make<TRadioButton>(GroupBox1), 8, 87, 57, 17);
    RadioButton1->setCaption(QStringLiteral("Сверху"));
    RadioButton1->setChecked(true);
    RadioButton2 = placed(make<TRadioButton>(GroupBox1), 8, 106, 65, 17);
    RadioButton2->setCaption(QStringLiteral("Справа"));
    CheckBox2 = placed(make<TCheckBox>(GroupBox1), 16, 128, 97, 17);
    CheckBox2->setCaption(QStringLiteral("имя на бэке"));
}

void TForm2::FormCreate(TObject*)
{
    userName = Edit1->Text();
}

void TForm2::FormHide(TObject*)
{
    if (!CheckBox2->Checked())
        Form1->Label2->setVisible(false);
    if (CheckBox2->Checked())
        Form1->Label2->setVisible(true);
    Form1->Label2->setCaption(Edit1->Text());
}
