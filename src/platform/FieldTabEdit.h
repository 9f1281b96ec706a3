#pragma once
// A date or time edit that Tab leaves at once: Qt's edits step through their sections with Tab,
// so a form of four of them took a dozen presses to cross. The arrow keys still move between
// the sections, and typing a section's digits moves on to the next.

#include <QWidget>

template <class Edit>
class TFieldTabEdit : public Edit {
public:
    using Edit::Edit;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};
