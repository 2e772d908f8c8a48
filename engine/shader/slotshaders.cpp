// Slot shaders: the shader a slot draws with (chosen by setshader before its
// diffuse texture line) and the parameter values of slots and variants,
// linked to the positions of the drawn shader's defaults.
#include "engine/shader/shader.h"
#include "engine/gl/gl.h"
#include "engine/script/script.h"

shaderdef *slotshader = nullptr;

static void setshadercmd(const char *name)
{
    pendingparams.setsize(0);
    shaderdef *s = claimshader(name);
    if(s) slotshader = s;
    else if(renderpath != RENDER_FIXED) consoleprint(CON_ERROR, "no such shader: %s", name);
}
SCRIPTCOMMAND("setshader", "s", setshadercmd);

void setslotshader(slot &s)
{
    if(!slotshader)
    {
        s.shader = stdworldshader;
        return;
    }
    s.shader = slotshader;
    for(const slotparam &p : pendingparams) s.params.add(p);
}

void resetslotshader()
{
    slotshader = nullptr;
    pendingparams.setsize(0);
}

// The position of the default matching p in the detail shader when its
// value differs (so it must be sent), else -1.
static void linkparam(slotparam &p, const shaderdef &detail)
{
    p.location = -1;
    for(int i = 0; i < detail.defaults.length(); i++)
    {
        const shaderparam &d = detail.defaults[i];
        if(p.name ? d.name != p.name : (d.type != p.type || d.index != p.index)) continue;
        if(memcmp(d.values, p.values, sizeof(p.values))) p.location = i;
        return;
    }
}

void linkslotparams(slot &s, bool force)
{
    if(!s.shader) return;
    if(force && !s.shader->detail) resolvedetailshader(s.shader, true, true);
    if(const shaderdef *detail = s.shader->detail) for(slotparam &p : s.params) linkparam(p, *detail);
    else if(force) for(slotparam &p : s.params) p.location = -1;
}

static bool paramnamed(const char *pname, int ptype, int pindex, const char *name, int type, int index)
{
    // A named request matches by name only: unnamed parameters of the same
    // kind would otherwise answer for any name.
    if(name) return pname && !strcmp(pname, name);
    return !pname && ptype == type && pindex == index;
}

const float *findslotparam(const slot &s, const char *name, int type, int index)
{
    for(const slotparam &p : s.params)
        if(paramnamed(p.name, p.type, p.index, name, type, index)) return p.values;
    if(s.shader && s.shader->detail)
        for(const shaderparam &p : s.shader->detail->defaults)
            if(paramnamed(p.name, p.type, p.index, name, type, index)) return p.values;
    return nullptr;
}

const float *findvslotparam(const vslot &vs, const char *name, int type, int index)
{
    for(const slotparam &p : vs.params)
        if(paramnamed(p.name, p.type, p.index, name, type, index)) return p.values;
    return vs.slot ? findslotparam(*vs.slot, name, type, index) : nullptr;
}

static void clampedcolor(vec3 &dst, const float *v)
{
    if(v) dst = vec3(clampvalue(v[0], 0.0f, 1.0f), clampvalue(v[1], 0.0f, 1.0f), clampvalue(v[2], 0.0f, 1.0f));
}

void linkvslotparams(vslot &vs, bool force)
{
    slot *s = vs.slot;
    if(!s || !s->shader) return;
    const shaderdef *detail = s->shader->detail;
    if(!detail)
    {
        if(force) for(slotparam &p : vs.params) p.location = -1;
        return;
    }
    for(slotparam &p : vs.params) linkparam(p, *detail);
    if(s->texmask & (1 << TEX_GLOW))
    {
        clampedcolor(vs.glowcolor, findvslotparam(vs, "glowcolor", SHPARAM_LOOKUP, -1));
        clampedcolor(vs.pulseglowcolor, findvslotparam(vs, "pulseglowcolor", SHPARAM_LOOKUP, -1));
        if(const float *v = findvslotparam(vs, "pulseglowspeed", SHPARAM_LOOKUP, -1)) vs.pulseglowspeed = v[0] / 1000.0f;
    }
    if(detail->type & SHADER_ENVMAP) clampedcolor(vs.envscale, findvslotparam(vs, "envscale", SHPARAM_LOOKUP, -1));
}

void relinkslotshaders()
{
    for(slot *s : slots) if(s->loaded) linkslotparams(*s, true);
    for(vslot *vs : vslots) if(vs->linked) linkvslotparams(*vs, true);
    for(materialslot &m : materialslots)
    {
        if(!m.loaded) continue;
        linkslotparams(m, true);
        linkvslotparams(m.base, true);
    }
}
