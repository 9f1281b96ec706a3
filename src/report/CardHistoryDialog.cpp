#include "report/CardHistoryDialog.h"

#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "platform/FieldTabEdit.h"
#include "platform/JsonUtil.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QDateEdit* DateEdit(const char* name, const QDate& date, QWidget* parent)
{
    auto* e = new TFieldTabEdit<QDateEdit>(date, parent);
    e->setObjectName(QLatin1String(name));
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    return e;
}

} // namespace

TFCardHistory::TFCardHistory(TVisitesFromTo fetch, const QDate& from, const QDate& to, QWidget* owner)
    : QDialog(owner), m_fetch(std::move(fetch))
{
    setObjectName(QStringLiteral("FCardHistory"));
    setWindowTitle(tr("Card history"));
    resize(640, 360);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QHBoxLayout;
    auto* lCard = new QLabel(tr("&Card:"), this);
    E_Card = new QLineEdit(this);
    E_Card->setObjectName(QStringLiteral("E_Card"));
    E_Card->setPlaceholderText(tr("user id, as in 905"));
    lCard->setBuddy(E_Card);
    auto* lFrom = new QLabel(tr("&From:"), this);
    DE_From = DateEdit("DE_From", from, this);
    lFrom->setBuddy(DE_From);
    auto* lTo = new QLabel(tr("&to"), this);
    DE_To = DateEdit("DE_To", to, this);
    lTo->setBuddy(DE_To);
    btnShow = new QPushButton(tr("Show"), this);
    btnShow->setObjectName(QStringLiteral("btnShow"));
    btnShow->setDefault(true);
    for (QWidget* w : std::initializer_list<QWidget*>{lCard, E_Card, lFrom, DE_From, lTo, DE_To, btnShow})
        form->addWidget(w);
    layout->addLayout(form);

    SG_History = new QTableWidget(0, 5, this);
    SG_History->setObjectName(QStringLiteral("SG_History"));
    SG_History->setAccessibleName(tr("Visits that held the card"));
    SG_History->setHorizontalHeaderLabels({tr("Date In"), tr("Date Out"), tr("Visitor"), tr("Company"), tr("Visit to")});
    SG_History->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SG_History->setSelectionBehavior(QAbstractItemView::SelectRows);
    SG_History->verticalHeader()->hide();
    SG_History->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(SG_History, 1);
    L_Status = new QLabel(this);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    L_Status->setWordWrap(true);
    layout->addWidget(L_Status);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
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
    L_Status->setText(tr("Card %1, %2 to %3: %n visit(s).", nullptr, int(entries.size()))
                          .arg(card, DE_From->date().toString(QStringLiteral("yyyy-MM-dd")),
                               DE_To->date().toString(QStringLiteral("yyyy-MM-dd"))));
}
