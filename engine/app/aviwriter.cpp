// The movie file writer: OpenDML AVI with one uncompressed I420 video stream
// and an optional PCM sound stream.
//
// Layout of a file (sizes little-endian, "patched" fields written as 0 and
// filled in later):
//
//   RIFF <size> "AVI "
//     LIST <size> "hdrl"
//       "avih" 56          main header: frame time, flags, totals, size
//       LIST "strl"        video: "strh" 56, "strf" 40, "indx" 16408, "vprp" 68
//       LIST "strl"        sound (optional): "strh" 56, "strf" 18, "indx" 16408
//       LIST "odml"        "dmlh" 4: frames of the whole file
//       LIST "INFO"        "ISFT" 20: the program's name
//     LIST <size> "movi"   "00dc" video and "01wb" sound chunks
//     "idx1"               legacy index (first segment only)
//     "ix00", "ix01"       standard indexes of this segment
//   RIFF <size> "AVIX"     further segments: LIST "movi", "ix00", "ix01"
//
// The "indx" super indexes in the header point at every segment's "ix00" and
// "ix01", so players read files beyond the legacy index's 4 GB reach.
//
// All writing after the header happens on the recorder's encoder thread; the
// writer keeps its own offset and seeks only to patch sizes.
#include "engine/app/movieimpl.h"
#include "engine/script/script.h"

#include <cstdio>
#include <unistd.h>

aviwriter::~aviwriter()
{
    if(file) delete file;
    free(yuv);
}

// --- Low-level writes --------------------------------------------------------------------

static bool writebytes(aviwriter &w, const void *data, size_t len)
{
    if(!w.file) return false;
    if(!len) return true;
    size_t n = w.file->write(data, len);
    w.offset += n;
    if(n < len)
    {
        w.writeerror = true;
        return false;
    }
    return true;
}

template<class T> static bool writelil(aviwriter &w, T v)
{
    uchar b[sizeof(T)];
    for(size_t i = 0; i < sizeof(T); i++) { b[i] = uchar(uint64_t(v) >> (8 * i)); }
    return writebytes(w, b, sizeof(T));
}
static bool writeu8(aviwriter &w, uint v) { return writelil<uint8_t>(w, uint8_t(v)); }
static bool writeu16(aviwriter &w, uint v) { return writelil<uint16_t>(w, uint16_t(v)); }
static bool writeu32(aviwriter &w, uint v) { return writelil<uint32_t>(w, v); }
static bool writeu64(aviwriter &w, uint64_t v) { return writelil<uint64_t>(w, v); }
static bool writefourcc(aviwriter &w, const char *code) { return writebytes(w, code, 4); }
static bool writezeros(aviwriter &w, size_t n)
{
    static const uchar zeros[256] = {};
    while(n > 0)
    {
        size_t k = n < sizeof(zeros) ? n : sizeof(zeros);
        if(!writebytes(w, zeros, k)) return false;
        n -= k;
    }
    return true;
}

static bool seekto(aviwriter &w, uint64_t pos)
{
    if(w.file->seek(stream::offset(pos))) return true;
    w.writeerror = true;
    return false;
}

// Writes value at pos and comes back to the end.
static bool patchu32(aviwriter &w, uint64_t pos, uint value)
{
    uint64_t end = w.offset;
    if(!seekto(w, pos)) return false;
    w.offset = pos;
    bool ok = writeu32(w, value);
    w.offset = end;
    return seekto(w, end) && ok;
}

static bool patchu64(aviwriter &w, uint64_t pos, uint64_t value)
{
    return patchu32(w, pos, uint(value)) && patchu32(w, pos + 4, uint(value >> 32));
}

// --- Chunks ------------------------------------------------------------------------------------

static bool beginchunk(aviwriter &w, const char *code, uint size = 0)
{
    if(w.depth + 1 >= AVI_MAXCHUNKDEPTH) return false;
    bool ok = writefourcc(w, code) && writeu32(w, size);
    w.chunkstack[++w.depth] = w.offset;
    return ok;
}

static bool beginlist(aviwriter &w, const char *code, const char *kind)
{
    return beginchunk(w, code) && writefourcc(w, kind);
}

static void endchunk(aviwriter &w)
{
    if(w.depth >= 0) w.depth--;
}

// Patches the size of the innermost chunk and pads it to an even length.
static bool endlistchunk(aviwriter &w)
{
    if(w.depth < 0) return false;
    uint64_t start = w.chunkstack[w.depth];
    uint64_t size = w.offset - start;
    bool ok = patchu32(w, start - 4, uint(size));
    if(size & 1) ok = writeu8(w, 0) && ok;
    endchunk(w);
    return ok;
}

// --- The header -------------------------------------------------------------------------------

void initaviwriter(aviwriter &w, const char *name, int width, int height, int fps)
{
    copytext(w.filename, name, sizeof(w.filename));
    normalizepath(w.filename);
    if(!strchr(w.filename, '.')) appendtext(w.filename, ".avi", sizeof(w.filename));
    w.width = (width + 1) & ~1;
    w.height = (height + 1) & ~1;
    w.fps = fps > 0 ? fps : 1;
}

static uint greatestdivisor(uint a, uint b)
{
    while(b) { uint t = a % b; a = b; b = t; }
    return a;
}

static bool writesuperindex(aviwriter &w, const char *chunkcode, int stream)
{
    bool ok = beginchunk(w, "indx", 24 + 16 * AVI_MAXSEGMENTS) &&
              writeu16(w, 4) &&        // 32-bit words per entry
              writeu8(w, 0) &&         // subtype
              writeu8(w, 0);           // an index of indexes
    w.superindexofs[stream] = w.offset;
    ok = ok && writeu32(w, 0) &&       // entries in use (patched)
         writefourcc(w, chunkcode) && writezeros(w, 12 + 16 * AVI_MAXSEGMENTS);
    endchunk(w);
    return ok;
}

static bool writevideostream(aviwriter &w)
{
    uint framesize = w.framesize();
    bool ok = beginlist(w, "LIST", "strl");

    ok = ok && beginchunk(w, "strh", 56) && writefourcc(w, "vids") && writefourcc(w, "I420") &&
         writeu32(w, 0) &&                          // flags
         writeu32(w, 0) &&                          // priority and language
         writeu32(w, 0) &&                          // initial frames
         writeu32(w, 1) && writeu32(w, w.fps) &&    // scale, rate
         writeu32(w, 0);                            // start
    w.videolengthofs = w.offset;
    ok = ok && writeu32(w, 0) &&                    // length (patched)
         writeu32(w, framesize) && writeu32(w, 0) && writeu32(w, 0) &&
         writeu16(w, 0) && writeu16(w, 0) && writeu16(w, w.width) && writeu16(w, w.height);
    endchunk(w);

    ok = ok && beginchunk(w, "strf", 40) && writeu32(w, 40) && writeu32(w, w.width) && writeu32(w, w.height) &&
         writeu16(w, 3) && writeu16(w, 12) && writefourcc(w, "I420") && writeu32(w, framesize) && writezeros(w, 16);
    endchunk(w);

    ok = ok && writesuperindex(w, "00dc", 0);

    uint aw = w.aspectw > 0 ? w.aspectw : w.width, ah = w.aspecth > 0 ? w.aspecth : w.height;
    uint gcd = greatestdivisor(aw, ah);
    ok = ok && beginchunk(w, "vprp", 68) && writeu32(w, 0) && writeu32(w, 0) && writeu32(w, w.fps) &&
         writeu32(w, w.width) && writeu32(w, w.height) && writeu16(w, ah / gcd) && writeu16(w, aw / gcd) &&
         writeu32(w, w.width) && writeu32(w, w.height) && writeu32(w, 1) &&
         writeu32(w, w.height) && writeu32(w, w.width) && writeu32(w, w.height) && writeu32(w, w.width) &&
         writezeros(w, 16);
    endchunk(w);

    return endlistchunk(w) && ok;
}

static bool writesoundstream(aviwriter &w)
{
    uint bytes = w.soundbytes(), channels = w.soundchannels, rate = w.soundfreq;
    bool ok = beginlist(w, "LIST", "strl");

    ok = ok && beginchunk(w, "strh", 56) && writefourcc(w, "auds") && writeu32(w, 1) &&
         writeu32(w, 0) && writeu32(w, 0) && writeu32(w, 0) &&
         writeu32(w, 1) && writeu32(w, rate) && writeu32(w, 0);
    w.soundlengthofs = w.offset;
    ok = ok && writeu32(w, 0) &&                    // length (patched)
         writeu32(w, channels * rate * bytes / 2) && writeu32(w, 0) && writeu32(w, bytes * channels) &&
         writezeros(w, 8);
    endchunk(w);

    ok = ok && beginchunk(w, "strf", 18) && writeu16(w, 1) && writeu16(w, channels) && writeu32(w, rate) &&
         writeu32(w, channels * rate * bytes) && writeu16(w, bytes * channels) && writeu16(w, 8 * bytes) &&
         writeu16(w, 0);
    endchunk(w);

    ok = ok && writesuperindex(w, "01wb", 1);

    return endlistchunk(w) && ok;
}

// Every segment after the first: "RIFF" "AVIX" holding a "movi" list.
static bool beginsegment(aviwriter &w)
{
    bool ok = beginlist(w, "RIFF", "AVIX") && beginlist(w, "LIST", "movi");
    avisegment &s = w.segments.add();
    s.moviofs = w.offset - 4;
    s.firstentry = w.index.length();
    return ok;
}

bool writeaviheader(aviwriter &w, filestream *file)
{
    if(!file)
    {
        const char *path = resolvepath(w.filename, "wb");
        FILE *f = path ? fopen(path, "wb") : nullptr;
        if(!f) return false;
        // Unbuffered: a failed write shows at once, at the chunk that caused it.
        setvbuf(f, nullptr, _IONBF, 0);
        file = new filestream;
        file->attach(f);
    }
    w.file = file;
    w.offset = 0;
    w.depth = -1;
    w.frames = 0;
    w.index.clear();
    w.segments.clear();
    w.writeerror = w.toomanysegments = false;
    if(!w.yuv) w.yuv = static_cast<uchar *>(checkedalloc(w.framesize()));

    bool ok = beginlist(w, "RIFF", "AVI ") && beginlist(w, "LIST", "hdrl");

    ok = ok && beginchunk(w, "avih", 56) && writeu32(w, 1000000 / w.fps) &&
         writeu32(w, 0) && writeu32(w, 0) &&
         writeu32(w, 0x30);                         // has an index, must use it
    w.fileframesofs = w.offset;
    ok = ok && writeu32(w, 0) &&                    // frames (patched)
         writeu32(w, 0) && writeu32(w, w.soundfreq ? 2 : 1) && writeu32(w, 0) &&
         writeu32(w, w.width) && writeu32(w, w.height) && writezeros(w, 16);
    endchunk(w);

    ok = ok && writevideostream(w);
    if(w.soundfreq) ok = ok && writesoundstream(w);

    ok = ok && beginlist(w, "LIST", "odml") && beginchunk(w, "dmlh", 4);
    w.dmlhframesofs = w.offset;
    ok = ok && writeu32(w, 0);
    endchunk(w);
    ok = ok && endlistchunk(w);

    static const char software[20] = "Vexa 2: Quillmarrow";
    ok = ok && beginlist(w, "LIST", "INFO") && beginchunk(w, "ISFT", sizeof(software)) &&
         writebytes(w, software, sizeof(software));
    endchunk(w);
    ok = ok && endlistchunk(w);

    ok = ok && endlistchunk(w);                     // "hdrl"

    ok = ok && beginlist(w, "LIST", "movi");
    avisegment &s = w.segments.add();
    s.moviofs = w.offset - 4;
    s.firstentry = w.index.length();
    return ok && !w.writeerror;
}

// --- Segments -----------------------------------------------------------------------------

static bool writechunkindex(aviwriter &w, avisegment &s, int kind, int count, const char *code)
{
    uint size = 8 * count + 24;
    (kind == AVI_VIDEO ? s.videoindexofs : s.soundindexofs) = w.offset;
    (kind == AVI_VIDEO ? s.videoindexsize : s.soundindexsize) = size + 8;
    bool ok = beginchunk(w, kind == AVI_VIDEO ? "ix00" : "ix01", size) &&
              writeu16(w, 2) && writeu8(w, 0) && writeu8(w, 1) &&  // an index of chunks
              writeu32(w, count) && writefourcc(w, code) && writeu64(w, s.moviofs) && writeu32(w, 0);
    // Built in memory and written at once: one entry of 8 bytes per chunk.
    bytevector entries;
    entries.reserve(8 * count);
    for(int i = s.firstentry; i < w.index.length(); i++)
    {
        const aviindexentry &e = w.index[i];
        if(e.kind != kind) continue;
        uint64_t dataofs = e.offset + 8;
        for(int b = 0; b < 4; b++) entries.add(uchar(dataofs >> (8 * b)));
        for(int b = 0; b < 4; b++) entries.add(uchar(e.size >> (8 * b)));
    }
    ok = ok && writebytes(w, entries.data, entries.length());
    endchunk(w);
    return ok;
}

static bool closesegment(aviwriter &w)
{
    if(w.segments.empty()) return false;
    avisegment &s = w.segments.last();
    bool ok = endlistchunk(w);                      // "movi"

    s.videoentries = s.videochunks = s.soundchunks = 0;
    uint64_t lastvideo = ~uint64_t(0);
    for(int i = s.firstentry; i < w.index.length(); i++)
    {
        const aviindexentry &e = w.index[i];
        if(e.kind == AVI_SOUND) { s.soundchunks++; continue; }
        s.videoentries++;
        if(e.offset != lastvideo) s.videochunks++;
        lastvideo = e.offset;
    }

    if(w.segments.length() == 1)
    {
        int count = w.index.length() - s.firstentry;
        ok = ok && beginchunk(w, "idx1", 16 * count);
        bytevector entries;
        entries.reserve(16 * count);
        for(int i = s.firstentry; i < w.index.length(); i++)
        {
            const aviindexentry &e = w.index[i];
            const char *code = e.kind == AVI_VIDEO ? "00dc" : "01wb";
            uint fields[3] = { 0x10, uint(e.offset), e.size };  // a key frame
            entries.put(reinterpret_cast<const uchar *>(code), 4);
            for(uint f : fields) for(int b = 0; b < 4; b++) entries.add(uchar(f >> (8 * b)));
        }
        ok = ok && writebytes(w, entries.data, entries.length());
        endchunk(w);
    }

    ok = ok && writechunkindex(w, s, AVI_VIDEO, s.videoentries, "00dc");
    if(s.soundchunks > 0) ok = ok && writechunkindex(w, s, AVI_SOUND, s.soundchunks, "01wb");

    return endlistchunk(w) && ok;                   // "RIFF"
}

// --- Appending chunks ---------------------------------------------------------------------

// Where an entry goes so that the segment stays ordered by frame, with sound
// before video at the same frame: after the last entry that must precede it.
static int indexposition(const aviwriter &w, int frame, int kind)
{
    int first = w.segments.last().firstentry;
    int i = w.index.length();
    while(i > first)
    {
        const aviindexentry &e = w.index[i - 1];
        if(e.frame < frame || (e.frame == frame && (kind == AVI_VIDEO || e.kind == AVI_SOUND))) break;
        i--;
    }
    return i;
}

// Puts the file back to the end of the last whole chunk after a failed write.
static void takeback(aviwriter &w, uint64_t chunkstart)
{
    w.offset = chunkstart;
    if(!w.file->seek(stream::offset(chunkstart)) || !w.file->file) return;
    // The partial chunk goes. Where the file cannot be cut it stays as junk
    // past the end of the last segment's RIFF, which readers skip.
    int cut = ftruncate(fileno(w.file->file), off_t(chunkstart));
    (void)cut;
}

static bool addchunk(aviwriter &w, int frame, int kind, const uchar *data, uint size)
{
    if(!w.file || w.writeerror || w.toomanysegments) return false;
    uint padded = size + (size & 1);
    if(w.offset + 8 + padded - w.segments.last().moviofs > w.segmentlimit)
    {
        if(w.segments.length() >= AVI_MAXSEGMENTS)
        {
            w.toomanysegments = true;
            return false;
        }
        // A failure in the middle of the switch puts everything back as it
        // was, so that finishing still closes the old segment properly.
        uint64_t before = w.offset, stack[AVI_MAXCHUNKDEPTH];
        int depth = w.depth, numsegments = w.segments.length();
        memcpy(stack, w.chunkstack, sizeof(stack));
        if(!closesegment(w) || !beginsegment(w))
        {
            takeback(w, before);
            w.depth = depth;
            memcpy(w.chunkstack, stack, sizeof(stack));
            w.segments.shrink(numsegments);
            return false;
        }
    }

    uint64_t chunkstart = w.offset;
    uint64_t rel = chunkstart - w.segments.last().moviofs;
    bool ok = writefourcc(w, kind == AVI_VIDEO ? "00dc" : "01wb") && writeu32(w, size) &&
              writebytes(w, data, size) && (!(size & 1) || writeu8(w, 0));
    if(!ok)
    {
        takeback(w, chunkstart);
        return false;
    }

    aviindexentry e = { frame, kind, size, rel };
    if(kind == AVI_SOUND) w.index.insert(indexposition(w, frame, kind), e);
    else for(int f = w.frames; f <= frame; f++)
    {
        e.frame = f;
        w.index.insert(indexposition(w, f, kind), e);
    }
    return true;
}

bool addavivideo(aviwriter &w, int frame, const uchar *data, uint size)
{
    if(frame < w.frames) return true;               // late: its place is taken
    if(!addchunk(w, frame, AVI_VIDEO, data, size)) return false;
    w.frames = frame + 1;
    return true;
}

bool addavisound(aviwriter &w, int frame, const uchar *data, uint size)
{
    return addchunk(w, frame, AVI_SOUND, data, size);
}

bool finishavi(aviwriter &w)
{
    if(!w.file) return false;
    // A failed write took its chunk back: the rest is written as usual.
    bool hadfailed = w.writeerror;
    w.writeerror = false;
    bool ok = closesegment(w);

    int videoentries = 0, videochunks = 0, soundchunks = 0, soundsegments = 0;
    for(const avisegment &s : w.segments)
    {
        videoentries += s.videoentries;
        videochunks += s.videochunks;
        soundchunks += s.soundchunks;
        if(s.soundindexsize) soundsegments++;
    }
    if(dbgmovie)
        consoleprint(CON_DEBUG, "fileframes: sound=%d, video=%d+%d(dups)\n", soundchunks, videochunks, videoentries - videochunks);

    const avisegment &first = w.segments[0];
    ok = ok && patchu32(w, w.fileframesofs, first.videoentries);
    ok = ok && patchu32(w, w.videolengthofs, first.videochunks);
    if(w.soundfreq && first.soundchunks) ok = ok && patchu32(w, w.soundlengthofs, first.soundchunks);
    ok = ok && patchu32(w, w.dmlhframesofs, videoentries);

    ok = ok && patchu32(w, w.superindexofs[0], w.segments.length());
    uint64_t entry = w.superindexofs[0] + 4 + 4 + 12;
    for(const avisegment &s : w.segments)
    {
        ok = ok && patchu64(w, entry, s.videoindexofs) && patchu32(w, entry + 8, s.videoindexsize) &&
             patchu32(w, entry + 12, s.videoentries);
        entry += 16;
    }
    if(w.soundfreq && soundsegments)
    {
        ok = ok && patchu32(w, w.superindexofs[1], soundsegments);
        entry = w.superindexofs[1] + 4 + 4 + 12;
        for(const avisegment &s : w.segments) if(s.soundindexsize)
        {
            ok = ok && patchu64(w, entry, s.soundindexofs) && patchu32(w, entry + 8, s.soundindexsize) &&
                 patchu32(w, entry + 12, s.soundchunks);
            entry += 16;
        }
    }

    if(!closestream(w.file)) ok = false;
    w.file = nullptr;
    w.writeerror = hadfailed || !ok;
    return ok;
}
