#include "ui/Application.h"

#include "ui/Form.h"
#include "ui/State.h"
#include "ui/Timer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QPushButton>
#include <QStyleFactory>
#include <QTranslator>

namespace ui {

TApplication* Application = nullptr;

namespace {

// The program's own boxes say "OK" in every language; Qt's translations could rename the button.
void keepOkInEnglish(QMessageBox& box)
{
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
}

} // namespace

static TScreen theScreen;
TScreen* Screen = &theScreen;

TApplication::TApplication()
{
    Application = this;
    setExeName(QCoreApplication::applicationFilePath());
}

TApplication::~TApplication()
{
    for (auto it = m_forms.rbegin(); it != m_forms.rend(); ++it) {
        delete it->form;
        it->forget();
    }
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    // Only closing the main window ends the run; secondary windows merely hide.
    QApplication::setQuitOnLastWindowClosed(false);
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
    QApplication::setFont(designFont());
    loadQtTranslations(QLocale::system());
}

bool TApplication::loadQtTranslations(const QLocale& locale)
{
    m_qtTranslator.reset();
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    m_qtTranslator = std::move(translator);
    return true;
}

void TApplication::setExeName(const QString& path)
{
    QFileInfo info(path);
    m_exeName = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    m_title = titleFromExeName(m_exeName);
}

QString TApplication::titleFromExeName(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

void TApplication::adopt(TForm* form, std::function<void()> forget)
{
    m_forms.push_back({form, std::move(forget)});
    form->setMainForm(m_forms.size() == 1);
    form->DoCreate();
}

void TApplication::Run()
{
    TForm* main = MainForm();
    if (!main || m_terminated)
        return;
    main->Show();
    QEventLoop loop;
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
}

void TApplication::CloseModals()
{
    m_modalsClosed = true;
    if (QWidget* menu = QApplication::activePopupWidget())
        menu->close();
    // Qt keeps the open modal windows as a stack; the loop of each one ends once the event that
    // brought us here has been handled.
    QWidget* last = nullptr;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal == last)
            break;
        last = modal;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

void TApplication::Terminate()
{
    m_terminated = true;
    if (m_loop)
        m_loop->quit();
}

QString TApplication::errorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QDateTime TApplication::currentDateTime() const
{
    noteOutside();
    if (m_clock)
        return m_clock();
    if (const TVirtualTime* v = TVirtualTime::current())
        return v->dateTime();
    return QDateTime::currentDateTime();
}

void TApplication::HandleException(const std::exception& e)
{
    const QString text = errorBoxText(QString::fromUtf8(e.what()));
    // Timers keep ticking under a modal box: the same failure must not stack up boxes.
    if (m_openErrors.contains(text))
        return;
    if (m_modalsClosed) {
        qWarning("%s", qPrintable(text));
        return;
    }
    noteChange(this, "an error box");
    m_openErrors.append(text);
    if (m_errorReporter) {
        m_errorReporter(text, m_title);
    } else {
        QMessageBox box(QMessageBox::Critical, m_title, text, QMessageBox::Ok);
        keepOkInEnglish(box);
        box.exec();
    }
    m_openErrors.removeOne(text);
}

void TApplication::ShowMessage(const QString& text)
{
    if (m_modalsClosed)
        return;
    noteChange(this, "a message box");
    if (m_messageReporter) {
        m_messageReporter(text, m_title);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, m_title, text, QMessageBox::Ok);
    keepOkInEnglish(box);
    box.exec();
}

void TScreen::setSizeForTesting(QSize size)
{
    if (m_override == size)
        return;
    noteChange(this, "the screen's size");
    m_override = size;
}

int TScreen::Width() const
{
    noteRead(this);
    if (m_override.isValid())
        return m_override.width();
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 0;
}

int TScreen::Height() const
{
    noteRead(this);
    if (m_override.isValid())
        return m_override.height();
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

void preferX11Platform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
        qputenv("QT_QPA_PLATFORM", "xcb");
}

QFont designFont(int pixelHeight)
{
    // A face with Cyrillic whose widths are close to the classic 8-point UI face, so that every
    // caption fits the control it was designed for.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families(QFontDatabase::Cyrillic);
        for (const char* name : {"Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans Condensed", "DejaVu Sans"}) {
            if (families.contains(QLatin1String(name)))
                return QString::fromLatin1(name);
        }
        return QStringLiteral("Sans Serif");
    }();
    QFont f(family);
    f.setPixelSize(pixelHeight);
    f.setStyleHint(QFont::SansSerif);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

namespace {

// Designed faces seldom installed here, with the installed faces of their kind that stand in for
// them, best first. "Prestige Elite Std" is a typewriter face: Nimbus Mono PS (fonts-urw-base35)
// is one too, with Cyrillic.
QStringList standIns(const QString& family)
{
    if (family.compare(QLatin1String("Prestige Elite Std"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Nimbus Mono PS"), QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")};
    return {};
}

} // namespace

QFont fontNamed(const QString& family, int pixelHeight, bool bold)
{
    QFont f = designFont(pixelHeight);
    if (family.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) != 0)
        f.setFamilies(QStringList{family} + standIns(family) + QStringList{f.family()});
    f.setBold(bold);
    return f;
}

} // namespace ui
