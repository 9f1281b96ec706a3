#pragma once
// A date edit that may hold no date: the period's end. Empty shows a blank field; the
// date-changed signal fires for every change, emptying included.

#include <QDate>
#include <QDateEdit>
#include <optional>

class TDateEditEmpty : public QDateEdit {
    Q_OBJECT
public:
    explicit TDateEditEmpty(QWidget* parent = nullptr);

    bool IsEmpty() const;
    void SetEmpty();
    void SetDate(const QDate& date);
    // The date, or nothing when empty.
    std::optional<QDate> Date() const;

signals:
    void PeriodDateChanged();

protected:
    void stepBy(int steps) override;
    // Tab leaves the edit at once; the arrow keys move between its sections.
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Announces a change once per date the edit ends on: typing into the blank fills in today
    // without a word, and the typed date is announced when the edit is done with.
    void AnnounceIfChanged();

    bool m_calendarWatched = false;
    QDate m_announced;
};
