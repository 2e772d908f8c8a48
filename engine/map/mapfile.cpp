// Map files: the buffered reader, the header, the map variables, the game's
// data, the texture history, the entities with their upgrade from older
// versions, the vslot section and the lightmap pages. The octree section has
// its own file; loading and the server's reading put the pieces together.
#include "engine/map/map.h"
#include "engine/world/world.h"
#include "engine/map/mapfileimpl.h"
#include "engine/editor/editor.h"
#include "engine/light/light.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/visibility/visibility.h"

#include <cmath>
#include <cstdarg>

// --- The reader ---------------------------------------------------------------------

bool mapreader::fill()
{
    // Unread bytes count as success, so the source is touched only when the buffer is used up. A
    // refill may bring less than a full chunk, and the reader goes on with what came. False means
    // the source gave nothing more.
    if(pos < len) return true;
    pos = 0;
    len = source->read(buf, chunk);
    return len > 0;
}

// Copies in pieces across refills, so a request may be larger than the buffer. It returns fewer
// than n bytes only when the source runs dry, and it leaves shortread alone: getslow and skip are
// what set that flag.
size_t mapreader::read(void *dst, size_t n)
{
    uchar *out = static_cast<uchar *>(dst);
    size_t done = 0;
    while(done < n)
    {
        if(pos >= len && !fill()) break;
        size_t k = len - pos < n - done ? len - pos : n - done;
        memcpy(out + done, buf + pos, k);
        pos += k;
        done += k;
    }
    return done;
}

bool mapreader::getslow(void *dst, size_t n)
{
    size_t got = read(dst, n);
    if(got == n) return true;
    // The missing tail is zeroed so that the caller gets defined values even past the end.
    // shortread then stays set, which lets parsing code read several fields in a row and test the
    // flag once afterwards.
    memset(static_cast<uchar *>(dst) + got, 0, n - got);
    shortread = true;
    return false;
}

// Skipping reads and drops the bytes through the same buffer, so a very large n ends with
// shortread set once the source runs out, instead of landing past the end.
bool mapreader::skip(size_t n)
{
    while(n)
    {
        if(pos >= len && !fill()) { shortread = true; return false; }
        size_t k = len - pos < n ? len - pos : n;
        pos += k;
        n -= k;
    }
    return true;
}

bool mapreader::seek(offset n, int origin)
{
    // Two moves are supported: forward from the current position, and exactly to the end. Anything
    // else returns false without moving.
    if(origin == SEEK_CUR && n >= 0) return skip(size_t(n));
    if(origin != SEEK_END || n) return false;
    // The buffered bytes are dropped because the source moves on underneath them; kept, they would
    // be served by the next read as if they lay at the end.
    pos = len = 0;
    return source->seek(0, SEEK_END);
}

// --- Header -----------------------------------------------------------------------------

static bool ispoweroftwo(int n) { return n > 0 && !(n & (n - 1)); }

// Reads the fixed 28 bytes, then a tail whose layout depends on the version. Both records are
// zeroed first, so a field that the version lacks reads as 0: a version 29 file has no vslot count
// and leaves numvslots at 0.
bool readmapheader(mapreader &f, const char *path, mapheader &h, oldmapsettings &old)
{
    memset(&h, 0, sizeof(h));
    memset(&old, 0, sizeof(old));
    // Four bytes of magic and six 32-bit numbers: 4 + 6 * 4 = 28.
    uchar first[28];
    if(f.read(first, sizeof(first)) != sizeof(first) || memcmp(first, "OCTA", 4))
    {
        consoleprint(CON_ERROR, "map %s has malformatted header", path);
        return false;
    }
    memcpy(h.magic, first, 4);
    int *fields[6] = { &h.version, &h.headersize, &h.worldsize, &h.numents, &h.numpvs, &h.lightmaps };
    for(int i = 0; i < 6; i++)
    {
        // Field i starts at byte 4 + 4 * i, so numents (i = 3) lies in bytes 16 to 19. The bytes
        // are joined lowest first by hand, which gives the same number whatever the byte order of
        // the machine.
        const uchar *b = first + 4 + 4 * i;
        *fields[i] = int(uint(b[0]) | (uint(b[1]) << 8) | (uint(b[2]) << 16) | (uint(b[3]) << 24));
    }
    // The Part's checks come first, then the sizes this program can hold.
    if(h.worldsize < 1 || h.numents < 0)
    {
        consoleprint(CON_ERROR, "map %s has malformatted header", path);
        return false;
    }
    // This must come before the tail is read, since the layout behind a newer version number is
    // not known here.
    if(h.version > MAPVERSION)
    {
        consoleprint(CON_ERROR, "map %s requires a newer version of Vexa 2: Quillmarrow", path);
        return false;
    }
    if(h.version >= 29)
    {
        h.blendmap = f.getint();
        h.numvars = f.getint();
        if(h.version >= 30) h.numvslots = f.getint();
    }
    else
    {
        old.lightprecision = f.getint();
        old.lighterror = f.getint();
        old.lightlod = f.getint();
        old.ambient = f.getbyte();
        f.get(old.watercolour, 3);
        old.blendmap = f.getbyte();
        old.lerpangle = f.getbyte();
        old.lerpsubdiv = f.getbyte();
        old.lerpsubdivsize = f.getbyte();
        old.bumperror = f.getbyte();
        f.get(old.skylight, 3);
        f.get(old.lavacolour, 3);
        f.get(old.waterfallcolour, 3);
        // These ten bytes are not kept, but they must be consumed or the title after them would be
        // read from the wrong place.
        f.skip(10);
        f.get(old.maptitle, 128);
        old.maptitle[128] = '\0';
        // The old layout keeps this flag among its settings; the copy lets readmapbody test the
        // header alone for each version.
        h.blendmap = old.blendmap;
    }
    // One shortread test covers the whole tail just read. The upper limits bound the later loops
    // and allocations; numvars has none here, but readmapvars stops at the first variable that
    // runs past the end of the file.
    if(f.shortread || h.version < 1 || !ispoweroftwo(h.worldsize) || h.worldsize < MAPMINSIZE || h.worldsize > MAPMAXSIZE ||
       h.numpvs < 0 || h.lightmaps < 0 || h.lightmaps > MAPMAXLIGHTMAPS || h.numvars < 0 || h.numvslots < 0 || h.numvslots > MAPMAXVSLOTS)
    {
        consoleprint(CON_ERROR, "map %s has malformatted header", path);
        return false;
    }
    return true;
}

// --- Variables ----------------------------------------------------------------------------

// A text of a uint16 length, keeping at most MAPNAMELEN characters.
static void gettext(mapreader &f, int n, char *out)
{
    // The buffer must hold MAPNAMELEN + 1 characters. A longer text is cut, and its remaining
    // characters are skipped so that the next field is still read from its own start.
    int keep = n < MAPNAMELEN ? n : MAPNAMELEN;
    f.get(out, size_t(keep));
    out[keep] = '\0';
    f.skip(size_t(n - keep));
}

static bool readmapvars(mapreader &f, mapcontents &m)
{
    for(int i = 0; i < m.header.numvars; i++)
    {
        mapvariable &v = m.vars.add();
        memset(&v, 0, sizeof(v));
        v.kind = f.getbyte();
        gettext(f, f.getushort(), v.name);
        switch(v.kind)
        {
            case ID_VAR: v.ival = f.getint(); break;
            case ID_FVAR: v.fval = f.getfloat(); break;
            case ID_SVAR: gettext(f, f.getushort(), v.sval); break;
            // Any other kind has an unknown value behind it: the rest cannot be parsed.
            default: return false;
        }
        // Tested for each variable, so a header that claims a huge count fails soon after the file
        // ends instead of adding records to the end of the count.
        if(f.shortread) return false;
    }
    return true;
}

// --- Warnings --------------------------------------------------------------------------------

// Warnings about a file wait in its record until the whole file is read: a
// file that is refused then says only why, not everything it held.
void mapwarning(mapcontents &m, const char *fmt, ...)
{
    textbuf line;
    va_list args;
    va_start(args, fmt);
    formattextv(line, sizeof(line), fmt, args);
    va_end(args);
    // The terminating zero is stored too, as the separator between messages: "ab" takes 3 bytes,
    // and printmapwarnings steps over it by strlen + 1.
    m.warnings.put(reinterpret_cast<const uchar *>(line), strlen(line) + 1);
}

static void printmapwarnings(const mapcontents &m)
{
    const char *text = reinterpret_cast<const char *>(m.warnings.data);
    for(int at = 0; at < m.warnings.length(); at += int(strlen(text + at)) + 1) consoleprint(CON_WARN, "%s", text + at);
}

// --- Game data and texture history ---------------------------------------------------------

static bool readgamedata(mapreader &f, mapcontents &m)
{
    // Files before version 16 carry no game id and count as "fps", so such a map is foreign to a
    // game with any other id.
    copytext(m.gameid, "fps");
    if(m.header.version >= 16)
    {
        int len = f.getbyte();
        // The file holds len characters and one byte more. That last byte is overwritten with
        // zero, so the comparison below ends inside the buffer whatever the file had there.
        f.get(m.gameid, size_t(len) + 1);
        m.gameid[len] = '\0';
    }
    m.foreign = strcmp(m.gameid, gameidstring()) != 0;
    if(m.foreign)
        mapwarning(m, "WARNING: loading map from %s game, ignoring entities except for lights/mapmodels", m.gameid);
    if(m.header.version >= 16)
    {
        m.entextrasize = f.getushort();
        int extra = f.getushort();
        // The block is kept for the game's own maps. For a foreign one it is still stepped over,
        // because the texture history follows directly behind it.
        if(!m.foreign) f.get(m.extras.pad(extra), size_t(extra));
        else f.skip(size_t(extra));
    }
    return !f.shortread;
}

static bool readtexmru(mapreader &f, growarray<ushort> &mru, int version)
{
    if(version >= 14)
    {
        int n = f.getushort();
        for(int i = 0; i < n && !f.shortread; i++) mru.add(f.getushort());
    }
    else
    {
        // Older files hold a fixed number of one-byte entries with no count before them; they are
        // widened to the ushort list that newer files fill directly.
        uchar old[MAPOLDTEXMRU];
        f.get(old, sizeof(old));
        for(int i = 0; i < MAPOLDTEXMRU; i++) mru.add(old[i]);
    }
    return !f.shortread;
}

// --- Entities -------------------------------------------------------------------------------

void upgradeentity(mapentity &e, int version)
{
    // Each step lifts the type to the numbering of the next version range, so the order matters. A
    // type 7 from version 10 goes to 8, 9 and 10 here, then through 11, 12 and 13 to 14 in the
    // four shifts below.
    int t = e.type;
    if(version <= 10 && t > 6) t++;
    if(version <= 12 && t > 7) t++;
    bool renumbered = false;
    if(version <= 14 && t >= 2 && t <= 16)
    {
        if(t == 16) { t = 2; renumbered = true; }
        else t++;
    }
    if(!renumbered)
    {
        // The thresholds rise by one with each step, so a type once shifted passes the following
        // tests as well. From version 20, type 4 ends as 8, while from version 22 a type 4 stays 4
        // and a type 6 becomes 8.
        if(version <= 20 && t > 3) t++;
        if(version <= 21 && t > 4) t++;
        if(version <= 22 && t > 5) t++;
        if(version <= 23 && t > 6) t++;
    }
    e.type = uchar(t);
    // Yaws were turned half round, and map models snap to 15 degrees.
    if(version <= 30 && (t == ET_MAPMODEL || t == ET_PLAYERSTART)) e.attr1 = short((e.attr1 + 180) % 360);
    // The double remainder brings negative angles into 0 to 359 before rounding to the nearest
    // multiple of 15. An angle of 100 gives 107 / 15 = 7, so 105; -10 becomes 350 and then 345.
    if(version <= 31 && t == ET_MAPMODEL) e.attr1 = short(((e.attr1 % 360 + 360) % 360 + 7) / 15 * 15);
}

static void getmapentity(mapreader &f, mapentity &e)
{
    // One record is three floats, five shorts and two bytes, 24 bytes in all. The skipping of
    // surplus entities in readmapentities relies on that size.
    e.o.x = f.getfloat();
    e.o.y = f.getfloat();
    e.o.z = f.getfloat();
    for(int i = 0; i < 5; i++) e.attr(i) = short(f.getushort());
    e.type = f.getbyte();
    e.reserved = f.getbyte();
}

// Reads at most MAXENTS entities and steps over the others. Every record's bytes are consumed
// before it is decided whether to keep it, so a dropped entity does not put the next one out of
// step.
static bool readmapentities(mapreader &f, mapcontents &m, bool warn)
{
    const mapheader &h = m.header;
    int count = h.numents < MAXENTS ? h.numents : MAXENTS;
    int ownextra = entextrasize();
    for(int i = 0; i < count; i++)
    {
        mapentity e;
        getmapentity(f, e);
        upgradeentity(e, h.version);
        // Both readers take the file's own extra size, so a file that claims
        // another size than the game's still stays in step.
        const uchar *extra = nullptr;
        if(m.entextrasize)
        {
            if(!m.foreign && m.entextrasize == ownextra)
            {
                // The extra bytes go straight into the shared array. The pointer serves just this
                // round, since a later pad may move the array's memory.
                uchar *dst = m.entextras.pad(ownextra);
                f.get(dst, size_t(ownextra));
                extra = dst;
            }
            else f.skip(size_t(m.entextrasize));
        }
        if(f.shortread) return false;
        if(m.foreign)
        {
            // From another game's map the general types below ET_GAMESPECIFIC are kept, and from
            // versions up to 14 nothing is.
            if(e.type >= ET_GAMESPECIFIC || h.version <= 14) continue;
        }
        else
        {
            // An entity without usable extra data gets a zeroed record. For the game's own maps
            // entextras thus holds one record per kept entity, and the record of entity i starts
            // at i * ownextra.
            if(ownextra && !extra) memset(m.entextras.pad(ownextra), 0, size_t(ownextra));
            upgradegameentity(e, extra, h.version);
        }
        int index = m.ents.length();
        // Written as a negated range test so that a coordinate that is not a number also counts as
        // outside. The entity is reported but still kept.
        if(warn && e.type != ET_LIGHT && e.type != ET_SPOTLIGHT &&
           !(e.o.x >= 0 && e.o.y >= 0 && e.o.z >= 0 && e.o.x < h.worldsize && e.o.y < h.worldsize && e.o.z < h.worldsize))
            mapwarning(m, "warning: ent outside of world: enttype[%s] index %d (%f, %f, %f)",
                       enttypename(e.type), index, e.o.x, e.o.y, e.o.z);
        if(h.version <= 14 && e.type == ET_MAPMODEL)
        {
            // Up to version 14 a map model carries its height offset in attr3. It moves into the
            // position (z 512 with attr3 8 gives 520) and the attribute is cleared. The test for
            // the world's bounds above sees the height before this.
            e.o.z += e.attr3;
            if(e.attr4 && warn) mapwarning(m, "warning: mapmodel ent (index %d) uses texture slot %d", index, e.attr4);
            e.attr3 = e.attr4 = 0;
        }
        m.ents.add(e);
    }
    if(h.numents > MAXENTS)
    {
        if(warn) mapwarning(m, "warning: map has %d entities", h.numents);
        // Skipped in pieces, so that a huge count meets the file's end early.
        for(int i = MAXENTS; i < h.numents; i++) if(!f.skip(size_t(24 + m.entextrasize))) return false;
    }
    return !f.shortread;
}

// --- Vslots -----------------------------------------------------------------------------------

static bool readvslot(mapreader &f, vslot &vs, int changed)
{
    // The bits of changed say which groups of values follow, in the fixed order of the tests
    // below. writevslot must keep the same order and the same sizes, or a saved map cannot be read
    // back.
    vs.changed = changed;
    if(changed & VSLOT_SHPARAM)
    {
        int n = f.getushort();
        for(int i = 0; i < n && !f.shortread; i++)
        {
            char name[MAPNAMELEN + 1];
            gettext(f, f.getushort(), name);
            slotparam &p = vs.params.add();
            p.name = internparamname(name);
            p.type = 0;
            p.index = -1;
            p.location = -1;
            for(int k = 0; k < 4; k++) p.values[k] = f.getfloat();
        }
    }
    // Values that index tables later are kept in their ranges.
    if(changed & VSLOT_SCALE)
    {
        vs.scale = f.getfloat();
        // The negated test replaces zero, negative and not-a-number scales alike with 1.
        if(!(vs.scale > 0)) vs.scale = 1;
    }
    if(changed & VSLOT_ROTATION) vs.rotation = clampvalue(f.getint(), 0, 5);
    if(changed & VSLOT_OFFSET)
    {
        vs.offsetx = f.getint();
        vs.offsety = f.getint();
        if(vs.offsetx < 0) vs.offsetx = 0;
        if(vs.offsety < 0) vs.offsety = 0;
    }
    if(changed & VSLOT_SCROLL)
    {
        vs.scrollx = f.getfloat();
        vs.scrolly = f.getfloat();
    }
    if(changed & VSLOT_LAYER) vs.layer = f.getint();
    if(changed & VSLOT_ALPHA)
    {
        vs.numfrontalpha = f.getfloat();
        vs.numbackalpha = f.getfloat();
    }
    if(changed & VSLOT_COLOR) for(int k = 0; k < 3; k++) vs.colorscale[k] = f.getfloat();
    return !f.shortread;
}

// The index always equals the position in the list. The chain walk in readvslots marks vslots by
// index and depends on this.
static vslot *newvslot(growarray<vslot *> &list)
{
    vslot *vs = new vslot;
    vs->index = list.length();
    list.add(vs);
    return vs;
}

// The list must come in empty, because prev has count entries and is indexed by the list's length.
// On false the vslots made so far stay in the list for its owner to delete.
bool readvslots(stream &s, int count, growarray<vslot *> &list)
{
    // A stream that already is a mapreader is used directly: it may hold buffered bytes that come
    // next, and its shortread flag must show a failure here, as readmapbody tests it later.
    mapreader *fp = dynamic_cast<mapreader *>(&s);
    mapreader local(&s, false);
    mapreader &f = fp ? *fp : local;
    growarray<int> prev;
    prev.setsize(count);
    for(int i = 0; i < count; i++) prev[i] = -1;
    int remaining = count;
    while(remaining > 0)
    {
        // A negative number stands for a run of unchanged vslots, any other is the change mask of
        // one vslot. With 5 remaining, -3 makes three default vslots and leaves 2.
        int changed = f.getint();
        if(f.shortread) return false;
        if(changed < 0)
        {
            // A run past the count would leave more vslots than the header said.
            if(changed < -remaining) return false;
            for(int i = changed; i < 0; i++) newvslot(list);
            remaining += changed;
        }
        else
        {
            // The predecessor is stored before newvslot makes the list longer, while its length is
            // still the index of the vslot about to be added.
            prev[list.length()] = f.getint();
            if(!readvslot(f, *newvslot(list), changed)) return false;
            remaining--;
        }
    }
    // Link the chains of variants; each vslot is the successor of at most one.
    for(int i = 0; i < list.length(); i++)
        if(prev[i] >= 0 && prev[i] < list.length()) list[prev[i]]->next = list[i];
    // A chain that loops back on itself would never end: every chain must
    // start at a vslot that is no other's successor. Each walk starts at
    // such a start alone, so that the walks together step over each vslot
    // once however long the chains are.
    growarray<uchar> reached;
    reached.setsize(list.length());
    for(int i = 0; i < list.length(); i++) reached[i] = 0;
    // Marks: 0 has no predecessor and starts a chain, 1 has one, 2 was reached by a walk. With 0
    // to 1 to 2 linked and 3 and 4 linked to each other, the walk from 0 turns the first three
    // into 2, while 3 and 4 stay at 1 and the file is refused.
    for(int i = 0; i < list.length(); i++) if(list[i]->next) reached[list[i]->next->index] = 1;
    for(int i = 0; i < list.length(); i++)
    {
        if(reached[i]) continue;
        for(vslot *vs = list[i]; vs; vs = vs->next) reached[vs->index] = 2;
    }
    for(int i = 0; i < list.length(); i++) if(reached[i] != 2) return false;
    return true;
}

static void writevslot(stream &f, const vslot &vs, int prev)
{
    f.putlil<int>(vs.changed);
    f.putlil<int>(prev);
    if(vs.changed & VSLOT_SHPARAM)
    {
        f.putlil<ushort>(ushort(vs.params.length()));
        for(const slotparam &p : vs.params)
        {
            size_t len = strlen(p.name);
            // The name goes out as its length and its characters, without a terminating zero,
            // which is the form gettext reads.
            f.putlil<ushort>(ushort(len));
            f.write(p.name, len);
            for(int k = 0; k < 4; k++) f.putlil<float>(p.values[k]);
        }
    }
    if(vs.changed & VSLOT_SCALE) f.putlil<float>(vs.scale);
    if(vs.changed & VSLOT_ROTATION) f.putlil<int>(vs.rotation);
    if(vs.changed & VSLOT_OFFSET) { f.putlil<int>(vs.offsetx); f.putlil<int>(vs.offsety); }
    if(vs.changed & VSLOT_SCROLL) { f.putlil<float>(vs.scrollx); f.putlil<float>(vs.scrolly); }
    if(vs.changed & VSLOT_LAYER) f.putlil<int>(vs.layer);
    if(vs.changed & VSLOT_ALPHA) { f.putlil<float>(vs.numfrontalpha); f.putlil<float>(vs.numbackalpha); }
    if(vs.changed & VSLOT_COLOR) for(int k = 0; k < 3; k++) f.putlil<float>(vs.colorscale[k]);
}

void writevslots(stream &f, int count)
{
    if(vslots.empty()) return;
    if(count > vslots.length()) count = vslots.length();
    growarray<int> prev;
    prev.setsize(count);
    for(int i = 0; i < count; i++) prev[i] = -1;
    for(int i = 0; i < count; i++)
    {
        vslot *vs = vslots[i];
        // A vslot without changes is taken as the root of a chain, and its variants are numbered
        // from there.
        if(vs->changed) continue;
        vslot *last = vs;
        // Steps are bounded by the list, whatever the links say.
        int steps = 0;
        for(vslot *s = vs->next; s && steps < vslots.length(); s = s->next, steps++)
        {
            // Variants beyond the written count are left out and the chain closes over them: with
            // count 5, the chain 0, 7, 3 gives vslot 3 the predecessor 0.
            if(s->index < 0 || s->index >= count) continue;
            prev[s->index] = last->index;
            last = s;
        }
    }
    // The first index not yet written. Unchanged vslots are saved as one negative run length: with
    // count 6 and just vslot 3 changed, the output is -3, the record of vslot 3, then -2.
    int lastroot = 0;
    for(int i = 0; i < count; i++)
    {
        vslot &vs = *vslots[i];
        if(!vs.changed) continue;
        if(lastroot < i) f.putlil<int>(-(i - lastroot));
        writevslot(f, vs, prev[i]);
        lastroot = i + 1;
    }
    if(lastroot < count) f.putlil<int>(-(count - lastroot));
}

// --- Lightmap pages ------------------------------------------------------------------------------

static bool readlightmaps(mapreader &f, mapcontents &m)
{
    const mapheader &h = m.header;
    for(int i = 0; i < h.lightmaps; i++)
    {
        lightmappage *lm = new lightmappage;
        // Added to the list before its data is read, so that a page cut short by the end of the
        // file is still owned and freed with the others.
        m.lightmaps.add(lm);
        if(h.version >= 17)
        {
            int type = f.getbyte();
            // The low seven bits are the type. From version 20 the top bit says that two more
            // numbers follow, which must be read even if unused to reach the pixel data.
            lm->type = type & 0x7F;
            if(h.version >= 20 && type & 0x80)
            {
                lm->unlitx = f.getushort();
                lm->unlity = f.getushort();
            }
        }
        // Four bytes per pixel need bit 0x10 set and a low half other than 2: type 0x11 has 4,
        // while 0x12 and 0x01 have 3.
        lm->bpp = (lm->type & 0x10) && (lm->type & 0x0F) != 2 ? 4 : 3;
        size_t bytes = size_t(lm->bpp) * LM_PAGESIZE * LM_PAGESIZE;
        lm->data = static_cast<uchar *>(checkedalloc(bytes));
        if(!f.get(lm->data, bytes) || f.shortread) return false;
    }
    return true;
}

// --- The whole file -------------------------------------------------------------------------------

void mapcontents::release()
{
    vars.setsize(0);
    extras.setsize(0);
    texmru.setsize(0);
    ents.setsize(0);
    entextras.setsize(0);
    vslots.deletecontents();
    // Clearing the pointer keeps a second release from freeing the tree twice. Whoever takes the
    // tree over must likewise clear root first.
    if(root) { freechildren(root); root = nullptr; }
    lightmaps.deletecontents();
    pvs.setsize(0);
    blend.setsize(0);
}

// Reads the sections strictly in file order, as each begins where the last one ended. The flags
// stop it early, after the entities or after the octree. On failure m may hold part of the
// content.
bool readmapbody(mapreader &f, const char *path, mapcontents &m, int flags)
{
    const mapheader &h = m.header;
    bool warn = (flags & MAPREAD_WARN) != 0;
    // The client shows its progress; the screens do nothing without a window.
    auto progress = [&](float frac, const char *text) { if(warn) drawprogress(frac, text); };
    progress(0, "loading vars...");
    // The chain stops at the first section that fails, since whatever follows it could not be
    // found. Each later step tests ok for the same reason.
    bool ok = readmapvars(f, m) && readgamedata(f, m) && readtexmru(f, m.texmru, h.version);
    progress(0, "loading entities...");
    ok = ok && readmapentities(f, m, warn);
    if(ok && !(flags & MAPREAD_ENTITIES))
    {
        progress(0, "loading slots...");
        ok = readvslots(f, h.numvslots, m.vslots);
        if(ok) progress(0, "loading octree...");
        ok = ok && readmapoctree(f, m);
    }
    if(ok && !(flags & (MAPREAD_ENTITIES | MAPREAD_OCTREE)))
    {
        if(h.lightmaps) progress(0, "loading lightmaps...");
        // A section that the file's version does not have yet counts as read: lightmaps come with
        // version 7, visibility sets with 25 and the blend map with 28.
        ok = ok && (h.version < 7 || readlightmaps(f, m));
        ok = ok && (h.version < 25 || h.numpvs <= 0 || readpvssection(f, h.numpvs, m.pvs));
        ok = ok && (h.version < 28 || !h.blendmap || readblendsection(f, h.worldsize, m.blend));
    }
    // The checksum covers the file's whole content, read or not.
    if(ok && flags & MAPREAD_CHECKSUM)
    {
        f.seek(0, SEEK_END);
        m.crc = f.checksum();
    }
    if(!ok || f.shortread)
    {
        consoleprint(CON_ERROR, "could not read map %s", path);
        return false;
    }
    return true;
}

bool readmapfile(const char *path, mapcontents &m, int flags, stream *source)
{
    stream *gz = opengzip(path, "rb", source, 9);
    if(!gz)
    {
        // The server asks for maps it may not have: only the client reports.
        if(flags & MAPREAD_WARN) consoleprint(CON_ERROR, "could not read map %s", path);
        return false;
    }
    bool ok;
    {
        // The inner block ends the reader's life before the gzip stream it reads from is closed
        // and deleted.
        mapreader f(gz);
        ok = readmapheader(f, path, m.header, m.old) && readmapbody(f, path, m, flags);
    }
    // A damaged gzip stream shows itself at the latest when it is closed.
    if(!gz->close() && ok && flags & MAPREAD_CHECKSUM)
    {
        // A failed close refuses the map just when the checksum was asked for, the case in which
        // readmapbody has gone on to the end of the file. Without that flag the result stands as
        // it was.
        consoleprint(CON_ERROR, "could not read map %s", path);
        ok = false;
    }
    delete gz;
    if(ok) printmapwarnings(m);
    return ok;
}
