/*
 * Walks both names side by side, one digit run or one character at a time, and lets the first
 * difference decide; NaturalSort hands that comparison to a stable sort.
 */
#include "app/natural_order.h"

#include <algorithm>

namespace {

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

int NaturalCompare(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  int zerosTie = 0;  // fewer leading zeros first, when all else is equal
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      qsizetype ia = i, jb = j;
      while (ia < a.size() && a[ia] == QLatin1Char('0')) ++ia;
      while (jb < b.size() && b[jb] == QLatin1Char('0')) ++jb;
      // From here ea - ia counts the digits that matter: 007 against 12 gives 1 against 2, so 007
      // sorts first. Nothing is converted to a number, so a long run cannot overflow.
      qsizetype ea = ia, eb = jb;
      while (ea < a.size() && IsDigit(a[ea])) ++ea;
      while (eb < b.size() && IsDigit(b[eb])) ++eb;
      // Without leading zeros the longer run is the larger number.
      if (ea - ia != eb - jb) return ea - ia < eb - jb ? -1 : 1;
      for (qsizetype k = 0; k < ea - ia; ++k)
        if (a[ia + k] != b[jb + k]) return a[ia + k] < b[jb + k] ? -1 : 1;
      if (zerosTie == 0 && ia - i != jb - j) zerosTie = ia - i < jb - j ? -1 : 1;
      i = ea;
      j = eb;
      continue;
    }
    const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  // The name that runs out first sorts first: fp before fp2.
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  if (zerosTie != 0) return zerosTie;
  return QString::compare(a, b);
}

void NaturalSort(QStringList& names) {
  std::stable_sort(names.begin(), names.end(),
                   [](const QString& a, const QString& b) { return NaturalCompare(a, b) < 0; });
}
