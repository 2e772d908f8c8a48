// Fixed-function texture units: combiner strings such as "P * T x 2" turn
// into texture-environment combiner state, and only what differs from each
// unit's cache is sent. Only render path 0 uses them.
#include "engine/shader/shaderimpl.h"
#include "engine/script/script.h"

// Parses short combiner strings and keeps a copy of what each unit was last told. configtexunit
// starts from that copy, lets parsecombiner overwrite parts of it, and sendcombiner then sends the
// differences and stores the result; the scale, colour and default calls update the same cache.
// They write to whichever unit GL has active, so a caller has to select that unit itself. Until
// setuptexunits has found the number of units, and on other render paths, they do nothing.
INTVAR(maxtmus, 1, 0, 0);
INTVAR(nolights, 1, 0, 0);
INTVAR(nowater, 1, 0, 0);
INTVAR(nomasks, 1, 0, 0);

enum { MAXTEXUNITS = 8 };
// Positions inside a combiner state.
enum { COMB_FUNC = 0, COMB_SOURCE = 1, COMB_OPERAND = 5, COMB_SCALE = 9 };

static texunitstate texunits[MAXTEXUNITS];

// The default is texture times previous result, at scale 1. Entries lie in the order of the COMB_
// positions, which is also that of the name tables in sendcombiner.
static const int defaultrgb[10] = {
    GL_MODULATE, GL_TEXTURE, GL_PREVIOUS_ARB, GL_CONSTANT_ARB, GL_ZERO,
    GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, 1 };
static const int defaultalpha[10] = {
    GL_MODULATE, GL_TEXTURE, GL_PREVIOUS_ARB, GL_CONSTANT_ARB, GL_ZERO,
    GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 1 };

void resettexunitcache()
{
    for(texunitstate &t : texunits)
    {
        memset(&t, 0, sizeof(t));
        for(float &c : t.color) c = -1;
        // GL_ZERO is 0, the value memset leaves, so without the -1 the fourth source of the
        // defaults would pass for already sent.
        t.rgb[COMB_SOURCE + 3] = t.alpha[COMB_SOURCE + 3] = -1;
    }
}
static bool texunitcacheready = (resettexunitcache(), true);

const texunitstate &texunitcache(int unit) { return texunits[unit]; }

static bool activeunit(int unit) { return renderpath == RENDER_FIXED && unit >= 0 && unit < maxtmus; }

// combiner -> { source | modifier | function | scale }
// source   -> T | P | C | K | $digit | 0 | 1     (the next source, operand colour)
// modifier -> ~ | A                               (the current source's operand)
// function -> = | * | + | - | , | @ | . | 3 | 4
// scale    -> X digit
static void parsecombiner(const char *s, int *state, int &mode)
{
    // Index of the latest source; -1 before the first, so a ~ or A with no source is ignored. A
    // fifth source is dropped.
    int cur = -1;
    auto source = [&](int src, int op)
    {
        if(cur >= 3) return;
        cur++;
        state[COMB_SOURCE + cur] = src;
        state[COMB_OPERAND + cur] = op;
    };
    // "P * T x 2" sets source 0 to previous, the function to modulate, source 1 to texture and the
    // scale to 2. Characters not listed, such as spaces, are skipped.
    for(; *s; s++) switch(*s)
    {
        case 'T': case 't': source(GL_TEXTURE, GL_SRC_COLOR); break;
        case 'P': case 'p': source(GL_PREVIOUS_ARB, GL_SRC_COLOR); break;
        case 'C': case 'c': source(GL_PRIMARY_COLOR_ARB, GL_SRC_COLOR); break;
        case 'K': case 'k': source(GL_CONSTANT_ARB, GL_SRC_COLOR); break;
        case '$':
            if(!s[1]) break;
            s++;
            source(GL_TEXTURE0_ARB + (*s - '0'), GL_SRC_COLOR);
            break;
        case '0': source(GL_ZERO, GL_SRC_COLOR); break;
        // There is no source for one, so it is written as one minus zero.
        case '1': source(GL_ZERO, GL_ONE_MINUS_SRC_COLOR); break;
        case '~': if(cur >= 0) state[COMB_OPERAND + cur] = GL_ONE_MINUS_SRC_COLOR; break;
        case 'A': case 'a':
            if(cur >= 0)
            {
                int &op = state[COMB_OPERAND + cur];
                // Keeps an inversion made earlier: T~A ends as one minus alpha. The order counts,
                // since in TA~ the ~ puts back a colour operand.
                op = op == GL_ONE_MINUS_SRC_COLOR ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
            }
            break;
        case '=': state[COMB_FUNC] = GL_REPLACE; break;
        case '*': state[COMB_FUNC] = GL_MODULATE; break;
        case '+': state[COMB_FUNC] = GL_ADD; break;
        case '-': state[COMB_FUNC] = GL_SUBTRACT_ARB; break;
        case ',': case '@': state[COMB_FUNC] = GL_INTERPOLATE_ARB; break;
        case '.': state[COMB_FUNC] = GL_DOT3_RGB_ARB; break;
        case '3': state[COMB_FUNC] = GL_MODULATE_ADD_ATI; break;
        // The mode belongs to the whole unit, so a 4 in either string makes both halves send four
        // sources.
        case '4': state[COMB_FUNC] = GL_ADD; mode = GL_COMBINE4_NV; break;
        // Skips ahead to the next digit; with none left the scale keeps its value.
        case 'X': case 'x':
            while(s[1] && (s[1] < '0' || s[1] > '9')) s++;
            if(s[1]) { s++; state[COMB_SCALE] = *s - '0'; }
            break;
    }
}

static void sendenv(GLenum name, int value)
{
    glTexEnvi(GL_TEXTURE_ENV, name, value);
    glstatecalls++;
}

static void sendscale(GLenum name, int value)
{
    glTexEnvf(GL_TEXTURE_ENV, name, float(value));
    glstatecalls++;
}

// Sends the fields of one combiner that differ from the cache.
static void sendcombiner(const int *want, int *have, int mode, bool alpha)
{
    static const GLenum rgbnames[] = {
        GL_COMBINE_RGB_ARB, GL_SOURCE0_RGB_ARB, GL_SOURCE1_RGB_ARB, GL_SOURCE2_RGB_ARB, GL_SOURCE3_RGB_NV,
        GL_OPERAND0_RGB_ARB, GL_OPERAND1_RGB_ARB, GL_OPERAND2_RGB_ARB, GL_OPERAND3_RGB_NV, GL_RGB_SCALE_ARB };
    static const GLenum alphanames[] = {
        GL_COMBINE_ALPHA_ARB, GL_SOURCE0_ALPHA_ARB, GL_SOURCE1_ALPHA_ARB, GL_SOURCE2_ALPHA_ARB, GL_SOURCE3_ALPHA_NV,
        GL_OPERAND0_ALPHA_ARB, GL_OPERAND1_ALPHA_ARB, GL_OPERAND2_ALPHA_ARB, GL_OPERAND3_ALPHA_NV, GL_ALPHA_SCALE };
    const GLenum *names = alpha ? alphanames : rgbnames;
    if(want[COMB_FUNC] != have[COMB_FUNC]) sendenv(names[COMB_FUNC], want[COMB_FUNC]);
    // The fourth source exists only in the NV mode.
    int sources = mode == GL_COMBINE4_NV ? 4 : 3;
    for(int i = 0; i < sources; i++)
    {
        if(want[COMB_SOURCE + i] != have[COMB_SOURCE + i]) sendenv(names[COMB_SOURCE + i], want[COMB_SOURCE + i]);
        if(want[COMB_OPERAND + i] != have[COMB_OPERAND + i]) sendenv(names[COMB_OPERAND + i], want[COMB_OPERAND + i]);
    }
    if(want[COMB_SCALE] != have[COMB_SCALE]) sendscale(names[COMB_SCALE], want[COMB_SCALE]);
    memcpy(have, want, 10 * sizeof(int));
}

void configtexunit(int unit, const char *rgb, const char *alpha)
{
    if(!activeunit(unit)) return;
    texunitstate &cache = texunits[unit];
    // What a string doesn't mention keeps its cached value, so a scale of 2 stays on until
    // something sets it again.
    texunitstate next = cache;
    next.mode = GL_COMBINE_ARB;
    if(rgb) parsecombiner(rgb, next.rgb, next.mode);
    else memcpy(next.rgb, defaultrgb, sizeof(next.rgb));
    if(alpha) parsecombiner(alpha, next.alpha, next.mode);
    else memcpy(next.alpha, defaultalpha, sizeof(next.alpha));
    if(next.mode != cache.mode)
    {
        sendenv(GL_TEXTURE_ENV_MODE, next.mode);
        cache.mode = next.mode;
    }
    sendcombiner(next.rgb, cache.rgb, next.mode, false);
    sendcombiner(next.alpha, cache.alpha, next.mode, true);
}

// A scale of 0 leaves that half as it is.
void settexunitscale(int unit, int rgbscale, int alphascale)
{
    if(!activeunit(unit)) return;
    texunitstate &t = texunits[unit];
    if(rgbscale && rgbscale != t.rgb[COMB_SCALE]) sendscale(GL_RGB_SCALE_ARB, t.rgb[COMB_SCALE] = rgbscale);
    if(alphascale && alphascale != t.alpha[COMB_SCALE]) sendscale(GL_ALPHA_SCALE, t.alpha[COMB_SCALE] = alphascale);
}

void settexunitcolor(int unit, float r, float g, float b, float a)
{
    if(!activeunit(unit)) return;
    texunitstate &t = texunits[unit];
    // != is true for a NaN, so a NaN in the cache is always replaced.
    if(t.color[0] != r || t.color[1] != g || t.color[2] != b || t.color[3] != a)
    {
        t.color[0] = r;
        t.color[1] = g;
        t.color[2] = b;
        t.color[3] = a;
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, t.color);
        glstatecalls++;
    }
}

void defaulttexunit(int unit)
{
    if(!activeunit(unit)) return;
    texunitstate &t = texunits[unit];
    // The combiner fields stay in the cache, as GL keeps them too; a later configtexunit sends the
    // mode and only those fields that differ.
    if(t.mode != GL_MODULATE) sendenv(GL_TEXTURE_ENV_MODE, t.mode = GL_MODULATE);
    settexunitscale(unit, 1, 1);
}

void setuptexunits()
{
    maxtmus = 0;
    if(glcaps.envcombine)
    {
        if(glcaps.multitexture)
        {
            GLint units = 1;
            glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
            // Set before the loop, because defaulttexunit ignores units from maxtmus up. The clamp
            // keeps unit indices inside texunits: 32 reported units give 8.
            maxtmus = clampvalue(int(units), 1, int(MAXTEXUNITS));
            for(int i = 0; i < maxtmus; i++)
            {
                glActiveTextureARB_(GL_TEXTURE0_ARB + i);
                defaulttexunit(i);
            }
            // The loop leaves the last unit active, so unit 0 is selected again.
            glActiveTextureARB_(GL_TEXTURE0_ARB);
        }
        else
        {
            maxtmus = 1;
            defaulttexunit(0);
        }
    }
    if(renderpath != RENDER_FIXED) return;
    if(maxtmus <= 3) sethardwaredefault("caustics", 0);
    if(maxtmus <= 1)
    {
        nolights = nowater = nomasks = 1;
        sethardwaredefault("lightmodels", 0);
    }
}
