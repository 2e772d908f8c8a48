// Reading md5 animation files into a skeleton's frame table: the hierarchy
// (parent, component flags and start per joint), the base frame, and the
// frame blocks of animated components. Each frame becomes one dual
// quaternion per bone relative to the bind pose, with the md5 adjustments
// of the model being loaded baked in.
#include "engine/model/md5.h"
#include "foundation/stream.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
enum { LINESIZE = 512, NAMESIZE = 260, POSX = 1, POSY = 2, POSZ = 4, ORIENTX = 8, ORIENTY = 16, ORIENTZ = 32 };

struct hierarchyentry
{
    char name[NAMESIZE];
    int parent, flags, start;
};

struct basejoint
{
    vec3 pos;
    quaternion orient;
};

// The number of components a joint's flags take from a frame's values.
int flaggedcount(int flags)
{
    int n = 0;
    for(int bit = POSX; bit <= ORIENTZ; bit <<= 1)
        if(flags & bit) n++;
    return n;
}

struct animreader
{
    md5::md5meshgroup *group;
    skeleton *skel;
    stream::offset filesize;
    int numframes = 0, numvalues = 0;
    growarray<float> values;
    growarray<hierarchyentry> hierarchy;
    growarray<basejoint> baseframe;
    animsection *section = nullptr;
    bool framesread = false;     // a frame block has filled the values once

    bool fits(int count) const { return filesize < 0 || count <= filesize; }

    // Whether every bone has a hierarchy entry with a parent among the bones
    // and components inside the values.
    bool hierarchyvalid() const
    {
        if(hierarchy.count < skel->numbones) return false;
        for(int i = 0; i < skel->numbones; i++)
        {
            const hierarchyentry &h = hierarchy[i];
            if(h.parent < -1 || h.parent >= skel->numbones || h.start < 0) return false;
            if(h.flags && h.start < numvalues && int64_t(h.start) + flaggedcount(h.flags) > numvalues) return false;
        }
        return true;
    }

    // The values a first frame block does not give are the base frame's.
    void basevalues()
    {
        for(int i = 0; i < skel->numbones; i++)
        {
            const hierarchyentry &h = hierarchy[i];
            if(!h.flags || h.start >= numvalues) continue;
            const basejoint &j = baseframe[i];
            const float components[6] = { j.pos.x, -j.pos.y, j.pos.z, -j.orient.x, j.orient.y, -j.orient.z };
            int k = h.start;
            for(int c = 0; c < 6; c++)
                if(h.flags & (1 << c)) values[k++] = components[c];
        }
    }

    void posejoint(int i, int frame);
};

void animreader::posejoint(int i, int frame)
{
    const hierarchyentry &h = hierarchy[i];
    basejoint j = baseframe[i];
    if(h.start < numvalues && h.flags)
    {
        const float *v = &values[h.start];
        if(h.flags & POSX) j.pos.x = *v++;
        if(h.flags & POSY) j.pos.y = -*v++;
        if(h.flags & POSZ) j.pos.z = *v++;
        if(h.flags & ORIENTX) j.orient.x = -*v++;
        if(h.flags & ORIENTY) j.orient.y = *v++;
        if(h.flags & ORIENTZ) j.orient.z = -*v++;
        j.orient.w = md5quatw(j.orient.x, j.orient.y, j.orient.z);
    }
    dualquaternion l = animframepose(skel, i, h.parent, dualquaternion(j.orient, j.pos), md5::adjustments);
    l.alignhemisphere(skel->frameposes[i]);
    skel->frameposes[(section->frame + frame) * skel->numbones + i] = l;
}

// Appends the frames of the new animation to the skeleton's table, the old
// frames first and the new ones in the bind pose until a frame block sets
// them.
bool addframes(animreader &r, const char *filename)
{
    skeleton *s = r.skel;
    if((int64_t(s->numframes) + r.numframes) * s->numbones > MD5MAXPOSES) return false;
    r.section = &addanimframes(s, filename, r.numframes);
    return true;
}

// Reads the values of one frame block and poses it; false when the frame
// lies outside the animation or the hierarchy cannot pose it.
bool readframe(animreader &r, stream *f, char *line, int frame)
{
    bool pose = r.section != nullptr;
    if(pose && (frame < 0 || frame >= r.numframes || !r.hierarchyvalid())) return false;
    if(pose && !r.framesread)
    {
        r.basevalues();
        r.framesread = true;
    }
    int pos = 0;
    while(f->readline(line, LINESIZE) && line[0] != '}')
    {
        char *c = line;
        while(pos < r.numvalues)
        {
            char *end;
            double v = strtod(c, &end);
            if(end == c) break;
            // Values before the base frame only move on the reading.
            if(pose) r.values[pos] = float(v);
            pos++;
            c = end;
        }
    }
    if(!pose) return true;
    for(int i = 0; i < r.skel->numbones; i++) r.posejoint(i, frame);
    return true;
}

// Skips the lines of a section up to its closing line.
void skipsection(stream *f, char *line)
{
    while(f->readline(line, LINESIZE) && line[0] != '}') {}
}
}

animsection *readmd5anim(md5::md5meshgroup *g, stream *f, const char *filename)
{
    animreader r{ g, g->skel, f->length() };
    skeleton *s = r.skel;
    char line[LINESIZE];
    bool ok = true;
    while(ok && f->readline(line, LINESIZE))
    {
        int n;
        if(sscanf(line, " MD5Version %d", &n) == 1) ok = n == 10;
        else if(sscanf(line, " numJoints %d", &n) == 1) ok = n == s->numbones;
        else if(sscanf(line, " numFrames %d", &n) == 1)
        {
            // Once the frames are in the table their count stays.
            ok = n > 0 && r.fits(n) && (!r.section || n == r.numframes);
            r.numframes = n;
        }
        else if(sscanf(line, " frameRate %d", &n) == 1) {}
        else if(sscanf(line, " numAnimatedComponents %d", &n) == 1)
        {
            // A count the file cannot hold is refused before any value is made.
            ok = r.fits(n) && (!r.framesread || n == r.numvalues);
            if(!ok) break;
            r.numvalues = std::max(n, 0);
            r.values.setsize(0);
            r.values.pad(r.numvalues);
        }
        else if(strstr(line, "bounds {")) skipsection(f, line);
        else if(strstr(line, "hierarchy {"))
        {
            while(f->readline(line, LINESIZE) && line[0] != '}')
            {
                hierarchyentry h;
                if(sscanf(line, " %100s %d %d %d", h.name, &h.parent, &h.flags, &h.start) == 4) r.hierarchy.add(h);
            }
        }
        else if(strstr(line, "baseframe {"))
        {
            while(f->readline(line, LINESIZE) && line[0] != '}')
            {
                basejoint j;
                if(sscanf(line, " ( %f %f %f ) ( %f %f %f )", &j.pos.x, &j.pos.y, &j.pos.z, &j.orient.x, &j.orient.y,
                          &j.orient.z) != 6)
                    continue;
                j.pos.y = -j.pos.y;
                j.orient.x = -j.orient.x;
                j.orient.z = -j.orient.z;
                j.orient.w = md5quatw(j.orient.x, j.orient.y, j.orient.z);
                r.baseframe.add(j);
            }
            // A second base frame would start a second animation.
            ok = r.baseframe.count == s->numbones && !r.section && r.numframes > 0 && addframes(r, filename);
        }
        else if(sscanf(line, " frame %d", &n) == 1) ok = readframe(r, f, line, n);
    }
    // Frames nobody posed keep the bind pose; a hierarchy that could not
    // pose them refuses the file all the same.
    if(ok && r.section && !r.hierarchyvalid()) ok = false;
    return ok ? r.section : nullptr;
}

animsection *readmd5anim(md5::md5meshgroup *g, const char *filename)
{
    if(animsection *a = findanimsection(g->skel, filename)) return a;
    stream *f = openstream(filename, "r");
    if(!f) return nullptr;
    animsection *a = readmd5anim(g, f, filename);
    delete f;
    return a;
}

animsection *md5::md5meshgroup::readanims(const char *filename) { return readmd5anim(this, filename); }
