// Images inside the shader and texture code: pixel operations, whole-image
// operations, reorientation, format and size decisions, file reading.
#pragma once

#include "engine/shader/shader.h"
#include "engine/gl/gl.h"

struct stream;

// Texture quality settings.
extern int texcompress, texreduce, usenp2;

// A float as a byte: clamped to 0..255 and truncated; not-a-number gives 0.
static inline uchar clampbyte(float v) { return v >= 255 ? 255 : (v > 0 ? uchar(int(v)) : 0); }

// --- Per-pixel operations (plain images; compressed ones are left alone) ---
void texmad(imagedata &s, const float mul[3], const float add[3]);
void texcolorify(imagedata &s, const float color[3], const float weights[3]);
void texdup(imagedata &s, int srcchan, int dstchan);
void texpremul(imagedata &s);
void texagrad(imagedata &s, float x2, float y2, float x1, float y1);

// --- Whole-image operations ---
void texshift(imagedata &s, int x, int y);
void texmix(imagedata &s, int c0, int c1, int c2, int c3);
void texgrey(imagedata &s);
void texexpandrgb(imagedata &s);
void texmergealpha(imagedata &d, imagedata &s, bool multiply);
void texresample(imagedata &s, int w, int h);
void texblur(imagedata &s, int radius, int times);
void texffmask(imagedata &s, float f1, float f2);
void texnormal(imagedata &s, int emphasis);
void texcolormask(imagedata &s, const float c1[3], const float c2[3]);

// --- Reorientation ---
void texreorient(imagedata &s, bool flipx, bool flipy, bool swapxy, int type = 0);
// Rotation codes 1..5: quarter turn clockwise, half turn, quarter turn
// counter-clockwise, mirror left to right, mirror top to bottom.
void texrotation(imagedata &s, int code, int type = 0);

// --- Format and size helpers ---
uint compressedformat(uint format, int w, int h, int force = 0);
int formatsize(uint format);
void fittexturesize(int w, int h, bool mipmap, bool reducible, uint target, int compressfactor, int &tw, int &th);
void uploadcompressedtexture(uint target, uint facetarget, uint format, int w, int h, const uchar *data, int align,
                             int blocksize, int levels, bool mipmap);
uint cubetarget(uint target);
uint uncompressedformat(uint format);
bool isgreypalette(SDL_Surface *s);
bool fileexists(const char *path);
int imageformat(const char *filename, int defaultformat);

// --- File reading and writing ---
// The most pixels an image file may have (8192 x 8192, far beyond any
// texture): larger ones are refused before they are decoded or converted.
enum { MAXIMAGEPIXELS = 8192 * 8192 };
bool imagesizeallowed(long long w, long long h);
// The size the header of an image file states, read from the stream's start
// (TGA, which has no magic, when tga is set; else PNG, JPEG, BMP, GIF,
// ICO/CUR, TIFF, WebP, XCF, PCX, PNM by their magic). False when it states
// none that is known here; the stream's position is left anywhere.
bool peekimagesize(stream *f, bool tga, long long &w, long long &h);
// Whether SDL_image may be given the file, read from the stream's start. Its
// PNG reader does not notice the end of the file and reads stale bytes over
// and over: a PNG whose chunks up to the end chunk are not all there is not
// decodable. Nor are GIMP XCF (whose reader loops on crafted layers), IFF
// ILBM, XPM and XV files (whose readers trust their headers for the sizes of
// their buffers and the rows there are; none is a format of the program's
// data), nor a BMP of a bit count SDL does not know, whose surface it sizes
// wrong.
bool imagedecodable(stream *f);
// Why loadsurface gave no surface: a file was found (and then refused, or
// it did not decode), and whether it was refused for its size (the size its
// header states, or the size it decoded to).
struct surfacerefusal
{
    bool found = false, toolarge = false;
    long long w = 0, h = 0;
};
// Decodes an image file (mounted zips first, then the disk). An image of
// more than MAXIMAGEPIXELS pixels, or with a side longer than maxside when
// that is above 0, is refused before it is decoded when its header says so
// and after it otherwise. Nothing is printed; why, when given, says why no
// surface came.
SDL_Surface *loadsurface(const char *name, int maxside = 0, surfacerefusal *why = nullptr);
// How many times loadsurface has handed a file to SDL_image's decoder (tests
// count the decodes that a refusal must come before).
int imagedecodes();
// Reads a DDS from an open stream (name for the debug line only).
bool readdds(stream *f, const char *name, imagedata &image);
SDL_Surface *fixsurfaceformat(SDL_Surface *s);
void writepngchunk(stream *f, const char *type, const uchar *data, uint len);
// Writes the frame buffer; the name may be empty (a timed name) or carry its format.
void screenshot(const char *name);
// The file name and format a screenshot of that name gets.
int screenshotname(const char *name, char *buf, size_t len);
void mergenormalmaps(const char *first, const char *second);
void flipnormalmapy(const char *dst, const char *src);
extern int compresspng, compresstga, screenshotformat;
extern char *screenshotdir;
// The file gendds writes for input when output is empty: a three-letter
// extension becomes ".dds", otherwise ".dds" is appended.
void ddsoutputname(const char *input, const char *output, char *out, size_t outlen);

// --- Slot thumbnails, layer masks and alpha masks (slotthumbnail.cpp) ---
// slotthumbnail and buildalphamask are declared in shader.h.
