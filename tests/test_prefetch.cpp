// The viewer's decoding ahead: which decodes run, in which order, what is
// kept, and that a picture for the screen keeps its grey bytes and its ppi.
#include <gtest/gtest.h>

#include <QImage>
#include <condition_variable>
#include <mutex>
#include <set>

#include "dispatch/prefetch.h"
#include "dispatch/view_picture.h"
#include "imaging/file_io.h"
#include "imaging/wsq/wsq.h"
#include "support/test_support.h"

namespace {

using quorvel::NeighbourPrefetch;
using quorvel::ViewPicture;

// A decoder whose decode of one chosen key waits until the test opens the
// gate, so the test can act while that decode runs.
class GatedDecoder {
 public:
  explicit GatedDecoder(QString gated) : gated_(std::move(gated)) {}
  ViewPicture operator()(const QString& key) {
    std::unique_lock lock(mutex_);
    if (key == gated_) {
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    }
    ViewPicture p;
    p.image = QImage(4, 3, QImage::Format_Grayscale8);
    p.image.fill(key.isEmpty() ? 0 : key.at(0).unicode() & 0xff);
    p.result = 1;
    return p;
  }
  void wait_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  QString gated_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

std::vector<QString> keys(std::initializer_list<const char*> list) {
  std::vector<QString> out;
  for (const char* k : list) out.emplace_back(QString::fromLatin1(k));
  return out;
}

TEST(NeighbourPrefetch, DecodesTargetThenNeighboursAndKeepsOnlyWhatIsWanted) {
  GatedDecoder decoder{QString()};
  NeighbourPrefetch prefetch([&decoder](const QString& k) { return decoder(k); });
  prefetch.want("b", {"c", "a"});
  prefetch.wait_idle();
  EXPECT_EQ(prefetch.started(), keys({"b", "c", "a"}));
  auto shown = prefetch.take("b");
  ASSERT_TRUE(shown && shown->ok());
  EXPECT_EQ(shown->image.constScanLine(0)[0], 'b');
  EXPECT_FALSE(prefetch.take("b"));
  EXPECT_EQ(prefetch.held(), 2);

  // A flip to c: a is no longer a neighbour and is released, b comes back
  // from the screen without a decode, only d is new.
  prefetch.want("c", {"d", "b"}, std::make_pair(QString("b"), std::move(*shown)));
  prefetch.wait_idle();
  EXPECT_EQ(prefetch.started(), keys({"b", "c", "a", "d"}));
  EXPECT_FALSE(prefetch.ready("a"));
  ASSERT_TRUE(prefetch.take("c"));
  EXPECT_TRUE(prefetch.ready("b"));
  EXPECT_TRUE(prefetch.ready("d"));
  EXPECT_EQ(prefetch.held(), NeighbourPrefetch::kMaxNeighbours);

  // More neighbours than allowed: the first two only.
  prefetch.want("x", {"y", "z", "w"});
  prefetch.wait_idle();
  EXPECT_FALSE(prefetch.ready("w"));
  EXPECT_LE(prefetch.held(), 3);
}

// Each row: while the decode of the first target runs, the user moves on
// (fast presses, or back the other way); then only the picture finally
// reached and its neighbours are decoded.
struct SkipCase {
  const char* what;
  std::vector<std::pair<QString, QStringList>> moves;
  std::vector<QString> expected_started;
  std::vector<QString> expected_held;
};

class PrefetchSkips : public ::testing::TestWithParam<SkipCase> {};

TEST_P(PrefetchSkips, OnlyThePictureReachedIsDecoded) {
  const SkipCase& c = GetParam();
  GatedDecoder decoder{c.moves.front().first};
  std::mutex ready_mutex;
  std::set<QString> announced;
  NeighbourPrefetch prefetch([&decoder](const QString& k) { return decoder(k); },
                             [&](const QString& k) {
                               std::lock_guard lock(ready_mutex);
                               announced.insert(k);
                             });
  prefetch.want(c.moves.front().first, c.moves.front().second);
  decoder.wait_entered();
  for (size_t i = 1; i < c.moves.size(); ++i) prefetch.want(c.moves[i].first, c.moves[i].second);
  decoder.open();
  prefetch.wait_idle();
  EXPECT_EQ(prefetch.started(), c.expected_started) << c.what;
  std::vector<QString> held;
  for (const char* k : {"a", "b", "c", "d", "e", "f", "g"})
    if (prefetch.ready(k)) held.emplace_back(QString::fromLatin1(k));
  EXPECT_EQ(held, c.expected_held) << c.what;
  std::lock_guard lock(ready_mutex);
  EXPECT_EQ(announced.count(c.moves.front().first), 0u) << c.what << ": a dropped result was announced";
}

INSTANTIATE_TEST_SUITE_P(
    Moves, PrefetchSkips,
    ::testing::Values(
        // Right held from b: c, d, e passed over while b decodes; f reached.
        SkipCase{"held key", {{"b", {"c", "a"}}, {"c", {"d", "b"}}, {"d", {"e", "c"}}, {"e", {"f", "d"}}, {"f", {"g", "e"}}},
                 keys({"b", "f", "g", "e"}), keys({"e", "f", "g"})},
        // Right to c, then back to a: c's right neighbour d is never decoded.
        SkipCase{"reversed", {{"c", {"d", "b"}}, {"b", {"a", "c"}}, {"a", {"g", "b"}}},
                 keys({"c", "a", "g", "b"}), keys({"a", "b", "g"})}),
    [](const auto& info) { return info.index == 0 ? std::string("held_key") : std::string("reversed"); });

// A picture for the screen: WSQ decodes straight to one grey byte per pixel
// and brings its ppi and comment; a grey PNG stays grey, a colour one does not.
TEST(ViewPicture, KeepsGreyBytesAndTheFilesScale) {
  testsupport::TempDir dir;
  const int w = 97, h = 61;
  std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grey[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(60 + (x * 3 + y * 5) % 120);
  std::vector<uint8_t> stream;
  ASSERT_EQ(wsq::wsq_encode_1(stream, 2.25f, grey.data(), w, h, 8, 1000, "desk 4"), 0);
  const std::string wsq_path = dir.file("scan.wsq");
  testsupport::write_file(wsq_path, stream);

  const ViewPicture wsq = quorvel::decode_view_picture(QString::fromStdString(wsq_path));
  ASSERT_TRUE(wsq.ok()) << wsq.error.toStdString();
  EXPECT_EQ(wsq.image.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(wsq.image.size(), QSize(w, h));
  EXPECT_EQ(wsq.ppi, 1000);
  ASSERT_TRUE(wsq.wsq_comment.has_value());
  EXPECT_EQ(*wsq.wsq_comment, QString("desk 4"));
  EXPECT_EQ(wsq.wsq_software, wsq::wsq_software_number());

  QImage grey_png(40, 30, QImage::Format_Grayscale8);
  grey_png.fill(77);
  grey_png.setDotsPerMeterX(19685);  // 500 ppi
  grey_png.setDotsPerMeterY(19685);
  const QString grey_path = QString::fromStdString(dir.file("g.png"));
  ASSERT_TRUE(grey_png.save(grey_path));
  const ViewPicture g = quorvel::decode_view_picture(grey_path);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g.image.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(g.image.pixelColor(5, 5).red(), 77);
  EXPECT_EQ(g.ppi, 500);

  QImage colour(40, 30, QImage::Format_RGB888);
  colour.fill(QColor(10, 200, 30));
  colour.setDotsPerMeterX(39370);  // 1000 ppi
  colour.setDotsPerMeterY(39370);
  const QString colour_path = QString::fromStdString(dir.file("c.png"));
  ASSERT_TRUE(colour.save(colour_path));
  const ViewPicture c = quorvel::decode_view_picture(colour_path);
  ASSERT_TRUE(c.ok());
  EXPECT_NE(c.image.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(c.ppi, 1000);

  const ViewPicture missing = quorvel::decode_view_picture(QString::fromStdString(dir.file("none.wsq")));
  EXPECT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error.isEmpty());
}

}  // namespace
