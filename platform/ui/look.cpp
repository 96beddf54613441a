/*
 * Gives the running Qt application its style, font and Chinese texts. UserChoseStyle reads the
 * environment and arguments, and its answer is passed to ApplyProgramLook, which wraps the wanted
 * base style in DialogLookStyle, sets the font and calls LoadQtChineseTexts. Both of the latter
 * can be called again: they recognise the style or translator already in place.
 */
#include "platform/ui/look.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <cstring>

#include "platform/ui/dialog_units.h"
#include "platform/ui/dialog_window.h"

namespace platform {
namespace {

// The base style with the message-box buttons centred, as the original
// platform lays them out.
class DialogLookStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_MessageBox_CenterButtons) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

bool IsStyleArgument(const char* argument) {
    for (const char* name : {"-style", "--style"}) {
        const std::size_t length = std::strlen(name);
        // The character after the name must end it or be '=': "-style=fusion" matches, while
        // "-stylesheet" has 's' there and does not.
        if (std::strncmp(argument, name, length) == 0 && (argument[length] == '\0' || argument[length] == '='))
            return true;
    }
    return false;
}

}  // namespace

bool UserChoseStyle(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE")) return true;
    // Starts at 1 to skip the program name, and stops early at a null entry.
    for (int i = 1; i < argc && argv && argv[i]; ++i)
        if (IsStyleArgument(argv[i])) return true;
    return false;
}

void ApplyProgramLook(bool userChoseStyle) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QStyle* current = QApplication::style();
    const auto* applied = dynamic_cast<const DialogLookStyle*>(current);
    // Compares the base inside our proxy, not the proxy itself, so a repeated call does not wrap a
    // wrapper.
    const QString currentName = applied ? applied->baseStyle()->name() : current->name();
    const QString wanted = userChoseStyle ? currentName : QStringLiteral("windows");
    // With a user's style, wanted equals currentName, so only a missing wrapper leads to a new
    // style.
    if (!applied || currentName.compare(wanted, Qt::CaseInsensitive) != 0) {
        // The application takes ownership of the new style; the proxy owns its base.
        if (QStyle* base = QStyleFactory::create(wanted)) QApplication::setStyle(new DialogLookStyle(base));
    }
    // Message boxes and everything else speak in the dialogs' font.
    QApplication::setFont(DialogFont(ResolveDialogFontFace("宋体"), 9));
    LoadQtChineseTexts();
}

bool LoadQtChineseTexts() {
    // QPointer turns null when the translator is deleted, so a later application object loads the
    // texts afresh.
    static QPointer<QTranslator> installed;  // goes with the application that owns it
    if (installed) return true;
    if (!QCoreApplication::instance()) return false;
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) || !QCoreApplication::installTranslator(translator)) {
        // Deleted at once; otherwise the application, as its parent, would keep the unused
        // translator.
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

}  // namespace platform
