/*
 * Loads whole files into memory, saves whole buffers to disk and converts UTF-8 text to UTF-16. A
 * read first measures the file through filesize, then opens it again and fills a vector of that
 * length. A save creates a temporary neighbour of the target, fills it, closes it and renames it
 * over the target, so the old content stays until the last step. The functions keep no state
 * between calls, and failures come back as negative codes.
 */
#include "imaging/file_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <new>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileCloser {
  // unique_ptr calls this for a non-null pointer only, so a failed fopen never reaches fclose.
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The name stays in the target's own directory because rename cannot cross file systems.
// "out/a.wsq" with salt 0x1f gives "out/.a.wsq.0000001f.part".
std::string temp_name_beside(const std::string& path, unsigned salt) {
  auto slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%08x.part", salt);
  return dir + "." + base + suffix;
}

}  // namespace

int64_t filesize(const char* path) {
  FilePtr f(std::fopen(path, "rb"));
  if (!f) {
    std::fprintf(stderr, "ERROR : filesize : file %s could not be opened\n", path);
    return -2;
  }
  // A directory opens on this platform but is no file to read.
  struct stat st {};
  if (fstat(fileno(f.get()), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "ERROR : filesize : file %s could not be opened\n", path);
    return -2;
  }
  if (std::fseek(f.get(), 0, SEEK_END) != 0) {
    std::fprintf(stderr, "ERROR : filesize : seeking to EOF of file %s failed\n", path);
    return -3;
  }
  long pos = std::ftell(f.get());
  if (pos < 0) {
    std::fprintf(stderr, "ERROR : filesize : ftell at EOF of file %s failed\n", path);
    return -4;
  }
  return pos;
}

int32_t read_raw_from_filesize(const char* path, std::vector<uint8_t>& buffer) {
  int64_t size = filesize(path);
  // The cast loses nothing here, since filesize's failures are -2 to -4.
  if (size < 0) return static_cast<int32_t>(size);
  FilePtr f(std::fopen(path, "rb"));
  if (!f) {
    std::fprintf(stderr, "ERORR : read_raw_from_filesize : fopen : %s\n", path);
    return -2;
  }
  // Filled locally and moved out at the end, so a failed read leaves the caller's buffer as it
  // was.
  std::vector<uint8_t> data;
  try {
    data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ERORR : read_raw_from_filesize : malloc : idata\n");
    return -3;
  } catch (const std::length_error&) {
    std::fprintf(stderr, "ERORR : read_raw_from_filesize : malloc : idata\n");
    return -3;
  }
  // An empty file skips fread, as data() may be null then; 0 equals 0 and the read succeeds with
  // an empty buffer.
  size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), f.get());
  if (got != data.size()) {
    std::fprintf(stderr, "ERORR : main : read_raw_from_filesize : %d of %d bytes read from %s\n",
                 static_cast<int>(got), static_cast<int>(size), path);
    return -4;
  }
  buffer = std::move(data);
  return 0;
}

int32_t write_raw_from_memsize(const char* path, const uint8_t* data, size_t length, bool flush_to_disk) {
  const std::string target(path);
  std::random_device rd;
  int fd = -1;
  std::string temp;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = temp_name_beside(target, rd());
    // O_EXCL: never reuse a name someone else holds. 0666 lets the umask decide
    // the mode, as for a file opened the ordinary way.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name collision is worth another salt; an error such as a missing directory would
    // repeat for each name.
    if (fd < 0 && errno != EEXIST) break;
  }
  // A target that is a directory or cannot be replaced must fail here, before
  // any temporary file is left behind.
  struct stat st {};
  bool target_is_dir = ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
  if (fd < 0 || target_is_dir) {
    if (fd >= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
    }
    std::fprintf(stderr, "ERROR: write_raw_from_memsize : fopen : %s\n", path);
    return -2;
  }
  // Keep the permissions of a file being replaced.
  if (::stat(path, &st) == 0) ::fchmod(fd, st.st_mode & 07777);

  size_t written = 0;
  // write may accept fewer bytes than asked, so each pass continues at the offset reached. An
  // interrupted call is repeated; a result of 0 ends the loop instead of spinning.
  while (written < length) {
    ssize_t n = ::write(fd, data + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  bool ok = written == length && (!flush_to_disk || ::fsync(fd) == 0);
  // close stands left of && so that it runs even after a failed write; the other order would leak
  // the descriptor. Its own error also counts as a failed save.
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    std::fprintf(stderr, "ERROR: write_raw_from_memsize : fwrite : only %d of %d bytes written from file %s\n",
                 static_cast<int>(written), static_cast<int>(length), path);
    return -3;
  }
  if (::rename(temp.c_str(), path) != 0) {
    ::unlink(temp.c_str());
    std::fprintf(stderr, "ERROR: write_raw_from_memsize : fopen : %s\n", path);
    return -2;
  }
  return 0;
}

std::u16string utf8_to_wide_path(const std::string& path) {
  std::u16string out;
  const auto* s = reinterpret_cast<const unsigned char*>(path.data());
  const size_t n = path.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    uint32_t cp;
    size_t need;
    uint32_t min;
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, need = 1, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, need = 2, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, need = 3, min = 0x10000;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    size_t j = 1;
    for (; j <= need; ++j) {
      if (i + j >= n || (s[i + j] & 0xC0) != 0x80) break;
      cp = (cp << 6) | (s[i + j] & 0x3F);
    }
    // The byte that broke the sequence is not consumed: E2 82 41 gives U+FFFD and then "A".
    if (j <= need) {  // cut short or bad continuation: replace what was consumed
      out.push_back(0xFFFD);
      i += j;
      continue;
    }
    i += need + 1;
    // The minimum rejects overlong forms: C0 AF decodes to 0x2F, below 0x80. Here the whole
    // sequence has been passed, so it yields one U+FFFD.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp >= 0x110000) {
      out.push_back(0xFFFD);
    } else if (cp > 0xFFFF) {
      // A surrogate pair carries 20 bits, ten in each half. U+1F600 leaves 0xF600, which splits
      // into 0x3D and 0x200 and gives D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}
