// The viewer's open path on the large synthetic fingerprints: decoding into
// the display bitmap, the whole OpenFile (status text and view included), and
// painting the visible part of a fitted and of a zoomed view.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>

#include "dispatch/image_dispatch.h"
#include "app/image_view.h"
#include "app/quorvel_main_form.h"
#include "bench_fixtures.h"

namespace {

QString Fixture(int index) { return QString::fromStdString(benchfix::fixture_path(benchfix::kFingerprints[index])); }

void BM_DecodeToBitmap(benchmark::State& state) {
  const QString path = Fixture(static_cast<int>(state.range(0)));
  QImage image;
  for (auto _ : state) {
    quorvel::LoadedImage loaded = quorvel::load_image(path);
    if (!loaded.ok()) {
      state.SkipWithError("fixture missing");
      return;
    }
    image = std::move(loaded.image);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{image.width()} * image.height());
  state.SetLabel(benchfix::kFingerprints[state.range(0)]);
}
BENCHMARK(BM_DecodeToBitmap)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// One window for every run: its settings live in a throw-away data home.
TQuorvelMainForm& Form() {
  static QTemporaryDir home;
  static bool once = (qputenv("XDG_DATA_HOME", home.path().toUtf8()), true);
  (void)once;
  static TQuorvelMainForm form({});
  static bool shown = (form.show(), true);
  (void)shown;
  return form;
}

void BM_OpenFile(benchmark::State& state) {
  const QString path = Fixture(static_cast<int>(state.range(0)));
  TQuorvelMainForm& form = Form();
  for (auto _ : state) {
    form.OpenFile(path);
    if (form.ImageWidth == 0) {
      state.SkipWithError("fixture missing");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t{form.ImageWidth} * form.ImageHeight);
  state.SetLabel(benchfix::kFingerprints[state.range(0)]);
}
BENCHMARK(BM_OpenFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Painting what a 600 x 500 viewport shows: the fitted picture, then the
// top-left corner of the picture zoomed to the 4083-pixel limit.
void BM_PaintView(benchmark::State& state) {
  TQuorvelMainForm& form = Form();
  form.OpenFile(Fixture(2));
  if (form.ImageWidth == 0) {
    state.SkipWithError("fixture missing");
    return;
  }
  const bool zoomed = state.range(0) == 1;
  form.OutputImage->resize(zoomed ? QSize(4083, 2551) : QSize(600, 375));
  QImage target(600, 500, QImage::Format_RGB32);
  for (auto _ : state) {
    form.OutputImage->render(&target, QPoint(), QRegion(0, 0, 600, 500));
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetLabel(zoomed ? "zoomed to 4083 wide" : "fitted");
}
BENCHMARK(BM_PaintView)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Quits the application once the picture control has painted a picture.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(TImageControl* control) : control_(control) {}
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == control_ && event->type() == QEvent::Paint && control_->HasPicture() && !painted) {
      painted = true;
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return false;
  }

 private:
  TImageControl* control_;
};

// What a user meets on a fresh start with a file on the command line: the
// window built as the viewer's main() builds it, the file opened, and the
// first paint of the picture. Exit status 0 only when the picture was painted.
int ColdOpen(int argc, char** argv, const char* file) {
  QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
  QCoreApplication::setOrganizationName(QStringLiteral("Brantel"));
  QApplication app(argc, argv);
  // Also ends a message box about a file that cannot be opened.
  QTimer::singleShot(60000, &app, &QCoreApplication::quit);
  TQuorvelMainForm form({QString::fromLocal8Bit(file)});
  FirstPaint watch(form.OutputImage);
  form.OutputImage->installEventFilter(&watch);
  form.show();
  app.exec();
  return watch.painted ? 0 : 1;
}

// The same in a fresh process per iteration (process start, window, decode,
// first paint), as bench/compare.sh times it against the converter.
void BM_ColdOpen(benchmark::State& state) {
  const QString path = Fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--cold-open", path});
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
      state.SkipWithError("the picture was not shown (fixture missing?)");
      return;
    }
  }
  state.SetLabel(benchfix::kFingerprints[state.range(0)]);
}
BENCHMARK(BM_ColdOpen)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 3 && std::strcmp(argv[1], "--cold-open") == 0) return ColdOpen(argc, argv, argv[2]);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
