// quorvel-convert batch: plans the run with the Converter page's rules, then
// converts on N threads. Each file goes through the per-call library
// functions, so the threads share nothing but the list; every output is the
// same byte for byte whatever N is. Outputs are written to a temporary file
// and renamed into place, so SIGINT/SIGTERM (which only stop the hand-out
// of further files) never leave a partial file.
#include "cli/batch_command.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dispatch/batch_convert.h"
#include "imaging/formats.h"
#include "imaging/imaging.h"

namespace {

// Printed by --help; a usage error prints one line that points there. The options are spelled out
// again in parse_options, so a new one has to be added in both places.
const char* const kBatchUsage =
    "  quorvel-convert batch INPUT_DIR OUTPUT_DIR --to FORMAT [--from EXT,...] [-r]\n"
    "                  [-j N] [--overwrite] [--bitrate R] [--ppi N] [--comment TEXT]\n"
    "                  [--files-from FILE|-] [--shard K/N] [--report FILE] [--quiet]\n";

const char* const kBatchHelp =
    "batch    converts every file of the chosen input formats in INPUT_DIR (with -r\n"
    "         its subfolders too) to FORMAT under OUTPUT_DIR, keeping the relative\n"
    "         paths. FORMAT: wsq bmp tif png jpg rgb tga jp2 jpc pbm pgm ppm, bin\n"
    "         (Type-8 uncompressed) or bin-g4 (Type-8 Group 4), or the kind number.\n"
    "         --from: input extensions (default: every format but bin); a name\n"
    "         takes its format's other extensions too (jpg: jpeg, tif: tiff, rgb: sgi\n"
    "         and bw, jpc: j2k and j2c). Existing outputs are skipped unless\n"
    "         --overwrite; an input is never overwritten. -j: threads (default: the\n"
    "         number of cores). --files-from: input paths, one per line ('-' reads\n"
    "         standard input), instead of the walk. --shard K/N: only the files at\n"
    "         positions K, K+N, ... of the sorted list. --report: a CSV line per file.\n"
    "         Exit 0 when every file was converted or skipped, 1 when one failed or\n"
    "         the run could not start, 2 on usage errors, 130 when interrupted.\n";

// Set by the signal handler and read by each worker before it draws a file. Nothing resets it.
std::atomic<bool> g_stop{false};
// A signal handler may touch only lock-free atomics: one built on a lock could deadlock with the
// thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_stop_signal(int) { g_stop.store(true); }

// A run killed outright (SIGKILL, power loss) leaves the temporary file of
// each output it was writing (".NAME.XXXXXXXX.part" beside NAME, never a
// partial NAME). Those of this run's outputs (and their Type-8 side files)
// are removed before it starts: one listing per output folder, then one pass
// over the run's targets for the few names found.
void remove_stale_temporaries(const quorvel::BatchFiles& files) {
  // A set, because many outputs share a folder and each folder should be listed once. Files
  // without a target have an empty output and are passed over.
  QSet<QString> folders;
  for (size_t i = 0; i < files.size(); ++i) {
    const QString target = files.output(i);
    if (!target.isEmpty()) folders.insert(QFileInfo(target).path());
  }
  // Captures the final name: ".a.wsq.0123abcd.part" stands for "a.wsq". The pattern is stricter
  // than the listing's wildcard, so a ".part" file without the eight hex digits is left alone.
  static const QRegularExpression kPart(QStringLiteral("^\\.(.+)\\.[0-9a-f]{8}\\.part$"));
  QHash<QString, QStringList> stale;  // the name a temporary file stands for -> the temporary files
  for (const QString& folder : folders) {
    const QDir dir(folder);
    // Hidden is needed because the names begin with a dot, and a listing leaves such files out by
    // default.
    for (const QString& name : dir.entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden)) {
      const QRegularExpressionMatch m = kPart.match(name);
      if (m.hasMatch()) stale[folder + "/" + m.captured(1)] << dir.filePath(name);
    }
  }
  if (stale.isEmpty()) return;
  for (size_t i = 0; i < files.size(); ++i) {
    const QString output = files.output(i);
    if (output.isEmpty()) continue;
    const QFileInfo target(output);
    // The second name is the side file: for "out/a.b.bin" it is "out/a.b.txt". Names that match no
    // output of this run stay in the table and their files are not touched.
    for (const QString& name : {target.filePath(), target.path() + "/" + target.completeBaseName() + ".txt"}) {
      const auto found = stale.constFind(name);
      if (found == stale.constEnd()) continue;
      for (const QString& part : found.value()) QFile::remove(part);
      stale.erase(found);
    }
  }
}

// Prints the message and returns exit status 2, so that parse_options can report and leave in one
// statement.
int usage_error(const QString& what) {
  std::fprintf(stderr, "quorvel-convert: %s (see --help)\n", what.toLocal8Bit().constData());
  return 2;
}

// The counterpart for a run that cannot start or finish its report: exit status 1, without the
// hint at --help.
int run_failure(const QString& what) {
  std::fprintf(stderr, "quorvel-convert: %s\n", what.toLocal8Bit().constData());
  return 1;
}

// Zero in kind or threads means "not given": parse_options then refuses the missing kind and
// replaces the thread count by the number of cores. The default shard 0 of 1 is the whole list.
struct Options {
  QString input_dir, output_dir;
  int32_t kind = 0;
  QStringList extensions;
  bool recursive = false;
  int threads = 0;
  bool overwrite = false;
  ImageFileParams params;
  int32_t ppi = 0;  // --ppi: stated by every output
  std::optional<QString> files_from;
  int shard = 0, shards = 1;
  QString report;
  bool quiet = false;
};

// 0 when parsed, else the exit status of a usage error.
int parse_options(QStringList args, Options& o) {
  QStringList positional;
  bool from_given = false;
  // Takes the next argument and moves the caller's index past it, so the loop does not read it as
  // an option. A value that begins with '-' is accepted as it stands, which is what lets
  // "--files-from -" work; only the end of the list gives nullopt.
  const auto value = [&args](qsizetype& i) -> std::optional<QString> {
    if (i + 1 >= args.size()) return std::nullopt;
    return args[++i];
  };
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString a = args[i];
    if (a == "--to") {
      const auto v = value(i);
      if (!v || (o.kind = quorvel::batch_output_kind(*v)) == 0) return usage_error("--to takes an output format or kind 1 to 14");
    } else if (a == "--from") {
      const auto v = value(i);
      if (!v || !quorvel::batch_input_extensions(*v, o.extensions)) return usage_error("--from takes input extensions such as wsq,png");
      from_given = true;
    } else if (a == "-r" || a == "--recursive") {
      o.recursive = true;
    } else if (a == "-j" || a == "--jobs") {
      const auto v = value(i);
      bool ok = false;
      if (v) o.threads = v->toInt(&ok);
      // A missing value leaves ok false and so ends in the same message as a malformed one.
      if (!ok || o.threads < 1 || o.threads > 1024) return usage_error("-j takes a number of threads from 1 to 1024");
    } else if (a == "--overwrite") {
      o.overwrite = true;
    } else if (a == "--bitrate") {
      const auto v = value(i);
      bool ok = false;
      if (v) o.params.wsq_bitrate = v->toDouble(&ok);
      // Written as !(x > 0) instead of x <= 0 so that NaN, which fails every such comparison, is
      // refused too.
      if (!ok || !(o.params.wsq_bitrate > 0.0)) return usage_error("--bitrate takes a positive number");
    } else if (a == "--ppi") {
      const auto v = value(i);
      bool ok = false;
      if (v) o.params.wsq_ppi = v->toInt(&ok);
      if (!ok) return usage_error("--ppi takes a whole number");
      // The number is kept twice: in the WSQ parameters, and in o.ppi, which stays 0 without the
      // option and reaches the batch settings separately.
      o.ppi = o.params.wsq_ppi;
    } else if (a == "--comment") {
      const auto v = value(i);
      if (!v) return usage_error("--comment needs a text");
      o.params.wsq_comment = v->toUtf8().toStdString();
    } else if (a == "--files-from") {
      const auto v = value(i);
      if (!v) return usage_error("--files-from needs a file name or -");
      o.files_from = *v;
    } else if (a == "--shard") {
      const auto v = value(i);
      const QStringList kn = v ? v->split('/') : QStringList();
      bool ok_k = false, ok_n = false;
      if (kn.size() == 2) {
        o.shard = kn[0].toInt(&ok_k);
        o.shards = kn[1].toInt(&ok_n);
      }
      // K counts from 0, so 0/4 to 3/4 are the four shards and 4/4 is refused. Text that is not
      // two numbers around one slash leaves the flags false and is refused here as well.
      if (!ok_k || !ok_n || o.shards < 1 || o.shard < 0 || o.shard >= o.shards)
        return usage_error("--shard takes K/N with 0 <= K < N");
    } else if (a == "--report") {
      const auto v = value(i);
      if (!v) return usage_error("--report needs a file name");
      o.report = *v;
    } else if (a == "--quiet" || a == "-q") {
      o.quiet = true;
    } else if (a.startsWith('-') && a != "-") {
      return usage_error("unknown option " + a);
    } else {
      positional << a;
    }
  }
  if (positional.size() != 2) return usage_error("batch takes INPUT_DIR and OUTPUT_DIR");
  if (o.kind == 0) return usage_error("batch needs --to FORMAT");
  o.input_dir = positional[0];
  o.output_dir = positional[1];
  // Waits until the loop is over, since only then is it known that no --from was given.
  if (!from_given) quorvel::batch_input_extensions("all", o.extensions);
  // hardware_concurrency may return 0 when the number is unknown; at least one thread is needed.
  if (o.threads == 0) o.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return 0;
}

// Reads one path per line, from standard input when the source is "-". Line ends of both kinds, LF
// and CRLF, are stripped and empty lines dropped, but spaces are kept because they may belong to a
// name.
bool read_file_list(const QString& source, QStringList& files) {
  QFile file;
  if (source == "-" ? !file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(source), !file.open(QIODevice::ReadOnly)))
    return false;
  while (!file.atEnd()) {
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    if (!line.isEmpty()) files << QFile::decodeName(line);
  }
  return true;
}

// Rounds to whole seconds first, so 59.6 gives "1:00" and not "0:60". Hours appear only when
// needed: 3725 gives "1:02:05".
QString duration_text(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  return s >= 3600 ? QString::asprintf("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60)
                   : QString::asprintf("%ld:%02ld", s / 60, s % 60);
}

// "done/total files, rate, time left"
QString progress_text(size_t done, size_t total, double seconds) {
  // An average since the start, and the time left assumes it holds: 50 of 200 files after 10 s
  // give "50/200 files, 5.0 files/s, 0:30 left". Until a file is done the rate is 0 and no time
  // left is shown, which also avoids a division by zero.
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  QString text = QString::asprintf("%zu/%zu files, %.1f files/s", done, total, rate);
  if (rate > 0 && done < total) text += ", " + duration_text(static_cast<double>(total - done) / rate) + " left";
  return text;
}

// Quotes a field only if a comma, quote or line break would otherwise split it, and doubles the
// quotes inside: a,"b" becomes "a,""b""".
QString csv_field(const QString& text) {
  if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r')) return text;
  QString quoted = text;
  quoted.replace('"', "\"\"");
  return '"' + quoted + '"';
}

// What became of one file, without its reason (kept apart, for the few
// files that have one).
struct Outcome {
  // A size of -1 means unknown and becomes an empty field in the report. A file no worker drew
  // keeps these defaults, so after a stop it still counts as NotStarted.
  qint64 input_bytes = -1;
  qint64 output_bytes = -1;
  qint64 milliseconds = 0;
  quorvel::BatchStatus status = quorvel::BatchStatus::NotStarted;
};

// The reasons given, by position in the run, in order.
using Reasons = std::vector<std::pair<size_t, QString>>;

// Walks files and reasons side by side, so the reasons must be sorted by position with at most one
// per file; run_batch sorts them before the call.
bool write_report(const QString& path, const quorvel::BatchFiles& files, const std::vector<Outcome>& outcomes,
                  const Reasons& reasons) {
  // QSaveFile replaces the target only at commit, so an earlier report survives a failed write.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QTextStream out(&file);
  out << "path,status,reason,input_bytes,output_bytes,milliseconds\n";
  const auto bytes = [](qint64 n) { return n < 0 ? QString() : QString::number(n); };
  auto reason = reasons.begin();
  for (size_t i = 0; i < files.size(); ++i) {
    const Outcome& r = outcomes[i];
    QString why;
    if (reason != reasons.end() && reason->first == i) why = (reason++)->second;
    out << csv_field(files.input(i)) << ',' << quorvel::batch_status_name(r.status) << ',' << csv_field(why) << ','
        << bytes(r.input_bytes) << ',' << bytes(r.output_bytes) << ',' << r.milliseconds << '\n';
  }
  // The text stream has its own buffer; without the flush the last lines could miss the commit.
  out.flush();
  return file.commit();
}

}  // namespace

// Parses, plans, converts and sums up, returning the exit status. A request for help wins wherever
// it stands among the arguments, before anything is parsed or created.
int run_batch(QStringList args) {
  if (args.contains("--help") || args.contains("-h")) {
    std::fputs("Usage:\n", stdout);
    std::fputs(kBatchUsage, stdout);
    std::fputs("\n", stdout);
    std::fputs(kBatchHelp, stdout);
    return 0;
  }
  Options o;
  if (const int r = parse_options(args, o)) return r;

  if (!QFileInfo(o.input_dir).isDir()) return run_failure("input folder " + o.input_dir + " does not exist");
  if (!QDir().mkpath(o.output_dir) || !QFileInfo(o.output_dir).isDir())
    return run_failure("cannot create the output folder " + o.output_dir);

  quorvel::BatchRequest request;
  request.input_dir = o.input_dir;
  request.output_dir = o.output_dir;
  request.extensions = o.extensions;
  request.include_subdirectories = o.recursive;
  request.output_extension = quorvel::batch_output_extension(o.kind);

  quorvel::BatchFiles files;
  if (o.files_from) {
    QStringList list;
    if (!read_file_list(*o.files_from, list)) return run_failure("cannot read the file list " + *o.files_from);
    files = quorvel::list_batch_files(request, list);
  } else {
    files = quorvel::list_batch_files(request);
  }
  // In the order of the paths; a shard takes every N-th file of that order.
  std::vector<size_t> order = files.sorted_by_input();
  // The sorted order is what lets separate runs share the work: positions agree only if every
  // shard sees the same list. With --shard 1/3 and 8 files, positions 1, 4 and 7 stay. Compacting
  // in place works because kept never gets ahead of k.
  if (o.shards > 1) {
    size_t kept = 0;
    for (size_t k = 0; k < order.size(); ++k)
      if (static_cast<int>(k % static_cast<size_t>(o.shards)) == o.shard) order[kept++] = order[k];
    order.resize(kept);
  }
  // From here on an index means a position within this shard, for the outcomes and reasons too.
  files.select(order);
  // The swap gives the memory back before the conversion; clear() would keep the capacity.
  std::vector<size_t>().swap(order);

  // Has to come after the selection, so that it does not delete temporaries another shard is
  // writing in the same folder, and before the workers create their own.
  remove_stale_temporaries(files);

  quorvel::BatchSettings settings;
  settings.save_kind = o.kind;
  settings.params = o.params;
  settings.params.max_pixels = get_max_image_pixels();  // --max-pixels, applied before the command ran
  settings.overwrite = o.overwrite;
  settings.ppi = o.ppi;

  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // A SIGINT ignored by whoever started us (a background job of a script) stays ignored.
  struct sigaction before {};
  if (sigaction(SIGINT, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // Every file allocates and frees image-sized buffers. By default glibc
  // maps each block over 128 KiB afresh and unmaps it when freed: every file
  // then pays for zeroed pages and page faults again, and with several
  // threads each unmap interrupts the others to flush their address caches.
  // Keep such blocks in the heap for reuse by the next file instead.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  // Goes with the line above: otherwise glibc would hand the freed top of the heap back to the
  // system and the next file would fault the pages in again.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);

  // Per file only what the report needs; reasons only for files that have one.
  std::vector<Outcome> outcomes(files.size());
  // Shared by all workers and growing, hence the mutex. The outcomes need none: the vector has its
  // full size already and each worker writes only the elements it drew.
  Reasons reasons;
  std::mutex reasons_mutex;
  // next is the position to hand out and may end beyond total, since a worker finds the end by
  // drawing past it. done counts finished files, whatever their status, for the progress display.
  std::atomic<size_t> next{0}, done{0};
  std::atomic<int> running{0};
  // The progress loop sleeps between updates; the last worker wakes it.
  std::mutex finish_mutex;
  std::condition_variable finished_signal;
  const size_t total = files.size();
  // No more threads than files, but at least one: 16 threads for 3 files become 3, and in an empty
  // run a single worker starts and ends at once.
  const int threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(o.threads), std::max<size_t>(total, 1)));
  {
    std::vector<std::jthread> workers;
    // Set before the first thread starts. If the workers counted themselves in, the progress loop
    // could read 0 too early and take the run for finished.
    running.store(threads);
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        for (;;) {
          // The stop flag is read only between files, so a conversion under way is completed.
          // fetch_add gives each position to one worker.
          const size_t i = g_stop.load() ? total : next.fetch_add(1);
          if (i >= total) break;
          const quorvel::BatchFileResult r = quorvel::convert_batch_file(files.item(i), settings);
          outcomes[i] = Outcome{r.input_bytes, r.output_bytes, r.milliseconds, r.status};
          if (!r.reason.isEmpty()) {
            const std::lock_guard<std::mutex> lock(reasons_mutex);
            reasons.emplace_back(i, r.reason);
          }
          done.fetch_add(1);
        }
        // The count drops first, then the mutex is taken and released. That way the waiting loop
        // has either not yet tested the count, and will see 0, or is already asleep and gets the
        // notification. Without the lock the wake-up could fall between its test and its sleep and
        // be lost until the timeout.
        running.fetch_sub(1);
        { const std::lock_guard<std::mutex> lock(finish_mutex); }
        finished_signal.notify_all();
      });

    // The redrawn bar is for a terminal only; when stderr goes to a file or pipe, a plain line
    // appears at most every 10 seconds.
    const bool bar = !o.quiet && isatty(STDERR_FILENO);
    double last_line = 0.0;
    // A value d cannot have, so the bar is drawn on the first pass even with nothing done.
    size_t shown = SIZE_MAX;
    for (;;) {
      // Read before done: once no worker is running the count is final, so the last bar shows it.
      // In the other order, files finished between the two reads would be missing from it.
      const bool finished = running.load() == 0;
      const size_t d = done.load();
      if (bar && d != shown) {
        // Whole-number division: 5 of 8 files fill 5 * 30 / 8 = 18 of the 30 places. An empty run
        // shows a full bar instead of dividing by zero.
        const size_t width = 30, filled = total == 0 ? width : d * width / total;
        const QString line = '[' + QString(static_cast<qsizetype>(filled), '#') +
                             QString(static_cast<qsizetype>(width - filled), '.') + "] " +
                             progress_text(d, total, seconds());
        // Returns to the start of the line and erases what a longer earlier text left behind, such
        // as the time left.
        std::fprintf(stderr, "\r%s\033[K", line.toLocal8Bit().constData());
        std::fflush(stderr);
        shown = d;
      } else if (!o.quiet && !bar && seconds() - last_line >= 10.0 && !finished) {
        last_line = seconds();
        std::fprintf(stderr, "quorvel-convert: %s\n", progress_text(d, total, seconds()).toLocal8Bit().constData());
      }
      if (finished) break;
      std::unique_lock<std::mutex> lock(finish_mutex);
      finished_signal.wait_for(lock, std::chrono::milliseconds(100), [&] { return running.load() == 0; });
    }
    if (bar) std::fputs("\n", stderr);
  }  // workers joined: files in flight have finished
  const double elapsed = seconds();

  // Workers add their reasons in the order they finish; the loop below and write_report both step
  // through them by position.
  std::sort(reasons.begin(), reasons.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // Indexed by the status value, so the four statuses have to stay within 0 to 3.
  size_t counts[4] = {0, 0, 0, 0};
  auto reason = reasons.begin();
  for (size_t i = 0; i < total; ++i) {
    const quorvel::BatchStatus status = outcomes[i].status;
    ++counts[static_cast<int>(status)];
    QString why;
    // Taken before the status is looked at: the iterator must move on even for a file that prints
    // nothing, or it would stay there and later files would lose their reasons.
    if (reason != reasons.end() && reason->first == i) why = (reason++)->second;
    // Failures are printed even with --quiet, and so are skips already decided when the list was
    // made. Other skips show up only in the total and the report.
    if (status == quorvel::BatchStatus::Failed)
      std::fprintf(stderr, "quorvel-convert: %s: %s\n", files.input(i).toLocal8Bit().constData(),
                   why.toLocal8Bit().constData());
    else if (status == quorvel::BatchStatus::Skipped && files.decided(i) == quorvel::BatchStatus::Skipped)
      std::fprintf(stderr, "quorvel-convert: %s: skipped: %s\n", files.input(i).toLocal8Bit().constData(),
                   why.toLocal8Bit().constData());
  }
  const size_t converted = counts[static_cast<int>(quorvel::BatchStatus::Converted)];
  const size_t skipped = counts[static_cast<int>(quorvel::BatchStatus::Skipped)];
  const size_t failed = counts[static_cast<int>(quorvel::BatchStatus::Failed)];
  const size_t not_started = counts[static_cast<int>(quorvel::BatchStatus::NotStarted)];
  if (!o.quiet) {
    std::printf("converted %zu, skipped %zu, failed %zu", converted, skipped, failed);
    if (not_started) std::printf(", not started %zu", not_started);
    std::printf(" in %.2f s (%.1f files/s, %d threads)\n", elapsed,
                elapsed > 0 ? static_cast<double>(converted) / elapsed : 0.0, threads);
  }
  int status = failed ? 1 : 0;
  // An unwritable report makes the status 1 even if every file was converted.
  if (!o.report.isEmpty() && !write_report(o.report, files, outcomes, reasons))
    status = run_failure("cannot write the report " + o.report);
  // A signal that came after the last file was handed out changes nothing: with no file left over,
  // the ordinary status stands. 130 is the shell's convention for SIGINT, 128 + 2, and is returned
  // for SIGTERM as well.
  if (g_stop.load() && not_started) {
    std::fprintf(stderr, "quorvel-convert: stopped; %zu files not started\n", not_started);
    return 130;
  }
  return status;
}
