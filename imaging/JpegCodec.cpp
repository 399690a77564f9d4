#include "base/AtomicFile.h"
#include "imaging/Codecs.h"
#include "imaging/ImageError.h"
#include "imaging/LargeImage.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sched.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace muralo::codec {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return. We jump back to the
// setjmp in the function that drives the codec; only objects reached through a pointer to state
// living in the caller's frame are touched after the jump, so no C++ destructor is skipped.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// What libjpeg needs at least besides the picture: its tables and a few rows of samples.
constexpr std::int64_t kMinJpegWorkingMemory = std::int64_t(4) << 20;

// A progressive file may hold any number of scans; a few hundred is already absurd and bounds the
// time a hostile file can take.
constexpr int kMaxScans = 500;

void OnErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    // libjpeg's working memory is capped and this build has no backing store to spill to.
    if (cinfo->err->msg_code == JERR_NO_BACKING_STORE)
        std::snprintf(err->message, sizeof err->message, "%s", "the picture needs more memory than a decode may take");
    else
        (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// A file cut short, or one whose data stops at a marker before the picture is complete, would otherwise decode
// "successfully" with grey filler; we call that an error.
void OnEmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0) {
        if (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER)
            OnErrorExit(cinfo);
        ++cinfo->err->num_warnings;
    }
}

void OnOutputMessage(j_common_ptr) {} // never print to stderr

void Fail(j_common_ptr cinfo, const char* text) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "%s", text);
    std::longjmp(err->jump, 1);
}

void OnProgress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        Fail(cinfo, "too many progressive scans");
}

void InstallErrorManager(ErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = OnErrorExit;
    err.pub.emit_message = OnEmitMessage;
    err.pub.output_message = OnOutputMessage;
    err.message[0] = '\0';
}

// The IJG example tables (natural order) that jpeg_set_quality scales.
constexpr std::uint16_t kStdLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55, //
                                             14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62, //
                                             18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92, //
                                             49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// Where the compressed bytes come from: a stream, or a buffer that several decoders can share.
struct Source {
    std::FILE* file = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// One libjpeg decompressor. It lives outside the frames that call setjmp, so the jump skips no
// destructor and this one releases libjpeg's memory however the decode ended.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    jpeg_progress_mgr progress{};
    bool created = false;

    Decompressor() { InstallErrorManager(err); }
    ~Decompressor() {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

// Photoshop writes CMYK inverted (and says so with its Adobe marker); others write it plain.
void CmykToBgra(std::uint8_t* row, int width, bool inverted) {
    for (int x = 0; x < width; ++x, row += 4) {
        int c = row[0], m = row[1], y = row[2], k = row[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        row[0] = std::uint8_t((y * k + 127) / 255);
        row[1] = std::uint8_t((m * k + 127) / 255);
        row[2] = std::uint8_t((c * k + 127) / 255);
        row[3] = 0xFF;
    }
}

// The functions below that drive libjpeg may end in error_exit: they run behind a setjmp.

void OpenDecompressor(Decompressor& d, const Source& source, std::int64_t maxBytes, bool keepExif = false) {
    jpeg_decompress_struct& cinfo = d.cinfo;
    cinfo.err = &d.err.pub;
    jpeg_create_decompress(&cinfo);
    d.created = true;
    cinfo.mem->max_memory_to_use = long(maxBytes);
    d.progress.progress_monitor = OnProgress;
    cinfo.progress = &d.progress;
    if (source.file)
        jpeg_stdio_src(&cinfo, source.file);
    else
        jpeg_mem_src(&cinfo, source.data, static_cast<unsigned long>(source.size));
    if (keepExif)
        jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
}

// The orientation of the first EXIF block among the APP1 segments (XMP uses APP1 as well).
int ExifOrientationOf(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return ExifOrientation(m->data, m->data_length);
    return 1;
}

bool IsCmyk(const jpeg_decompress_struct& cinfo) {
    return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
}

void SetOutputColours(jpeg_decompress_struct& cinfo) {
    // BGRA gives the bytes of Format_RGB32 with the fourth byte defined as 0xFF (BGRX leaves it open).
    cinfo.out_color_space = IsCmyk(cinfo) ? JCS_CMYK : JCS_EXT_BGRA;
}

// Decodes the rows from output_scanline up to last into the picture at bits.
void ReadRows(jpeg_decompress_struct& cinfo, uchar* bits, qsizetype bpl, JDIMENSION last) {
    const bool cmyk = IsCmyk(cinfo);
    while (cinfo.output_scanline < last) {
        JSAMPROW rows[16];
        const JDIMENSION first = cinfo.output_scanline;
        const int n =
            int(std::min<JDIMENSION>({JDIMENSION(16), JDIMENSION(std::max(cinfo.rec_outbuf_height, 1)), last - first}));
        for (int i = 0; i < n; ++i)
            rows[i] = bits + bpl * qsizetype(first + JDIMENSION(i));
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, JDIMENSION(n));
        if (cmyk)
            for (JDIMENSION i = 0; i < got; ++i)
                CmykToBgra(rows[i], int(cinfo.output_width), cinfo.saw_Adobe_marker);
    }
}

// Output rows per iMCU row. The lower band starts on a multiple, so jpeg_skip_scanlines skips whole
// iMCU rows and rebuilds the upsampler's context from the last one.
JDIMENSION RowGroupHeight(const jpeg_decompress_struct& cinfo) {
#if JPEG_LIB_VERSION >= 70
    return JDIMENSION(cinfo.max_v_samp_factor * cinfo.min_DCT_v_scaled_size);
#else
    return JDIMENSION(cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size);
#endif
}

struct DecodeState {
    Decompressor main; // the whole picture, or its upper band
    Source source;
    QSize atLeast;
    std::int64_t maxPixels = kMaxPixels;
    std::int64_t maxBytes = kMaxDecodeBytes;
    bool headerOnly = false;
    int splitRequest = 0; // as DecodeJpegMemoryInBands takes it
    QImage image;
    JDIMENSION split = 0; // first row of the lower band; 0 when one decoder does everything
    int quality = 0;
    int orientation = 1;
    int components = 0;
    QSize trueSize; // upright
};

// With one CPU the two bands would only add the lower one's extra entropy decoding.
bool MayUseTwoCpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    return sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) >= 2;
}

bool Scaled(QSize atLeast) {
    return atLeast.isValid() && !atLeast.isEmpty();
}

// The lower band's decoder entropy-decodes the rows it skips, which costs it from ~25 % of a full
// decode (first touch of the picture's memory included) at 1 bit per pixel to ~50 % at 4.5; the
// upper band grows with the bit rate to match. Measured on 12 and 24 MP photographs.
JDIMENSION ChooseSplit(DecodeState& st) {
    jpeg_decompress_struct& cinfo = st.main.cinfo;
    // Multi-scan files are entropy-decoded whole in jpeg_start_decompress, so a second decoder
    // would repeat most of the work.
    if (st.splitRequest == 0 || !st.source.data || Scaled(st.atLeast) || jpeg_has_multiple_scans(&cinfo))
        return 0;
    const JDIMENSION group = RowGroupHeight(cinfo);
    const std::int64_t pixels = std::int64_t(cinfo.output_width) * cinfo.output_height;
    JDIMENSION split;
    if (st.splitRequest > 0) {
        split = JDIMENSION(st.splitRequest);
    } else {
        if (pixels < kJpegBandsMinPixels || !MayUseTwoCpus())
            return 0;
        // What is left after the header is the compressed picture (and any trailer).
        const double bitsPerPixel = 8.0 * double(cinfo.src->bytes_in_buffer) / double(pixels);
        const double share = std::clamp(0.55 + 0.027 * bitsPerPixel, 0.55, 0.70);
        split = JDIMENSION(share * cinfo.output_height);
    }
    split -= split % group;
    return split < cinfo.output_height ? split : 0;
}

// Reads the header and, unless only the header is wanted, starts the main decoder and makes the
// picture.
bool StartDecode(DecodeState* st) {
    if (setjmp(st->main.err.jump))
        return false;
    OpenDecompressor(st->main, st->source, st->maxBytes, true);
    jpeg_decompress_struct& cinfo = st->main.cinfo;
    st->orientation = ExifOrientationOf(cinfo);
    st->components = cinfo.num_components;
    st->trueSize = OrientedSize(QSize(int(std::min<JDIMENSION>(cinfo.image_width, 0x7FFFFFFF)),
                                      int(std::min<JDIMENSION>(cinfo.image_height, 0x7FFFFFFF))),
                                st->orientation);
    if (const std::string tooBig = CheckDimensions(cinfo.image_width, cinfo.image_height, st->maxPixels);
        !tooBig.empty()) {
        std::snprintf(st->main.err.message, sizeof st->main.err.message,
                      "declares %s pixels, more than this program accepts", tooBig.c_str());
        return false;
    }
    if (cinfo.quant_tbl_ptrs[0])
        st->quality = EstimateJpegQuality(cinfo.quant_tbl_ptrs[0]->quantval);
    if (st->headerOnly)
        return true;

    SetOutputColours(cinfo);
    if (Scaled(st->atLeast)) {
        // The smallest M/8 whose result still covers the requested size once turned upright.
        const QSize want = OrientedSize(st->atLeast, st->orientation);
        const std::uint64_t w = cinfo.image_width, h = cinfo.image_height;
        unsigned m = 1;
        while (m < 8 &&
               ((w * m + 7) / 8 < std::uint64_t(want.width()) || (h * m + 7) / 8 < std::uint64_t(want.height())))
            ++m;
        cinfo.scale_num = m;
        cinfo.scale_denom = 8;
    }
    // The picture, its upright copy and the file's bytes come out of the decode's allowance first; libjpeg's own
    // memory (a progressive file's coefficients) may take what is left.
    jpeg_calc_output_dimensions(&cinfo);
    const std::int64_t picture = std::int64_t(cinfo.output_width) * cinfo.output_height * 4;
    const std::int64_t left =
        st->maxBytes - picture * (st->orientation != 1 ? 2 : 1) - std::int64_t(st->source.data ? st->source.size : 0);
    if (left < kMinJpegWorkingMemory)
        Fail(reinterpret_cast<j_common_ptr>(&cinfo), "the picture needs more memory than a decode may take");
    cinfo.mem->max_memory_to_use = long(left);
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4)
        Fail(reinterpret_cast<j_common_ptr>(&cinfo), "unexpected number of colour components");

    st->image = NewLargeImage(QSize(int(cinfo.output_width), int(cinfo.output_height)), QImage::Format_RGB32);
    if (st->image.isNull())
        Fail(reinterpret_cast<j_common_ptr>(&cinfo), "not enough memory for the picture");
    st->split = ChooseSplit(*st);
    return true;
}

// Rows up to last; when they are all of them, also the rest of the file up to its end marker.
bool ReadMainRows(DecodeState* st, uchar* bits, qsizetype bpl, JDIMENSION last) {
    if (setjmp(st->main.err.jump))
        return false;
    jpeg_decompress_struct& cinfo = st->main.cinfo;
    ReadRows(cinfo, bits, bpl, last);
    if (last == cinfo.output_height)
        jpeg_finish_decompress(&cinfo);
    return true;
}

// The rows from first down, by a decoder of its own over the same bytes. It skips the rows above
// (jpeg_skip_scanlines still entropy-decodes them, so it goes through every byte a single decoder
// would, in the same order) and reads the file to its end.
struct LowerBand {
    Decompressor dec;
    Source source;
    std::int64_t maxBytes = kMaxDecodeBytes;
    uchar* bits = nullptr;
    qsizetype bpl = 0;
    JDIMENSION first = 0, width = 0, height = 0;
    bool ok = false;
};

bool DecodeLowerBand(LowerBand* band) {
    if (setjmp(band->dec.err.jump))
        return false;
    OpenDecompressor(band->dec, band->source, band->maxBytes);
    jpeg_decompress_struct& cinfo = band->dec.cinfo;
    SetOutputColours(cinfo);
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != band->width || cinfo.output_height != band->height || cinfo.output_components != 4)
        Fail(reinterpret_cast<j_common_ptr>(&cinfo), "the band decoders disagree on the picture size");
    jpeg_skip_scanlines(&cinfo, band->first);
    ReadRows(cinfo, band->bits, band->bpl, cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    return true;
}

bool DecodeInTwoBands(DecodeState& st, std::string& error) {
    uchar* bits = st.image.bits();
    const qsizetype bpl = st.image.bytesPerLine();
    auto lower = std::make_unique<LowerBand>();
    lower->source = st.source;
    lower->maxBytes = std::int64_t(st.main.cinfo.mem->max_memory_to_use); // what the main decoder left
    lower->bits = bits;
    lower->bpl = bpl;
    lower->first = st.split;
    lower->width = st.main.cinfo.output_width;
    lower->height = st.main.cinfo.output_height;
    LowerBand* band = lower.get();
    std::thread worker;
    try {
        worker = std::thread([band] { band->ok = DecodeLowerBand(band); });
    } catch (const std::system_error&) {
        // No thread to be had: the same work, one band after the other.
    }
    const bool upperOk = ReadMainRows(&st, bits, bpl, st.split);
    if (worker.joinable())
        worker.join();
    else
        band->ok = DecodeLowerBand(band);
    // The lower decoder read the data below the split, where the upper one never looked.
    st.main.err.pub.num_warnings += band->dec.err.pub.num_warnings;
    // The lower decoder met every error a single decoder would have, and the same one first.
    if (!band->ok) {
        error = band->dec.err.message;
        return false;
    }
    if (!upperOk) {
        error = st.main.err.message;
        return false;
    }
    return true;
}

bool RunDecode(DecodeState& st, JpegResult& result, int* usedSplit = nullptr) {
    bool ok = StartDecode(&st);
    std::string error = st.main.err.message;
    if (ok && !st.headerOnly) {
        if (st.split > 0) {
            ok = DecodeInTwoBands(st, error);
        } else {
            ok = ReadMainRows(&st, st.image.bits(), st.image.bytesPerLine(), st.main.cinfo.output_height);
            error = st.main.err.message;
        }
    }
    if (usedSplit)
        *usedSplit = int(st.split);
    result.trueSize = st.trueSize;
    result.quality = st.quality;
    result.orientation = st.orientation;
    result.components = st.components;
    result.warnings = int(st.main.err.pub.num_warnings);
    if (ok && !st.headerOnly && st.orientation != 1) {
        // Turned once, after the decode, so the band and DCT-scaled paths stay as they are.
        st.image = ApplyExifOrientation(st.image, st.orientation);
        if (st.image.isNull()) {
            ok = false;
            error = "not enough memory to turn the picture upright";
        }
    }
    if (!ok) {
        result.error = error.empty() ? "unknown JPEG error" : error;
        result.image = QImage();
        return false;
    }
    result.image = std::move(st.image);
    return true;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Files up to this size are read whole, so that two decoders can share the bytes; larger ones
// (beyond any camera's pictures) are streamed to a single decoder, which stops at the end marker.
constexpr off_t kMaxBufferedFile = off_t(64) << 20;

bool DecodeFile(const std::string& path, QSize atLeast, bool headerOnly, JpegResult& result,
                std::int64_t maxBytes = kMaxDecodeBytes) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
    if (!file) {
        result.error = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    auto st = std::make_unique<DecodeState>();
    st->atLeast = atLeast;
    st->headerOnly = headerOnly;
    st->maxBytes = maxBytes;
    std::unique_ptr<std::uint8_t[]> bytes;
    struct stat info {};
    if (!headerOnly && !Scaled(atLeast) && fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size <= kMaxBufferedFile) {
        const auto size = std::size_t(info.st_size);
        bytes = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(size, 1));
        st->source.data = bytes.get();
        st->source.size = std::fread(bytes.get(), 1, size, file.get());
        if (std::ferror(file.get())) {
            result.error = std::string("cannot read the file: ") + std::strerror(errno);
            return false;
        }
        st->splitRequest = kJpegAutoSplit;
    } else {
        st->source.file = file.get();
    }
    return RunDecode(*st, result);
}

// ---- encoding ----

constexpr std::size_t kOutputBuffer = 64 * 1024;

struct EncodeState {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    jpeg_destination_mgr dest{};
    bool created = false;
    AtomicFile* file = nullptr;
    const QImage* image = nullptr;
    const std::vector<JpegMarker>* markers = nullptr;
    int quality = 90;
    int writeError = 0;
    std::unique_ptr<JOCTET[]> buffer;
};

EncodeState* StateOf(j_compress_ptr cinfo) {
    return reinterpret_cast<EncodeState*>(cinfo->client_data);
}

void InitDestination(j_compress_ptr cinfo) {
    EncodeState* st = StateOf(cinfo);
    st->dest.next_output_byte = st->buffer.get();
    st->dest.free_in_buffer = kOutputBuffer;
}

void Flush(j_compress_ptr cinfo, std::size_t bytes) {
    EncodeState* st = StateOf(cinfo);
    if (const int error = st->file->TryWrite(st->buffer.get(), bytes)) {
        st->writeError = error;
        Fail(reinterpret_cast<j_common_ptr>(cinfo), "write failed");
    }
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    Flush(cinfo, kOutputBuffer);
    InitDestination(cinfo);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    EncodeState* st = StateOf(cinfo);
    Flush(cinfo, kOutputBuffer - st->dest.free_in_buffer);
}

bool EncodeInner(EncodeState* st) {
    if (setjmp(st->err.jump))
        return false;
    jpeg_compress_struct& cinfo = st->cinfo;
    cinfo.err = &st->err.pub;
    jpeg_create_compress(&cinfo);
    st->created = true;
    cinfo.client_data = st;
    st->dest.init_destination = InitDestination;
    st->dest.empty_output_buffer = EmptyOutputBuffer;
    st->dest.term_destination = TermDestination;
    cinfo.dest = &st->dest;

    const QImage& image = *st->image;
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, st->quality, TRUE);
    for (const JpegMarker& m : *st->markers)
        if (m.code == JPEG_APP0 && m.data.size() >= 5 && std::memcmp(m.data.data(), "JFIF", 5) == 0)
            cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    for (const JpegMarker& m : *st->markers)
        jpeg_write_marker(&cinfo, m.code, m.data.data(), unsigned(std::min<std::size_t>(m.data.size(), 65533)));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[16];
        const JDIMENSION first = cinfo.next_scanline;
        const int n = int(std::min<JDIMENSION>(16, cinfo.image_height - first));
        for (int i = 0; i < n; ++i) // libjpeg only reads the rows it is given
            rows[i] = const_cast<JSAMPROW>(image.constScanLine(int(first) + i));
        jpeg_write_scanlines(&cinfo, rows, JDIMENSION(n));
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

} // namespace

int EstimateJpegQuality(const std::uint16_t* table) {
    bool wide = false;
    for (int i = 0; i < 64; ++i)
        wide = wide || table[i] > 255;
    int bestQuality = 0;
    long bestDistance = -1;
    for (int q = 100; q >= 1; --q) { // from the top, so a tie keeps the higher quality
        const long scale = q < 50 ? 5000 / q : 200 - 2 * q;
        long distance = 0;
        for (int i = 0; i < 64; ++i) {
            const long expected = std::clamp((kStdLuminance[i] * scale + 50) / 100, 1L, wide ? 32767L : 255L);
            distance += std::labs(expected - long(table[i]));
        }
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            bestQuality = q;
        }
    }
    return bestQuality;
}

bool DecodeJpegFile(const std::string& path, QSize atLeast, JpegResult& result, std::int64_t maxBytes) {
    return DecodeFile(path, atLeast, false, result, maxBytes);
}

bool DecodeJpegMemory(const std::uint8_t* data, std::size_t size, QSize atLeast, JpegResult& result,
                      std::int64_t maxPixels) {
    auto st = std::make_unique<DecodeState>();
    st->source.data = data;
    st->source.size = size;
    st->atLeast = atLeast;
    st->maxPixels = maxPixels;
    st->splitRequest = kJpegAutoSplit;
    return RunDecode(*st, result);
}

bool DecodeJpegMemoryInBands(const std::uint8_t* data, std::size_t size, int splitRow, JpegResult& result,
                             int* usedSplit) {
    auto st = std::make_unique<DecodeState>();
    st->source.data = data;
    st->source.size = size;
    st->splitRequest = splitRow;
    return RunDecode(*st, result, usedSplit);
}

QSize ReadJpegSize(const std::string& path) {
    JpegResult result;
    if (!DecodeFile(path, QSize(), true, result))
        return QSize();
    return result.trueSize;
}

void WriteJpeg(AtomicFile& file, const QImage& picture, int quality, const std::vector<JpegMarker>& markers) {
    const QImage image = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
                             ? picture
                             : picture.convertToFormat(QImage::Format_RGB32);
    auto st = std::make_unique<EncodeState>();
    InstallErrorManager(st->err);
    st->file = &file;
    st->image = &image;
    st->markers = &markers;
    st->quality = quality;
    st->buffer = std::make_unique<JOCTET[]>(kOutputBuffer);
    const bool ok = EncodeInner(st.get());
    if (st->created)
        jpeg_destroy_compress(&st->cinfo);
    if (!ok) {
        const std::string reason = st->writeError ? std::strerror(st->writeError) : std::string(st->err.message);
        throw ImageError("Cannot write '" + file.Path() + "' as JPEG: " + reason);
    }
}

} // namespace muralo::codec
