// icongen: draws the programs' icons and writes them as PNG files.
//
//   icongen <server-icons-dir> <client-icons-dir>
//
// The application icon (a serial D-connector sending network waves, on a
// rounded tile: teal for Zavhost, amber for Zavterm) is drawn with QPainter,
// antialiased, in 32-bit RGBA at 16, 32, 48, 64 and 128 pixels; the small sizes
// drop detail so they stay readable. The server's lamps are plotted pixel by
// pixel in the classic 16-colour palette on a transparent background and saved
// as indexed PNGs, so every pixel is one of those 16 colours or transparent.
//
// The PNGs are committed next to this source; run `make icons` after a change.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QString>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

namespace {

struct Tint {
    QColor light, dark;
};

const Tint kHostTint{QColor(0x2d, 0xd4, 0xbf), QColor(0x0f, 0x5e, 0x58)};
const Tint kTermTint{QColor(0xfb, 0xbf, 0x24), QColor(0xb4, 0x53, 0x09)};

// The D-shaped shell of a 9-pin serial connector, in a 128-unit space.
QPainterPath ConnectorShell(QRectF box, qreal corner) {
    const qreal inset = box.width() * 0.12;
    QPolygonF outline;
    outline << box.topLeft() << box.topRight() << QPointF(box.right() - inset, box.bottom())
            << QPointF(box.left() + inset, box.bottom());
    QPainterPath path;
    path.addPolygon(outline);
    path.closeSubpath();
    if (corner <= 0) return path;
    // Round the corners by stroking and uniting: keeps the D shape at any size.
    QPainterPathStroker stroker;
    stroker.setWidth(corner * 2);
    stroker.setJoinStyle(Qt::RoundJoin);
    return path.united(stroker.createStroke(path)).simplified();
}

QImage DrawMainIcon(int size, const Tint& tint) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 128.0, size / 128.0);
    const bool tiny = size <= 16;
    const bool small = size <= 32;

    // Tile.
    QLinearGradient tileFill(0, 0, 0, 128);
    tileFill.setColorAt(0, tint.light);
    tileFill.setColorAt(1, tint.dark);
    p.setPen(tiny ? Qt::NoPen : QPen(tint.dark.darker(140), 3));
    p.setBrush(tileFill);
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 24, 24);

    // Network waves, radiating up and right from the connector's cable.
    const QPointF source(46, 82);
    p.setBrush(Qt::NoBrush);
    const int waves = tiny ? 2 : 3;
    const qreal waveWidth = tiny ? 13 : (small ? 10 : 8);
    for (int i = 0; i < waves; ++i) {
        const qreal r = (tiny ? 34 : 28) + i * (tiny ? 26 : 20);
        QPen pen(QColor(255, 255, 255, 255 - i * 30), waveWidth, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.drawArc(QRectF(source.x() - r, source.y() - r, 2 * r, 2 * r), 5 * 16, 80 * 16);
    }

    // Cable from the connector to the waves' source.
    p.setPen(QPen(QColor(0x1f, 0x29, 0x37), tiny ? 12 : 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(32, 86), source);

    // Connector: metal shell with a dark face and pins (5 over 4).
    const QRectF shell(10, 78, 58, 36);
    QLinearGradient metal(0, shell.top(), 0, shell.bottom());
    metal.setColorAt(0, QColor(0xf3, 0xf4, 0xf6));
    metal.setColorAt(1, QColor(0x9c, 0xa3, 0xaf));
    p.setPen(QPen(QColor(0x1f, 0x29, 0x37), tiny ? 4 : 3));
    p.setBrush(metal);
    p.drawPath(ConnectorShell(shell, tiny ? 2 : 4));
    const QRectF face = tiny ? shell.adjusted(14, 12, -14, -12) : shell.adjusted(8, 7, -8, -7);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x29, 0x37));
    p.drawPath(ConnectorShell(face, tiny ? 1 : 2));
    if (!tiny) {
        p.setBrush(QColor(0xfd, 0xe6, 0x8a));
        const qreal pin = small ? 6.5 : 5;
        auto row = [&](int count, qreal y, qreal left, qreal right) {
            for (int i = 0; i < count; ++i) {
                const qreal x = left + (right - left) * i / (count - 1);
                p.drawEllipse(QPointF(x, y), pin / 2, pin / 2);
            }
        };
        if (small) {
            row(3, face.top() + face.height() * 0.33, face.left() + 9, face.right() - 9);
            row(2, face.top() + face.height() * 0.72, face.left() + 14, face.right() - 14);
        } else {
            row(5, face.top() + face.height() * 0.32, face.left() + 6, face.right() - 6);
            row(4, face.top() + face.height() * 0.72, face.left() + 11, face.right() - 11);
        }
    }
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The classic 16-colour palette; index 16 is transparent.
enum Colour : uchar {
    Black,
    Maroon,
    Green,
    Olive,
    Navy,
    Purple,
    Teal,
    Silver,
    Grey,
    Red,
    Lime,
    Yellow,
    Blue,
    Fuchsia,
    Aqua,
    White,
    Clear
};
const QRgb kPalette[17] = {0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080,
                           0xff008080, 0xffc0c0c0, 0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00,
                           0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff, 0x00000000};

// Plots a lamp: `pixel(x, y)` gives the colour at the pixel's centre, in a
// 32-unit space whatever the image size.
QImage Plot(int size, const std::function<Colour(double, double)>& pixel) {
    QImage image(size, size, QImage::Format_Indexed8);
    image.setColorTable(QList<QRgb>(std::begin(kPalette), std::end(kPalette)));
    const double scale = 32.0 / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) image.setPixel(x, y, pixel((x + 0.5) * scale, (y + 0.5) * scale));
    return image;
}

// The port lamp: a disc in a white ring and a thin black outline; lit, it is
// red and throws eight short red rays.
QImage DrawPortLamp(int size, bool lit) {
    const double thin = 32.0 / size;  // one pixel, in the 32-unit space
    return Plot(size, [=](double x, double y) {
        const double dx = x - 16, dy = y - 16;
        const double r = std::hypot(dx, dy);
        if (r <= 7.5) return lit ? Red : Black;
        if (r <= 9.5) return White;
        if (r <= 9.5 + std::max(1.2, thin)) return Black;
        if (lit && r >= 11.5 && r <= 15.8) {
            const double angle = std::atan2(dy, dx);
            const double step = std::numbers::pi / 4;
            const double off = std::remainder(angle, step);
            if (std::abs(off) * r <= std::max(1.1, thin * 0.8)) return Red;
        }
        return Clear;
    });
}

// A traffic lamp: a round lamp set in a wide black wing dotted with light-grey points.
QImage DrawTrafficLamp(Colour lamp) {
    return Plot(32, [=](double x, double y) {
        const double dx = x - 16, dy = y - 16;
        const double r = std::hypot(dx, dy);
        // Wing: full width, 18 units high in the middle, tapering to the tips.
        const double halfHeight = 9.0 * (1.0 - std::pow(std::abs(dx) / 16.0, 1.6));
        const bool inWing = std::abs(dy) <= halfHeight || r <= 8.5;
        if (r <= 6.5) return lamp;
        if (r <= 7.5) return lamp == Grey ? Black : Silver;  // a bright rim around a lit lamp
        if (!inWing) return Clear;
        const int px = static_cast<int>(x), py = static_cast<int>(y);
        if (r > 9.0 && px % 3 == 1 && py % 3 == 1) return Silver;
        return Black;
    });
}

bool Save(const QImage& image, const QString& dir, const QString& name) {
    const QString path = dir + "/" + name + ".png";
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "icongen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: icongen <server-icons-dir> <client-icons-dir>\n");
        return 2;
    }
    const QString serverDir = QString::fromLocal8Bit(argv[1]);
    const QString clientDir = QString::fromLocal8Bit(argv[2]);
    bool ok = true;
    for (int size : {16, 32, 48, 64, 128}) {
        ok &= Save(DrawMainIcon(size, kHostTint), serverDir, QString("main-%1").arg(size));
        ok &= Save(DrawMainIcon(size, kTermTint), clientDir, QString("main-%1").arg(size));
    }
    for (int size : {32, 16}) {
        ok &= Save(DrawPortLamp(size, true), serverDir, QString("port_open-%1").arg(size));
        ok &= Save(DrawPortLamp(size, false), serverDir, QString("port_closed-%1").arg(size));
    }
    ok &= Save(DrawTrafficLamp(Grey), serverDir, "serial_to_net_idle-32");
    ok &= Save(DrawTrafficLamp(Lime), serverDir, "serial_to_net_active-32");
    ok &= Save(DrawTrafficLamp(Grey), serverDir, "net_to_serial_idle-32");
    ok &= Save(DrawTrafficLamp(Blue), serverDir, "net_to_serial_active-32");
    return ok ? 0 : 1;
}
