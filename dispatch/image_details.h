// Everything a file says about itself, for the viewer's Properties view and
// `quorvel-convert info --all/--json`: size, compression ratio and, for WSQ,
// the comments, NISTCOM entries and the tables of the stream. Widget-free.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "dispatch/type8_side_file.h"

namespace quorvel {

// One JSON object with the keys documented in the README; on failure an
// object with "file" and "error".
QJsonObject describe_image_file(const QString& path, const std::optional<Type8SideInfo>& type8 = std::nullopt);

// The same keys for a WSQ stream held in memory ("format" and "file_size",
// no "file").
QJsonObject describe_wsq_stream(const QByteArray& bytes);

// The same as readable, copyable lines ("name: value").
QString details_text(const QJsonObject& details);

}  // namespace quorvel
