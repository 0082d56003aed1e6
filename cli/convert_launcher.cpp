// quorvel-convert's entry point, free of the GUI toolkit: loading the toolkit
// and its libraries costs a short conversion more than the conversion itself.
// `--version`, plain conversions between the library's grey formats (WSQ
// and PGM, with the WSQ options) and thumbnails of WSQ files run here; every
// other command line goes, unchanged, to the full converter in a module
// loaded on first use.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/diagnostics.h"
#include "imaging/file_io.h"
#include "imaging/formats.h"
#include "imaging/grey_convert.h"
#include "imaging/imaging.h"
#include "imaging/thumbnail.h"
#include "imaging/wsq_host.h"

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "0"
#endif
#ifndef QUORVEL_CONVERT_MODULE
#define QUORVEL_CONVERT_MODULE "libquorvel-convert-qt.so"
#endif
#ifndef QUORVEL_CONVERT_MODULE_RELDIR
#define QUORVEL_CONVERT_MODULE_RELDIR "../lib/quorvel"
#endif

namespace {

bool valid_utf8(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    int extra = *p < 0x80 ? 0 : (*p >> 5) == 0x6 ? 1 : (*p >> 4) == 0xE ? 2 : (*p >> 3) == 0x1E ? 3 : -1;
    if (extra < 0) return false;
    ++p;
    for (; extra > 0; --extra, ++p)
      if ((*p & 0xC0) != 0x80) return false;
  }
  return true;
}

bool all_digits(const char* s, size_t max_len) {
  const size_t n = std::strlen(s);
  if (n == 0 || n > max_len) return false;
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Digits with at most one point: read the same by every number parser.
bool plain_decimal(const char* s) {
  const size_t n = std::strlen(s);
  if (n == 0 || n > 20) return false;
  int points = 0, digits = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '.') {
      ++points;
    } else if (s[i] >= '0' && s[i] <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  return points <= 1 && digits > 0;
}

// A conversion this entry point does itself, or nothing when the command line
// asks for anything else (including any mistake: the full converter words
// the messages).
struct GreyJob {
  std::string in, out;
  int32_t kind = 0;
  quorvel::GreyConvertSettings settings;
  std::string comment;
  bool has_comment = false;
  bool has_ppi = false;
};

bool parse_grey_job(int argc, char** argv, GreyJob& job) {
  if (argc < 4 || std::strcmp(argv[1], "convert") != 0) return false;
  std::vector<std::string> positional;
  for (int i = 2; i < argc; ++i) {
    const char* a = argv[i];
    if (!valid_utf8(a)) return false;
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (std::strcmp(a, "--kind") == 0) {
      if (!value || !all_digits(value, 2)) return false;
      job.kind = std::atoi(value);
      ++i;
    } else if (std::strcmp(a, "--bitrate") == 0) {
      if (!value || !plain_decimal(value)) return false;
      job.settings.wsq_bitrate = std::strtod(value, nullptr);
      if (!(job.settings.wsq_bitrate > 0.0)) return false;
      ++i;
    } else if (std::strcmp(a, "--ppi") == 0) {
      if (!value || !all_digits(value, 9)) return false;
      job.settings.wsq_ppi = std::atoi(value);
      job.has_ppi = true;
      ++i;
    } else if (std::strcmp(a, "--comment") == 0) {
      if (!value || !valid_utf8(value)) return false;
      job.comment = value;
      job.has_comment = true;
      ++i;
    } else if (std::strncmp(a, "--", 2) == 0) {
      return false;  // --report, --type8 and unknown options
    } else {
      positional.emplace_back(a);
    }
  }
  if (positional.size() != 2) return false;
  job.in = positional[0];
  job.out = positional[1];
  if (quorvel::is_toolkit_path(job.in) || quorvel::is_toolkit_path(job.out)) return false;
  if (job.kind == 0) job.kind = quorvel::library_kind_for_path(job.out);
  if (job.has_comment) job.settings.wsq_comment = job.comment.c_str();
  // WSQ to WSQ keeps the input's ppi and comment where none is given: the
  // full converter carries them.
  if (job.kind == kSaveWsq && quorvel::library_kind_for_path(job.in) == kSaveWsq && !(job.has_ppi && job.has_comment))
    return false;
  return quorvel::grey_conversion_applies(job.in, job.kind);
}

// `thumbnail [-s SIZE] IN.wsq OUT`: a file manager asks for one per file
// shown, so the toolkit's start-up would be most of the cost.
struct ThumbnailJob {
  std::string in, out;
  int size = 256;
};

bool parse_thumbnail_job(int argc, char** argv, ThumbnailJob& job) {
  if (argc < 4 || std::strcmp(argv[1], "thumbnail") != 0) return false;
  std::vector<std::string> positional;
  for (int i = 2; i < argc; ++i) {
    const char* a = argv[i];
    if (!valid_utf8(a)) return false;
    if (std::strcmp(a, "-s") == 0 || std::strcmp(a, "--size") == 0) {
      if (i + 1 >= argc || !all_digits(argv[i + 1], 6)) return false;
      job.size = std::atoi(argv[++i]);
      if (job.size < 1) return false;
    } else if (a[0] == '-' && a[1] != '\0') {
      return false;
    } else {
      positional.emplace_back(a);
    }
  }
  if (positional.size() != 2) return false;
  job.in = positional[0];
  job.out = positional[1];
  const quorvel::ImageFormat* format = quorvel::format_for_key(extension_key(job.in));
  return !quorvel::is_toolkit_path(job.in) && format && format->reader == quorvel::FormatReader::Wsq;
}

// The file mapped rather than read: a thumbnail needs the headers and the
// start of the first block only, so most of the file is never touched.
class MappedFile {
 public:
  explicit MappedFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const uint8_t*>(p);
        size_ = static_cast<size_t>(st.st_size);
      }
    }
    close(fd);
  }
  ~MappedFile() {
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

bool run_thumbnail(const ThumbnailJob& job) {
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  {
    const MappedFile file(job.in.c_str());
    if (!file.data()) return false;  // the full converter words why
    if (quorvel::wsq_thumbnail(pixels, w, h, file.data(), file.size(), job.size, kDefaultMaxImagePixels) != 0)
      return false;
  }
  if (quorvel::write_png_file(job.out.c_str(), pixels.data(), w, h, 1) != 0) return false;
  std::printf("%s -> %s (%d x %d)\n", job.in.c_str(), job.out.c_str(), w, h);
  return true;
}

// The codecs' own lines stay off the terminal while the object lives, as
// the full converter keeps them without --verbose.
class QuietDiagnostics {
 public:
  QuietDiagnostics() { quorvel::set_diagnostic_echo(false); }
  ~QuietDiagnostics() { quorvel::set_diagnostic_echo(true); }
  QuietDiagnostics(const QuietDiagnostics&) = delete;
  QuietDiagnostics& operator=(const QuietDiagnostics&) = delete;
};

std::string own_folder() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  std::string path(buf.data(), static_cast<size_t>(n));
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Beside this program in a build tree; in the library folder once installed.
int run_full_converter(int argc, char** argv) {
  const std::string folder = own_folder();
  const std::vector<std::string> candidates = {folder + "/" + QUORVEL_CONVERT_MODULE,
                                               folder + "/" + QUORVEL_CONVERT_MODULE_RELDIR + "/" +
                                                   QUORVEL_CONVERT_MODULE};
  std::string why;
  for (const std::string& path : candidates) {
    if (access(path.c_str(), F_OK) != 0) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      why = dlerror();
      continue;
    }
    using Main = int (*)(int, char**);
    auto entry = reinterpret_cast<Main>(dlsym(module, "quorvel_convert_main"));
    if (!entry) {
      why = path + ": no entry point";
      continue;
    }
    return entry(argc, argv);
  }
  std::fprintf(stderr, "quorvel-convert: cannot load the converter module %s%s%s\n", candidates.front().c_str(),
               why.empty() ? "" : ": ", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quorvel-convert %s\n", QUORVEL_VERSION);
    return 0;
  }
  ThumbnailJob thumb;
  if (parse_thumbnail_job(argc, argv, thumb)) {
    bool ok = false;
    {
      const QuietDiagnostics quiet;
      ok = run_thumbnail(thumb);
    }
    if (ok) return 0;
  }
  GreyJob job;
  if (parse_grey_job(argc, argv, job)) {
    // The codec's own lines stay off the terminal, as the full converter
    // keeps them without --verbose; a failure is left to the full converter,
    // which reports it in its one line.
    int32_t width = 0, height = 0;
    std::string written;
    bool failed_reading = false;
    bool ok = false;
    {
      const QuietDiagnostics quiet;
      ok = quorvel::convert_grey_file(job.in, job.out, job.kind, job.settings, &width, &height, &written,
                                      &failed_reading) == 1;
    }
    if (ok) {
      std::printf("%s -> %s (%d x %d)\n", job.in.c_str(), written.c_str(), width, height);
      return 0;
    }
  }
  return run_full_converter(argc, argv);
}
