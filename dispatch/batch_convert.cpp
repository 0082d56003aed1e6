#include "dispatch/batch_convert.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "dispatch/image_dispatch.h"
#include "imaging/formats.h"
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
          BatchFiles& found) {
  const QDir dir(folder);
  for (const QFileInfo& f : dir.entryInfoList(QDir::Files, QDir::Name)) {
    const int e = extension_index(extensions, f.fileName());
    if (e >= 0) found.add(f.filePath(), e);
  }
  if (!recursive) return;
  for (const QFileInfo& d : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    if (d.isSymLink()) continue;  // a link back up would never end
    if (!excluded.isEmpty() && absolute_clean(d.filePath()) == excluded) continue;
    walk(d.filePath(), excluded, recursive, extensions, found);
  }
}

// (hash of the absolute, cleaned path, position), sorted: a table of paths
// that holds no string. Equal hashes are confirmed on the paths themselves.
using PathHashes = std::vector<std::pair<size_t, size_t>>;

size_t path_hash(const QString& path) { return qHash(absolute_clean(path)); }

// Decides the files whose output would replace an input of the run, and all
// but one of the files that share an output. The one converted is the input
// whose path sorts first, so the choice does not depend on the order of the
// run or on how it is split. Files are taken in order; a later one that
// sorts before the present owner of a target takes it over, and the one it
// replaces names it.
void decide_conflicts(BatchFiles& files) {
  const size_t n = files.size();
  {
    PathHashes inputs(n);
    for (size_t i = 0; i < n; ++i) inputs[i] = {path_hash(files.input(i)), i};
    std::sort(inputs.begin(), inputs.end());
    for (size_t i = 0; i < n; ++i) {
      if (files.decided(i) != BatchStatus::NotStarted) continue;
      const QString target = absolute_clean(files.output(i));
      const size_t h = qHash(target);
      // Of several files with that path, the last one listed is named.
      auto at = std::upper_bound(inputs.begin(), inputs.end(), std::pair{h, SIZE_MAX});
      size_t hit = SIZE_MAX;
      while (at != inputs.begin() && (--at)->first == h)
        if (absolute_clean(files.input(at->second)) == target) {
          hit = at->second;
          break;
        }
      if (hit == SIZE_MAX) continue;
      files.decide(i, BatchStatus::Skipped,
                   hit == i ? QStringLiteral("the output would replace the input file itself")
                            : QStringLiteral("the output would replace the input file ") + files.input(hit));
    }
  }
  PathHashes targets;
  for (size_t i = 0; i < n; ++i)
    if (files.decided(i) == BatchStatus::NotStarted) targets.emplace_back(path_hash(files.output(i)), i);
  std::sort(targets.begin(), targets.end());
  for (size_t first = 0; first < targets.size();) {
    size_t end = first + 1;
    while (end < targets.size() && targets[end].first == targets[first].first) ++end;
    if (end - first > 1) {
      // Files that may share a target, in order: the owner of each target so far.
      QHash<QString, size_t> owner;
      for (size_t k = first; k < end; ++k) {
        const size_t i = targets[k].second;
        const QString target = absolute_clean(files.output(i));
        const auto other = owner.constFind(target);
        if (other == owner.constEnd()) {
          owner.insert(target, i);
          continue;
        }
        const size_t held = other.value();
        const QString input = files.input(i), held_input = files.input(held);
        if (input < held_input) {
          owner.insert(target, i);
          files.decide(held, BatchStatus::Skipped, QStringLiteral("same output file as ") + input);
        } else {
          files.decide(i, BatchStatus::Skipped, QStringLiteral("same output file as ") + held_input);
        }
      }
    }
    first = end;
  }
}

// The files as BatchItems, with each extension's first item and count.
BatchPlan plan_of(const BatchFiles& files, qsizetype extensions) {
  BatchPlan plan;
  plan.items.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) plan.items.push_back(files.item(i));
  plan.first_of_extension.assign(static_cast<size_t>(extensions), 0);
  plan.count_of_extension.assign(static_cast<size_t>(extensions), 0);
  for (int i = static_cast<int>(plan.items.size()) - 1; i >= 0; --i) {
    const int e = plan.items[static_cast<size_t>(i)].extension;
    if (e < 0) continue;
    plan.first_of_extension[static_cast<size_t>(e)] = i;
    ++plan.count_of_extension[static_cast<size_t>(e)];
  }
  return plan;
}

// A's UTF-8 bytes before B's, in the order QString compares them: UTF-16
// code units. Byte order is the same as long as both differ first in an
// ASCII byte; anything else is compared as QStrings.
bool utf8_path_less(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  if (i == n) return a.size() < b.size();
  const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
  if (ca < 0x80 && cb < 0x80) return ca < cb;
  return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())) <
         QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()));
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

QString BatchFiles::input(size_t i) const {
  const std::string_view bytes = path_bytes(i);
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string_view BatchFiles::path_bytes(size_t i) const {
  const size_t end = i + 1 < starts_.size() ? starts_[i + 1] : paths_.size();
  return std::string_view(paths_).substr(starts_[i], end - starts_[i]);
}

QString BatchFiles::output(size_t i) const {
  if (flags_[i] & kNoTarget) return QString();
  return batch_target_path(request_.input_dir, request_.output_dir, input(i), request_.output_extension);
}

QString BatchFiles::reason(size_t i) const {
  const auto at = std::lower_bound(reasons_.begin(), reasons_.end(), i,
                                   [](const auto& entry, size_t position) { return entry.first < position; });
  return at != reasons_.end() && at->first == i ? at->second : QString();
}

BatchItem BatchFiles::item(size_t i) const {
  BatchItem item;
  item.input = input(i);
  item.output = output(i);
  item.extension = extensions_[i];
  item.decided = decided(i);
  if (item.decided != BatchStatus::NotStarted) item.reason = reason(i);
  return item;
}

void BatchFiles::add(const QString& input, int extension) {
  starts_.push_back(paths_.size());
  const QByteArray bytes = input.toUtf8();
  paths_.append(bytes.constData(), static_cast<size_t>(bytes.size()));
  extensions_.push_back(static_cast<int16_t>(extension));
  flags_.push_back(static_cast<uint8_t>(BatchStatus::NotStarted));
}

void BatchFiles::decide(size_t i, BatchStatus status, const QString& reason, bool with_target) {
  flags_[i] = static_cast<uint8_t>(static_cast<uint8_t>(status) | (with_target ? 0 : kNoTarget));
  const auto at = std::lower_bound(reasons_.begin(), reasons_.end(), i,
                                   [](const auto& entry, size_t position) { return entry.first < position; });
  if (at != reasons_.end() && at->first == i)
    at->second = reason;
  else
    reasons_.insert(at, {i, reason});
}

void BatchFiles::select(const std::vector<size_t>& order) {
  // Often the order the files already have (a walk is in path order): no copy.
  bool same = order.size() == size();
  for (size_t k = 0; same && k < order.size(); ++k) same = order[k] == k;
  if (same) return;
  std::string paths;
  std::vector<size_t> starts;
  std::vector<int16_t> extensions;
  std::vector<uint8_t> flags;
  std::vector<std::pair<size_t, QString>> reasons;
  starts.reserve(order.size());
  extensions.reserve(order.size());
  flags.reserve(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t i = order[k];
    starts.push_back(paths.size());
    paths += path_bytes(i);
    extensions.push_back(extensions_[i]);
    flags.push_back(flags_[i]);
    if (decided(i) != BatchStatus::NotStarted) reasons.emplace_back(k, reason(i));
  }
  paths_ = std::move(paths);
  paths_.shrink_to_fit();
  starts_ = std::move(starts);
  extensions_ = std::move(extensions);
  flags_ = std::move(flags);
  reasons_ = std::move(reasons);
}

std::vector<size_t> BatchFiles::sorted_by_input() const {
  std::vector<size_t> order(size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto less = [this](size_t a, size_t b) { return utf8_path_less(path_bytes(a), path_bytes(b)); };
  // Sorted already (a walk nearly always is), the sort's own buffer is not needed.
  if (!std::is_sorted(order.begin(), order.end(), less)) std::stable_sort(order.begin(), order.end(), less);
  return order;
}

BatchFiles list_batch_files(const BatchRequest& request) {
  BatchFiles walked(request);
  walk(request.input_dir, excluded_folder(request), request.include_subdirectories, request.extensions, walked);
  // Extension by extension, each in walk order.
  std::vector<size_t> order(walked.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto by_extension = [&walked](size_t a, size_t b) { return walked.extension(a) < walked.extension(b); };
  if (!std::is_sorted(order.begin(), order.end(), by_extension))
    std::stable_sort(order.begin(), order.end(), by_extension);
  walked.select(order);
  decide_conflicts(walked);
  return walked;
}

BatchFiles list_batch_files(const BatchRequest& request, const QStringList& files) {
  BatchFiles listed(request);
  const QString in = absolute_clean(request.input_dir);
  const QString excluded = excluded_folder(request);
  for (const QString& file : files) {
    const QString path = absolute_clean(file);
    const int extension = extension_index(request.extensions, QFileInfo(path).fileName());
    listed.add(file, extension);
    const size_t i = listed.size() - 1;
    if (!is_inside(path, in))
      listed.decide(i, BatchStatus::Skipped, QStringLiteral("not inside the input folder"), false);
    else if (!excluded.isEmpty() && is_inside(path, excluded))
      listed.decide(i, BatchStatus::Skipped, QStringLiteral("inside the output folder"), false);
    else if (extension < 0)
      listed.decide(i, BatchStatus::Skipped, QStringLiteral("not one of the chosen input formats"), false);
  }
  decide_conflicts(listed);
  return listed;
}

BatchPlan plan_batch(const BatchRequest& request) {
  return plan_of(list_batch_files(request), request.extensions.size());
}

BatchPlan plan_batch_from_list(const BatchRequest& request, const QStringList& files) {
  return plan_of(list_batch_files(request, files), request.extensions.size());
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
      is_type8_path(item.input) ? load_type8_image_per_call(item.input, settings.params).loaded : load_image(item.input, settings.params);
  if (!loaded.ok()) return finish(BatchStatus::Failed, loaded.error);
  // What the input states travels to the output; the run's own ppi and comment win.
  StatedFacts facts = loaded.facts;
  if (settings.ppi > 0) facts.ppi = settings.ppi;
  if (settings.params.wsq_comment) facts.comment = settings.params.wsq_comment;
  const SaveOutcome saved = save_image(item.output, settings.save_kind, loaded.image, settings.params, facts);
  if (!saved.ok) return finish(BatchStatus::Failed, saved.error);
  result.output_bytes = QFileInfo(saved.written_path).size();
  return finish(BatchStatus::Converted, QString());
}

// The names and rows come from the format table (imaging/formats.h).
int32_t batch_output_kind(QString name) { return output_kind_named(name.toStdString()); }

QString batch_output_extension(int32_t kind) { return QString::fromStdString(output_kind_extension(kind)); }

bool batch_input_extensions(const QString& list, QStringList& extensions) {
  const auto formats = image_formats();
  std::vector<bool> rows(formats.size(), false);
  for (QString name : list.split(',', Qt::SkipEmptyParts)) {
    name = name.trimmed().toLower();
    if (name.startsWith('.')) name.remove(0, 1);
    bool known = false;
    for (size_t r = 0; r < formats.size(); ++r)
      for (const std::string& e : format_extensions(formats[r]))
        if (name == QString::fromStdString(e)) rows[r] = known = true;
    if (name == "all") {
      for (size_t r = 0; r < formats.size(); ++r)
        if (in_folder_lists(formats[r])) rows[r] = true;
      known = true;
    }
    if (!known) return false;
  }
  QStringList entries;
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r]) entries << QString::fromLatin1(formats[r].extensions);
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
