#pragma once
// A date or time edit that Tab leaves at once: Qt's edits step through their sections with Tab,
// so a form of four of them took a dozen presses to cross. The arrow keys still move between
// the sections, and typing a section's digits moves on to the next.
//
// However the field is reached (Tab, Shift+Tab, a click), typing starts at its first section:
// Qt would otherwise start at the last one after Shift+Tab, or where the click fell, and "0930"
// typed into 10:00 would give 10:09.

#include <QDateTimeEdit>
#include <QFocusEvent>
#include <QWidget>

template <class Edit>
class TFieldTabEdit : public Edit {
public:
    using Edit::Edit;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
    void focusInEvent(QFocusEvent* event) override
    {
        Edit::focusInEvent(event);
        if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
            this->setSelectedSection(this->sectionAt(0));
    }
};

// The names the forms (.ui files) give these edits: a form names a class, not a template.
using TFieldDateEdit = TFieldTabEdit<QDateEdit>;
using TFieldTimeEdit = TFieldTabEdit<QTimeEdit>;
