// Zip archives mounted as content packages, and streams over their members.
//
// Read (PKWARE APPNOTE, little-endian):
//   end of central directory, 22 bytes: 50 4B 05 06 | disk 16 | directory disk 16 |
//     entries here 16 | entries 16 | directory size 32 | directory offset 32 | comment length 16
//   central entry, 46 bytes + name + extra + comment: 50 4B 01 02 | ... flags 16 at 8 |
//     method 16 at 10 | crc 32 at 16 | compressed 32 at 20 | size 32 at 24 | name length 16 at 28 |
//     extra length 16 at 30 | comment length 16 at 32 | local header offset 32 at 42
//   local header, 30 bytes: 50 4B 03 04 | ... name length 16 at 26 | extra length 16 at 28;
//     the data follows the name and the extra field
// Members are stored (method 0) or deflated (method 8). Encrypted members,
// ZIP64 archives and names that leave the mount folder are refused: a
// hostile archive is read as nothing rather than as garbage.
#include "foundation/stream.h"
#include "foundation/report.h"

#include <zlib.h>

// Print accepted members while mounting, zlib errors and per-stream totals.
int dbgzip = 0;

enum
{
    ZIP_LOCAL_SIGNATURE = 0x04034B50, ZIP_CENTRAL_SIGNATURE = 0x02014B50,
    ZIP_END_SIGNATURE = 0x06054B50, ZIP64_LOCATOR_SIGNATURE = 0x07064B50,
    ZIP_LOCAL_SIZE = 30, ZIP_CENTRAL_SIZE = 46, ZIP_END_SIZE = 22, ZIP64_LOCATOR_SIZE = 20,
    ZIP_MAX_COMMENT = 0xFFFF,
    ZIP_SCAN_BLOCK = 1024,
    ZIP_STORED = 0, ZIP_DEFLATED = 8,
    ZIP_FLAG_ENCRYPTED = 1,
    ZIP_BUFSIZE = 16384,
    ZIP_TABLESIZE = 512,
    ZIP_MAX_RATIO = 1032
};

struct zipmember
{
    char *name = nullptr;   // the full mounted name (also the table key)
    uint headeroffset = 0;  // of the local header
    long long dataoffset = -1; // known once the member is first opened
    uint size = 0, compressedsize = 0; // compressedsize is 0 for a stored member
};

struct zipstream;

struct archive
{
    char *name = nullptr;
    FILE *data = nullptr;
    long long filesize = 0;
    chaintable<const char *, zipmember> members { ZIP_TABLESIZE };
    int openfiles = 0;
    zipstream *owner = nullptr; // the member stream that last positioned the file
};

static growarray<archive *> archives;

static uint getle16(const uchar *p) { return p[0] | (p[1] << 8); }
static uint getle32(const uchar *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint(p[3]) << 24); }

// --- Mounting ----------------------------------------------------------------------------

struct zipdirectory
{
    uint entries, size, offset;
    long long recordoffset;
    bool zip64;
};

// Finds the end record within the last 65557 bytes, scanning backwards block
// by block; each block is followed in memory by the start of the block after
// it, so a record that straddles two blocks is still seen.
static bool findzipdirectory(FILE *f, long long filesize, zipdirectory &dir)
{
    long long limit = filesize - (ZIP_END_SIZE + ZIP_MAX_COMMENT);
    if(limit < 0) limit = 0;
    uchar buf[ZIP_SCAN_BLOCK + ZIP_END_SIZE - 1];
    long long offset = filesize;
    size_t carry = 0;
    const uchar *record = nullptr;
    while(offset > limit && !record)
    {
        size_t len = offset - limit < ZIP_SCAN_BLOCK ? size_t(offset - limit) : size_t(ZIP_SCAN_BLOCK);
        offset -= len;
        memmove(buf + len, buf, carry);
        if(fseeko(f, offset, SEEK_SET) || fread(buf, 1, len, f) != len) return false;
        carry += len;
        if(carry > sizeof(buf)) carry = sizeof(buf);
        for(size_t i = carry >= ZIP_END_SIZE ? carry - ZIP_END_SIZE + 1 : 0; i-- > 0;)
        {
            if(getle32(&buf[i]) == ZIP_END_SIGNATURE) { record = &buf[i]; dir.recordoffset = offset + (long long)i; break; }
        }
        if(carry > ZIP_END_SIZE - 1) carry = ZIP_END_SIZE - 1;
    }
    if(!record) return false;
    if(getle16(record + 4) != getle16(record + 6) || getle16(record + 8) != getle16(record + 10)) return false;
    dir.entries = getle16(record + 10);
    dir.size = getle32(record + 12);
    dir.offset = getle32(record + 16);
    // ZIP64 archives keep a locator right before the end record and all-ones fields in it.
    dir.zip64 = dir.size == 0xFFFFFFFFu || dir.offset == 0xFFFFFFFFu;
    if(dir.recordoffset >= ZIP64_LOCATOR_SIZE)
    {
        uchar locator[4];
        if(!fseeko(f, dir.recordoffset - ZIP64_LOCATOR_SIZE, SEEK_SET) && fread(locator, 1, 4, f) == 4 && getle32(locator) == ZIP64_LOCATOR_SIGNATURE)
            dir.zip64 = true;
    }
    return true;
}

// A member name must stay inside the folder it is mounted in.
static bool safemembername(const char *name)
{
    if(!name[0] || name[0] == '/') return false;
    for(const char *seg = name;;)
    {
        size_t len = strcspn(seg, "/");
        if(len == 2 && seg[0] == '.' && seg[1] == '.') return false;
        if(!seg[len]) return true;
        seg += len + 1;
    }
}

// Reads the central directory; false for a damaged one. Entries the program
// cannot or must not read are skipped with a message.
static bool readzipdirectory(const char *archivename, FILE *f, const zipdirectory &dir, growarray<zipmember> &files, bool &zip64)
{
    uchar *buf = static_cast<uchar *>(checkedalloc(dir.size ? dir.size : 1));
    bool ok = !fseeko(f, dir.offset, SEEK_SET) && fread(buf, 1, dir.size, f) == dir.size;
    const uchar *src = buf;
    uint remaining = dir.size;
    for(uint i = 0; ok && i < dir.entries && remaining >= ZIP_CENTRAL_SIZE; i++)
    {
        if(getle32(src) != ZIP_CENTRAL_SIGNATURE) break;
        uint flags = getle16(src + 8), method = getle16(src + 10);
        uint compressedsize = getle32(src + 20), size = getle32(src + 24);
        uint namelen = getle16(src + 28), extralen = getle16(src + 30), commentlen = getle16(src + 32);
        uint headeroffset = getle32(src + 42);
        if(namelen > remaining - ZIP_CENTRAL_SIZE) break;
        if(compressedsize == 0xFFFFFFFFu || size == 0xFFFFFFFFu || headeroffset == 0xFFFFFFFFu) { zip64 = true; break; }

        textbuf name;
        size_t copylen = namelen < TEXTBUFLEN - 1 ? namelen : TEXTBUFLEN - 1;
        memcpy(name, src + ZIP_CENTRAL_SIZE, copylen);
        name[copylen] = '\0';
        normalizepath(name);

        if(namelen && size && (method == ZIP_STORED || (method == ZIP_DEFLATED && compressedsize)))
        {
            if(flags & ZIP_FLAG_ENCRYPTED)
                foundationreport(REPORT_WARNING, "skipping encrypted file %s in zip %s", name, archivename);
            else if(!safemembername(name))
                foundationreport(REPORT_WARNING, "skipping file %s in zip %s: its name leaves the archive", name, archivename);
            // Deflate cannot expand data more than 1032 times (one 258-byte match
            // per bit); a member claiming more lies, and readers size their
            // buffers by what it claims.
            else if(method == ZIP_STORED ? compressedsize != size : (unsigned long long)size > (unsigned long long)compressedsize * ZIP_MAX_RATIO)
                foundationreport(REPORT_WARNING, "skipping file %s in zip %s: its sizes disagree", name, archivename);
            else
            {
                zipmember &m = files.add();
                m.name = dupstring(name);
                m.headeroffset = headeroffset;
                m.size = size;
                m.compressedsize = method == ZIP_STORED ? 0 : compressedsize;
                if(dbgzip) foundationreport(REPORT_DEBUG, "%s: file %s, size %d, compress %d, flags %x", archivename, name, int(size), int(method), flags);
            }
        }

        uint entrylen = ZIP_CENTRAL_SIZE + namelen + extralen + commentlen;
        if(entrylen > remaining) break;
        src += entrylen;
        remaining -= entrylen;
    }
    free(buf);
    return ok;
}

// Without a given mount folder or prefix, guesses them from the contents: a
// package that holds "packages/" below some folder strips that folder; a
// package of maps mounts under packages/base/, stripping the maps' folder when
// every member lies inside it.
static void guessmount(const growarray<zipmember> &files, textbuf &mount, textbuf &strip)
{
    for(const zipmember &m : files)
    {
        const char *packages = strstr(m.name, "packages/");
        if(packages)
        {
            if(packages != m.name)
            {
                size_t len = size_t(packages - m.name);
                memcpy(strip, m.name, len);
                strip[len] = '\0';
            }
            return;
        }
        const char *map = strstr(m.name, ".ogz");
        if(!map) continue;
        const char *slash = nullptr;
        for(const char *c = m.name; c < map; c++) if(*c == '/') slash = c;
        if(!slash)
        {
            copytext(mount, "packages/base/");
            return;
        }
        size_t len = size_t(slash - m.name) + 1;
        bool all = true;
        for(const zipmember &o : files) if(strncmp(o.name, m.name, len)) { all = false; break; }
        if(all)
        {
            memcpy(strip, m.name, len);
            strip[len] = '\0';
            copytext(mount, "packages/base/");
            return;
        }
    }
}

static void archivename(textbuf &dst, const char *name)
{
    copytext(dst, name);
    normalizepath(dst);
    size_t len = strlen(dst);
    if(len < 4 || !memchr(dst + len - 4, '.', 4)) appendtext(dst, ".zip");
}

static archive *findarchivenamed(const char *name)
{
    for(archive *a : archives) if(!strcmp(a->name, name)) return a;
    return nullptr;
}

archive *findarchive(const char *name)
{
    textbuf pname;
    archivename(pname, name);
    return findarchivenamed(pname);
}

static void freearchive(archive *a)
{
    a->members.each([](const char *, zipmember &m) { free(m.name); });
    if(a->data) fclose(a->data);
    free(a->name);
    delete a;
}

bool addzip(const char *name, const char *mount, const char *strip)
{
    textbuf pname;
    archivename(pname, name);
    if(findarchivenamed(pname))
    {
        foundationreport(REPORT_ERROR, "already added zip %s", pname);
        return false;
    }
    const char *path = resolvepath(pname, "rb");
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if(!f)
    {
        foundationreport(REPORT_ERROR, "could not open file %s", pname);
        return false;
    }
    zipdirectory dir;
    long long filesize = -1;
    if(!fseeko(f, 0, SEEK_END)) filesize = ftello(f);
    bool found = filesize >= ZIP_END_SIZE && findzipdirectory(f, filesize, dir);
    if(found && dir.zip64)
    {
        foundationreport(REPORT_ERROR, "zip %s is a ZIP64 archive, which is not supported", pname);
        fclose(f);
        return false;
    }
    // The directory must lie whole before its end record.
    growarray<zipmember> files;
    bool zip64 = false;
    if(found) found = dir.entries && dir.size >= ZIP_CENTRAL_SIZE && (long long)dir.offset + dir.size <= dir.recordoffset &&
                      readzipdirectory(pname, f, dir, files, zip64);
    if(zip64)
    {
        foundationreport(REPORT_ERROR, "zip %s is a ZIP64 archive, which is not supported", pname);
        found = false;
    }
    else if(!found || files.empty())
    {
        foundationreport(REPORT_ERROR, "could not read directory in zip %s", pname);
        found = false;
    }
    if(!found)
    {
        for(zipmember &m : files) free(m.name);
        fclose(f);
        return false;
    }

    textbuf mountdir = "", stripdir = "";
    if(mount && mount[0])
    {
        copytext(mountdir, mount);
        if(fixfolder(mountdir) < 2) mountdir[0] = '\0';
    }
    if(strip && strip[0]) copytext(stripdir, strip);
    if(!(mount && mount[0]) && !stripdir[0]) guessmount(files, mountdir, stripdir);
    size_t striplen = strlen(stripdir);

    archive *a = new archive;
    a->name = dupstring(pname);
    a->data = f;
    a->filesize = filesize;
    for(zipmember &m : files)
    {
        const char *rest = striplen && !strncmp(m.name, stripdir, striplen) ? m.name + striplen : m.name;
        textbuf full;
        formatbuf(full, "%s%s", mountdir, rest);
        free(m.name);
        if(a->members.find(full)) { m.name = nullptr; continue; }
        m.name = dupstring(full);
        a->members.access(m.name, m);
        m.name = nullptr;
    }
    archives.add(a);
    foundationreport(REPORT_INFO, "added zip %s", pname);
    return true;
}

bool removezip(const char *name)
{
    textbuf pname;
    archivename(pname, name);
    archive *a = findarchivenamed(pname);
    if(!a)
    {
        foundationreport(REPORT_ERROR, "zip %s is not loaded", pname);
        return false;
    }
    if(a->openfiles)
    {
        foundationreport(REPORT_ERROR, "zip %s has open files", pname);
        return false;
    }
    foundationreport(REPORT_INFO, "removed zip %s", pname);
    archives.remove(archives.find(a));
    freearchive(a);
    return true;
}

// --- Member streams ----------------------------------------------------------------------

struct zipstream : stream
{
    archive *arch = nullptr;
    zipmember *info = nullptr;
    z_stream zfile;
    uchar *buf = nullptr;
    long long reading = -1; // archive offset of the next raw byte; -1 once stopped
    bool ended = false;

    zipstream() { memset(&zfile, 0, sizeof(zfile)); }
    ~zipstream() override { close(); }

    bool open(archive *a, zipmember *m)
    {
        if(m->compressedsize)
        {
            if(inflateInit2(&zfile, -MAX_WBITS) != Z_OK) return false;
            buf = static_cast<uchar *>(checkedalloc(ZIP_BUFSIZE));
        }
        arch = a;
        info = m;
        reading = m->dataoffset;
        ended = false;
        a->openfiles++;
        return true;
    }

    // Makes the shared file read from this stream's position.
    bool claimfile()
    {
        if(arch->owner == this) return true;
        arch->owner = nullptr;
        if(fseeko(arch->data, reading, SEEK_SET)) return false;
        arch->owner = this;
        return true;
    }

    void stopreading()
    {
        if(reading < 0) return;
        if(dbgzip)
        {
            if(info->compressedsize) foundationreport(REPORT_DEBUG, "%s: zfile.total_out %u, info->size %u", info->name, uint(zfile.total_out), info->size);
            else foundationreport(REPORT_DEBUG, "%s: reading %u, info->size %u", info->name, uint(reading - info->dataoffset), info->size);
        }
        if(info->compressedsize) inflateEnd(&zfile);
        reading = -1;
    }

    bool close() override
    {
        if(!arch) return true;
        stopreading();
        if(buf) { free(buf); buf = nullptr; }
        if(arch->owner == this) arch->owner = nullptr;
        arch->openfiles--;
        arch = nullptr;
        return true;
    }

    bool atend() override { return reading < 0 || ended; }

    offset position() override
    {
        if(reading < 0) return -1;
        if(info->compressedsize) return offset(zfile.total_out);
        return reading - info->dataoffset;
    }

    offset length() override { return info ? offset(info->size) : -1; }

    size_t read(void *out, size_t len) override
    {
        if(reading < 0 || !out || !len) return 0;
        if(!info->compressedsize)
        {
            long long left = info->dataoffset + info->size - reading;
            size_t n = (long long)len < left ? len : size_t(left > 0 ? left : 0);
            if(!claimfile()) { stopreading(); return 0; }
            size_t got = n ? fread(out, 1, n, arch->data) : 0;
            reading += (long long)got;
            if(got < len) ended = true;
            return got;
        }
        // Never more than the directory promised, whatever the data says.
        size_t left = info->size - zfile.total_out;
        if(len > left) len = left;
        if(!len) { ended = true; return 0; }
        zfile.next_out = static_cast<uchar *>(out);
        zfile.avail_out = uInt(len);
        while(zfile.avail_out > 0)
        {
            if(!zfile.avail_in)
            {
                long long remaining = info->dataoffset + info->compressedsize - reading;
                size_t n = remaining < ZIP_BUFSIZE ? size_t(remaining > 0 ? remaining : 0) : size_t(ZIP_BUFSIZE);
                if(!claimfile()) { stopreading(); break; }
                size_t got = n ? fread(buf, 1, n, arch->data) : 0;
                reading += (long long)got;
                zfile.next_in = buf;
                zfile.avail_in = uInt(got);
            }
            int err = inflate(&zfile, Z_NO_FLUSH);
            if(err == Z_STREAM_END) { ended = true; break; }
            if(err != Z_OK)
            {
                if(dbgzip) foundationreport(REPORT_DEBUG, "inflate error: %s", zError(err));
                stopreading();
                break;
            }
        }
        size_t produced = len - zfile.avail_out;
        if(produced < len) ended = true;
        return produced;
    }

    bool seek(offset pos, int origin) override
    {
        if(reading < 0) return false;
        if(!info->compressedsize)
        {
            long long start = info->dataoffset, end = start + info->size, target;
            switch(origin)
            {
                case SEEK_SET: target = start + pos; break;
                case SEEK_CUR: target = reading + pos; break;
                case SEEK_END: target = end + pos; break;
                default: return false;
            }
            target = clampvalue(target, start, end);
            if(fseeko(arch->data, target, SEEK_SET)) return false;
            arch->owner = this;
            reading = target;
            ended = false;
            return true;
        }
        switch(origin)
        {
            case SEEK_SET: break;
            case SEEK_CUR: pos += offset(zfile.total_out); break;
            case SEEK_END: pos += offset(info->size); break;
            default: return false;
        }
        if(pos < 0) return false;
        if(pos >= offset(info->size))
        {
            reading = info->dataoffset + info->compressedsize;
            zfile.avail_in = 0;
            zfile.total_in = info->compressedsize;
            ended = false;
            return true;
        }
        if(pos < offset(zfile.total_out))
        {
            // Going back restarts decoding from the member's first byte.
            if(size_t(zfile.next_in - buf) >= zfile.total_in)
            {
                zfile.next_in -= zfile.total_in;
                zfile.avail_in += uInt(zfile.total_in);
            }
            else
            {
                zfile.next_in = buf;
                zfile.avail_in = 0;
                reading = info->dataoffset;
                if(arch->owner == this) arch->owner = nullptr;
            }
            inflateReset(&zfile);
        }
        ended = false;
        if(!skipbyreading(this, pos - offset(zfile.total_out))) return false;
        ended = false;
        return true;
    }
};

// Finds and checks the member's local header the first time it is opened.
static bool locatemember(archive *a, zipmember &m)
{
    if(m.dataoffset >= 0) return true;
    a->owner = nullptr;
    uchar header[ZIP_LOCAL_SIZE];
    if(fseeko(a->data, m.headeroffset, SEEK_SET) || fread(header, 1, ZIP_LOCAL_SIZE, a->data) != ZIP_LOCAL_SIZE ||
       getle32(header) != ZIP_LOCAL_SIGNATURE)
        return false;
    long long offset = (long long)m.headeroffset + ZIP_LOCAL_SIZE + getle16(header + 26) + getle16(header + 28);
    // The data must lie inside the file.
    if(offset + (m.compressedsize ? m.compressedsize : m.size) > a->filesize)
    {
        foundationreport(REPORT_ERROR, "file %s in zip %s lies outside the archive", m.name, a->name);
        return false;
    }
    m.dataoffset = offset;
    return true;
}

stream *openarchived(const char *name, const char *mode)
{
    if(strchr(mode, 'w') || strchr(mode, 'a')) return nullptr;
    for(int i = archives.length() - 1; i >= 0; i--)
    {
        archive *a = archives[i];
        zipmember *m = a->members.find(name);
        if(!m) continue;
        if(!locatemember(a, *m)) return nullptr;
        zipstream *s = new zipstream;
        if(!s->open(a, m)) { delete s; return nullptr; }
        return s;
    }
    return nullptr;
}

int listzipnames(const char *folder, const char *extension, growarray<char *> &list)
{
    size_t dirlen = strlen(folder), extlen = extension ? strlen(extension) : 0;
    int found = 0;
    for(int i = archives.length() - 1; i >= 0; i--)
    {
        int before = list.length();
        archives[i]->members.each([&](const char *, zipmember &m) {
            if(strncmp(m.name, folder, dirlen)) return;
            const char *name = m.name + dirlen;
            // "packages/base" must not match "packages/basement.ogz".
            if(*name == '/') name++;
            else if(dirlen && folder[dirlen - 1] != '/') return;
            if(strchr(name, '/')) return;
            size_t len = strlen(name);
            if(!extension) { list.add(dupstring(name)); return; }
            if(len > extlen + 1 && name[len - extlen - 1] == '.' && !strcmp(name + len - extlen, extension))
                list.add(dupstring(name, len - extlen - 1));
        });
        if(list.length() > before) found++;
    }
    return found;
}
