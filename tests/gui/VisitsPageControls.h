#pragma once
// The visits page's controls as the main window lays them out (period edits and grid inside
// r_visites, the editor panel r_visita below), for tests that put the desk module over them.

#include "platform/DateEditEmpty.h"

#include <QAbstractItemView>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

struct TVisitsPageControls {
    QWidget window;
    QWidget* r_visites;
    QTableView* sg;
    QDateEdit* from;
    TDateEditEmpty* to;
    QFrame* r_visita;

    explicit TVisitsPageControls(const QDate& firstDay)
    {
        auto* layout = new QVBoxLayout(&window);
        r_visites = new QWidget(&window);
        auto* v = new QVBoxLayout(r_visites);
        from = new QDateEdit(firstDay, r_visites);
        to = new TDateEditEmpty(r_visites);
        sg = new QTableView(r_visites);
        sg->setSelectionBehavior(QAbstractItemView::SelectRows);
        sg->setSelectionMode(QAbstractItemView::SingleSelection);
        v->addWidget(from);
        v->addWidget(to);
        v->addWidget(sg);
        r_visita = new QFrame(&window);
        r_visita->setFixedHeight(208);
        layout->addWidget(r_visites);
        layout->addWidget(r_visita);
        window.resize(980, 658);
    }
};
