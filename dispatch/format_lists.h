// The lists the viewer and the converter show, read from the one format
// table (imaging/formats.h) and put in the toolkit's string types.
#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// The open dialog's entries: "All (*.wsq *.jp2 ...)", then one per image
// format: "WSQ - FBI's Wavelet Scalar Quantization (*.wsq) (*.wsq)" (the
// name shows the format's own extension; the pattern in brackets is the
// dialog's, hidden by the window).
QStringList open_dialog_filters();
// The save dialog's entries by output kind (1..14): caption and "(*.ext)".
QStringList save_dialog_filters();
// The Type-8 page's save entries (forms 0 and 1): the save dialog's kinds 13
// and 14 without the leading "BIN - ".
QStringList type8_save_dialog_filters();

// The transaction open dialog's entry: every extension of transaction files
// in lower and upper case (agencies' files often carry upper-case names).
QString transaction_dialog_filter();

// Captions of the image formats in list order (the Converter page's rows
// 1..n, the About page's lines).
QStringList image_format_captions();
// Each image format's extension entry, "jpg;jpeg", in the same order.
QStringList image_format_extension_entries();
// Each row's caption of every format, transaction files included.
QStringList all_format_captions();
// The extensions a folder walk takes, split, in list order (every image
// format but Type-8): the viewer's navigation list and "All".
QStringList folder_extensions();

// The output kinds' captions (kinds 1..14) and the extensions they write.
QStringList output_kind_captions();
QStringList output_kind_extensions();

}  // namespace quorvel
