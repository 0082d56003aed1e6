/*
 * Builds the string lists for dialogs and rows by walking image_formats(), all_formats() or the
 * kinds 1..kOutputKindCount in table order. Nothing is cached, so each call makes a new list.
 * Callers pair lists by position: format captions go with the extension entries of the same index,
 * and in the lists by output kind the entry for a kind stands at kind - 1. A change of order in
 * the table therefore moves all of them together.
 */
#include "dispatch/format_lists.h"

#include "imaging/formats.h"

namespace quorvel {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Needs a format with at least one extension, since front() of an empty list is undefined.
QString first_extension(const ImageFormat& format) { return q(format_extensions(format).front()); }

}  // namespace

QStringList open_dialog_filters() {
  QStringList all;
  for (const ImageFormat& f : image_formats())
    for (const std::string& e : format_extensions(f)) all << QStringLiteral("*.") + q(e);
  // "All" comes first, so the format at index i of image_formats() has its filter at index i + 1.
  QStringList filters{QStringLiteral("All (") + all.join(' ') + ')'};
  for (const ImageFormat& f : image_formats()) {
    // Only the first extension goes in here: for "jpg;jpeg" the entry matches *.jpg, while "All"
    // above lists both.
    const QString pattern = QStringLiteral("*.") + first_extension(f);
    filters << q(format_caption(f)) + QStringLiteral(" (") + pattern + QStringLiteral(") (") + pattern + ')';
  }
  return filters;
}

QStringList save_dialog_filters() {
  QStringList filters;
  for (int32_t kind = 1; kind <= kOutputKindCount; ++kind)
    filters << q(output_kind_caption(kind)) + QStringLiteral(" (*") + q(output_kind_extension(kind)) + ')';
  return filters;
}

QStringList type8_save_dialog_filters() {
  QStringList filters;
  // The Type-8 kinds follow directly after the library's kinds. output_kind() is dereferenced
  // unchecked, so each kind in this range needs a table entry with a format.
  for (int32_t kind = kLibraryKindCount + 1; kind <= kOutputKindCount; ++kind) {
    const OutputKind* k = output_kind(kind);
    filters << QString::fromUtf8(k->format->description) + QStringLiteral(" (") +
                   QString::fromUtf8(type8_form_name(k->type8_form)) + QStringLiteral(") (*") +
                   q(output_kind_extension(kind)) + ')';
  }
  return filters;
}

QString transaction_dialog_filter() {
  QStringList lower, upper;
  for (const ImageFormat& f : all_formats())
    if (f.reader == FormatReader::Transaction)
      for (const std::string& e : format_extensions(f)) {
        lower << QStringLiteral("*.") + q(e);
        upper << QStringLiteral("*.") + q(e).toUpper();
      }
  // All lower-case patterns come before the upper-case ones: extensions x1 and x2 give "(*.x1 *.x2
  // *.X1 *.X2)".
  return QStringLiteral("ANSI/NIST transaction (") + (lower + upper).join(' ') + ')';
}

QStringList image_format_captions() {
  QStringList captions;
  for (const ImageFormat& f : image_formats()) captions << q(format_caption(f));
  return captions;
}

QStringList image_format_extension_entries() {
  QStringList entries;
  // Left unsplit, so that entry i stays in step with caption i.
  for (const ImageFormat& f : image_formats()) entries << QString::fromLatin1(f.extensions);
  return entries;
}

QStringList all_format_captions() {
  QStringList captions;
  for (const ImageFormat& f : all_formats()) captions << q(format_caption(f));
  return captions;
}

QStringList folder_extensions() {
  QStringList extensions;
  for (const ImageFormat& f : image_formats())
    if (in_folder_lists(f))
      for (const std::string& e : format_extensions(f)) extensions << q(e);
  return extensions;
}

QStringList output_kind_captions() {
  QStringList captions;
  for (int32_t kind = 1; kind <= kOutputKindCount; ++kind) captions << q(output_kind_caption(kind));
  return captions;
}

QStringList output_kind_extensions() {
  QStringList extensions;
  for (int32_t kind = 1; kind <= kOutputKindCount; ++kind) extensions << q(output_kind_extension(kind));
  return extensions;
}

}  // namespace quorvel
