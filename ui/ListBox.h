#pragma once

#include "ui/Control.h"

#include <QStringList>

class QListWidget;

namespace ui {

// A single-selection list; OnClick runs when the user picks a row (mouse or keyboard), also when
// a press picks the row that is already selected.
class TListBox : public TControl {
public:
    explicit TListBox(TWinControl* parent);

    int Count() const;
    QString Item(int index) const;
    QStringList Items() const;
    void setItems(const QStringList& items);
    void Add(const QString& item);
    int ItemIndex() const;
    bool Selected(int index) const;
    void setItemHeight(int pixels);
    QListWidget* list() const;

private:
    bool m_programmatic = false;
};

} // namespace ui
