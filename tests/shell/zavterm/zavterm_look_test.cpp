// Zavterm's window in the classic look: the two frames whose top edges share
// a line (at 7 dialog units) draw their top lines level, the one with a
// caption and the one without.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>

#include "platform/ui/dialog_window.h"
#include "tests/shell/program_expectations.h"
#include "tests/shell/shell_test_support.h"

namespace shelltest {
namespace {

// The first row at or below `top` in column `x` whose pixel is not `background`; -1 when none.
int FirstLineFrom(const QImage& image, int x, int top, QColor background) {
    for (int y = std::max(0, top); y < image.height(); ++y)
        if (image.pixelColor(x, y) != background) return y;
    return -1;
}

TEST(ZavtermLook, TheTwoTopFramesStandLevel) {
    std::unique_ptr<CDialog> dialog = Program().makeMainDialog();
    RunModal([&] { return dialog->DoModal(); },
             [&](CDialog& d) {
                 QWidget* window = DialogWidget(d);
                 const QImage image = window->grab().toImage();
                 const QColor background = window->palette().color(QPalette::Window);
                 const int top = MulDiv(7, d.Window()->units().y, 8);
                 std::vector<int> topLines;
                 for (const auto& control : d.Window()->controls()) {
                     auto* box = qobject_cast<QGroupBox*>(control->widget());
                     if (!box || box->y() != top) continue;
                     // Near the right end of the top edge, away from any caption.
                     topLines.push_back(FirstLineFrom(image, box->geometry().right() - 4, box->y(), background));
                     EXPECT_EQ(topLines.back(), box->y() + QFontMetrics(box->font()).height() / 2)
                         << box->title().toStdString();
                 }
                 d.EndDialog(IDCANCEL);
                 ASSERT_EQ(topLines.size(), 2u) << "设置 and the buttons' frame";
                 EXPECT_EQ(topLines[0], topLines[1]);
             });
}

}  // namespace
}  // namespace shelltest
