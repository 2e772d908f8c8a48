// Quads, tapes and trails: particles in a fixed array, four vertices each,
// rebuilt at most once per game millisecond and drawn with one array draw.
#include "engine/effects/particlesimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "foundation/random.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Keeps particles and vertices in parallel arrays, where slot j owns vertices 4j to 4j+3. Spawning
// only fills a record and marks it PF_UNBUILT; the next step writes its vertices through
// buildslot, and draw hands the array to GL. A negative fade marks a dead slot, which stays in
// place until a later step fills the hole. Whatever changes the particles resets lastbuild to -1,
// or a step in the same millisecond would be skipped.
static_assert(sizeof(quadvertex) == 24, "quadvertex is handed to GL with a stride of 24 bytes");

// The corners of a quad turned by i x 11.25 degrees counter-clockwise.
static vec3 rotations[32][4];

static bool buildrotations()
{
    const float corners[4][2] = { { -1, 1 }, { 1, 1 }, { 1, -1 }, { -1, -1 } };
    for(int i = 0; i < 32; i++)
    {
        // Entry 8 is a quarter turn: the corner (-1, 1) moves to (-1, -1). Corners lie at distance
        // 1 along each axis, so a particle's size is half its width.
        float a = i * 2 * PI / 32, c = cosf(a), s = sinf(a);
        for(int k = 0; k < 4; k++)
        {
            float x = corners[k][0], y = corners[k][1];
            rotations[i][k] = vec3(x * c - y * s, x * s + y * c, 0);
        }
    }
    return true;
}
[[maybe_unused]] static bool rotationsbuilt = buildrotations();

// Turns the type's bits into the flag bits that spawn may fill at random. Zero means no random
// number is drawn for the flags.
static int randommaskof(int type)
{
    int mask = 0;
    if(type & PT_HFLIP) mask |= PF_HFLIP;
    if(type & PT_VFLIP) mask |= PF_VFLIP;
    if(type & PT_ROTATE) mask |= PF_ROTATION;
    if(type & PT_QUARTERS) mask |= PF_QUARTER;
    return mask;
}

template<int K>
varenderer<K>::varenderer(const char *texturename, int clamp, int type, int landdecal)
    : partrenderer(texturename, clamp, type, landdecal), randommask(randommaskof(type))
{
}

template<int K> varenderer<K>::~varenderer()
{
    delete[] verts;
    delete[] parts;
}

// Drops all live particles. A count of zero or less leaves both arrays null, and spawn then hands
// out its scratch record.
template<int K> void varenderer<K>::allocate(int n)
{
    delete[] verts;
    delete[] parts;
    capacity = std::max(n, 0);
    parts = capacity ? new particle[capacity] : nullptr;
    verts = capacity ? new quadvertex[4 * capacity] : nullptr;
    count = 0;
    lastbuild = -1;
}

template<int K> void varenderer<K>::clearall()
{
    count = 0;
    lastbuild = -1;
}

template<int K> void varenderer<K>::droptracked(const physbody *owner)
{
    if(!(type & PT_TRACK)) return;
    // Only marks the slots as dead, leaving count and the order of the array to the next step.
    for(int i = 0; i < count; i++)
        if(!owner || parts[i].owner == owner) parts[i].fade = -1;
    lastbuild = -1;
}

template<int K>
particle *varenderer<K>::spawn(const vec3 &o, const vec3 &d, int fade, int colour, float size, int gravity)
{
    // Before the renderer is sized there is nowhere to keep a particle: the
    // caller fills a record that is never drawn.
    static particle scratch;
    if(capacity <= 0) return &scratch;
    // A full array gives up a randomly chosen slot, so a new particle always finds a place at the
    // cost of a live one.
    particle *p = count < capacity ? &parts[count++] : &parts[(nextrandom() & 0xFFFFFF) % uint32_t(capacity)];
    p->origin = o;
    p->dir = d;
    p->gravity = gravity;
    p->fade = fade;
    p->size = size;
    p->birth = gamemillis + emissionoffset;
    p->colour[0] = uchar(colour >> 16);
    p->colour[1] = uchar(colour >> 8);
    p->colour[2] = uchar(colour);
    p->owner = nullptr;
    p->flags = randommask ? int(PF_UNBUILT | (nextrandom() & randommask & 0x7F)) : int(PF_UNBUILT);
    lastbuild = -1;
    return p;
}

// Writes the four vertices of one slot. Texture coordinates, and colour unless modulating, are
// written only when isnew is set, while position and fading are redone every time.
template<int K> void varenderer<K>::buildslot(int j, bool isnew)
{
    particle &pt = parts[j];
    quadvertex *vs = &verts[4 * j];
    vec3 p = pt.origin, v = pt.dir;
    if(type & PT_TRACK && pt.owner) followmuzzle(pt.owner, p, v);

    int elapsed = 1, alpha = 255;
    bool landed = false;
    // A one-frame particle is marked dead now but still gets its vertices at full strength, so it
    // shows until the next build removes it.
    if(pt.fade <= 5) pt.fade = -1;
    else
    {
        elapsed = gamemillis - pt.birth;
        if(pt.gravity)
        {
            int t = std::min(elapsed, pt.fade);
            p += v * (t / 5000.0f);
            p.z -= float(t) * float(t) / (float(pt.gravity) * 10000.0f);
            elapsed = t;
        }
    }
    if(landdecal && pt.landheight > p.z && !particlestaysup(landdecal, type, pt, p))
    {
        pt.fade = -1;
        // The slot is still drawn until the next build, so zero alpha hides it.
        alpha = 0;
        landed = true;
    }
    if(!landed && pt.fade > 5)
    {
        // Tapes fade evenly, while the others stay at full strength for about three quarters of
        // their life. With a fade of 1000 at 800 ms, blend is 51: a tape gets alpha 51 and a quad
        // 204.
        int blend = std::max(0, 255 - int((int64_t(gamemillis - pt.birth) * 256) / pt.fade));
        // A birth ahead of the clock (emitters running ahead) draws at full strength.
        alpha = std::min(255, K == PT_TAPE ? blend : 4 * blend);
        if(blend <= 1) pt.fade = -1;
    }

    if(isnew)
    {
        pt.flags &= ~PF_UNBUILT;
        float u1 = 0, u2 = 1, v1 = 0, v2 = 1;
        if(type & PT_QUARTERS)
        {
            u1 = pt.flags & 0x20 ? 0.5f : 0;
            v1 = pt.flags & 0x40 ? 0.5f : 0;
            u2 = u1 + 0.5f;
            v2 = v1 + 0.5f;
            if(pt.flags & PF_HFLIP) std::swap(u1, u2);
            if(pt.flags & PF_VFLIP) std::swap(v1, v2);
        }
        else if(type & PT_ICON)
        {
            // Flags of 6 mean column 2 and row 1, so u runs from 0.5 to 0.75 and v from 0.25 to
            // 0.5.
            u1 = 0.25f * (pt.flags & 3);
            v1 = 0.25f * ((pt.flags >> 2) & 3);
            u2 = u1 + 0.25f;
            v2 = v1 + 0.25f;
        }
        vs[0].u = u1; vs[0].v = v1;
        vs[1].u = u2; vs[1].v = v1;
        vs[2].u = u2; vs[2].v = v2;
        vs[3].u = u1; vs[3].v = v2;
    }
    if(type & PT_MODULATE)
    {
        // The modulating blend function ignores alpha, so fading has to darken the colour itself:
        // 200 at alpha 128 becomes 100. This is why the colour is rewritten on every build.
        uchar c[4] = { uchar((pt.colour[0] * alpha) >> 8), uchar((pt.colour[1] * alpha) >> 8),
                       uchar((pt.colour[2] * alpha) >> 8), 255 };
        for(int k = 0; k < 4; k++) memcpy(vs[k].colour, c, 4);
    }
    else if(isnew)
    {
        uchar c[4] = { pt.colour[0], pt.colour[1], pt.colour[2], uchar(alpha) };
        for(int k = 0; k < 4; k++) memcpy(vs[k].colour, c, 4);
    }
    else
        for(int k = 0; k < 4; k++) vs[k].colour[3] = uchar(alpha);

    float s = pt.size;
    if(K == PT_PART)
    {
        if(type & PT_ROTATE)
        {
            // The turn is read from bits 2 to 6, and its upper two bits are also the quarter bits.
            // On types with both, quarter and range of turn go together.
            const vec3 *c = rotations[(pt.flags >> 2) & 31];
            for(int k = 0; k < 4; k++) vs[k].pos = p + (viewright * c[k].x + viewup * c[k].y) * s;
        }
        else
        {
            vs[0].pos = p + (viewup - viewright) * s;
            vs[1].pos = p + (viewup + viewright) * s;
            vs[2].pos = p + (viewright - viewup) * s;
            vs[3].pos = p - (viewup + viewright) * s;
        }
        return;
    }
    vec3 e = v;
    if(K == PT_TRAIL)
    {
        vec3 tail = v;
        // This is the current speed, in dir's units. Dividing by -75 puts the tail behind the
        // particle by about 67 ms of travel at that speed.
        if(pt.gravity) tail.z -= float(elapsed) / pt.gravity;
        e = p + tail / -75.0f;
    }
    // At right angles to both the ribbon and the line of sight, so the ribbon turns about its own
    // axis to face the camera and is twice the size wide.
    vec3 side = (e - particlecamera()).cross(e - p).normalized() * s;
    vs[0].pos = e - side;
    vs[1].pos = p - side;
    vs[2].pos = p + side;
    vs[3].pos = e + side;
}

template<int K> void varenderer<K>::step()
{
    if(lastbuild == gamemillis) return;
    lastbuild = gamemillis;
    for(int j = 0; j < count; j++)
    {
        bool isnew = (parts[j].flags & PF_UNBUILT) != 0;
        if(parts[j].fade < 0)
        {
            // The last live slot fills the hole.
            do
            {
                --count;
                if(j >= count) return;
            } while(parts[count].fade < 0);
            parts[j] = parts[count];
            // The vertices at j belonged to the dead particle, so texture coordinates and colour
            // must be rewritten too.
            isnew = true;
        }
        buildslot(j, isnew);
    }
}

template<int K> void varenderer<K>::draw()
{
    if(!count) return;
    bindparticletexture(clamp);
    // Relies on the caller having enabled the three client arrays. The pointers go into the array
    // itself, so it must not be reallocated before the draw call.
    glVertexPointer(3, GL_FLOAT, sizeof(quadvertex), &verts->pos);
    glTexCoordPointer(2, GL_FLOAT, sizeof(quadvertex), &verts->u);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(quadvertex), verts->colour);
    glDrawArrays(GL_QUADS, 0, 4 * count);
}

// The gravity part shared by the three kinds: the end of the fall, and the
// top of a particle thrown up against its gravity.
static void growbygravity(emitterbox &box, const vec3 &o, const vec3 &d, int fade, float r, int gravity)
{
    if(!gravity) return;
    vec3 end = o + d * (fade / 5000.0f);
    end.z -= float(fade) * float(fade) / (float(gravity) * 10000.0f);
    box.addsphere(end, r);
    // The time in milliseconds at which an upward throw peaks: gravity 20 and d.z 50 give 1000.
    // With a fade of 800 the particle ends while still rising, so the end point already covers it.
    float g = gravity * d.z;
    if(g > 0 && fade > g)
    {
        float h = o.z + d.z * 1.5f * g / 5000.0f;
        box.bbmin.z = std::min(box.bbmin.z, h - r);
        box.bbmax.z = std::max(box.bbmax.z, h + r);
    }
}

template<int K>
void varenderer<K>::growemitterbox(emitterbox &box, const vec3 &o, const vec3 &d, int fade, float size, int gravity)
{
    // Half the diagonal of the quad, which covers it at any turn.
    float r = size * 1.4142137f;
    box.addsphere(o, r);
    // For a tape, dir is the position of the other end, not a speed.
    if(K == PT_TAPE) box.addsphere(d, r);
    else if(K == PT_TRAIL)
    {
        vec3 tail = d;
        if(gravity) tail.z -= float(fade) / gravity;
        box.addsphere(o + tail / -75.0f, r);
    }
    growbygravity(box, o, d, fade, r, gravity);
    box.maxfade = std::max(box.maxfade, fade);
}

// The member definitions are in this source file, so a kind must be instantiated here before other
// files can link to it.
template struct varenderer<PT_PART>;
template struct varenderer<PT_TAPE>;
template struct varenderer<PT_TRAIL>;
