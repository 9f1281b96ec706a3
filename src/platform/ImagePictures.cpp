/*
 * Paints the application's icons in code and hands them out by name or by shared-list index. A
 * request goes from PictureAt, Icon or PictureSize to Picture, which looks in a cache and on a
 * miss has Draw choose the painting function for the name. Each of those functions starts from a
 * transparent pixmap and paints back to front, so the order of its drawing calls decides what
 * covers what. A name without a drawing gives a null pixmap, not an error. QPixmap needs a running
 * QGuiApplication, so nothing is painted before the first request.
 */
#include "platform/ImagePictures.h"

#include "platform/Comuns.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace {

const QColor kInk(0x2b, 0x3a, 0x55);    // icon outlines
const QColor kAccent(0x2f, 0x80, 0xc8); // icon fill accent

QPixmap Blank(int side)
{
    // A new QPixmap has undefined contents; without the fill, the area around an icon could show
    // garbage.
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    return pm;
}

// Render hints belong to one painter, so each drawing function calls this for its own.
void Prepare(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
}

// A shaded status disc, optionally carrying a letter (the "-T" and "-P" variants).
QPixmap Circle(const QColor& base, QChar letter = QChar())
{
    // The pixmap is declared before its painter, here and in the other drawings, so that the
    // painter is destroyed first: a paint device must outlive the painter active on it.
    QPixmap pm = Blank(48);
    QPainter p(&pm);
    Prepare(p);
    const QRectF r(4, 4, 40, 40);
    // The gradient's centre lies up and left of the disc's centre (24, 24), which puts the
    // highlight there and the dark rim at the lower right.
    QRadialGradient g(QPointF(18, 16), 28);
    g.setColorAt(0.0, base.lighter(160));
    g.setColorAt(0.55, base);
    g.setColorAt(1.0, base.darker(150));
    p.setPen(QPen(base.darker(180), 1.5));
    p.setBrush(g);
    p.drawEllipse(r);
    if (!letter.isNull()) {
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(22);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, QString(letter));
    }
    return pm;
}

QPixmap Gear()
{
    QPixmap pm = Blank(64);
    QPainter p(&pm);
    Prepare(p);
    // With the origin at the centre, the teeth can be turned about (0, 0) and the circles need no
    // offset.
    p.translate(32, 32);
    QPainterPath teeth;
    for (int i = 0; i < 8; ++i) {
        QTransform t;
        t.rotate(i * 45.0);
        // A tooth reaches from 28 down to 16 units from the centre while the body's radius is 20,
        // so the two overlap and united() leaves no seam between them.
        teeth.addPolygon(t.map(QPolygonF(QRectF(-5, -28, 10, 12))));
    }
    QPainterPath body;
    body.addEllipse(QPointF(0, 0), 20, 20);
    QPainterPath hole;
    hole.addEllipse(QPointF(0, 0), 8, 8);
    // Subtracting the hole leaves the centre transparent; painting a disc over it would hide the
    // background.
    const QPainterPath gear = teeth.united(body).subtracted(hole);
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(0x8a, 0x97, 0xa8));
    p.drawPath(gear);
    return pm;
}

QPixmap File()
{
    QPixmap pm = Blank(64);
    QPainter p(&pm);
    Prepare(p);
    QPainterPath sheet;
    sheet.moveTo(14, 6);
    sheet.lineTo(38, 6);
    sheet.lineTo(50, 18);
    sheet.lineTo(50, 58);
    sheet.lineTo(14, 58);
    sheet.closeSubpath();
    p.setPen(QPen(kInk, 2));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.setBrush(QColor(0xd6, 0xe4, 0xf2));
    p.drawPolygon(QPolygonF({QPointF(38, 6), QPointF(38, 18), QPointF(50, 18)}));
    p.setPen(QPen(kAccent, 2.5, Qt::SolidLine, Qt::RoundCap));
    // Three text lines, at y = 28, 35 and 42; the next, 49, is past the limit.
    for (int y = 28; y <= 48; y += 7)
        p.drawLine(QPointF(21, y), QPointF(43, y));
    return pm;
}

QPixmap Refresh()
{
    QPixmap pm = Blank(64);
    QPainter p(&pm);
    Prepare(p);
    p.setPen(QPen(kAccent, 6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF r(12, 12, 40, 40);
    // drawArc counts in sixteenths of a degree: from 40 degrees, 280 counter-clockwise to 320,
    // leaving an 80-degree gap at the right.
    p.drawArc(r, 40 * 16, 280 * 16);
    // Arrow head at the arc's open end (40 degrees, counter-clockwise from 3 o'clock).
    const double a = qDegreesToRadians(40.0);
    // The sine is subtracted because y grows downwards: the point is about (47.3, 19.1), on the
    // arc of radius 20 around (32, 32). A change to the arc's start angle must be made here too.
    const QPointF tip(32 + 20 * qCos(a), 32 - 20 * qSin(a));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawPolygon(QPolygonF({tip + QPointF(-12, -4), tip + QPointF(6, -10), tip + QPointF(2, 9)}));
    return pm;
}

QPixmap Trash(bool add)
{
    QPixmap pm = Blank(64);
    QPainter p(&pm);
    Prepare(p);
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(0xc9, 0xd1, 0xdb));
    p.drawRoundedRect(QRectF(14, 14, 30, 6), 2, 2);
    p.drawRect(QRectF(25, 9, 8, 5));
    QPainterPath can;
    can.moveTo(16, 22);
    can.lineTo(42, 22);
    can.lineTo(39, 56);
    can.lineTo(19, 56);
    can.closeSubpath();
    p.drawPath(can);
    for (int x = 23; x <= 35; x += 6)
        p.drawLine(QPointF(x, 27), QPointF(x, 51));
    // The badge is painted after the can so that it covers the can's lower right corner.
    const QColor badge = add ? QColor(0x2e, 0x9d, 0x46) : QColor(0xd0, 0x31, 0x31);
    p.setPen(Qt::NoPen);
    p.setBrush(badge);
    p.drawEllipse(QPointF(48, 46), 12, 12);
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    if (add) {
        p.drawLine(QPointF(42, 46), QPointF(54, 46));
        p.drawLine(QPointF(48, 40), QPointF(48, 52));
    } else {
        p.drawLine(QPointF(43.5, 41.5), QPointF(52.5, 50.5));
        p.drawLine(QPointF(52.5, 41.5), QPointF(43.5, 50.5));
    }
    return pm;
}

QPixmap Change(int side)
{
    QPixmap pm = Blank(side);
    QPainter p(&pm);
    Prepare(p);
    // The coordinates below are for a 48-pixel square. Scaling the painter fits them to the side
    // asked for, pen widths included: a side of 64 would give a factor of 1.33. The divisor is a
    // double, as an integer division would truncate it.
    p.scale(side / 48.0, side / 48.0);
    p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 17), QPointF(36, 17));
    p.drawLine(QPointF(40, 31), QPointF(12, 31));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawPolygon(QPolygonF({QPointF(34, 9), QPointF(44, 17), QPointF(34, 25)}));
    p.drawPolygon(QPolygonF({QPointF(14, 23), QPointF(4, 31), QPointF(14, 39)}));
    return pm;
}

QPixmap Test()
{
    QPixmap pm = Blank(48);
    QPainter p(&pm);
    Prepare(p);
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(0xe8, 0xf1, 0xfa));
    p.drawRoundedRect(QRectF(8, 6, 32, 38), 4, 4);
    p.setPen(QPen(QColor(0x2e, 0x9d, 0x46), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(15, 25), QPointF(22, 32), QPointF(34, 16)}));
    return pm;
}

// The visits page: a calendar with a badge.
QPixmap Visits()
{
    QPixmap pm = Blank(48);
    QPainter p(&pm);
    Prepare(p);
    p.setPen(QPen(kInk, 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(5, 9, 38, 33), 4, 4);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(5, 9, 38, 9), 3, 3);
    p.drawLine(QPointF(14, 5), QPointF(14, 13));
    p.drawLine(QPointF(34, 5), QPointF(34, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            p.drawRect(QRectF(10 + col * 8, 22 + row * 6.5, 4.5, 4));
    return pm;
}

// The settings page: a list of groups with check marks.
QPixmap Groups()
{
    QPixmap pm = Blank(48);
    QPainter p(&pm);
    Prepare(p);
    for (int i = 0; i < 3; ++i) {
        // Rows start at y = 8, 21 and 34, so the last box ends at 43, inside the 48 pixels. Only
        // the middle box is filled with the accent.
        const double y = 8 + i * 13;
        p.setPen(QPen(kInk, 2));
        p.setBrush(i == 1 ? kAccent : Qt::white);
        p.drawRoundedRect(QRectF(6, y, 9, 9), 2, 2);
        p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(21, y + 4.5), QPointF(42, y + 4.5));
    }
    return pm;
}

// The password field's show/hide button: an open eye, struck through while the text is shown.
QPixmap Eye(bool struck)
{
    QPixmap pm = Blank(32);
    QPainter p(&pm);
    Prepare(p);
    QPainterPath lids;
    lids.moveTo(3, 16);
    // A quadratic curve reaches half-way to its control point: with the ends at y = 16 and the
    // control at 3, the lid peaks at 9.5, and the lower one at 22.5. The iris, from 10.5 to 21.5,
    // just fits between them.
    lids.quadTo(16, 3, 29, 16);
    lids.quadTo(16, 29, 3, 16);
    p.setPen(QPen(kInk, 2.2));
    p.setBrush(Qt::white);
    p.drawPath(lids);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(16, 16), 5.5, 5.5);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(16, 16), 2.2, 2.2);
    if (struck) {
        p.setPen(QPen(kInk, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 27), QPointF(26, 5));
    }
    return pm;
}

// Names compare exactly, letter case included. The sizes painted here must agree with
// TDM_Comuns::ImageSize: 64 for "Config" to "trash-delete", 48 for the other listed pictures.
// "test", "app-1", "app-2", "eye" and "eye-off" are not in the shared list, so PictureAt cannot
// reach them.
QPixmap Draw(const QString& name)
{
    static const QColor red(0xd3, 0x2f, 0x2f), green(0x2e, 0x9d, 0x46), yellow(0xf2, 0xc0, 0x1f), blue(0x1f, 0x6f, 0xd0),
        purple(0x8e, 0x3f, 0xbf);
    if (name == QLatin1String("Red-Circle"))
        return Circle(red);
    if (name == QLatin1String("Red-Circle-T"))
        return Circle(red, QLatin1Char('T'));
    if (name == QLatin1String("Red-Circle-P"))
        return Circle(red, QLatin1Char('P'));
    if (name == QLatin1String("Green-Circle"))
        return Circle(green);
    if (name == QLatin1String("Green-Circle-T"))
        return Circle(green, QLatin1Char('T'));
    if (name == QLatin1String("Green-Circle-P"))
        return Circle(green, QLatin1Char('P'));
    if (name == QLatin1String("Yellow-Circle"))
        return Circle(yellow);
    if (name == QLatin1String("Yellow-Circle-T"))
        return Circle(yellow, QLatin1Char('T'));
    if (name == QLatin1String("Blue-Circle"))
        return Circle(blue);
    if (name == QLatin1String("Purple-Circle"))
        return Circle(purple);
    if (name == QLatin1String("Config"))
        return Gear();
    if (name == QLatin1String("file"))
        return File();
    if (name == QLatin1String("refresh"))
        return Refresh();
    if (name == QLatin1String("trash-add"))
        return Trash(true);
    if (name == QLatin1String("trash-delete"))
        return Trash(false);
    if (name == QLatin1String("change"))
        return Change(48);
    if (name == QLatin1String("test"))
        return Test();
    if (name == QLatin1String("app-1"))
        return Groups();
    if (name == QLatin1String("app-2"))
        return Visits();
    if (name == QLatin1String("eye"))
        return Eye(false);
    if (name == QLatin1String("eye-off"))
        return Eye(true);
    // Listed entries without a picture, such as "import-file", end here, as does an unknown or
    // empty name.
    return {};
}

} // namespace

namespace ImagePictures {

QPixmap Picture(const QString& name)
{
    // The cache lives as long as the process and has no lock, so call this from the GUI thread,
    // where pixmaps belong. Null results are kept too, so an unknown name runs through Draw once.
    // The caller gets an implicitly shared copy; painting on it detaches it and leaves the cached
    // picture as it was.
    static QHash<QString, QPixmap> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, Draw(name));
    return *it;
}

QSize PictureSize(const QString& name)
{
    const QPixmap pm = Picture(name);
    // A null pixmap's own size is 0 by 0, which QSize counts as valid; QSize() is invalid, so
    // callers can test isValid() for a missing picture.
    return pm.isNull() ? QSize() : pm.size();
}

QIcon Icon(const QString& name) { return QIcon(Picture(name)); }

// An index outside the list becomes an empty name and so a null pixmap: -1 and 20 both do.
QPixmap PictureAt(int index) { return Picture(TDM_Comuns::ImageNameAt(index)); }

} // namespace ImagePictures
