// CSendFileDlg: the progress window of a file being sent (template
// IDD_SEND_FILE, "发送文件"): the file's name, a progress bar, bytes sent of
// the total with the percentage, the rate, and "取消".
//
// It is modeless: the main window goes on receiving, logging and taking input
// while it shows. It only shows what it is told; the main window drives the
// sending (connection notifications and a timer) and ends the window with
// DestroyWindow. "取消", Esc and the close box call the cancel handler given;
// Enter does the same as "取消" only on the button itself.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/afx.h"

class CSendFileDlg : public CDialog {
public:
    explicit CSendFileDlg(std::function<void()> onCancel);

    // Shows the window over `owner` for `name`, `total` bytes.
    BOOL Open(CWnd* owner, const std::string& name, unsigned long long total);
    // Shows how far the file has gone.
    void ShowProgress(unsigned long long sent, unsigned long long total, double bytesPerSecond);

    // The bar's position in thousandths of the file.
    int ProgressPermille() const { return m_ctlProgress.GetPos(); }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnCancel() override;

private:
    std::function<void()> m_onCancel;
    CProgressCtrl m_ctlProgress;
    std::string m_name;
};

// "已发送 1234 / 5000 字节（24%）": `sent` of `total` with the whole percent.
std::string SentOfTotalText(unsigned long long sent, unsigned long long total);
// "速度：12.3 KB/秒" (B, KB, MB by the size of the rate).
std::string RateText(double bytesPerSecond);
