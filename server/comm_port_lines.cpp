// CCommPort's live line control: settings, flow control, modem lines, break
// and purges on the open port, from the owner's thread while the watcher runs.
// Every call takes m_sync, as the watcher's reads and writes do, so it never
// runs in the middle of one of them, and none of them reopens or purges more
// than it says.
#include <mutex>

#include "platform/core/last_error.h"
#include "server/comm_port.h"

namespace {

bool PortThere(HANDLE port) { return port && port != INVALID_HANDLE_VALUE; }

}  // namespace

CCommPort::LineSettings CCommPort::CurrentLineSettings() const {
    LineSettings settings;
    settings.baudRate = m_portState.BaudRate;
    settings.dataBits = m_portState.ByteSize;
    settings.parity = m_portState.Parity;
    settings.stopBits = m_portState.StopBits;
    return settings;
}

BOOL CCommPort::SetLineSettings(const LineSettings& settings) {
    DCB wanted = m_portState;
    wanted.BaudRate = settings.baudRate;
    wanted.ByteSize = settings.dataBits;
    wanted.Parity = settings.parity;
    wanted.fParity = settings.parity != NOPARITY ? 1 : 0;
    wanted.StopBits = settings.stopBits;
    return ApplyPortState(wanted);
}

CCommPort::FlowControl CCommPort::CurrentFlowControl() const {
    if (m_portState.fOutxCtsFlow || m_portState.fRtsControl == RTS_CONTROL_HANDSHAKE) return FlowControl::RtsCts;
    if (m_portState.fOutX || m_portState.fInX) return FlowControl::XonXoff;
    return FlowControl::None;
}

BOOL CCommPort::SetFlowControl(FlowControl flow) {
    DCB wanted = m_portState;
    const bool handshake = flow == FlowControl::RtsCts;
    const bool software = flow == FlowControl::XonXoff;
    wanted.fOutxCtsFlow = handshake ? 1 : 0;
    // Leaving the handshake, RTS stays raised, as the port opened it.
    if (handshake) {
        wanted.fRtsControl = RTS_CONTROL_HANDSHAKE;
    } else if (wanted.fRtsControl == RTS_CONTROL_HANDSHAKE) {
        wanted.fRtsControl = RTS_CONTROL_ENABLE;
    }
    wanted.fOutX = software ? 1 : 0;
    wanted.fInX = software ? 1 : 0;
    return ApplyPortState(wanted);
}

BOOL CCommPort::ApplyPortState(DCB& wanted) {
    EnterCriticalSection(&m_sync);
    const BOOL applied = PortThere(m_hPort) && SetCommState(m_hPort, &wanted);
    LeaveCriticalSection(&m_sync);
    if (applied) m_portState = wanted;
    return applied;
}

BOOL CCommPort::EscapeFunction(DWORD function) {
    EnterCriticalSection(&m_sync);
    const BOOL done = PortThere(m_hPort) && EscapeCommFunction(m_hPort, function);
    LeaveCriticalSection(&m_sync);
    if (!done) return FALSE;
    switch (function) {
    case SETDTR: m_portState.fDtrControl = DTR_CONTROL_ENABLE; break;
    case CLRDTR: m_portState.fDtrControl = DTR_CONTROL_DISABLE; break;
    case SETRTS: m_portState.fRtsControl = RTS_CONTROL_ENABLE; break;
    case CLRRTS: m_portState.fRtsControl = RTS_CONTROL_DISABLE; break;
    case SETBREAK: m_bBreakOn = true; break;
    case CLRBREAK: m_bBreakOn = false; break;
    default: break;
    }
    return TRUE;
}

bool CCommPort::DtrOn() const { return m_portState.fDtrControl == DTR_CONTROL_ENABLE; }

bool CCommPort::RtsOn() const { return m_portState.fRtsControl != RTS_CONTROL_DISABLE; }

BOOL CCommPort::ModemStatus(DWORD* status) {
    EnterCriticalSection(&m_sync);
    const BOOL read = PortThere(m_hPort) && GetCommModemStatus(m_hPort, status);
    LeaveCriticalSection(&m_sync);
    return read;
}

void CCommPort::PurgeInput() {
    // The watcher reads only under m_sync: no read of it is pending here.
    EnterCriticalSection(&m_sync);
    if (PortThere(m_hPort)) PurgeComm(m_hPort, PURGE_RXCLEAR);
    LeaveCriticalSection(&m_sync);
}

void CCommPort::PurgeOutput() {
    DropQueuedText();
    {
        // An idle writer keeps no rest of its buffer to write; a pending
        // write is ended below, and its end counts the rest as done.
        std::lock_guard lock(m_queueLock);
        if (m_writeState == WriteState::Idle) m_nWriteDone = m_nWriteLength;
    }
    EnterCriticalSection(&m_sync);
    if (PortThere(m_hPort)) PurgeComm(m_hPort, PURGE_TXABORT | PURGE_TXCLEAR);
    LeaveCriticalSection(&m_sync);
}

BOOL CCommPort::RestoreOpenSettings() {
    if (m_bBreakOn) EscapeFunction(CLRBREAK);
    DCB opened = m_openState;
    return ApplyPortState(opened);
}

CCommPort::LineState CCommPort::CurrentLineState() const {
    return LineState{CurrentLineSettings(), CurrentFlowControl(), DtrOn(), RtsOn()};
}

void CCommPort::ApplyLineState(const LineState& state) {
    SetLineSettings(state.settings);
    SetFlowControl(state.flow);
    EscapeFunction(state.dtr ? SETDTR : CLRDTR);
    if (state.flow != FlowControl::RtsCts) EscapeFunction(state.rts ? SETRTS : CLRRTS);
}
