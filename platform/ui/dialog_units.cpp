#include "platform/ui/dialog_units.h"

#include <QFont>
#include <QGuiApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

#include "platform/ui/dialog_window.h"
#include "platform/ui/styles.h"

namespace platform {

static bool WindowSystemStarted() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

std::string ResolveDialogFontFace(const std::string& requested) {
    if (!WindowSystemStarted()) return requested;
    const QStringList families = QFontDatabase::families();
    const QString wanted = QString::fromStdString(requested);
    if (!wanted.isEmpty() && families.contains(wanted, Qt::CaseInsensitive)) return requested;
    // "宋体" is SimSun. Else a Song (Ming) face, whose metrics match it: AR PL
    // UMing CN measures the same 6 x 12 base units at 9 points. Else any
    // installed Simplified Chinese face (sans faces are taller).
    for (const char* face : {"SimSun", "NSimSun", "AR PL UMing CN", "AR PL SungtiL GB", "Noto Serif CJK SC",
                             "WenQuanYi Zen Hei", "Noto Sans CJK SC", "Droid Sans Fallback"}) {
        if (families.contains(QString::fromUtf8(face), Qt::CaseInsensitive)) return face;
    }
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (!chinese.isEmpty()) return chinese.first().toStdString();
    return requested;
}

QFont DialogFont(const std::string& face, int pointSize) {
    QFont font(QString::fromStdString(face));
    // Points on the original platform's 96 dpi screen: 9 points are 12 pixels.
    font.setPixelSize(MulDiv(pointSize > 0 ? pointSize : 9, 96, 72));
    return font;
}

BaseUnits DialogBaseUnits(const std::string& fontFace, int pointSize) {
    if (!WindowSystemStarted()) return BaseUnits{0, 0};
    const QFontMetrics metrics(DialogFont(fontFace, pointSize));
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnits{(width / 26 + 1) / 2, metrics.ascent() + metrics.descent()};
}

BaseUnits DialogBaseUnits(const DialogTemplate& dialog) {
    return DialogBaseUnits(ResolveDialogFontFace(dialog.fontName), dialog.pointSize);
}

RECT DialogUnitsToPixels(BaseUnits units, int x, int y, int cx, int cy) {
    const int left = MulDiv(x, units.x, 4);
    const int top = MulDiv(y, units.y, 8);
    return RECT{left, top, left + MulDiv(cx, units.x, 4), top + MulDiv(cy, units.y, 8)};
}

}  // namespace platform
