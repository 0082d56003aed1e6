/*
 * Runs one worker thread that decodes the queued keys in order and keeps the results in held_
 * until take() moves them out. want() replaces target, neighbours and queue in one locked step and
 * wakes the worker through work_. run() decodes with the mutex released, so it checks afterwards
 * whether the key is still wanted. mutex_ guards all the changing state, and idle_ wakes
 * wait_idle() once the queue is empty and running_ is reset.
 */
#include "dispatch/prefetch.h"

namespace quorvel {

// worker_ is declared last in the class, so the mutex, conditions and containers that run() uses
// exist before the thread starts.
NeighbourPrefetch::NeighbourPrefetch(Decoder decoder, Ready ready)
    : decoder_(std::move(decoder)), ready_(std::move(ready)), worker_([this] { run(); }) {}

NeighbourPrefetch::~NeighbourPrefetch() {
  {
    // Setting the flag under the lock keeps the worker from missing the wake-up between testing
    // its condition and going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  work_.notify_all();
  worker_.join();
}

bool NeighbourPrefetch::wanted_locked(const QString& key) const {
  return !key.isEmpty() && (key == target_ || neighbours_.contains(key));
}

void NeighbourPrefetch::want(const QString& target, const QStringList& neighbours,
                             std::optional<std::pair<QString, ViewPicture>> leaving) {
  std::vector<ViewPicture> released;  // freed outside the lock
  {
    std::lock_guard lock(mutex_);
    target_ = target;
    neighbours_.clear();
    for (const QString& n : neighbours)
      if (!n.isEmpty() && n != target && !neighbours_.contains(n) && neighbours_.size() < kMaxNeighbours)
        neighbours_.append(n);
    for (auto it = held_.begin(); it != held_.end();) {
      if (wanted_locked(it->first)) {
        ++it;
      } else {
        released.push_back(std::move(it->second));
        it = held_.erase(it);
      }
    }
    if (leaving && leaving->second.ok() && wanted_locked(leaving->first) && !held_.count(leaving->first))
      held_.emplace(leaving->first, std::move(leaving->second));
    queue_.clear();
    QStringList order;
    if (!target.isEmpty()) order.append(target);
    order.append(neighbours_);
    // The key being decoded is not queued a second time: with B held, C running and A new, only A
    // is queued.
    for (const QString& key : order)
      if (!held_.count(key) && running_ != key) queue_.push_back(key);
  }
  work_.notify_all();
}

std::optional<ViewPicture> NeighbourPrefetch::take(const QString& key) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(key);
  if (it == held_.end()) return std::nullopt;
  ViewPicture picture = std::move(it->second);
  held_.erase(it);
  return picture;
}

bool NeighbourPrefetch::ready(const QString& key) const {
  std::lock_guard lock(mutex_);
  return held_.count(key) != 0;
}

int NeighbourPrefetch::held() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(held_.size());
}

void NeighbourPrefetch::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !running_; });
}

std::vector<QString> NeighbourPrefetch::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void NeighbourPrefetch::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    const QString key = queue_.front();
    queue_.pop_front();
    running_ = key;
    started_.push_back(key);
    lock.unlock();
    ViewPicture picture = decoder_(key);
    lock.lock();
    const bool keep = !stopping_ && wanted_locked(key) && !held_.count(key);
    if (keep) held_.emplace(key, std::move(picture));
    // The announcement goes out before the worker counts as idle, so whoever
    // waits for idleness finds it already posted.
    lock.unlock();
    // Called unlocked because the callback may call take(), which locks the same non-recursive
    // mutex. It must not call wait_idle(): running_ is still set, so the worker would wait for
    // itself.
    if (keep && ready_) ready_(key);
    // An unwanted image-sized result is freed without the lock held.
    picture = ViewPicture();
    lock.lock();
    running_.reset();
    if (queue_.empty()) idle_.notify_all();
  }
  running_.reset();
  idle_.notify_all();
}

}  // namespace quorvel
