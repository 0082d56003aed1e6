// Batch conversion without widgets: which files a run takes, where each
// result goes, which files must not be converted, and the conversion of one
// file. The Converter page walks a plan on the window's thread through its
// own open and save; quorvel-convert converts a plan's files on worker
// threads with convert_batch_file, which touches no process-wide state.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imaging/image_file.h"

namespace quorvel {

// Extension entries such as "jpg;jpeg" split into their extensions, in order.
QStringList expand_extension_entries(const QStringList& entries);

struct BatchRequest {
  QString input_dir;   // as typed; a trailing separator is optional
  QString output_dir;  // as typed
  QStringList extensions;  // lower case, without the dot, in the order of the run
  bool include_subdirectories = false;
  QString output_extension;  // with the dot: ".png"
};

enum class BatchStatus { NotStarted, Converted, Skipped, Failed };

// One input file of a run.
struct BatchItem {
  QString input;   // the path found (or listed)
  QString output;  // the target: output folder + relative path, extension replaced
  int extension = -1;  // index into BatchRequest::extensions; -1 when it matches none
  // Set when planning already decides the file: Skipped or Failed with the reason.
  BatchStatus decided = BatchStatus::NotStarted;
  QString reason;
};

struct BatchPlan {
  std::vector<BatchItem> items;  // extension by extension, each in walk order
  // Each extension's first item and count, for the page's per-extension progress.
  std::vector<int> first_of_extension;
  std::vector<int> count_of_extension;
};

// A run's files in little memory, for runs of any size: each input path once
// in one UTF-8 buffer, the target worked out when asked, reasons kept only
// for the files the plan decided. plan_batch and plan_batch_from_list are
// these files as BatchItems (same order, decisions and reasons).
class BatchFiles {
 public:
  explicit BatchFiles(BatchRequest request = {}) : request_(std::move(request)) {}

  size_t size() const { return starts_.size(); }
  QString input(size_t i) const;
  int extension(size_t i) const { return extensions_[i]; }
  BatchStatus decided(size_t i) const { return static_cast<BatchStatus>(flags_[i] & kStatusBits); }
  // The target; empty for a file the list refused before it had one.
  QString output(size_t i) const;
  // The file as a BatchItem.
  BatchItem item(size_t i) const;

  void add(const QString& input, int extension);
  // Decides file i; `with_target` false: it never had a target.
  void decide(size_t i, BatchStatus status, const QString& reason, bool with_target = true);
  // Keeps the files at the positions of `order`, in that order.
  void select(const std::vector<size_t>& order);
  // The positions in the order of the input paths (compared as QStrings are),
  // equal paths in their present order.
  std::vector<size_t> sorted_by_input() const;

 private:
  static constexpr uint8_t kStatusBits = 3, kNoTarget = 4;
  std::string_view path_bytes(size_t i) const;
  QString reason(size_t i) const;

  BatchRequest request_;
  std::string paths_;           // UTF-8, one after another
  std::vector<size_t> starts_;  // where each path starts; it ends where the next starts
  std::vector<int16_t> extensions_;
  std::vector<uint8_t> flags_;  // BatchStatus | kNoTarget
  std::vector<std::pair<size_t, QString>> reasons_;  // by position, for decided files only
};

// The files plan_batch and plan_batch_from_list give, as BatchFiles.
BatchFiles list_batch_files(const BatchRequest& request);
BatchFiles list_batch_files(const BatchRequest& request, const QStringList& files);

// Walks the input folder (and its subfolders, depth first, when asked); the
// files of one folder come in name order, before its subfolders. Files under
// the output folder are never taken when it lies inside the input folder,
// hidden files and folders and links to folders are not followed. Outputs
// that would replace an input of the run, and every output after the first
// that two inputs would share, are decided as Skipped with the reason.
BatchPlan plan_batch(const BatchRequest& request);

// The same for a given list of input files instead of a walk. Files outside
// the input folder, under the output folder, or of an extension not in the
// request are decided as Skipped with the reason. Items stay in list order.
BatchPlan plan_batch_from_list(const BatchRequest& request, const QStringList& files);

// The target for one input file: the path relative to the input folder put
// under the output folder, one separator between them, its extension
// replaced by `output_extension`.
QString batch_target_path(const QString& input_dir, const QString& output_dir, const QString& file,
                          const QString& output_extension);

struct BatchSettings {
  int32_t save_kind = 1;   // 1..14
  ImageFileParams params;  // WSQ output settings (a resolution the input states replaces wsq_ppi)
  int32_t ppi = 0;         // > 0: every output states this resolution, whatever the input says
  bool overwrite = true;   // false: an existing output file is skipped
};

struct BatchFileResult {
  BatchStatus status = BatchStatus::NotStarted;
  QString reason;
  qint64 input_bytes = -1;
  qint64 output_bytes = -1;
  qint64 milliseconds = 0;
};

// Converts one item of a plan (its decided status is returned as it is):
// makes the target's folder, loads, saves atomically. Nothing is written when
// the load fails. Uses only per-call library functions: safe on several
// threads at once.
BatchFileResult convert_batch_file(const BatchItem& item, const BatchSettings& settings);

// quorvel-convert batch's format names, shared with the Python batch so both
// take the same files and write the same kinds.
// The save kind 1..14 of an output name: wsq bmp tif png jpg rgb tga jp2 jpc
// pbm pgm ppm, bin (Type-8 uncompressed), bin-g4 (Type-8 Group 4), jpeg,
// tiff, or the kind number; 0 when none.
int32_t batch_output_kind(QString name);
// The output extension of kind 1..14, dot included (".bin" for both Type-8 kinds).
QString batch_output_extension(int32_t kind);
// The input extensions for a comma-separated list of names such as
// "wsq,png": each name brings its row (jpg takes jpeg, tif takes tiff), rows
// in the Converter page's order; "all" is every row but bin. False when a
// name is unknown or nothing is chosen.
bool batch_input_extensions(const QString& list, QStringList& extensions);

// The progress bar's value after the i-th (0-based) of n files:
// floor((i + 1) * 100 / n) computed in single precision.
int batch_progress_percent(int i, int n);

// "converted", "skipped", "failed", "not started".
const char* batch_status_name(BatchStatus status);

}  // namespace quorvel
