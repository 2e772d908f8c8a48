// Shader variants made by rewriting one source text: uniform declarations,
// GLSL fog, emulated linear fog for ARB fragment programs, the water-fade
// variant, the shadow-map variant and the dynamic-light variants. The marker
// lines ("#pragma VEXA2_...") stay in every generated text.
#include "engine/shader/shaderimpl.h"
#include "engine/script/script.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>

// The shadow map's smooth peel test (detection turns it on with float
// textures): the shadow-map variants and the shadow map read it.
INTVAR(smoothshadowmappeel, 1, 0, 0);

// Each marker is found with strstr and may have more text after it on its line, which some
// generators read as arguments. Since the markers survive, a finished variant can serve as the
// source of the next one: shadow-map text goes on into the water and light generators.
static const char fogmarker[] = "#pragma VEXA2_fog";
static const char watermarker[] = "#pragma VEXA2_water";
static const char shadowmapmarker[] = "#pragma VEXA2_shadowmap";
static const char dynlightmarker[] = "#pragma VEXA2_dynlight";

// buf counts the closing zero in its length, and the other methods rely on that. A null s gives an
// empty text.
void gentext::set(const char *s)
{
    buf.setsize(0);
    if(s) buf.put(s, int(strlen(s)));
    buf.add('\0');
}

void gentext::append(const char *s, size_t n)
{
    // The old closing zero has to come off first; a piece added behind it would be invisible to
    // the C string functions.
    if(buf.length()) buf.pop();
    buf.put(s, int(n));
    buf.add('\0');
}

// Formats into a fixed buffer, so one call adds at most 1023 characters. Longer code must be split
// over several calls or go through append.
void gentext::appendf(const char *fmt, ...)
{
    char piece[1024];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(piece, sizeof(piece), fmt, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, which can exceed the buffer,
    // hence the min. A negative result means the format failed, and nothing is added.
    if(n > 0) append(piece, size_t(std::min(n, int(sizeof(piece)) - 1)));
}

// Builds the result in a second buffer, so the replacement may point into the old text. Pointers
// taken from str() or data() before the call must not be used after it.
void gentext::replace(size_t pos, size_t n, const char *with)
{
    gentext out;
    out.append(str(), pos);
    out.append(with);
    out.append(str() + pos + n);
    buf = std::move(out.buf);
}

// Just past the line end after the marker, or the end of the text.
static size_t pragmaend(const char *text, const char *marker)
{
    const char *nl = strchr(marker, '\n');
    return nl ? size_t(nl + 1 - text) : strlen(text);
}

// The start of the line (or statement) holding the first "main"; -1 without one.
static long mainlinestart(const char *text)
{
    // The first "main" in the text counts, whatever it belongs to, so no earlier name or comment
    // may contain that word. For "void main()" the walk back stops at the "v", and declarations
    // land before the return type.
    const char *m = strstr(text, "main");
    if(!m) return -1;
    while(m > text && m[-1] != '\n' && m[-1] != '\r' && m[-1] != ';') m--;
    return long(m - text);
}

// Marks the texture-coordinate sets an ARB vertex program writes to.
static void writtentexcoords(const char *text, bool written[16])
{
    memset(written, 0, 16 * sizeof(bool));
    static const char target[] = "result.texcoord[";
    for(const char *p = text; (p = strstr(p, target));)
    {
        // Stepping past the match before the digit test keeps the loop moving.
        // "result.texcoord[10].x" marks set 10; sets from 16 up have no flag and are passed over.
        p += sizeof(target) - 1;
        if(!isdigit(uchar(*p))) continue;
        int n = atoi(p);
        if(n >= 0 && n < 16) written[n] = true;
    }
}

// 0, 1 and 2 give x, y and z; any other value, 3 included, gives w.
static char complet(int c) { return c >= 0 && c < 3 ? "xyz"[c] : 'w'; }

// text[0, ins) + decls + text[ins, end) + code + text[end, ...)
static void splice(gentext &out, const char *text, size_t ins, const char *decls, size_t end, const char *code)
{
    // ins must not exceed end: end - ins is unsigned and would wrap to a huge length. out must not
    // own text, as it is emptied first. With ins equal to end, the code follows the declarations
    // directly.
    out.set("");
    out.append(text, ins);
    out.append(decls);
    out.append(text + ins, end - ins);
    out.append(code);
    out.append(text + end);
}

// Puts the same uniform list before main in both stages, at global scope. If either source has no
// main, both outputs are left untouched. Null names are skipped.
void genuniformdecls(gentext &vsout, gentext &psout, const char *vs, const char *ps, const growarray<const char *> &names)
{
    long vsmain = mainlinestart(vs), psmain = mainlinestart(ps);
    if(vsmain < 0 || psmain < 0) return;
    gentext decls;
    for(const char *name : names) if(name) decls.appendf("\nuniform vec4 %s;\n", name);
    splice(vsout, vs, size_t(vsmain), decls.str(), size_t(vsmain), "");
    splice(psout, ps, size_t(psmain), decls.str(), size_t(psmain), "");
}

static bool isblank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
static bool iswhite(char c) { return isblank(c) || c == '\r' || c == '\n'; }

// The rest of the marker's line after skipping to the expression.
static void pragmaexpression(const char *p, char *expr, size_t len, const char *fallback)
{
    while(isblank(*p)) p++;
    // Stopping at either line-end character keeps a carriage return out of the expression. The 1
    // added to n below makes room for the closing zero.
    size_t n = strcspn(p, "\r\n");
    if(!n) { copytext(expr, fallback, len); return; }
    copytext(expr, p, std::min(n + 1, len));
}

// The vertex shader writes gl_FogFragCoord and the pixel shader reads it, so one half is useless
// without the other. A marker in either source is therefore enough, and the stage without one
// falls back to gl_Vertex or gl_Fog.color.
void genglslfog(gentext &vsout, gentext &psout, const char *vs, const char *ps)
{
    const char *vm = strstr(vs, fogmarker), *pm = strstr(ps, fogmarker);
    if(!vm && !pm) return;
    textbuf expr;
    // The last closing brace is taken as the end of main, so main must be the last block in the
    // source. The fog code then runs after everything else in it.
    if(const char *close = strrchr(vs, '}'))
    {
        if(vm)
        {
            const char *p = vm + sizeof(fogmarker) - 1;
            while(*p && !iswhite(*p)) p++;
            pragmaexpression(p, expr, sizeof(expr), "gl_Vertex");
        }
        else copytext(expr, "gl_Vertex");
        gentext code;
        // Column 2 of the transposed model-view matrix is row 2 of the matrix itself, so the dot
        // product is the eye-space z. That is negative in front of the camera; the minus turns -50
        // into a fog distance of 50.
        code.appendf("\n#define FOG_COORD %s\ngl_FogFragCoord = -dot((FOG_COORD), gl_ModelViewMatrixTranspose[2]);\n", expr);
        size_t at = size_t(close - vs);
        splice(vsout, vs, at, "", at, code.str());
    }
    if(const char *close = strrchr(ps, '}'))
    {
        // gl_Fog.scale is 1 / (end - start). With start 100, end 200 and a distance of 150, the
        // factor is (200 - 150) * 0.01 = 0.5, an even mix; from the end distance on it is 0 and
        // the fog colour replaces the pixel.
        static const char rgbline[] =
            "\ngl_FragColor.rgb = mix((FOG_COLOR).rgb, gl_FragColor.rgb, clamp((gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale, 0.0, 1.0));\n";
        static const char rgbaline[] =
            "\ngl_FragColor = mix((FOG_COLOR), gl_FragColor, clamp((gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale, 0.0, 1.0));\n";
        const char *line = rgbline;
        copytext(expr, "gl_Fog.color");
        if(pm)
        {
            const char *p = pm + sizeof(fogmarker) - 1;
            // "rgba" written directly against the marker makes the fog blend alpha as well. The
            // loops after it skip that suffix to reach the colour expression.
            if(!strncmp(p, "rgba", 4)) line = rgbaline;
            while(isalpha(uchar(*p))) p++;
            while(*p && !iswhite(*p)) p++;
            pragmaexpression(p, expr, sizeof(expr), "gl_Fog.color");
        }
        gentext code;
        // No newline here: the one that opens rgbline and rgbaline ends the #define, so it must
        // stay in both.
        code.appendf("\n#define FOG_COLOR %s", expr);
        code.append(line);
        size_t at = size_t(close - ps);
        splice(psout, ps, at, "", at, code.str());
    }
}

// Moves the fog distance into one component of a texture-coordinate set and does the linear blend
// in the pixel program. The callers here pick a component after finding both the fog option and
// result.fogcoord; without the option, the vertex program would already be changed when the
// function returns.
void emulatearbfog(gentext &vs, gentext &ps, int tc, int comp)
{
    deftextbuf(fogtc, "fragment.texcoord[%d].%c", tc, complet(comp));
    const char *fog = strstr(vs.str(), "result.fogcoord");
    if(!fog) return;
    size_t pos = size_t(fog - vs.str()), len = 15;
    // strchr also matches the closing zero of its list, so fog[16] itself is tested too. A
    // component such as ".x" is dropped because the replacement brings its own.
    if(fog[15] == '.' && strchr("xyzw", fog[16]) && fog[16]) len += 2;
    deftextbuf(vtc, "result.texcoord[%d].%c", tc, complet(comp));
    vs.replace(pos, len, vtc);

    char *option = strstr(ps.data(), "OPTION ARB_fog_linear;");
    if(!option) return;
    // Both strings are 22 characters long, so the overwrite shifts nothing. The option must go, or
    // fixed fog would be applied on top of the emulated one.
    memcpy(option, "TEMP emufogcolor;     ", 22);
    for(char *p = ps.data(); (p = strstr(p, "result.color"));)
    {
        // Alpha writes still go straight to the output, since the fog blend changes only rgb.
        // Other writes are diverted to the temporary, whose name is padded with a space to the
        // same 12 characters.
        if(p[12] == '.' && (p[13] == 'a' || p[13] == 'w')) { p += 12; continue; }
        memcpy(p, " emufogcolor", 12);
        p += 12;
    }
    if(const char *coord = strstr(ps.str(), "fragment.fogcoord.x")) ps.replace(size_t(coord - ps.str()), 19, fogtc);
    // The program is cut at its END so that the blend can follow as the last instructions, then a
    // new END is added.
    if(const char *end = strstr(ps.str(), "END"))
    {
        size_t at = size_t(end - ps.str());
        ps.buf.setsize(int(at));
        ps.buf.add('\0');
    }
    // params.z is the fog end and params.w is 1 / (end - start), so emufog.x is the same factor as
    // in the GLSL fog: 1 keeps the pixel's colour, 0 gives the fog colour.
    ps.appendf("TEMP emufog;\nSUB emufog.x, state.fog.params.z, %s;\nMUL_SAT emufog.x, emufog.x, state.fog.params.w;\n"
               "LRP result.color.rgb, emufog.x, emufogcolor, state.fog.color;\nEND\n", fogtc);
}

// A variant lands in rows 0..4 only; anything else is a configuration fault.
static bool validrow(int row, const char *name)
{
    if(row >= 0 && row < NUMVARIANTROWS) return true;
    consoleprint(CON_ERROR, "no variant row %d for %s", row, name);
    return false;
}

bool genwatervariant(shaderdef *s, const char *name, const char *vs, const char *ps, int row)
{
    const char *vm = strstr(vs, watermarker), *pm = strstr(ps, watermarker);
    // The markers are checked before the row, so a shader without water support is passed over
    // silently, even for a row that does not exist.
    if(!s || !vm || !pm) return false;
    deftextbuf(varname, "<water>%s", name);
    if(!validrow(row, varname)) return false;
    gentext vsout, psout;
    size_t vend = pragmaend(vs, vm), pend = pragmaend(ps, pm);
    if(s->isglsl())
    {
        gentext v, p;
        splice(v, vs, vend, "", vend, "waterfade = gl_Vertex.z*waterfadeparams.x + waterfadeparams.y;\n");
        splice(p, ps, pend, "", pend, "gl_FragColor.a = waterfade;\n");
        static const char decls[] = "uniform vec4 waterfadeparams; varying float waterfade;\n";
        // The main offsets are measured in v and p, not in the sources, because the first splice
        // may have moved the text.
        long vmain = mainlinestart(v.str()), pmain = mainlinestart(p.str());
        size_t vat = size_t(std::max(vmain, 0L)), pat = size_t(std::max(pmain, 0L));
        splice(vsout, v.str(), vat, decls, vat, "");
        splice(psout, p.str(), pat, decls, pat, "");
    }
    else
    {
        int tc = -1, comp = 3;
        // First choice is a free component found by findfreetexcoord. Failing that, the w of the
        // first unwritten set below the reserved ones is used: with 8 sets and 1 reserved, sets 0
        // to 6 are tried.
        if(!findfreetexcoord(vs, tc, comp))
        {
            tc = -1;
            comp = 3;
            bool written[16];
            writtentexcoords(vs, written);
            int avail = maxtexcoords - (row & 1 ? reserveshadowmaptc : reservedynlighttc);
            for(int i = 0; i < std::min(avail, 16); i++) if(!written[i]) { tc = i; break; }
        }
        gentext vcode, pcode;
        if(tc >= 0)
        {
            vcode.appendf("MAD result.texcoord[%d].%c, vertex.position.z, program.env[8].x, program.env[8].y;\n", tc, complet(comp));
            pcode.appendf("MOV result.color.a, fragment.texcoord[%d].%c;\n", tc, complet(comp));
            splice(vsout, vs, vend, "", vend, vcode.str());
        }
        else
        {
            // With no set left, the pixel program works out the fade from the fog coordinate,
            // using the z and w of the same parameter, and the vertex program stays as it was.
            pcode.append("MAD result.color.a, fragment.fogcoord.x, program.env[8].z, program.env[8].w;\n");
            vsout.set(vs);
        }
        splice(psout, ps, pend, "", pend, pcode.str());
    }
    return defineshader(s->type, varname, vsout.str(), psout.str(), s, row) != nullptr;
}

// The word after a pixel marker: the colour variable the variant changes.
static bool markerword(const char *marker, const char *fmt, char *word)
{
    // The formats passed in read at most 100 characters, which with the closing zero fills the
    // callers' 101-byte buffers.
    return marker && sscanf(marker, fmt, word) == 1;
}

// GLSL declarations go before the main line, unless that comes after the marker.
static size_t glslinsertion(const char *text, size_t markerend)
{
    // Falling back to 0 keeps the insertion point at or before the marker's end, as splice
    // requires.
    long m = mainlinestart(text);
    return m < 0 || size_t(m) > markerend ? 0 : size_t(m);
}

// Adds the shadow lookup, then feeds the finished texts to the water generator (row + 2) and the
// light generator (same row), so those variants contain the shadow too. The result tells whether
// the shadow variant itself was made, whatever becomes of the others.
bool genshadowmapvariant(shaderdef *s, const char *name, const char *vs, const char *ps, int row)
{
    const char *vm = strstr(vs, shadowmapmarker), *pm = strstr(ps, shadowmapmarker);
    char color[101];
    if(!s || !vm || !pm || !markerword(pm, "#pragma VEXA2_shadowmap %100s", color)) return false;
    if(s->isglsl() && (!strstr(vs, "main") || !strstr(ps, "main"))) return false;
    deftextbuf(varname, "<shadowmap>%s", name);
    if(!validrow(row, varname)) return false;
    size_t vend = pragmaend(vs, vm), pend = pragmaend(ps, pm);
    gentext vsout, psout, pcode;
    int smtc = -1, fogtc = -1, fogcomp = 0;
    if(s->isglsl())
    {
        // The hard test shadows a pixel when its scaled depth lies between smvals.z and smvals.x.
        // The smooth test fades out below z instead: with x 0.8, z 0.4, strength 0.5 and depth
        // 0.35, it gives 0.5 - 8 * 0.05 = 0.1, where the hard test gives 0.
        if(smoothshadowmappeel)
            pcode.append("vec4 smvals = texture2D(shadowmap, shadowmaptc.xy);\n"
                         "vec2 smdiff = clamp(smvals.xz - shadowmaptc.zz*smvals.y, 0.0, 1.0);\n"
                         "float shadowed = clamp((smdiff.x > 0.0 ? smvals.w : 0.0) - 8.0*smdiff.y, 0.0, 1.0);\n");
        else
            pcode.append("vec4 smvals = texture2D(shadowmap, shadowmaptc.xy);\n"
                         "float smtest = shadowmaptc.z*smvals.y;\n"
                         "float shadowed = smtest < smvals.x && smtest > smvals.z ? smvals.w : 0.0;\n");
        // Takes away only the light above the ambient level, so a shadow cannot darken a pixel
        // below it. With colour 0.9, ambient 0.3 and shadow 0.5, the result is 0.9 - 0.5 * 0.6 =
        // 0.6.
        pcode.appendf("%s.rgb -= shadowed*clamp(%s.rgb - shadowmapambient.rgb, 0.0, 1.0);\n", color, color);
        size_t vins = glslinsertion(vs, vend), pins = glslinsertion(ps, pend);
        splice(vsout, vs, vins, "varying vec3 shadowmaptc;\n", vend, "shadowmaptc = vec3(gl_TextureMatrix[2] * gl_Vertex);\n");
        splice(psout, ps, pins, "varying vec3 shadowmaptc;\nuniform sampler2D shadowmap;\nuniform vec4 shadowmapambient;\n", pend,
               pcode.str());
    }
    else
    {
        int avail = maxtexcoords - reserveshadowmaptc;
        if(avail < 0) return false;
        bool written[16];
        writtentexcoords(vs, written);
        for(int i = 0; i < std::min(avail, 16); i++) if(!written[i]) { smtc = i; break; }
        if(smtc < 0)
        {
            // With no ordinary set free, the first reserved one is taken, provided the fog can be
            // emulated through a spare component elsewhere. The avail < 16 test guards the index
            // into written.
            if(emulatefog && reserveshadowmaptc > 0 && avail < 16 && !written[avail] && strstr(ps, "OPTION ARB_fog_linear;") &&
               strstr(vs, "result.fogcoord") && findfreetexcoord(vs, fogtc, fogcomp))
                smtc = avail;
            else return false;
        }
        gentext vcode;
        vcode.appendf("DP4 result.texcoord[%d].x, state.matrix.texture[2].row[0], vertex.position;\n"
                      "DP4 result.texcoord[%d].y, state.matrix.texture[2].row[1], vertex.position;\n"
                      "DP4 result.texcoord[%d].z, state.matrix.texture[2].row[2], vertex.position;\n", smtc, smtc, smtc);
        // Same tests as in GLSL. CMP keeps the strength where smdiff.x is above 0. In the hard
        // version SLT sets smtest.x for depth below x and smtest.y for depth below z, so w * x - y
        // leaves the strength only between the two.
        if(smoothshadowmappeel)
            pcode.appendf("TEMP smvals, smdiff, smambient;\nTEX smvals, fragment.texcoord[%d], texture[7], 2D;\n"
                          "MAD_SAT smdiff.xy, -fragment.texcoord[%d].z, smvals.y, smvals.xzzz;\n"
                          "CMP smvals.w, -smdiff.x, smvals.w, 0;\nMAD_SAT smvals.w, -8, smdiff.y, smvals.w;\n", smtc, smtc);
        else
            pcode.appendf("TEMP smvals, smtest, smambient;\nTEX smvals, fragment.texcoord[%d], texture[7], 2D;\n"
                          "MUL smtest.y, fragment.texcoord[%d].z, smvals.y;\nSLT smtest.xy, smtest.y, smvals.xzzz;\n"
                          "MAD_SAT smvals.w, smvals.w, smtest.x, -smtest.y;\n", smtc, smtc);
        pcode.appendf("SUB_SAT smambient.rgb, %s, program.env[7];\nMAD %s.rgb, smvals.w, -smambient, %s;\n", color, color, color);
        splice(vsout, vs, 0, "", vend, vcode.str());
        splice(psout, ps, 0, "", pend, pcode.str());
    }
    // Without framebuffer objects the shadow map keeps its strength in y.
    if(!glcaps.framebuffers)
        for(char *p = psout.data(); (p = strstr(p, "smvals.w")); p += 8) p[7] = 'y';
    // Runs on the spliced texts, so that colour writes added by the shadow code are diverted as
    // well and the fog is blended last.
    if(fogtc >= 0) emulatearbfog(vsout, psout, fogtc, fogcomp);
    if(!defineshader(s->type, varname, vsout.str(), psout.str(), s, row)) return false;
    genwatervariant(s, varname, vsout.str(), psout.str(), row + 2);
    if(strstr(vsout.str(), dynlightmarker)) gendynlightvariants(s, varname, vsout.str(), psout.str(), row);
    return true;
}

// Makes one variant for each count of 1 to 5 lights and returns how many were defined. A light has
// its own interpolated direction while slots last; directions for the rest are rebuilt in the
// pixel stage from light 0's.
int gendynlightvariants(shaderdef *s, const char *name, const char *vs, const char *ps, int row)
{
    const char *vm = strstr(vs, dynlightmarker), *pm = strstr(ps, dynlightmarker);
    char color[101];
    if(!s || !vm || !pm || !markerword(pm, "#pragma VEXA2_dynlight %100s", color)) return 0;
    bool glsl = s->isglsl();
    if(glsl && (!strstr(vs, "main") || !strstr(ps, "main"))) return 0;
    size_t vend = pragmaend(vs, vm), pend = pragmaend(ps, pm);

    int numslots = 0, tcs[6], fogtc = -1, fogcomp = 3;
    // With few varyings or minimized use, light 0 alone is interpolated.
    if(glsl) numslots = maxvaryings > 47 && !minimizedynlighttcusage ? 5 : 1;
    else
    {
        int reserve = row & 1 ? reserveshadowmaptc : reservedynlighttc, avail = maxtexcoords - reserve;
        if(avail < 0) return 0;
        int most = minimizedynlighttcusage ? 1 : 5;
        bool written[16];
        writtentexcoords(vs, written);
        for(int i = 0; i < std::min(avail, 16) && numslots < most; i++) if(!written[i]) tcs[numslots++] = i;
        // Fog emulation frees one reserved set for another light. The fog goes to a spare
        // component or, without one, to the w of this same set, as the light needs just xyz.
        if(emulatefog && reserve > 0 && numslots < most && avail < 16 && !written[avail] &&
           strstr(ps, "OPTION ARB_fog_linear;") && strstr(vs, "result.fogcoord"))
        {
            tcs[numslots++] = avail;
            if(!findfreetexcoord(vs, fogtc, fogcomp)) { fogtc = avail; fogcomp = 3; }
        }
    }
    // Past this point light 0 has a slot, which the rebuilt directions depend on.
    if(!numslots) return 0;

    size_t vins = glsl ? glslinsertion(vs, vend) : 0, pins = glsl ? glslinsertion(ps, pend) : 0;
    int made = 0;
    for(int k = 1; k <= 5; k++)
    {
        int direct = std::min(k, numslots);
        bool movefog = fogtc >= 0 && k == numslots;
        gentext vdecls, pdecls, vcode, pcode;
        if(glsl)
        {
            // Closes one list where the slots end and opens the next. With 3 lights and 1 slot,
            // the vertex shader gets dynlight0pos, and the pixel shader gets dynlight1offset and
            // dynlight2offset.
            for(int i = 0; i < k; i++)
            {
                bool isdirect = i < numslots;
                gentext &d = isdirect ? vdecls : pdecls;
                d.appendf("%sdynlight%d%s%s", i == 0 || i == numslots ? "uniform vec4 " : " ", i, isdirect ? "pos" : "offset",
                          i == k - 1 || i == numslots - 1 ? ";\n" : ",");
            }
            for(int i = 0; i < k; i++)
                pdecls.appendf("%sdynlight%dcolor%s", i ? " " : "uniform vec4 ", i, i == k - 1 ? ";\n" : ",");
            for(int i = 0; i < direct; i++)
            {
                const char *end = i == direct - 1 ? ";\n" : ",";
                vdecls.appendf("%sdynlight%ddir%s", i ? " " : "varying vec3 ", i, end);
                pdecls.appendf("%sdynlight%ddir%s", i ? " " : "varying vec3 ", i, end);
            }
            for(int i = 0; i < k; i++)
            {
                // Each direction is a scaled and shifted vertex position, so one can be computed
                // from another by a further scale and shift. The light falls off with the squared
                // length: 0.5 gives 1 - 0.25 = 0.75, and from length 1 on it adds nothing.
                if(i < numslots) vcode.appendf("dynlight%ddir = gl_Vertex.xyz*dynlight%dpos.w + dynlight%dpos.xyz;\n", i, i, i);
                else pcode.appendf("vec3 dynlight%ddir = dynlight0dir*dynlight%doffset.w + dynlight%doffset.xyz;\n", i, i, i);
                pcode.appendf("%s.rgb += dynlight%dcolor.rgb * (1.0 - clamp(dot(dynlight%ddir, dynlight%ddir), 0.0, 1.0));\n",
                              color, i, i, i);
            }
        }
        else
        {
            for(int i = 0; i < k; i++)
            {
                if(i < numslots)
                {
                    int t = tcs[i];
                    bool carriesfog = movefog && fogtc == t;
                    // Vertex and fragment programs have separate env parameters: 10 + i holds the
                    // position and scale here, but the light's colour in the pixel code.
                    vcode.appendf("MAD result.texcoord[%d].xyz, vertex.position, program.env[%d].w, program.env[%d];\n", t, 10 + i, 10 + i);
                    // With w at 1, DPH of the negated and the plain vector gives 1 - dot in one
                    // instruction. When w carries the fog, or with ati_dph_bug set, DP3 and SUB do
                    // the same without reading w.
                    if(!ati_dph_bug && !carriesfog) vcode.appendf("MOV result.texcoord[%d].w, 1;\n", t);
                    const char *prefix = i ? "" : "TEMP dynlight;\n";
                    if(ati_dph_bug || carriesfog)
                        pcode.appendf("%sDP3_SAT dynlight.x, fragment.texcoord[%d], fragment.texcoord[%d];\nSUB dynlight.x, 1, dynlight.x;\n"
                                      "MAD %s.rgb, program.env[%d], dynlight.x, %s;\n", prefix, t, t, color, 10 + i, color);
                    else
                        pcode.appendf("%sDPH_SAT dynlight.x, -fragment.texcoord[%d], fragment.texcoord[%d];\n"
                                      "MAD %s.rgb, program.env[%d], dynlight.x, %s;\n", prefix, t, t, color, 10 + i, color);
                }
                else
                {
                    // Offsets start at env[0] for light 1, hence i - 1. The temporary is declared
                    // once, at the first rebuilt light.
                    pcode.appendf("%sMAD dynlightdir.xyz, fragment.texcoord[%d], program.env[%d].w, program.env[%d];\n",
                                  i == numslots ? "TEMP dynlightdir;\n" : "", tcs[0], i - 1, i - 1);
                    pcode.appendf("DP3_SAT dynlight.x, dynlightdir, dynlightdir;\nSUB dynlight.x, 1, dynlight.x;\n"
                                  "MAD %s.rgb, program.env[%d], dynlight.x, %s;\n", color, 10 + i, color);
                }
            }
        }
        gentext vsout, psout;
        splice(vsout, vs, vins, vdecls.str(), vend, vcode.str());
        splice(psout, ps, pins, pdecls.str(), pend, pcode.str());
        if(movefog) emulatearbfog(vsout, psout, fogtc, fogcomp);
        deftextbuf(varname, "<dynlight %d>%s", k, name);
        // The first failure ends the loop, so the variants made are always those for 1 up to the
        // returned count.
        if(!validrow(row, varname) || !defineshader(s->type, varname, vsout.str(), psout.str(), s, row)) break;
        made++;
        // The water variant sits two rows further on. Where that row does not exist, an error is
        // printed if both texts ask for water, and the light variant itself still counts.
        if(row + 2 < NUMVARIANTROWS) genwatervariant(s, varname, vsout.str(), psout.str(), row + 2);
        else if(strstr(vsout.str(), watermarker) && strstr(psout.str(), watermarker))
            consoleprint(CON_ERROR, "no variant row %d for <water>%s", row + 2, varname);
    }
    return made;
}
