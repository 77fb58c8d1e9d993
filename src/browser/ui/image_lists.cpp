/*
 * Supplies the pictures of the window by key: toolbar buttons, archive formats, file types, the
 * folder, sort marks and a background. Toolbar, file type and folder icons come from the desktop's
 * icon theme when it has a fitting one, with a picture painted here as the fallback; format icons
 * are painted here throughout. Painting is scaled from the wanted size, so one routine serves
 * several sizes. Finished icons stay in static caches that have no lock and hold pixmaps, so the
 * functions belong on the GUI thread, once the application object exists.
 */
#include "browser/ui/image_lists.h"

#include <algorithm>
#include <cmath>

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace cvc::browser {

namespace {

// A key added here also needs a branch in DrawToolbar, or its painted picture stays blank. An
// entry in ThemeName is optional.
const QStringList kToolbarKeys = {"ouvrir", "fermer", "options", "extract", "convert", "edit",    "voir",
                                  "stop",   "list2",  "list4",   "list1",   "list3",   "refresh0", "refresh"};

// IndexIcon shows the "none" picture for a key missing here. A new key needs no painting code,
// since DrawIndex makes colour and letters from the key itself.
const QStringList kIndexKeys = {
    "none",       "quake",     "pack",       "quake3",     "quake2",          "halflife",    "heretic2",
    "descent",    "descent3",  "darkstone",  "duke3d",     "swarrior",        "freespace",   "sysshock2",
    "dungeonkeeper2", "heroes3", "cvc4",     "siftrake",   "mdk",             "dune2",       "zip",
    "mortyr",     "avp",       "aoe2",       "hiddendangerous", "deltaforce", "deltaforce2", "tribes",
    "themep2",    "indiana3d", "trickstyle", "nice2",      "thesims",         "blackisle",   "i82",
    "ff8",        "lemmings",  "rl_gjd",     "nascar",     "motoracer",       "i76",         "earthsiege2",
    "wormsa",     "lith",      "gunlok",     "deltaforce3", "giants",         "realmyst",    "blackandwhite",
    "tonyhawk",   "warlordbc", "dune3",      "evilislands", "opflash",        "qvgdm"};

// FileTypeIcon checks both its small and big requests against this full list, "d3dll" included.
const QStringList kFileTypeKeys = {"wal", "d3dll",  "zik", "iff",  "font",   "tex",  "bsp",  "anim",   "text",
                                   "quake3", "quake2", "quake", "cfg", "bmp", "none", "pcx", "tga", "wave",
                                   "model3d", "bin", "sprite", "png", "psd", "gif", "jpg", "tif", "zip"};

// Freedesktop names tried first for each key.
QString ThemeName(const QString& key) {
    // A key without an entry gives an empty string, which ToolbarIcon takes as "use the painted
    // picture".
    static const QHash<QString, QString> names = {
        {"ouvrir", "document-open"},        {"fermer", "document-close"},      {"refresh", "view-refresh"},
        {"refresh0", "view-refresh"},       {"options", "preferences-system"}, {"voir", "document-open-recent"},
        {"edit", "document-edit"},          {"extract", "document-save"},      {"convert", "document-export"},
        {"stop", "process-stop"},           {"list1", "view-list-icons"},      {"list2", "view-list-compact"},
        {"list3", "view-list-text"},        {"list4", "view-list-details"},
    };
    return names.value(key);
}

QString TypeThemeName(const QString& key) {
    // Keys left out, such as "bsp", give an empty name and so keep their painted page.
    static const QHash<QString, QString> names = {
        {"text", "text-x-generic"}, {"cfg", "text-x-script"},     {"bmp", "image-x-generic"},
        {"pcx", "image-x-generic"}, {"tga", "image-x-generic"},   {"png", "image-x-generic"},
        {"psd", "image-x-generic"}, {"gif", "image-x-generic"},   {"jpg", "image-x-generic"},
        {"tif", "image-x-generic"}, {"wave", "audio-x-generic"},  {"zik", "audio-x-generic"},
        {"zip", "package-x-generic"}, {"font", "font-x-generic"}, {"bin", "application-x-executable"},
        {"none", "text-x-generic"},
    };
    return names.value(key);
}

// Different bits of the key's hash choose hue (0 to 359), saturation (150 to 229) and value (150
// to 219), so a key keeps its colour through a run. A hash of 1000 gives hue 280, saturation 151
// and value 150. Nothing prevents two keys from getting similar colours.
QColor KeyColour(const QString& key) {
    const auto h = static_cast<unsigned>(qHash(key));
    return QColor::fromHsv(static_cast<int>(h % 360), 150 + static_cast<int>((h >> 9) % 80),
                           150 + static_cast<int>((h >> 17) % 70));
}

// A new QPixmap has undefined contents; the transparent fill gives it a clean ground and an alpha
// channel.
QPixmap Canvas(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The tab's top edge lies at a fixed 3 pixels while the body's top scales with s. At 16 the tab
// ends at x 6.4 and slopes down to (8, 4). Below a size of 12 the slope would turn upwards.
void DrawFolder(QPainter& p, int s) {
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(240, 200, 80));
    QPainterPath path;
    path.moveTo(1, 3);
    path.lineTo(s * 0.4, 3);
    path.lineTo(s * 0.5, s * 0.25);
    path.lineTo(s - 1, s * 0.25);
    path.lineTo(s - 1, s - 2);
    path.lineTo(1, s - 2);
    path.closeSubpath();
    p.drawPath(path);
}

void DrawArrow(QPainter& p, QPointF from, QPointF to, const QColor& colour, qreal width) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    const QPointF d = to - from;
    // The lower limit of 1 avoids a division by zero when both ends coincide.
    const qreal len = std::max<qreal>(1, std::hypot(d.x(), d.y()));
    const QPointF u = d / len;
    const QPointF n(-u.y(), u.x());
    // The head reaches one line width beyond `to` and starts two widths before it, 1.8 widths to
    // each side. For the "extract" arrow at 48 the width is 6 and `to` is (24, 24): the tip lies
    // at y 30 and the base at y 12, from x 13.2 to 34.8.
    QPolygonF head({to + u * width, to - u * width * 2 + n * width * 1.8, to - u * width * 2 - n * width * 1.8});
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawPolygon(head);
}

QPixmap DrawToolbar(const QString& key, int s) {
    QPixmap pixmap = Canvas(s);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor dark(40, 40, 60);
    if (key == "ouvrir") {
        DrawFolder(p, s);
    } else if (key == "fermer") {
        p.setPen(QPen(QColor(200, 30, 30), s / 6.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.2, s * 0.2), QPointF(s * 0.8, s * 0.8));
        p.drawLine(QPointF(s * 0.8, s * 0.2), QPointF(s * 0.2, s * 0.8));
    } else if (key == "refresh" || key == "refresh0") {
        const QColor c = key == "refresh" ? QColor(30, 140, 60) : QColor(150, 150, 150);
        p.setPen(QPen(c, s / 8.0, Qt::SolidLine, Qt::FlatCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc runs from the top round the left and bottom to the right side, leaving the upper
        // right quarter open for the arrow head.
        p.drawArc(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6), 90 * 16, 270 * 16);
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(s * 0.5, s * 0.05), QPointF(s * 0.72, s * 0.2), QPointF(s * 0.5, s * 0.35)}));
    } else if (key == "options") {
        p.setPen(QPen(dark, s / 7.0, Qt::SolidLine, Qt::RoundCap));
        // Eight teeth, 45 degrees apart. The disc painted afterwards has a radius of 0.26 and so
        // hides their inner ends at 0.25.
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            p.drawLine(QPointF(s / 2.0 + std::cos(a) * s * 0.25, s / 2.0 + std::sin(a) * s * 0.25),
                       QPointF(s / 2.0 + std::cos(a) * s * 0.42, s / 2.0 + std::sin(a) * s * 0.42));
        }
        p.setBrush(QColor(170, 170, 190));
        p.setPen(QPen(dark, 1.5));
        p.drawEllipse(QPointF(s / 2.0, s / 2.0), s * 0.26, s * 0.26);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(s / 2.0, s / 2.0), s * 0.1, s * 0.1);
    } else if (key == "voir") {
        p.setPen(QPen(dark, 1.5));
        p.setBrush(Qt::white);
        QPainterPath eye;
        eye.moveTo(s * 0.05, s * 0.5);
        // A quadratic curve goes only half way to its control point: the upper lid peaks at 0.275
        // of the height, not at 0.05, and the lower one at 0.725.
        eye.quadTo(s * 0.5, s * 0.05, s * 0.95, s * 0.5);
        eye.quadTo(s * 0.5, s * 0.95, s * 0.05, s * 0.5);
        p.drawPath(eye);
        p.setBrush(QColor(40, 90, 200));
        p.drawEllipse(QPointF(s / 2.0, s / 2.0), s * 0.16, s * 0.16);
    } else if (key == "edit") {
        p.setPen(QPen(QColor(220, 160, 30), s / 5.0, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(s * 0.8, s * 0.2), QPointF(s * 0.3, s * 0.7));
        p.setPen(QPen(dark, s / 5.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.3, s * 0.7), QPointF(s * 0.2, s * 0.8));
    } else if (key == "extract") {
        p.setPen(QPen(dark, 1.5));
        p.setBrush(QColor(200, 200, 210));
        p.drawRect(QRectF(s * 0.1, s * 0.65, s * 0.8, s * 0.25));
        DrawArrow(p, QPointF(s * 0.5, s * 0.08), QPointF(s * 0.5, s * 0.5), QColor(30, 100, 200), s / 8.0);
    } else if (key == "convert") {
        DrawArrow(p, QPointF(s * 0.1, s * 0.33), QPointF(s * 0.75, s * 0.33), QColor(30, 100, 200), s / 9.0);
        DrawArrow(p, QPointF(s * 0.9, s * 0.67), QPointF(s * 0.25, s * 0.67), QColor(200, 100, 30), s / 9.0);
    } else if (key == "stop") {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(210, 30, 30));
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            // The half step of 22.5 degrees turns the octagon so that flat sides, not corners,
            // face up, down and sideways.
            const qreal a = M_PI / 8 + i * M_PI / 4;
            octagon << QPointF(s / 2.0 + std::cos(a) * s * 0.45, s / 2.0 + std::sin(a) * s * 0.45);
        }
        p.drawPolygon(octagon);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * 0.25, s * 0.43, s * 0.5, s * 0.14));
    } else if (key.startsWith("list")) {
        p.setPen(Qt::NoPen);
        p.setBrush(dark);
        // The digit after "list" chooses the layout; text that is no number gives 0 and lands in
        // the last branch. Modes 1 and 2 are grids of squares, both ending at 0.9 of the size
        // (0.55 + 0.35 and 0.7 + 0.2). The others are four lines, with shorter bars for mode 3.
        const int mode = key.mid(4).toInt();
        if (mode == 1) {
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 2; ++c) p.drawRect(QRectF(s * (0.1 + c * 0.45), s * (0.1 + r * 0.45), s * 0.35, s * 0.35));
        } else if (mode == 2) {
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) p.drawRect(QRectF(s * (0.1 + c * 0.3), s * (0.1 + r * 0.3), s * 0.2, s * 0.2));
        } else {
            for (int r = 0; r < 4; ++r) {
                const qreal y = s * (0.12 + r * 0.22);
                p.drawRect(QRectF(s * 0.08, y, s * 0.14, s * 0.12));
                // The bar is half as tall as the square beside it; the shift of 0.03 centres it on
                // the square.
                p.drawRect(QRectF(s * 0.3, y + s * 0.03, mode == 3 ? s * 0.35 : s * 0.62, s * 0.06));
            }
        }
    }
    return pixmap;
}

QPixmap DrawIndex(const QString& key, int s) {
    QPixmap pixmap = Canvas(s);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (key == "none") {
        p.setPen(QPen(QColor(120, 120, 120), 1.5, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 1.5, s - 3, s - 3), s / 6.0, s / 6.0);
        return pixmap;
    }
    // A crate in the format's own colour, lettered with its key.
    const QColor colour = KeyColour(key);
    p.setPen(QPen(colour.darker(160), 1.2));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(1, 1, s - 2, s - 2), s / 6.0, s / 6.0);
    p.setPen(QPen(colour.darker(130), 1));
    p.drawLine(QPointF(2, s * 0.3), QPointF(s - 2, s * 0.3));
    QFont font = p.font();
    font.setBold(true);
    // Half the icon's size, so 8 pixels at 16; the minimum of 6 matters only for sizes below 12.
    font.setPixelSize(std::max(6, static_cast<int>(s * 0.5)));
    p.setFont(font);
    p.setPen(Qt::white);
    // Keys that begin alike share their letters: "quake" and "quake2" both show QU. The colour,
    // made from the whole key, is what can tell them apart.
    QString letters = key.left(2).toUpper();
    p.drawText(QRectF(0, s * 0.3, s, s * 0.7), Qt::AlignCenter, letters);
    return pixmap;
}

QPixmap DrawFileType(const QString& key, int s) {
    QPixmap pixmap = Canvas(s);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A page with a folded corner and a band in the type's colour.
    QPainterPath page;
    page.moveTo(s * 0.15, 1);
    page.lineTo(s * 0.65, 1);
    page.lineTo(s * 0.85, s * 0.22);
    page.lineTo(s * 0.85, s - 1);
    page.lineTo(s * 0.15, s - 1);
    page.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 100), 1));
    p.setBrush(Qt::white);
    p.drawPath(page);
    if (key == "none") return pixmap;
    const QColor colour = KeyColour(key);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRect(QRectF(s * 0.15, s * 0.5, s * 0.7, s * 0.32));
    // The label is left out of small pictures: at 16 the font would be 3 pixels high, while at 24
    // it is 5. Four letters at most are shown, so "model3d" reads MODE.
    if (s >= 24) {
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(static_cast<int>(s * 0.22));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(s * 0.15, s * 0.5, s * 0.7, s * 0.32), Qt::AlignCenter, key.left(4).toUpper());
    }
    return pixmap;
}

// `draw` is a plain function pointer, so a lambda passed here must not capture anything. QIcon
// shrinks the nearest picture when needed but does not enlarge one, so requests above 48 still get
// the 48 pixel picture.
QIcon Drawn(QPixmap (*draw)(const QString&, int), const QString& key) {
    QIcon icon;
    for (int size : {16, 24, 32, 48}) icon.addPixmap(draw(key, size));
    return icon;
}

}  // namespace

QStringList ToolbarImageKeys() { return kToolbarKeys; }
QStringList IndexImageKeys() { return kIndexKeys; }
// The big list lacks "d3dll", yet FileTypeIcon still draws that key when asked for it big.
QStringList FileTypeImageKeys(bool big) {
    if (!big) return kFileTypeKeys;
    QStringList keys = kFileTypeKeys;
    keys.removeAll(QStringLiteral("d3dll"));
    return keys;
}

// Keys are not checked against kToolbarKeys: an unknown one gets a transparent icon, which is
// cached like the others.
QIcon ToolbarIcon(const QString& key) {
    static QHash<QString, QIcon> cache;
    if (auto it = cache.find(key); it != cache.end()) return *it;
    QIcon fallback = Drawn(DrawToolbar, key);
    if (key == "refresh") {
        // The greyed picture of a disabled refresh button.
        for (int size : {16, 24, 32, 48}) fallback.addPixmap(DrawToolbar(QStringLiteral("refresh0"), size), QIcon::Disabled);
    }
    const QString name = ThemeName(key);
    // A theme icon replaces the fallback as a whole, so the greyed refresh picture shows only when
    // the theme has no such icon.
    QIcon icon = name.isEmpty() ? fallback : QIcon::fromTheme(name, fallback);
    cache.insert(key, icon);
    return icon;
}

QIcon IndexIcon(const QString& key) {
    static QHash<QString, QIcon> cache;
    // Unknown keys become "none" before the cache is asked, so they share one entry and cannot
    // make the cache grow.
    const QString k = kIndexKeys.contains(key) ? key : QStringLiteral("none");
    if (auto it = cache.find(k); it != cache.end()) return *it;
    QIcon icon = Drawn(DrawIndex, k);
    cache.insert(k, icon);
    return icon;
}

QIcon FolderIcon() {
    // Made once, on the first call. The painted folder is prepared even when the theme has its
    // own, since it is an argument of the call.
    static const QIcon icon = QIcon::fromTheme(QStringLiteral("folder"), Drawn([](const QString&, int s) {
        QPixmap pixmap = Canvas(s);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        DrawFolder(p, s);
        return pixmap;
    }, {}));
    return icon;
}

QIcon FileTypeIcon(const QString& key, bool big) {
    static QHash<QString, QIcon> cache;
    // A trailing "+" marks the big variant in the cache, so "bmp" and "bmp+" are separate entries.
    // No listed key ends in "+", so chopping it off below gives back the plain key. Both variants
    // are made in the same way.
    const QString k = (kFileTypeKeys.contains(key) ? key : QStringLiteral("none")) + (big ? "+" : "");
    if (auto it = cache.find(k); it != cache.end()) return *it;
    const QString plain = k.endsWith('+') ? k.chopped(1) : k;
    QIcon fallback = Drawn(DrawFileType, plain);
    const QString name = TypeThemeName(plain);
    QIcon icon = name.isEmpty() ? fallback : QIcon::fromTheme(name, fallback);
    cache.insert(k, icon);
    return icon;
}

QIcon SortMarkIcon(int mark) {
    // Marks other than 1 (pointing up) and 2 (pointing down) give a null icon, which leaves a
    // header without a mark.
    if (mark != 1 && mark != 2) return {};
    QPixmap pixmap = Canvas(12);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    if (mark == 1) p.drawPolygon(QPolygonF({QPointF(6, 2), QPointF(11, 10), QPointF(1, 10)}));
    else p.drawPolygon(QPolygonF({QPointF(1, 2), QPointF(11, 2), QPointF(6, 10)}));
    return QIcon(pixmap);
}

// Keys other than "noel" get the crate boards. Their lines lie 24 pixels apart and 192 is eight
// times 24, so the spacing would carry on evenly if the picture were repeated downwards.
QPixmap ThemePicture(const QString& key) {
    QPixmap pixmap(192, 192);
    pixmap.fill(QColor(250, 251, 253));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (key == "noel") {
        // Light snowflakes on a pale sky.
        pixmap.fill(QColor(244, 248, 255));
        p.setPen(QPen(QColor(200, 215, 240), 1.2));
        const QPointF flakes[] = {{30, 40}, {120, 25}, {80, 100}, {160, 130}, {40, 160}, {140, 70}};
        for (const QPointF& c : flakes) {
            // Three strokes through the centre, 60 degrees apart, make six arms of 7 pixels. The
            // centres lie at least 25 pixels from the edges, so no flake is cut off.
            for (int i = 0; i < 3; ++i) {
                const qreal a = i * M_PI / 3;
                const QPointF d(std::cos(a) * 7, std::sin(a) * 7);
                p.drawLine(c - d, c + d);
            }
        }
        return pixmap;
    }
    // Faint crate boards.
    p.setPen(QPen(QColor(236, 238, 244), 1));
    for (int y = 0; y < 192; y += 24) p.drawLine(0, y, 192, y);
    p.drawLine(0, 0, 192, 192);
    return pixmap;
}

QIcon ProgramIcon() {
    QIcon icon(QStringLiteral(":/cvc/icons/cvcrate4.png"));
    // "cvc4" is one of kIndexKeys, so the substitute is a lettered crate and not the dashed "none"
    // frame.
    if (icon.isNull()) icon = IndexIcon(QStringLiteral("cvc4"));
    return icon;
}

}  // namespace cvc::browser
