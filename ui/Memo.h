#pragma once

#include "ui/Control.h"

#include <QStringList>

class QPlainTextEdit;

namespace ui {

// A multi-line text box: word wrap on and no scroll bars, as the platform's defaults are.
class TMemo : public TControl {
public:
    explicit TMemo(TWinControl* parent);

    QStringList Lines() const;
    // Line 0 without splitting the whole text. Word wrap never makes it empty when the first
    // line of the text is not.
    QString FirstLine() const;
    void setLines(const QStringList& lines);
    QString Text() const;
    void setText(const QString& t);
    bool ReadOnly() const;
    void setReadOnly(bool on);
    TColor Color() const
    {
        return read(this, m_color);
    }
    void setColor(TColor c);
    QPlainTextEdit* memo() const;

private:
    TColor m_color = clWindow;
};

} // namespace ui
