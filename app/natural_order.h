// File-name order as people count: "fp2" before "fp10".
#pragma once

#include <QString>
#include <QStringList>

// Negative, zero or positive as `a` sorts before, with or after `b`. Runs of
// digits compare by their value, everything else without regard to case;
// names equal by those rules (fp02 and fp2, A and a) fall back to a plain
// comparison, so the order never depends on the folder listing.
int NaturalCompare(const QString& a, const QString& b);

// Sorts file names (or paths) in that order.
void NaturalSort(QStringList& names);
