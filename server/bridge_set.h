// CBridgeSet: the bridges of a headless Zavhost, one CZavhostDlg each.
//
// A bridge is what one window is with a display: its listening socket, its
// connections, its serial port and engine, its lamps' state and its wait for a
// device that went away. The set runs each one as a modeless dialog without
// widgets, named by its TCP port ("服务端口 5050"), so that every message it
// shows names its bridge. Bridges share nothing but the thread and its loop:
// a fault in one (a device pulled, a port refused, a flooding client) stays
// in that one.
//
// The set is the program's main window (a message-only window): WM_CLOSE, from
// a stop signal, ends every bridge and the loop. Apply compares a new list of
// bridges with the running ones: those that are gone or changed stop first
// (freeing their TCP and serial ports), then the new ones start; unchanged
// ones keep running with their connections.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/event_loop.h"

#include "server/bridge_config.h"
#include "server/zavhost_dlg.h"

class CBridgeSet : public CWnd {
public:
    CBridgeSet();
    ~CBridgeSet() override;

    // Starts the bridges of `bridges` that are not running and stops the
    // running ones that `bridges` no longer has, or has changed. A bridge
    // whose service cannot start is reported (by its message) and left out.
    void Apply(const std::vector<CBridgeConfig>& bridges);
    // Stops every bridge.
    void StopAll();
    // The same, asked for from any handler: the bridges that are to stop end
    // their connections' waiting calls at once (a send to a client that does
    // not read returns), and the rest is done once settled (WhenSettled).
    void ApplySoon(const std::vector<CBridgeConfig>& bridges);
    void StopAllSoon(std::function<void()> then);
    // How many bridges run.
    std::size_t Count() const { return m_bridges.size(); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Bridge {
        CBridgeConfig config;
        std::unique_ptr<CZavhostDlg> dlg;
    };

    // Runs `action` (which may start and stop bridges) once no bridge about
    // to stop has a handler on the stack: at once, or a moment later. A
    // bridge's send to a slow client runs the loop inside its handler (the
    // only way a handler is left midway), and a signal handled there must not
    // destroy that bridge; the other bridges are not held up by it.
    void WhenSettled(std::function<void()> action);
    // The running bridges that `bridges` does not have as they are.
    std::vector<CZavhostDlg*> Unwanted(const std::vector<CBridgeConfig>& bridges) const;
    std::unique_ptr<CZavhostDlg> StartBridge(const CBridgeConfig& config);
    static void StopBridge(std::unique_ptr<CZavhostDlg> dlg);

    void RunSettledActions();
    // Ends the waiting calls of the bridges about to stop, again on every
    // look while their stop waits: a bridge may block anew meanwhile.
    void EndWaitingCalls();

    std::map<unsigned, Bridge> m_bridges;  // by TCP port
    std::vector<std::function<void()>> m_waitingActions;
    std::vector<CZavhostDlg*> m_stopping;  // bridges whose stop waits in m_waitingActions
    platform::LoopTimer m_settleRetry{[this] { RunSettledActions(); }};
};

// Two bridge descriptions that would run the same bridge.
bool SameBridge(const CBridgeConfig& a, const CBridgeConfig& b);
