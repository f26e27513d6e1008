/*
 * Declares a control for one line of text, exposing its QLineEdit to callers.
 */
#pragma once

#include "ui/Control.h"

class QLineEdit;

namespace ui {

class TEdit : public TControl {
public:
    explicit TEdit(TWinControl* parent);

    QString Text() const;
    void setText(const QString& t);
    QLineEdit* edit() const;
};

} // namespace ui
