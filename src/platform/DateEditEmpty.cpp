#include "platform/DateEditEmpty.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QSignalBlocker>

namespace {
// The edit's lowest date stands for "no date" and shows as a blank. It is the lowest date a date
// edit can hold at all, centuries before any visit, so every date a receptionist can mean (2000-01-01
// included) stays a date.
const QDate kEmptyDate(1752, 9, 14);
} // namespace

TDateEditEmpty::TDateEditEmpty(QWidget* parent) : QDateEdit(parent)
{
    setMinimumDate(kEmptyDate);
    setSpecialValueText(QStringLiteral(" "));
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // Typing a date reloads once, when the edit is left or Enter is pressed, not at every digit.
    setKeyboardTracking(false);
    setDate(kEmptyDate);
    m_announced = kEmptyDate;
    // The calendar is made when it is first opened, not here: building one (its style's icons,
    // the icon theme's files) costs more than the rest of the window's first page together.
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate&) { AnnounceIfChanged(); });
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { AnnounceIfChanged(); });
}

void TDateEditEmpty::AnnounceIfChanged()
{
    if (date() == m_announced)
        return;
    m_announced = date();
    emit PeriodDateChanged();
}

bool TDateEditEmpty::IsEmpty() const { return date() == minimumDate(); }

void TDateEditEmpty::SetEmpty() { setDate(minimumDate()); }

void TDateEditEmpty::SetDate(const QDate& date) { setDate(date < minimumDate() ? minimumDate().addDays(1) : date); }

std::optional<QDate> TDateEditEmpty::Date() const
{
    if (IsEmpty())
        return std::nullopt;
    return date();
}

void TDateEditEmpty::stepBy(int steps)
{
    // Stepping out of the blank starts from today, not from the blank's date.
    if (IsEmpty()) {
        setDate(QDate::currentDate());
        return;
    }
    QDateEdit::stepBy(steps);
}

void TDateEditEmpty::keyPressEvent(QKeyEvent* event)
{
    // The blank has no sections to type into: a digit typed there starts from today's date, its
    // day section selected so the digit replaces it, as in every other date edit of the desk.
    const QString text = event->text();
    if (IsEmpty() && text.size() == 1 && text.front().isDigit()) {
        {
            const QSignalBlocker quiet(this);
            setDate(QDate::currentDate());
        }
        setSelectedSection(QDateTimeEdit::DaySection);
    }
    QDateEdit::keyPressEvent(event);
}

bool TDateEditEmpty::focusNextPrevChild(bool next) { return QWidget::focusNextPrevChild(next); }

void TDateEditEmpty::mousePressEvent(QMouseEvent* event)
{
    // A press on the arrow opens the calendar, made by calendarWidget() if it is not yet.
    if (!m_calendarWatched && calendarPopup()) {
        if (QCalendarWidget* calendar = calendarWidget()) {
            calendar->installEventFilter(this);
            m_calendarWatched = true;
        }
    }
    QDateEdit::mousePressEvent(event);
}

bool TDateEditEmpty::eventFilter(QObject* watched, QEvent* event)
{
    // An empty edit opens its calendar on the current month, not on the blank's date.
    if (watched == calendarWidget() && event->type() == QEvent::Show && IsEmpty()) {
        const QDate today = QDate::currentDate();
        calendarWidget()->setCurrentPage(today.year(), today.month());
    }
    return QDateEdit::eventFilter(watched, event);
}
