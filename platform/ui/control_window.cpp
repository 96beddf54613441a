// The controls of a dialog: one widget each, driven by window messages.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/ui/control_class.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/icons.h"
#include "platform/ui/styles.h"

namespace platform {
namespace {

// The dynamic property under which a widget carries its window handle. TagWidget writes it and
// HandleOfWidget reads it back.
const char* const kHandleProperty = "zl_hwnd";
// Counts the calls of Text() over all controls together. TextLength also adds to it when it has to
// fall back on Text().
std::atomic<long> g_wholeTextReads{0};

void TagWidget(QWidget* widget, HWND handle) {
    // The pointer is stored as a qulonglong; HandleOfWidget undoes exactly these casts, so the two
    // must change together.
    widget->setProperty(kHandleProperty, QVariant::fromValue<qulonglong>(reinterpret_cast<std::uintptr_t>(handle)));
}

std::string Upper(std::string s) {
    // The step through unsigned char matters: toupper is undefined for the negative values that
    // bytes above 127 have where char is signed.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The button and static types are numbers held in the low style bits, not flags, so they are
// masked and compared whole. ES_MULTILINE is a flag of its own and is tested as a bit. A class
// name not listed here gives Other.
ControlWnd::Kind KindOf(const DialogItemTemplate& item) {
    const std::string cls = Upper(item.windowClass);
    if (cls == "BUTTON")
        return (item.style & BS_TYPEMASK) == BS_GROUPBOX ? ControlWnd::Kind::GroupBox : ControlWnd::Kind::PushButton;
    if (cls == "EDIT") return (item.style & ES_MULTILINE) ? ControlWnd::Kind::MultiLineEdit : ControlWnd::Kind::Edit;
    if (cls == "STATIC")
        return (item.style & SS_TYPEMASK) == SS_ICON ? ControlWnd::Kind::Icon : ControlWnd::Kind::Label;
    return ControlWnd::Kind::Other;
}

// A label's text as shown: "&&" is one '&', a single '&' underlines the next
// letter; here it is dropped.
QString LabelText(const std::string& text, bool noPrefix) {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (noPrefix) return s;
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Steps over the '&' and takes the next character whatever it is, so "&&" gives '&' and
        // "&File" gives "File". A '&' at the very end has no next character and is dropped.
        if (s[i] == u'&' && i + 1 < s.size())
            ++i;
        else if (s[i] == u'&')
            continue;
        out += s[i];
    }
    return out;
}

// Text for a multi-line edit: a line break for "\r\n" and for "\n"; carriage
// returns alone break no line.
QString EditText(const char* utf8) {
    QString s = QString::fromUtf8(utf8);
    // With the '\r' gone, "a\r\nb" is held as three characters, so positions in the edit count a
    // line break as one. Text() puts the '\r' back when the text is read.
    s.remove(u'\r');
    return s;
}

// A read-only edit shows the dialog's face colour behind its text.
void ShowReadOnly(QWidget* edit, bool readOnly) {
    QPalette palette = edit->palette();
    // Going back to writable takes the Base brush from the application's palette, because the
    // edit's own palette may already have been overwritten by an earlier call.
    palette.setBrush(QPalette::Base, readOnly ? edit->palette().brush(QPalette::Window)
                                              : QApplication::palette(edit).brush(QPalette::Base));
    edit->setPalette(palette);
}

// A static that reports clicks (SS_NOTIFY) to its dialog.
class NotifyLabel : public QLabel {
public:
    NotifyLabel(DialogWindow& dialog, int id, QWidget* parent) : QLabel(parent), m_dialog(dialog), m_id(id) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must still be inside the label, so a press can be called off by dragging
        // away before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_dialog.NotifyCommand(m_id, 0 /* STN_CLICKED */, HandleOfWidget(this));
        QLabel::mouseReleaseEvent(event);
    }

private:
    DialogWindow& m_dialog;
    int m_id;
};

// A group box as dialogs draw it: the frame's top line half a
// text height below the top edge, with or without a caption (so boxes that
// share a top edge stand level). A flat one without a caption is a plain
// one-pixel rectangle.
class DialogGroupBox : public QGroupBox {
public:
    DialogGroupBox(const QString& title, bool flat, QWidget* parent) : QGroupBox(title, parent), m_flat(flat) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        const int frameTop = option.fontMetrics.height() / 2;
        if (m_flat && option.text.isEmpty()) {
            painter.setPen(palette().color(QPalette::WindowText));
            // A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence
            // the two "- 1". With a height of 50 and a font height of 14, frameTop is 7 and the
            // rectangle 42 high, so the bottom line falls on row 49, the last one.
            painter.drawRect(QRect(0, frameTop, width() - 1, height() - frameTop - 1));
            return;
        }
        if (m_flat) option.features |= QStyleOptionFrame::Flat;
        // A captioned box is placed by the style; a box without one is drawn
        // as a box of its own that starts half a text height lower.
        if (option.text.isEmpty()) {
            // Moving the origin down and shortening the box by the same amount keeps its bottom
            // edge where it was.
            painter.translate(0, frameTop);
            option.rect.setHeight(option.rect.height() - frameTop);
        }
        painter.drawComplexControl(QStyle::CC_GroupBox, option);
    }

private:
    bool m_flat;
};

// An edit's text starts one pixel inside its border (Qt keeps two pixels on
// each side): a 72-unit status box shows a
// whole "COM1:115200,8,N,1" in the dialog font. The right side keeps room for
// the caret at the end of such a text.
void UseThinEditMargins(QLineEdit* edit) { edit->setTextMargins(-1, 0, -2, 0); }

QWidget* MakeGroupBox(const DialogItemTemplate& item, QWidget* parent) {
    auto* box = new DialogGroupBox(LabelText(item.text, false), item.style & BS_FLAT, parent);
    // Mouse events pass through the box, so it cannot catch clicks meant for the controls it is
    // drawn around, whichever of them was made first.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    return box;
}

QWidget* MakeLineEdit(const DialogItemTemplate& item, QWidget* parent) {
    auto* edit = new QLineEdit(QString::fromUtf8(item.text.data(), static_cast<qsizetype>(item.text.size())), parent);
    edit->setFrame(item.style & WS_BORDER);
    if (item.style & WS_BORDER) UseThinEditMargins(edit);
    if (item.style & ES_NUMBER)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    if (item.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
    if (item.style & ES_READONLY) {
        edit->setReadOnly(true);
        ShowReadOnly(edit, true);
    }
    if (item.style & ES_CENTER) edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Tested after ES_CENTER, so right alignment wins when a style has both flags.
    if (item.style & ES_RIGHT) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

QWidget* MakeMultiLineEdit(const DialogItemTemplate& item, QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    // The insertions of a growing receive box are never undone: no undo history to grow.
    edit->document()->setUndoRedoEnabled(false);
    edit->setPlainText(EditText(item.text.c_str()));
    // Tab moves on to the next control instead of putting a tab character into the text.
    edit->setTabChangesFocus(true);
    edit->setReadOnly(item.style & ES_READONLY);
    if (item.style & ES_READONLY) ShowReadOnly(edit, true);
    edit->setFrameShape((item.style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
    edit->setVerticalScrollBarPolicy((item.style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy((item.style & WS_HSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Either flag stops wrapping: a box may let long lines run on without showing a horizontal
    // scroll bar. With neither flag, lines wrap at the width of the box.
    edit->setLineWrapMode((item.style & (ES_AUTOHSCROLL | WS_HSCROLL)) ? QPlainTextEdit::NoWrap
                                                                       : QPlainTextEdit::WidgetWidth);
    return edit;
}

// A static's text alignment by its type: left, centred or right, from the top.
Qt::Alignment StaticAlignment(DWORD type) {
    if (type == SS_CENTER) return Qt::AlignTop | Qt::AlignHCenter;
    if (type == SS_RIGHT) return Qt::AlignTop | Qt::AlignRight;
    return Qt::AlignTop | Qt::AlignLeft;
}

}  // namespace

HWND HandleOfWidget(const QWidget* widget) {
    // Climbs from the widget to its parents because events often reach an inner part, such as the
    // viewport of a multi-line edit, that has no handle of its own. The search ends at the first
    // window, after looking at it, so it never goes on into the window that owns it.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kHandleProperty);
        if (v.isValid()) return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(v.toULongLong()));
        if (w->isWindow()) break;
    }
    return nullptr;
}

ControlWnd::ControlWnd(DialogWindow& dialog, const DialogItemTemplate& item, QWidget* parent, BaseUnits units)
    : m_dialog(dialog), m_kind(KindOf(item)), m_id(item.id), m_style(item.style), m_text(item.text) {
    // The handle has to exist before MakeWidget, since MakePushButton copies m_hWnd into its click
    // handler. Place comes after MakeWidget because it needs the widget and, for an icon static,
    // the icon loaded there.
    AttachHandle();
    m_widget = MakeWidget(item, parent);
    TagWidget(m_widget, m_hWnd);
    Place(item, units);
    SetFocusPolicy();
    if (item.style & WS_DISABLED) m_widget->setEnabled(false);
}

QWidget* ControlWnd::MakeWidget(const DialogItemTemplate& item, QWidget* parent) {
    // Asked first, because KindOf knows nothing of these classes: it would call them Other, and
    // they would end up as plain labels.
    if (const ControlClass* controlClass = FindControlClass(item.windowClass))
        return controlClass->create(item, parent);
    switch (m_kind) {
    case Kind::PushButton: return MakePushButton(item, parent);
    case Kind::GroupBox: return MakeGroupBox(item, parent);
    case Kind::Edit: return MakeLineEdit(item, parent);
    case Kind::MultiLineEdit: return MakeMultiLineEdit(item, parent);
    case Kind::Label:
    case Kind::Icon:
    case Kind::Other: return MakeStatic(item, parent);
    }
    return MakeStatic(item, parent);
}

QWidget* ControlWnd::MakePushButton(const DialogItemTemplate& item, QWidget* parent) {
    auto* button =
        new QPushButton(QString::fromUtf8(item.text.data(), static_cast<qsizetype>(item.text.size())), parent);
    // In a QDialog, Qt lets an auto-default button become the default one when it gets the focus.
    // With that off, the default mark set here depends on the template's BS_DEFPUSHBUTTON alone.
    button->setAutoDefault(false);
    button->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    if (item.style & BS_FLAT) button->setFlat(true);
    const HWND self = m_hWnd;
    // The button is also the connection's context, so the connection ends with it. The lambda uses
    // this object, which therefore has to live as long as the button can be clicked. BM_CLICK
    // takes the same path through click().
    QObject::connect(button, &QPushButton::clicked, button,
                     [this, self] { m_dialog.NotifyCommand(m_id, BN_CLICKED, self); });
    return button;
}

QWidget* ControlWnd::MakeStatic(const DialogItemTemplate& item, QWidget* parent) {
    QLabel* label = (item.style & SS_NOTIFY) ? new NotifyLabel(m_dialog, m_id, parent) : new QLabel(parent);
    const DWORD type = item.style & SS_TYPEMASK;
    label->setAlignment(StaticAlignment(type));
    if (m_kind == Kind::Icon) {
        // An id of 0 leaves the static empty until STM_SETICON gives it an icon.
        if (item.iconId) m_icon = LoadIconGroup(item.iconId);
        if (m_icon) label->setPixmap(IconPixmap(m_icon, 32));
    } else {
        label->setText(LabelText(item.text, item.style & SS_NOPREFIX));
        // Without this Qt would guess the format, and a text that looks like HTML would be
        // rendered instead of shown as written.
        label->setTextFormat(Qt::PlainText);
        // The other text types stay on one line, and what does not fit is cut off.
        label->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
    }
    // A static that reports no clicks lets the mouse through to whatever lies under it.
    if (!(item.style & SS_NOTIFY)) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

void ControlWnd::Place(const DialogItemTemplate& item, BaseUnits units) {
    const RECT r = DialogUnitsToPixels(units, item.x, item.y, item.cx, item.cy);
    // setGeometry wants a width and a height, while the rectangle holds its right and bottom
    // edges.
    m_widget->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // An icon static takes the size of its icon.
    if (m_kind == Kind::Icon && m_icon) m_widget->resize(32, 32);
}

void ControlWnd::SetFocusPolicy() {
    // These kinds never take the focus. Of the others, one without WS_TABSTOP can still be focused
    // with the mouse but is left out of the Tab order.
    if (m_kind == Kind::GroupBox || m_kind == Kind::Label || m_kind == Kind::Icon || m_kind == Kind::Other)
        m_widget->setFocusPolicy(Qt::NoFocus);
    else
        m_widget->setFocusPolicy((m_style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
}

ControlWnd::~ControlWnd() = default;

bool ControlWnd::IsTabStop() const {
    // isHidden asks about the control itself, so a control in a dialog that is not on screen yet
    // can already count as a tab stop; isVisible would say no to it.
    return (m_style & WS_TABSTOP) && m_kind != Kind::GroupBox && m_kind != Kind::Label && m_kind != Kind::Icon &&
           m_widget && m_widget->isEnabled() && !m_widget->isHidden();
}

bool ControlWnd::IsDefaultButton() const {
    // Decided by the template's style, not by the button's present state in Qt.
    return m_kind == Kind::PushButton && (m_style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

void ControlWnd::SelectAll() {
    if (auto* edit = qobject_cast<QLineEdit*>(m_widget.data())) edit->selectAll();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(m_widget.data())) edit->selectAll();
}

long ControlWnd::WholeTextReads() { return g_wholeTextReads.load(); }

std::string ControlWnd::Text() const {
    ++g_wholeTextReads;
    if (auto* edit = qobject_cast<QLineEdit*>(m_widget.data())) return edit->text().toStdString();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(m_widget.data())) {
        // Lines of a multi-line edit read back joined by "\r\n".
        QString text = edit->toPlainText();
        text.replace(u'\n', QStringLiteral("\r\n"));
        return text.toStdString();
    }
    if (auto* button = qobject_cast<QPushButton*>(m_widget.data())) return button->text().toStdString();
    // Labels and group boxes answer with the text as it was set, because the widget's own text has
    // lost its prefixes: "&Port" is shown as "Port" but reads back as "&Port".
    return m_text;
}

void ControlWnd::SetText(const std::string& text) {
    const QString s = QString::fromStdString(text);
    if (auto* edit = qobject_cast<QLineEdit*>(m_widget.data())) {
        edit->setText(s);
        // setText leaves the cursor at the end, which would scroll a text longer than the box to
        // its tail. Moving it to 0 shows the beginning.
        edit->setCursorPosition(0);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(m_widget.data())) {
        edit->setPlainText(EditText(text.c_str()));
    } else if (auto* button = qobject_cast<QPushButton*>(m_widget.data())) {
        button->setText(s);
    } else if (auto* box = qobject_cast<QGroupBox*>(m_widget.data())) {
        m_text = text;
        box->setTitle(LabelText(text, false));
    } else if (auto* label = qobject_cast<QLabel*>(m_widget.data())) {
        m_text = text;
        // An icon static only remembers the text, since setting it on the label would replace the
        // picture.
        if (m_kind != Kind::Icon) label->setText(LabelText(text, m_style & SS_NOPREFIX));
    }
}

int ControlWnd::TextLength() const {
    // Lengths are counted in QString's UTF-16 units, the same units as the positions in Select and
    // LineFromChar, and not in UTF-8 bytes.
    if (auto* edit = qobject_cast<QLineEdit*>(m_widget.data())) return static_cast<int>(edit->text().size());
    // The document keeps its length: no copy of the text (the final block end is not a character).
    if (auto* edit = qobject_cast<QPlainTextEdit*>(m_widget.data()))
        return std::max(0, edit->document()->characterCount() - 1);
    // Converted back to a QString to count units as above: "é" is two bytes in the std::string but
    // counts as one.
    return static_cast<int>(QString::fromStdString(Text()).size());
}

LRESULT ControlWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // With no widget left, every message is answered with 0, so the methods called below may use
    // m_widget without testing it.
    if (!m_widget) return 0;
    switch (message) {
    case WM_SETTEXT: SetText(lParam ? reinterpret_cast<const char*>(lParam) : ""); return TRUE;
    case WM_GETTEXTLENGTH: return TextLength();
    case WM_FW_GETTEXTSTRING:
        // Here lParam points to a std::string of the sender, which receives the whole text, so no
        // buffer size has to be agreed.
        if (lParam) *reinterpret_cast<std::string*>(lParam) = Text();
        return TRUE;
    case WM_FW_GETDLGCTRLID: return m_id;
    case WM_FW_ENABLE: return Enable(wParam != 0);
    case WM_FW_ISENABLED: return m_widget->isEnabled();
    case WM_FW_SETFOCUS: return reinterpret_cast<LRESULT>(TakeFocus());
    case WM_FW_GETCLIENTRECT:
        if (lParam) *reinterpret_cast<RECT*>(lParam) = RECT{0, 0, m_widget->width(), m_widget->height()};
        return TRUE;
    case EM_SETSEL: Select(static_cast<std::intptr_t>(wParam), lParam); return 0;
    case EM_REPLACESEL: ReplaceSelection(lParam ? reinterpret_cast<const char*>(lParam) : ""); return 0;
    case EM_SCROLLCARET:
        if (QPlainTextEdit* multi = MultiLineEditWidget()) multi->ensureCursorVisible();
        return TRUE;
    case EM_LINEFROMCHAR: return LineFromChar(static_cast<std::intptr_t>(wParam));
    case EM_LINEINDEX: return LineIndex(static_cast<std::intptr_t>(wParam));
    case STM_SETICON: return reinterpret_cast<LRESULT>(ShowIcon(reinterpret_cast<HICON>(wParam)));
    case STM_GETICON: return reinterpret_cast<LRESULT>(m_icon);
    case BM_CLICK:
        // click() does nothing on a disabled button. On an enabled one it emits clicked, and the
        // dialog is notified as for a real click.
        if (auto* button = qobject_cast<QPushButton*>(m_widget.data())) button->click();
        return 0;
    default: {
        LRESULT result = 0;
        // Control classes are asked only after the cases above, so they cannot take over a message
        // that is handled there. What they refuse goes to DefWindowProc.
        if (HandleControlClassMessage(m_widget, message, wParam, lParam, result)) return result;
        return DefWindowProc(message, wParam, lParam);
    }
    }
}

QLineEdit* ControlWnd::LineEditWidget() const { return qobject_cast<QLineEdit*>(m_widget.data()); }

QPlainTextEdit* ControlWnd::MultiLineEditWidget() const { return qobject_cast<QPlainTextEdit*>(m_widget.data()); }

BOOL ControlWnd::Enable(bool enable) {
    const bool wasDisabled = !m_widget->isEnabled();
    // Read before the change, because Qt takes the focus away from a widget as it is disabled.
    const bool hadFocus = m_widget->hasFocus();
    m_widget->setEnabled(enable);
    // A control that loses its enabling hands the focus on.
    if (!enable && hadFocus) m_dialog.MoveFocus(true);
    // The answer is the state before the call: nonzero when the control was disabled.
    return wasDisabled;
}

HWND ControlWnd::TakeFocus() {
    // Has to be read before FocusControl moves the focus, or the control itself would be returned.
    const HWND previous = ::GetFocus();
    m_dialog.FocusControl(this);
    return previous;
}

void ControlWnd::Select(std::intptr_t startArg, LPARAM endArg) {
    const int length = TextLength();
    // Anything negative or past the end becomes the text's length. With five characters, start 1
    // and end -1 give 1 to 5, which selects four characters.
    auto clamp = [length](std::intptr_t v) { return v < 0 || v > length ? length : static_cast<int>(v); };
    // Start -1 removes the selection; end -1 selects to the end.
    const int start = static_cast<int>(startArg) < 0 ? -1 : clamp(static_cast<int>(startArg));
    const int end = clamp(endArg);
    if (QLineEdit* line = LineEditWidget()) {
        if (start < 0)
            line->deselect();
        else
            line->setSelection(start, end - start);
    } else if (QPlainTextEdit* multi = MultiLineEditWidget()) {
        QTextCursor cursor = multi->textCursor();
        if (start < 0) {
            cursor.clearSelection();
        } else {
            cursor.setPosition(start);
            // The first setPosition moves anchor and cursor together; KeepAnchor then moves the
            // cursor alone, which makes the selection.
            cursor.setPosition(end, QTextCursor::KeepAnchor);
        }
        // textCursor() returns a copy, so nothing changes in the edit until the cursor is set
        // back.
        multi->setTextCursor(cursor);
    }
}

void ControlWnd::ReplaceSelection(const char* utf8) {
    if (QLineEdit* line = LineEditWidget()) {
        // Replaces the selected text, or inserts at the cursor when nothing is selected.
        line->insert(QString::fromUtf8(utf8));
    } else if (QPlainTextEdit* multi = MultiLineEditWidget()) {
        // Inserted at the selection through the document: costs the inserted text only.
        QTextCursor cursor = multi->textCursor();
        // Works on a read-only edit too, since read-only stops the user's typing and not changes
        // made through a cursor.
        cursor.insertText(EditText(utf8));
        multi->setTextCursor(cursor);
    }
}

int ControlWnd::LineFromChar(std::intptr_t index) const {
    // Found through the document's block map: no copy of the text.
    QPlainTextEdit* multi = MultiLineEditWidget();
    if (!multi) return 0;
    const int at = static_cast<int>(index);
    const int position = at < 0 ? multi->textCursor().position() : std::min(at, TextLength());
    // Blocks are separated by the line breaks in the text, so a line that wraps on screen counts
    // once.
    return multi->document()->findBlock(position).blockNumber();
}

int ControlWnd::LineIndex(std::intptr_t line) const {
    QPlainTextEdit* multi = MultiLineEditWidget();
    if (!multi) return line <= 0 ? 0 : -1;
    const int number = static_cast<int>(line);
    const QTextBlock block = number < 0 ? multi->textCursor().block() : multi->document()->findBlockByNumber(number);
    return block.isValid() ? block.position() : -1;
}

HICON ControlWnd::ShowIcon(HICON icon) {
    auto* label = qobject_cast<QLabel*>(m_widget.data());
    if (!label || m_kind != Kind::Icon) return nullptr;
    // The old icon goes back to the caller and is not freed here.
    const HICON previous = m_icon;
    m_icon = icon;
    if (m_icon) {
        label->setPixmap(IconPixmap(m_icon, 32));
        // Needed when the template named no icon: Place then left the static at its template size.
        label->resize(32, 32);
    } else {
        label->clear();
    }
    return previous;
}

QWidget* WidgetOf(HWND hWnd) {
    CWnd* wnd = CWnd::FromHandle(hWnd);
    if (auto* control = dynamic_cast<ControlWnd*>(wnd)) return control->widget();
    // A dialog object may have no window at the moment, and then it has no widget either.
    if (auto* dialog = dynamic_cast<CDialog*>(wnd)) return dialog->Window() ? dialog->Window()->widget() : nullptr;
    return nullptr;
}

// With the dialog's widget tagged as well, HandleOfWidget started from a part of the dialog that
// belongs to no control still finds the dialog's handle.
void TagDialogWidget(QWidget* widget, HWND handle) { TagWidget(widget, handle); }

}  // namespace platform
