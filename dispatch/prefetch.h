// Decoding the pictures next to the one on screen before they are asked for,
// on one worker thread. The caller names the picture it wants now and its
// neighbours after every flip; whatever is no longer named is dropped:
// queued decodes never start (a held key skips the pictures passed over) and
// kept pictures are released, so at most the wanted picture and two
// neighbours are held here. A decode already running cannot be stopped
// inside the codec; its result is thrown away when nobody wants it.
#pragma once

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "dispatch/view_picture.h"

namespace quorvel {

class NeighbourPrefetch {
 public:
  // Runs on the worker thread: turns a key (a path, a record) into a picture.
  using Decoder = std::function<ViewPicture(const QString& key)>;
  // Runs on the worker thread after a wanted picture was stored; the caller
  // typically posts it to its own thread and then calls take().
  using Ready = std::function<void(const QString& key)>;

  explicit NeighbourPrefetch(Decoder decoder, Ready ready = {});
  // Queued decodes are dropped; a running one is waited for.
  ~NeighbourPrefetch();
  NeighbourPrefetch(const NeighbourPrefetch&) = delete;
  NeighbourPrefetch& operator=(const NeighbourPrefetch&) = delete;

  static constexpr int kMaxNeighbours = 2;

  // `target` is decoded first, then the neighbours in the order given (the
  // direction of travel first); at most kMaxNeighbours are used. The picture
  // being left, when given, is kept as a neighbour if it is one, so flipping
  // back needs no decode.
  void want(const QString& target, const QStringList& neighbours,
            std::optional<std::pair<QString, ViewPicture>> leaving = std::nullopt);
  // The decoded picture for `key`, handed over (it is no longer kept here).
  std::optional<ViewPicture> take(const QString& key);
  bool ready(const QString& key) const;
  // Pictures held (decoded, not yet taken).
  int held() const;
  // Blocks until nothing is queued or running.
  void wait_idle();
  // Keys in the order their decodes started, since construction.
  std::vector<QString> started() const;

 private:
  void run();
  bool wanted_locked(const QString& key) const;

  Decoder decoder_;
  Ready ready_;
  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  QString target_;
  QStringList neighbours_;
  std::deque<QString> queue_;
  std::map<QString, ViewPicture> held_;
  std::optional<QString> running_;
  std::vector<QString> started_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace quorvel
