// What the map file readers share: a buffered little-endian reader over the
// map's gzip stream, the record a whole file is read into before it replaces
// the current map, and the section readers.
//
// Map files come from servers and other players. Every count and size is
// checked against a cap and against what the file really holds before it is
// used, and a file that ends early, or holds a record that cannot be parsed,
// is refused whole: the map that was loaded before stays.
#pragma once

#include "engine/map/map.h"
#include "engine/world/world.h"
#include "foundation/stream.h"

struct vslot;
struct lightmappage;

enum
{
    MAPVERSION = 33,            // written, and the newest read
    MAPHEADERSIZE = 40,         // the header as written
    MAPMINSIZE = 1 << 10,       // world sizes a file may give
    MAPMAXSIZE = 1 << 16,
    MAPMAXVSLOTS = 0x10000,     // faces name vslots with 16 bits
    MAPMAXLIGHTMAPS = 250,      // a face's lightmap id is a byte: page + 6
    MAPNAMELEN = 259,           // kept of a variable's name or text
    MAPOLDTEXMRU = 256          // bytes of the texture history up to version 13
};
// The octree reader applies the world's block limit, mapblocklimit (engine/world/world.h).

// A reader over a stream that fills a buffer of its own, so that the many
// small fields of a map cost a copy each rather than a call into the
// decompressor. A read that falls short marks the reader: the caller checks
// that mark once per section instead of after every field.
struct mapreader : stream
{
    enum { BUFSIZE = 1 << 16 };
    stream *source;
    uchar *buf;
    size_t pos = 0, len = 0, chunk;
    bool shortread = false;

    // Unbuffered, the reader takes no byte from the source before it is asked
    // for it, so that the source can be read on afterwards.
    explicit mapreader(stream *source, bool buffered = true)
        : source(source), buf(static_cast<uchar *>(checkedalloc(BUFSIZE))), chunk(buffered ? BUFSIZE : 1) {}
    ~mapreader() override { free(buf); }

    bool close() override { return true; }
    bool atend() override { return pos >= len && !fill(); }
    uint checksum() override { return source->checksum(); }
    size_t read(void *dst, size_t n) override;
    int readbyte() override { return pos < len || fill() ? buf[pos++] : -1; }
    // Forward skips from the current place, and the end (reading the rest).
    bool seek(offset n, int origin) override;

    bool fill();
    // Every byte or none: a short read zeroes the rest and marks the reader.
    bool get(void *dst, size_t n)
    {
        if(len - pos >= n) { if(n) memcpy(dst, buf + pos, n); pos += n; return true; }
        return getslow(dst, n);
    }
    bool getslow(void *dst, size_t n);
    bool skip(size_t n);
    uchar getbyte() { if(pos < len || fill()) return buf[pos++]; shortread = true; return 0; }
    ushort getushort() { uchar b[2]; get(b, 2); return ushort(b[0] | (b[1] << 8)); }
    int getint() { uchar b[4]; get(b, 4); return int(uint(b[0]) | (uint(b[1]) << 8) | (uint(b[2]) << 16) | (uint(b[3]) << 24)); }
    float getfloat() { int i = getint(); float f; memcpy(&f, &i, 4); return f; }
};

// A writer that gathers the many small fields of a map in a buffer of its
// own and hands them to the compressor in large pieces. A write the target
// refuses marks the writer; the caller checks that mark once, at the end.
struct mapwriter : stream
{
    enum { BUFSIZE = 1 << 16 };
    stream *target;
    uchar *buf;
    size_t len = 0;
    bool failed = false;

    explicit mapwriter(stream *target) : target(target), buf(static_cast<uchar *>(checkedalloc(BUFSIZE))) {}
    ~mapwriter() override { flush(); free(buf); }

    bool close() override { return flush(); }
    bool atend() override { return false; }
    bool flush()
    {
        if(len && target->write(buf, len) != len) failed = true;
        len = 0;
        return !failed;
    }
    size_t write(const void *src, size_t n) override
    {
        if(n > BUFSIZE - len)
        {
            flush();
            if(n > BUFSIZE / 2)
            {
                if(target->write(src, n) != n) failed = true;
                return n;
            }
        }
        memcpy(buf + len, src, n);
        len += n;
        return n;
    }
    bool writebyte(int c) override
    {
        if(len >= BUFSIZE) flush();
        buf[len++] = uchar(c);
        return true;
    }
};

// The header fields, whatever the version (old headers give 0 counts).
struct mapheader
{
    char magic[4];
    int version, headersize, worldsize, numents, numpvs, lightmaps, blendmap, numvars, numvslots;
};

// The settings that headers up to version 28 carry.
struct oldmapsettings
{
    int lightprecision, lighterror, lightlod;
    uchar ambient, watercolour[3], blendmap, lerpangle, lerpsubdiv, lerpsubdivsize, bumperror;
    uchar skylight[3], lavacolour[3], waterfallcolour[3];
    char maptitle[129];
};

// One map variable as read.
struct mapvariable
{
    int kind;          // 0 int, 1 float, 2 string
    char name[MAPNAMELEN + 1];
    int ival;
    float fval;
    char sval[MAPNAMELEN + 1];
};

// A whole map file as read, before anything of the current map changes.
struct mapcontents
{
    mapheader header;
    oldmapsettings old;
    growarray<mapvariable> vars;
    char gameid[260];
    bool foreign = false;        // another game's map: only engine entities kept
    int entextrasize = 0;        // the file's bytes of game data per entity
    bytevector extras;           // the game's own block
    growarray<ushort> texmru;
    growarray<mapentity> ents;
    bytevector entextras;        // entextrasize bytes per kept entity, this game's maps only
    growarray<vslot *> vslots;
    cube *root = nullptr;
    growarray<lightmappage *> lightmaps;
    bytevector pvs, blend;       // the sections of the visibility sets and the blend map
    uint crc = 0;
    bytevector warnings;         // lines, each ending in a zero, printed once the file is taken

    mapcontents() { memset(&header, 0, sizeof(header)); memset(&old, 0, sizeof(old)); gameid[0] = '\0'; }
    ~mapcontents() { release(); }
    void release();
};

// The kind byte of an octree node record (the low 3 bits).
enum { NODE_CHILDREN = 0, NODE_EMPTY, NODE_SOLID, NODE_NORMAL, NODE_LODCUBE };

// Vertex mask bits of a stored face.
enum
{
    VERT_START = 0x01, VERT_SECOND = 0x02, VERT_POSITIONS = 0x04, VERT_ONENORMAL = 0x08,
    VERT_UVORDER = 0x30, VERT_LIGHTMAP = 0x40, VERT_NORMALS = 0x80
};

// How much of a file to read and what to report.
enum
{
    MAPREAD_ENTITIES = 1 << 0,  // up to the entities (the server's reading)
    MAPREAD_WARN = 1 << 1,      // the client's warnings about entities
    MAPREAD_CHECKSUM = 1 << 2,  // to the end of the file, for its checksum
    MAPREAD_OCTREE = 1 << 3     // up to the octree, the rest unread (an edit world's reading)
};

// Reads a header; reports with path and gives false when the file cannot be taken.
bool readmapheader(mapreader &f, const char *path, mapheader &h, oldmapsettings &old);
// Reads the sections after the header; reports with path and gives false on a fault.
bool readmapbody(mapreader &f, const char *path, mapcontents &m, int flags);
// Adds a warning line to the file's record, printed once the file is taken.
void mapwarning(mapcontents &m, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Opens, reads and closes a whole map file (or the one source holds, from
// its start; source is not closed); its warnings are printed only when it
// is taken.
bool readmapfile(const char *path, mapcontents &m, int flags, stream *source = nullptr);

// The octree section: the 8 root children, then checks of the tree; false
// (after "garbage in map") when a record cannot be parsed, or when the tree
// passes the block limit (checked before each block is made).
bool readmapoctree(mapreader &f, mapcontents &m);

// Writing: the octree section of a block of 8 nodes of edge size at origin
// (the send form leaves merge flags and surfaces out), and the counter of
// written blocks that its progress screen shows, reset by each save.
void writeoctree(cube *block, const ivec3 &origin, int size, stream &f, bool sendform);
void resetoctreeprogress();



