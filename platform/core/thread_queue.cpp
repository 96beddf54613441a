#include "platform/core/thread_queue.h"

#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

namespace platform {

namespace {

// Sleeps while `word` still holds `seen` (or until a wake-up).
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<std::uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

}  // namespace

class ThreadQueue {
public:
    ThreadQueue() : m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~ThreadQueue() {
        if (m_wakeFd >= 0) close(m_wakeFd);
    }

    struct Sent {
        const std::function<void()>* task;
        ThreadQueuePtr sender;  // notified on completion; kept alive until it has been
        std::atomic<bool> done{false};
        bool ok = false;  // written before `done`
    };

    // Sender side. Runs on the sending thread; waits on its own queue.
    bool Send(const ThreadQueuePtr& sender, const std::function<void()>& task) {
        ThreadQueue& self = *sender;
        Sent item{&task, sender};
        {
            std::lock_guard lock(m_lock);
            if (m_closed) return false;
            m_sent.push_back(&item);
        }
        Wake();
        for (;;) {
            self.m_waiters.fetch_add(1);
            const std::uint32_t seen = self.m_changes.load();
            const bool done = item.done.load();
            const bool sentHere = !done && self.HasSent();
            if (!done && !sentHere) FutexWait(self.m_changes, seen);
            self.m_waiters.fetch_sub(1);
            if (done) return item.ok;
            if (sentHere) self.RunSent();
        }
    }

    bool Post(std::function<void()> task) {
        {
            std::lock_guard lock(m_lock);
            if (m_closed) return false;
            m_posted.push_back(std::move(task));
        }
        Wake();
        return true;
    }

    int RunSent() {
        int ran = 0;
        for (;;) {
            Sent* item;
            {
                std::lock_guard lock(m_lock);
                if (m_sent.empty()) return ran;
                item = m_sent.front();
                m_sent.pop_front();
            }
            (*item->task)();
            Complete(*item, true);
            ++ran;
        }
    }

    // The owning thread runs what is sent to it until `done` holds, sleeping
    // on its change word in between (a task sent or posted to it, or
    // WakeThread, moves the word on).
    void RunSentUntil(const std::function<bool()>& done) {
        for (;;) {
            m_waiters.fetch_add(1);
            const std::uint32_t seen = m_changes.load();
            const bool finished = done();
            if (!finished && !HasSent()) FutexWait(m_changes, seen);
            m_waiters.fetch_sub(1);
            RunSent();
            if (finished) return;
        }
    }

    // Wakes the owning thread if it sleeps in RunSentUntil or in a Send.
    void Nudge() { Changed(); }

    int RunPosted() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(m_lock);
            batch.swap(m_posted);
        }
        for (auto& task : batch) task();
        return static_cast<int>(batch.size());
    }

    // The owning thread ends: fail waiting senders, drop posts.
    void Close() {
        std::deque<Sent*> sent;
        {
            std::lock_guard lock(m_lock);
            m_closed = true;
            sent.swap(m_sent);
            m_posted.clear();
        }
        for (Sent* item : sent) Complete(*item, false);
    }

    int WakeFd() const { return m_wakeFd; }
    void ClearWake() {
        // One read takes the whole count of an eventfd.
        std::uint64_t n;
        [[maybe_unused]] const ssize_t ignored = read(m_wakeFd, &n, sizeof n);
    }

private:
    static void Complete(Sent& item, bool ok) {
        // The sender may return (and its item go) as soon as `done` is set:
        // its queue is kept here for the notification.
        const ThreadQueuePtr sender = item.sender;
        item.ok = ok;
        item.done.store(true);
        sender->Changed();
    }

    bool HasSent() {
        std::lock_guard lock(m_lock);
        return !m_sent.empty();
    }

    // Wakes this queue's thread if it waits in Send. The counter moves on
    // every change, so a sender that looked before it cannot sleep through it;
    // the system is called only when a sender is waiting.
    void Changed() {
        m_changes.fetch_add(1);
        if (m_waiters.load() > 0) FutexWake(m_changes);
    }

    void Wake() {
        Changed();  // a sender waiting in Send() on this thread runs the task meanwhile
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(m_wakeFd, &one, sizeof one);
    }

    std::mutex m_lock;
    // Moves on when a task sent from this thread is done or one is sent to it;
    // the word a waiting sender sleeps on.
    std::atomic<std::uint32_t> m_changes{0};
    std::atomic<int> m_waiters{0};
    std::deque<Sent*> m_sent;
    std::deque<std::function<void()>> m_posted;
    bool m_closed = false;
    int m_wakeFd;
};

namespace {

struct ThreadQueueHolder {
    ThreadQueuePtr queue = std::make_shared<ThreadQueue>();
    ~ThreadQueueHolder() { queue->Close(); }
};

thread_local ThreadQueueHolder t_holder;

std::mutex g_uiLock;
ThreadQueuePtr g_uiQueue;

}  // namespace

ThreadQueuePtr CurrentThreadQueue() { return t_holder.queue; }

bool SendToThread(const ThreadQueuePtr& queue, const std::function<void()>& task) {
    if (!queue) return false;
    if (queue == t_holder.queue) {
        task();
        return true;
    }
    return queue->Send(t_holder.queue, task);
}

bool PostToThread(const ThreadQueuePtr& queue, std::function<void()> task) {
    return queue && queue->Post(std::move(task));
}

int RunSentTasks() { return t_holder.queue->RunSent(); }

int RunAllTasks() {
    int ran = t_holder.queue->RunSent();
    ran += t_holder.queue->RunPosted();
    return ran;
}

void RunSentTasksUntil(const std::function<bool()>& done) { t_holder.queue->RunSentUntil(done); }

void WakeThread(const ThreadQueuePtr& queue) {
    if (queue) queue->Nudge();
}

int WakeDescriptor(const ThreadQueuePtr& queue) { return queue->WakeFd(); }
void ClearWake() { t_holder.queue->ClearWake(); }

void MarkUiThread() {
    std::lock_guard lock(g_uiLock);
    if (!g_uiQueue) g_uiQueue = t_holder.queue;
}

ThreadQueuePtr UiThreadQueue() {
    std::lock_guard lock(g_uiLock);
    return g_uiQueue;
}

bool OnUiThread() {
    std::lock_guard lock(g_uiLock);
    return g_uiQueue && g_uiQueue == t_holder.queue;
}

}  // namespace platform
