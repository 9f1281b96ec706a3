/*
 * Turns one visit of the grid into a one-page pass. FromRow picks the cells, Html puts them into
 * the template, and Print lays that HTML out on a paged device. SavePdf and Preview only prepare a
 * device and then go through Print, so a file and a printed pass share the same layout code.
 * Preview has a real body only when DURORAZ_HAVE_PRINTER is set, and CanPrint tells callers which
 * build they have.
 */
#include "visits/VisitorPass.h"

#include "platform/Dialogs.h"
#include "services/apiVisitor.h"
#include "visits/VisitorPassTemplate.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QToolBar>
#if DURORAZ_HAVE_PRINTER
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#endif

namespace VisitorPass {

using namespace VisitGrid;

namespace {

// The context here must equal the one in the QT_TRANSLATE_NOOP marks, or the lookup finds nothing
// and the English source text is shown.
QString Tr(const char* text) { return QCoreApplication::translate("VisitorPass", text); }

// Font sizes in points, put into the template's "_pt" fields.
struct TSizes {
    int title, name, text, card, small;
};

TSizes SizesOf(TLayout layout) { return layout == TLayout::Card ? TSizes{7, 12, 7, 11, 6} : TSizes{12, 22, 11, 18, 9}; }

void SetPage(QPagedPaintDevice& printer, TLayout layout)
{
    // The badge is described upright, 54 x 86 mm, and turned by Landscape to 86 wide and 54 high;
    // the 3 mm margins leave 80 x 48 mm to draw on.
    if (layout == TLayout::Card)
        printer.setPageLayout(QPageLayout(QPageSize(QSizeF(54, 86), QPageSize::Millimeter, QStringLiteral("Badge")),
                                          QPageLayout::Landscape, QMarginsF(3, 3, 3, 3), QPageLayout::Millimeter));
    else
        printer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A6), QPageLayout::Portrait, QMarginsF(6, 6, 6, 6), QPageLayout::Millimeter));
}

} // namespace

// value() gives an empty string for a column the row lacks, so a short row makes a pass with blank
// fields.
TPassData FromRow(const QStringList& row, const QDate& printed)
{
    TPassData pass;
    pass.visitor = row.value(ColNomVisitant);
    pass.company = row.value(ColEmpresaVisitant);
    pass.visited = row.value(ColNomVisitat);
    pass.card = row.value(ColIdTargeta);
    pass.from = row.value(ColDataIn);
    pass.to = row.value(ColDataOut);
    pass.printed = printed;
    return pass;
}

QString Html(const TPassData& pass, TLayout layout)
{
    const TSizes pt = SizesOf(layout);
    const auto esc = [](const QString& s) { return s.toHtmlEscaped(); };
    // One pass over the template, so a field's own text is never taken for a placeholder.
    const QHash<QString, QString> fields = {
        {QStringLiteral("visitor"), esc(pass.visitor)},
        {QStringLiteral("company"), esc(pass.company)},
        {QStringLiteral("visited"), esc(pass.visited)},
        {QStringLiteral("card"), pass.card.isEmpty() ? QStringLiteral("&mdash;") : esc(pass.card)},
        {QStringLiteral("from"), esc(pass.from)},
        {QStringLiteral("to"), esc(pass.to)},
        {QStringLiteral("date"), esc(pass.printed.toString(QStringLiteral("yyyy-MM-dd")))},
        {QStringLiteral("title"), esc(Tr(QT_TRANSLATE_NOOP("VisitorPass", "VISITOR")))},
        {QStringLiteral("label_visited"), esc(Tr(QT_TRANSLATE_NOOP("VisitorPass", "Visiting")))},
        {QStringLiteral("label_window"), esc(Tr(QT_TRANSLATE_NOOP("VisitorPass", "Valid")))},
        {QStringLiteral("label_card"), esc(Tr(QT_TRANSLATE_NOOP("VisitorPass", "Card")))},
        {QStringLiteral("size"), layout == TLayout::Card ? QStringLiteral("card") : QStringLiteral("a6")},
        {QStringLiteral("title_pt"), QString::number(pt.title)},
        {QStringLiteral("name_pt"), QString::number(pt.name)},
        {QStringLiteral("text_pt"), QString::number(pt.text)},
        {QStringLiteral("card_pt"), QString::number(pt.card)},
        {QStringLiteral("small_pt"), QString::number(pt.small)},
    };
    const QString tpl = QString::fromUtf8(kTemplate);
    QString out;
    out.reserve(tpl.size() + 256);
    qsizetype at = 0;
    // Copies the text before each "{{", then the field's value, and goes on after "}}". In
    // "a{{card}}b", open is 1, close is 7, the key is the 4 characters from 3, and at becomes 9,
    // the "b".
    while (true) {
        const qsizetype open = tpl.indexOf(QLatin1String("{{"), at);
        if (open < 0)
            break;
        const qsizetype close = tpl.indexOf(QLatin1String("}}"), open + 2);
        // An opening without its end stops the search, and the rest of the template is copied as
        // it stands, braces included.
        if (close < 0)
            break;
        out += QStringView(tpl).mid(at, open - at);
        const QString key = tpl.mid(open + 2, close - open - 2);
        const auto it = fields.constFind(key);
        // A name that is not in the table becomes empty text, so a misspelled field vanishes from
        // the pass without an error.
        out += it == fields.constEnd() ? QString() : *it;
        at = close + 2;
    }
    out += QStringView(tpl).mid(at);
    return out;
}

void Print(QPagedPaintDevice& device, const TPassData& pass, TLayout layout)
{
    // The page comes first: the size measured below and the painter's first page both depend on
    // it.
    SetPage(device, layout);
    QTextDocument doc;
    // Makes point sizes follow the device's resolution instead of the screen's: at 600 dpi, 12 pt
    // is 100 pixels.
    doc.documentLayout()->setPaintDevice(&device);
    // The page layout already has its margins; the document's own default would be added to them.
    doc.setDocumentMargin(0);
    doc.setHtml(Html(pass, layout));
    // The painter's origin is the page's printable area; the whole pass fits one page.
    const QSizeF page = device.pageLayout().paintRectPixels(device.logicalDpiX()).size();
    doc.setPageSize(page);
    QPainter painter(&device);
    // The rectangle also clips: text too long for the page is cut off, and no second page is
    // started.
    doc.drawContents(&painter, QRectF(QPointF(0, 0), page));
}

void SavePdf(const QString& path, const TPassData& pass, TLayout layout)
{
    QPdfWriter writer(path);
    // Set before Print, which measures the page in the writer's pixels.
    writer.setResolution(600);
    writer.setTitle(Tr(QT_TRANSLATE_NOOP("VisitorPass", "Visitor pass")));
    writer.setCreator(QCoreApplication::applicationName());
    Print(writer, pass, layout);
}

#if DURORAZ_HAVE_PRINTER
bool CanPrint() { return true; }

void Preview(const TPassData& pass, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(Tr(QT_TRANSLATE_NOOP("VisitorPass", "Visitor pass")));
    // Both lambdas below hold the printer and this choice by reference. They are declared before
    // the dialog, so they outlive it.
    TLayout layout = TLayout::Card;
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("FVisitorPass"));
    dialog.setWindowTitle(Tr(QT_TRANSLATE_NOOP("VisitorPass", "Visitor pass")));
    // The layout's own choice in the preview's tool bar: card size for a badge, A6 for a label.
    if (auto* bar = dialog.findChild<QToolBar*>()) {
        auto* size = new QComboBox(bar);
        size->setObjectName(QStringLiteral("cb_pass_layout"));
        size->setAccessibleName(Tr(QT_TRANSLATE_NOOP("VisitorPass", "Pass size")));
        // The order matters: index 0 must be the badge, which is the starting layout, and index 1
        // is read as A6.
        size->addItem(Tr(QT_TRANSLATE_NOOP("VisitorPass", "Badge 86 × 54 mm")));
        size->addItem(Tr(QT_TRANSLATE_NOOP("VisitorPass", "A6")));
        // With an empty tool bar value(0) is null, and the box is then simply appended.
        bar->insertWidget(bar->actions().value(0), size);
        QObject::connect(size, &QComboBox::currentIndexChanged, &dialog, [&](int index) {
            layout = index == 1 ? TLayout::A6 : TLayout::Card;
            SetPage(printer, layout);
            if (auto* preview = dialog.findChild<QPrintPreviewWidget*>())
                preview->updatePreview();
        });
    }
    // Print sets the page on each request, so the first preview has the badge's size without an
    // earlier SetPage.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* p) { Print(*p, pass, layout); });
    Dialogs().ExecDialog(dialog);
}
#else
bool CanPrint() { return false; }
void Preview(const TPassData&, QWidget*) {}
#endif

} // namespace VisitorPass
