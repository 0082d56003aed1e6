// `quorvel-convert pdf IN... OUT.pdf`: every picture at its physical size,
// a page each (the viewer's "Export to PDF…" makes the same pages).
#pragma once

#include <QStringList>

// 0 when every input was read and the PDF written, 1 on a failure, 2 for a
// usage error. Needs a QGuiApplication (the header line's font).
int run_pdf(QStringList args);
