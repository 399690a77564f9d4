#include "imaging/AtomicFile.h"
#include "imaging/Codecs.h"
#include "imaging/ImageError.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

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

// A progressive file may hold any number of scans; a few hundred is already absurd and bounds the
// time a hostile file can take.
constexpr int kMaxScans = 500;
// libjpeg's own working memory (progressive coefficient buffers); beyond it decoding fails
// instead of swapping, since this build has no backing store.
constexpr long kMaxWorkMemory = 1024L * 1024L * 1024L;

void OnErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// A file cut short would otherwise decode "successfully" with grey filler; we call that an error.
void OnEmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0) {
        if (cinfo->err->msg_code == JWRN_JPEG_EOF)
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

struct DecodeState {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    jpeg_progress_mgr progress{};
    bool created = false;
    std::FILE* file = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    QSize atLeast;
    std::int64_t maxPixels = kMaxPixels;
    bool headerOnly = false;
    QImage image;
    int quality = 0;
    QSize trueSize;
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

// Everything that may end in error_exit happens here, behind the setjmp.
bool DecodeInner(DecodeState* st) {
    if (setjmp(st->err.jump))
        return false;
    jpeg_decompress_struct& cinfo = st->cinfo;
    cinfo.err = &st->err.pub;
    jpeg_create_decompress(&cinfo);
    st->created = true;
    cinfo.mem->max_memory_to_use = kMaxWorkMemory;
    st->progress.progress_monitor = OnProgress;
    cinfo.progress = &st->progress;
    if (st->file)
        jpeg_stdio_src(&cinfo, st->file);
    else
        jpeg_mem_src(&cinfo, st->data, static_cast<unsigned long>(st->size));

    jpeg_read_header(&cinfo, TRUE);
    st->trueSize = QSize(int(std::min<JDIMENSION>(cinfo.image_width, 0x7FFFFFFF)),
                         int(std::min<JDIMENSION>(cinfo.image_height, 0x7FFFFFFF)));
    if (const std::string tooBig = CheckDimensions(cinfo.image_width, cinfo.image_height, st->maxPixels);
        !tooBig.empty()) {
        std::snprintf(st->err.message, sizeof st->err.message, "declares %s pixels, more than this program accepts",
                      tooBig.c_str());
        return false;
    }
    if (cinfo.quant_tbl_ptrs[0])
        st->quality = EstimateJpegQuality(cinfo.quant_tbl_ptrs[0]->quantval);
    if (st->headerOnly)
        return true;

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // BGRA gives the bytes of Format_RGB32 with the fourth byte defined as 0xFF (BGRX leaves it open).
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    if (st->atLeast.isValid() && !st->atLeast.isEmpty()) {
        // The smallest M/8 whose result still covers the requested size.
        const std::uint64_t w = cinfo.image_width, h = cinfo.image_height;
        unsigned m = 1;
        while (m < 8 && ((w * m + 7) / 8 < std::uint64_t(st->atLeast.width()) ||
                         (h * m + 7) / 8 < std::uint64_t(st->atLeast.height())))
            ++m;
        cinfo.scale_num = m;
        cinfo.scale_denom = 8;
    }
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4)
        Fail(reinterpret_cast<j_common_ptr>(&cinfo), "unexpected number of colour components");

    st->image = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB32);
    if (st->image.isNull())
        Fail(reinterpret_cast<j_common_ptr>(&cinfo), "not enough memory for the picture");
    uchar* bits = st->image.bits();
    const qsizetype bpl = st->image.bytesPerLine();
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        const JDIMENSION first = cinfo.output_scanline;
        const int n = int(std::min<JDIMENSION>(
            {JDIMENSION(16), JDIMENSION(std::max(cinfo.rec_outbuf_height, 1)), cinfo.output_height - first}));
        for (int i = 0; i < n; ++i)
            rows[i] = bits + bpl * qsizetype(first + JDIMENSION(i));
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, JDIMENSION(n));
        if (cmyk)
            for (JDIMENSION i = 0; i < got; ++i)
                CmykToBgra(rows[i], int(cinfo.output_width), cinfo.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

bool RunDecode(DecodeState& st, JpegResult& result) {
    InstallErrorManager(st.err);
    const bool ok = DecodeInner(&st);
    if (st.created)
        jpeg_destroy_decompress(&st.cinfo);
    result.trueSize = st.trueSize;
    result.quality = st.quality;
    if (!ok) {
        result.error = st.err.message[0] ? st.err.message : "unknown JPEG error";
        result.image = QImage();
        return false;
    }
    result.image = std::move(st.image);
    return true;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool DecodeFile(const std::string& path, QSize atLeast, bool headerOnly, JpegResult& result) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
    if (!file) {
        result.error = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    auto st = std::make_unique<DecodeState>();
    st->file = file.get();
    st->atLeast = atLeast;
    st->headerOnly = headerOnly;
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
    jpeg_start_compress(&cinfo, TRUE);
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

bool DecodeJpegFile(const std::string& path, QSize atLeast, JpegResult& result) {
    return DecodeFile(path, atLeast, false, result);
}

bool DecodeJpegMemory(const std::uint8_t* data, std::size_t size, QSize atLeast, JpegResult& result,
                      std::int64_t maxPixels) {
    auto st = std::make_unique<DecodeState>();
    st->data = data;
    st->size = size;
    st->atLeast = atLeast;
    st->maxPixels = maxPixels;
    return RunDecode(*st, result);
}

QSize ReadJpegSize(const std::string& path) {
    JpegResult result;
    if (!DecodeFile(path, QSize(), true, result))
        return QSize();
    return result.trueSize;
}

void WriteJpeg(AtomicFile& file, const QImage& picture, int quality) {
    const QImage image = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
                             ? picture
                             : picture.convertToFormat(QImage::Format_RGB32);
    auto st = std::make_unique<EncodeState>();
    InstallErrorManager(st->err);
    st->file = &file;
    st->image = &image;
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
