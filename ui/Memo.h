#pragma once

#include "ui/Control.h"

#include <QStringList>

class QPlainTextEdit;

namespace ui {

class TMemo : public TControl {
public:
    explicit TMemo(TWinControl* parent);

    QStringList Lines() const;
    void setLines(const QStringList& lines);
    QString Text() const;
    void setText(const QString& t);
    bool ReadOnly() const;
    void setReadOnly(bool on);
    QPlainTextEdit* memo() const;
};

} // namespace ui
