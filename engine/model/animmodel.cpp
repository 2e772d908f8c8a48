// The animated-model classes: what a model, its parts, mesh groups and
// meshes own and free, and the operations that set one skin property on
// every skin of the model.
#include "engine/model/animmodel.h"
#include "engine/model/animmodelimpl.h"
#include "engine/gl/gl.h"
#include "engine/shader/shader.h"

animmodel::animmodel(const char *name) : loadname(dupstring(name)) {}

// Parts go with the model, but their mesh groups stay, since other models may share them.
animmodel::~animmodel()
{
    free(loadname);
    while(parts.count) delete parts.pop();
}

animmodel::mesh::~mesh() { free(name); }

animmodel::meshgroup::~meshgroup()
{
    free(name);
    while(meshes.count) delete meshes.pop();
    // Deleting one group takes the whole chain behind it, so a group to be removed alone needs its
    // next set to null first.
    delete next;
}

animmodel::part::~part()
{
    // Entries never asked for are still null, which delete[] accepts.
    for(growarray<animspec> *lists : anims) delete[] lists;
}

void animmodel::part::cleanup()
{
    if(meshes) meshes->cleanup();
}

void animmodel::part::fallbackanim(animchoice &c, int anim, uint varseed, physbody *d)
{
    // A still pose: frame 0 alone, whatever the animation, seed or body.
    c.frame = 0;
    c.range = 1;
}

growarray<animspec> &animmodel::part::animlist(int animpart, int num)
{
    // The whole table of NUMANIMS lists is made at once and never moved, so a returned reference
    // holds for the part's life. Neither index is checked.
    if(!anims[animpart]) anims[animpart] = new growarray<animspec>[NUMANIMS];
    return anims[animpart][num];
}

skin::skin(animmodel::part *owner) : owner(owner), tex(notexture), masks(notexture) {}

// Runs f on every skin of every part, after giving a model without parts its
// default ones.
template<class F> static void eachskin(animmodel *m, F f)
{
    // The result is ignored: if there are still no parts, the loop below does nothing.
    if(!m->parts.count) m->adddefaultparts();
    for(animmodel::part *p : m->parts)
        for(skin &s : p->skins) f(s);
}

void animmodel::applyshader(shaderdef *shader)
{
    eachskin(this, [&](skin &s) { s.shader = shader; });
}

void animmodel::applyenvmap(float envmapmin, float envmapmax, gltexture *envmap)
{
    eachskin(this, [&](skin &s) {
        // A zero maximum leaves both limits alone: with 0.2, 0 and a texture, only the texture
        // changes. A null texture keeps the old one.
        if(envmapmax)
        {
            s.envmapmin = envmapmin;
            s.envmapmax = envmapmax;
        }
        if(envmap) s.envmap = envmap;
    });
}

void animmodel::applyspec(float spec)
{
    eachskin(this, [&](skin &s) { s.spec = spec; });
}

void animmodel::applyambient(float ambient)
{
    eachskin(this, [&](skin &s) { s.ambient = ambient; });
}

void animmodel::applyglow(float glow, float glowdelta, float glowpulse)
{
    eachskin(this, [&](skin &s) {
        s.glow = glow;
        s.glowdelta = glowdelta;
        s.glowpulse = glowpulse;
    });
}

void animmodel::applyglare(float specglare, float glowglare)
{
    eachskin(this, [&](skin &s) {
        s.specglare = specglare;
        s.glowglare = glowglare;
    });
}

void animmodel::applyalphatest(float alphatest)
{
    eachskin(this, [&](skin &s) { s.alphatest = alphatest; });
}

void animmodel::applyalphablend(bool alphablend)
{
    eachskin(this, [&](skin &s) { s.alphablend = alphablend; });
}

void animmodel::applyfullbright(float fullbright)
{
    eachskin(this, [&](skin &s) { s.fullbright = fullbright; });
}

void animmodel::applycullface(bool cullface)
{
    eachskin(this, [&](skin &s) { s.cullface = cullface; });
}

bool animmodel::usesenvmap() const
{
    // The fixed pipeline needs at least three texture units for this.
    if(!glcaps.cubemaps || !envmapmodels || (renderpath == RENDER_FIXED && maxtmus < 3)) return false;
    for(const part *p : parts)
        for(const skin &s : p->skins)
            if(s.envmapmax > 0) return true;
    return false;
}

void animmodel::warmmeshes()
{
    // A group used by two parts is called once for each, with that part as argument.
    for(part *p : parts)
        if(p->meshes) p->meshes->makebuffers(p);
}

void animmodel::cleanup()
{
    for(part *p : parts) p->cleanup();
    // Light setup counts as not done after a cleanup, even for a model without parts.
    modelstate.lightsetup = false;
}
