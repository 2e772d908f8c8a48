// The shader registry: named definitions with their variants, deferred
// definitions, the detail shader each draw uses, release on a GL reset and
// the two built-in shaders.
#include "engine/shader/shaderimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

// Never destroyed: shaders live until the process ends.
chaintable<const char *, shaderdef> &shadertable = *new chaintable<const char *, shaderdef>(1024);
// bindshader sets curshader and skips any shader equal to it, so code that changes GL program
// bindings by other means must go through unbindshaders, or the next bind may be wrongly skipped.
shaderdef *curshader = nullptr, *defaultshader = nullptr, *notextureshader = nullptr;
// standardshaders is copied into each definition's standard flag, which makes cleanupshader forget
// the whole definition instead of only its GL objects. markdefinitionsused is off while deferred
// text runs, so that running a definition does not count as using it.
bool standardshaders = false, markdefinitionsused = true;

INTVARFN(shaders, -1, -1, 1, 0, { deferchange("shaders", INIT_RESET, CHANGE_GFX); });
INTVARFN(forceglsl, -1, -1, 1, 0, { deferchange("shaders", INIT_RESET, CHANGE_GFX); });
INTVARFN(shaderprecision, 0, 0, 2, 0, { deferchange("shader quality", INIT_RESET, CHANGE_GFX); });
INTVARFN(shaderdetail, 0, 3, 3, IDF_PERSISTENT, { refreshshaderdetail(); });
INTVARFN(nativeshaders, 0, 1, 1, 0, { refreshshaderdetail(); });
INTVAR(defershaders, 0, 1, 1);
INTVAR(dbgshader, 0, 0, 2);
INTVAR(dbgubo, 0, 0, 1);
// The limits from here to maxtexcoords are filled in by makebuiltinshaders, each only when the
// render path has the matching kind of program. The vertex and fragment uniform limits count vec4
// values, while maxvaryings counts single floats.
INTVAR(maxvpenvparams, 1, 0, 0);
INTVAR(maxvplocalparams, 1, 0, 0);
INTVAR(maxfpenvparams, 1, 0, 0);
INTVAR(maxfplocalparams, 1, 0, 0);
INTVAR(maxvsuniforms, 1, 0, 0);
INTVAR(maxfsuniforms, 1, 0, 0);
INTVAR(maxvaryings, 1, 0, 0);
INTVAR(maxtexcoords, 1, 0, 0);
INTVAR(reservevpparams, 1, 16, 0);
INTVAR(reserveshadowmaptc, 1, 0, 0);
INTVAR(reservedynlighttc, 1, 0, 0);
INTVAR(minimizedynlighttcusage, 1, 0, 0);

// Returns the record in whatever state it is, even invalid or still deferred, so callers test
// detail before drawing with it.
shaderdef *lookupshader(const char *name) { return shadertable.find(name); }

// The table key and s.name are one allocation, which is why a removed entry's name is freed by
// hand in defineshader. Each fast link starts at the record itself, so a lower shaderdetail picks
// the same shader until fastshader says otherwise. An existing record is returned as it stands.
static shaderdef &addshaderentry(const char *name)
{
    if(shaderdef *s = shadertable.find(name)) return *s;
    char *key = dupstring(name);
    shaderdef &s = shadertable.access(key);
    s.name = key;
    s.definition = shadertable.count;
    for(shaderdef *&f : s.fast) f = &s;
    return s;
}

// Whether GL_VERTEX_PROGRAM_ARB and GL_FRAGMENT_PROGRAM_ARB are enabled:
// only while an ARB shader is bound.
static bool asmtargets = false;

void enableasmtargets(bool on)
{
    // The flag stands in for the GL state, so code that resets the context or distrusts that state
    // has to correct the flag first, as releaseshaders and makebuiltinshaders do.
    if(asmtargets == on) return;
    asmtargets = on;
    if(on)
    {
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
    }
    else
    {
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
    }
    glstatecalls += 2;
}

void unbindshaders()
{
    // The entry point is a loaded pointer and can still be null here, so it is tested before use.
    if(pathusesasm() && glBindProgramARB_)
    {
        glBindProgramARB_(GL_VERTEX_PROGRAM_ARB, 0);
        glBindProgramARB_(GL_FRAGMENT_PROGRAM_ARB, 0);
        enableasmtargets(false);
    }
    if(pathusesglsl()) glUseProgram(0);
    curshader = nullptr;
}

static void freetext(char *&text)
{
    free(text);
    text = nullptr;
}

// A variant's text that is empty or begins with "row , index" shares the
// compiled part of its parent or of one of the parent's variants.
static void sharepart(shaderdef &s, char *&text, shaderdef *&source, const shaderdef &parent)
{
    int row = 0, index = 0;
    bool empty = !text[0];
    // A lone number leaves index at 0: "1" takes the parent's variantrows[1][0] and "1 , 2" takes
    // variantrows[1][2]. Program source does not begin with a number, converts nothing and keeps
    // its text.
    if(!empty && sscanf(text, "%d , %d", &row, &index) < 1) return;
    // From here the text is null, and a reference outside the parent's rows leaves source null as
    // well.
    freetext(text);
    if(empty) source = const_cast<shaderdef *>(&parent);
    else if(row >= 0 && row < NUMVARIANTROWS && parent.variantrows[row].inrange(index)) source = parent.variantrows[row][index];
}

// Defines or redefines a shader and returns null when it does not compile. Redefinition reuses the
// record, so pointers to it stay valid. A failed shader without a parent stays in the table as
// invalid and can be defined again; a failed variant is removed altogether.
shaderdef *defineshader(int type, const char *name, const char *vertextext, const char *pixeltext, shaderdef *parent, int row)
{
    // Were the redefined record still current, bindshader would see the same pointer and never
    // bind its new program.
    if(curshader) unbindshaders();
    shaderdef &s = addshaderentry(name);
    free(s.vertextext);
    free(s.pixeltext);
    s.vertextext = dupstring(vertextext ? vertextext : "");
    s.pixeltext = dupstring(pixeltext ? pixeltext : "");
    freetext(s.deferredtext);
    s.type = type;
    s.parent = parent;
    s.standard = standardshaders;
    if(markdefinitionsused) s.used = 1;
    // These must be cleared before sharepart, which assigns a source only when the text refers to
    // another shader.
    s.vertexsource = s.pixelsource = nullptr;
    if(parent)
    {
        sharepart(s, s.vertextext, s.vertexsource, *parent);
        sharepart(s, s.pixeltext, s.pixelsource, *parent);
        // A variant takes its parent's defaults and ignores whatever parameters are pending.
        s.defaults = parent->defaults;
    }
    else
    {
        s.defaults.clear();
        for(const slotparam &p : pendingparams) s.defaults.add(makeshaderparam(p));
    }
    s.uniformblocks.clear();
    s.attributes.clear();
    if(s.isglsl())
    {
        // Scans the argument and not s.vertextext, which sharepart may have set to null.
        scanattributepragmas(&s, vertextext ? vertextext : "");
        scanuniformpragmas(&s, vertextext ? vertextext : "");
    }
    // The fixed path compiles nothing, yet the definition is still recorded and resolved, so
    // lookups by name work there too.
    if(renderpath == RENDER_FIXED || compileshader(&s))
    {
        // A variant joins its row only after compiling, so row indices count successes and no row
        // points to a record that is removed below.
        if(parent && row >= 0 && row < NUMVARIANTROWS) parent->variantrows[row].add(&s);
        resolvedetailshader(&s, true, true);
        return &s;
    }
    cleanupshader(&s, true);
    if(parent)
    {
        // The name has to be saved before the removal, which ends the record, and freed after it,
        // because the table still needs the key to find the entry.
        const char *key = s.name;
        shadertable.remove(key);
        free(const_cast<char *>(key));
    }
    return nullptr;
}

// Blanks "#pragma VEXA2_variant" (and a directly following "override" with
// the line end after it, joining that line to the next one); true when found.
static bool expandvariantpragma(char *text)
{
    static const char pragma[] = "#pragma VEXA2_variant";
    const size_t len = sizeof(pragma) - 1;
    bool found = false;
    // Overwriting with spaces keeps the length, so the text is edited in place and the search can
    // go on from p.
    for(char *p = text; (p = strstr(p, pragma));)
    {
        found = true;
        memset(p, ' ', len);
        p += len;
        if(!strncmp(p, "override", 8))
        {
            memset(p, ' ', 8);
            p += 8;
            // Without a line end this stops at the terminator. Anything between "override" and the
            // line end is left standing.
            char *end = p + strcspn(p, "\r\n");
            while(*end == '\r' || *end == '\n') *end++ = ' ';
            p = end;
        }
    }
    return found;
}

shaderdef *derivevariant(shaderdef *parent, const char *name, const char *vertextext, const char *pixeltext, int row)
{
    if(!parent || row < 0 || row >= NUMVARIANTROWS) return nullptr;
    char *vs = dupstring(vertextext ? vertextext : ""), *ps = dupstring(pixeltext ? pixeltext : "");
    deftextbuf(rowtext, "%d", row);
    bool vsvariant = expandvariantpragma(vs), psvariant = expandvariantpragma(ps);
    // The row's current length makes the name unique: with two variants already in row 1, the next
    // is "<variant:2,1>name".
    deftextbuf(varname, "<variant:%d,%d>%s", parent->variantrows[row].length(), row, name);
    shaderdef *v = defineshader(parent->type, varname, vsvariant ? vs : rowtext, psvariant ? ps : rowtext, parent, row);
    free(vs);
    free(ps);
    return v;
}

// Registers text to be run when the shader is first needed. A name that is already defined or
// deferred is left alone, so the first registration wins; only an invalid record is filled again.
// With defershaders off, the text runs at once.
void defershader(int type, const char *name, const char *text)
{
    shaderdef *existing = lookupshader(name);
    if(existing && !existing->invalid()) return;
    if(!defershaders)
    {
        evalint(text);
        return;
    }
    shaderdef &s = addshaderentry(name);
    free(s.deferredtext);
    s.deferredtext = dupstring(text);
    s.type = type | SHADER_DEFERRED;
    s.standard = standardshaders;
}

// Runs the stored text, which is expected to define this same shader, under the standard flag it
// was deferred with. Global script state is saved around the run because the text may execute in
// the middle of any lookup.
static void rundeferred(shaderdef &s)
{
    char *text = s.deferredtext;
    // The text must leave the record before it runs: defineshader frees s.deferredtext, which
    // would pull the script away from under evalint.
    s.deferredtext = nullptr;
    bool oldstandard = standardshaders, oldused = markdefinitionsused;
    int oldflags = scriptflags;
    standardshaders = s.standard;
    markdefinitionsused = false;
    scriptflags &= ~SCRIPT_PERSISTENT;
    // Parameters left over from other scripts would otherwise become defaults of this shader.
    pendingparams.clear();
    evalint(text);
    standardshaders = oldstandard;
    markdefinitionsused = oldused;
    scriptflags = oldflags;
    free(text);
    // The text did not define the shader. Marking it invalid stops further attempts and lets
    // defershader register the name again.
    if(s.deferred())
    {
        freetext(s.deferredtext);
        s.type = SHADER_INVALID;
    }
}

// Picks the shader that draws will really use in place of s. The walk follows the alternative
// links and ends at the first native candidate, or at the first valid one when nativeshaders is
// off. If none is native, the last valid one wins: for non-native A with non-native alternative B,
// detail is B.
void resolvedetailshader(shaderdef *s, bool force, bool recurse)
{
    s->detail = nullptr;
    shaderdef *alt = s;
    do
    {
        // Levels 0 to 2 go through the fast links; level 3 uses the shader itself.
        shaderdef *cur = shaderdetail <= 2 ? alt->fast[shaderdetail] : alt;
        // A null deferredtext means the text is running right now, so a nested call does not start
        // it twice.
        if(cur->deferred() && force && cur->deferredtext) rundeferred(*cur);
        if(!cur->invalid())
        {
            // A shader still deferred ends the walk, keeping any candidate found before it.
            if(cur->deferred()) break;
            s->detail = cur;
            if(cur->native || !nativeshaders) break;
        }
        alt = alt->alternative;
    } while(alt && alt != s);

    // Variants are taken from the chosen detail shader, since usevariant looks them up there, and
    // go one level deep only.
    if(recurse && s->detail)
    {
        for(growarray<shaderdef *> &row : s->detail->variantrows)
            for(int i = 0; i < row.length(); i++) resolvedetailshader(row[i], force, false);
    }
}

// Never runs deferred text: a shader nobody has claimed yet gives null here.
shaderdef *findshader(const char *name)
{
    shaderdef *s = lookupshader(name);
    return s && s->detail ? s : nullptr;
}

// Runs deferred text if needed and marks the shader as used, so refreshshaderdetail keeps it
// resolved. The result can still have a null detail when compiling failed.
shaderdef *claimshader(const char *name)
{
    shaderdef *s = lookupshader(name);
    if(!s) return nullptr;
    if(!s->detail) resolvedetailshader(s, true, true);
    s->used = 1;
    return s;
}

// The cached pointer is trusted only while it has a detail, so after a release the name is claimed
// afresh. A missing shader is reported once, and again only after it has been found in between.
shaderdef *findroleshader(roleshader &r)
{
    if(r.s && r.s->detail) return r.s;
    r.s = claimshader(r.name);
    if(r.s && r.s->detail)
    {
        r.reported = false;
        return r.s;
    }
    if(!r.reported) consoleprint(CON_ERROR, "no such shader: %s", r.name);
    r.reported = true;
    return nullptr;
}

void refreshshaderdetail()
{
    // Clearing comes first as a separate pass: resolving a used shader also sets the detail of its
    // variants, which may be unmarked themselves and would lose it again in a single mixed pass.
    shadertable.each([](const char *, shaderdef &s) { if(!s.used) s.detail = nullptr; });
    shadertable.each([](const char *, shaderdef &s) { if(s.used) resolvedetailshader(&s, true, true); });
    relinkslotshaders();
}

// Deletes the GL objects, and with full or for a standard shader the definition too. Otherwise
// type, texts and links survive for a later rebuild.
void cleanupshader(shaderdef *s, bool full)
{
    s->detail = nullptr;
    s->uniformsready = 0;
    s->native = 1;
    if(glDeleteProgramsARB_)
    {
        // A part with a source belongs to that other shader and is deleted there, so the source
        // pointers must stay set until these checks are done.
        if(s->vertexprogram && !s->vertexsource) glDeleteProgramsARB_(1, &s->vertexprogram);
        if(s->pixelprogram && !s->pixelsource) glDeleteProgramsARB_(1, &s->pixelprogram);
    }
    if(s->vertexobject && !s->vertexsource) glDeleteShader(s->vertexobject);
    if(s->pixelobject && !s->pixelsource) glDeleteShader(s->pixelobject);
    if(s->program) glDeleteProgram(s->program);
    s->vertexprogram = s->pixelprogram = s->program = s->vertexobject = s->pixelobject = 0;
    cleanupshaderparams(s);
    if(s->standard || full)
    {
        s->type = SHADER_INVALID;
        for(growarray<shaderdef *> &row : s->variantrows) row.clear();
        freetext(s->vertextext);
        freetext(s->pixeltext);
        freetext(s->deferredtext);
        s->defaults.clear();
        s->attributes.clear();
        s->uniformblocks.clear();
        s->alternative = nullptr;
        for(shaderdef *&f : s->fast) f = s;
        s->vertexsource = s->pixelsource = nullptr;
    }
}

void releaseshaders()
{
    cleanuppostfx(true);
    // These point to records that may turn invalid below, so they are dropped before the clean-up.
    defaultshader = notextureshader = nocolorshader = foggedshader = foggednotextureshader = nullptr;
    shadertable.each([](const char *, shaderdef &s) { cleanupshader(&s, false); });
    // Whatever state the targets were left in, they end disabled.
    if(pathusesasm()) asmtargets = true;
    unbindshaders();
    // Unset slots count as changed on their next write, even with equal values, so the new context
    // receives them.
    resetglobalslots();
    resettexunitcache();
}

// Under ARB_position_invariant the program does not write a position; the fixed-function transform
// supplies it, as ftransform does in the GLSL versions.
static const char *const asmdefaultvs =
    "!!ARBvp1.0\n"
    "OPTION ARB_position_invariant;\n"
    "MOV result.color, vertex.color;\n"
    "MOV result.texcoord[0], vertex.texcoord[0];\n"
    "END\n";
static const char *const asmdefaultps =
    "!!ARBfp1.0\n"
    "TEMP color;\n"
    "TEX color, fragment.texcoord[0], texture[0], 2D;\n"
    "MUL result.color, fragment.color, color;\n"
    "END\n";
static const char *const asmnotexturevs =
    "!!ARBvp1.0\n"
    "OPTION ARB_position_invariant;\n"
    "MOV result.color, vertex.color;\n"
    "END\n";
static const char *const asmnotextureps =
    "!!ARBfp1.0\n"
    "MOV result.color, fragment.color;\n"
    "END\n";
static const char *const glsldefaultvs =
    "void main(void)\n"
    "{\n"
    "    gl_Position = ftransform();\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    gl_FrontColor = gl_Color;\n"
    "}\n";
// tex0 needs no setup, since a sampler uniform starts at 0 after linking.
static const char *const glsldefaultps =
    "uniform sampler2D tex0;\n"
    "void main(void)\n"
    "{\n"
    "    gl_FragColor = gl_Color * texture2D(tex0, gl_TexCoord[0].xy);\n"
    "}\n";
static const char *const glslnotexturevs =
    "void main(void)\n"
    "{\n"
    "    gl_Position = ftransform();\n"
    "    gl_FrontColor = gl_Color;\n"
    "}\n";
static const char *const glslnotextureps =
    "void main(void)\n"
    "{\n"
    "    gl_FragColor = gl_Color;\n"
    "}\n";

static int queryprogramlimit(GLenum target, GLenum limit)
{
    GLint n = 0;
    glGetProgramivARB_(target, limit, &n);
    return n;
}

static int querylimit(GLenum limit)
{
    GLint n = 0;
    glGetIntegerv(limit, &n);
    return n;
}

void makebuiltinshaders()
{
    if(pathusesasm())
    {
        maxvpenvparams = queryprogramlimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB);
        maxvplocalparams = queryprogramlimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB);
        maxfpenvparams = queryprogramlimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB);
        maxfplocalparams = queryprogramlimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB);
    }
    if(pathusesglsl())
    {
        // Four components make one vec4: a driver reporting 1024 gives 256.
        maxvsuniforms = querylimit(GL_MAX_VERTEX_UNIFORM_COMPONENTS) / 4;
        maxfsuniforms = querylimit(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS) / 4;
        maxvaryings = querylimit(GL_MAX_VARYING_FLOATS);
    }
    if(renderpath != RENDER_FIXED) maxtexcoords = querylimit(GL_MAX_TEXTURE_COORDS);
    // The ARB targets are enabled by the first ARB shader bound.
    asmtargets = false;

    bool glsl = renderpath == RENDER_GLSL;
    // Marks both shaders as standard, so a release wipes them completely and the next call here
    // defines them anew.
    standardshaders = true;
    defaultshader = defineshader(glsl ? SHADER_GLSL : 0, "<init>default", glsl ? glsldefaultvs : asmdefaultvs,
                                 glsl ? glsldefaultps : asmdefaultps);
    notextureshader = defineshader(glsl ? SHADER_GLSL : 0, "<init>notexture", glsl ? glslnotexturevs : asmnotexturevs,
                                   glsl ? glslnotextureps : asmnotextureps);
    standardshaders = false;
    if(!defaultshader || !notextureshader) fatalerror("failed to setup shaders");
}

// Draws with the detail shader, not s. Parameters are flushed even when the shader is already
// bound, because slots may have changed since the last draw.
void useshader(shaderdef *s)
{
    shaderdef *d = s ? s->detail : nullptr;
    if(!d || renderpath == RENDER_FIXED) return;
    if(d != curshader) bindshader(d);
    flushshaderparams(d, nullptr);
}

void usevariant(shaderdef *s, int index, int row)
{
    shaderdef *d = s ? s->detail : nullptr;
    if(!d || renderpath == RENDER_FIXED) return;
    shaderdef *use = d;
    if(row >= 0 && row < NUMVARIANTROWS && d->variantrows[row].length())
    {
        growarray<shaderdef *> &variants = d->variantrows[row];
        // With three variants, index 5 is clamped to 2 and a negative one to 0. Invalid variants
        // are passed over downwards, and the base shader serves when none is left.
        for(int i = clampvalue(index, 0, variants.length() - 1); i >= 0; i--)
            if(!variants[i]->invalid()) { use = variants[i]; break; }
    }
    if(use != curshader) bindshader(use);
    flushshaderparams(use, nullptr);
}

static void altshadercmd(const char *name, const char *altname)
{
    shaderdef *s = lookupshader(name), *alt = lookupshader(altname);
    if(!s || !alt) return;
    s->alternative = alt;
    // Without force, a deferred shader is not run merely because it was linked.
    resolvedetailshader(s, false, true);
}
SCRIPTCOMMAND("altshader", "ss", altshadercmd);

static void fastshadercmd(const char *name, const char *fastname, int *detail)
{
    shaderdef *s = lookupshader(name), *fs = lookupshader(fastname);
    if(!s || !fs) return;
    // A detail of 1 redirects levels 0 and 1 and leaves level 2 alone. Level 3 has no link, hence
    // the bound.
    for(int i = 0; i <= *detail && i < 3; i++) s->fast[i] = fs;
    resolvedetailshader(s, false, true);
}
SCRIPTCOMMAND("fastshader", "ssi", fastshadercmd);

static void defershadercmd(int *type, const char *name, const char *text) { defershader(*type, name, text); }
SCRIPTCOMMAND("defershader", "iss", defershadercmd);

static void forceshadercmd(const char *name) { claimshader(name); }
SCRIPTCOMMAND("forceshader", "s", forceshadercmd);

static void isshaderdefinedcmd(const char *name)
{
    // Does not force anything, so a shader that is still deferred reports 0.
    shaderdef *s = lookupshader(name);
    resultint(s && s->detail ? 1 : 0);
}
SCRIPTCOMMAND("isshaderdefined", "s", isshaderdefinedcmd);

static void isshadernativecmd(const char *name)
{
    shaderdef *s = lookupshader(name);
    // Tests the named record's own native flag, although its detail may be an alternative.
    resultint(s && s->detail && s->native ? 1 : 0);
}
SCRIPTCOMMAND("isshadernative", "s", isshadernativecmd);
