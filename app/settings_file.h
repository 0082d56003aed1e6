// The per-user settings file Quorvel.ini: sections "Show" and "Converter".
//
// A small INI reader/writer of our own rather than QSettings: QSettings
// rewrites values (quotes text holding commas, doubles backslashes, trims
// spaces) and reads comma lists back as lists, which breaks the byte-exact
// directory values. Lines we do not know are kept as they are.
#pragma once

#include <QString>
#include <QStringList>

struct QuorvelSettings {
  bool show_zoom_toolbar = false;
  bool include_subdirectories = false;
  QString input_directory;
  QString output_directory;
  bool debug_mode = false;  // read only, never written
  // The viewer's comforts: section "Show" key "fit_large_images", section
  // "Recent" keys "file1" to "file10" (most recent first).
  bool fit_large_images = false;
  // "keep_zoom_while_flipping" in [Show]: View > "Keep zoom and position while flipping".
  bool keep_zoom_while_flipping = false;
  QStringList recent_files;
  // "max_pixels" in [Show]: the largest image opened, in pixels; 0 (missing,
  // empty or not a positive whole number) keeps the library's default.
  // Read only, never written: a user sets it by editing the file.
  qint64 max_pixels = 0;
};

class TIniFile {
 public:
  // A missing or unreadable file reads as empty.
  void Load(const QString& path);
  bool Save(const QString& path) const;
  // Section and key names compare without regard to case, as INI files do.
  bool Has(const QString& section, const QString& key) const;
  QString Value(const QString& section, const QString& key) const;
  void SetValue(const QString& section, const QString& key, const QString& value);

 private:
  int FindSection(const QString& section) const;
  int FindKey(int sectionLine, const QString& key) const;
  QStringList lines_;
};

// The folder (with trailing '/') and the file name under the XDG data home.
QString SettingsFolder();
constexpr const char* kSettingsFileName = "Quorvel.ini";

// A boolean is true exactly when its value starts with '1'; missing or empty gives the default.
bool ReadIniBool(const TIniFile& ini, const QString& section, const QString& key, bool def);
QString ReadIniText(const TIniFile& ini, const QString& section, const QString& key, const QString& def);

// An empty path gives the defaults.
QuorvelSettings ReadQuorvelSettings(const QString& path);
// Writes each program-owned value that differs from the stored one; writes no
// file when nothing differs. Returns false when the file could not be written.
bool WriteChangedQuorvelSettings(const QString& path, const QuorvelSettings& current);
