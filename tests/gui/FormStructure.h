#pragma once
// What a person meets in a form, checked one named expectation at a time: a failure lists every
// expectation that did not hold, by name, instead of a bare "false".

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QTest>
#include <QWidget>

class FormChecks {
public:
    // Records `what` as failed unless ok; `detail` says what was found instead.
    void Expect(bool ok, const QString& what, const QString& detail = QString())
    {
        if (!ok)
            m_failures << (detail.isEmpty() ? what : what + QStringLiteral(" (") + detail + QLatin1Char(')'));
    }

    void Equal(const QString& actual, const QString& expected, const QString& what)
    {
        Expect(actual == expected, what, QStringLiteral("got \"%1\", expected \"%2\"").arg(actual, expected));
    }

    void Equal(const QStringList& actual, const QStringList& expected, const QString& what)
    {
        Expect(actual == expected, what,
               QStringLiteral("got [%1], expected [%2]")
                   .arg(actual.join(QStringLiteral(", ")), expected.join(QStringLiteral(", "))));
    }

    // The label is the field's buddy, so the field takes the label's text as its name.
    void Buddy(const QLabel* label, const QWidget* field)
    {
        const QString what = label->objectName() + QStringLiteral(" labels ") + field->objectName();
        Expect(label->buddy() == field, what,
               QStringLiteral("buddy is %1").arg(label->buddy() ? label->buddy()->objectName() : QStringLiteral("none")));
    }

    void Named(QWidget* w, const QString& name)
    {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        Equal(a ? a->text(QAccessible::Name) : QString(), name, w->objectName() + QStringLiteral("'s accessible name"));
    }

    const QStringList& Failures() const { return m_failures; }
    QString Report() const { return m_failures.join(QStringLiteral("; ")); }

private:
    QStringList m_failures;
};

#define QVERIFY_FORM(checks) QVERIFY2((checks).Failures().isEmpty(), qPrintable((checks).Report()))

// The object names of the controls Tab reaches, starting at `first` (in a shown, active window),
// until the focus comes back to where it started or leaves `root`.
inline QStringList TabChain(QWidget* root, QWidget* first, int limit = 40)
{
    first->setFocus(Qt::TabFocusReason);
    QWidget* start = QApplication::focusWidget();
    if (start != first)
        return {QStringLiteral("<%1 takes no focus>").arg(first->objectName())};
    QStringList chain;
    for (QWidget* w = start; w && chain.size() < limit;) {
        chain << w->objectName();
        QTest::keyClick(w, Qt::Key_Tab);
        w = QApplication::focusWidget();
        if (w == start || !root->isAncestorOf(w))
            break;
    }
    return chain;
}

// True when the label is wide enough for its whole text in the current language and font.
inline bool ShowsWholeText(const QLabel* label) { return label->width() >= label->sizeHint().width(); }
