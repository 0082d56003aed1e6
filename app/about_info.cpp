/*
 * Builds the text lines of an About page: a fixed description, and a block of facts about the
 * build and the machine. SysInfoLines gathers that block from CompiledForLine, MemoryLineText and
 * OperatingSystemLine. Access to the system is kept apart from text handling: GetFreeMem and
 * OperatingSystemLine open files, while ParseMemAvailable and ParseOsRelease work on the text they
 * are given. A value that can't be found ends as 0, a default name or a dropped part, so a line
 * still comes out. No state is kept between calls.
 */
#include "app/about_info.h"

#include <QFile>
#include <QOperatingSystemVersion>
#include <QSysInfo>
#include <cmath>
#include <unistd.h>

#include "dispatch/format_lists.h"

QStringList AboutMemoLines(const QString& webSiteAddress) {
  QStringList lines = {
      QStringLiteral("Views and converts between WSQ and other graphic file formats."),
      QStringLiteral("WSQ (FBI's Wavelet Scalar Quantization) library add-on available as SDK for software developers."),
      QString(),
      QStringLiteral("For latest version and more information please visit:"),
      webSiteAddress,
      QString(),
      QStringLiteral("Supported image formats:"),
  };
  // The captions belong under the heading that ends the list above, so that heading has to stay
  // its last entry.
  lines += quorvel::all_format_captions();
  lines += {
      QString(),
      QStringLiteral("WSQ format description"),
      QString(),
      QStringLiteral("For most of the twentieth century fingerprints were taken by rolling inked fingers onto "
                     "ten-print cards, and the cards sent to the FBI for identification were kept in filing "
                     "cabinets; the collection grew by thousands of cards every working day."),
      QStringLiteral("By 1995 the archive held more than 200 million cards and filled whole buildings. The FBI "
                     "set out to digitise it for its Integrated Automated Fingerprint Identification System "
                     "(IAFIS), scanning each print at 500 pixels per inch as an 8-bit grey-scale image, about "
                     "10 megabytes per card."),
      QStringLiteral("Storing and transmitting images of that size for the whole archive called urgently for an "
                     "effective compression method. Lossless methods saved too little space, and JPEG at the "
                     "ratios needed smeared the fine ridge detail into block artefacts that examiners could not "
                     "work with."),
      QStringLiteral("WSQ, Wavelet Scalar Quantization, is the lossy method chosen for the purpose: a wavelet "
                     "decomposition with scalar quantization of its subbands that keeps the fine detail of "
                     "grey-scale fingerprint images at compression ratios of typically 12:1 to 15:1."),
      QString(),
      QStringLiteral("WSQ file format specifications"),
      QString(),
      QStringLiteral("Name: FBI's Wavelet Scalar Quantization file format."),
      QStringLiteral("Also known as: FBI Fingerprint Format or FBI WSQ"),
      QStringLiteral("Application: The standard file format used by the FBI for storage and interchange of "
                     "grayscale fingerprint images"),
      QStringLiteral("Originator: FBI (U.S. Federal Bureau of Investigation)"),
      QStringLiteral("Type: Bitmap"),
      QStringLiteral("Colors: 8 bit grayscale"),
      QStringLiteral("Compression: Wavelet Scalar Quantization"),
      QStringLiteral("Maximum image size: 64K x 64K"),
      QStringLiteral("Multiple images per file: No"),
      QString(),
      QStringLiteral("Importance of WSQ format"),
      QString(),
      QStringLiteral("Fingerprint images submitted electronically to the FBI, through IAFIS or EFIPS, may be "
                     "compressed with WSQ and with no other technique."),
  };
  return lines;
}

QString MemoryLineText(quint64 availableBytes, const QLocale& locale) {
  // Floor comes first because formatting with 0 decimals would round to nearest: 1610612735 bytes
  // are just under 1536 MiB and have to read 1535.
  const double v = std::floor(static_cast<double>(availableBytes) / 1048576.0);
  return QStringLiteral("Available memory: ") + locale.toString(v, 'f', 0) + QStringLiteral(" MiB");
}

bool ParseMemAvailable(const QByteArray& meminfo, quint64* bytes) {
  for (const QByteArray& line : meminfo.split('\n')) {
    if (!line.startsWith("MemAvailable:")) continue;
    // 13 is the length of "MemAvailable:". From "MemAvailable:    2048 kB" the trimmed rest is
    // "2048 kB", chop(3) leaves "2048", and the result is 2048 * 1024 = 2097152 bytes.
    QByteArray value = line.mid(13).trimmed();
    // The factor of 1024 below holds only for kB, so a line without that unit counts as
    // unreadable.
    if (!value.endsWith(" kB")) return false;
    value.chop(3);
    bool ok = false;
    const qulonglong kib = value.trimmed().toULongLong(&ok);
    // The bound is tested before multiplying, since the product could otherwise wrap round in 64
    // bits. *bytes is written only on success.
    if (!ok || kib > ~quint64{0} / 1024) return false;
    *bytes = kib * 1024;
    return true;
  }
  return false;
}

// Falls back on counting free pages when /proc/meminfo can't be opened or has no usable
// MemAvailable line.
quint64 GetFreeMem() {
  QFile file(QStringLiteral("/proc/meminfo"));
  quint64 bytes = 0;
  if (file.open(QIODevice::ReadOnly) && ParseMemAvailable(file.readAll(), &bytes)) return bytes;
#if defined(_SC_AVPHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 on failure, so both values are tested before the casts to unsigned. Casting
  // each factor first keeps the product 64 bits wide even where long has 32.
  if (pages > 0 && size > 0) return static_cast<quint64>(pages) * static_cast<quint64>(size);
#endif
  return 0;
}

// ntLine matters only for major 4: 4.10 is Windows 98 when it is false and Windows NT v.4 when it
// is true.
QString WindowsVersionName(int major, int minor, int build, bool ntLine) {
  switch (major) {
    case 4:
      if (ntLine) return QStringLiteral("Windows NT v.4");
      if (minor == 10) return QStringLiteral("Windows 98");
      if (minor == 90) return QStringLiteral("Windows ME");
      return QStringLiteral("Windows 95");
    case 5:
      if (minor == 0) return QStringLiteral("Windows 2000");
      if (minor == 1) return QStringLiteral("Windows XP");
      return QStringLiteral("Windows Server 2003/Windows XP64");
    case 6:
      if (minor == 0) return QStringLiteral("Windows Vista");
      if (minor == 1) return QStringLiteral("Windows 7");
      if (minor == 2) return QStringLiteral("Windows 8");
      return QStringLiteral("Windows 8.1");
    case 10:
      // A 10.x other than 10.0 leaves the switch and gets the unknown name.
      if (minor != 0) break;
      // Windows 11 also reports version 10.0, so the build number has to tell them apart: 19045
      // gives Windows 10, 22631 gives Windows 11.
      return build < 22000 ? QStringLiteral("Windows 10") : QStringLiteral("Windows 11");
    default:
      if (major >= 7) return QStringLiteral("Windows Later than 10");
      break;
  }
  return QStringLiteral("Windows Unknown Version");
}

QString WindowsOperatingSystemLine(int major, int minor, int build, bool ntLine, const QString& servicePack) {
  // arg() applies to the last literal alone, so a percent sign in servicePack is not taken for a
  // placeholder.
  return QStringLiteral("Operating system: ") + WindowsVersionName(major, minor, build, ntLine) + ' ' + servicePack +
         QStringLiteral(" (Version: %1.%2, Build: %3, 64-bit Edition)").arg(major).arg(minor).arg(build);
}

QMap<QString, QString> ParseOsRelease(const QString& text) {
  QMap<QString, QString> values;
  for (const QString& raw : text.split('\n')) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const qsizetype eq = line.indexOf('=');
    // Skips a line without '=' (-1) and one with nothing before it (0).
    if (eq <= 0) continue;
    const QString key = line.left(eq);
    const QString v = line.mid(eq + 1);
    QString value;
    if (!v.isEmpty() && (v.front() == '"' || v.front() == '\'')) {
      const QChar quote = v.front();
      // The value ends at the matching quote and whatever follows is dropped. Without a closing
      // quote it runs to the end of the line.
      for (qsizetype i = 1; i < v.size() && v[i] != quote; ++i) {
        // Only double quotes honour the backslash. Stepping over it here takes the next character
        // before the loop condition sees it, so "a\"b" gives a"b instead of ending at the inner
        // quote.
        if (quote == '"' && v[i] == '\\' && i + 1 < v.size()) ++i;
        value += v[i];
      }
    } else {
      value = v;
    }
    // A key that occurs twice keeps its last value.
    values.insert(key, value);
  }
  return values;
}

QString LinuxOperatingSystemLine(const QMap<QString, QString>& osRelease, const QString& kernelRelease,
                                 const QString& architecture) {
  QString name = osRelease.value(QStringLiteral("PRETTY_NAME"));
  // Only without PRETTY_NAME is the name put together: NAME=Foo and VERSION=12 give "Foo 12", and
  // with neither key it is "Linux".
  if (name.isEmpty()) {
    name = osRelease.value(QStringLiteral("NAME"), QStringLiteral("Linux"));
    const QString version = osRelease.value(QStringLiteral("VERSION"));
    if (!version.isEmpty()) name += ' ' + version;
  }
  // An empty part is left out together with its separator: version 12 and x86_64 without a kernel
  // give " (Version: 12, x86_64)". With no parts the brackets go too.
  QStringList details;
  const QString versionId = osRelease.value(QStringLiteral("VERSION_ID"));
  if (!versionId.isEmpty()) details << QStringLiteral("Version: ") + versionId;
  if (!kernelRelease.isEmpty()) details << QStringLiteral("Kernel: ") + kernelRelease;
  if (!architecture.isEmpty()) details << architecture;
  QString line = QStringLiteral("Operating system: ") + name;
  if (!details.isEmpty()) line += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + ')';
  return line;
}

QString OperatingSystemLine() {
#ifdef Q_OS_WIN
  const QOperatingSystemVersion v = QOperatingSystemVersion::current();
  // microVersion supplies the build number that separates Windows 10 from 11.
  return WindowsOperatingSystemLine(v.majorVersion(), v.minorVersion(), v.microVersion(), true, QString());
#else
  // The order is the priority: the first file that opens decides the line, and the other is then
  // not read.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    QFile file(QString::fromLatin1(path));
    if (file.open(QIODevice::ReadOnly))
      return LinuxOperatingSystemLine(ParseOsRelease(QString::fromUtf8(file.readAll())), QSysInfo::kernelVersion(),
                                      QSysInfo::currentCpuArchitecture());
  }
  QMap<QString, QString> fallback;
  // Passed as PRETTY_NAME so that the same line builder serves this case too.
  fallback.insert(QStringLiteral("PRETTY_NAME"), QSysInfo::prettyProductName());
  return LinuxOperatingSystemLine(fallback, QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture());
#endif
}

QString CompiledForLine(const QString& platform, const char* compilerDate, const char* compilerTime) {
  // The compiler's date has English month names whatever the locale, hence a fixed table instead
  // of QLocale.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QString date = QString::fromLatin1(compilerDate);  // "Mmm dd yyyy", day padded with a blank
  // Stays 0, printed as 00, when no month name matches.
  int month = 0;
  for (int i = 0; i < 12; ++i)
    if (date.startsWith(QLatin1String(kMonths[i]))) month = i + 1;
  // The columns are fixed: in "Jan  5 2024" the day is " 5", trimmed to 5, and the year starts at
  // 7, which gives 2024/01/05.
  const int day = date.mid(4, 2).trimmed().toInt();
  const int year = date.mid(7, 4).toInt();
  const QString time = QString::fromLatin1(compilerTime);  // "hh:mm:ss"
  return QStringLiteral("Quorvel compiled for ") + platform +
         QStringLiteral(", compilation date: %1/%2/%3, time: %4")
             .arg(year, 4, 10, QLatin1Char('0'))
             .arg(month, 2, 10, QLatin1Char('0'))
             .arg(day, 2, 10, QLatin1Char('0'))
             .arg(time.left(5));
}

QString BuildPlatformText() {
#if defined(Q_OS_WIN)
  const QString system = QStringLiteral("Windows");
#elif defined(Q_OS_LINUX)
  const QString system = QStringLiteral("Linux");
#elif defined(Q_OS_MACOS)
  const QString system = QStringLiteral("macOS");
#else
  const QString system = QSysInfo::kernelType();
#endif
  // WordSize is the pointer width of this build, not of the system: a 32-bit program on a 64-bit
  // system says 32-bit.
  return system + QStringLiteral(" %1-bit").arg(QSysInfo::WordSize);
}

QStringList SysInfoLines(int implementationNumber, const QString& settingsFileName, quint64 availableBytes,
                         const QLocale& locale) {
  // __DATE__ and __TIME__ are filled in when this source is compiled, so the line shows that
  // moment even if other sources were rebuilt later.
  return {QStringLiteral("FBI certified WSQ implementation number: ") + QString::number(implementationNumber),
          CompiledForLine(BuildPlatformText(), __DATE__, __TIME__),
          QStringLiteral("INI file location:"),
          settingsFileName,
          MemoryLineText(availableBytes, locale),
          OperatingSystemLine()};
}
