// The visit grid's model: a reply read straight into its rows gives the cells, statuses and card
// releases that the JSON library's reading row by row gives (VisitGridRules::RowOf), a reply it
// cannot take as plainly a success leaves the rows as they were, and single-cell edits and
// truncation keep the other cells.

#include "visits/VisitGridModel.h"
#include "platform/AppError.h"
#include "platform/JsonUtil.h"
#include "services/apiVisitor.h"
#include "visits/VisitGridRules.h"

#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

namespace {

// Fixed moment that both readings are given, so a status cannot differ because time passed between
// them. The fixtures sit on either side of it: 2024-05-01 is already over and 2024-05-07 is still
// to come.
const QString kNow = QStringLiteral("2024-05-06 12:00:00");

// JSON written with ' for " in the tests' text.
std::string J(std::string text)
{
    // The swap is blind to context, so a test text cannot hold a literal apostrophe. An escaped
    // one becomes a JSON escape: \'Pep\' turns into \"Pep\", a quoted name inside the string.
    for (char& c : text)
        if (c == '\'')
            c = '"';
    return text;
}

// A record with every member the grid reads; `extra` is spliced in before the closing brace.
std::string Record(const std::string& id, const std::string& name, const std::string& in, const std::string& out,
                   const std::string& card, const std::string& alive, const std::string& extra = {})
{
    // The arguments are JSON tokens, not plain values: a text must arrive with its quotes, while
    // null, 1.5 or -0 go in bare. `extra` has to start with its own comma, and since it comes last
    // it can repeat a member already written above.
    return J("{'id_visita':") + id + J(",'id_visitant':7,'nom_visitant':") + name +
           J(",'dni_visitant':'45872113G','empresa_visitant':'Acme','descripcio':'Audit','data_in':") + in +
           J(",'data_out':") + out + J(",'id_visitat':'12','nom_visitat':'Reception','id_targeta':") + card +
           J(",'nom_targeta':'(V) A - 905','is_alive':") + alive + extra + "}";
}

// `result` is a bare token too, so a failure is written as false without touching the rows. An
// empty list gives "rows":[] rather than a missing member.
std::string Reply(const std::vector<std::string>& rows, const std::string& result = "true")
{
    std::string text = J("{'result':") + result + J(",'rows':[");
    for (size_t i = 0; i < rows.size(); ++i)
        text += (i ? "," : "") + rows[i];
    return text + "]}";
}

// What a reading must produce. The releases are row positions counted from zero, not visit or card
// ids.
struct Expected {
    QList<QStringList> rows;
    std::vector<int> releases;
};

// The rows as the grid made them from the parsed reply.
Expected ByTheLibrary(const std::string& reply)
{
    Expected e;
    const Json doc = JsonUtil::Parse(reply);
    size_t index = 0;
    for (const Json& record : VisitGridRules::RowsOf(doc)) {
        // Two countings meet here: RowOf is given the record's number from 1, while a release is
        // noted by the row's position from 0. The size is taken before the append, so a release in
        // the first record is passed as 1 and stored as 0.
        VisitGridRules::TRow row = VisitGridRules::RowOf(record, kNow, ++index);
        if (row.releaseCard)
            e.releases.push_back(int(e.rows.size()));
        e.rows.append(row.cells);
    }
    return e;
}

} // namespace

class VisitGridModelTest : public QObject {
    Q_OBJECT
private slots:
    void ReadsAsTheLibraryReads_data()
    {
        QTest::addColumn<QByteArray>("reply");
        const auto row = [](const char* tag, const std::string& text) {
            QTest::newRow(tag) << QByteArray::fromStdString(text);
        };
        const std::string over = J("'2024-05-01 09:30:00'"), later = J("'2024-05-07 17:00:00'");
        row("every status, releases in row order", Reply({Record("1", J("'Anna'"), over, over, J("'901'"), "true"),
                                                          Record("2", J("'Pere'"), over, later, J("'902'"), "true"),
                                                          Record("3", J("'Laia'"), over, later, J("'903'"), "false"),
                                                          Record("4", J("'Marc'"), over, later, J("''"), "false"),
                                                          Record("5", J("'Núria'"), later, later, J("'905'"), "0")}));
        row("no rows", Reply({}));
        row("escapes, accents and a character outside the BMP",
            Reply({Record("10", J("'Mart\\u00ed \\'Pep\\' \\\\ \\ud83d\\ude00 Ærø'"), over, later, J("''"), "true",
                          J(",'descripcio':'line\\nbreak\\ttab \\/ slash'"))}));
        // Built without J because the text holds raw UTF-8 bytes. The text before the emoji has 15
        // characters and the emoji takes two UTF-16 units, 16 and 17, so cutting the date to its
        // 16 characters of day and minute splits the pair. Both readings must treat that half
        // alike.
        row("a date cut inside a character outside the BMP",
            Reply({Record("11", J("'A'"), "\"2024-05-06 09:3\xF0\x9F\x98\x80:00\"", later, J("'906'"), "false")}));
        // The same flag in four spellings: upper-case text, a digit padded with spaces, negative
        // zero and a number other than 1. Each must come out as the library's reading has it.
        row("truth values as texts and numbers", Reply({Record("12", J("'A'"), over, later, J("'907'"), J("'TRUE'")),
                                                        Record("13", J("'B'"), over, later, J("'908'"), J("' 0 '")),
                                                        Record("14", J("'C'"), over, later, J("'909'"), "-0"),
                                                        Record("15", J("'D'"), over, later, J("'910'"), "12")}));
        // 9007199254740993 is 2^53 + 1, which a double cannot hold; a reading that went through
        // floating point would show a number ending in 992. The text '0042' likewise loses its
        // zeros if it is turned into a number.
        row("ids as texts, null and large numbers",
            Reply({Record(J("'0042'"), J("'A'"), over, later, "9007199254740993", "true"),
                   Record("null", J("'B'"), over, later, J("''"), "true")}));
        row("a repeated member: the last one",
            Reply({Record("16", J("'First'"), over, later, J("''"), "true", J(",'nom_visitant':'Second','id_visita':99"))}));
        // substr(1) drops the record's opening brace so that is_alive and a nested member can come
        // first; is_alive is then present twice. The result is the number 1, which must count as
        // success as true does, and it follows the rows.
        row("members in another order and others besides",
            "{\"rows\":[{\"is_alive\":true,\"other\":[1,{\"a\":2}]," +
                Record("17", J("'A'"), over, later, J("''"), "true").substr(1) + "],\"result\":1,\"status\":\"OK\"}");
    }
    void ReadsAsTheLibraryReads()
    {
        QFETCH(QByteArray, reply);
        const std::string text = reply.toStdString();
        const Expected expected = ByTheLibrary(text);
        TVisitGridModel model;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        std::vector<int> releases;
        QVERIFY(model.ReadReply(text, kNow, releases));
        // A single reset means the views see the new rows arrive in one step, not one by one.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), int(expected.rows.size()));
        for (int r = 0; r < model.rowCount(); ++r)
            QCOMPARE(model.RowCells(r), expected.rows.at(r));
        // The rows were just read by index; this goes through the range that Rows() gives, which
        // has to agree with it.
        QCOMPARE(QList<QStringList>(model.Rows()), expected.rows);
        QCOMPARE(releases, expected.releases);
    }

    // What the quick reading declines the desk reads with the library; the rows stay as they were.
    void DeclinesAndKeepsTheRows_data()
    {
        QTest::addColumn<QByteArray>("reply");
        const std::string over = J("'2024-05-01 09:30:00'");
        const auto row = [](const char* tag, const std::string& text) {
            QTest::newRow(tag) << QByteArray::fromStdString(text);
        };
        // From here on each reply is spoilt in one respect, so a refusal can be put down to that
        // alone.
        row("is_alive null", Reply({Record("1", J("'A'"), over, over, J("''"), "null")}));
        row("is_alive a word", Reply({Record("1", J("'A'"), over, over, J("''"), J("'yes'"))}));
        row("a missing member", Reply({J("{'id_visita':1}")}));
        row("a row that is no object", Reply({"[1]"}));
        row("a fraction", Reply({Record("1.5", J("'A'"), over, over, J("''"), "true")}));
        row("a failure", Reply({Record("1", J("'A'"), over, over, J("''"), "true")}, "false"));
        row("no JSON", "{\"result\":true,\"rows\":[");
    }
    void DeclinesAndKeepsTheRows()
    {
        QFETCH(QByteArray, reply);
        TVisitGridModel model;
        const QStringList kept = {"1", "2", "Anna", "", "", "", "", "", "", "", "901", "(V) Anna - 901", "5"};
        model.SetRows({kept});
        // Attached after SetRows, so what it counts comes from ReadReply only.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // The 7 is a marker: a declined reading must hand the list back untouched, neither emptied
        // nor added to.
        std::vector<int> releases = {7};
        QVERIFY(!model.ReadReply(reply.toStdString(), kNow, releases));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.RowCells(0), kept);
        QCOMPARE(releases, std::vector<int>{7});
    }

    void EditsOneCellAndTruncates()
    {
        TVisitGridModel model;
        QList<QStringList> rows;
        for (int r = 0; r < 3; ++r) {
            QStringList cells;
            // Each cell spells its own place, such as r1c2, so text that slips into a neighbouring
            // cell shows up in the comparison.
            for (int c = 0; c < VisitGrid::ColumnCount; ++c)
                cells.append(QStringLiteral("r%1c%2").arg(r).arg(c));
            rows.append(cells);
        }
        // One cell starts empty and is filled below, while another starts filled and is emptied.
        // The edits therefore change the text's length in both directions, with neighbours before
        // and after that must not move.
        rows[1][VisitGrid::ColIdTargeta].clear();
        model.SetRows(rows);
        QCOMPARE(model.Cell(1, VisitGrid::ColIdTargeta), QString());

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.SetCell(1, VisitGrid::ColIdTargeta, QStringLiteral("a longer card id"));
        model.SetCell(0, VisitGrid::ColIdVisita, QString());
        rows[1][VisitGrid::ColIdTargeta] = QStringLiteral("a longer card id");
        rows[0][VisitGrid::ColIdVisita].clear();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(QList<QStringList>(model.Rows()), rows);
        // One past the last column, one past the last row and a negative row: reading outside the
        // grid gives an empty value instead of failing.
        QCOMPARE(model.Cell(1, VisitGrid::ColumnCount), QString());
        QCOMPARE(model.Cell(3, 0), QString());
        QCOMPARE(model.RowCells(-1), QStringList());

        // The argument is the number of rows to keep, so the third row goes and the two edited
        // ones stay.
        model.Truncate(2);
        rows.removeLast();
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(QList<QStringList>(model.Rows()), rows);
        QStringList seen;
        for (const QStringList& r : model.Rows())
            seen.append(r.at(VisitGrid::ColNomVisitant));
        QCOMPARE(seen, (QStringList{"r0c2", "r1c2"}));
    }
};

QTEST_GUILESS_MAIN(VisitGridModelTest)
#include "VisitGridModelTest.moc"
