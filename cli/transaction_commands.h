// The converter's transaction-file commands: the record list for `info` and
// `extract`, which writes every image record to a file of its own.
#pragma once

#include <QString>
#include <QStringList>

#include "dispatch/transaction_dispatch.h"  // is_transaction_path

// Prints the records of `file`; 0 when the whole file was read, 1 otherwise.
int run_transaction_info(const QString& file);

// `extract FILE OUTDIR [--to FORMAT]`: 0 when every image record was written,
// 1 when a record or the file failed, 2 for a usage error.
int run_transaction_extract(QStringList args);
