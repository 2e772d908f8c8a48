// Inside the movie recorder: the AVI file writer and the picture and sample
// conversions that the encoder thread runs.
#pragma once

#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "engine/sound/sound.h"
#include "foundation/stream.h"

#include <cstdint>

// Debug lines of the recorder and the writer.
extern int dbgmovie;

// --- The AVI file writer (aviwriter.cpp) ---------------------------------------------
// One uncompressed I420 video stream and an optional PCM sound stream, in
// RIFF segments of at most a gigabyte each, with a legacy index in the first
// segment and two-level indexes over all of them.
enum
{
    AVI_MAXSEGMENTS = 1024,
    AVI_MAXCHUNKDEPTH = 16,
    AVI_SEGMENTLIMIT = 1000000000
};
// Sample formats of the sound stream: the mixer's format codes.
enum { AVI_U8 = 0x0008, AVI_S8 = 0x8008, AVI_U16LSB = 0x0010, AVI_S16LSB = 0x8010, AVI_U16MSB = 0x1010, AVI_S16MSB = 0x9010 };
// Kinds of index entries.
enum { AVI_VIDEO = 0, AVI_SOUND = 1 };

struct aviindexentry
{
    int frame;        // the video frame at which the chunk plays
    int kind;         // AVI_VIDEO or AVI_SOUND
    uint size;        // data bytes
    uint64_t offset;  // of the chunk header, from the segment's "movi" tag
};

struct avisegment
{
    uint64_t moviofs = 0;                 // the "movi" tag
    uint64_t videoindexofs = 0, soundindexofs = 0; // the "ix00" and "ix01" chunks
    uint videoindexsize = 0, soundindexsize = 0;   // with their headers
    int firstentry = 0;                   // first index entry of the segment
    int videoentries = 0;                 // duplicates included
    int videochunks = 0;                  // distinct chunks
    int soundchunks = 0;
};

struct aviwriter
{
    filestream *file = nullptr;
    char filename[260] = "";
    uint64_t offset = 0;                  // kept here: every write adds its length
    uint64_t chunkstack[AVI_MAXCHUNKDEPTH];
    int depth = -1;

    int width = 0, height = 0, fps = 0;
    int aspectw = 0, aspecth = 0;         // the window's size, for the frame aspect ratio
    int soundfreq = 0, soundchannels = 0, soundformat = 0; // rate 0: no sound stream

    int frames = 0;                       // the next video frame not yet in the index
    growarray<aviindexentry> index;
    growarray<avisegment> segments;

    // Fields patched when the file is finished.
    uint64_t fileframesofs = 0, videolengthofs = 0, soundlengthofs = 0, superindexofs[2] = { 0, 0 }, dmlhframesofs = 0;

    uint64_t segmentlimit = AVI_SEGMENTLIMIT; // lowered by tests
    bool writeerror = false;              // a write or seek failed (sticky)
    bool toomanysegments = false;

    uchar *yuv = nullptr;                 // the I420 picture of width x height x 3/2 bytes

    ~aviwriter();
    int soundbytes() const { return soundformat == AVI_U8 || soundformat == AVI_S8 ? 1 : 2; }
    uint framesize() const { return uint(width) * uint(height) * 3 / 2; }
};

// Sets the name (normalised, ".avi" added when it has no dot) and the size
// (rounded up to even numbers).
void initaviwriter(aviwriter &w, const char *name, int width, int height, int fps);
// Opens the file (inside the home folder) or takes the given stream, and writes
// everything up to the start of the first "movi" list; false when the file
// cannot be made or written.
bool writeaviheader(aviwriter &w, filestream *file = nullptr);
// Appends a video frame (frames before w.frames are dropped; skipped frames
// share this one's chunk) or a sound buffer stamped with its video frame.
// False when nothing could be written: a write error (the chunk is taken back
// and the file stays whole up to the previous chunk) or too many segments.
bool addavivideo(aviwriter &w, int frame, const uchar *data, uint size);
bool addavisound(aviwriter &w, int frame, const uchar *data, uint size);
// Closes the last segment, patches the totals and closes the file; false when
// something could not be written.
bool finishavi(aviwriter &w);

// --- Conversions (movie.cpp) -----------------------------------------------------------
// Frame formats of a captured picture.
enum
{
    MOVIE_BGRA = 0,   // BGRA pixels, bottom row first
    MOVIE_YUVPIXELS,  // Y, U, V in the blue, green and red bytes, bottom row first
    MOVIE_I420        // finished planes, top row first
};
// Makes the I420 planes of a w x h movie (even sizes) from a picture of
// srcw x srch pixels in format; BGRA of another size is resampled first.
void movietoi420(uchar *dst, int w, int h, const uchar *src, int srcw, int srch, int format);
// Turns mixed samples in place into the PCM the file declares: signed
// 16-bit little-endian, or unsigned 8-bit.
void movietopcm(uchar *data, uint len, int format);

// --- Captured frames ------------------------------------------------------------------
struct movieframe
{
    uchar *pixels = nullptr;
    size_t capacity = 0;
    int w = 0, h = 0, bpp = 4;
    int frame = -1;            // -1: empty
    int format = MOVIE_BGRA;
};
// Grows the frame's buffer to at least need bytes.
void reservemovieframe(movieframe &f, size_t need);

// --- Scaling and conversion on the graphics card (moviegpu.cpp) ----------------------
extern int movieaccel, movieaccelyuv, movieaccelblit;
// Looks up the recorder's shaders so that they are ready before the first frame.
void lookupmovieshaders();
// Fills the frame with the window scaled to the movie size (formats 1 and 2,
// or 0 when no shader converts it); false when the card cannot or need not
// do it, and the caller reads the window back instead.
bool fillslotongpu(movieframe &f, int frame, int moview, int movieh);
