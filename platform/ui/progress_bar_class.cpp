// The progress bar control class on QProgressBar (control_class.h).
#include "platform/ui/progress_ctrl.h"

#include <QProgressBar>

#include "platform/ui/control_class.h"

namespace {

// Undoes the sign extension of a position or step sent as WPARAM, so that -5 arrives as -5.
int IntOf(WPARAM value) { return static_cast<int>(static_cast<std::intptr_t>(value)); }

// The step of StepIt, kept on the widget (the control keeps no other state).
const char* const kStepProperty = "zl_progress_step";
constexpr int kDefaultStep = 10;

// The property is invalid until the first PBM_SETSTEP, and the default step applies until then.
int StepOf(const QProgressBar& bar) {
    const QVariant step = bar.property(kStepProperty);
    return step.isValid() ? step.toInt() : kDefaultStep;
}

// Moves the bar to `position` (kept within the range); the previous position.
LRESULT MoveTo(QProgressBar& bar, long long position) {
    const int previous = bar.value();
    // QProgressBar ignores a value outside its range, so the position is clamped first. Clamping
    // in long long keeps a sum beyond int from wrapping.
    bar.setValue(static_cast<int>(std::clamp<long long>(position, bar.minimum(), bar.maximum())));
    return previous;
}

LRESULT SetRange(QProgressBar& bar, int lower, int upper) {
    // Packs the old limits as 16-bit halves, lower one in the low word: 0 to 100 gives 100 << 16 =
    // 6553600. Wider limits are cut here; PBM_GETRANGE gives them in full.
    const LRESULT previous = (bar.minimum() & 0xFFFF) | ((bar.maximum() & 0xFFFF) << 16);
    bar.setRange(lower, upper < lower ? lower : upper);
    return previous;
}

QWidget* CreateBar(const platform::DialogItemTemplate&, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

// Returns false, leaving `result` alone, for a widget that is no progress bar or a message not
// listed here.
bool HandleBarMessage(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    auto* bar = qobject_cast<QProgressBar*>(widget);
    if (!bar) return false;
    switch (message) {
    case PBM_SETRANGE: result = SetRange(*bar, LOWORD(lParam), HIWORD(lParam)); return true;
    case PBM_SETRANGE32: result = SetRange(*bar, IntOf(wParam), static_cast<int>(lParam)); return true;
    case PBM_GETRANGE:
        if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{bar->minimum(), bar->maximum()};
        result = wParam ? bar->minimum() : bar->maximum();
        return true;
    case PBM_SETPOS: result = MoveTo(*bar, IntOf(wParam)); return true;
    case PBM_DELTAPOS: result = MoveTo(*bar, static_cast<long long>(bar->value()) + IntOf(wParam)); return true;
    case PBM_SETSTEP:
        // The old step must be read before the property is overwritten.
        result = StepOf(*bar);
        bar->setProperty(kStepProperty, IntOf(wParam));
        return true;
    case PBM_STEPIT: {
        // Past the upper end, the bar starts again from the lower one.
        const long long next = static_cast<long long>(bar->value()) + StepOf(*bar);
        // With range 0 to 100, position 95 and step 10, next is 105 and the bar goes to 0 + 5 = 5.
        // Reaching exactly 100 does not wrap.
        result = MoveTo(*bar, next > bar->maximum() ? bar->minimum() + (next - bar->maximum()) : next);
        return true;
    }
    case PBM_GETPOS: result = bar->value(); return true;
    default: return false;
    }
}

}  // namespace

namespace platform {

const ControlClass& ProgressControlClass() {
    static const ControlClass progress{PROGRESS_CLASS, &CreateBar, &HandleBarMessage};
    return progress;
}

}  // namespace platform
