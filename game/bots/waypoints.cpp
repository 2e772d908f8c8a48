// The waypoint graph: the list and its elementary operations, the editing
// commands, and the gzip-compressed waypoint file kept beside the map.
#include "game/bots/bots.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/editor/editor.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/physics/physics.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "foundation/random.h"
#include "foundation/stream.h"

#include <cmath>

// Keeps the waypoint graph as one list in which links are plain indices. Entry 0 is a placeholder,
// so a link of 0 can mark the end of a waypoint's links. Players' last waypoints and the cache
// hold indices too, so removal goes in a fixed order: mark, forget the last waypoints, compact,
// reset the cache. Loading fills a separate list and replaces the graph only once the whole file
// has proved readable, then works out the cost factors, which the file does not hold.
growarray<waypointrec> waypoints;
// Path of the file last loaded, which keeps an unforced read from loading the same one twice.
char loadedwaypointfile[260] = "";

// Needed before indices shift: a remembered number would otherwise name a different waypoint
// afterwards.
static void forgetlastwaypoints(bool everyone)
{
    if(player1) player1->lastwaypoint = -1;
    if(everyone) for(playerent *d : players) if(d) d->lastwaypoint = -1;
}

INTVARFN(dropwaypoints, 0, 0, 1, 0, { forgetlastwaypoints(false); });

// --- Elementary operations ------------------------------------------------------------

static waypointrec newwaypoint(const vec3 &pos, int costfactor)
{
    waypointrec w {};
    w.pos = pos;
    w.costfactor = costfactor;
    return w;
}

// Returns the new index, or -1 when the list is full, the placeholder counting towards the limit.
// A negative cost factor asks for one computed from the position.
int appendwaypoint(const vec3 &pos, int costfactor)
{
    if(waypoints.length() > MAXWAYPOINTS - 1) return -1;
    waypoints.add(newwaypoint(pos, costfactor < 0 ? waypointweight(pos) : costfactor));
    return waypoints.length() - 1;
}

// Rates a point by the drop beneath it and what lies at the bottom. A drop of 100 gives 25,
// doubled to 50 over water and raised to 250 over lava or death material. Points outside the map
// give -2, and buildwaypointcache makes obstacles around waypoints with negative factors.
int waypointweight(const vec3 &pos)
{
    vec3 q = pos;
    q.z += 4;
    // Only the tested height is capped, so a point above the map's top is not rejected for its
    // height.
    float size = float(getmapsize()), z = std::min(q.z, size - 0.001f);
    if(q.x < 0 || q.x >= size || q.y < 0 || q.y >= size || z < 0 || z >= size) return -2;
    float d = castray(q, vec3(0, 0, -1), 0, RAY_GLASS);
    int volume = materialat(q) & MATF_VOLUME;
    // This value counts only when nothing is found below; otherwise the drop replaces it. A drop
    // under 4 truncates to 0, which findroute treats as 1.
    int f = volume == MAT_WATER || volume == MAT_LAVA ? 5 : 1;
    // A ray that met nothing leaves the world through its bottom: nothing below.
    if(d < 0 || q.z - d <= 0.01f) return f;
    // A point hanging absurdly high above the world stays within a sane factor.
    f = int(std::min(d * 0.25f, 1e6f));
    // Moves the probe to 8 units above the surface hit, but not below height 0; with a drop of 8
    // or less it stays put.
    q.z -= std::max(0.0f, std::min(d - 8, q.z));
    int mat = materialat(q);
    if(mat & MAT_DEATH || (mat & MATF_VOLUME) == MAT_LAVA) return f * 10;
    if((mat & MATF_VOLUME) == MAT_WATER) return f * 2;
    return f;
}

// Adds a one-way link from w to n in the first free slot; a link already there is left alone. When
// all slots are taken, a random one is overwritten.
void connectwaypoint(waypointrec &w, int n)
{
    for(int i = 0; i < MAXWAYPOINTLINKS; i++)
    {
        if(w.neighbours[i] == n) return;
        if(!w.neighbours[i])
        {
            w.neighbours[i] = ushort(n);
            return;
        }
    }
    w.neighbours[randomint(MAXWAYPOINTLINKS)] = ushort(n);
}

// Removes marked waypoints and renumbers the links. With five entries and number 2 marked, the new
// numbers are 0, 1, none, 2, 3: a link to 4 becomes 3 and a link to 2 is dropped. Entry 0 must
// stay unmarked, because 0 also means a removed target. Callers see to the last waypoints and the
// cache.
void compactwaypoints()
{
    int total = waypoints.length();
    growarray<ushort> remap;
    remap.setsize(total);
    int kept = 0;
    for(int i = 0; i < total; i++)
    {
        if(waypoints[i].marked()) remap[i] = 0;
        else remap[i] = ushort(kept++);
    }
    for(int i = 0; i < total; i++)
    {
        if(waypoints[i].marked()) continue;
        waypointrec w = waypoints[i];
        int links = 0;
        for(int j = 0; j < MAXWAYPOINTLINKS && w.neighbours[j]; j++)
        {
            int n = w.neighbours[j] < total ? remap[w.neighbours[j]] : 0;
            // Surviving links are packed towards the front, since readers stop at the first zero.
            if(n) w.neighbours[links++] = ushort(n);
        }
        if(links < MAXWAYPOINTLINKS) w.neighbours[links] = 0;
        // A new index is at most the old one, so this never overwrites a waypoint still to be
        // read.
        waypoints[remap[i]] = w;
    }
    waypoints.shrink(kept);
}

// Clip and volume are values within masked bits and are compared whole; death is tested as a flag.
bool waypointclipped(const vec3 &pos)
{
    int mat = materialat(pos);
    return (mat & MATF_CLIP) == MAT_CLIP || mat & MAT_DEATH || (mat & MATF_VOLUME) == MAT_LAVA;
}

// Returns true only if something was removed, in which case the cache has already been reset;
// readwaypointfile relies on this.
bool purgewaypoints()
{
    bool any = false;
    for(int i = 1; i < waypoints.length(); i++)
        if(waypointclipped(waypoints[i].pos))
        {
            waypoints[i].mark();
            any = true;
        }
    if(!any) return false;
    forgetlastwaypoints(true);
    compactwaypoints();
    resetwaypointcache();
    return true;
}

static bool primestype(int type)
{
    return type == ET_PLAYERSTART || (type >= I_FIRSTITEM && type <= I_LASTITEM) || type == TELEPORT ||
           type == JUMPPAD || type == BASE || type == FLAG;
}

// Seeds an empty graph from the map's entities. The placeholder goes in first so that the entities
// are numbered from 1.
void primewaypoints()
{
    if(!waypoints.empty()) return;
    appendwaypoint(vec3(0, 0, 0));
    for(const worldentity *e : mapentities())
        if(e && primestype(e->type)) appendwaypoint(e->o);
}

// Without full, the loaded file's name is kept, so an unforced read of the same file does not
// bring the cleared waypoints back.
void wipewaypoints(bool full)
{
    waypoints.shrink(0);
    resetwaypointcache();
    if(full)
    {
        loadedwaypointfile[0] = '\0';
        dropwaypoints = 0;
    }
}

// --- The waypoint file ----------------------------------------------------------------

bool waypointfilename(char *path, size_t len, const char *mapname)
{
    if(!mapname || !*mapname) mapname = curmapname();
    if(!mapname || !*mapname) return false;
    textbuf pakname, mappath, cfgbase;
    splitmapname(mapname, nullptr, pakname, mappath, cfgbase);
    snprintf(path, len, "packages/%s.wpt", mappath);
    // Paths are normalized here so that readwaypointfile can compare them as plain text.
    normalizepath(path);
    return true;
}

// Four characters without a terminator, so they are compared and written by length.
static const char WAYPOINTMAGIC[4] = { 'O', 'W', 'P', 'T' };

// Writes the magic, a 16-bit count, then for each waypoint three floats, a link count byte and
// 16-bit links. One waypoint with two links takes 6 + 13 + 4 = 23 bytes before compression. The
// placeholder is left out, yet links keep their numbers because the reader puts it back.
void writewaypointfile(bool force, const char *mapname)
{
    if((!dropwaypoints && !force) || waypoints.empty()) return;
    char path[260];
    if(!waypointfilename(path, sizeof(path), mapname) || !staysinhome(path, "waypoint file ")) return;
    stream *f = opengzip(path, "wb", nullptr, 9);
    if(!f) return;
    int count = waypoints.length() - 1;
    bool ok = f->write(WAYPOINTMAGIC, 4) == 4 && f->putlil<ushort>(ushort(count));
    for(int i = 1; ok && i < waypoints.length(); i++)
    {
        const waypointrec &w = waypoints[i];
        int links = 0;
        while(links < MAXWAYPOINTLINKS && w.neighbours[links]) links++;
        ok = f->putlil<float>(w.pos.x) && f->putlil<float>(w.pos.y) && f->putlil<float>(w.pos.z) && f->writebyte(links);
        for(int j = 0; ok && j < links; j++) ok = f->putlil<ushort>(w.neighbours[j]);
    }
    // The old file is replaced only when every write and the close succeeded.
    bool closed = closestream(f);
    if(!ok || !closed)
    {
        consoleprint(CON_ERROR, "could not write waypoint file %s", path);
        return;
    }
    consoleinfo("saved %d waypoints to %s", count, path);
}

// Reads exactly len bytes; false when the stream ends before.
static bool readall(stream *f, void *buf, size_t len) { return f->read(buf, len) == len; }

// Returns false on short or inconsistent data and leaves out untouched, since the result is moved
// there only at the end.
bool parsewaypointfile(stream *f, growarray<waypointrec> &out)
{
    char magic[4];
    uchar count[2];
    if(!readall(f, magic, 4) || memcmp(magic, WAYPOINTMAGIC, 4) || !readall(f, count, 2)) return false;
    // The low byte comes first: bytes 44 and 1 make 44 + 256 = 300.
    int n = count[0] | (count[1] << 8);
    if(n > MAXWAYPOINTS - 1) return false;
    growarray<waypointrec> list;
    list.reserve(n + 1);
    list.add(newwaypoint(vec3(0, 0, 0), 0));
    for(int i = 0; i < n; i++)
    {
        uchar entry[13];
        if(!readall(f, entry, sizeof(entry))) return false;
        float c[3];
        for(int k = 0; k < 3; k++)
        {
            // Assembling the bytes by hand makes the result independent of the machine's byte
            // order. The top byte is widened to unsigned first, so its shift cannot run into a
            // sign bit.
            uint v = entry[4 * k] | (entry[4 * k + 1] << 8) | (entry[4 * k + 2] << 16) | (uint(entry[4 * k + 3]) << 24);
            memcpy(&c[k], &v, 4);
            if(!std::isfinite(c[k])) return false;
        }
        int links = entry[12];
        if(links > MAXWAYPOINTLINKS) return false;
        waypointrec &w = list.add(newwaypoint(vec3(c[0], c[1], c[2]), 0));
        int stored = 0;
        for(int j = 0; j < links; j++)
        {
            uchar link[2];
            if(!readall(f, link, 2)) return false;
            int v = link[0] | (link[1] << 8);
            // Links may point to waypoints not read yet, so the limit is the announced count and
            // not the list's present length.
            if(v > n) return false;
            // Zero links are skipped; the others stay packed from the front.
            if(v) w.neighbours[stored++] = ushort(v);
        }
    }
    out = std::move(list);
    return true;
}

// An unforced read does nothing if waypoints exist or this file was the last loaded. A file that
// fails leaves the present graph and the remembered name as they were.
void readwaypointfile(bool force, const char *mapname)
{
    char path[260];
    if(!waypointfilename(path, sizeof(path), mapname)) return;
    if(!force && (!waypoints.empty() || !strcmp(path, loadedwaypointfile))) return;
    if(!staysinhome(path, "waypoint file ")) return;
    stream *f = opengzip(path, "rb");
    if(!f) return;
    growarray<waypointrec> list;
    bool ok = parsewaypointfile(f, list);
    // Damaged gzip data shows only when the stream closes.
    if(!closestream(f)) ok = false;
    if(!ok)
    {
        consoleprint(CON_ERROR, "invalid waypoint file %s", path);
        return;
    }
    copytext(loadedwaypointfile, path, sizeof(loadedwaypointfile));
    waypoints = std::move(list);
    // Starts at 1, leaving the placeholder's factor at 0, so the cache does not take it for an
    // obstacle.
    for(int i = 1; i < waypoints.length(); i++) waypoints[i].costfactor = waypointweight(waypoints[i].pos);
    consoleinfo("loaded %d waypoints from %s", waypoints.length() - 1, path);
    // The cache must be reset either way, as its tree describes the replaced list; purgewaypoints
    // does it only when it removes something.
    if(!purgewaypoints()) resetwaypointcache();
}

// --- Commands ---------------------------------------------------------------------------

static void clearwpcache() { resetwaypointcache(); }
SCRIPTCOMMAND("clearwpcache", "", clearwpcache);

static void clearwaypoints() { wipewaypoints(false); }
SCRIPTCOMMAND("clearwaypoints", "", clearwaypoints);

static void loadwaypoints(const char *name) { readwaypointfile(true, name); }
SCRIPTCOMMAND("loadwaypoints", "s", loadwaypoints);

static void savewaypoints(const char *name) { writewaypointfile(true, name); }
SCRIPTCOMMAND("savewaypoints", "s", savewaypoints);

static void delselwaypoints()
{
    if(editdenied(true, true)) return;
    vec3 lo = vec3(editsel.o) - vec3(0.1f, 0.1f, 0.1f);
    vec3 hi = vec3(editsel.s) * float(editsel.grid) + lo + vec3(0.1f, 0.1f, 0.1f);
    bool any = false;
    for(int i = 1; i < waypoints.length(); i++)
    {
        const vec3 &p = waypoints[i].pos;
        if(p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z)
        {
            waypoints[i].mark();
            any = true;
        }
    }
    // With nothing marked no index changes, so the cache can stay.
    if(!any) return;
    forgetlastwaypoints(false);
    compactwaypoints();
    resetwaypointcache();
}
SCRIPTCOMMAND("delselwaypoints", "", delselwaypoints);

// Shifts the whole graph and drops what leaves the map: in a map of size 1024, x = 1000 moved by
// 30 becomes 1030 and is removed.
static void movewaypoints(int *dx, int *dy, int *dz)
{
    if(editdenied(true, true)) return;
    int size = getmapsize();
    ivec3 d(*dx, *dy, *dz);
    // A shift longer than the map would carry every point inside it out, so the list is emptied at
    // once, placeholder included.
    if(d.x < -size || d.x > size || d.y < -size || d.y > size || d.z < -size || d.z > size) waypoints.shrink(0);
    else
    {
        float fsize = float(size);
        bool any = false;
        for(int i = 1; i < waypoints.length(); i++)
        {
            vec3 &p = waypoints[i].pos;
            p += vec3(d);
            if(p.x < 0 || p.y < 0 || p.z < 0 || p.x >= fsize || p.y >= fsize || p.z >= fsize)
            {
                waypoints[i].mark();
                any = true;
            }
        }
        if(any)
        {
            forgetlastwaypoints(false);
            compactwaypoints();
        }
    }
    // Reset even when nothing was removed, because the tree's splits were built from the old
    // positions.
    resetwaypointcache();
}
SCRIPTCOMMAND("movewaypoints", "iii", movewaypoints);
