// Zavhost's window in the dialog font: the status box shows a whole link
// configuration line, with the caret at its start or at its end.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QTest>

#include "server/resources/resource.h"
#include "tests/shell/program_expectations.h"
#include "tests/shell/shell_test_support.h"

namespace shelltest {
namespace {

// The first and last columns holding dark (text) pixels inside `area`; {-1, -1} when none.
std::pair<int, int> InkColumns(const QImage& image, const QRect& area) {
    int first = -1, last = -1;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (image.pixelColor(x, y).lightness() < 128) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

// `text` drawn alone as `edit` draws it (font and colours): how wide its ink is.
int InkWidth(const QString& text, const QLineEdit& edit) {
    const QFontMetrics metrics(edit.font());
    QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 4, QImage::Format_RGB32);
    image.fill(edit.palette().color(QPalette::Base));
    QPainter painter(&image);
    painter.setFont(edit.font());
    painter.setPen(edit.palette().color(QPalette::Text));
    painter.drawText(4, 2 + metrics.ascent(), text);
    painter.end();
    const auto [first, last] = InkColumns(image, image.rect());
    return first < 0 ? 0 : last - first + 1;
}

TEST(ZavhostLook, StatusBoxShowsTheWholeDefaultLine) {
    const QString line = QStringLiteral("COM1:115200,8,N,1");
    std::unique_ptr<CDialog> dialog = Program().makeMainDialog();
    RunModal([&] { return dialog->DoModal(); },
             [&](CDialog& d) {
                 auto* status = qobject_cast<QLineEdit*>(ControlWidget(d, IDC_PORT_STATUS));
                 ASSERT_NE(status, nullptr);
                 EXPECT_EQ(status->size(), QSize(108, 18)) << "72 x 12 dialog units at 6 x 12 base units";
                 d.SetDlgItemText(IDC_PORT_STATUS, line.toUtf8().constData());
                 const int border = status->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, status);
                 const QRect inside = status->rect().adjusted(border, border, -border, -border);
                 const int wanted = InkWidth(line, *status);
                 ASSERT_GT(wanted, 90);
                 // Caret at the start (as the window leaves it): the whole line inside the border.
                 const QImage atStart = status->grab().toImage();
                 const auto [first, last] = InkColumns(atStart, inside);
                 ASSERT_GE(first, 0);
                 EXPECT_NEAR(last - first + 1, wanted, 1) << "nothing cut (within a pixel of antialiased edges)";
                 EXPECT_LE(first, inside.left() + 2) << "the text starts at the left";
                 EXPECT_LT(last, inside.right() + 1);
                 // Caret at the end: the line fits, so nothing scrolls; the box looks the same.
                 status->setFocus();
                 QTest::keyClick(status, Qt::Key_End);
                 ASSERT_EQ(status->cursorPosition(), line.size());
                 EXPECT_EQ(status->grab().toImage(), atStart);
                 d.EndDialog(IDCANCEL);
             });
}

}  // namespace
}  // namespace shelltest
