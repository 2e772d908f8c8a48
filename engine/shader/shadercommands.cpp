// The shader definition commands of the configuration scripts, the run of
// the configuration with the look-up of the shaders used by role, and the
// rebuild of every shader after a GL reset.
#include "engine/shader/shaderimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

// The role pointers stay null until execshaderconfig runs, and every run looks them up again by
// name. Of the shaders named here, only a missing stdworldshader stops the program there, so users
// of the others cannot rely on that check.
shaderdef *stdworldshader = nullptr, *rectshader = nullptr, *cubemapshader = nullptr, *nocolorshader = nullptr;
shaderdef *nocolorglslshader = nullptr, *foggedshader = nullptr, *foggednotextureshader = nullptr;
shaderdef *lineshader = nullptr, *foggedlineshader = nullptr;

static const char variantmarker[] = "#pragma VEXA2_variant";

// Whether a definition can run on this render path and hardware.
static bool suitsdriver(bool glsl, const char *ps)
{
    // A GLSL definition needs a path that uses GLSL. An assembly one is refused only on
    // RENDER_GLSL, so it also passes on RENDER_FIXED, where it is defined without generated
    // variants.
    if(glsl ? !pathusesglsl() : renderpath == RENDER_GLSL) return false;
    // This is a plain substring search of the pixel text, so even a mention in a shader comment
    // counts.
    if(!glcaps.cubemaps && strstr(ps, glsl ? "textureCube" : "CUBE;")) return false;
    if(!glcaps.texrect && strstr(ps, glsl ? "texture2DRect" : "RECT;")) return false;
    return true;
}

// GLSL texts get their parameter declarations and fog code; vs and ps point
// at the final texts (the inputs or the buffers).
static void expandglsl(gentext &vsbuf, gentext &psbuf, const char *&vs, const char *&ps, const growarray<const char *> &names)
{
    // Declarations come first so that the fog pass reads the text that already has them. A pass
    // that generates nothing for a stage leaves its pointer on the previous text.
    if(names.length())
    {
        gentext v, p;
        genuniformdecls(v, p, vs, ps, names);
        if(!v.empty()) { vsbuf = std::move(v); vs = vsbuf.str(); }
        if(!p.empty()) { psbuf = std::move(p); ps = psbuf.str(); }
    }
    if(strstr(vs, "#pragma VEXA2_fog") || strstr(ps, "#pragma VEXA2_fog"))
    {
        gentext v, p;
        genglslfog(v, p, vs, ps);
        // The outputs may point into the buffers read above: swap only afterwards.
        if(!v.empty()) { vsbuf = std::move(v); vs = vsbuf.str(); }
        if(!p.empty()) { psbuf = std::move(p); ps = psbuf.str(); }
    }
}

void defineshadercmd(int type, const char *name, const char *vs, const char *ps)
{
    shaderdef *existing = lookupshader(name);
    // A shader that already has its detail shader keeps its definition. One without it goes on and
    // is defined again.
    if(existing && existing->detail) return;
    bool glsl = (type & SHADER_GLSL) != 0;
    if(!suitsdriver(glsl, ps))
    {
        // The pending parameters were meant for this definition. If they stayed after a refusal,
        // the next shader would pick them up.
        pendingparams.clear();
        return;
    }
    gentext vsbuf, psbuf;
    if(renderpath != RENDER_FIXED)
    {
        deftextbuf(progress, "shader %s", name);
        drawprogress(loadprogress, progress);
        if(glsl)
        {
            growarray<const char *> names;
            for(const slotparam &p : pendingparams) names.add(p.name);
            expandglsl(vsbuf, psbuf, vs, ps, names);
        }
    }
    shaderdef *s = defineshader(type, name, vs, ps);
    if(s && renderpath != RENDER_FIXED)
    {
        // The generators get the expanded texts, not the script's originals. The last argument is
        // the variant row: water fills row 2, shadow maps row 1 and dynamic lights row 0.
        if(strstr(vs, "#pragma VEXA2_water")) genwatervariant(s, s->name, vs, ps, 2);
        if(strstr(vs, "#pragma VEXA2_shadowmap")) genshadowmapvariant(s, s->name, vs, ps, 1);
        if(strstr(vs, "#pragma VEXA2_dynlight")) gendynlightvariants(s, s->name, vs, ps, 0);
    }
    pendingparams.clear();
}

void definevariantcmd(int type, const char *name, int row, const char *vs, const char *ps)
{
    // A negative row means an ordinary shader, not a variant.
    if(row < 0)
    {
        defineshadercmd(type, name, vs, ps);
        return;
    }
    // Rows stop at 4: a higher one would write past the shader's table.
    if(row >= NUMVARIANTROWS)
    {
        consoleprint(CON_ERROR, "variant row %d of %s is not 0..%d", row, name, NUMVARIANTROWS - 1);
        return;
    }
    // standardshaders is set while execshaderconfig runs its script, so on the fixed path the
    // variants of that script are skipped, while those of other scripts go on.
    if(renderpath == RENDER_FIXED && standardshaders) return;
    shaderdef *parent = lookupshader(name);
    // The parent has to be defined before its variants. If it was refused or has no detail shader,
    // the variant is dropped silently.
    if(!parent || !parent->detail) return;
    // The current row length keeps names apart: the first variant in row 1 of "bump" is
    // "<variant:0,1>bump", and once it is in the row the next is "<variant:1,1>bump".
    deftextbuf(varname, "<variant:%d,%d>%s", parent->variantrows[row].length(), row, parent->name);
    gentext vsbuf, psbuf;
    if(renderpath != RENDER_FIXED && (type & SHADER_GLSL))
    {
        growarray<const char *> names;
        // The names come from the parent's defaults here, not from pendingparams as in
        // defineshadercmd.
        for(const shaderparam &p : parent->defaults) names.add(p.name);
        expandglsl(vsbuf, psbuf, vs, ps, names);
    }
    shaderdef *v = defineshader(type, varname, vs, ps, parent, row);
    if(v && renderpath != RENDER_FIXED)
    {
        // Generated variants are attached to the parent in the same row, not to v.
        if(strstr(vs, "#pragma VEXA2_dynlight")) gendynlightvariants(parent, varname, vs, ps, row);
        if(strstr(vs, variantmarker) || strstr(ps, variantmarker)) derivevariant(parent, varname, vs, ps, row);
    }
}

static void shadercmd(int *type, const char *name, const char *vs, const char *ps) { defineshadercmd(*type, name, vs, ps); }
// The format has one letter per argument: i arrives as a pointer to int, s as a string.
SCRIPTCOMMAND("shader", "isss", shadercmd);

static void variantshadercmd(int *type, const char *name, int *row, const char *vs, const char *ps)
{
    definevariantcmd(*type, name, *row, vs, ps);
}
SCRIPTCOMMAND("variantshader", "isiss", variantshadercmd);

void execshaderconfig()
{
    // The flag covers this one script, so definitions run later are not taken for standard ones.
    standardshaders = true;
    runscriptfile(renderpath == RENDER_GLSL ? "data/glsl.cfg" : "data/stdshader.cfg", true);
    standardshaders = false;

    defaultshader = findshader("default");
    stdworldshader = findshader("stdworld");
    placeholderslot.shader = stdworldshader;
    if(!defaultshader || !stdworldshader) fatalerror("cannot find shader definitions");
    rectshader = findshader("rect");
    cubemapshader = findshader("cubemap");
    notextureshader = findshader("notexture");
    nocolorshader = findshader("nocolor");
    nocolorglslshader = findshader("nocolorglsl");
    foggedshader = findshader("fogged");
    foggednotextureshader = findshader("foggednotexture");
    // Only the mixed path with the ATI line bug switches lines to the GLSL versions; otherwise
    // they share the ordinary untextured shaders.
    bool glsllines = ati_line_bug && renderpath == RENDER_ASMGLSL;
    lineshader = findshader(glsllines ? "notextureglsl" : "notexture");
    foggedlineshader = findshader(glsllines ? "foggednotextureglsl" : "foggednotexture");

    if(defaultshader->detail && renderpath != RENDER_FIXED)
    {
        bindshader(defaultshader->detail);
        flushshaderparams(defaultshader->detail, nullptr);
    }
}

// A variant that shares a part of an invalid shader cannot stand on its own.
static bool recompile(shaderdef &s)
{
    // The sources are checked first, so nothing is compiled when a borrowed part is already known
    // to be bad.
    bool ok = !(s.vertexsource && s.vertexsource->invalid()) && !(s.pixelsource && s.pixelsource->invalid()) && compileshader(&s);
    if(!ok)
    {
        cleanupshader(&s, false);
        s.type |= SHADER_INVALID;
    }
    return ok;
}

void rebuildshaders()
{
    int oldflags = scriptflags;
    // The persistent flag is off only while the configuration runs; the caller's flags come back
    // right after it.
    scriptflags &= ~SCRIPT_PERSISTENT;
    execshaderconfig();
    scriptflags = oldflags;
    if(renderpath == RENDER_FIXED) return;
    relinkslotshaders();
    shadertable.each([](const char *, shaderdef &s)
    {
        // Variants are skipped here because they are compiled below through their parent. Shared
        // parts are read as ids from their source, so the parent has to be compiled first.
        if(s.standard || s.invalid() || s.deferred() || s.parent) return;
        deftextbuf(progress, "shader %s", s.name);
        drawprogress(loadprogress, progress);
        if(!recompile(s)) return;
        for(growarray<shaderdef *> &row : s.variantrows)
            for(shaderdef *v : row) recompile(*v);
    });
    // This needs a second pass: only after the first is it settled which shaders are still valid.
    shadertable.each([](const char *, shaderdef &s) { if(s.used && !s.detail) resolvedetailshader(&s, true, true); });
}
