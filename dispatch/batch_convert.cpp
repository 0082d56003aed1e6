#include "dispatch/batch_convert.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <cmath>
#include <iterator>

#include "dispatch/image_dispatch.h"
#include "imaging/imaging.h"

namespace quorvel {

namespace {

// Absolute, cleaned: the form paths are compared in.
QString absolute_clean(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

bool is_inside(const QString& path, const QString& folder) {
  return path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

// Index into `extensions` of the file name's extension (case ignored), or -1.
int extension_index(const QStringList& extensions, const QString& name) {
  const qsizetype dot = name.lastIndexOf('.');
  if (dot < 0) return -1;
  const QString ext = name.mid(dot + 1);
  for (qsizetype i = 0; i < extensions.size(); ++i)
    if (ext.compare(extensions[i], Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

// The output folder, when it lies strictly inside the input folder: files
// under it are earlier (or this run's) results, never inputs.
QString excluded_folder(const BatchRequest& request) {
  const QString in = absolute_clean(request.input_dir), out = absolute_clean(request.output_dir);
  return is_inside(out, in) ? out : QString();
}

void walk(const QString& folder, const QString& excluded, bool recursive, const QStringList& extensions,
          std::vector<std::vector<QString>>& found) {
  const QDir dir(folder);
  for (const QFileInfo& f : dir.entryInfoList(QDir::Files, QDir::Name)) {
    const int e = extension_index(extensions, f.fileName());
    if (e >= 0) found[static_cast<size_t>(e)].push_back(f.filePath());
  }
  if (!recursive) return;
  for (const QFileInfo& d : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    if (d.isSymLink()) continue;  // a link back up would never end
    if (!excluded.isEmpty() && absolute_clean(d.filePath()) == excluded) continue;
    walk(d.filePath(), excluded, recursive, extensions, found);
  }
}

// Decides the items whose output would replace an input of the run, and all
// but one of the items that share an output. The one converted is the input
// whose path sorts first, so the choice does not depend on the order of the
// run or on how it is split.
void decide_conflicts(BatchPlan& plan) {
  QHash<QString, int> inputs;
  for (int i = 0; i < static_cast<int>(plan.items.size()); ++i) inputs.insert(absolute_clean(plan.items[i].input), i);
  QHash<QString, int> owner;
  for (int i = 0; i < static_cast<int>(plan.items.size()); ++i) {
    BatchItem& item = plan.items[static_cast<size_t>(i)];
    if (item.decided != BatchStatus::NotStarted) continue;
    const QString target = absolute_clean(item.output);
    if (const auto hit = inputs.constFind(target); hit != inputs.constEnd()) {
      item.decided = BatchStatus::Skipped;
      item.reason = hit.value() == i ? QStringLiteral("the output would replace the input file itself")
                                     : QStringLiteral("the output would replace the input file ") +
                                           plan.items[static_cast<size_t>(hit.value())].input;
      continue;
    }
    const auto other = owner.constFind(target);
    if (other == owner.constEnd()) {
      owner.insert(target, i);
      continue;
    }
    BatchItem& first = plan.items[static_cast<size_t>(other.value())];
    BatchItem* loser = &item;
    if (item.input < first.input) {
      loser = &first;
      owner.insert(target, i);
    }
    const BatchItem& winner = loser == &item ? first : item;
    loser->decided = BatchStatus::Skipped;
    loser->reason = QStringLiteral("same output file as ") + winner.input;
  }
}

void index_extensions(BatchPlan& plan, qsizetype extensions) {
  plan.first_of_extension.assign(static_cast<size_t>(extensions), 0);
  plan.count_of_extension.assign(static_cast<size_t>(extensions), 0);
  for (int i = static_cast<int>(plan.items.size()) - 1; i >= 0; --i) {
    const int e = plan.items[static_cast<size_t>(i)].extension;
    if (e < 0) continue;
    plan.first_of_extension[static_cast<size_t>(e)] = i;
    ++plan.count_of_extension[static_cast<size_t>(e)];
  }
}

}  // namespace

QStringList expand_extension_entries(const QStringList& entries) {
  QStringList out;
  for (const QString& entry : entries) out += entry.split(';', Qt::SkipEmptyParts);
  return out;
}

QString batch_target_path(const QString& input_dir, const QString& output_dir, const QString& file,
                          const QString& output_extension) {
  QString relative = QDir(absolute_clean(input_dir)).relativeFilePath(absolute_clean(file));
  const qsizetype slash = relative.lastIndexOf('/');
  const qsizetype dot = relative.lastIndexOf('.');
  if (dot > slash) relative.truncate(dot);
  relative += output_extension;
  if (output_dir.isEmpty()) return relative;
  return output_dir.endsWith('/') ? output_dir + relative : output_dir + '/' + relative;
}

BatchPlan plan_batch(const BatchRequest& request) {
  BatchPlan plan;
  std::vector<std::vector<QString>> found(static_cast<size_t>(request.extensions.size()));
  walk(request.input_dir, excluded_folder(request), request.include_subdirectories, request.extensions, found);
  for (size_t e = 0; e < found.size(); ++e)
    for (const QString& file : found[e]) {
      BatchItem item;
      item.input = file;
      item.output = batch_target_path(request.input_dir, request.output_dir, file, request.output_extension);
      item.extension = static_cast<int>(e);
      plan.items.push_back(std::move(item));
    }
  decide_conflicts(plan);
  index_extensions(plan, request.extensions.size());
  return plan;
}

BatchPlan plan_batch_from_list(const BatchRequest& request, const QStringList& files) {
  BatchPlan plan;
  const QString in = absolute_clean(request.input_dir);
  const QString excluded = excluded_folder(request);
  for (const QString& file : files) {
    BatchItem item;
    item.input = file;
    const QString path = absolute_clean(file);
    item.extension = extension_index(request.extensions, QFileInfo(path).fileName());
    if (!is_inside(path, in)) {
      item.decided = BatchStatus::Skipped;
      item.reason = QStringLiteral("not inside the input folder");
    } else if (!excluded.isEmpty() && is_inside(path, excluded)) {
      item.decided = BatchStatus::Skipped;
      item.reason = QStringLiteral("inside the output folder");
    } else if (item.extension < 0) {
      item.decided = BatchStatus::Skipped;
      item.reason = QStringLiteral("not one of the chosen input formats");
    } else {
      item.output = batch_target_path(request.input_dir, request.output_dir, file, request.output_extension);
    }
    plan.items.push_back(std::move(item));
  }
  decide_conflicts(plan);
  index_extensions(plan, request.extensions.size());
  return plan;
}

BatchFileResult convert_batch_file(const BatchItem& item, const BatchSettings& settings) {
  QElapsedTimer timer;
  timer.start();
  BatchFileResult result;
  const auto finish = [&](BatchStatus status, const QString& reason) {
    result.status = status;
    result.reason = reason;
    result.milliseconds = timer.elapsed();
    return result;
  };
  const QFileInfo input(item.input);
  if (input.exists()) result.input_bytes = input.size();
  if (item.decided != BatchStatus::NotStarted) return finish(item.decided, item.reason);
  if (!input.isFile()) return finish(BatchStatus::Failed, QStringLiteral("no such file"));
  if (!settings.overwrite && QFileInfo::exists(item.output))
    return finish(BatchStatus::Skipped, QStringLiteral("the output file exists"));
  const QString folder = QFileInfo(item.output).absolutePath();
  if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
    return finish(BatchStatus::Failed, QStringLiteral("cannot create the folder ") + folder);

  const LoadedImage loaded =
      is_type8_path(item.input) ? load_type8_image_per_call(item.input).loaded : load_image(item.input, settings.params);
  if (!loaded.ok()) return finish(BatchStatus::Failed, loaded.error);
  const SaveOutcome saved = save_image(item.output, settings.save_kind, loaded.image, settings.params);
  if (!saved.ok) return finish(BatchStatus::Failed, saved.error);
  result.output_bytes = QFileInfo(saved.written_path).size();
  return finish(BatchStatus::Converted, QString());
}

namespace {

// Rows 1..20 of the Converter page's input list, and its output items.
const char* const kInputRows[] = {"wsq", "jp2", "jpc", "jpg;jpeg", "png", "pnm", "bmp", "ico", "tif;tiff", "gif",
                                  "tga", "pcx", "rgb", "psd", "cel", "iff", "pbm", "pgm", "ppm", "bin"};
const char* const kOutputNames[] = {"wsq", "bmp", "tif", "png", "jpg", "rgb", "tga",
                                    "jp2", "jpc", "pbm", "pgm", "ppm", "bin", "bin-g4"};
const char* const kOutputExtensions[] = {".wsq", ".bmp", ".tif", ".png", ".jpg", ".rgb", ".tga",
                                         ".jp2", ".jpc", ".pbm", ".pgm", ".ppm", ".bin", ".bin"};

}  // namespace

int32_t batch_output_kind(QString name) {
  name = name.toLower();
  if (name.startsWith('.')) name.remove(0, 1);
  bool number = false;
  const int kind = name.toInt(&number);
  if (number) return kind >= 1 && kind <= 14 ? kind : 0;
  for (int i = 0; i < 14; ++i)
    if (name == QLatin1String(kOutputNames[i])) return i + 1;
  if (name == "jpeg") return kSaveJpg;
  if (name == "tiff") return kSaveTif;
  return 0;
}

QString batch_output_extension(int32_t kind) {
  return kind >= 1 && kind <= 14 ? QString::fromLatin1(kOutputExtensions[kind - 1]) : QString();
}

bool batch_input_extensions(const QString& list, QStringList& extensions) {
  std::vector<bool> rows(std::size(kInputRows), false);
  for (QString name : list.split(',', Qt::SkipEmptyParts)) {
    name = name.trimmed().toLower();
    if (name.startsWith('.')) name.remove(0, 1);
    bool known = false;
    for (size_t r = 0; r < std::size(kInputRows); ++r)
      if (QString::fromLatin1(kInputRows[r]).split(';').contains(name)) rows[r] = known = true;
    if (name == "all") {
      for (size_t r = 0; r + 1 < std::size(kInputRows); ++r) rows[r] = true;
      known = true;
    }
    if (!known) return false;
  }
  QStringList entries;
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r]) entries << QString::fromLatin1(kInputRows[r]);
  extensions = expand_extension_entries(entries);
  return !extensions.isEmpty();
}

int batch_progress_percent(int i, int n) {
  if (n <= 0) return 0;
  return static_cast<int>(std::floor(static_cast<float>(i + 1) * 100.0f / static_cast<float>(n)));
}

const char* batch_status_name(BatchStatus status) {
  switch (status) {
    case BatchStatus::Converted: return "converted";
    case BatchStatus::Skipped: return "skipped";
    case BatchStatus::Failed: return "failed";
    case BatchStatus::NotStarted: break;
  }
  return "not started";
}

}  // namespace quorvel
