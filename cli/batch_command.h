// quorvel-convert batch: a folder tree (or a list of files) to one output
// format on several threads.
#pragma once

#include <QStringList>

// The arguments after "batch". 0 every file converted or skipped, 1 a file
// failed or the run could not start, 2 usage error, 130 stopped by a signal.
int run_batch(QStringList args);
