/*
 * Turns byte counts and a rate into a progress bar position and two lines of text. Open creates
 * the window, which runs OnInitDialog for the bar's range and the file name, then shows zero
 * progress. Each later ShowProgress recomputes everything from its arguments, so no progress is
 * kept between calls.
 */
#include "client/send_file_dlg.h"

#include <cstdio>

#include "client/resources/resource.h"

namespace {

constexpr int kPermille = 1000;

// Works in floating point because sent * 1000 could overflow the integer type; the fraction is
// cut, so 1234 of 5000 gives 246.
int Permille(unsigned long long sent, unsigned long long total) {
    if (total == 0) return 0;
    return static_cast<int>(static_cast<long double>(sent) * kPermille / static_cast<long double>(total));
}

}  // namespace

std::string SentOfTotalText(unsigned long long sent, unsigned long long total) {
    const unsigned long long percent =
        total ? static_cast<unsigned long long>(static_cast<long double>(sent) * 100 / static_cast<long double>(total))
              : 0;
    char text[96];
    std::snprintf(text, sizeof text, "已发送 %llu / %llu 字节（%llu%%）", sent, total, percent);
    return text;
}

std::string RateText(double bytesPerSecond) {
    char text[48];
    // The unit is chosen before rounding: 1048575 shows as 1024.0 KB.
    if (bytesPerSecond >= 1024.0 * 1024.0)
        std::snprintf(text, sizeof text, "速度：%.1f MB/秒", bytesPerSecond / (1024.0 * 1024.0));
    else if (bytesPerSecond >= 1024.0)
        std::snprintf(text, sizeof text, "速度：%.1f KB/秒", bytesPerSecond / 1024.0);
    else
        std::snprintf(text, sizeof text, "速度：%.0f B/秒", bytesPerSecond);
    return text;
}

CSendFileDlg::CSendFileDlg(std::function<void()> onCancel)
    : CDialog(IDD_SEND_FILE, nullptr), m_onCancel(std::move(onCancel)) {}

void CSendFileDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SEND_FILE_PROGRESS, m_ctlProgress);
}

BOOL CSendFileDlg::Open(CWnd* owner, const std::string& name, unsigned long long total) {
    // Must precede Create, during which OnInitDialog reads m_name.
    m_name = name;
    if (!Create(IDD_SEND_FILE, owner)) return FALSE;
    ShowProgress(0, total, 0.0);
    return TRUE;
}

BOOL CSendFileDlg::OnInitDialog() {
    // The base call attaches m_ctlProgress through DoDataExchange, so the range can be set only
    // after it.
    CDialog::OnInitDialog();
    m_ctlProgress.SetRange32(0, kPermille);
    SetDlgItemText(IDC_SEND_FILE_NAME, ("文件：" + m_name).c_str());
    return TRUE;
}

void CSendFileDlg::ShowProgress(unsigned long long sent, unsigned long long total, double bytesPerSecond) {
    m_ctlProgress.SetPos(Permille(sent, total));
    SetDlgItemText(IDC_SEND_FILE_COUNT, SentOfTotalText(sent, total).c_str());
    SetDlgItemText(IDC_SEND_FILE_RATE, RateText(bytesPerSecond).c_str());
}

// Enter on anything but the button ends nothing.
void CSendFileDlg::OnOK() {}

// Leaves out the base handler, so the window stays until its owner destroys it.
void CSendFileDlg::OnCancel() {
    if (m_onCancel) m_onCancel();
}
