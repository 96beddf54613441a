#include "platform/core/thread_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace platform {

class ThreadQueue {
public:
    ThreadQueue() : m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~ThreadQueue() {
        if (m_wakeFd >= 0) close(m_wakeFd);
    }

    struct Sent {
        const std::function<void()>* task;
        ThreadQueuePtr sender;  // notified on completion; kept alive until it has been
        bool done = false;
        bool ok = false;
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
        std::unique_lock lock(self.m_lock);
        while (!item.done) {
            if (!self.m_sent.empty()) {
                lock.unlock();
                self.RunSent();
                lock.lock();
                continue;
            }
            self.m_changed.wait(lock);
        }
        return item.ok;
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
        // its queue is kept here for the notification. That is given after
        // the lock is left, so the woken sender does not at once wait for it.
        const ThreadQueuePtr sender = item.sender;
        {
            std::lock_guard lock(sender->m_lock);
            item.ok = ok;
            item.done = true;
        }
        sender->m_changed.notify_all();
    }

    void Wake() {
        {
            // A sender waiting in Send() on this thread wakes through the condition.
            std::lock_guard lock(m_lock);
            m_changed.notify_all();
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(m_wakeFd, &one, sizeof one);
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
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
