// What every particle renderer shares, and the list renderers: particles
// kept in linked nodes from one shared free list, moved, faded and landed as
// they are drawn.
#include "engine/gl/gl.h"
#include "engine/effects/particlesimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"

#include <algorithm>

// Moves list nodes from the free list to a renderer's own list in spawn, and back again when they
// are cleared, dropped or finished. There is no separate step for them: draw works out each
// position from birth time and starting values, so nothing accumulates between frames. Landing is
// shared with the quad renderers through particlestaysup, which keeps its progress in the
// particle's landheight.
bool stepallowed = true;
// Added to the birth time of new particles. With 17 here a particle is born 17 ms ahead of the
// clock and has a negative age until then.
int emissionoffset = 0;

static shaderdef *partshader = nullptr, *partnotexshader = nullptr;

shaderdef *particleshader()
{
    if(!partshader) partshader = findshader("particle");
    return partshader;
}

shaderdef *particlenotextureshader()
{
    if(!partnotexshader) partnotexshader = findshader("particlenotexture");
    return partnotexshader;
}

vec3 particlecamera() { return viewcamera ? viewcamera->position : vec3(0, 0, 0); }

// Loads the texture on first use and tries again on later calls if that failed. On false nothing
// is bound, so the previous texture stays current.
bool partrenderer::bindparticletexture(int clampmode)
{
    if(!texturename) return false;
    if(!texture) texture = texturebyname(texturename, clampmode, true, true);
    if(!texture) return false;
    glBindTexture(GL_TEXTURE_2D, texture->id);
    return true;
}

// Returns true while the particle is still in the air. landheight saves ray casts, since callers
// ask only once the particle is below it. From landheight 100 at z 99, a hit 5 down puts the
// ground at 95 and landheight at 96. No ray is cast again until z drops under 96, and then the
// particle lands.
bool particlestaysup(int landdecal, int type, particle &p, const vec3 &pos)
{
    if(landdecal < 0) return false;
    vec3 floornormal;
    float dist = castraydown(vec3(pos.x, pos.y, p.landheight), floornormal, RAY_GLASS, 8);
    float ground = dist < 0 ? pos.z - 8 : p.landheight - dist;
    if(pos.z >= ground + 1)
    {
        p.landheight = ground + 1;
        return true;
    }
    vec3 normal = (p.origin - pos).normalized();
    // Bits 5 and 6 hold the texture quarter, so the decal gets the same quarter number as the
    // particle.
    int info = type & PT_QUARTERS ? (p.flags >> 5) & 3 : 0;
    placedecal(landdecal, vec3(pos.x, pos.y, ground), normal, 2 * p.size, p.colour[0], p.colour[1], p.colour[2], info);
    return false;
}

// --- The shared free list ----------------------------------------------------------

static listparticle *freenodes = nullptr;
static growarray<listparticle *> listblocks;
static uint32_t nodetags = 0;

int particleblocks() { return listblocks.length(); }

static listparticle *newnode()
{
    if(!freenodes)
    {
        // Nodes of one block can end up in different renderers' lists, so blocks are kept for
        // reuse and not deleted one by one.
        listparticle *block = new listparticle[PARTICLEBLOCK];
        listblocks.add(block);
        for(int i = 0; i < PARTICLEBLOCK - 1; i++) block[i].next = &block[i + 1];
        block[PARTICLEBLOCK - 1].next = freenodes;
        freenodes = block;
    }
    listparticle *p = freenodes;
    freenodes = p->next;
    return p;
}

static void freenode(listparticle *p)
{
    p->next = freenodes;
    freenodes = p;
}

listrenderer::~listrenderer()
{
    // The renderers of the table live for the whole run; one made for a
    // while gives its nodes back.
    clearall();
}

void listrenderer::clearall()
{
    if(!head) return;
    listparticle *last = nullptr;
    for(listparticle *p = head; p; p = p->next)
    {
        releaseparticle(p);
        last = p;
    }
    // The walk above also found the tail, so the whole list joins the free list in one splice.
    last->next = freenodes;
    freenodes = head;
    head = nullptr;
}

void listrenderer::droptracked(const physbody *owner)
{
    if(!(type & PT_TRACK)) return;
    // Walking by the address of the link removes the head like any other node. After a removal the
    // link stays put, as it already points to the next candidate.
    for(listparticle **link = &head; *link;)
    {
        listparticle *p = *link;
        if(!owner || p->owner == owner)
        {
            *link = p->next;
            freenode(p);
        }
        else link = &p->next;
    }
}

particle *listrenderer::spawn(const vec3 &o, const vec3 &d, int fade, int colour, float size, int gravity)
{
    listparticle *p = newnode();
    p->next = head;
    head = p;
    p->origin = o;
    p->dir = d;
    p->gravity = gravity;
    p->fade = fade;
    p->birth = gamemillis + emissionoffset;
    p->colour[0] = uchar(colour >> 16);
    p->colour[1] = uchar(colour >> 8);
    p->colour[2] = uchar(colour);
    p->size = size;
    p->owner = nullptr;
    p->flags = 0;
    p->tag = nodetags++;
    return p;
}

int listrenderer::particlecount()
{
    int n = 0;
    for(listparticle *p = head; p; p = p->next) n++;
    return n;
}

void listrenderer::draw()
{
    begindraw();
    bindparticletexture(clamp);
    for(listparticle **link = &head; *link;)
    {
        listparticle *p = *link;
        vec3 o = p->origin, d = p->dir;
        if(type & PT_TRACK && p->owner) followmuzzle(p->owner, o, d);
        int blend = 255, elapsed = 1;
        bool keep = true;
        // A fade of 5 or less marks a one-frame particle, which neither moves nor fades.
        if(p->fade > 5)
        {
            elapsed = gamemillis - p->birth;
            int moved = elapsed;
            if(p->gravity)
            {
                // Time stops at the fade. With gravity 2 and an upward dir of 100, 1000 ms gives a
                // rise of 20 and a fall of 50, so smaller gravity values fall faster.
                int t = std::min(elapsed, p->fade);
                o += d * (t / 5000.0f);
                o.z -= float(t) * float(t) / (float(p->gravity) * 10000.0f);
                moved = t;
            }
            if(landdecal && p->landheight > o.z && stepallowed) keep = particlestaysup(landdecal, type, *p, o);
            // A birth ahead of the clock (emitters running ahead) draws at full strength.
            blend = std::min(255, std::max(0, 255 - int((int64_t(elapsed) * 256) / p->fade)));
            // With a fade of 1000, blend is 127 at 500 ms and reaches 0 at 997 ms, slightly before
            // the full time.
            if(blend <= 0) keep = false;
            elapsed = moved;
        }
        if(keep)
        {
            drawparticle(p, o, d, blend, elapsed, p->colour);
            if(p->fade <= 5 && stepallowed) keep = false;
        }
        if(keep) link = &p->next;
        else
        {
            *link = p->next;
            // The node was unlinked first because freenode overwrites its next pointer.
            releaseparticle(p);
            freenode(p);
        }
    }
    enddraw();
}
