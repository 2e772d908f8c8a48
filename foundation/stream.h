// Byte streams, file search and zip packages: every file the program reads or
// writes goes through a stream, found by the search order of the file helpers
// below (mounted zips, home folder, package folders, the name itself).
#pragma once

#include "foundation/tools.h"

#include <cstdio>

// --- The stream interface -----------------------------------------------------
// Positions and sizes are signed 64-bit; -1 means "cannot be told". Seek
// origins are SEEK_SET, SEEK_CUR and SEEK_END. Whoever opens a stream owns it
// and deletes it to close it; a wrapping stream may own the stream under it.
struct stream
{
    typedef long long offset;

    virtual ~stream() {}
    // Releases the underlying resource. False when data was lost: a write that
    // did not reach its file, or damaged data found at the end of a read.
    virtual bool close() = 0;
    // True when nothing more can be read.
    virtual bool atend() = 0;
    // Offset in the stream's own bytes.
    virtual offset position() { return -1; }
    // Offset in the underlying encoded data.
    virtual offset encodedposition() { return position(); }
    virtual bool seek(offset pos, int origin = SEEK_SET) { return false; }
    // Total length, measured by seeking to the end and back; -1 when not seekable.
    virtual offset length();
    // Length of the underlying encoded data.
    virtual offset encodedlength() { return length(); }
    // Bytes read or written; fewer than asked at the end or on failure.
    virtual size_t read(void *buf, size_t len) { return 0; }
    virtual size_t write(const void *buf, size_t len) { return 0; }
    // 0..255, or -1 when no byte came.
    virtual int readbyte();
    virtual bool writebyte(int c);
    // Reads up to len - 1 bytes through the first newline (kept) and terminates;
    // false when nothing at all was read.
    virtual bool readline(char *buf, size_t len);
    virtual bool writetext(const char *text);
    // The text and a newline.
    virtual bool writeline(const char *text);
    virtual size_t writefv(const char *fmt, va_list args) __attribute__((format(printf, 2, 0)));
    // CRC-32 of the data passed through so far (gzip streams only; else 0).
    virtual uint checksum() { return 0; }

    size_t writef(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    // Little-endian numbers of the program's own formats; a short read gives 0.
    template<class T> T getlil()
    {
        uchar b[sizeof(T)];
        if(read(b, sizeof(T)) != sizeof(T)) return T(0);
        typename std::conditional<sizeof(T) == 8, unsigned long long, uint>::type v = 0;
        for(size_t i = sizeof(T); i > 0; i--) v = (v << 8) | b[i - 1];
        T r;
        memcpy(&r, &v, sizeof(T));
        return r;
    }
    template<class T> bool putlil(T n)
    {
        typename std::conditional<sizeof(T) == 8, unsigned long long, uint>::type v = 0;
        memcpy(&v, &n, sizeof(T));
        uchar b[sizeof(T)];
        for(size_t i = 0; i < sizeof(T); i++) { b[i] = uchar(v); v >>= 8; }
        return write(b, sizeof(T)) == sizeof(T);
    }
};

// A disk file. A file opened by name for writing ("w" modes) is written to a
// temporary file in the same folder and renamed over the target only when
// every write and the close succeeded; otherwise the old file stays whole,
// the temporary file is removed and an error is printed.
struct filestream : stream
{
    FILE *file = nullptr;
    char *savepath = nullptr; // the file that a successful close replaces
    char *temppath = nullptr; // where the data goes until then
    bool writefailed = false;

    ~filestream() override { close(); }

    // Opens path (already resolved) in mode; "w" modes write through a temporary file.
    bool open(const char *path, const char *mode);
    // Takes an open C library file (such as tmpfile()).
    bool attach(FILE *f);
    // Abandons a save: closes and removes the temporary file, keeping the old one.
    void discard();

    bool close() override;
    bool atend() override;
    offset position() override;
    bool seek(offset pos, int origin = SEEK_SET) override;
    size_t read(void *buf, size_t len) override;
    size_t write(const void *buf, size_t len) override;
    int readbyte() override;
    bool writebyte(int c) override;
    bool readline(char *buf, size_t len) override;
    bool writetext(const char *text) override;
    size_t writefv(const char *fmt, va_list args) override __attribute__((format(printf, 2, 0)));
};

// Opens a disk file found by resolvepath; nothing when it cannot be opened.
stream *openplainfile(const char *name, const char *mode);
// An anonymous temporary file that disappears when closed (the name only
// prepares its folders, as a write would).
stream *opentempfile(const char *name, const char *mode);
// Mounted zip archives first, then openplainfile.
stream *openstream(const char *name, const char *mode);
// Closes and deletes a stream; true when nothing was lost (see stream::close).
bool closestream(stream *s);
// Moves forward by reading and discarding n bytes, for streams that can only
// decode their way forward; false when fewer came.
bool skipbyreading(stream *s, stream::offset n);
// Seeks to the end by reading and discarding everything up to it; only an
// offset of 0 from the end is reached that way (true then).
bool seekendbyreading(stream *s, stream::offset to);

// A gzip file over source (not owned), or over the stream that openstream
// gives for name (owned). Mode "r..." reads, "w..." writes at level (callers pass 9).
// A damaged, truncated or mismatching gzip file is reported (foundation/report.h)
// when it is found, and close() then returns false.
stream *opengzip(const char *name, const char *mode, stream *source = nullptr, int level = 9);
// Converts between UTF-8 on the source and the internal 8-bit character set.
stream *openutf8(const char *name, const char *mode, stream *source = nullptr);
// Loads a whole file (zips first, then disk) as a terminated heap text the
// caller frees; with convert, UTF-8 becomes the internal character set.
// Nothing for a missing file, and for an empty one unless emptyok.
char *readwholefile(const char *name, size_t *len = nullptr, bool convert = false, bool emptyok = false);

// --- Paths, home and package folders -----------------------------------------------
// The home folder ("" until set; ends with "/" once set).
extern textbuf homedir;

// Normalises a path in place: backslashes become "/", "./" and "x/../" go;
// "<commands>" in front of a part and parts after "&" are kept apart.
char *normalizepath(char *path);
// Normalises a folder name and appends "/" when missing; returns the length without it.
size_t fixfolder(char *folder);
// A normalised copy in a static buffer.
const char *normalizedcopy(const char *path);
// prefix + leading "<commands>" of file + command + folder/file, in a static buffer.
const char *joinpath(const char *folder, const char *file, const char *prefix = nullptr, const char *command = nullptr);
// The part before the last separator, in a static buffer ("" when there is none).
const char *parentpath(const char *path);
// Write modes: can the parent folder be written; otherwise: can the file be read.
bool canaccessfile(const char *path, const char *mode);
// Creates a folder; true on success.
bool makedir(const char *path);
// Replaces "$HOME" or "~" in dst (a copy of src) with $HOME; false when HOME is needed but unset.
bool expandhome(char *dst, size_t len, const char *src);
// Sets the home folder (writes land there; it is searched after the zips).
bool setuserdir(const char *folder);
// Adds a package folder ("/x/packages/mod" is searched only for names under packages/mod/).
bool addsearchdir(const char *folder);
// Forgets the home folder and the package folders (shutdown and tests).
void clearsearchdirs();
// Where to open name in mode, in a static buffer. Reading: home folder,
// package folders, then the name. Writing: inside the home folder (or the
// current folder without one), creating folders; an absolute name or one that
// climbs out with ".." is refused with a reported error and gives nothing.
const char *resolvepath(const char *name, const char *mode);
// Whether a file name given from outside stays inside the home folder (or the
// current folder without one) once normalised: relative, with no ".." left.
// One that leaves it is refused with a reported error, "refusing " what name.
bool staysinhome(const char *name, const char *what = "");
// Appends heap copies of the names in folder (without ".extension" when one
// is given) from the disk, the home and package folders and the zips; the
// caller frees them. Returns the number of sources listed.
int listnames(const char *folder, const char *extension, growarray<char *> &list);
// Lists one disk folder ("./folder" when relative); false when it cannot be opened.
bool listdirnames(const char *folder, bool relative, const char *extension, growarray<char *> &list);

// --- Zip packages -------------------------------------------------------------------------
// Mounts an archive under mount (or a folder guessed from its contents),
// removing strip from member names; "" means none. Reports why on failure.
bool addzip(const char *name, const char *mount = "", const char *strip = "");
// Unmounts an archive that has no open members.
bool removezip(const char *name);
// A member of the newest mounted archive holding the normalised name; read only.
stream *openarchived(const char *name, const char *mode);
// Appends the names of members directly inside folder; returns the archives that gave names.
int listzipnames(const char *folder, const char *extension, growarray<char *> &list);
// The mounted archive of that name (normalised, ".zip" added as addzip does), or nothing.
struct archive;
archive *findarchive(const char *name);

// Debug switches, 0 or 1 (the engine offers them as script variables): gzip
// trailer details and zip mounting/stream details.
extern int dbggz, dbgzip;
