// The stream interface's default operations, disk-file streams, safe saving
// through a temporary file.
#include "foundation/stream.h"
#include "foundation/report.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// --- Defaults of the interface -------------------------------------------------------------

stream::offset stream::length()
{
    offset pos = position();
    if(pos < 0) return -1;
    if(!seek(0, SEEK_END)) return -1;
    offset end = position();
    // A stream already at its end needs no seek back. If the return fails the length is withheld
    // too, since the caller's position is lost.
    if(end != pos && !seek(pos, SEEK_SET)) return -1;
    return end;
}

int stream::readbyte()
{
    uchar c;
    // The byte is unsigned, so 0xFF comes back as 255 and stays distinct from -1.
    return read(&c, 1) == 1 ? c : -1;
}

bool stream::writebyte(int c)
{
    uchar b = uchar(c);
    return write(&b, 1) == 1;
}

bool stream::readline(char *buf, size_t len)
{
    if(!len) return false;
    size_t i = 0;
    // One byte at a time, so nothing past the newline is consumed: with len 8, "ab\ncd" gives
    // "ab\n" and leaves "cd" for the next call. A len of 1 reads nothing and gives an empty text
    // and true.
    while(i + 1 < len)
    {
        char c;
        if(read(&c, 1) != 1)
        {
            buf[i] = '\0';
            return i > 0;
        }
        buf[i++] = c;
        if(c == '\n') break;
    }
    buf[i] = '\0';
    return true;
}

bool stream::writetext(const char *text)
{
    size_t len = strlen(text);
    return write(text, len) == len;
}

bool stream::writeline(const char *text)
{
    return writetext(text) && writebyte('\n');
}

size_t stream::writefv(const char *fmt, va_list args)
{
    char local[512];
    va_list copy;
    // Formatting uses up an argument list, and a long text is formatted twice: the copy serves the
    // measuring pass, args the second.
    va_copy(copy, args);
    int len = vsnprintf(local, sizeof(local), fmt, copy);
    va_end(copy);
    if(len < 0) return 0;
    // A text of 511 characters still fits with its terminator; one of 512 goes to the heap.
    if(size_t(len) < sizeof(local)) return write(local, len);
    char *big = static_cast<char *>(checkedalloc(size_t(len) + 1));
    vsnprintf(big, size_t(len) + 1, fmt, args);
    size_t n = write(big, len);
    free(big);
    return n;
}

size_t stream::writef(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    size_t n = writefv(fmt, args);
    va_end(args);
    return n;
}

// --- Disk files ----------------------------------------------------------------------------

// The permissions a newly created file would get: those of the file being
// replaced, else 0666 masked by the process umask.
static mode_t savemode(const char *path)
{
    struct stat st;
    if(!stat(path, &st)) return st.st_mode & 07777;
    // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool filestream::open(const char *path, const char *mode)
{
    if(file) return false;
    // Modes starting with "r" or "a" work on the named file directly, without the temporary file.
    if(mode[0] != 'w')
    {
        file = fopen(path, mode);
        return file != nullptr;
    }
    // A save never truncates the old file: the data goes to a sibling first,
    // so a full disk or a crash in the middle keeps the previous version.
    size_t plen = strlen(path);
    char *temp = static_cast<char *>(checkedalloc(plen + 8));
    memcpy(temp, path, plen);
    // Eight bytes: the suffix and its terminator. Being in the target's folder keeps the later
    // rename within one file system.
    memcpy(temp + plen, ".XXXXXX", 8);
    int fd = mkstemp(temp);
    if(fd < 0) { free(temp); return false; }
    // mkstemp creates the file for its owner only; without this the saved file would lose its
    // permissions at the rename.
    fchmod(fd, savemode(path));
    file = fdopen(fd, mode);
    if(!file)
    {
        ::close(fd);
        unlink(temp);
        free(temp);
        return false;
    }
    temppath = temp;
    // Copied because openplainfile passes resolvepath's static buffer, while the name is needed
    // until close().
    savepath = dupstring(path);
    writefailed = false;
    return true;
}

bool filestream::attach(FILE *f)
{
    if(file || !f) return false;
    file = f;
    return true;
}

bool filestream::close()
{
    // closestream() closes and then deletes, so the destructor closes again; that second call ends
    // here.
    if(!file) return true;
    // The order matters: buffered data is flushed before fsync forces it to disk, and both come
    // before the rename, so the new name never stands for unwritten data.
    if(temppath && (fflush(file) || ferror(file) || fsync(fileno(file)))) writefailed = true;
    if(fclose(file)) writefailed = true;
    file = nullptr;
    bool ok = !writefailed;
    if(temppath)
    {
        // Only a save without any failure replaces the target.
        if(ok && rename(temppath, savepath)) ok = false;
        if(!ok)
        {
            unlink(temppath);
            foundationreport(REPORT_ERROR, "could not write file %s", savepath);
        }
        free(temppath);
        free(savepath);
        temppath = savepath = nullptr;
    }
    writefailed = false;
    return ok;
}

void filestream::discard()
{
    // Only a pending save can be abandoned; other streams stay open.
    if(!file || !temppath) return;
    fclose(file);
    file = nullptr;
    unlink(temppath);
    free(temppath);
    free(savepath);
    temppath = savepath = nullptr;
    writefailed = false;
}

// feof turns true only after a read has run into the end, not when the last byte has just been
// read.
bool filestream::atend() { return !file || feof(file); }

stream::offset filestream::position() { return file ? offset(ftello(file)) : -1; }

bool filestream::seek(offset pos, int origin) { return file && !fseeko(file, off_t(pos), origin); }

size_t filestream::read(void *buf, size_t len) { return file ? fread(buf, 1, len, file) : 0; }

size_t filestream::write(const void *buf, size_t len)
{
    if(!file) return 0;
    size_t n = fwrite(buf, 1, len, file);
    // The flag stays set until the stream closes, so later successful writes cannot let a damaged
    // save through.
    if(n < len) writefailed = true;
    return n;
}

int filestream::readbyte() { return file ? fgetc(file) : -1; }

bool filestream::writebyte(int c)
{
    if(!file) return false;
    if(fputc(c, file) == EOF) { writefailed = true; return false; }
    return true;
}

bool filestream::readline(char *buf, size_t len)
{
    if(!file || !len) return false;
    // fgets takes an int, so larger buffers are capped.
    return fgets(buf, int(len < size_t(INT_MAX) ? len : size_t(INT_MAX)), file) != nullptr;
}

bool filestream::writetext(const char *text)
{
    if(!file) return false;
    if(fputs(text, file) == EOF) { writefailed = true; return false; }
    return true;
}

size_t filestream::writefv(const char *fmt, va_list args)
{
    if(!file) return 0;
    int n = vfprintf(file, fmt, args);
    if(n < 0) { writefailed = true; return 0; }
    return size_t(n);
}

stream *openplainfile(const char *name, const char *mode)
{
    const char *path = resolvepath(name, mode);
    if(!path) return nullptr;
    filestream *f = new filestream;
    if(!f->open(path, mode)) { delete f; return nullptr; }
    return f;
}

stream *opentempfile(const char *name, const char *mode)
{
    if(!resolvepath(name, mode)) return nullptr;
    filestream *f = new filestream;
    // attach() refuses null, which also covers a failing tmpfile().
    if(!f->attach(tmpfile())) { delete f; return nullptr; }
    return f;
}

bool closestream(stream *s)
{
    if(!s) return false;
    // Closed explicitly because the destructor drops the result.
    bool ok = s->close();
    delete s;
    return ok;
}

// A small piece on the stack: skips are short next to the buffers behind them.
enum { SKIPPIECE = 512 };

bool skipbyreading(stream *s, stream::offset n)
{
    uchar discard[SKIPPIECE];
    while(n > 0)
    {
        // Skipping 1300 bytes reads 512, 512 and 276; n of 0 or less reads nothing and succeeds.
        size_t piece = n < stream::offset(sizeof(discard)) ? size_t(n) : sizeof(discard);
        if(s->read(discard, piece) != piece) return false;
        n -= piece;
    }
    return true;
}

bool seekendbyreading(stream *s, stream::offset to)
{
    uchar discard[SKIPPIECE];
    while(s->read(discard, sizeof(discard)) == sizeof(discard));
    // With another offset the stream has still been read to its end, though the result is false.
    return to == 0;
}
