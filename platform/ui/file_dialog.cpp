// CFileDialog on Qt's own file dialog (not the desktop's, whose texts follow
// the desktop's language), with the framework's Chinese texts.
#include "platform/ui/file_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

#include "platform/ui/app.h"
#include "platform/ui/dialog_window.h"
#include "platform/core/message_box.h"
#include "platform/ui/styles.h"

namespace {

// "text|patterns|text|patterns||" as Qt's name filters "text (patterns)".
QStringList NameFilters(const std::string& filter) {
    QStringList parts = QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        const QString patterns = QString(parts[i + 1]).replace(u';', u' ');
        const QString shown = QStringLiteral("(") + patterns + u')';
        // The text usually names its patterns already, as "记录文件 (*.log)".
        filters << (parts[i].endsWith(shown) ? parts[i] : parts[i] + u' ' + shown);
    }
    return filters;
}

}  // namespace

std::intptr_t CFileDialog::DoModal() {
    CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    QWidget* parentWidget = parent ? platform::WidgetOf(parent->m_hWnd) : nullptr;
    if (!parentWidget) parentWidget = QApplication::activeModalWidget();

    QFileDialog dialog(parentWidget);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(QString::fromUtf8(m_bOpenFileDialog ? "打开" : "另存为"));
    dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // The open dialog is kept for fidelity to the original platform: the programs only save.
    dialog.setFileMode(m_bOpenFileDialog ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!m_bOpenFileDialog) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setLabelText(QFileDialog::LookIn, QString::fromUtf8(m_bOpenFileDialog ? "查找范围(&I):" : "保存在(&I):"));
    dialog.setLabelText(QFileDialog::FileName, QString::fromUtf8("文件名(&N):"));
    dialog.setLabelText(QFileDialog::FileType,
                        QString::fromUtf8(m_bOpenFileDialog ? "文件类型(&T):" : "保存类型(&T):"));
    dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8(m_bOpenFileDialog ? "打开(&O)" : "保存(&S)"));
    dialog.setLabelText(QFileDialog::Reject, QString::fromUtf8("取消"));
    const QStringList filters = NameFilters(m_strFilter.str());
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!m_strDefExt.IsEmpty()) dialog.setDefaultSuffix(QString::fromUtf8(m_strDefExt.GetString()));
    if (!m_strFileName.IsEmpty()) dialog.selectFile(QString::fromUtf8(m_strFileName.GetString()));
    dialog.setObjectName(QStringLiteral("fileDialog"));

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
    m_strPathName = CString(dialog.selectedFiles().first().toStdString());
    return IDOK;
}
