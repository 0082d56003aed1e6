// quorvel._quorvel: the library for Python. Arrays come back owning the
// library's own buffer (no copy on the way out); decoding and encoding run
// with the interpreter lock released, so threads decode side by side.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QFile>
#include <memory>

#include "dispatch/batch_convert.h"
#include "dispatch/transaction_dispatch.h"
#include "imaging/imaging.h"
#include "python/pictures.h"

namespace py = pybind11;
using quorvel::python::ColourMode;
using quorvel::python::Failure;
using quorvel::python::Picture;
using quorvel::python::Problem;

namespace {

// quorvel.Error: bad data (ValueError); set when the module loads.
py::object g_error;

// A str, bytes or os.PathLike path as the bytes the file system takes.
std::string native_path(const py::handle& path) {
  // This runs Python code, so it must be called with the interpreter lock held. An object that is
  // no path raises fsencode's own TypeError.
  const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
  return std::string(encoded);
}

// Turns a Failure into a Python exception and throws it through pybind11. It needs the interpreter
// lock, so callers leave the scope that released it first. `path` matters only for file problems
// that carry an error number.
[[noreturn]] void raise(const Failure& failure, const py::handle& path = py::none()) {
  py::object exception;
  if (failure.problem == Problem::File) {
    const py::object os_error = py::module_::import("builtins").attr("OSError");
    // OSError(errno, text, filename) becomes FileNotFoundError and the like.
    exception = failure.error_number != 0 ? os_error(failure.error_number, failure.message, path)
                                          : os_error(failure.message);
  } else {
    exception = g_error(failure.message);
  }
  // The type is taken from the finished object, because OSError's constructor may return a
  // subclass: ENOENT yields a FileNotFoundError. The error has to be set before the throw, since
  // error_already_set picks up the current Python error when it is constructed.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

// The picture's buffer handed to numpy: the array owns it from here on.
py::array to_array(Picture&& picture) {
  // Moving the vector to the heap keeps its buffer where it is, so no pixel is copied. The capsule
  // deletes the vector when the last array or view that refers to it is gone.
  auto* owner = new std::vector<uint8_t>(std::move(picture.pixels));
  py::capsule release(owner, [](void* p) { delete static_cast<std::vector<uint8_t>*>(p); });
  const py::ssize_t h = picture.height, w = picture.width, c = picture.channels;
  // Passing `release` as the base makes numpy refer to the memory instead of copying it. Strides
  // are in bytes: a colour picture 72 wide and 64 high has shape (64, 72, 3) and strides (216, 3,
  // 1).
  if (c == 1) return py::array_t<uint8_t>({h, w}, {w, py::ssize_t{1}}, owner->data(), release);
  return py::array_t<uint8_t>({h, w, c}, {w * c, c, py::ssize_t{1}}, owner->data(), release);
}

// A uint8 array of shape (H, W) or (H, W, 3) as a picture (one copy, into
// the layout the library takes).
Picture from_array(const py::handle& object, const char* what) {
  // ensure() also accepts things numpy can turn into an array, such as nested lists, and gives an
  // empty handle instead of throwing when it cannot. A list of Python ints then fails the dtype
  // test, because numpy does not make it uint8.
  const py::array any = py::array::ensure(object);
  if (!any) throw py::type_error(std::string(what) + " must be a numpy array");
  // Tested ahead of the conversion to a dense array, so values of another type are refused and not
  // silently converted; that includes bool arrays.
  if (!any.dtype().is(py::dtype::of<uint8_t>()))
    throw py::type_error(std::string(what) + " must have dtype uint8, not " + std::string(py::str(any.dtype())));
  // Two dimensions mean grey, three need exactly three channels. Shapes such as (H, W, 1) and (H,
  // W, 4) are refused with a message that shows the shape received.
  const bool grey = any.ndim() == 2, rgb = any.ndim() == 3 && any.shape(2) == 3;
  if (!grey && !rgb)
    throw py::value_error(std::string(what) + " must have shape (H, W) or (H, W, 3), not " +
                          std::string(py::str(py::tuple(py::cast(std::vector<py::ssize_t>(
                              any.shape(), any.shape() + any.ndim()))))));
  // These bounds also make the casts to int32_t below exact.
  if (any.shape(0) < 1 || any.shape(1) < 1 || any.shape(0) > INT32_MAX || any.shape(1) > INT32_MAX)
    throw py::value_error(std::string(what) + " must hold at least one pixel");
  // Brings slices, transposed arrays and other strided views into plain row order, so that the
  // pixels can be taken as one run. An array already in that order passes through without a copy.
  const auto dense = py::array_t<uint8_t, py::array::c_style>::ensure(any);
  Picture picture;
  picture.height = static_cast<int32_t>(any.shape(0));
  picture.width = static_cast<int32_t>(any.shape(1));
  picture.channels = grey ? 1 : 3;
  // The picture owns its bytes from here on, so callers may release the interpreter lock while the
  // library works on them, even if another thread alters the array meanwhile.
  picture.pixels.assign(dense.data(), dense.data() + dense.size());
  return picture;
}

// Matches exactly, including case. It can throw a Python exception, so callers run it before they
// release the lock, and a wrong mode is reported before any decoding.
ColourMode colour_mode(const std::optional<std::string>& mode) {
  if (!mode) return ColourMode::Auto;
  if (*mode == "L") return ColourMode::Grey;
  if (*mode == "RGB") return ColourMode::Rgb;
  throw py::value_error("mode takes None, \"L\" or \"RGB\", not \"" + *mode + "\"");
}

// Grey bytes by the library's rule, (r + g + b) / 3.
Picture to_grey(Picture picture) {
  if (picture.channels == 1) return picture;
  const size_t n = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  std::vector<uint8_t> grey(n);
  const uint8_t* p = picture.pixels.data();
  // The sum is taken as int, so 3 * 255 = 765 does not wrap, and the division drops the remainder:
  // (10, 20, 31) gives 61 / 3 = 20.
  for (size_t i = 0; i < n; ++i) grey[i] = static_cast<uint8_t>((p[3 * i] + p[3 * i + 1] + p[3 * i + 2]) / 3);
  picture.pixels = std::move(grey);
  picture.channels = 1;
  return picture;
}

py::object parse_json(const std::string& json) { return py::module_::import("json").attr("loads")(json); }

// Bytes-like objects without a copy while the lock is released: the buffer
// is held by `view` until the call returns.
struct ByteView {
  py::buffer_info info;
  // Requesting the buffer pins the object's memory; a bytearray, for one, cannot be resized
  // meanwhile. The destructor gives the buffer back and needs the interpreter lock, so a view must
  // outlive the scope in which the lock is released.
  explicit ByteView(const py::buffer& data) : info(data.request()) {
    // The bytes are later read as one run from info.ptr, hence the stride test: memoryview(b)[::2]
    // has a stride of 2 and is refused. strides[0] exists only when there is a dimension, so ndim
    // is tested before it.
    if (info.itemsize != 1 || info.ndim != 1 || (info.ndim == 1 && info.strides[0] != 1))
      throw py::type_error("expected bytes or a contiguous bytes-like object");
  }
  const uint8_t* data() const { return static_cast<const uint8_t*>(info.ptr); }
  size_t size() const { return static_cast<size_t>(info.size); }
};

// One record of a transaction file; keeps the whole file's bytes alive.
struct RecordHandle {
  std::shared_ptr<const quorvel::TransactionFile> file;
  size_t index = 0;
  // The index is not checked here. It holds because _read_transaction makes handles only for
  // existing records and the shared file is const.
  const transaction::Record& record() const { return file->parsed.records[index]; }
};

// Negative numbers stand for a missing value; zero is a real value and stays an int.
py::object optional_int(int value) { return value < 0 ? py::object(py::none()) : py::object(py::int_(value)); }

// The decoder returns a new reference, which steal takes over without counting it again.
py::str text(const std::string& bytes) {
  // Field values are ASCII or UTF-8; anything else shows as U+FFFD.
  return py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(bytes.data(), static_cast<py::ssize_t>(bytes.size()), "replace"));
}

// These strings are what Python callers compare with, and the docstring of `codec` lists them:
// keep the two in step. With no default label a compiler can warn about an enumerator added later;
// the final return answers for a value that matches none.
const char* codec_name(transaction::Codec codec) {
  using transaction::Codec;
  switch (codec) {
    case Codec::kNone: return "none";
    case Codec::kUncompressed: return "uncompressed";
    case Codec::kWsq: return "wsq";
    case Codec::kJpeg: return "jpeg";
    case Codec::kJpegLossless: return "jpeg-lossless";
    case Codec::kJpeg2000: return "jpeg2000";
    case Codec::kPng: return "png";
    case Codec::kType8Bits: return "type8-bits";
    case Codec::kType8Group4: return "type8-group4";
    case Codec::kVector: return "vector";
    case Codec::kUnsupported: return "unsupported";
  }
  return "unsupported";
}

// Record has no constructor bound, so Python code gets its instances from _read_transaction alone.
// Properties read through to the shared file on each access.
void bind_transactions(py::module_& m) {
  py::class_<RecordHandle>(m, "Record", "One record of a transaction file.")
      .def_property_readonly("type", [](const RecordHandle& r) { return r.record().type; }, "Record type (1, 4, 14, ...).")
      .def_property_readonly("idc", [](const RecordHandle& r) { return optional_int(r.record().idc); },
                             "Information designation character; None when the record gives none.")
      .def_property_readonly("tagged", [](const RecordHandle& r) { return r.record().tagged; })
      .def_property_readonly("offset", [](const RecordHandle& r) { return r.record().offset; }, "First byte in the file.")
      .def_property_readonly("length", [](const RecordHandle& r) { return r.record().length; })
      .def_property_readonly(
          "fields",
          [](const RecordHandle& r) {
            // A new dict is built on every access, so changing it does not change the record.
            // Should a field number occur twice, the later value replaces the earlier one.
            py::dict fields;
            for (const transaction::Field& f : r.record().fields)
              if (f.number != 999) fields[py::int_(f.number)] = text(f.value);
            return fields;
          },
          "Tagged records: {field number: value} in file order, separators (RS, US) kept; the\n"
          "binary field 999 is `data`. Empty for binary records.")
      .def_property_readonly("compression", [](const RecordHandle& r) { return r.record().compression; },
                             "The coding as people name it: \"WSQ20\", \"none\", \"Group 4\", ...")
      .def_property_readonly("codec", [](const RecordHandle& r) { return codec_name(r.record().codec); },
                             "none, uncompressed, wsq, jpeg, jpeg-lossless, jpeg2000, png, type8-bits,\n"
                             "type8-group4, vector or unsupported.")
      .def_property_readonly("width", [](const RecordHandle& r) { return r.record().width; })
      .def_property_readonly("height", [](const RecordHandle& r) { return r.record().height; })
      .def_property_readonly("ppi", [](const RecordHandle& r) { return optional_int(r.record().ppi); },
                             "Pixels per inch; None when the file does not say.")
      .def_property_readonly("position", [](const RecordHandle& r) { return optional_int(r.record().position); },
                             "Finger or palm position code; None when there is none.")
      .def_property_readonly("description",
                             [](const RecordHandle& r) { return quorvel::describe_record(r.record()).toStdString(); },
                             "\"right thumb, WSQ20, 72 x 64, 500 ppi\" and the like.")
      .def_property_readonly("note", [](const RecordHandle& r) { return r.record().note; },
                             "What is odd about the record; empty when nothing.")
      .def_property_readonly("is_image", [](const RecordHandle& r) { return r.record().is_image(); })
      .def_property_readonly(
          "data",
          [](const RecordHandle& r) {
            // data_offset counts from the start of the file, not of the record. The bytes are
            // copied into a new object on every access, so keep the result when it is needed
            // repeatedly.
            const transaction::Record& rec = r.record();
            return py::bytes(reinterpret_cast<const char*>(r.file->bytes.data() + rec.data_offset),
                             static_cast<py::ssize_t>(rec.data_size));
          },
          "The image bytes as stored (for example a WSQ stream); empty for other records.")
      .def(
          "image",
          [](const RecordHandle& r, const std::optional<std::string>& mode) {
            const ColourMode colours = colour_mode(mode);
            Picture picture;
            Failure failure;
            {
              // While the lock is released no Python object may be touched. The decoder therefore
              // reports through `failure`, and the exception is raised only after this scope has
              // taken the lock back.
              py::gil_scoped_release unlocked;
              failure = quorvel::python::decode_record_picture(*r.file, r.index, colours, picture);
            }
            if (failure) raise(failure);
            return to_array(std::move(picture));
          },
          py::arg("mode") = py::none(),
          "The record's image as a uint8 array ((H, W) or (H, W, 3), mode as for imread).")
      .def("__repr__", [](const RecordHandle& r) {
        return "<quorvel.Record Type-" + std::to_string(r.record().type) + " at " +
               std::to_string(r.record().offset) + ": " + quorvel::describe_record(r.record()).toStdString() + ">";
      });

  m.def(
      "_read_transaction",
      [](const py::object& path) {
        const std::string native = native_path(path);
        std::shared_ptr<quorvel::TransactionFile> file;
        Failure failure;
        {
          py::gil_scoped_release unlocked;
          // Asked first, so that a file that cannot be opened becomes an OSError with its number
          // and path, while contents that do not parse become quorvel.Error further down.
          failure = quorvel::python::file_problem(native);
          if (!failure)
            file = std::make_shared<quorvel::TransactionFile>(
                quorvel::open_transaction(QFile::decodeName(QByteArray::fromStdString(native))));
        }
        if (failure) raise(failure, path);
        if (!file->ok()) raise(Failure{Problem::Data, 0, file->error.toStdString()}, path);
        py::list records;
        // The handles share one TransactionFile: keeping a single record alive keeps the bytes of
        // the whole file in memory.
        for (size_t i = 0; i < file->parsed.records.size(); ++i) records.append(RecordHandle{file, i});
        const transaction::Transaction& t = file->parsed;
        // What the parser found wrong in a file it could still open is returned next to the
        // records and not raised, so the caller decides what an incomplete file is worth.
        return py::make_tuple(records, t.complete, t.problem, t.problem_offset, t.listed);
      },
      py::arg("path"));
}

QString q(const std::string& native) { return QFile::decodeName(QByteArray::fromStdString(native)); }

// The way back from q(): Qt's native bytes go through os.fsdecode, the counterpart of the fsencode
// in native_path, so Python gets a str it can open again.
py::str path_str(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  return py::module_::import("os").attr("fsdecode")(py::bytes(native.constData(), native.size()));
}

// Undoes batch_status_name for the three decided states by comparing names, so there is no second
// table of strings. Any other name gives NotStarted, which the plan shows to Python as None.
quorvel::BatchStatus status_of(const std::string& name) {
  for (auto s : {quorvel::BatchStatus::Converted, quorvel::BatchStatus::Skipped, quorvel::BatchStatus::Failed})
    if (name == quorvel::batch_status_name(s)) return s;
  return quorvel::BatchStatus::NotStarted;
}

// quorvel-convert batch's plan for the Python batch: the same walk (or
// list), conflict rules and order (sorted by input path, as the converter
// sorts before it shards).
void bind_batch(py::module_& m) {
  m.def(
      "_batch_plan",
      [](const py::object& input_dir, const py::object& output_dir, const std::string& to,
         const std::optional<std::string>& from, bool recursive, const std::optional<std::vector<py::object>>& files) {
        quorvel::BatchRequest request;
        request.input_dir = q(native_path(input_dir));
        request.output_dir = q(native_path(output_dir));
        request.include_subdirectories = recursive;
        const int32_t kind = quorvel::batch_output_kind(QString::fromStdString(to));
        // Kind 0 means the name was not recognised. It must be caught here, since the extension of
        // the output files is derived from the kind.
        if (kind == 0) throw py::value_error("to takes an output format or kind 1 to 14, not \"" + to + "\"");
        // Fills request.extensions as well as judging the text; leaving out from_ is the same as
        // passing "all".
        if (!quorvel::batch_input_extensions(QString::fromStdString(from.value_or("all")), request.extensions))
          throw py::value_error("from_ takes input extensions such as \"wsq,png\", not \"" + from.value_or("") + "\"");
        request.output_extension = quorvel::batch_output_extension(kind);
        QStringList list;
        // The paths are turned into Qt strings while the lock is still held; the planning below
        // must not touch Python objects.
        if (files)
          for (const py::object& f : *files) list << q(native_path(f));
        quorvel::BatchPlan plan;
        {
          py::gil_scoped_release unlocked;
          plan = files ? quorvel::plan_batch_from_list(request, list) : quorvel::plan_batch(request);
          // QString's operator< compares code units and not by locale, so the order is the same on
          // every machine. The sort is stable: items with the same input keep the order the plan
          // gave them.
          std::stable_sort(plan.items.begin(), plan.items.end(),
                           [](const auto& a, const auto& b) { return a.input < b.input; });
        }
        py::list items;
        // Each tuple holds input, output, decided and reason, in the order _batch_convert takes
        // its first four arguments. None for `decided` means the file is still to be converted; a
        // status name means the plan has settled it already.
        for (const quorvel::BatchItem& item : plan.items)
          items.append(py::make_tuple(path_str(item.input), path_str(item.output),
                                      item.decided == quorvel::BatchStatus::NotStarted
                                          ? py::object(py::none())
                                          : py::object(py::str(quorvel::batch_status_name(item.decided))),
                                      item.reason.toStdString()));
        return py::make_tuple(kind, items);
      },
      py::arg("input_dir"), py::arg("output_dir"), py::arg("to"), py::arg("from_") = py::none(),
      py::arg("recursive") = false, py::arg("files") = py::none());

  m.def(
      "_batch_convert",
      [](const py::object& input, const py::object& output, const std::optional<std::string>& decided,
         const std::string& reason, int32_t kind, double bitrate, int32_t ppi,
         const std::optional<std::string>& comment, bool overwrite) {
        quorvel::BatchItem item;
        item.input = q(native_path(input));
        item.output = q(native_path(output));
        // With None the item keeps its default status. A name from the plan is carried over, so
        // the converter sees the decision and its reason.
        if (decided) item.decided = status_of(*decided);
        item.reason = QString::fromStdString(reason);
        quorvel::BatchSettings settings;
        settings.save_kind = kind;
        settings.params.wsq_bitrate = bitrate;
        settings.params.wsq_ppi = ppi;
        settings.params.wsq_comment = comment;
        settings.overwrite = overwrite;
        quorvel::BatchFileResult r;
        {
          // Every argument is a C++ or Qt value by now, so the conversion runs without the lock
          // and several Python threads can each convert a file.
          py::gil_scoped_release unlocked;
          r = quorvel::convert_batch_file(item, settings);
        }
        // A file that fails is reported by status and reason, not raised, so one bad input does
        // not end a batch.
        return py::make_tuple(quorvel::batch_status_name(r.status), r.reason.toStdString(), r.input_bytes,
                              r.output_bytes, r.milliseconds);
      },
      py::arg("input"), py::arg("output"), py::arg("decided"), py::arg("reason"), py::arg("kind"),
      py::arg("bitrate"), py::arg("ppi"), py::arg("comment"), py::arg("overwrite"));
}

}  // namespace

PYBIND11_MODULE(_quorvel, m) {
  m.doc() = "Quorvel's imaging library: WSQ, Type-8, transaction files and raster formats as numpy arrays.";
  // Created before any function is bound, since raise() calls it for data problems. ValueError as
  // the base lets callers catch it without knowing this module.
  g_error = py::reinterpret_borrow<py::object>(
      PyErr_NewExceptionWithDoc("quorvel.Error", "Data the library cannot read or write; the message says why.",
                                PyExc_ValueError, nullptr));
  m.attr("Error") = g_error;

  m.def(
      "imread",
      [](const py::object& path, const std::optional<std::string>& mode) {
        // Path and mode are settled while the lock is held: both may raise, and native_path calls
        // into Python.
        const std::string native = native_path(path);
        const ColourMode colours = colour_mode(mode);
        Picture picture;
        Failure failure;
        {
          py::gil_scoped_release unlocked;
          failure = quorvel::python::read_picture(native, colours, picture);
        }
        if (failure) raise(failure, path);
        return to_array(std::move(picture));
      },
      py::arg("path"), py::arg("mode") = py::none(),
      "Reads an image file of any format Quorvel reads: a uint8 array of shape (H, W) for grey\n"
      "pictures (every pixel r = g = b) or (H, W, 3) for colour. mode=\"L\" always gives grey by\n"
      "the library's rule (r + g + b) / 3, mode=\"RGB\" always three channels. Type-8 .bin files\n"
      "take their form and size from the .txt file beside them.");

  m.def(
      "imwrite",
      [](const py::object& path, const py::object& array, double bitrate, int32_t ppi,
         const std::optional<std::string>& comment, const std::optional<int32_t>& form) {
        const std::string native = native_path(path);
        // Validates and copies the array, so a wrong shape or dtype raises before anything is
        // written to the path.
        Picture picture = from_array(array, "array");
        quorvel::python::WriteOptions options;
        options.bitrate = bitrate;
        options.ppi = ppi;
        options.comment = comment;
        options.type8_form = form;
        Failure failure;
        {
          py::gil_scoped_release unlocked;
          failure = quorvel::python::write_picture(native, picture, options);
        }
        // The original path object is passed on, not the encoded bytes, so the exception's
        // filename is what the caller gave.
        if (failure) raise(failure, path);
      },
      py::arg("path"), py::arg("array"), py::kw_only(), py::arg("bitrate") = 0.75, py::arg("ppi") = 500,
      py::arg("comment") = py::none(), py::arg("form") = py::none(),
      "Writes the array (uint8, (H, W) or (H, W, 3)) in the format its extension names, as\n"
      "quorvel-convert convert does: .png .jpg .jpeg .bmp .tif .tiff .pnm .ico by the toolkit,\n"
      ".wsq .jp2 .jpc (.j2k .j2c) .pbm .pgm .ppm .rgb (.sgi .bw) .tga by the library. WSQ takes\n"
      "bitrate, ppi and comment; a Type-8 .bin needs form (0 uncompressed, 1 Group 4) and gets\n"
      "its .txt file.\n"
      "The file is written to a temporary name and renamed into place.");

  m.def(
      "wsq_decode",
      [](const py::buffer& data) {
        // Declared outside the unlocked scope on purpose: the stream is read in place, and the
        // view is released only after the lock has been taken back.
        const ByteView view(data);
        Picture picture;
        Failure failure;
        {
          py::gil_scoped_release unlocked;
          failure = quorvel::python::decode_wsq(view.data(), view.size(), picture);
        }
        if (failure) raise(failure);
        return to_array(std::move(picture));
      },
      py::arg("data"), "Decodes a WSQ stream held in memory to a uint8 array of shape (H, W).");

  m.def(
      "wsq_encode",
      [](const py::object& array, double bitrate, int32_t ppi, const std::optional<std::string>& comment) {
        // from_array makes the copy and to_grey reduces colour in it, so the caller's array is
        // neither changed nor needed while the encoder runs without the lock.
        const Picture grey = to_grey(from_array(array, "array"));
        std::vector<uint8_t> stream;
        Failure failure;
        {
          py::gil_scoped_release unlocked;
          failure = quorvel::python::encode_wsq(grey, bitrate, ppi, comment, stream);
        }
        if (failure) raise(failure);
        return py::bytes(reinterpret_cast<const char*>(stream.data()), static_cast<py::ssize_t>(stream.size()));
      },
      py::arg("array"), py::arg("bitrate") = 0.75, py::arg("ppi") = 500, py::arg("comment") = py::none(),
      "Codes a uint8 array as a WSQ stream (colour arrays become grey by (r + g + b) / 3). The\n"
      "bytes are those quorvel-convert writes to a .wsq file with the same settings.");

  m.def(
      "info",
      [](const py::object& source) {
        std::string json;
        Failure failure;
        // Only these three types count as stream contents. A path given as bytes, which the other
        // functions accept, would be read as a WSQ stream here; other objects go to native_path,
        // which raises TypeError for those that are no path.
        if (py::isinstance<py::bytes>(source) || py::isinstance<py::bytearray>(source) ||
            py::isinstance<py::memoryview>(source)) {
          const ByteView view(source);
          failure = quorvel::python::describe_wsq(view.data(), view.size(), json);
        } else {
          // Some formats are described through the library's slot functions:
          // this runs holding the lock.
          failure = quorvel::python::describe_file(native_path(source), json);
        }
        // `source` serves as the file name of an OSError and is ignored for data problems, so
        // passing it is harmless when it holds bytes.
        if (failure) raise(failure, source);
        return parse_json(json);
      },
      py::arg("path_or_bytes"),
      "Everything a file says about itself, as a dict with the keys of quorvel-convert info --json\n"
      "(width, height, depth, ppi, comments, nistcom, frame, ...). Bytes are taken as a WSQ stream.");

  m.def(
      "set_max_pixels", [](int64_t pixels) { set_max_image_pixels(pixels); }, py::arg("pixels"),
      "The largest image, in pixels, any reader allocates (default 64,000,000; below 1 restores it).");
  m.def("get_max_pixels", &get_max_image_pixels, "The largest image, in pixels, any reader allocates.");
  m.attr("DEFAULT_MAX_PIXELS") = kDefaultMaxImagePixels;

  // Registers Record while the module loads, before any call can return one; pybind11 cannot
  // convert a RecordHandle whose class is not registered.
  bind_transactions(m);
  bind_batch(m);
}
