// Shader parameters: the global vertex and pixel slots that drawing code
// writes, the pending parameters of the next definition, interned names, the
// uniform mirrors of GLSL shaders, and binding with only changed values sent.
#include "engine/shader/shaderimpl.h"
#include "engine/script/script.h"

// Keeps the parameter values that drawing code sets apart from the GL calls that deliver them.
// Writes go into two slot tables and are stamped with a rising version; flushshaderparams later
// compares them with what was sent and passes on the differences. ARB programs share one set of
// environment parameters, so a single dirty flag serves them all, while each GLSL program holds
// its own uniforms and needs its own cached copies. A shader has to be bound before it is flushed,
// because uniform calls act on the program in use. Script commands separately gather pending
// parameters, which become a new definition's defaults.
globalparam vertexparams[NUMGLOBALPARAMS], pixelparams[NUMGLOBALPARAMS];
// The last version handed out. shadowedslot compares versions to find which of two slots with the
// same name was written later.
int paramversion = 0;
// True while some slot may hold a value the ARB environment has not received. Only the ARB branch
// of flushshaderparams clears it.
bool paramsdirty = false;
growarray<slotparam> pendingparams;
static int uniformversion = 0;
// Interned names are never freed, so the pointers can be kept anywhere and compared by address.
static chaintable<const char *, char *> &paramnames = *new chaintable<const char *, char *>(256);

static void unsetslot(globalparam &p)
{
    p.state = GLOBAL_UNSET;
    // All bits set is a NaN pattern in each float. It equals the initial cached bytes of a mirror,
    // so a slot that was never written is not sent.
    memset(p.values, 0xFF, sizeof(p.values));
}

static bool initglobalslots()
{
    for(int i = 0; i < NUMGLOBALPARAMS; i++)
    {
        for(globalparam *table : { vertexparams, pixelparams })
        {
            table[i].name = nullptr;
            table[i].direct = 0;
            table[i].version = 0;
            unsetslot(table[i]);
        }
    }
    return true;
}
// Exists only so that the initialiser runs during static initialisation.
static bool globalslotsready = initglobalslots();

// Changes only the state; names, values and versions stay. The next write to a slot then counts as
// a change even if the value is the same.
void resetglobalslots()
{
    for(int i = 0; i < NUMGLOBALPARAMS; i++)
    {
        vertexparams[i].state = GLOBAL_UNSET;
        pixelparams[i].state = GLOBAL_UNSET;
    }
}

const char *internparamname(const char *name)
{
    if(char **stored = paramnames.find(name)) return *stored;
    char *copy = dupstring(name);
    paramnames.access(copy, copy);
    return copy;
}

// The counter wrapped: the slots keep their order of age, numbered 1..48.
static void renumberglobalparams()
{
    globalparam *all[2 * NUMGLOBALPARAMS];
    for(int i = 0; i < NUMGLOBALPARAMS; i++)
    {
        all[i] = &vertexparams[i];
        all[NUMGLOBALPARAMS + i] = &pixelparams[i];
    }
    sortrange(all, all + 2 * NUMGLOBALPARAMS, [](globalparam *a, globalparam *b) { return a->version < b->version; });
    for(int i = 0; i < 2 * NUMGLOBALPARAMS; i++) all[i]->version = i + 1;
    paramversion = 2 * NUMGLOBALPARAMS;
}

// Stamps the slot as the most recently written one. The index is not checked, so it must be below
// NUMGLOBALPARAMS, and the slot keeps the caller's name pointer, which therefore has to outlive
// it.
static globalparam &slotfor(const char *name, int kind, int index)
{
    globalparam &p = (kind == SHPARAM_VERTEX ? vertexparams : pixelparams)[index];
    p.name = name;
    if(paramversion == -1)
    {
        renumberglobalparams();
        p.version = paramversion;
    }
    else p.version = ++paramversion;
    return p;
}

static void markset(globalparam &p)
{
    // A write through the table takes the slot back from direct use, so that flushshaderparams
    // handles it again.
    p.direct = 0;
    if(p.state == GLOBAL_CHANGED) paramsdirty = true;
}

// An equal value leaves the state alone, so a slot already sent is not sent twice, but its version
// still rises and it can begin to hide another slot of the same name.
void setglobalparam(const char *name, int kind, int index, float x, float y, float z, float w)
{
    globalparam &p = slotfor(name, kind, index);
    // != is true for a NaN, so a NaN is always stored and sent.
    if(p.state == GLOBAL_UNSET || p.values[0] != x || p.values[1] != y || p.values[2] != z || p.values[3] != w)
    {
        p.values[0] = x;
        p.values[1] = y;
        p.values[2] = z;
        p.values[3] = w;
        p.state = GLOBAL_CHANGED;
    }
    markset(p);
}

bool setglobalparamv(const char *name, int kind, int index, const float *v)
{
    globalparam &p = slotfor(name, kind, index);
    // Compares bits, unlike setglobalparam: 0.0 and -0.0 count as different here, and a NaN with
    // the same bits counts as equal. v must point to four floats.
    if(p.state == GLOBAL_UNSET || memcmp(p.values, v, sizeof(p.values)))
    {
        memcpy(p.values, v, sizeof(p.values));
        p.state = GLOBAL_CHANGED;
    }
    markset(p);
    // Tells whether anything is waiting to be sent, not whether this slot changed.
    return paramsdirty;
}

void resetglobalparams(int kind, int first, int count)
{
    globalparam *table = kind == SHPARAM_VERTEX ? vertexparams : pixelparams;
    // The range is cut to the table: first -2 with count 5 resets slots 0 to 2.
    int last = first + count < NUMGLOBALPARAMS ? first + count : NUMGLOBALPARAMS;
    for(int i = first < 0 ? 0 : first; i < last; i++) table[i].state = GLOBAL_UNSET;
}

// Adds a pending parameter or overwrites the values of a matching one. Returns null, after a
// console message, when a vertex or pixel index is out of range; other kinds are not checked and
// pass -1.
slotparam *addpendingparam(const char *name, int kind, int index, float x, float y, float z, float w)
{
    if((kind == SHPARAM_VERTEX || kind == SHPARAM_PIXEL) && (index < 0 || index >= MAXSHADERPARAMS))
    {
        consoleprint(CON_ERROR, "shader param index must be 0..%d\n", MAXSHADERPARAMS - 1);
        return nullptr;
    }
    if(name) name = internparamname(name);
    slotparam *p = nullptr;
    for(slotparam &e : pendingparams)
    {
        if(e.type != kind) continue;
        // Named entries match by interned pointer and unnamed ones by index. Setting "a" at index
        // 2 and then "a" at index 5 updates one entry, whose index stays 2.
        if(name ? e.name == name : (!e.name && e.index == index)) { p = &e; break; }
    }
    if(!p)
    {
        p = &pendingparams.add();
        p->name = name;
        p->type = kind;
        p->index = index;
        p->location = -1;
    }
    p->values[0] = x;
    p->values[1] = y;
    p->values[2] = z;
    p->values[3] = w;
    return p;
}

shaderparam makeshaderparam(const slotparam &p)
{
    shaderparam s;
    s.name = p.name;
    s.type = p.type;
    s.index = p.index;
    s.location = -1;
    memcpy(s.values, p.values, sizeof(s.values));
    // No ordinary value has these bytes, so the first comparison finds a difference.
    memset(s.cached, 0xFF, sizeof(s.cached));
    // Holds until setupuniforms finds that the program declares a narrower type.
    s.format = GL_FLOAT_VEC4;
    return s;
}

static void defuniformparam(const char *name, float *x, float *y, float *z, float *w) { addpendingparam(name, SHPARAM_UNIFORM, -1, *x, *y, *z, *w); }
SCRIPTCOMMAND("defuniformparam", "sffff", defuniformparam);
static void defpixelparam(const char *name, int *index, float *x, float *y, float *z, float *w)
{
    // An empty name becomes null, so that the entry is matched by its index.
    addpendingparam(name[0] ? name : nullptr, SHPARAM_PIXEL, *index, *x, *y, *z, *w);
}
SCRIPTCOMMAND("defpixelparam", "siffff", defpixelparam);
static void defvertexparam(const char *name, int *index, float *x, float *y, float *z, float *w)
{
    addpendingparam(name[0] ? name : nullptr, SHPARAM_VERTEX, *index, *x, *y, *z, *w);
}
SCRIPTCOMMAND("defvertexparam", "siffff", defvertexparam);
static void setshaderparam(const char *name, float *x, float *y, float *z, float *w) { addpendingparam(name, SHPARAM_LOOKUP, -1, *x, *y, *z, *w); }
SCRIPTCOMMAND("setshaderparam", "sffff", setshaderparam);
static void setuniformparam(const char *name, float *x, float *y, float *z, float *w) { addpendingparam(name, SHPARAM_UNIFORM, -1, *x, *y, *z, *w); }
SCRIPTCOMMAND("setuniformparam", "sffff", setuniformparam);
static void setpixelparam(int *index, float *x, float *y, float *z, float *w) { addpendingparam(nullptr, SHPARAM_PIXEL, *index, *x, *y, *z, *w); }
SCRIPTCOMMAND("setpixelparam", "iffff", setpixelparam);
static void setvertexparam(int *index, float *x, float *y, float *z, float *w) { addpendingparam(nullptr, SHPARAM_VERTEX, *index, *x, *y, *z, *w); }
SCRIPTCOMMAND("setvertexparam", "iffff", setvertexparam);

// Returned versions are never negative, so -1 in a block matches none of them. On wrap-around each
// block is set to -1, because an old number could otherwise come up again and pass for current.
int nextuniformversion()
{
    uniformversion++;
    if(uniformversion < 0)
    {
        uniformversion = 0;
        shadertable.each([](const char *, shaderdef &s) { for(uniformblock &u : s.uniformblocks) u.version = -1; });
    }
    return uniformversion;
}

static shaderparam &addmirror(shaderdef *s, const char *name, int type, int index, int location, uint format)
{
    // Grows by four places and only when full, since a shader tends to need few mirrors.
    if(s->mirrors.count >= s->mirrors.capacity) s->mirrors.reserve(s->mirrors.capacity + 4);
    shaderparam &m = s->mirrors.add();
    m.name = name;
    m.type = type;
    m.index = index;
    m.location = location;
    memset(m.values, 0, sizeof(m.values));
    memset(m.cached, 0xFF, sizeof(m.cached));
    m.format = format;
    return m;
}

// Looks the uniform up by the slot's name, then by a generic name such as "v7" or "p7". The map
// entry becomes the mirror's number, or -2 for a failed direct lookup and -1 for a failed ordinary
// one. The mirror maps must be allocated already, and index must be below MAXMIRROREDPARAMS.
void mapglobalparamuniform(shaderdef *s, int kind, int index, bool direct)
{
    const globalparam &p = (kind == SHPARAM_VERTEX ? vertexparams : pixelparams)[index];
    GLint loc = p.name ? glGetUniformLocation(s->program, p.name) : -1;
    if(loc < 0)
    {
        deftextbuf(name, "%s%d", kind == SHPARAM_VERTEX ? "v" : "p", index);
        loc = glGetUniformLocation(s->program, name);
    }
    signed char *map = kind == SHPARAM_VERTEX ? s->vertexmirrormap : s->pixelmirrormap;
    if(loc < 0)
    {
        map[index] = direct ? -2 : -1;
        return;
    }
    int found = -1;
    // One uniform gets one mirror, even when several slots lead to the same location.
    for(int i = 0; i < s->mirrors.length(); i++) if(s->mirrors[i].location == loc) { found = i; break; }
    if(found >= 0)
    {
        shaderparam &m = s->mirrors[found];
        // A mirror of type 0 was made by setupuniforms just to remember a format. It is taken over
        // here with that format kept.
        if(!m.type)
        {
            m.name = p.name;
            m.type = kind;
            // Index -1 makes flushshaderparams pass over the mirror, leaving a direct slot to
            // whoever writes it.
            m.index = direct ? -1 : index;
        }
    }
    else
    {
        addmirror(s, p.name, kind, direct ? -1 : index, loc, GL_FLOAT_VEC4);
        found = s->mirrors.length() - 1;
    }
    // Map entries are signed chars, so mirror numbers have to stay below 128.
    map[index] = (signed char)found;
}

void cleanupshaderparams(shaderdef *s)
{
    s->mirrors.release();
    // Both maps lie in one allocation that starts at vertexmirrormap, so one free covers them.
    free(s->vertexmirrormap);
    s->vertexmirrormap = s->pixelmirrormap = nullptr;
    for(shaderparam &p : s->defaults) memset(p.cached, 0xFF, sizeof(p.cached));
}

// Another named slot of the same name, set more recently, hides this one.
static bool shadowedslot(const globalparam &p)
{
    for(const globalparam *table : { vertexparams, pixelparams })
        for(int i = 0; i < MAXMIRROREDPARAMS; i++)
        {
            const globalparam &o = table[i];
            // If vertex slot 3 and pixel slot 1 are both named "foo" with versions 10 and 12, the
            // vertex slot is hidden and the pixel slot feeds the uniform. Direct slots hide
            // nothing.
            if(&o != &p && o.name && !o.direct && o.version > p.version && !strcmp(o.name, p.name)) return true;
        }
    return false;
}

static void setsampler(shaderdef *s, const char *name, int unit)
{
    // A negative location means the program does not use this sampler, which is normal.
    GLint loc = glGetUniformLocation(s->program, name);
    if(loc >= 0) glUniform1i(loc, unit);
}

// Prepares a linked program on its first flush: texture units, slot mirrors, then uniform formats.
// Without a slot the texture units are left untouched. The program must be in use, since
// glUniform1i acts on the current one.
static void setupuniforms(shaderdef *s, slot *sl)
{
    if(sl)
    {
        // Units of the lightmap, environment map and shadow map, then the
        // slot's own textures; maps merged into another take no unit.
        if(s->type & SHADER_DIRLIGHTMAP)
        {
            setsampler(s, "lmcolor", 1);
            setsampler(s, "lmdir", 2);
        }
        else setsampler(s, "lightmap", 1);
        // The next free unit. With a directional lightmap and an environment map, units 1 and 2
        // hold light, 3 the environment, and the slot's textures start at 4; with a plain lightmap
        // alone they start at 2.
        int unit = s->type & SHADER_DIRLIGHTMAP ? 3 : 2;
        if(s->type & SHADER_ENVMAP) setsampler(s, "envmap", unit++);
        setsampler(s, "shadowmap", 7);
        int numstex = 0;
        for(const slottex &t : sl->textures)
        {
            char name[32];
            switch(t.type)
            {
                case TEX_DIFFUSE: setsampler(s, "diffusemap", 0); break;
                // The number in the name counts only textures of this type, apart from the unit: a
                // decal on unit 2 followed by two of these gives stex0 on 3 and stex1 on 4.
                case TEX_UNKNOWN: formattext(name, sizeof(name), "stex%d", numstex++); setsampler(s, name, unit++); break;
                case TEX_DECAL: setsampler(s, "decal", unit++); break;
                case TEX_NORMAL: setsampler(s, "normalmap", unit++); break;
                case TEX_GLOW: setsampler(s, "glowmap", unit++); break;
                case TEX_SPEC: if(t.combined < 0) setsampler(s, "specmap", unit++); break;
                case TEX_DEPTH: if(t.combined < 0) setsampler(s, "depthmap", unit++); break;
            }
        }
    }
    if(!s->vertexmirrormap)
    {
        s->vertexmirrormap = static_cast<signed char *>(checkedalloc(2 * MAXMIRROREDPARAMS));
        s->pixelmirrormap = s->vertexmirrormap + MAXMIRROREDPARAMS;
    }
    memset(s->vertexmirrormap, -1, 2 * MAXMIRROREDPARAMS);
    for(int kind = SHPARAM_VERTEX; kind <= SHPARAM_PIXEL; kind++)
    {
        const globalparam *table = kind == SHPARAM_VERTEX ? vertexparams : pixelparams;
        // Maps only slots that have a name by now, and the newest where names collide, so two
        // slots never compete for one uniform here.
        for(int i = 0; i < MAXMIRROREDPARAMS; i++)
            if(table[i].name && !table[i].direct && !shadowedslot(table[i])) mapglobalparamuniform(s, kind, i, false);
    }

    // Finds uniforms narrower than vec4, because GL rejects glUniform4fv on a float, vec2 or vec3.
    // Arrays and built-ins are skipped, and returning false keeps the walk going to the last
    // uniform.
    eachactiveuniform(s->program, [&](const char *name, GLint size, GLenum type) {
        if(size > 1 || (type != GL_FLOAT && type != GL_FLOAT_VEC2 && type != GL_FLOAT_VEC3) || !strncmp(name, "gl_", 3)) return false;
        GLint loc = glGetUniformLocation(s->program, name);
        if(loc < 0) return false;
        shaderparam *owner = nullptr;
        for(shaderparam &p : s->defaults) if(p.location == loc) { owner = &p; break; }
        if(!owner) for(shaderparam &m : s->mirrors) if(m.location == loc) { owner = &m; break; }
        // Defaults come before mirrors. A uniform with neither gets a mirror of type 0 that only
        // records its format for a later mapping.
        if(owner) owner->format = type;
        else addmirror(s, nullptr, 0, -1, loc, type);
        return false;
    });
}

// v needs at least as many floats as the format has components, and the mirror's program must be
// in use.
void senduniform(const shaderparam &m, const float *v)
{
    glstatecalls++;
    switch(m.format)
    {
        case GL_FLOAT: glUniform1fv(m.location, 1, v); break;
        case GL_FLOAT_VEC2: glUniform2fv(m.location, 1, v); break;
        case GL_FLOAT_VEC3: glUniform3fv(m.location, 1, v); break;
        default: glUniform4fv(m.location, 1, v); break;
    }
}

void flushshaderparams(shaderdef *s, slot *sl)
{
    if(!s) return;
    if(s->isglsl())
    {
        if(!s->uniformsready) setupuniforms(s, sl);
        for(shaderparam &m : s->mirrors)
        {
            if(m.index < 0) continue;
            const globalparam &p = (m.type == SHPARAM_VERTEX ? vertexparams : pixelparams)[m.index];
            // The cache belongs to this shader, so a value already sent to another program is
            // still sent to this one.
            if(!memcmp(m.cached, p.values, sizeof(m.cached))) continue;
            memcpy(m.cached, p.values, sizeof(m.cached));
            senduniform(m, p.values);
        }
    }
    else if(paramsdirty)
    {
        for(int kind = SHPARAM_VERTEX; kind <= SHPARAM_PIXEL; kind++)
        {
            globalparam *table = kind == SHPARAM_VERTEX ? vertexparams : pixelparams;
            GLenum target = kind == SHPARAM_VERTEX ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
            for(int i = 0; i < MAXMIRROREDPARAMS; i++)
            {
                globalparam &p = table[i];
                // Direct slots are left to the code that writes them, and slots already sent are
                // still held in the environment.
                if(p.direct || p.state != GLOBAL_CHANGED) continue;
                glProgramEnvParameter4fvARB_(target, GLuint(i), p.values);
                glstatecalls++;
                p.state = GLOBAL_SENT;
            }
        }
        paramsdirty = false;
    }
    s->uniformsready = 1;
}

// Ignores null, invalid and deferred shaders, leaving the previous one bound. It sends no
// parameters, so useshader and usevariant flush right after it.
void bindshader(shaderdef *s)
{
    if(!s || s == curshader || s->invalid() || s->deferred()) return;
    if(s->isglsl())
    {
        glUseProgram(s->program);
        glstatecalls++;
    }
    else
    {
        if(curshader && curshader->isglsl())
        {
            // A GLSL program in use takes precedence over ARB programs, so it has to go before the
            // ARB pair can have an effect.
            glUseProgram(0);
            glstatecalls++;
        }
        glBindProgramARB_(GL_VERTEX_PROGRAM_ARB, s->vertexprogram);
        glBindProgramARB_(GL_FRAGMENT_PROGRAM_ARB, s->pixelprogram);
        glstatecalls += 2;
        // Enabled only after both programs are bound, so no target is switched on with program 0.
        enableasmtargets(true);
    }
    curshader = s;
}
