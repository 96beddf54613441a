// Work handed from one thread to another: the mechanism under SendMessage and
// under everything that must run on the user-interface thread.
//
// Each thread that receives work has a queue. A *sent* task runs on the
// receiving thread while the sender waits for it (the sender meanwhile runs
// tasks sent to its own thread, so two threads that send to each other do not
// deadlock). A *posted* task runs later and nobody waits for it.
//
// The receiving thread runs its tasks:
//  - from its event loop (event_pump.h; the loop watches the queue's wake-up descriptor);
//  - sent tasks only, in RunSentTasks (what PeekMessage does while a thread polls).
// When a thread ends, the sends still waiting on it fail and its posts are dropped.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class ThreadQueue;
using ThreadQueuePtr = std::shared_ptr<ThreadQueue>;

// The calling thread's queue, made on first use.
ThreadQueuePtr CurrentThreadQueue();

// Runs `task` on the queue's thread and waits until it has run; runs it at once
// when that is the calling thread. False when the thread no longer takes work.
bool SendToThread(const ThreadQueuePtr& queue, const std::function<void()>& task);

// Queues `task` to run on the queue's thread; returns at once.
bool PostToThread(const ThreadQueuePtr& queue, std::function<void()> task);

// Runs the tasks sent to the calling thread (not the posted ones). Returns how many ran.
int RunSentTasks();
// Runs the tasks sent and posted to the calling thread. Returns how many ran.
int RunAllTasks();
// Runs the tasks sent to the calling thread until `done` holds, and sleeps
// while neither holds: a task sent or posted to the thread, or WakeThread,
// wakes it to look again. For a thread that waits for another thread which
// may be waiting for it in a send.
void RunSentTasksUntil(const std::function<bool()>& done);
// Wakes the queue's thread if it sleeps in RunSentTasksUntil (or in a send),
// so that it looks at its condition again.
void WakeThread(const ThreadQueuePtr& queue);

// The descriptor that becomes readable when work arrives for `queue`; an event
// loop watches it and calls RunAllTasks on the queue's thread.
int WakeDescriptor(const ThreadQueuePtr& queue);
// Reads away pending wake-ups of the calling thread's queue.
void ClearWake();

// The user-interface thread: where the application's windows live and where
// boxes asked for by other threads are shown. Set by the first window made,
// or explicitly by the application's entry.
void MarkUiThread();
ThreadQueuePtr UiThreadQueue();  // null before MarkUiThread
bool OnUiThread();

}  // namespace platform
