// The platform's own event loop, without Qt.
//
// Descriptors: one epoll registration a descriptor, level-triggered, with the
// events of its enabled watches (a socket's read and write watch share it);
// a registration is added when the first watch of the descriptor is enabled
// and deleted when the last is disabled. Timers: a binary heap ordered by
// deadline (steady clock), equal deadlines in the order of their start; the
// nearest deadline bounds the wait, and with no timer the loop sleeps until a
// descriptor is ready. CallSoon: a ring of tasks, each turn running those
// queued before it began. A turn allocates nothing.
//
// A callback may destroy any watch or timer: the loop finds watches through
// their descriptor's registration at the moment of the call (never through
// the batch epoll gave), and a watch or timer destroyed during its own
// callback is freed when that callback returns.
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/event_loop.h"
#include "platform/core/event_pump.h"
#include "platform/core/thread_queue.h"

namespace platform {
namespace native {

using Clock = std::chrono::steady_clock;
class Loop;

}  // namespace native

struct DescriptorWatch::Impl {
    std::shared_ptr<native::Loop> loop;
    int fd;
    Direction direction;
    std::function<void()> onReady;
    bool enabled = false;
    int running = 0;        // its callbacks under way (a nested loop may call it again)
    bool orphaned = false;  // its owner went during a callback: freed when the last returns
};

struct LoopTimer::Impl {
    static constexpr std::size_t kNotQueued = SIZE_MAX;

    std::shared_ptr<native::Loop> loop;
    std::function<void()> onTimeout;
    native::Clock::time_point deadline{};
    native::Clock::duration interval{};
    bool singleShot = false;
    std::uint64_t order = 0;        // its (re)start's number: equal deadlines fire in start order
    std::size_t slot = kNotQueued;  // its place in the loop's heap
    int running = 0;
    bool orphaned = false;
};

namespace native {
namespace {

using Task = std::function<void()>;
constexpr int kEventsPerTurn = 64;

// Runs the callback of a watch or a timer; frees the item when its owner
// went during the call.
template <class Item>
void RunCallback(Item& item, Task Item::*callback) {
    ++item.running;
    (item.*callback)();
    if (--item.running == 0 && item.orphaned) delete &item;
}

// The work of CallSoon in order, each task numbered by its arrival.
class SoonQueue {
public:
    bool empty() const { return m_count == 0; }
    std::uint64_t arrived() const { return m_arrived; }
    // The arrival number of the oldest task waiting.
    std::uint64_t next() const { return m_arrived - m_count; }

    void Push(Task task) {
        if (m_count == m_ring.size()) Grow();
        m_ring[(m_head + m_count) % m_ring.size()] = std::move(task);
        ++m_count;
        ++m_arrived;
    }

    Task Pop() {
        Task task = std::move(m_ring[m_head]);
        m_ring[m_head] = nullptr;
        m_head = (m_head + 1) % m_ring.size();
        --m_count;
        return task;
    }

private:
    void Grow() {
        std::vector<Task> bigger(std::max<std::size_t>(16, m_ring.size() * 2));
        for (std::size_t i = 0; i < m_count; ++i) bigger[i] = std::move(m_ring[(m_head + i) % m_ring.size()]);
        m_ring.swap(bigger);
        m_head = 0;
    }

    std::vector<Task> m_ring;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    std::uint64_t m_arrived = 0;
};

}  // namespace

class Loop {
public:
    Loop() : m_epoll(epoll_create1(EPOLL_CLOEXEC)) {
        if (m_epoll < 0) std::fprintf(stderr, "event loop: no epoll instance: %s\n", std::strerror(errno));
    }
    ~Loop() {
        if (m_epoll >= 0) close(m_epoll);
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    bool ok() const { return m_epoll >= 0; }

    void Watch(DescriptorWatch::Impl& watch, bool enabled);
    void Schedule(LoopTimer::Impl& timer, Clock::time_point deadline);
    void Unschedule(LoopTimer::Impl& timer);
    void Soon(Task task) { m_soon.Push(std::move(task)); }

    // One turn, waiting up to `maxWaitMs` (negative: until something happens).
    void Turn(int maxWaitMs);
    int Run();
    void Quit(int code);

private:
    // The watches of one descriptor and the events registered for them.
    struct Registration {
        DescriptorWatch::Impl* read = nullptr;
        DescriptorWatch::Impl* write = nullptr;
        std::uint32_t events = 0;
    };

    void Register(int fd, Registration& registration);
    void Dispatch(const epoll_event& event);
    void Fire(int fd, DescriptorWatch::Direction direction);
    int WaitMs(int maxWaitMs) const;
    void RunSoon();
    void FireDueTimers();

    // The timer heap: the earliest (deadline, order) at the front.
    static bool Earlier(const LoopTimer::Impl* a, const LoopTimer::Impl* b) {
        return a->deadline != b->deadline ? a->deadline < b->deadline : a->order < b->order;
    }
    void Put(std::size_t slot, LoopTimer::Impl* timer) {
        m_timers[slot] = timer;
        timer->slot = slot;
    }
    void SiftUp(std::size_t slot);
    void SiftDown(std::size_t slot);

    int m_epoll;
    std::vector<Registration> m_registrations;  // by descriptor
    std::vector<LoopTimer::Impl*> m_timers;
    std::uint64_t m_timerStarts = 0;
    SoonQueue m_soon;
    int m_runs = 0;  // RunLoops under way (nested ones included)
    bool m_quit = false;
    int m_exitCode = 0;
};

void Loop::Watch(DescriptorWatch::Impl& watch, bool enabled) {
    watch.enabled = enabled;
    if (watch.fd < 0 || !ok()) return;
    if (static_cast<std::size_t>(watch.fd) >= m_registrations.size()) m_registrations.resize(watch.fd + 1);
    Registration& registration = m_registrations[watch.fd];
    DescriptorWatch::Impl*& slot =
        watch.direction == DescriptorWatch::Direction::Read ? registration.read : registration.write;
    if (enabled && slot && slot != &watch) registration.events = 0;  // registered anew for the new watch
    if (enabled)
        slot = &watch;
    else if (slot == &watch)
        slot = nullptr;
    Register(watch.fd, registration);
}

void Loop::Register(int fd, Registration& registration) {
    const std::uint32_t wanted = (registration.read ? EPOLLIN : 0u) | (registration.write ? EPOLLOUT : 0u);
    if (wanted == registration.events) return;
    epoll_event event{};
    event.events = wanted;
    event.data.fd = fd;
    int result = 0;
    if (wanted == 0) {
        // A descriptor closed meanwhile has left epoll by itself.
        result = epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, &event);
        if (result != 0 && (errno == ENOENT || errno == EBADF)) result = 0;
    } else if (registration.events == 0) {
        result = epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
        if (result != 0 && errno == EEXIST) result = epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event);
    } else {
        // Closed and opened again under the same number: registered anew.
        result = epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event);
        if (result != 0 && errno == ENOENT) result = epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
    }
    if (result != 0)
        std::fprintf(stderr, "event loop: descriptor %d cannot be watched: %s\n", fd, std::strerror(errno));
    registration.events = result == 0 ? wanted : 0;
}

void Loop::Dispatch(const epoll_event& event) {
    // As poll reports them to Qt's notifiers: a hang-up or an error wakes both directions.
    if (event.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) Fire(event.data.fd, DescriptorWatch::Direction::Read);
    if (event.events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) Fire(event.data.fd, DescriptorWatch::Direction::Write);
}

void Loop::Fire(int fd, DescriptorWatch::Direction direction) {
    // Looked up now: an earlier callback of this turn may have changed the watches.
    if (static_cast<std::size_t>(fd) >= m_registrations.size()) return;
    const Registration& registration = m_registrations[fd];
    DescriptorWatch::Impl* watch =
        direction == DescriptorWatch::Direction::Read ? registration.read : registration.write;
    if (watch) RunCallback(*watch, &DescriptorWatch::Impl::onReady);
}

void Loop::Schedule(LoopTimer::Impl& timer, Clock::time_point deadline) {
    timer.deadline = deadline;
    timer.order = ++m_timerStarts;
    if (timer.slot == LoopTimer::Impl::kNotQueued) {
        m_timers.push_back(&timer);
        timer.slot = m_timers.size() - 1;
    }
    SiftUp(timer.slot);
    SiftDown(timer.slot);
}

void Loop::Unschedule(LoopTimer::Impl& timer) {
    if (timer.slot == LoopTimer::Impl::kNotQueued) return;
    const std::size_t slot = timer.slot;
    timer.slot = LoopTimer::Impl::kNotQueued;
    LoopTimer::Impl* last = m_timers.back();
    m_timers.pop_back();
    if (slot == m_timers.size()) return;
    Put(slot, last);
    SiftUp(slot);
    SiftDown(last->slot);
}

void Loop::SiftUp(std::size_t slot) {
    LoopTimer::Impl* timer = m_timers[slot];
    while (slot > 0) {
        const std::size_t parent = (slot - 1) / 2;
        if (!Earlier(timer, m_timers[parent])) break;
        Put(slot, m_timers[parent]);
        slot = parent;
    }
    Put(slot, timer);
}

void Loop::SiftDown(std::size_t slot) {
    LoopTimer::Impl* timer = m_timers[slot];
    for (;;) {
        std::size_t child = 2 * slot + 1;
        if (child >= m_timers.size()) break;
        if (child + 1 < m_timers.size() && Earlier(m_timers[child + 1], m_timers[child])) ++child;
        if (!Earlier(m_timers[child], timer)) break;
        Put(slot, m_timers[child]);
        slot = child;
    }
    Put(slot, timer);
}

int Loop::WaitMs(int maxWaitMs) const {
    if (!m_soon.empty() || m_quit) return 0;
    if (m_timers.empty()) return maxWaitMs;
    // Rounded up: waking before the deadline would only wake again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_timers.front()->deadline - Clock::now()).count();
    const int untilTimer = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
    return maxWaitMs < 0 ? untilTimer : std::min(maxWaitMs, untilTimer);
}

void Loop::RunSoon() {
    // Tasks queued by these tasks wait for the next turn; a nested turn
    // inside one of them runs the rest of this batch first, in order.
    const std::uint64_t end = m_soon.arrived();
    while (!m_soon.empty() && m_soon.next() < end) m_soon.Pop()();
}

void Loop::FireDueTimers() {
    const Clock::time_point now = Clock::now();
    const std::uint64_t startsBefore = m_timerStarts;
    while (!m_timers.empty()) {
        LoopTimer::Impl& timer = *m_timers.front();
        // A timer (re)started by a callback of this pass waits for the next.
        if (timer.deadline > now || timer.order > startsBefore) return;
        if (timer.singleShot) {
            Unschedule(timer);
        } else {
            Clock::time_point next = timer.deadline + timer.interval;
            if (next < now) next = now + timer.interval;  // missed firings are dropped, not caught up
            Schedule(timer, next);
        }
        RunCallback(timer, &LoopTimer::Impl::onTimeout);
    }
}

void Loop::Turn(int maxWaitMs) {
    RunSoon();
    const int timeout = WaitMs(maxWaitMs);
    epoll_event events[kEventsPerTurn];
    int ready = 0;
    if (ok())
        ready = epoll_wait(m_epoll, events, kEventsPerTurn, timeout);  // -1 with EINTR: a signal came
    else
        poll(nullptr, 0, timeout);
    for (int i = 0; i < ready; ++i) Dispatch(events[i]);
    FireDueTimers();
}

int Loop::Run() {
    ++m_runs;
    while (!m_quit) Turn(-1);
    if (--m_runs == 0) m_quit = false;
    return m_exitCode;
}

void Loop::Quit(int code) {
    if (m_runs == 0) return;
    m_exitCode = code;
    m_quit = true;
}

namespace {

// The calling thread's loop, and the watch through which it runs the tasks
// other threads send or post to the thread.
struct ThreadLoop {
    std::shared_ptr<Loop> loop;
    std::unique_ptr<DescriptorWatch> queueWatch;
};

thread_local ThreadLoop t_loop;

const std::shared_ptr<Loop>& ThisThreadLoop() {
    if (t_loop.loop) return t_loop.loop;
    t_loop.loop = std::make_shared<Loop>();
    // The watch keeps the queue, and with it the descriptor, while it exists.
    ThreadQueuePtr queue = CurrentThreadQueue();
    t_loop.queueWatch =
        std::make_unique<DescriptorWatch>(WakeDescriptor(queue), DescriptorWatch::Direction::Read, [queue] {
            ClearWake();
            RunAllTasks();
        });
    t_loop.queueWatch->SetEnabled(true);
    t_loop.loop->Soon([] { RunAllTasks(); });  // work that arrived before the loop
    return t_loop.loop;
}

}  // namespace
}  // namespace native

bool LoopOnThisThread() { return native::t_loop.loop != nullptr; }

bool StartLoopOnThisThread() { return native::ThisThreadLoop()->ok(); }

// The loop runs its thread's tasks from its start.
void AttachToEventLoop() {}

int RunLoop() { return native::ThisThreadLoop()->Run(); }

void QuitLoop(int code) {
    if (LoopOnThisThread()) native::t_loop.loop->Quit(code);
}

void ProcessLoopEvents(int maxWaitMs) { native::ThisThreadLoop()->Turn(maxWaitMs < 0 ? 0 : maxWaitMs); }

void CallSoon(std::function<void()> task) { native::ThisThreadLoop()->Soon(std::move(task)); }

DescriptorWatch::DescriptorWatch(int fd, Direction direction, std::function<void()> onReady)
    : m_impl(new Impl{native::ThisThreadLoop(), fd, direction, std::move(onReady)}) {}

DescriptorWatch::~DescriptorWatch() {
    SetEnabled(false);
    if (m_impl->running == 0) return;
    m_impl->orphaned = true;
    (void)m_impl.release();  // freed when its callback returns
}

void DescriptorWatch::SetEnabled(bool enabled) {
    if (m_impl->enabled != enabled) m_impl->loop->Watch(*m_impl, enabled);
}

bool DescriptorWatch::IsEnabled() const { return m_impl->enabled; }

LoopTimer::LoopTimer(std::function<void()> onTimeout)
    : m_impl(new Impl{native::ThisThreadLoop(), std::move(onTimeout)}) {}

LoopTimer::~LoopTimer() {
    Stop();
    if (m_impl->running == 0) return;
    m_impl->orphaned = true;
    (void)m_impl.release();  // freed when its callback returns
}

void LoopTimer::Start(int intervalMs, bool singleShot) {
    m_impl->interval = std::chrono::milliseconds(intervalMs < 0 ? 0 : intervalMs);
    m_impl->singleShot = singleShot;
    m_impl->loop->Schedule(*m_impl, native::Clock::now() + m_impl->interval);
}

void LoopTimer::Stop() { m_impl->loop->Unschedule(*m_impl); }

bool LoopTimer::IsActive() const { return m_impl->slot != Impl::kNotQueued; }

}  // namespace platform
