// The one format table: every list and every decision by file name reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/formats.h"

namespace {

using quorvel::FormatReader;

// Checks the format table through its public lookups: by list position, output kind number, file
// path, reader key and typed name. The first two tests compare against literal lists entry by
// entry, so the order of formats and kinds is part of what they fix. A table of paths then drives
// four lookups per path, covering letter case, aliases and names without an extension. The last
// tests pin which reader a key selects and when an extension is appended to an output path. The
// tests only query the library and share no changing state.
TEST(FormatTable, CaptionsInListOrder) {
  // The window's lists as users read them, each format named by its proper name.
  const std::vector<std::string> expected = {
      "WSQ - FBI's Wavelet Scalar Quantization",
      "JP2 - JPEG-2000 Part-1",
      "JPC - JPEG-2000 Code Stream",
      "JPG - Joint Photographic Experts Group",
      "PNG - Portable Network Graphics",
      "PNM - Portable Any Map",
      "BMP - Windows Bitmap Graphics",
      "ICO - Windows icons",
      "TIF - Tagged Image File Format",
      "GIF - CompuServe Graphics Interchange Format",
      "TGA - Truevision Targa Graphic",
      "PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic)",
      "RGB - Silicon Graphics International true color",
      "PSD - Photoshop",
      "CEL - Autodesk / Animator Graphic (FLC and FLI formats)",
      "IFF - Amiga Bitmap Graphic",
      "PBM - Portable Bitmap Format",
      "PGM - Portable Graymap Format",
      "PPM - Portable Pixmap Format",
      "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature",
  };
  // Comparing whole vectors makes a missing, extra or moved row fail, not just a changed caption.
  std::vector<std::string> captions;
  for (const quorvel::ImageFormat& f : quorvel::image_formats()) captions.push_back(quorvel::format_caption(f));
  EXPECT_EQ(captions, expected);
  // Transaction files close the full list (the About page's), never the image lists.
  ASSERT_EQ(quorvel::all_formats().size(), expected.size() + 1);
  // The size check above comes first, so back() is the one entry beyond the image formats.
  EXPECT_EQ(quorvel::all_formats().back().reader, FormatReader::Transaction);
}

TEST(FormatTable, OutputKindsInSaveDialogOrder) {
  const char* const names[] = {"wsq", "bmp", "tif", "png", "jpg", "rgb", "tga",
                               "jp2", "jpc", "pbm", "pgm", "ppm", "bin", "bin-g4"};
  const char* const extensions[] = {".wsq", ".bmp", ".tif", ".png", ".jpg", ".rgb", ".tga",
                                    ".jp2", ".jpc", ".pbm", ".pgm", ".ppm", ".bin", ".bin"};
  // Kinds count from 1 and the arrays from 0, hence kind - 1. Both arrays hold 14 entries and must
  // grow together with kOutputKindCount.
  for (int32_t kind = 1; kind <= quorvel::kOutputKindCount; ++kind) {
    SCOPED_TRACE(kind);
    // A null kind ends the test here, because the lines below dereference the pointer.
    ASSERT_NE(quorvel::output_kind(kind), nullptr);
    EXPECT_STREQ(quorvel::output_kind(kind)->name, names[kind - 1]);
    EXPECT_EQ(quorvel::output_kind_extension(kind), extensions[kind - 1]);
    // Each format row names the first kind that writes it.
    EXPECT_EQ(quorvel::output_kind(quorvel::output_kind(kind)->format->save_kind)->format,
              quorvel::output_kind(kind)->format);
  }
  // 0 and 15 lie just outside the valid range 1 to 14, and both give null.
  EXPECT_EQ(quorvel::output_kind(0), nullptr);
  EXPECT_EQ(quorvel::output_kind(15), nullptr);
  // Kinds 13 and 14 share the extension .bin, so the caption of 14 adds its compression in
  // brackets. Kind 9 has nothing to add and shows the plain caption of its format.
  EXPECT_EQ(quorvel::output_kind_caption(14),
            "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile compression)");
  EXPECT_EQ(quorvel::output_kind_caption(9), "JPC - JPEG-2000 Code Stream");
}

// One path with the answers expected from all four lookups. A kind of 0 means none, and the two
// kinds can differ: photo.jpeg has library kind 0 but output kind 5.
struct PathCase {
  const char* path;
  const char* format;  // nullptr: no row
  bool toolkit;        // the toolkit reads and writes it
  int32_t library_kind;
  int32_t output_kind;
};

// Extensions ignore case for the row; only the exact lower-case spelling is
// the toolkit's; the library's kind goes by the three-letter key (".tiff" is
// "TIF"), and .pnm and .ico have no kind of their own.
constexpr PathCase kPathCases[] = {
    {"a/scan.wsq", "WSQ", false, 1, 1},
    {"a/scan.WSQ", "WSQ", false, 1, 1},
    {"photo.jpeg", "JPG", true, 0, 5},
    {"photo.JPEG", "JPG", false, 0, 0},
    {"page.tiff", "TIF", true, 3, 3},
    {"page.TIF", "TIF", false, 3, 3},
    {"x.png", "PNG", true, 4, 4},
    {"x.pnm", "PNM", true, 0, 0},
    {"x.ico", "ICO", true, 0, 0},
    {"sig.BIN", "BIN", false, 0, 0},
    {"case.NIST", "AN2", false, 0, 0},
    {"anim.gif", "GIF", false, 0, 0},
    // SGI's and the code stream's other names, read and written as their row.
    {"scan.sgi", "RGB", false, 6, 6},
    {"scan.BW", "RGB", false, 6, 6},
    {"cs.J2K", "JPC", false, 9, 9},
    {"cs.j2c", "JPC", false, 9, 9},
    {"dir/noext", nullptr, false, 0, 0},
    {"trailing.", nullptr, false, 0, 0},
};

TEST(FormatTable, DecisionsByName) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.path);
    const quorvel::ImageFormat* f = quorvel::format_for_path(c.path);
    // The row must exist before its name is read, and a path without a usable extension must give
    // null, not some default row.
    if (c.format) {
      ASSERT_NE(f, nullptr);
      EXPECT_STREQ(f->name, c.format);
    } else {
      EXPECT_EQ(f, nullptr);
    }
    EXPECT_EQ(quorvel::is_toolkit_path(c.path), c.toolkit);
    EXPECT_EQ(quorvel::library_kind_for_path(c.path), c.library_kind);
    EXPECT_EQ(quorvel::output_kind_for_path(c.path), c.output_kind);
  }
}

TEST(FormatTable, LibraryKeySelectsReader) {
  EXPECT_EQ(quorvel::format_for_key("RGB")->reader, FormatReader::Sgi);
  EXPECT_EQ(quorvel::format_for_key("JPC")->reader, FormatReader::Jpc);
  EXPECT_EQ(quorvel::format_for_key("BIN")->reader, FormatReader::Type8);
  // Keys have three letters at most here, so the longer extension arrives cut to "JPE" and must
  // still find its row.
  EXPECT_EQ(quorvel::format_for_key("JPE")->reader, FormatReader::Toolkit);  // ".jpeg"
  EXPECT_EQ(quorvel::format_for_key("SGI")->reader, FormatReader::Sgi);
  EXPECT_EQ(quorvel::format_for_key("BW")->reader, FormatReader::Sgi);
  EXPECT_EQ(quorvel::format_for_key("J2K")->reader, FormatReader::Jpc);
  EXPECT_EQ(quorvel::format_for_key("J2C")->reader, FormatReader::Jpc);
  EXPECT_EQ(quorvel::format_for_key("XYZ"), nullptr);
}

TEST(FormatTable, AppendRuleAndNames) {
  // A path whose extension already belongs to the kind is returned untouched, whatever its case.
  // Otherwise the kind's extension is added after the old one, which is kept: out.png with kind 11
  // becomes out.png.pgm.
  EXPECT_EQ(quorvel::path_with_kind_extension("out.wsq", 1), "out.wsq");
  EXPECT_EQ(quorvel::path_with_kind_extension("out.WSQ", 1), "out.WSQ");
  EXPECT_EQ(quorvel::path_with_kind_extension("out", 1), "out.wsq");
  EXPECT_EQ(quorvel::path_with_kind_extension("out.png", 11), "out.png.pgm");
  EXPECT_EQ(quorvel::path_with_kind_extension("out.pgmx", 11), "out.pgmx");  // the key is "PGM"
  EXPECT_EQ(quorvel::path_with_kind_extension("out.bw", 6), "out.bw");
  EXPECT_EQ(quorvel::path_with_kind_extension("out.J2C", 9), "out.J2C");
  // The extension j2k belongs to kind 9, so for kind 8 it counts as foreign and .jp2 is added.
  EXPECT_EQ(quorvel::path_with_kind_extension("out.j2k", 8), "out.j2k.jp2");
  // A kind can be named by its own name, an alias, an extension with or without the dot, or its
  // number. Formats that can only be read, such as gif, give 0, as do unknown numbers and the
  // empty name.
  EXPECT_EQ(quorvel::output_kind_named("sgi"), 6);
  EXPECT_EQ(quorvel::output_kind_named("j2k"), 9);
  EXPECT_EQ(quorvel::output_kind_named("wsq"), 1);
  EXPECT_EQ(quorvel::output_kind_named(".JPEG"), 5);
  EXPECT_EQ(quorvel::output_kind_named("tiff"), 3);
  EXPECT_EQ(quorvel::output_kind_named("bin-g4"), 14);
  EXPECT_EQ(quorvel::output_kind_named("14"), 14);
  EXPECT_EQ(quorvel::output_kind_named("15"), 0);
  EXPECT_EQ(quorvel::output_kind_named("pnm"), 0);
  EXPECT_EQ(quorvel::output_kind_named("gif"), 0);
  EXPECT_EQ(quorvel::output_kind_named(""), 0);
}

}  // namespace
