// The texts of the About page: the description, and the system information
// rebuilt on every show. No widgets, so each line can be checked on its own.
#pragma once

#include <QLocale>
#include <QMap>
#include <QString>
#include <QStringList>

// The description, one entry per line ("" is an empty line).
QStringList AboutMemoLines(const QString& webSiteAddress);

// "Available memory: v MiB" with v = floor(bytes / 2^20), grouped by the locale.
QString MemoryLineText(quint64 availableBytes, const QLocale& locale);
// MemAvailable of a /proc/meminfo text, in bytes.
bool ParseMemAvailable(const QByteArray& meminfo, quint64* bytes);
// The physical memory available to the system, in bytes (0 when unknown).
quint64 GetFreeMem();

// Name of a Windows release from its version numbers.
QString WindowsVersionName(int major, int minor, int build, bool ntLine);
QString WindowsOperatingSystemLine(int major, int minor, int build, bool ntLine, const QString& servicePack);

// The key=value pairs of an os-release file (quotes and escapes removed).
QMap<QString, QString> ParseOsRelease(const QString& text);
// "Operating system: <distribution> (Version: <version id>, Kernel: <release>, <architecture>)".
QString LinuxOperatingSystemLine(const QMap<QString, QString>& osRelease, const QString& kernelRelease,
                                 const QString& architecture);
// The line for the machine the program runs on.
QString OperatingSystemLine();

// "Quorvel compiled for <platform>, compilation date: yyyy/mm/dd, time: hh:mm"
// from the compiler's date ("Mmm dd yyyy") and time ("hh:mm:ss") texts.
QString CompiledForLine(const QString& platform, const char* compilerDate, const char* compilerTime);
// The platform text of that line for this build, e.g. "Linux 64-bit".
QString BuildPlatformText();

// All lines of the system information block.
QStringList SysInfoLines(int implementationNumber, const QString& settingsFileName, quint64 availableBytes,
                         const QLocale& locale);
