// Zip packages as mounted from disk: the end record search, the central
// directory, the mount folder guess, local headers, and reading, seeking and
// loading members that may be stored or deflated, short or lying about
// their sizes.
#include "fuzzhelpers.h"

#include <set>
#include <string>
#include <vector>

// Member names as the central directory spells them, found the rough way:
// enough to ask the mounted archive for each.
static std::set<std::string> rawnames(const uint8_t *data, size_t size)
{
    std::set<std::string> names;
    for(size_t i = 0; i + 46 <= size && names.size() < 64; i++)
    {
        if(memcmp(data + i, "PK\1\2", 4)) continue;
        size_t len = data[i + 28] | (data[i + 29] << 8);
        if(!len || len > 260 || i + 46 + len > size) continue;
        std::string name(reinterpret_cast<const char *>(data + i + 46), len);
        if(name.find('\0') != std::string::npos) continue;
        names.insert(normalizedcopy(name.c_str()));
    }
    return names;
}

// Reads a member in odd pieces, seeks back, and reads again.
static void readmember(const std::string &name)
{
    stream *s = openarchived(name.c_str(), "rb");
    if(!s) return;
    stream::offset len = s->length();
    std::vector<uchar> whole;
    uchar buf[977];
    for(size_t piece = 1;; piece = (piece * 7 + 3) % sizeof(buf) + 1)
    {
        size_t n = s->read(buf, piece);
        FUZZCHECK(n <= piece);
        whole.insert(whole.end(), buf, buf + n);
        if(n < piece) break;
    }
    // Never more than the directory promised.
    FUZZCHECK(len < 0 || whole.size() <= size_t(len));
    if(s->seek(0, SEEK_SET))
    {
        size_t again = s->read(buf, sizeof(buf));
        size_t same = again < whole.size() ? again : whole.size();
        FUZZCHECK(samebytes(buf, whole.data(), same));
    }
    s->seek(whole.size() / 2, SEEK_SET);
    s->seek(-3, SEEK_CUR);
    s->readbyte();
    s->seek(-1, SEEK_END);
    s->readbyte();
    s->position();
    s->atend();
    delete s;

    size_t loaded = 0;
    if(char *text = readwholefile(name.c_str(), &loaded, (name.size() & 1) != 0))
    {
        FUZZCHECK(text[loaded] == '\0');
        free(text);
    }
}

static void mountandread(const std::set<std::string> &names, const char *mount)
{
    if(!addzip("fuzz", mount, "")) return;
    std::vector<std::string> tried;
    for(const char *folder : { "", "packages", "packages/base", mount })
    {
        growarray<char *> list;
        listzipnames(folder, nullptr, list);
        for(char *n : list)
        {
            tried.push_back(std::string(folder) + (folder[0] ? "/" : "") + n);
            free(n);
        }
    }
    for(const std::string &n : names) tried.push_back(std::string(mount) + (mount[0] ? "/" : "") + n);
    for(const std::string &n : tried) readmember(n);
    FUZZCHECK(removezip("fuzz"));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietreports();
    writehomefile("fuzz.zip", data, size);
    std::set<std::string> names = rawnames(data, size);
    mountandread(names, "");     // the mount folder guessed from the contents
    mountandread(names, "mount"); // a folder given
    return 0;
}
