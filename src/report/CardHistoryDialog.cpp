/*
 * Runs a modal lookup of one card's visits over a range of days. The caller supplies the fetch
 * callback and the first range; the button or Return starts Show, which checks the input, fetches
 * the reply, lets CardHistory::Of filter and sort it, and fills the grid. Refusals, failures and
 * the final count all go to the status label, so the dialog stays open for another try.
 */
#include "report/CardHistoryDialog.h"

#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "platform/JsonUtil.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

// After <QDateEdit>: the form's date edits are TFieldTabEdit<QDateEdit>.
#include "ui_CardHistoryDialog.h"

TFCardHistory::TFCardHistory(TVisitesFromTo fetch, const QDate& from, const QDate& to, QWidget* owner)
    : QDialog(owner), m_fetch(std::move(fetch))
{
    // The ui object is local: the widgets it creates belong to the dialog, so the pointers copied
    // below outlive it.
    Ui::TFCardHistory ui;
    ui.setupUi(this);
    E_Card = ui.E_Card;
    DE_From = ui.DE_From;
    DE_To = ui.DE_To;
    btnShow = ui.btnShow;
    SG_History = ui.SG_History;
    L_Status = ui.L_Status;
    DE_From->setDate(from);
    DE_To->setDate(to);
    connect(ui.buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnShow, &QPushButton::clicked, this, [this] { Show(); });
    connect(E_Card, &QLineEdit::returnPressed, this, [this] { Show(); });
}

void TFCardHistory::Execute(QWidget* owner, TVisitesFromTo fetch, const QDate& from, const QDate& to)
{
    TFCardHistory dialog(std::move(fetch), from, to, owner);
    Dialogs().ExecDialog(dialog);
}

void TFCardHistory::Show()
{
    const QString card = E_Card->text().trimmed();
    // Emptied before any check, so a refusal or a failed fetch never leaves another card's rows
    // beside the new message.
    SG_History->setRowCount(0);
    if (card.isEmpty()) {
        L_Status->setText(tr("Type the card's user id, as in 905."));
        E_Card->setFocus();
        return;
    }
    if (DE_To->date() < DE_From->date()) {
        L_Status->setText(tr("The last day comes before the first."));
        DE_To->setFocus();
        return;
    }
    std::vector<CardHistory::TEntry> entries;
    try {
        TBusyCursor busy;
        // The reply's bytes are only lent for this call, so entries, which owns its strings, is
        // filled here. Returning false for a missing or untrue "result" leaves it to the fetch to
        // raise the service's error.
        m_fetch(DE_From->date(), DE_To->date(), [&](std::string_view reply) {
            const Json parsed = JsonUtil::ParseObject(std::string(reply));
            const auto result = parsed.find("result");
            if (result == parsed.end() || !JsonUtil::TruthValue(*result))
                return false;
            entries = CardHistory::Of(parsed, card);
            return true;
        });
    } catch (...) {
        L_Status->setText(tr("The visits could not be fetched: ") + CurrentErrorText());
        return;
    }
    SG_History->setRowCount(int(entries.size()));
    for (int r = 0; r < int(entries.size()); ++r) {
        const CardHistory::TEntry& e = entries[size_t(r)];
        int c = 0;
        for (const QString& text : {e.dataIn, e.dataOut, e.visitor, e.company, e.visited})
            SG_History->setItem(r, c++, new QTableWidgetItem(text));
    }
    SG_History->resizeColumnsToContents();
    // The three texts go into one arg call, which replaces all places at once; in chained calls a
    // "%2" typed as part of the card would itself be replaced.
    L_Status->setText(tr("Card %1, %2 to %3: %n visit(s).", nullptr, int(entries.size()))
                          .arg(card, DE_From->date().toString(QStringLiteral("yyyy-MM-dd")),
                               DE_To->date().toString(QStringLiteral("yyyy-MM-dd"))));
}
