// Saving maps: what is saved loads back the same and saves to the same
// bytes; a map in the writer's own form saves to itself; backups, failed
// writes and refused names leave the files on disk as they were; the send
// form carries every entity and no merge data or lighting.
#include "maptest.h"
#include "engine/map/map.h"

#include "engine/editor/editor.h"
#include "engine/light/light.h"
#include "engine/visibility/visibility.h"
#include "engine/platform/platform.h"
#include "engine/map/mapfileimpl.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "game/client/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

// The renames, links and removals of the program pass through the ones
// below. While a test watches a file, each notes its source and whether the
// file was still there after it; a test may also make links fail, as on a
// file system without them.
namespace
{
struct filewatch
{
    std::string path;
    bool nolinks = false;
    int calls = 0;
    std::vector<std::string> sources, gone;
};
filewatch *watching = nullptr;

template<class F> F realcall(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

int watched(const char *what, const char *source, int result)
{
    if(!watching) return result;
    watching->calls++;
    watching->sources.push_back(source);
    struct stat st;
    if(stat(watching->path.c_str(), &st)) watching->gone.push_back(std::string(what) + " " + source);
    return result;
}
}

extern "C" int rename(const char *from, const char *to) noexcept
{
    static auto real = realcall<int (*)(const char *, const char *)>("rename");
    return watched("rename", from, real(from, to));
}

extern "C" int link(const char *from, const char *to) noexcept
{
    static auto real = realcall<int (*)(const char *, const char *)>("link");
    if(watching && watching->nolinks)
    {
        errno = EPERM;
        return watched("link", from, -1);
    }
    return watched("link", from, real(from, to));
}

extern "C" int unlink(const char *path) noexcept
{
    static auto real = realcall<int (*)(const char *)>("unlink");
    return watched("unlink", path, real(path));
}

extern "C" int remove(const char *path) noexcept
{
    static auto real = realcall<int (*)(const char *)>("remove");
    return watched("remove", path, real(path));
}

// The uncompressed content of a file under the home folder ("" when unreadable).
static std::string content(const std::string &rel)
{
    std::string path = maphome() + rel;
    gzFile f = gzopen(path.c_str(), "rb");
    if(!f) return "";
    std::string out;
    char buf[65536];
    int n;
    while((n = gzread(f, buf, sizeof(buf))) > 0) out.append(buf, size_t(n));
    gzclose(f);
    return out;
}

static std::string mapcontent(const char *name) { return content(std::string("packages/base/") + name + ".ogz"); }

static int headerfield(const std::string &c, int index)
{
    if(c.size() < size_t(4 + 4 * index + 4)) return -1;
    int v;
    memcpy(&v, c.data() + 4 + 4 * index, 4);
    return v;
}

static std::vector<std::string> lineswith(const std::vector<std::string> &lines, const char *prefix)
{
    std::vector<std::string> out;
    for(const std::string &l : lines) if(!l.compare(0, strlen(prefix), prefix)) out.push_back(l);
    return out;
}

// Entities of type 0 are not saved.
static std::vector<std::string> savedents(const std::vector<std::string> &lines)
{
    std::vector<std::string> out;
    for(const std::string &l : lineswith(lines, "ent ")) if(l.compare(0, 6, "ent 0 ")) out.push_back(l);
    return out;
}

static std::vector<std::string> filesin(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *d = opendir((maphome() + folder).c_str());
    if(!d) return names;
    while(dirent *e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    return names;
}

static int countfiles(const std::string &folder, const char *prefix, const char *suffix)
{
    int n = 0;
    for(const std::string &name : filesin(folder))
        if(!name.compare(0, strlen(prefix), prefix) && name.size() >= strlen(suffix) &&
           !name.compare(name.size() - strlen(suffix), std::string::npos, suffix))
            n++;
    return n;
}

TEST(MapSave, VersionsTwentyNineToThirtyThreeSaveLoadAndSaveAlike)
{
    maphome();
    for(int v = 29; v <= 33; v++)
    {
        char name[16];
        snprintf(name, sizeof(name), "gen%d", v);
        ASSERT_TRUE(readmap(name)) << name;
        std::vector<std::string> loaded = dumpmap();
        std::string title = maptitle;
        ASSERT_TRUE(writemap("roundtrip1", false)) << name;
        std::vector<std::string> saved = dumpmap();
        ASSERT_TRUE(readmap("roundtrip1")) << name;
        std::vector<std::string> reloaded = dumpmap();
        EXPECT_EQ(savedents(reloaded), savedents(loaded)) << name;
        EXPECT_EQ(lineswith(reloaded, "vslot "), lineswith(saved, "vslot ")) << name;
        // Saving renumbers the vslots: the recent textures follow them (an
        // entry whose vslot was dropped goes), and reload as saved.
        EXPECT_EQ(lineswith(reloaded, "texmru"), lineswith(saved, "texmru")) << name;
        EXPECT_EQ(lineswith(reloaded, "lightmap "), lineswith(loaded, "lightmap ")) << name;
        EXPECT_EQ(lineswith(reloaded, "pvs "), lineswith(loaded, "pvs ")) << name;
        EXPECT_EQ(lineswith(reloaded, "blendmap "), lineswith(loaded, "blendmap ")) << name;
        EXPECT_EQ(title, maptitle) << name;
        ASSERT_TRUE(writemap("roundtrip2", false)) << name;
        std::string first = mapcontent("roundtrip1"), second = mapcontent("roundtrip2");
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(headerfield(first, 0), 33) << name;
        EXPECT_EQ(headerfield(first, 1), 40) << name;
        EXPECT_TRUE(first == second) << name << ": the second save differs from the first";
    }
}

TEST(MapSave, MapInTheWritersFormSavesToItsOwnBytes)
{
    maphome();
    ASSERT_TRUE(readmap("writer33"));
    EXPECT_EQ(dumpmap(), readlines(maphome() + "packages/base/writer33.txt"));
    ASSERT_TRUE(writemap("writer33copy", false));
    std::string original = mapcontent("writer33"), copy = mapcontent("writer33copy");
    ASSERT_EQ(copy.size(), original.size());
    for(size_t i = 0; i < copy.size(); i++) ASSERT_EQ(copy[i], original[i]) << "first difference at byte " << i;
}

TEST(MapSave, EmptyNameWithoutAMapIsUntitled)
{
    maphome();
    ASSERT_TRUE(readmap("gen33"));
    // A loaded map is named after its file; a world without a name saves as
    // "untitled".
    EXPECT_STREQ(curmapname(), "gen33");
    setcurmapname("");
    ASSERT_TRUE(writemap("", false));
    EXPECT_EQ(headerfield(content("packages/base/untitled.ogz"), 0), 33);
    clearconsole();
    evalint("savemap \"\"");
    EXPECT_TRUE(consolehas("wrote map file packages/base/untitled.ogz"));
}

TEST(MapSave, OneBackupHoldsTheMapBeforeTheLastSave)
{
    maphome();
    int oldbak = savebak;
    setintvar("savebak", 1);
    ASSERT_TRUE(readmap("gen33"));
    ASSERT_TRUE(writemap("backedup", false));
    std::string first = mapcontent("backedup");
    ASSERT_TRUE(readmap("writer33"));
    ASSERT_TRUE(writemap("backedup", false));
    EXPECT_EQ(content("packages/base/backedup.BAK"), first);
    EXPECT_NE(mapcontent("backedup"), first);
    EXPECT_EQ(countfiles("packages/base", "backedup", ".BAK"), 1);
    EXPECT_EQ(countfiles("packages/base", "backedup", ".tmp"), 0);
    setintvar("savebak", oldbak);
}

TEST(MapSave, TheMapKeepsItsNameWhileItIsBackedUpAndReplaced)
{
    // With one backup and with a backup per save, on a file system with
    // hard links and on one without: after every step of a save the map
    // file is there, and afterwards the backup holds the map as it was.
    maphome();
    int oldbak = savebak, oldmillis = elapsedmillis;
    const std::string map = maphome() + "packages/base/named.ogz";
    for(int bak : { 1, 2 })
        for(bool nolinks : { false, true })
        {
            SCOPED_TRACE(testing::Message() << "savebak " << bak << (nolinks ? ", no hard links" : ""));
            setintvar("savebak", bak);
            remove(map.c_str());
            elapsedmillis = 1000 * bak + (nolinks ? 1 : 0);
            ASSERT_TRUE(readmap("gen33"));
            ASSERT_TRUE(writemap("named", false));
            std::string before = mapcontent("named");
            std::string backup = bak == 1 ? "packages/base/named.BAK" : "packages/base/named_" + std::to_string(elapsedmillis + 10) + ".BAK";
            ASSERT_TRUE(readmap("writer33"));
            elapsedmillis += 10;
            filewatch w;
            w.path = map;
            w.nolinks = nolinks;
            watching = &w;
            bool ok = writemap("named", false);
            watching = nullptr;
            EXPECT_TRUE(ok);
            EXPECT_GT(w.calls, 0);
            EXPECT_EQ(w.gone, std::vector<std::string>()) << "the map was missing after these";
            EXPECT_EQ(content(backup), before);
            std::string after = mapcontent("named");
            EXPECT_EQ(headerfield(after, 0), 33);
            EXPECT_NE(after, before);
            // The backup is a file of its own: the next save leaves it as it is.
            ASSERT_TRUE(readmap("gen31"));
            if(bak == 1) continue;
            elapsedmillis += 10;
            ASSERT_TRUE(writemap("named", false));
            EXPECT_EQ(content(backup), before);
            EXPECT_EQ(content("packages/base/named_" + std::to_string(elapsedmillis) + ".BAK"), after);
        }
    EXPECT_EQ(countfiles("packages/base", "named", ".BAK"), 1 + 2 * 2);
    EXPECT_EQ(countfiles("packages/base", "named.ogz.tmp", ""), 0);
    setintvar("savebak", oldbak);
    elapsedmillis = oldmillis;
}

TEST(MapSave, ABackupLeftAsTheMapItselfLeavesNoTemporaryName)
{
    // A save killed between making the backup and its last rename leaves the
    // map and its one backup as two names of one file. The next save keeps
    // that file as the backup and leaves no temporary name beside them.
    maphome();
    int oldbak = savebak;
    setintvar("savebak", 1);
    ASSERT_TRUE(readmap("gen33"));
    ASSERT_TRUE(writemap("onefile", false));
    std::string before = mapcontent("onefile");
    const std::string map = maphome() + "packages/base/onefile.ogz", bak = maphome() + "packages/base/onefile.BAK";
    remove(bak.c_str());
    ASSERT_EQ(link(map.c_str(), bak.c_str()), 0);
    ASSERT_TRUE(readmap("writer33"));
    filewatch w;
    w.path = map;
    watching = &w;
    bool ok = writemap("onefile", false);
    watching = nullptr;
    EXPECT_TRUE(ok);
    EXPECT_EQ(w.gone, std::vector<std::string>()) << "the map was missing after these";
    EXPECT_EQ(countfiles("packages/base", "onefile.ogz.tmp", ""), 0);
    EXPECT_EQ(content("packages/base/onefile.BAK"), before);
    std::string after = mapcontent("onefile");
    EXPECT_EQ(headerfield(after, 0), 33);
    EXPECT_NE(after, before);
    struct stat ms, bs;
    ASSERT_EQ(stat(map.c_str(), &ms), 0);
    ASSERT_EQ(stat(bak.c_str(), &bs), 0);
    EXPECT_NE(ms.st_ino, bs.st_ino) << "map and backup are still one file";
    setintvar("savebak", oldbak);
}

TEST(MapSave, ASaveRemovesWhatSavesOfItsMapCutShortLeftBehind)
{
    // The temporary files of a save, as its renames show them, stand for
    // those of a save killed before it renamed them: the map's next save
    // removes them, and only them.
    maphome();
    int oldbak = savebak;
    setintvar("savebak", 1);
    ASSERT_TRUE(readmap("gen33"));
    ASSERT_TRUE(writemap("lefty", false));
    filewatch w;
    w.path = maphome() + "packages/base/lefty.ogz";
    watching = &w;
    ASSERT_TRUE(writemap("lefty", false));
    watching = nullptr;
    std::vector<std::string> temporaries;
    for(const std::string &source : w.sources)
    {
        size_t slash = source.rfind('/');
        std::string name = source.substr(slash + 1);
        std::string rel = "packages/base/" + name;
        if(!name.compare(0, 14, "lefty.ogz.tmp.") && std::find(temporaries.begin(), temporaries.end(), rel) == temporaries.end())
            temporaries.push_back(rel);
    }
    ASSERT_FALSE(temporaries.empty());

    struct leftover { std::string name; bool removed; };
    std::vector<leftover> cases = {
        { "packages/base/lefty.ogz.tmp.Zz0000", true },
        { "packages/base/lefty.ogz.tmp.Zz000", false },
        { "packages/base/lefty.ogz.tmp.Zz00000", false },
        { "packages/base/lefty.ogz.tmp.Zz-000", false },
        { "packages/base/lefty.ogz.tmp.Zz000.", false },
        { "packages/base/lefty.ogz.Zz0000", false },
        { "packages/base/xlefty.ogz.tmp.Zz0000", false },
        { "packages/base/other.ogz.tmp.Zz0000", false },
        { "packages/sub/lefty.ogz.tmp.Zz0000", false },
    };
    for(const std::string &t : temporaries) cases.push_back({ t, true });
    ASSERT_EQ(mkdir((maphome() + "packages/sub").c_str(), 0755), 0);
    for(auto &c : cases) writeraw(c.name.c_str(), { 'l', 'e', 'f', 't' });
    ASSERT_TRUE(readmap("writer33"));
    ASSERT_TRUE(writemap("lefty", false));
    for(auto &c : cases)
    {
        struct stat st;
        EXPECT_EQ(stat((maphome() + c.name).c_str(), &st) != 0, c.removed) << c.name;
    }
    EXPECT_EQ(headerfield(mapcontent("lefty"), 0), 33);
    setintvar("savebak", oldbak);
}

TEST(MapSave, FailedWritesKeepMapAndBackup)
{
    maphome();
    int oldbak = savebak;
    setintvar("savebak", 1);
    ASSERT_TRUE(readmap("gen31"));
    ASSERT_TRUE(writemap("kept", false));
    ASSERT_TRUE(readmap("gen33"));
    ASSERT_TRUE(writemap("kept", false));
    std::string map = mapcontent("kept"), backup = content("packages/base/kept.BAK");
    ASSERT_FALSE(map.empty());
    ASSERT_FALSE(backup.empty());

    // The stream fails part of the way: the file size limit cuts the write.
    ASSERT_TRUE(readmap("writer33"));
    clearconsole();
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    void (*oldsignal)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit cut = old;
    cut.rlim_cur = 200;
    setrlimit(RLIMIT_FSIZE, &cut);
    bool ok = writemap("kept", false);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldsignal);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(consolehas("could not write map to packages/base/kept.ogz"));
    EXPECT_FALSE(consolehas("wrote map file"));
    EXPECT_EQ(mapcontent("kept"), map);
    EXPECT_EQ(content("packages/base/kept.BAK"), backup);
    EXPECT_EQ(countfiles("packages/base", "kept", ".tmp"), 0);

    // A target that cannot be opened: its folder is a file.
    writeraw("packages/blocked", { 'x' });
    clearconsole();
    EXPECT_FALSE(writemap("blocked/level", false));
    EXPECT_TRUE(consolehas("could not write map to packages/blocked/level.ogz"));
    EXPECT_FALSE(consolehas("wrote map file"));
    setintvar("savebak", oldbak);
}

TEST(MapSave, AWorldPastTheBlockLimitIsNotSaved)
{
    // The loader refuses a tree of more blocks than the limit: such a world
    // is not written, and the file it would replace stays. At the limit
    // itself it saves and loads again.
    maphome();
    int saved = mapblocklimit;
    ASSERT_TRUE(readmap("gen33"));
    ASSERT_TRUE(writemap("capped", false));
    std::string before = mapcontent("capped");
    ASSERT_TRUE(readmap("writer33"));
    int blocks = treeblocks(octreeroot);
    ASSERT_GT(blocks, 1);
    for(bool sendform : { false, true })
    {
        mapblocklimit = blocks - 1;
        clearconsole();
        EXPECT_FALSE(writemap("capped", sendform)) << sendform;
        std::string refusal = "could not write map to packages/base/capped.ogz: the world holds " + std::to_string(blocks) +
                              " blocks, past the " + std::to_string(blocks - 1) + " a map may hold";
        EXPECT_TRUE(consolehas(refusal.c_str())) << sendform;
        EXPECT_FALSE(consolehas("wrote map file")) << sendform;
        EXPECT_TRUE(mapcontent("capped") == before) << sendform << ": the old file changed";
        EXPECT_EQ(countfiles("packages/base", "capped.ogz.tmp", ""), 0) << sendform;
    }
    mapblocklimit = blocks;
    EXPECT_TRUE(writemap("capped", false));
    EXPECT_TRUE(readmap("capped"));
    EXPECT_EQ(treeblocks(octreeroot), blocks);
    mapblocklimit = saved;
}

// The bytes of a file under the home folder, as they are on disk.
static std::string filebytes(const std::string &rel)
{
    std::ifstream in(maphome() + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits count nodes of a block, and every node below them, depth times.
static void splitleaves(cube *block, int count, int depth)
{
    if(!depth) return;
    for(int i = 0; i < count; i++)
    {
        block[i].childblock = newchildren(FACE_EMPTY, 0);
        splitleaves(block[i].childblock, 8, depth - 1);
    }
}

// Every face of the tree, in order, names the next of count vslots.
static void nameeveryvslot(cube *block, int count, int &next)
{
    for(int i = 0; i < 8; i++)
    {
        if(block[i].childblock) { nameeveryvslot(block[i].childblock, count, next); continue; }
        for(ushort &t : block[i].facevslots) t = ushort(next++ % count);
    }
}

// What each face draws: its slot and its variant's scale.
typedef std::vector<std::pair<int, float>> looklist;

static void facelooks(const cube *block, looklist &out)
{
    for(int i = 0; i < 8; i++)
    {
        if(block[i].childblock) { facelooks(block[i].childblock, out); continue; }
        for(ushort t : block[i].facevslots)
        {
            const vslot &vs = vslotat(int(t));
            out.push_back({ vs.slot ? vs.slot->index : -2, vs.scale });
        }
    }
}

static looklist facelooks()
{
    looklist out;
    facelooks(octreeroot, out);
    return out;
}

// The slots of the vslot cap's maps: a map's configuration that starts so
// makes them again whatever slots came before.
static const std::vector<std::string> capslots = { "texturereset 0", "texture 0 \"textures/sky.png\"",
                                                   "texture 0 \"textures/bricks.png\"", "texture 0 \"textures/tiles.png\"" };

// A new world of those slots whose 12,288 leaves name all of count vslots:
// the slots' bases, then variants of slot 1, each of a scale of its own.
// Every variant is in use, so that saving keeps them all.
static void buildvslotworld(int count)
{
    ASSERT_TRUE(blankmap(10, true, nullptr, false));
    scriptflags |= SCRIPT_OVERRIDING;
    for(const std::string &line : capslots) evalint(line.c_str());
    scriptflags &= ~SCRIPT_OVERRIDING;
    ASSERT_EQ(slots.length(), int(capslots.size()) - 1);
    ASSERT_EQ(vslots.length(), slots.length());
    freechildren(octreeroot);
    octreeroot = newchildren(FACE_EMPTY, 0);
    splitleaves(octreeroot, 3, 4);
    vslot *tail = slots[1]->variants;
    while(tail->next) tail = tail->next;
    while(vslots.length() < count)
    {
        vslot *vs = new vslot(slots[1], vslots.length());
        vs->changed = VSLOT_SCALE;
        vs->scale = 1 + vslots.length() / 131072.0f;
        vslots.add(vs);
        tail = tail->next = vs;
    }
    int next = 0;
    nameeveryvslot(octreeroot, count, next);
    ASSERT_GE(next, count) << "every vslot is named by a face";
}

TEST(MapSave, AMapAtTheVslotCapLoadsAndSavesBackUnderItsOwnName)
{
    // A map holding as many vslots as the loader takes, whose configuration
    // asks for more slots than there are variants waiting for them: those
    // slots are not made, so that the map saved under its own name loads
    // again with every face as it was.
    maphome();
    buildvslotworld(MAPMAXVSLOTS);
    if(HasFatalFailure()) return;
    ASSERT_TRUE(writemap("vslotcap", false));
    ASSERT_EQ(headerfield(mapcontent("vslotcap"), 8), int(MAPMAXVSLOTS));
    looklist looks = facelooks();
    int numslots = slots.length();
    std::vector<std::string> cfg = capslots;
    for(const char *line : { "texture 0 \"textures/planks.png\"", "texcolor 1 0 0", "texture n \"textures/planks_nm.png\"",
                             "texture 0 \"textures/metal.png\"", "texscale 2" })
        cfg.push_back(line);
    {
        std::ofstream out(maphome() + "packages/base/vslotcap.cfg");
        for(const std::string &line : cfg) out << line << "\n";
    }
    for(int round = 0; round < 2; round++)
    {
        clearconsole();
        ASSERT_TRUE(readmap("vslotcap")) << round;
        EXPECT_EQ(vslots.length(), int(MAPMAXVSLOTS)) << round;
        EXPECT_EQ(slots.length(), numslots) << round;
        std::string refusal = "texture slot " + std::to_string(numslots) +
                              " (textures/planks.png) and the ones after it not made: the map holds 65536 texture variants";
        EXPECT_TRUE(consolehas(refusal.c_str())) << round;
        // The lines of the slots not made reach no other slot.
        const vslot &last = *slots.last()->variants;
        EXPECT_EQ(last.colorscale.x, 1) << round;
        EXPECT_EQ(last.colorscale.y, 1) << round;
        EXPECT_EQ(last.scale, 1) << round;
        EXPECT_EQ(slots.last()->textures.length(), 1) << round;
        EXPECT_TRUE(facelooks() == looks) << round << ": a face draws another texture";
        clearconsole();
        ASSERT_TRUE(writemap("vslotcap", false)) << round;
        EXPECT_FALSE(consolehas("could not write map")) << round;
        EXPECT_EQ(headerfield(mapcontent("vslotcap"), 8), int(MAPMAXVSLOTS)) << round;
    }
    remove((maphome() + "packages/base/vslotcap.cfg").c_str());
}

TEST(MapSave, AWorldPastTheVslotCapIsNotSaved)
{
    // A slot whose base variant lies past the cap: the world, saved or sent,
    // would be refused by every loader, so it is not written and the file
    // it would replace stays as it was, byte for byte.
    maphome();
    buildvslotworld(MAPMAXVSLOTS);
    if(HasFatalFailure()) return;
    ASSERT_TRUE(writemap("pastvslotcap", false));
    std::string before = filebytes("packages/base/pastvslotcap.ogz");
    ASSERT_FALSE(before.empty());
    slot *extra = new slot(slots.length());
    extra->variants = new vslot(extra, vslots.length());
    vslots.add(extra->variants);
    slots.add(extra);
    for(bool sendform : { false, true })
    {
        clearconsole();
        EXPECT_FALSE(writemap("pastvslotcap", sendform)) << sendform;
        EXPECT_TRUE(consolehas("could not write map to packages/base/pastvslotcap.ogz: the world holds 65537 texture variants "
                               "(vslots), past the 65536 a map may hold")) << sendform;
        EXPECT_FALSE(consolehas("wrote map file")) << sendform;
        EXPECT_TRUE(filebytes("packages/base/pastvslotcap.ogz") == before) << sendform << ": the old file changed";
        EXPECT_EQ(countfiles("packages/base", "pastvslotcap.ogz.tmp", ""), 0) << sendform;
    }
    ASSERT_TRUE(readmap("pastvslotcap"));
    EXPECT_EQ(vslots.length(), int(MAPMAXVSLOTS));
}

TEST(MapSave, ATextureHistoryPastItsCountFieldStillLoads)
{
    // The history holds one entry per vslot, and there may be 65,536 of
    // them; its count in the file has 16 bits. The file keeps the first
    // 65,535, and loads.
    maphome();
    ASSERT_TRUE(readmap("gen33"));
    int numents = mapentities().length();
    texmru.setsize(0);
    for(int i = 0; i < 0x10000; i++) texmru.add(0);
    // The send form keeps the vslots as they are, and the history with them.
    ASSERT_TRUE(writemap("longhistory", true));
    ASSERT_TRUE(readmap("longhistory"));
    EXPECT_EQ(texmru.length(), 0xFFFF);
    EXPECT_EQ(mapentities().length(), numents);
}

TEST(MapSave, NamesOutsideThePackagesAreRefused)
{
    maphome();
    ASSERT_TRUE(readmap("gen33"));
    for(const char *name : { "../escaped", "base/../../escaped", "/tmp/escaped" })
    {
        clearconsole();
        EXPECT_FALSE(writemap(name, false)) << name;
        EXPECT_TRUE(consolehas("could not write map to")) << name;
        EXPECT_FALSE(consolehas("wrote map file")) << name;
    }
    EXPECT_EQ(countfiles("", "escaped", ""), 0);
    EXPECT_EQ(countfiles("packages", "escaped", ""), 0);
}

// Every node of the current map: neither merge flags nor stored surfaces.
static bool anymergedata(const cube *block)
{
    for(int i = 0; i < 8; i++)
    {
        const cube &c = block[i];
        if(c.childblock) { if(anymergedata(c.childblock)) return true; continue; }
        if(c.mergedfaces) return true;
        if(c.extension)
            for(const facesurface &s : c.extension->facesurfaces) if(surfaceword(s)) return true;
    }
    return false;
}

TEST(MapSave, SendFormHasEveryEntityAndNoLighting)
{
    maphome();
    for(const char *name : { "gen33", "writer33" })
    {
        ASSERT_TRUE(readmap(name)) << name;
        int numents = mapentities().length();
        int empties = 0;
        for(worldentity *e : mapentities()) if(e->type == ET_EMPTY) empties++;
        if(!strcmp(name, "gen33")) { ASSERT_GT(empties, 0) << "the map holds an entity of type 0"; }
        ASSERT_TRUE(writemap("sent", true)) << name;
        std::string sent = mapcontent("sent");
        EXPECT_EQ(headerfield(sent, 3), numents) << name;
        EXPECT_EQ(headerfield(sent, 4), 0) << name << ": PVS count";
        EXPECT_EQ(headerfield(sent, 5), 0) << name << ": lightmap count";
        ASSERT_TRUE(readmap("sent")) << name;
        EXPECT_EQ(mapentities().length(), numents) << name;
        EXPECT_TRUE(lightmaps.empty()) << name;
        EXPECT_EQ(getnumpvs(), 0) << name;
        EXPECT_FALSE(anymergedata(octreeroot)) << name;
    }
}

// A world of 2048 with one solid octant (0) and a blend section whose
// branches go down to the smallest node the world size allows. Shrinking
// keeps the first quarter of the blend map, doubling puts it in the first
// quarter of a larger one: both save and load again as they are.
TEST(MapSave, ResizedWorldResizesItsBlendSection)
{
    maphome();
    mapbytes m;
    m.header(33, 2048, 0);
    m.b[28] = 1; // the header's blend-map field
    m.gamedata();
    m.byte(2);
    for(int o = 0; o < 6; o++) m.u16(0);
    for(int i = 1; i < 8; i++) { m.byte(1); for(int o = 0; o < 6; o++) m.u16(0); }
    // Branches of 1024, 512, 256 and 128 texels along their first child.
    for(int depth = 0; depth < 4; depth++) m.byte(0);
    for(int i = 0; i < 4 + 3 * 3; i++) { m.byte(1); m.byte(0x80); }
    writemap("blend2048", m.b);
    int oldediting = editing;
    editing = 1;
    struct resizecase
    {
        const char *command;
        int bytes;     // the section after resizing
        int farvalue;  // the texel at the far corner
    };
    // Shrunk: the branches of 512, 256 and 128; doubled: a new branch over
    // the four of the old map and three solids of 255.
    for(const resizecase &rc : { resizecase{ "shrinkmap", 23, 0x80 }, resizecase{ "mapenlarge", 37, 255 } })
    {
        ASSERT_TRUE(readmap("blend2048")) << rc.command;
        ASSERT_EQ(blendmapbytes(), 30) << rc.command;
        clearconsole();
        evalint(rc.command);
        EXPECT_NE(mapsize, 2048) << rc.command;
        ASSERT_TRUE(hasblendmap()) << rc.command;
        EXPECT_EQ(blendmapbytes(), rc.bytes) << rc.command;
        EXPECT_EQ(blendtexel(0, 0), 0x80) << rc.command;
        EXPECT_EQ(blendtexel(mapsize / 2 - 1, mapsize / 2 - 1), rc.farvalue) << rc.command;
        for(int i = 0; i < numconsolelines(); i++) EXPECT_EQ(strstr(getconsoleline(i).text, "blend map"), nullptr) << rc.command;
        ASSERT_TRUE(writemap("blendresized", false)) << rc.command;
        int size = mapsize;
        EXPECT_TRUE(readmap("blendresized")) << rc.command;
        EXPECT_EQ(mapsize, size) << rc.command;
        EXPECT_EQ(blendmapbytes(), rc.bytes) << rc.command;
        EXPECT_EQ(blendtexel(mapsize / 2 - 1, mapsize / 2 - 1), rc.farvalue) << rc.command;
    }
    editing = oldediting;
}

// The game's own block: written empty, and read back empty from a map of
// this game.
TEST(MapSave, GameBlockStaysEmpty)
{
    maphome();
    ASSERT_TRUE(readmap("gen33"));
    ASSERT_TRUE(writemap("gameblock", false));
    mapcontents m;
    ASSERT_TRUE(readmapfile("packages/base/gameblock.ogz", m, 0));
    EXPECT_STREQ(m.gameid, "fps");
    EXPECT_FALSE(m.foreign);
    EXPECT_EQ(m.entextrasize, 0);
    EXPECT_TRUE(m.extras.empty());
    bytevector extras;
    writemapextras(extras);
    EXPECT_TRUE(extras.empty());
}
