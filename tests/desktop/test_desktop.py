#!/usr/bin/python3
"""The desktop integrations through their real clients: quorvel-convert
thumbnail, a plain QImageReader/QImageWriter program with the Qt plugin,
and gdk-pixbuf-thumbnailer with the gdk-pixbuf loader. Pixels are compared
with Quorvel's own decode and, for the thumbnails' likeness, with Pillow's
area (box) filter over the full decode.

Usage: test_desktop.py BUILD_DIR QT_CLIENT"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(os.path.dirname(HERE), "data")
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = QT_CLIENT = None
PRINT = os.path.join(DATA, "fp_545x622.wsq")
SYSTEM_LOADERS = "/usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders"
QUERY_LOADERS = "/usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders"


def run(cmd, env=None, check=True, timeout=60):
    p = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=timeout)
    if check and p.returncode != 0:
        raise AssertionError(f"{cmd} failed ({p.returncode}): {p.stderr}")
    return p


def converter(*args, check=True):
    return run([os.path.join(BUILD, "quorvel-convert"), *args], check=check)


def picture(path):
    with Image.open(path) as im:
        im.load()
        return im.copy()


def grey(path):
    return np.asarray(picture(path).convert("L"), dtype=np.int32)


def mad(a, b):
    return float(np.abs(np.asarray(a, dtype=float) - np.asarray(b, dtype=float)).mean())


def sanitizer_preload(module):
    """An instrumented module inside an uninstrumented host needs the
    sanitizer runtimes loaded first."""
    libs = []
    for line in run(["ldd", module]).stdout.splitlines():
        parts = line.split()
        if len(parts) >= 3 and ("libasan" in parts[0] or "libubsan" in parts[0]):
            libs.append(parts[2])
    return libs


class Thumbnails(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.full = os.path.join(self.tmp, "full.pgm")
        converter("convert", PRINT, self.full)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_wsq_thumbnail_looks_like_the_area_filtered_full_decode(self):
        full = picture(self.full)
        # Sizes whose reduced level is barely larger than the thumbnail as
        # well as ones far below it.
        for size, expected in [(40, (35, 40)), (64, (56, 64)), (128, (112, 128)), (256, (224, 256))]:
            out = os.path.join(self.tmp, f"t{size}.png")
            converter("thumbnail", "-s", str(size), PRINT, out)
            t = picture(out)
            self.assertEqual(t.mode, "L", "grey stays grey")
            self.assertEqual(t.size, expected)
            self.assertLessEqual(mad(np.asarray(t), np.asarray(full.resize(t.size, Image.BOX))), 6.0, size)

    def test_toolkit_free_and_full_converter_give_the_same_thumbnail(self):
        a, b = os.path.join(self.tmp, "a.png"), os.path.join(self.tmp, "b.png")
        converter("thumbnail", "-s", "100", PRINT, a)
        # --max-pixels is not the shortcut's: the full converter runs.
        converter("thumbnail", "-s", "100", "--max-pixels", "64000000", PRINT, b)
        self.assertTrue(np.array_equal(grey(a), grey(b)))

    def test_never_enlarged_default_size_and_colour_kept(self):
        out = os.path.join(self.tmp, "big.png")
        converter("thumbnail", "-s", "5000", PRINT, out)
        self.assertTrue(np.array_equal(grey(out), grey(self.full)))
        converter("thumbnail", PRINT, out)
        self.assertEqual(picture(out).size, (224, 256))
        # A colour PCX written by ImageMagick, with its pixels as PPM beside it.
        pcx, ppm = os.path.join(self.tmp, "colour.pcx"), os.path.join(self.tmp, "colour.ppm")
        run(["convert", "-size", "120x90", "gradient:red-blue", "(", "-size", "120x90", "pattern:checkerboard", ")",
             "-compose", "multiply", "-composite", "-type", "TrueColor", pcx])
        run(["convert", pcx, ppm])
        converter("thumbnail", "-s", "50", pcx, out)
        t = picture(out)
        self.assertEqual(t.mode, "RGB")
        self.assertEqual(t.size, (50, 38))
        self.assertLessEqual(mad(np.asarray(t), np.asarray(picture(ppm).resize(t.size, Image.BOX))), 3.0)

    def test_type8_and_transaction_inputs(self):
        pgm = os.path.join(DATA, "fp_small.pgm")
        binfile = os.path.join(self.tmp, "sig.bin")
        converter("convert", pgm, binfile, "--kind", "13")
        out = os.path.join(self.tmp, "sig.png")
        converter("thumbnail", "-s", "80", binfile, out)
        self.assertEqual(picture(out).size, (80, 75))
        # The first image record of a transaction (a WSQ of 72 x 64).
        tx = sorted(glob.glob(os.path.join(DATA, "transaction", "*.an2")))
        full = [t for t in tx if os.path.basename(t) == "full.an2"] or tx
        converter("thumbnail", "-s", "32", full[0], out)
        self.assertEqual(max(picture(out).size), 32)

    def test_failures_as_for_convert(self):
        damaged = os.path.join(self.tmp, "damaged.wsq")
        data = open(PRINT, "rb").read()
        open(damaged, "wb").write(data[: len(data) // 50])
        t = converter("thumbnail", damaged, os.path.join(self.tmp, "x.png"), check=False)
        c = converter("convert", damaged, os.path.join(self.tmp, "x.pgm"), check=False)
        self.assertEqual(t.returncode, 1)
        self.assertEqual(t.stderr, c.stderr)
        self.assertEqual(len(t.stderr.splitlines()), 1)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "x.png")))
        self.assertEqual(converter("thumbnail", PRINT, check=False).returncode, 2)
        self.assertEqual(converter("thumbnail", "-s", "0", PRINT, "x.png", check=False).returncode, 2)


class QtPlugin(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.env = dict(os.environ, QT_PLUGIN_PATH=os.path.join(BUILD, "plugins"))

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def client(self, *args, check=True):
        return run([QT_CLIENT, *args], env=self.env, check=check)

    def facts(self, out):
        return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)

    def test_reads_by_content_with_the_pixels_of_quorvel(self):
        # No .wsq in the name: the plugin recognises the bytes.
        anon = os.path.join(self.tmp, "print.dat")
        shutil.copy(PRINT, anon)
        out = os.path.join(self.tmp, "qt.pgm")
        f = self.facts(self.client("read", anon, out).stdout)
        self.assertEqual(f["format"], "wsq")
        self.assertEqual(f["size"], "545x622")
        self.assertEqual(f["pixel_format"], "Grayscale8")
        self.assertEqual(f["dots_per_metre"], "19685x19685")  # 500 ppi
        info = converter("info", PRINT).stdout
        self.assertIn('comment "' + f["comment"] + '"', info)
        ours = os.path.join(self.tmp, "ours.pgm")
        converter("convert", PRINT, ours)
        self.assertTrue(np.array_equal(grey(out), grey(ours)))

    def test_scaled_size_is_the_thumbnail(self):
        out = os.path.join(self.tmp, "qt.pgm")
        f = self.facts(self.client("read", PRINT, out, "112", "128").stdout)
        self.assertEqual(f["size"], "545x622")
        thumb = os.path.join(self.tmp, "t.png")
        converter("thumbnail", "-s", "128", PRINT, thumb)
        self.assertTrue(np.array_equal(grey(out), grey(thumb)))

    def test_writes_what_the_converter_writes(self):
        pgm = os.path.join(self.tmp, "in.pgm")
        converter("convert", PRINT, pgm)
        # quality -1 and 0: 0.75 bits per pixel; 100: 2.25. 500 ppi = 19685 dots per metre.
        for quality, rate in [("-1", "0.75"), ("0", "0.75"), ("50", "1.5"), ("100", "2.25")]:
            qt_wsq = os.path.join(self.tmp, f"qt{quality}.wsq")
            ours = os.path.join(self.tmp, f"ours{quality}.wsq")
            self.client("write", pgm, qt_wsq, quality, "19685", "desk 4")
            converter("convert", pgm, ours, "--bitrate", rate, "--ppi", "500", "--comment", "desk 4")
            self.assertEqual(open(qt_wsq, "rb").read(), open(ours, "rb").read(), quality)
        self.assertIn('ppi 500', converter("info", qt_wsq).stdout)

    def test_damaged_and_foreign_bytes_fail_cleanly(self):
        data = open(PRINT, "rb").read()
        cases = {
            "cut.wsq": data[:3000],
            "header_only.wsq": data[:400],
            "flipped.wsq": data[:2000] + bytes(b ^ 0x5A for b in data[2000:6000]) + data[6000:],
            "soi_only.wsq": data[:4],
        }
        for name, content in cases.items():
            path = os.path.join(self.tmp, name)
            open(path, "wb").write(content)
            p = self.client("read", path, os.path.join(self.tmp, "x.pgm"), check=False)
            self.assertIn(p.returncode, (0, 1), name)  # never a crash


class PixbufLoader(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        module = os.path.join(BUILD, "gdk-pixbuf-loaders", "libpixbufloader-wsq.so")
        cls.env = dict(os.environ)
        preload = sanitizer_preload(module)
        if preload:
            cls.env["LD_PRELOAD"] = " ".join(preload)
            cls.env["ASAN_OPTIONS"] = "detect_leaks=0"  # the host's own allocations
        cache = os.path.join(cls.tmp, "loaders.cache")
        loaders = sorted(glob.glob(os.path.join(SYSTEM_LOADERS, "*.so"))) + [module]
        text = run([QUERY_LOADERS, *loaders], env=cls.env).stdout
        with open(cache, "w") as f:
            f.write(text)
        cls.query = text
        # The MIME package registered under a private data folder.
        share = os.path.join(cls.tmp, "share")
        os.makedirs(os.path.join(share, "mime", "packages"))
        shutil.copy(os.path.join(SOURCE, "resources", "desktop", "com.brantel.Quorvel.xml"),
                    os.path.join(share, "mime", "packages"))
        run(["update-mime-database", os.path.join(share, "mime")])
        cls.env.update(GDK_PIXBUF_MODULE_FILE=cache, XDG_DATA_HOME=os.path.join(cls.tmp, "none"),
                       XDG_DATA_DIRS=share + ":/usr/share")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_query_loaders_lists_the_module(self):
        self.assertIn('"wsq" 4 "gdk-pixbuf" "WSQ fingerprint image"', self.query)
        self.assertIn('"image/x-wsq" ""', self.query)
        self.assertIn('"wsq" ""', self.query)

    def test_gdk_pixbuf_thumbnailer_gives_our_thumbnail(self):
        for size in ("128", "40"):
            out = os.path.join(self.tmp, f"g{size}.png")
            run(["gdk-pixbuf-thumbnailer", "-s", size, PRINT, out], env=self.env)
            ours = os.path.join(self.tmp, f"q{size}.png")
            converter("thumbnail", "-s", size, PRINT, ours)
            g = np.asarray(picture(out).convert("RGB"), dtype=np.int32)
            self.assertTrue(np.array_equal(g[:, :, 0], g[:, :, 1]) and np.array_equal(g[:, :, 0], g[:, :, 2]))
            self.assertTrue(np.array_equal(g[:, :, 0], grey(ours)), size)

    def test_damaged_file_is_a_clear_error(self):
        data = open(PRINT, "rb").read()
        path = os.path.join(self.tmp, "cut.wsq")
        open(path, "wb").write(data[:3000])
        p = run(["gdk-pixbuf-thumbnailer", "-s", "128", path, os.path.join(self.tmp, "x.png")],
                env=self.env, check=False)
        self.assertGreater(p.returncode, 0)
        self.assertIn("WSQ", p.stderr)


if __name__ == "__main__":
    BUILD, QT_CLIENT = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
