#pragma once

#include "ui/State.h"
#include "ui/Types.h"

#include <QString>
#include <QStringList>

namespace ui {

// A modal dialog. Execute runs it and returns whether the user confirmed a choice; Cancel
// leaves every property as it was. Tests answer dialogs through the application's dialog hook
// instead of a user (TApplication::setDialogResponder).
class TCommonDialog : public TObject {
public:
    enum class Kind { Open, Save, Color };
    virtual Kind kind() const = 0;

    bool Execute();

protected:
    virtual bool run() = 0;  // the real dialog, shown to the user
    template <class T>
    void change(T& field, const T& value)
    {
        assign(this, field, value, "a dialog's choice");
    }
};

// The open and save dialogs. Filter lists choices as "Text|*.ext|Text|*.ext" (several patterns
// in one choice separated by ";"), FilterIndex counts them from 1, and FileName is offered when
// the dialog opens and holds the chosen file's full path afterwards, so that the next use
// offers it again. One file per use; a typed name is taken whether or not such a file exists,
// and nothing asks before a file is replaced.
class TFileDialog : public TCommonDialog {
public:
    const QString& Filter() const
    {
        return read(this, m_filter);
    }
    void setFilter(const QString& f) { change(m_filter, f); }
    int FilterIndex() const
    {
        return read(this, m_filterIndex);
    }
    void setFilterIndex(int i) { change(m_filterIndex, i); }
    const QString& FileName() const
    {
        return read(this, m_fileName);
    }
    void setFileName(const QString& name) { change(m_fileName, name); }

    // Filter in the notation of Qt's file dialog: "Text (*.ext)" per choice.
    static QStringList nameFilters(const QString& filter);

protected:
    bool run() override;

private:
    QString m_filter;
    int m_filterIndex = 1;
    QString m_fileName;
};

class TOpenDialog : public TFileDialog {
public:
    Kind kind() const override { return Kind::Open; }
};

class TSaveDialog : public TFileDialog {
public:
    Kind kind() const override { return Kind::Save; }
};

// The colour dialog: opens preset to Color and stores the confirmed colour there.
class TColorDialog : public TCommonDialog {
public:
    Kind kind() const override { return Kind::Color; }
    TColor Color() const
    {
        return read(this, m_color);
    }
    void setColor(TColor c) { change(m_color, c); }

protected:
    bool run() override;

private:
    TColor m_color = clBlack;
};

} // namespace ui
