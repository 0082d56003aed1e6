// Batch conversion: the plan the Converter page and quorvel-convert batch
// share, and the command line run as a user runs it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "dispatch/batch_convert.h"
#include "support/test_support.h"

using testsupport::run_command;
using testsupport::shell_quote;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

void touch(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  testsupport::write_file(p.string(), text);
}

// Distinct grey images: crops of the small fingerprint at shifted origins.
std::string fingerprint_crop(int index, int width = 96, int height = 80) {
  const std::vector<uint8_t> pgm = testsupport::read_file(testsupport::data_path("fp_small.pgm"));
  const size_t header = pgm.size() - 160 * 150;
  const int x0 = width < 160 ? (index * 7) % (160 - width) : 0, y0 = height < 150 ? (index * 5) % (150 - height) : 0;
  std::string out = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out += static_cast<char>(pgm[header + static_cast<size_t>((y0 + y) * 160 + x0 + x)]);
  return out;
}

std::vector<std::string> relative_files(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string batch_cmd(const std::string& args) { return testsupport::convert_cmd("batch " + args); }

// ImageMagick's reading of a file as 8-bit grey samples: the independent oracle.
std::string magick_grey(const std::string& path) {
  auto r = run_command("convert " + shell_quote(path) + " -depth 8 gray:-");
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

}  // namespace

TEST(BatchPlan, TargetPaths) {
  struct Case {
    const char *in, *out, *file, *ext, *target;
  } cases[] = {
      // The page's worked example: picker texts end in a separator.
      {"/data/scans/", "/data/scans_out/", "/data/scans/left/a.jpeg", ".png", "/data/scans_out/left/a.png"},
      {"/data/scans", "/data/scans_out", "/data/scans/left/a.jpeg", ".png", "/data/scans_out/left/a.png"},
      // Typed without the separator, the output still gets exactly one.
      {"/data/scans/", "/data/scans_out", "/data/scans/a.b.TIFF", ".wsq", "/data/scans_out/a.b.wsq"},
      {"/data/scans", "/data/x/", "/data/scans/.d/f.ppm", ".bin", "/data/x/.d/f.bin"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quorvel::batch_target_path(c.in, c.out, c.file, c.ext), QString(c.target)) << c.file;
}

TEST(BatchPlan, ProgressFloorsInSinglePrecision) {
  // Three files: 33, 66, 100 (the page's worked example); 1/7 of 100 is 14.28.
  const int cases[][3] = {{0, 3, 33}, {1, 3, 66}, {2, 3, 100}, {0, 1, 100}, {0, 7, 14}, {6, 7, 100}, {48, 49, 100}};
  for (const auto& c : cases) EXPECT_EQ(quorvel::batch_progress_percent(c[0], c[1]), c[2]) << c[0] << "/" << c[1];
}

TEST(BatchPlan, WalkOrderExtensionsAndExclusions) {
  TempDir dir;
  const fs::path in = dir.path() / "scans";
  for (const char* f : {"b.jpg", "a.jpeg", "Z.JPG", "left/a.jpeg", "left/c.jpg", "left/deep/d.jpg", "c.txt",
                        ".hidden/h.jpg", "scans_out/old.jpg", "scans_out/x.jpeg"})
    touch(in / f);
  quorvel::BatchRequest request;
  request.input_dir = q(in.string()) + '/';
  request.output_dir = q((in / "scans_out").string()) + '/';
  request.extensions = quorvel::expand_extension_entries({"jpg;jpeg"});
  request.output_extension = ".png";
  const auto names = [&](const quorvel::BatchPlan& plan) {
    std::vector<std::string> out;
    for (const auto& item : plan.items) out.push_back(fs::relative(item.input.toStdString(), in).string());
    return out;
  };

  // All jpg files before all jpeg files; a folder's files before its subfolders, depth first.
  request.include_subdirectories = true;
  quorvel::BatchPlan plan = quorvel::plan_batch(request);
  EXPECT_EQ(names(plan), (std::vector<std::string>{"Z.JPG", "b.jpg", "left/c.jpg", "left/deep/d.jpg", "a.jpeg",
                                                    "left/a.jpeg"}));
  EXPECT_EQ(plan.count_of_extension, (std::vector<int>{4, 2}));
  EXPECT_EQ(plan.first_of_extension, (std::vector<int>{0, 4}));
  EXPECT_EQ(plan.items[5].output.toStdString(), (in / "scans_out/left/a.png").string());
  for (const auto& item : plan.items) EXPECT_EQ(item.decided, quorvel::BatchStatus::NotStarted) << item.reason.toStdString();

  request.include_subdirectories = false;
  plan = quorvel::plan_batch(request);
  EXPECT_EQ(names(plan), (std::vector<std::string>{"Z.JPG", "b.jpg", "a.jpeg"}));

  // A missing input folder is an empty plan.
  request.input_dir = q((dir.path() / "nowhere").string());
  EXPECT_TRUE(quorvel::plan_batch(request).items.empty());
}

// --from names a row by any of its extensions and takes all of them, in the
// row's order; case is ignored in the walk. SGI's and the code stream's other
// names are among them, and among "all".
TEST(BatchPlan, InputListsTakeEveryExtensionOfARow) {
  QStringList extensions;
  ASSERT_TRUE(quorvel::batch_input_extensions("bw", extensions));
  EXPECT_EQ(extensions, (QStringList{"rgb", "sgi", "bw"}));
  ASSERT_TRUE(quorvel::batch_input_extensions("rgb,J2C", extensions));
  EXPECT_EQ(extensions, (QStringList{"jpc", "j2k", "j2c", "rgb", "sgi", "bw"}));
  ASSERT_TRUE(quorvel::batch_input_extensions("all", extensions));
  for (const char* e : {"sgi", "bw", "j2k", "j2c"}) EXPECT_TRUE(extensions.contains(e)) << e;

  TempDir dir;
  const fs::path in = dir.path() / "in";
  for (const char* f : {"a.SGI", "b.bw", "c.j2k", "d.rgb", "e.J2C", "f.txt"}) touch(in / f);
  quorvel::BatchRequest request;
  request.input_dir = q(in.string());
  request.output_dir = q((dir.path() / "out").string());
  ASSERT_TRUE(quorvel::batch_input_extensions("sgi,jpc", request.extensions));
  request.output_extension = ".png";
  std::vector<std::string> names;
  for (const auto& item : quorvel::plan_batch(request).items) names.push_back(fs::path(item.input.toStdString()).filename());
  EXPECT_EQ(names, (std::vector<std::string>{"c.j2k", "e.J2C", "d.rgb", "a.SGI", "b.bw"}));
}

TEST(BatchPlan, NeverOverwritesAnInputAndOneInputPerOutput) {
  TempDir dir;
  const fs::path in = dir.path() / "in";
  for (const char* f : {"a.png", "a.wsq", "b.jpg", "b.jpeg", "c.PNG", "c.png"}) touch(in / f);
  quorvel::BatchRequest request;
  request.input_dir = q(in.string());
  request.output_dir = q(in.string());  // results beside the inputs
  request.extensions = quorvel::expand_extension_entries({"wsq", "jpg;jpeg", "png"});
  request.output_extension = ".png";
  const quorvel::BatchPlan plan = quorvel::plan_batch(request);
  std::map<std::string, std::pair<quorvel::BatchStatus, std::string>> by_name;
  for (const auto& item : plan.items)
    by_name[fs::path(item.input.toStdString()).filename().string()] = {item.decided, item.reason.toStdString()};
  ASSERT_EQ(by_name.size(), 6u);
  using S = quorvel::BatchStatus;
  // a.png and c.png would be written over themselves; a.wsq and c.PNG over another input.
  EXPECT_EQ(by_name["a.png"].first, S::Skipped);
  EXPECT_EQ(by_name["c.png"].first, S::Skipped);
  EXPECT_EQ(by_name["a.wsq"].first, S::Skipped);
  EXPECT_NE(by_name["a.wsq"].second.find("a.png"), std::string::npos) << by_name["a.wsq"].second;
  EXPECT_EQ(by_name["c.PNG"].first, S::Skipped);
  // b.jpeg and b.jpg share b.png: the path that sorts first is converted, the other names it.
  EXPECT_EQ(by_name["b.jpeg"].first, S::NotStarted);
  EXPECT_EQ(by_name["b.jpg"].first, S::Skipped);
  EXPECT_NE(by_name["b.jpg"].second.find("b.jpeg"), std::string::npos) << by_name["b.jpg"].second;
}

TEST(BatchPlan, ListedFilesOutsideTheRunAreSkipped) {
  TempDir dir;
  const fs::path in = dir.path() / "in";
  for (const char* f : {"a.pgm", "b.gif", "out/c.pgm"}) touch(in / f);
  touch(dir.path() / "elsewhere.pgm");
  quorvel::BatchRequest request;
  request.input_dir = q(in.string());
  request.output_dir = q((in / "out").string());
  request.extensions = {"pgm"};
  request.output_extension = ".png";
  const quorvel::BatchPlan plan = quorvel::plan_batch_from_list(
      request, {q((in / "a.pgm").string()), q((in / "b.gif").string()), q((in / "out/c.pgm").string()),
                q((dir.path() / "elsewhere.pgm").string()), q((in / "missing.pgm").string())});
  ASSERT_EQ(plan.items.size(), 5u);
  using S = quorvel::BatchStatus;
  EXPECT_EQ(plan.items[0].decided, S::NotStarted);
  EXPECT_EQ(plan.items[1].decided, S::Skipped);
  EXPECT_EQ(plan.items[2].decided, S::Skipped);
  EXPECT_EQ(plan.items[3].decided, S::Skipped);
  // A listed file that does not exist fails when its turn comes.
  EXPECT_EQ(plan.items[4].decided, S::NotStarted);
  quorvel::BatchSettings settings;
  settings.save_kind = 4;
  const quorvel::BatchFileResult r = quorvel::convert_batch_file(plan.items[4], settings);
  EXPECT_EQ(r.status, S::Failed);
  EXPECT_EQ(r.reason, "no such file");
}

// A folder of fingerprints with one corrupt file, converted to PNG: exit 1,
// the corrupt file named with its reason and not written, every other file
// converted with the pixels ImageMagick reads from the input.
TEST(BatchCli, PartialFailureConvertsTheRestAndNamesTheFile) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "in_out";
  for (int i = 0; i < 5; ++i) touch(in / ("left/f" + std::to_string(i) + ".pgm"), fingerprint_crop(i));
  touch(in / "left/broken.pgm", "JUNK");
  const std::string report = dir.file("report.csv");
  auto r = run_command(batch_cmd(shell_quote(in.string()) + " " + shell_quote(out.string()) +
                                 " --to png -r -j 2 --report " + shell_quote(report)));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("broken.pgm: not a valid Netpbm file"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("converted 5, skipped 0, failed 1"), std::string::npos) << r.out;
  std::vector<std::string> expected;
  for (int i = 0; i < 5; ++i) expected.push_back("left/f" + std::to_string(i) + ".png");
  EXPECT_EQ(relative_files(out), expected);
  for (int i = 0; i < 5; ++i) {
    const std::string name = "left/f" + std::to_string(i);
    EXPECT_EQ(magick_grey((out / (name + ".png")).string()), magick_grey((in / (name + ".pgm")).string())) << name;
  }
  const std::string csv(reinterpret_cast<const char*>(testsupport::read_file(report).data()),
                        testsupport::read_file(report).size());
  EXPECT_EQ(csv.rfind("path,status,reason,input_bytes,output_bytes,milliseconds\n", 0), 0u) << csv;
  EXPECT_NE(csv.find((in / "left/broken.pgm").string() + ",failed,not a valid Netpbm file"), std::string::npos)
      << csv;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 7);
}

TEST(BatchCli, ExistingOutputsSkippedUnlessOverwrite) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  touch(in / "a.pgm", fingerprint_crop(1));
  touch(in / "b.pgm", fingerprint_crop(2));
  touch(out / "a.ppm", "keep me");
  const std::string args = shell_quote(in.string()) + " " + shell_quote(out.string()) + " --to ppm";
  auto r = run_command(batch_cmd(args));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("converted 1, skipped 1, failed 0"), std::string::npos) << r.out;
  EXPECT_EQ(testsupport::read_file((out / "a.ppm").string()), testsupport::bytes_of("keep me"));
  r = run_command(batch_cmd(args + " --overwrite --quiet"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(magick_grey((out / "a.ppm").string()), magick_grey((in / "a.pgm").string()));
}

// Threads share nothing: every output byte is the same with 1 and 2 threads,
// and the shards of a split run cover every file exactly once.
TEST(BatchCli, ThreadsAndShardsGiveTheSameFiles) {
  TempDir dir;
  const fs::path in = dir.path() / "in";
  for (int i = 0; i < 16; ++i) {
    // Appended piece by piece: gcc 12 at -O3 misreads "literal" + std::string as an overlapping copy.
    std::string name = "d";
    name += std::to_string(i % 3);
    name += "/f";
    name += std::to_string(i);
    name += ".pgm";
    touch(in / name, fingerprint_crop(i));
  }
  const auto run = [&](const std::string& out, const std::string& extra) {
    auto r = run_command(batch_cmd(shell_quote(in.string()) + " " + shell_quote(dir.file(out)) +
                                   " --to wsq -r --bitrate 1.5 --ppi 600 --comment 'batch test' " + extra));
    EXPECT_EQ(r.status, 0) << r.err;
  };
  run("one", "-j 1");
  run("two", "-j 2");
  run("shards", "-j 2 --shard 0/2 --report " + shell_quote(dir.file("s0.csv")));
  run("shards", "-j 1 --shard 1/2 --report " + shell_quote(dir.file("s1.csv")));
  const std::vector<std::string> files = relative_files(dir.path() / "one");
  ASSERT_EQ(files.size(), 16u);
  EXPECT_EQ(relative_files(dir.path() / "two"), files);
  EXPECT_EQ(relative_files(dir.path() / "shards"), files);
  for (const std::string& f : files) {
    const auto one = testsupport::read_file((dir.path() / "one" / f).string());
    EXPECT_EQ(testsupport::read_file((dir.path() / "two" / f).string()), one) << f;
    EXPECT_EQ(testsupport::read_file((dir.path() / "shards" / f).string()), one) << f;
  }
  // Each file in exactly one shard's report.
  std::multiset<std::string> listed;
  for (const char* csv : {"s0.csv", "s1.csv"}) {
    const auto bytes = testsupport::read_file(dir.file(csv));
    std::string text(bytes.begin(), bytes.end());
    for (size_t at = text.find('\n') + 1; at < text.size(); at = text.find('\n', at) + 1)
      listed.insert(text.substr(at, text.find(',', at) - at));
  }
  EXPECT_EQ(listed.size(), 16u);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), 16u);
  // The settings reached the encoder: ImageMagick-independent check of the comment bytes.
  const auto wsq = testsupport::read_file((dir.path() / "one" / files[0]).string());
  EXPECT_NE(std::string(wsq.begin(), wsq.end()).find("batch test"), std::string::npos);
}

// Every input family on two threads gives the bytes one thread gives: the
// toolkit (PNG), the legacy readers (TGA, SGI, GIF, PCX), JPEG 2000, WSQ,
// Netpbm and Type-8 (with its side file). The ThreadSanitizer build
// (./build.sh tsan) runs this.
TEST(BatchCli, EveryInputFamilyOnTwoThreads) {
  TempDir dir;
  const fs::path in = dir.path() / "in";
  fs::create_directories(in);
  int index = 0;
  for (const char* ext : {"wsq", "jp2", "jpc", "png", "tga", "rgb", "pgm", "bin"})
    for (int copy = 0; copy < 2; ++copy) {
      std::string name = ext;  // appended piece by piece for gcc 12 at -O3
      name += std::to_string(copy);
      name += '.';
      name += ext;
      const std::string source = dir.file("source.pgm"), target = (in / name).string();
      testsupport::write_file(source, fingerprint_crop(index++));
      const auto made = run_command(testsupport::convert_cmd("convert " + shell_quote(source) + " " +
                                                             shell_quote(target) +
                                                             (std::string(ext) == "bin" ? " --kind 14" : "")));
      ASSERT_EQ(made.status, 0) << target << ": " << made.err;
    }
  for (const char* ext : {"gif", "pcx"}) {  // formats we only read: written by ImageMagick
    const std::string source = dir.file("source.pgm");
    testsupport::write_file(source, fingerprint_crop(index++));
    ASSERT_EQ(run_command("convert " + shell_quote(source) + " " + shell_quote((in / (std::string(ext) + "0." + ext)).string())).status, 0);
  }
  const std::string from = " --from wsq,jp2,jpc,png,tga,rgb,pgm,bin,gif,pcx";
  for (const char* to : {"png", "wsq"}) {
    for (const char* threads : {"1", "2"}) {
      const auto r = run_command(batch_cmd(shell_quote(in.string()) + " " + shell_quote(dir.file(std::string(to) + threads)) +
                                           " --to " + to + from + " -j " + threads));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("converted 18, skipped 0, failed 0"), std::string::npos) << r.out << r.err;
    }
    const std::vector<std::string> files = relative_files(dir.path() / (std::string(to) + "1"));
    ASSERT_EQ(files.size(), 18u) << to;
    EXPECT_EQ(relative_files(dir.path() / (std::string(to) + "2")), files) << to;
    for (const std::string& f : files)
      EXPECT_EQ(testsupport::read_file((dir.path() / (std::string(to) + "2") / f).string()),
                testsupport::read_file((dir.path() / (std::string(to) + "1") / f).string()))
          << to << " " << f;
  }
}

// A run killed outright leaves the temporary file of each output in flight
// (".NAME.XXXXXXXX.part"); the next run into the same folder converts what is
// missing and removes those, but no other file.
TEST(BatchCli, RunAfterAKillLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  for (const char* name : {"f0.pgm", "f1.pgm", "f2.pgm"}) touch(in / name, fingerprint_crop(name[1] - '0'));
  fs::create_directories(out);
  touch(out / ".f1.wsq.0badcafe.part", "cut");      // what a kill left
  touch(out / ".f9.wsq.0badcafe.part", "not ours");  // no input of this run
  touch(out / ".notes.part", "someone's");
  const auto r = run_command(batch_cmd(shell_quote(in.string()) + " " + shell_quote(out.string()) + " --to wsq -j 2"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(relative_files(out), (std::vector<std::string>{".f9.wsq.0badcafe.part", ".notes.part", "f0.wsq", "f1.wsq",
                                                           "f2.wsq"}));
}

TEST(BatchCli, FilesFromStandardInput) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  for (const char* f : {"a.pgm", "sub/b.pgm", "c.pgm"}) touch(in / f, fingerprint_crop(3));
  const std::string list = (in / "sub/b.pgm").string() + "\r\n\n" + (in / "a.pgm").string() + "\n";
  testsupport::write_file(dir.file("list.txt"), list);
  auto r = run_command("cat " + shell_quote(dir.file("list.txt")) + " | " +
                       batch_cmd(shell_quote(in.string()) + " " + shell_quote(out.string()) + " --to pgm --files-from -"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(relative_files(out), (std::vector<std::string>{"a.pgm", "sub/b.pgm"}));
  EXPECT_EQ(magick_grey((out / "sub/b.pgm").string()), magick_grey((in / "sub/b.pgm").string()));
}

// What the run tells about the files it did not convert, in the order of
// their paths: each file the plan refused, on standard error with its reason
// and in the report; the report's row for every file. Listed: b.pgm and b.PGM
// share b.png (b.PGM sorts first and is converted), c.pgm twice (the second
// names the first), a file outside the input folder and one of another
// format. Run again, the existing outputs are skipped without a message.
TEST(BatchCli, RefusedFilesReportedInPathOrder) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  for (const char* f : {"b.pgm", "b.PGM", "c.pgm"}) touch(in / f, fingerprint_crop(f[2] == 'p' ? 1 : 2, 16, 8));
  touch(in / "notes.txt", "12345");
  touch(dir.path() / "elsewhere.pgm", "123");
  const std::string b = (in / "b.pgm").string(), B = (in / "b.PGM").string(), c = (in / "c.pgm").string();
  const std::string notes = (in / "notes.txt").string(), elsewhere = (dir.path() / "elsewhere.pgm").string();
  testsupport::write_file(dir.file("list.txt"), b + "\n" + B + "\n" + c + "\n" + notes + "\n" + elsewhere + "\n" + c + "\n");
  const std::string args = shell_quote(in.string()) + " " + shell_quote(out.string()) + " --to png --from pgm -j 2" +
                           " --files-from " + shell_quote(dir.file("list.txt")) + " --report " +
                           shell_quote(dir.file("r.csv"));
  const auto rows = [&] {
    // path,status,reason,input_bytes: the columns that do not depend on the encoder or the clock.
    const auto bytes = testsupport::read_file(dir.file("r.csv"));
    std::vector<std::string> out;
    std::string text(bytes.begin(), bytes.end());
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
      const std::string line = text.substr(at, text.find('\n', at) - at);
      size_t cut = 0;
      for (int comma = 0; comma < 4; ++comma) cut = line.find(',', cut) + 1;
      out.push_back(line.substr(0, cut - 1));
    }
    return out;
  };
  const std::string pgm = std::to_string(fingerprint_crop(1, 16, 8).size());

  auto r = run_command(batch_cmd(args));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("converted 2, skipped 4, failed 0"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "quorvel-convert: " + elsewhere + ": skipped: not inside the input folder\n" +
                       "quorvel-convert: " + b + ": skipped: same output file as " + B + "\n" +
                       "quorvel-convert: " + c + ": skipped: same output file as " + c + "\n" +
                       "quorvel-convert: " + notes + ": skipped: not one of the chosen input formats\n");
  EXPECT_EQ(rows(), (std::vector<std::string>{"path,status,reason,input_bytes",
                                              elsewhere + ",skipped,not inside the input folder,3",
                                              B + ",converted,," + pgm,
                                              b + ",skipped,same output file as " + B + "," + pgm,
                                              c + ",converted,," + pgm,
                                              c + ",skipped,same output file as " + c + "," + pgm,
                                              notes + ",skipped,not one of the chosen input formats,5"}));
  EXPECT_EQ(relative_files(out), (std::vector<std::string>{"b.png", "c.png"}));
  EXPECT_EQ(magick_grey((out / "b.png").string()), magick_grey(B));

  r = run_command(batch_cmd(args));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("converted 0, skipped 6, failed 0"), std::string::npos) << r.out;
  EXPECT_EQ(rows()[2], B + ",skipped,the output file exists," + pgm);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;
}

// Output folder inside the input folder, converted twice with -r: the second
// run does not take the first run's results as inputs.
TEST(BatchCli, NeverFeedsOnItsOwnOutput) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = in / "converted";
  touch(in / "a.pgm", fingerprint_crop(4));
  const std::string args = shell_quote(in.string()) + " " + shell_quote(out.string()) + " --to pgm -r --overwrite";
  for (int run = 0; run < 2; ++run) {
    auto r = run_command(batch_cmd(args));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("converted 1, skipped 0"), std::string::npos) << r.out;
  }
  EXPECT_EQ(relative_files(in), (std::vector<std::string>{"a.pgm", "converted/a.pgm"}));
}

TEST(BatchCli, UsageAndStartErrors) {
  TempDir dir;
  fs::create_directories(dir.path() / "in");
  touch(dir.path() / "file");
  const std::string in = shell_quote(dir.file("in")), out = shell_quote(dir.file("out"));
  struct Case {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {in + " " + out, 2, "--to"},
      {in + " " + out + " --to gif", 2, "--to"},
      {in + " " + out + " --to png --from xyz", 2, "--from"},
      {in + " " + out + " --to png -j 0", 2, "-j"},
      {in + " " + out + " --to png --shard 2/2", 2, "--shard"},
      {in + " --to png", 2, "INPUT_DIR"},
      {shell_quote(dir.file("missing")) + " " + out + " --to png", 1, "does not exist"},
      // The output folder cannot be made: a regular file stands in the way.
      {in + " " + shell_quote(dir.file("file/out")) + " --to png", 1, "cannot create the output folder"},
  };
  for (const auto& c : cases) {
    auto r = run_command(batch_cmd(c.args));
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
  }
}

// SIGINT (Ctrl+C) stops the hand-out of files; files in flight finish, so
// every output present is whole and no temporary file is left. All inputs
// are the same picture, so every output must equal a single conversion.
TEST(BatchCli, InterruptLeavesOnlyWholeFiles) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  // 640 x 600: the crop tiled, large enough that 200 of them take seconds.
  const std::string crop = fingerprint_crop(5, 160, 150);
  const size_t header = crop.size() - 160 * 150;
  std::string big = "P5\n640 600\n255\n";
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 640; ++x) big += crop[header + static_cast<size_t>((y % 150) * 160 + x % 160)];
  for (int i = 0; i < 200; ++i) {
    std::string name = "f";  // piece by piece, as above
    name += std::to_string(i);
    name += ".pgm";
    touch(in / name, big);
  }
  auto r = run_command(testsupport::convert_cmd("convert " + shell_quote((in / "f0.pgm").string()) + " " +
                                               shell_quote(dir.file("reference.wsq"))));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto reference = testsupport::read_file(dir.file("reference.wsq"));
  // A shell's background job starts with SIGINT ignored: env gives it back
  // the default, as a terminal's job has. The signal goes out once the first
  // file is written.
  r = run_command("sh -c " + shell_quote("env --default-signal=INT " +
                                         batch_cmd(shell_quote(in.string()) + " " + shell_quote(out.string()) +
                                                   " --to wsq -j 2 --quiet") +
                                         " & pid=$!; until ls " + shell_quote(out.string()) +
                                         " 2>/dev/null | grep -q wsq; do sleep 0.05; done; kill -INT $pid; wait $pid"));
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("files not started"), std::string::npos) << r.err;
  const std::vector<std::string> written = relative_files(out);
  EXPECT_LT(written.size(), 200u);
  for (const std::string& f : written) {
    ASSERT_EQ(fs::path(f).extension(), ".wsq") << f;
    EXPECT_EQ(testsupport::read_file((out / f).string()), reference) << f;
  }
}
