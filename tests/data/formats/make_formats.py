#!/usr/bin/env python3
"""Writes the picture fixtures of this folder: one small picture per format and kind, and the reference rasters
they must decode to. Needs ImageMagick's convert (with its HEIC, AVIF and WebP coders) and libheif; run it from
this folder. Kept with the files so that they can be made again, not run by the tests."""

import ctypes
import struct
import subprocess
import zlib

W, H = 48, 32


def convert(*args):
    subprocess.run(["convert", *args], check=True)


def quadrants(out, alpha):
    """Red, blue, lime and white quarters in reading order; not square, so every turn shows. With alpha,
    the blue quarter is half transparent ("half") or not, and the white one is transparent."""
    blue = "rgba(0,0,255,0.5)" if alpha == "half" else "blue"
    white = "none" if alpha else "white"
    tile = ("-size", f"{W // 2}x{H // 2}")
    convert("(", *tile, "xc:red", *tile, f"xc:{blue}", "+append", ")",
            "(", *tile, "xc:lime", *tile, f"xc:{white}", "+append", ")", "-append",
            ("PNG32:" if alpha else "PNG24:") + out)


def exif_tiff(orientation):
    """A little-endian TIFF block holding only the orientation tag."""
    return b"II*\0" + struct.pack("<IH", 8, 1) + struct.pack("<HHIHH", 0x0112, 3, 1, orientation, 0) + b"\0\0\0\0"


def png_with_exif(source, out, orientation):
    data = open(source, "rb").read()
    payload = exif_tiff(orientation)
    chunk = struct.pack(">I", len(payload)) + b"eXIf" + payload
    chunk += struct.pack(">I", zlib.crc32(b"eXIf" + payload) & 0xFFFFFFFF)
    at = 8 + 8 + 13 + 4  # after IHDR
    open(out, "wb").write(data[:at] + chunk + data[at:])


def jpeg_with_exif(source, out, orientation):
    data = open(source, "rb").read()
    payload = b"Exif\0\0" + exif_tiff(orientation)
    open(out, "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload + data[2:])


def webp_with_exif(source, out, orientation, width, height):
    """The simple file made extended (VP8X) so that it can carry an EXIF chunk after the picture."""
    data = open(source, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WEBP" and data[12:16] in (b"VP8 ", b"VP8L")
    body = data[12:]
    vp8x = b"VP8X" + struct.pack("<I", 10) + bytes([0x08, 0, 0, 0]) + (width - 1).to_bytes(3, "little") \
        + (height - 1).to_bytes(3, "little")
    payload = exif_tiff(orientation)
    exif = b"EXIF" + struct.pack("<I", len(payload)) + payload + (b"\0" if len(payload) % 2 else b"")
    riff = b"WEBP" + vp8x + body + exif
    open(out, "wb").write(b"RIFF" + struct.pack("<I", len(riff)) + riff)


def heif(source, out, codec, orientation=1):
    """Through libheif itself, which writes the turn as an irot/imir box (ImageMagick writes none)."""
    lib = ctypes.CDLL("libheif.so.1")
    lib.heif_context_alloc.restype = ctypes.c_void_p
    lib.heif_encoding_options_alloc.restype = ctypes.c_void_p
    lib.heif_image_get_plane.restype = ctypes.POINTER(ctypes.c_uint8)
    lib.heif_init(None)
    alpha = "alpha" in source
    channels = 4 if alpha else 3
    pixels = subprocess.run(["convert", source, "-depth", "8", ("RGBA:-" if alpha else "RGB:-")], check=True,
                            capture_output=True).stdout
    turned = subprocess.run(["convert", source, "-format", "%w %h", "info:"], check=True,
                            capture_output=True).stdout.split()
    w, h = int(turned[0]), int(turned[1])
    img = ctypes.c_void_p()
    lib.heif_image_create(w, h, 1, 11 if alpha else 10, ctypes.byref(img))  # RGB, interleaved RGBA or RGB
    lib.heif_image_add_plane(img, 10, w, h, 8)
    stride = ctypes.c_int()
    plane = lib.heif_image_get_plane(img, 10, ctypes.byref(stride))
    for y in range(h):
        ctypes.memmove(ctypes.addressof(plane.contents) + y * stride.value, pixels[y * w * channels:(y + 1) * w * channels],
                       w * channels)
    ctx = ctypes.c_void_p(lib.heif_context_alloc())
    enc = ctypes.c_void_p()
    lib.heif_context_get_encoder_for_format(ctx, codec, ctypes.byref(enc))
    lib.heif_encoder_set_lossy_quality(enc, 90)
    options = lib.heif_encoding_options_alloc()
    # image_orientation, after the version-4 fields (x86-64 layout of libheif 1.15's struct)
    ctypes.c_int.from_address(options + 20).value = orientation
    for step in (lambda: lib.heif_context_encode_image(ctx, img, enc, ctypes.c_void_p(options), None),
                 lambda: lib.heif_context_write_to_file(ctx, out.encode())):
        assert step() == 0, out  # heif_error's code


HEVC, AV1 = 1, 4  # heif_compression_format

# Stored turned the other way and marked with orientation 6 (turn clockwise to show), so they show as reference.
UNTURN6 = ("-rotate", "270")

quadrants("reference.png", None)
quadrants("reference-alpha.png", "half")
quadrants("reference-cutout.png", "cut")
convert("reference.png", *UNTURN6, "stored6.png")

convert("reference.png", "-quality", "95", "-sampling-factor", "1x1", "plain.jpg")
convert("stored6.png", "-quality", "95", "-sampling-factor", "1x1", "stored6.jpg")
jpeg_with_exif("stored6.jpg", "exif6.jpg", 6)
convert("reference.png", "BMP3:plain.bmp")
convert("reference.png", "BMP3:plain.dib")

convert("reference.png", "PNG24:plain.png")
convert("reference-alpha.png", "PNG32:alpha.png")
png_with_exif("stored6.png", "exif6.png", 6)
convert("reference.png", "-depth", "16", "PNG48:deep16.png")
convert("reference-alpha.png", "-depth", "16", "PNG64:deep16-alpha.png")
convert("reference.png", "PNG8:palette.png")
convert("reference-cutout.png", "PNG8:palette-cutout.png")
convert("reference.png", "-colorspace", "Gray", "-define", "png:color-type=0", "grey.png")

convert("reference.png", "plain.gif")
convert("reference-cutout.png", "cutout.gif")
convert("reference.png", "-delay", "10", "(", "reference.png", "-negate", ")", "animated.gif")

convert("reference.png", "-define", "webp:lossless=true", "lossless.webp")
convert("reference-alpha.png", "-define", "webp:lossless=true", "alpha.webp")
convert("reference.png", "-quality", "90", "lossy.webp")
convert("stored6.png", "-define", "webp:lossless=true", "stored6.webp")
webp_with_exif("stored6.webp", "exif6.webp", 6, H, W)

convert("reference.png", "-compress", "lzw", "plain.tif")
convert("reference-alpha.png", "-compress", "lzw", "alpha.tif")
convert("stored6.png", "-compress", "lzw", "-orient", "RightTop", "exif6.tif")
convert("reference.png", "-depth", "16", "-compress", "zip", "deep16.tif")
convert("reference.png", "-colorspace", "CMYK", "-compress", "lzw", "cmyk.tif")
convert("reference.png", "-colorspace", "Gray", "-compress", "lzw", "grey.tif")

heif("reference.png", "plain.heic", HEVC)
heif("reference-alpha.png", "alpha.heic", HEVC)
heif("stored6.png", "irot6.heic", HEVC, orientation=6)
heif("reference.png", "plain.avif", AV1)
heif("reference-alpha.png", "alpha.avif", AV1)

for f in ("stored6.png", "stored6.jpg", "stored6.webp"):
    subprocess.run(["rm", "-f", f], check=True)
