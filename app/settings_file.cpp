/*
 * Keeps the settings file in memory as a plain list of lines and maps its values to and from
 * QuorvelSettings. Load fills lines_, the lookups scan it afresh on each call, SetValue changes or
 * adds a single line, and Save writes the whole list back. WriteChangedQuorvelSettings loads the
 * file again before comparing, so lines it does not own go back with their text unchanged.
 */
#include "app/settings_file.h"

#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString kShow = QStringLiteral("Show");
const QString kConverter = QStringLiteral("Converter");
const QString kRecent = QStringLiteral("Recent");
constexpr int kRecentFileSlots = 10;

// "[ Show ]" gives "Show". Both "[]" and a line that is no header give an empty name, so IsSection
// has to tell them apart.
QString SectionName(const QString& line) {
  const QString t = line.trimmed();
  if (t.size() >= 2 && t.startsWith('[') && t.endsWith(']')) return t.mid(1, t.size() - 2).trimmed();
  return {};
}

bool IsSection(const QString& line) {
  const QString t = line.trimmed();
  return t.size() >= 2 && t.startsWith('[') && t.endsWith(']');
}

// The first '=' ends the key: "a=b=c" has the key "a". A line without '=' gives an empty key,
// which FindKey skips.
QString KeyOf(const QString& line) {
  const qsizetype eq = line.indexOf('=');
  return eq < 0 ? QString() : line.left(eq).trimmed();
}

}  // namespace

void TIniFile::Load(const QString& path) {
  // Cleared before the path is checked, so a failed load leaves no lines of an earlier file.
  lines_.clear();
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return;
  const QString text = QString::fromUtf8(file.readAll());
  lines_ = text.split('\n');
  for (QString& l : lines_)
    if (l.endsWith('\r')) l.chop(1);
  // A final newline makes split() return one empty string too many. Save ends every line with
  // '\n', so keeping it would add a blank line on each round trip.
  if (!lines_.isEmpty() && lines_.last().isEmpty()) lines_.removeLast();
}

bool TIniFile::Save(const QString& path) const {
  // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
  // write leaves the old settings in place.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray bytes;
  for (const QString& l : lines_) bytes += l.toUtf8() + '\n';
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

int TIniFile::FindSection(const QString& section) const {
  for (int i = 0; i < lines_.size(); ++i)
    if (IsSection(lines_[i]) && SectionName(lines_[i]).compare(section, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

int TIniFile::FindKey(int sectionLine, const QString& key) const {
  // The search ends at the next header, and FindSection returns the first match, so keys under a
  // second section of the same name are not found.
  for (int i = sectionLine + 1; i < lines_.size() && !IsSection(lines_[i]); ++i) {
    const QString k = KeyOf(lines_[i]);
    if (!k.isEmpty() && k.compare(key, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

bool TIniFile::Has(const QString& section, const QString& key) const {
  const int s = FindSection(section);
  return s >= 0 && FindKey(s, key) >= 0;
}

QString TIniFile::Value(const QString& section, const QString& key) const {
  const int s = FindSection(section);
  const int k = s < 0 ? -1 : FindKey(s, key);
  if (k < 0) return {};
  const QString& line = lines_[k];
  return line.mid(line.indexOf('=') + 1).trimmed();
}

void TIniFile::SetValue(const QString& section, const QString& key, const QString& value) {
  const QString line = key + '=' + value;
  int s = FindSection(section);
  if (s < 0) {
    // A new section gets a blank line above it, unless the file is empty or already ends with one.
    if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty()) lines_.append(QString());
    lines_.append('[' + section + ']');
    lines_.append(line);
    return;
  }
  const int k = FindKey(s, key);
  if (k >= 0) {
    lines_[k] = line;
    return;
  }
  // After the section's last non-blank line, so a blank separator stays below.
  int insertAt = s + 1;
  // With "[Show]", "a=1", "", "[Converter]" and s = 0, insertAt goes from 1 to 2 and the new line
  // lands above the blank one.
  for (int i = s + 1; i < lines_.size() && !IsSection(lines_[i]); ++i)
    if (!lines_[i].trimmed().isEmpty()) insertAt = i + 1;
  lines_.insert(insertAt, line);
}

QString SettingsFolder() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) return {};
  if (!base.endsWith('/')) base += '/';
  return base + QStringLiteral("Brantel/Quorvel/");
}

bool ReadIniBool(const TIniFile& ini, const QString& section, const QString& key, bool def) {
  const QString v = ini.Value(section, key);
  if (v.isEmpty()) return def;
  return v.startsWith('1');
}

QString ReadIniText(const TIniFile& ini, const QString& section, const QString& key, const QString& def) {
  // Has() is asked first so that a key present with an empty value gives the empty text, not the
  // default.
  return ini.Has(section, key) ? ini.Value(section, key) : def;
}

QuorvelSettings ReadQuorvelSettings(const QString& path) {
  QuorvelSettings s;
  TIniFile ini;
  ini.Load(path);
  s.show_zoom_toolbar = ReadIniBool(ini, kShow, QStringLiteral("show_zoom_toolbar"), false);
  s.include_subdirectories = ReadIniBool(ini, kConverter, QStringLiteral("include_subdirectories"), false);
  s.input_directory = ReadIniText(ini, kConverter, QStringLiteral("input_directory"), QString());
  s.output_directory = ReadIniText(ini, kConverter, QStringLiteral("output_directory"), QString());
  s.debug_mode = ReadIniBool(ini, kConverter, QStringLiteral("debug_Quorvel"), false);
  s.fit_large_images = ReadIniBool(ini, kShow, QStringLiteral("fit_large_images"), false);
  s.keep_zoom_while_flipping = ReadIniBool(ini, kShow, QStringLiteral("keep_zoom_while_flipping"), false);
  for (int i = 1; i <= kRecentFileSlots; ++i) {
    const QString path = ReadIniText(ini, kRecent, QStringLiteral("file%1").arg(i), QString());
    // Empty slots are skipped, so file1 and file3 alone give a list of two.
    if (!path.isEmpty()) s.recent_files << path;
  }
  bool ok = false;
  const qint64 max_pixels = ini.Value(kShow, QStringLiteral("max_pixels")).trimmed().toLongLong(&ok);
  s.max_pixels = ok && max_pixels > 0 ? max_pixels : 0;
  return s;
}

bool WriteChangedQuorvelSettings(const QString& path, const QuorvelSettings& current) {
  if (path.isEmpty()) return true;
  TIniFile ini;
  ini.Load(path);
  bool changed = false;
  auto put_bool = [&](const QString& section, const char* key, bool value) {
    // A missing key reads as false, so a false value is not written for it, and a stored "1" in
    // any longer spelling such as "1x" stays as it is.
    if (ReadIniBool(ini, section, QLatin1String(key), false) == value) return;
    ini.SetValue(section, QLatin1String(key), value ? QStringLiteral("1") : QStringLiteral("0"));
    changed = true;
  };
  auto put_text = [&](const QString& section, const char* key, const QString& value) {
    if (ReadIniText(ini, section, QLatin1String(key), QString()) == value) return;
    ini.SetValue(section, QLatin1String(key), value);
    changed = true;
  };
  put_bool(kShow, "show_zoom_toolbar", current.show_zoom_toolbar);
  put_bool(kConverter, "include_subdirectories", current.include_subdirectories);
  put_text(kConverter, "input_directory", current.input_directory);
  put_text(kConverter, "output_directory", current.output_directory);
  put_bool(kShow, "fit_large_images", current.fit_large_images);
  put_bool(kShow, "keep_zoom_while_flipping", current.keep_zoom_while_flipping);
  for (int i = 1; i <= kRecentFileSlots; ++i) {
    const QByteArray key = QByteArrayLiteral("file") + QByteArray::number(i);
    // Slots past the end of the list are compared with an empty text, so a shortened list blanks
    // its old entries while slots that were never stored stay absent.
    put_text(kRecent, key.constData(), i <= current.recent_files.size() ? current.recent_files[i - 1] : QString());
  }
  return !changed || ini.Save(path);
}
