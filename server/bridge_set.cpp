/*
 * Keeps the running bridges in step with a wanted list. Apply and StopAll destroy dialogs at once,
 * so they must not run while a bridge they stop has a handler on the stack; from a handler,
 * ApplySoon and StopAllSoon are the way in. Those two note the bridges to stop in m_stopping and
 * queue the real work, which RunSettledActions, repeated by the retry timer, runs when none of
 * them blocks.
 */
#include "server/bridge_set.h"

#include "server/bridge_limits.h"
#include "server/resources/resource.h"

// nSource is left out, so a bridge whose line only moved within the file keeps running. Link lines
// are compared as text: another spelling of the same settings restarts the bridge.
bool SameBridge(const CBridgeConfig& a, const CBridgeConfig& b) {
    return a.nListenPort == b.nListenPort && a.strBindAddress == b.strBindAddress && a.bLink == b.bLink &&
           (!a.bLink || a.strLinkLine == b.strLinkLine);
}

CBridgeSet::CBridgeSet() { CreateMessageWindow(); }

CBridgeSet::~CBridgeSet() {
    StopAll();
    DestroyHandle();
}

namespace {

bool Wanted(const std::vector<CBridgeConfig>& bridges, const CBridgeConfig& running) {
    for (const CBridgeConfig& config : bridges)
        if (SameBridge(config, running)) return true;
    return false;
}

}  // namespace

std::vector<CZavhostDlg*> CBridgeSet::Unwanted(const std::vector<CBridgeConfig>& bridges) const {
    std::vector<CZavhostDlg*> unwanted;
    for (const auto& [port, running] : m_bridges)
        if (!Wanted(bridges, running.config)) unwanted.push_back(running.dlg.get());
    return unwanted;
}

void CBridgeSet::Apply(const std::vector<CBridgeConfig>& bridges) {
    // Those gone or changed stop first, so that their ports are free again.
    for (auto it = m_bridges.begin(); it != m_bridges.end();) {
        if (Wanted(bridges, it->second.config)) {
            ++it;
            continue;
        }
        std::unique_ptr<CZavhostDlg> dlg = std::move(it->second.dlg);
        it = m_bridges.erase(it);
        StopBridge(std::move(dlg));
    }
    for (const CBridgeConfig& config : bridges) {
        // What is left in the map matched the list above, so a taken port means that bridge
        // already runs. A failed start leaves no entry, and the next Apply tries again.
        if (m_bridges.count(config.nListenPort)) continue;
        if (auto dlg = StartBridge(config)) m_bridges[config.nListenPort] = Bridge{config, std::move(dlg)};
    }
}

void CBridgeSet::StopAll() {
    while (!m_bridges.empty()) {
        std::unique_ptr<CZavhostDlg> dlg = std::move(m_bridges.begin()->second.dlg);
        m_bridges.erase(m_bridges.begin());
        StopBridge(std::move(dlg));
    }
}

std::unique_ptr<CZavhostDlg> CBridgeSet::StartBridge(const CBridgeConfig& config) {
    auto dlg = std::make_unique<CZavhostDlg>();
    if (config.bLink) dlg->SetTelnetLink(config.linkConfig, CString(config.strLinkLine.c_str()));
    if (!dlg->Create(IDD_MAIN, this)) return nullptr;
    CString name;
    name.Format("服务端口 %u", config.nListenPort);
    // Titled before the service starts, so that a message about a failed start already names the
    // port.
    dlg->SetWindowText(name.GetString());
    if (dlg->StartServiceOn(config.nListenPort, CString(config.strBindAddress.c_str()))) return dlg;
    StopBridge(std::move(dlg));
    return nullptr;
}

void CBridgeSet::StopBridge(std::unique_ptr<CZavhostDlg> dlg) {
    // As "退出" would: the connections' waiting calls end, then the window.
    dlg->EndBridge();
    dlg->DestroyWindow();
}

void CBridgeSet::ApplySoon(const std::vector<CBridgeConfig>& bridges) {
    const auto unwanted = Unwanted(bridges);
    m_stopping.insert(m_stopping.end(), unwanted.begin(), unwanted.end());
    EndWaitingCalls();
    // The action holds its own copy of the list, since it may run from the timer after the caller
    // has returned.
    WhenSettled([this, bridges] { Apply(bridges); });
}

void CBridgeSet::StopAllSoon(std::function<void()> then) {
    for (const auto& [port, running] : m_bridges) m_stopping.push_back(running.dlg.get());
    EndWaitingCalls();
    WhenSettled([this, then = std::move(then)] {
        StopAll();
        then();
    });
}

void CBridgeSet::EndWaitingCalls() {
    for (CZavhostDlg* dlg : m_stopping) dlg->EndBlockingCalls();
}

void CBridgeSet::WhenSettled(std::function<void()> action) {
    m_waitingActions.push_back(std::move(action));
    RunSettledActions();
}

void CBridgeSet::RunSettledActions() {
    for (CZavhostDlg* dlg : m_stopping) {
        if (!dlg->InBlockingCall()) continue;
        EndWaitingCalls();
        m_settleRetry.Start(bridge::kSettleRetryMs, true);
        return;
    }
    m_settleRetry.Stop();
    // Cleared before the actions run: they may destroy these dialogs, and the pointers would
    // dangle.
    m_stopping.clear();
    // Taken out of the member first, so an action that calls WhenSettled does not grow the vector
    // being walked.
    auto actions = std::move(m_waitingActions);
    m_waitingActions.clear();
    for (auto& action : actions) action();
}

LRESULT CBridgeSet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_CLOSE) return CWnd::WindowProc(message, wParam, lParam);
    StopAllSoon([] { platform::QuitLoop(0); });
    return 0;
}
