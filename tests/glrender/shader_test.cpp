// Render paths, the shader registry, compile errors in the log, drawing with
// ARB and GLSL shaders, and the parameter slots with their GL traffic.
#include "glwindow.h"
#include "engine/gl/gl.h"
#include "engine/render/render.h"

#include <cmath>

namespace
{
// This vertex shader writes the position only, no colour, so it suits pixel shaders that take
// their colour from a uniform, as the one below does.
const char *const glslvs = "void main(void)\n{\n    gl_Position = ftransform();\n}\n";
const char *const tintps = "uniform vec4 tint;\nvoid main(void)\n{\n    gl_FragColor = tint;\n}\n";
// The position-invariant option makes the program transform vertices just as the fixed-function
// pipeline does, so it writes no position itself and the matrices set in drawfullquad still apply.
const char *const asmvs = "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, vertex.color;\nEND\n";
// Environment parameters belong to the program target and not to one program. The value therefore
// arrives by index alone, and the name given to pixel slot 0 plays no part in this shader.
const char *const envps = "!!ARBfp1.0\nMOV result.color, program.env[0];\nEND\n";

// A full-window quad through the vertex builder, with identity matrices.
void drawfullquad()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With texturing off, a draw without a shader shows the plain current colour, which the unbind
    // test at the end relies on.
    glDisable(GL_TEXTURE_2D);
    // Black is not a colour that any pixel check here expects, so a draw that fails can't pass by
    // leaving the background or an earlier picture behind.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    static const float quad[] = { -1, -1, 1, -1, 1, 1, -1, 1 };
    // Two floats make a vertex of 8 bytes, so the 32 bytes of the quad are the four vertices that
    // drawvertices must report.
    defvertexattrib(VATTRIB_POSITION, 2, GL_FLOAT);
    beginvertices(GL_QUADS);
    vertexbuilder.data.put(reinterpret_cast<const uchar *>(quad), sizeof(quad));
    EXPECT_EQ(drawvertices(), 4);
    disablevertexattribs();
}

// Compares the three low bytes, each within 2, and ignores the top byte. The tolerance covers
// rounding: 0.5 is 127.5 of 255 and may be read back as 0x7F or 0x80, and both match a wanted
// 0x80.
bool near(uint got, uint want)
{
    for(int shift = 0; shift < 24; shift += 8)
        if(abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 2) return false;
    return true;
}
}

TEST(renderpath, settingsandtestswitch)
{
    NEEDGL();
    static const char noshaders[] = "WARNING: No shader support! Using fixed-function fallback. (no fancy visuals for you)";
    static const char disabled[] = "WARNING: Disabling shaders for extra performance. (use \"/shaders 1\" to enable shaders if desired)";
    // Each row gives the arguments for startgl, the path it must return and the console lines it
    // must print. A null warning demands that no warning appears at all. Without GLSL the shaders
    // setting decides: 1 gives the assembly path, while -1 falls back to fixed function with the
    // "disabling" warning.
    struct { int shaders, forceglsl; const char *nocaps; int path; const char *line, *warning; } rows[] = {
        { -1, -1, "", RENDER_GLSL, "Rendering using the OpenGL GLSL shader path.", nullptr },
        { -1, 0, "", RENDER_ASMGLSL, "Rendering using the OpenGL assembly/GLSL shader path.", nullptr },
        { 1, 1, "", RENDER_GLSL, "Rendering using the OpenGL GLSL shader path.", nullptr },
        { 0, -1, "", RENDER_FIXED, "Rendering using the OpenGL fixed-function path.", nullptr },
        { 1, -1, "glsl", RENDER_ASM, "Rendering using the OpenGL assembly shader path.", nullptr },
        { -1, -1, "glsl", RENDER_FIXED, "Rendering using the OpenGL fixed-function path.", disabled },
        { 1, -1, "glsl GL_ARB_fragment_program", RENDER_FIXED, "Rendering using the OpenGL fixed-function path.", noshaders },
        { 1, 0, "GL_ARB_vertex_program", RENDER_FIXED, "Rendering using the OpenGL fixed-function path.", nullptr },
    };
    for(auto &r : rows)
    {
        SCOPED_TRACE(std::string(r.line) + " / " + r.nocaps);
        // The mark is set before the start, so the messages of earlier rows can't satisfy or spoil
        // the checks of this one.
        int mark = consolemark();
        EXPECT_EQ(startgl(r.shaders, r.forceglsl, r.nocaps), r.path);
        std::string out = consolesince(mark);
        EXPECT_NE(out.find(std::string(r.line) + "\n"), std::string::npos) << out;
        if(r.warning) { EXPECT_NE(out.find(std::string(r.warning) + "\n"), std::string::npos) << out; }
        else { EXPECT_EQ(out.find("WARNING: "), std::string::npos) << out; }
        // This check has to stop the test, because the lines below read through both pointers.
        ASSERT_TRUE(defaultshader && notextureshader);
        EXPECT_TRUE(defaultshader->detail && notextureshader->detail);
        // Only the pure GLSL path has a GLSL default shader; on the mixed assembly/GLSL path it
        // must not be one.
        EXPECT_EQ(defaultshader->isglsl(), r.path == RENDER_GLSL);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // Starts again with both settings at -1, so that the tests after this one don't inherit the
    // fixed-function path of the last row.
    startgl(-1, -1);
}

TEST(renderpath, choicetable)
{
    NEEDGL();
    startgl(-1, -1);
    // The rows overwrite capability flags and preferences that hold for the whole process, so they
    // are kept here and put back before the last startgl.
    glcapabilities saved = glcaps;
    int savedprefer = preferglsl, savedavoid = avoidshaders;
    // Calls the choice alone, without restarting GL, so capabilities this machine doesn't have can
    // be tried too. Rows three to five show how the settings weigh: both at -1 give the mixed
    // path, avoidshaders 1 turns that into fixed function with a warning, and shaders 1 overrides
    // avoidshaders.
    struct { bool asmprograms, glsl; int shaders, forceglsl, prefer, avoid, path; bool warned; } rows[] = {
        { false, true, 1, 0, 0, 0, RENDER_FIXED, false },  // GLSL only, GLSL refused
        { false, true, 1, -1, 0, 0, RENDER_GLSL, false },
        { true, true, -1, -1, 0, 0, RENDER_ASMGLSL, false },
        { true, true, -1, -1, 0, 1, RENDER_FIXED, true },  // avoided for speed
        { true, true, 1, -1, 0, 1, RENDER_ASMGLSL, false },
        { true, true, 0, -1, 1, 0, RENDER_FIXED, false },  // shaders 0 on capable hardware: silent
        { false, false, 0, -1, 0, 0, RENDER_FIXED, true },
        { true, false, 1, 1, 0, 0, RENDER_ASM, false },
    };
    for(auto &r : rows)
    {
        // One column drives both flags, so vertex and fragment programs are present or absent
        // together in this table; the test above covers the case where just one is missing.
        glcaps.asmvertex = glcaps.asmfragment = r.asmprograms;
        glcaps.glsl = r.glsl;
        shaders = r.shaders;
        forceglsl = r.forceglsl;
        preferglsl = r.prefer;
        avoidshaders = r.avoid;
        // Reset for each row, since the choice reports a warning by setting this pointer and an
        // old one would otherwise count again.
        const char *warning = nullptr;
        // The pointer difference is the row's index, printed on failure to tell which row it was.
        EXPECT_EQ(chooserenderpath(warning), r.path) << &r - rows;
        EXPECT_EQ(warning != nullptr, r.warned) << &r - rows;
    }
    glcaps = saved;
    preferglsl = savedprefer;
    avoidshaders = savedavoid;
    startgl(-1, -1);
}

TEST(shadercompile, asmerrorinlog)
{
    NEEDGL();
    ASSERT_EQ(startgl(1, 0), RENDER_ASMGLSL);
    // FOO is no ARB instruction, so the program is refused in its third line, after a valid part
    // that the log can show before the marker.
    const char *badvs = "!!ARBvp1.0\nMOV result.color, vertex.color;\nFOO result.color;\nEND\n";
    int mark = consolemark();
    capturedlog log;
    EXPECT_EQ(defineshader(0, "badasm", badvs, envps), nullptr);
    // The two outputs carry different parts of the report: the console gets the heading with stage
    // and shader name, and the captured log is searched for the program text with its marker.
    std::string text = log.finish(), out = consolesince(mark);
    EXPECT_NE(out.find("COMPILE ERROR (VS:badasm) - "), std::string::npos) << out;
    size_t here = text.find(" <<HERE>> \n");
    ASSERT_NE(here, std::string::npos) << text;
    // The log shows the program up to the error position, the marker, then the rest.
    size_t start = text.find("!!ARBvp1.0");
    ASSERT_NE(start, std::string::npos) << text;
    // The marker is 11 characters long, counting its spaces and the line end. The text on both
    // sides of it, joined and cut to the program's length, must give the program back without
    // loss; the cut drops whatever the log prints afterwards.
    std::string before = text.substr(start, here - start), after = text.substr(here + 11);
    EXPECT_EQ(before + after.substr(0, strlen(badvs) - before.size()), std::string(badvs)) << text;
    // A failed definition keeps its entry in the registry. lookupshader returns it even though it
    // is invalid, while findshader and isshaderdefined treat the name as undefined.
    shaderdef *s = lookupshader("badasm");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->invalid());
    EXPECT_EQ(findshader("badasm"), nullptr);
    EXPECT_EQ(evalint("isshaderdefined badasm"), 0);
    // A later good definition reuses the entry.
    EXPECT_EQ(defineshader(0, "badasm", asmvs, envps), s);
    EXPECT_FALSE(s->invalid());
    EXPECT_EQ(evalint("isshaderdefined badasm"), 1);
    EXPECT_EQ(evalint("isshadernative badasm"), 1);
}

TEST(shadercompile, glslerrorinlog)
{
    NEEDGL();
    ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
    // The source starts with an empty line and two spaces on purpose. The listing expected below
    // numbers the void main line as 1, so leading white space is dropped before counting, while
    // the indentation of later lines stays.
    const char *badps = "\n  void main(void) {\n    gl_FragColor = nothing;\n}\n";
    int mark = consolemark();
    capturedlog log;
    EXPECT_EQ(defineshader(SHADER_GLSL, "badglsl", glslvs, badps), nullptr);
    std::string text = log.finish(), out = consolesince(mark);
    EXPECT_NE(out.find("GLSL ERROR (FS:badglsl)\n"), std::string::npos) << out;
    EXPECT_NE(text.find("1: void main(void) {\n2:     gl_FragColor = nothing;\n3: }\n"), std::string::npos) << text;
    EXPECT_EQ(findshader("badglsl"), nullptr);
    // Never fatal: the program goes on, and compiles good shaders.
    EXPECT_NE(defineshader(SHADER_GLSL, "goodglsl", glslvs, tintps), nullptr);
}

TEST(shaderdraw, asmprogramwithenvparameter)
{
    NEEDGL();
    // Hiding GLSL while asking for shaders forces the pure assembly path.
    ASSERT_EQ(startgl(1, -1, "glsl"), RENDER_ASM);
    // GL keeps an error until it is read, so asking after each step shows which step raised it.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    shaderdef *s = defineshader(0, "envcolour", asmvs, envps);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_NE(s, nullptr);
    // Setting a parameter only fills the slot; the value reaches GL when useshader runs, so this
    // has to come first. Red 1 and green 0.5 give the 0xFF8000 expected below.
    setglobalparam("colour", SHPARAM_PIXEL, 0, 1, 0.5f, 0, 1);
    useshader(s);
    EXPECT_EQ(curshader, s);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    drawfullquad();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(near(readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2), 0xFF8000)) << std::hex << readpixel(32, 32);

    // Only changed values are sent, once for all programs; binding the bound shader sends nothing.
    int calls = glstatecalls;
    setglobalparam("colour", SHPARAM_PIXEL, 0, 1, 0.5f, 0, 1);
    useshader(s);
    bindshader(s);
    EXPECT_EQ(glstatecalls, calls);
    // One slot changes, so the next useshader may add exactly one to the call count taken above.
    setglobalparam("colour", SHPARAM_PIXEL, 0, 0, 0, 1, 1);
    useshader(s);
    EXPECT_EQ(glstatecalls, calls + 1);
    drawfullquad();
    EXPECT_TRUE(near(readpixel(10, 10), 0x0000FF)) << std::hex << readpixel(10, 10);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(shaderdraw, glslwithnamedslot)
{
    NEEDGL();
    ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
    shaderdef *s = defineshader(SHADER_GLSL, "tinted", glslvs, tintps);
    ASSERT_NE(s, nullptr);
    // Slot 2 is picked freely here: the uniform called tint gets its value through the name, not
    // through the index.
    setglobalparam("tint", SHPARAM_PIXEL, 2, 0, 1, 0, 1);
    useshader(s);
    drawfullquad();
    EXPECT_TRUE(near(readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2), 0x00FF00)) << std::hex << readpixel(32, 32);

    int calls = glstatecalls;
    setglobalparam("tint", SHPARAM_PIXEL, 2, 0, 1, 0, 1);
    useshader(s);
    EXPECT_EQ(glstatecalls, calls) << "the mirror already holds the value";
    // Only the red part differs from the stored value, yet the slot goes out whole, as one call,
    // and green turns to yellow.
    setglobalparam("tint", SHPARAM_PIXEL, 2, 1, 1, 0, 1);
    useshader(s);
    EXPECT_EQ(glstatecalls, calls + 1);
    drawfullquad();
    EXPECT_TRUE(near(readpixel(5, 60), 0xFFFF00)) << std::hex << readpixel(5, 60);

    // A uniform named after the slot kind and index ("p3") receives slot 3 whatever its name.
    shaderdef *p3 = defineshader(SHADER_GLSL, "byindex", glslvs,
                                 "uniform vec4 p3;\nvoid main(void) { gl_FragColor = p3; }\n");
    ASSERT_NE(p3, nullptr);
    setglobalparam("somethingelse", SHPARAM_PIXEL, 3, 1, 0, 1, 1);
    useshader(p3);
    drawfullquad();
    EXPECT_TRUE(near(readpixel(32, 32), 0xFF00FF)) << std::hex << readpixel(32, 32);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(shaderparams, pendingparameters)
{
    // The script commands append to one global list, and the checks below count its entries from
    // zero.
    pendingparams.clear();
    int mark = consolemark();
    // Index 8 is one past the last valid one, so the command must print its message and add
    // nothing. The same holds below for -1 with an empty name.
    evalint("defpixelparam foo 8 1 2 3 4");
    EXPECT_NE(consolesince(mark).find("shader param index must be 0..7"), std::string::npos) << consolesince(mark);
    EXPECT_EQ(pendingparams.length(), 0);
    evalint("defvertexparam \"\" -1 1 2 3 4");
    EXPECT_EQ(pendingparams.length(), 0);
    evalint("defuniformparam foo 1 2 3 4");
    EXPECT_EQ(pendingparams.length(), 1) << "no index check for uniforms";
    // The same name and kind find the entry already there, so the second command overwrites the
    // first: two entries in all, with the later values.
    evalint("setshaderparam bar 1 1 1 1; setshaderparam bar 5 6 7 8");
    ASSERT_EQ(pendingparams.length(), 2);
    EXPECT_EQ(pendingparams[1].values[0], 5);
    evalint("setuniformparam bar 0 0 0 0");
    EXPECT_EQ(pendingparams.length(), 3) << "another kind makes another entry";
    EXPECT_EQ(pendingparams[1].name, pendingparams[2].name) << "names are interned";
    // An empty name is stored as null, and unnamed entries are matched by kind and index. The
    // "set" and "def" commands for pixel slot 7 thus share one entry, the fourth, and the last
    // values win.
    evalint("setpixelparam 7 1 1 1 1; setpixelparam 7 2 2 2 2; defpixelparam \"\" 7 3 3 3 3");
    ASSERT_EQ(pendingparams.length(), 4);
    EXPECT_EQ(pendingparams[3].values[0], 3);
    EXPECT_EQ(pendingparams[3].name, nullptr);
    pendingparams.clear();
}

TEST(shaderparams, versionwraprenumbers)
{
    // Vertex slots are written from last to first and pixel slots from first to last, so age need
    // not follow index, and a renumbering done by index would show.
    for(int i = 0; i < NUMGLOBALPARAMS; i++)
    {
        setglobalparam("v", SHPARAM_VERTEX, NUMGLOBALPARAMS - 1 - i, 0, 0, 0, 0);
        setglobalparam("p", SHPARAM_PIXEL, i, 0, 0, 0, 0);
    }
    // Vertex slots come first and pixel slots after them, so the slot changed below, pixel slot 4,
    // has index NUMGLOBALPARAMS + 4.
    int before[2 * NUMGLOBALPARAMS];
    for(int i = 0; i < NUMGLOBALPARAMS; i++)
    {
        before[i] = vertexparams[i].version;
        before[NUMGLOBALPARAMS + i] = pixelparams[i].version;
    }
    // Puts the counter one step before zero, so the next change meets the wrap without billions of
    // calls.
    paramversion = -1;
    // The loop above left this slot at zero, so the 1 is a real change and takes a new version.
    // After the renumbering it must be the newest slot, numbered right after the others.
    setglobalparam("p", SHPARAM_PIXEL, 4, 1, 0, 0, 0);
    EXPECT_EQ(paramversion, 48);
    EXPECT_EQ(pixelparams[4].version, 48);
    // Every other slot keeps its place in the order of age, numbered from 1.
    for(int i = 0; i < 2 * NUMGLOBALPARAMS; i++)
        for(int j = 0; j < 2 * NUMGLOBALPARAMS; j++)
        {
            // The changed slot has moved to the newest place, so its old order no longer holds and
            // its pairs are left out.
            if(i == NUMGLOBALPARAMS + 4 || j == NUMGLOBALPARAMS + 4) continue;
            int vi = i < NUMGLOBALPARAMS ? vertexparams[i].version : pixelparams[i - NUMGLOBALPARAMS].version;
            int vj = j < NUMGLOBALPARAMS ? vertexparams[j].version : pixelparams[j - NUMGLOBALPARAMS].version;
            EXPECT_GE(vi, 1);
            EXPECT_EQ(before[i] < before[j], vi < vj) << i << " " << j;
        }
    setglobalparam("p", SHPARAM_PIXEL, 5, 1, 0, 0, 0);
    EXPECT_EQ(pixelparams[5].version, 49);
}

TEST(shaderparams, samevaluekeepsslotsent)
{
    setglobalparam("x", SHPARAM_VERTEX, 9, 1, 2, 3, 4);
    // No shader is used in this test, so the sent state and the clean flag are set by hand to
    // imitate a finished upload.
    vertexparams[9].state = GLOBAL_SENT;
    paramsdirty = false;
    setglobalparam("x", SHPARAM_VERTEX, 9, 1, 2, 3, 4);
    EXPECT_EQ(vertexparams[9].state, int(GLOBAL_SENT));
    EXPECT_FALSE(paramsdirty);
    // A NaN differs even from itself, so a slot holding one counts as changed at each call and is
    // marked for sending again, although the caller passes the same value.
    float nan = std::nanf("");
    setglobalparam("x", SHPARAM_VERTEX, 9, nan, 2, 3, 4);
    EXPECT_EQ(vertexparams[9].state, int(GLOBAL_CHANGED));
    EXPECT_TRUE(paramsdirty);
    vertexparams[9].state = GLOBAL_SENT;
    paramsdirty = false;
    setglobalparam("x", SHPARAM_VERTEX, 9, nan, 2, 3, 4);
    EXPECT_EQ(vertexparams[9].state, int(GLOBAL_CHANGED)) << "a NaN never compares equal";
    float same[4] = { 5, 6, 7, 8 };
    setglobalparamv("x", SHPARAM_VERTEX, 9, same);
    vertexparams[9].state = GLOBAL_SENT;
    paramsdirty = false;
    // The array form tells its caller by the return value whether anything changed.
    EXPECT_FALSE(setglobalparamv("x", SHPARAM_VERTEX, 9, same));
    // The range given reaches past the end of the slots; the reset must stay within the array and
    // still clear the later slots, such as 23.
    resetglobalparams(SHPARAM_VERTEX, 9, 100);
    EXPECT_EQ(vertexparams[9].state, int(GLOBAL_UNSET));
    EXPECT_EQ(vertexparams[23].state, int(GLOBAL_UNSET));
}

TEST(shaderregistry, fastalternativeanddeferred)
{
    NEEDGL();
    ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
    shaderdef *a = defineshader(SHADER_GLSL, "fasta", glslvs, tintps);
    shaderdef *b = defineshader(SHADER_GLSL, "fastb", glslvs, tintps);
    ASSERT_TRUE(a && b);
    // The last argument is the highest detail level at which the replacement is used: at
    // shaderdetail 1 fasta resolves to fastb, at 2 and 3 to itself.
    evalint("fastshader fasta fastb 1");
    shaderdetail = 1;
    // The chosen shader is stored in each entry's detail pointer, so writing the setting directly
    // has no effect until this refresh.
    refreshshaderdetail();
    EXPECT_EQ(a->detail, b);
    shaderdetail = 2;
    refreshshaderdetail();
    EXPECT_EQ(a->detail, a);
    shaderdetail = 3;
    refreshshaderdetail();
    EXPECT_EQ(a->detail, a);

    // A ring a -> b -> a: a shader over the native limits gives way to a native one.
    evalint("altshader fasta fastb; altshader fastb fasta");
    // Marks the shader as over the limits by hand, so the case doesn't depend on the hardware.
    // With nativeshaders at 0, further down, the mark is ignored and the shader stands for itself
    // again.
    a->native = 0;
    resolvedetailshader(a, true, true);
    EXPECT_EQ(a->detail, b);
    nativeshaders = 0;
    resolvedetailshader(a, true, true);
    EXPECT_EQ(a->detail, a);
    nativeshaders = 1;

    // The empty body defines nothing when the deferred shader is claimed, which tests a claim that
    // fails: the entry comes back marked as used but invalid.
    defershader(SHADER_GLSL, "later", "");
    EXPECT_EQ(findshader("later"), nullptr);
    EXPECT_EQ(evalint("isshaderdefined later"), 0);
    shaderdef *later = claimshader("later");
    ASSERT_NE(later, nullptr) << "the entry stays, invalid";
    EXPECT_EQ(later->type, int(SHADER_INVALID));
    EXPECT_TRUE(later->used);
}

TEST(shaderregistry, variants)
{
    NEEDGL();
    ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
    const char *ps = "uniform vec4 tint;\nvoid main(void)\n{\n    gl_FragColor = tint;\n"
                     "#pragma VEXA2_variantoverride\n    gl_FragColor = vec4(1.0);\n}\n";
    shaderdef *parent = defineshader(SHADER_GLSL, "withvariants", glslvs, ps);
    ASSERT_NE(parent, nullptr);
    std::string vs = std::string("#pragma VEXA2_variant\n") + glslvs;
    // The final 1 is the variant row. The name is built from column and row, so the first entry of
    // row 1 is called 0,1.
    shaderdef *v = derivevariant(parent, "withvariants", vs.c_str(), ps, 1);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->name, "<variant:0,1>withvariants");
    EXPECT_EQ(parent->variantrows[1].length(), 1);
    EXPECT_EQ(v->parent, parent);
    EXPECT_EQ(v->vertexsource, nullptr);
    ASSERT_TRUE(v->pixeltext && v->vertextext);
    // The pragma and "override" become blanks, and so does the line end after
    // them: the pragma's line and the next are one line.
    EXPECT_EQ(strstr(v->pixeltext, "VEXA2"), nullptr);
    std::string joined = ";\n" + std::string(30 + 4, ' ') + "gl_FragColor = vec4(1.0);";
    EXPECT_NE(strstr(v->pixeltext, joined.c_str()), nullptr) << v->pixeltext;

    // The next variant without a pragma shares the first variant's vertex part.
    shaderdef *w = derivevariant(parent, "withvariants", glslvs, ps, 1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vertexsource, v);
    EXPECT_EQ(w->vertexobject, v->vertexobject);

    // A variant of two shared parts compiles without any source of its own.
    shaderdef *shared = defineshader(SHADER_GLSL, "<shared>", "", "", parent, 2);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->vertexsource, parent);
    EXPECT_EQ(shared->pixelsource, parent);

    // A failed variant leaves nothing behind.
    EXPECT_EQ(defineshader(SHADER_GLSL, "<broken>", "", "void main(void) { broken }", parent, 2), nullptr);
    EXPECT_EQ(lookupshader("<broken>"), nullptr);
    EXPECT_EQ(parent->variantrows[2].length(), 1);

    setglobalparam("tint", SHPARAM_PIXEL, 0, 0, 0, 1, 1);
    // Row 1 holds two variants, so column 5 is brought down to the last one. Row 4 has none, and
    // the parent itself is used.
    usevariant(parent, 5, 1);
    EXPECT_EQ(curshader, w);
    usevariant(parent, 0, 4);
    EXPECT_EQ(curshader, parent);
}

TEST(shadercompile, pragmasandtexcoords)
{
    NEEDGL();
    ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
    const char *vs =
        "#pragma VEXA2_attrib vweight 6\n"
        "#pragma VEXA2_attrib broken\n"
        "#pragma VEXA2_uniform bones bonedata 3\n"
        "#pragma VEXA2_uniform single\n"
        "#pragma VEXA2_uniform strided block 2 48\n"
        "attribute vec4 vweight;\n"
        "void main(void)\n{\n    gl_Position = ftransform();\n    gl_FrontColor = vweight;\n}\n";
    shaderdef *s = defineshader(SHADER_GLSL, "pragmas", vs, tintps);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->attributes.length(), 1);
    EXPECT_STREQ(s->attributes[0].name, "vweight");
    EXPECT_EQ(s->attributes[0].location, 6);
    EXPECT_EQ(glGetAttribLocation(s->program, "vweight"), 6) << "bound before linking";
    ASSERT_EQ(s->uniformblocks.length(), 3);
    const uniformblock &b = s->uniformblocks[0], &single = s->uniformblocks[1], &strided = s->uniformblocks[2];
    EXPECT_STREQ(b.name, "bones");
    EXPECT_STREQ(b.blockname, "bonedata");
    EXPECT_EQ(b.binding, 3);
    EXPECT_EQ(b.stride, 0);
    EXPECT_EQ(single.blockname, nullptr);
    EXPECT_EQ(single.binding, -1);
    EXPECT_EQ(single.stride, -1);
    EXPECT_EQ(strided.stride, 48);
    EXPECT_EQ(b.name, internparamname("bones"));

    int index = -1, component = -1;
    // Looks for a texture coordinate that is written in part and returns its first unused
    // component. Here number 2 has x and y, so z, component 2, is free; it is taken although 0 and
    // 1 are not used at all.
    EXPECT_TRUE(findfreetexcoord("MOV result.texcoord[2].xy, a;\nMOV result.texcoord[3], b;\n", index, component));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(component, 2);
    // Number 1 lacks only y, component 1. The letters rgba count like xyzw, so number 0 is full.
    EXPECT_TRUE(findfreetexcoord("MOV result.texcoord[1].xzw, a;\nMOV result.texcoord[0].rgba, b;\n", index, component));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(component, 1);
    // Number 0 is full and 16 is out of range, so no partly used coordinate is left and the search
    // fails.
    EXPECT_FALSE(findfreetexcoord("MOV result.texcoord[0], a;\nMOV result.texcoord[16].x, b;\n", index, component));
}

TEST(shaderdraw, newerslotofthesamenamewins)
{
    NEEDGL();
    ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
    setglobalparam("tint", SHPARAM_PIXEL, 2, 1, 0, 0, 1);
    // Both slots carry the name tint, and the one set later wins even though it is a vertex slot
    // and the uniform is read by the pixel shader. Blue must therefore replace red.
    setglobalparam("tint", SHPARAM_VERTEX, 5, 0, 0, 1, 1);
    shaderdef *s = defineshader(SHADER_GLSL, "tintedagain", glslvs, tintps);
    ASSERT_NE(s, nullptr);
    useshader(s);
    drawfullquad();
    EXPECT_TRUE(near(readpixel(32, 32), 0x0000FF)) << std::hex << readpixel(32, 32);
    EXPECT_EQ(s->pixelmirrormap[2], -1) << "the older slot of the name is not mirrored";
}

// A definition unbinds the current shader: on the ARB paths what is drawn
// next without a shader takes the fixed-function pipeline (no program 0
// left on an enabled target, which fails every draw), and binding an ARB
// shader again draws with it.
TEST(shaderdraw, drawsafteranunbindontheasmpaths)
{
    NEEDGL();
    struct { int shaders, forceglsl; const char *nocaps; int path; } paths[] = {
        { 1, -1, "glsl", RENDER_ASM },
        { -1, 0, "", RENDER_ASMGLSL },
    };
    for(auto &p : paths)
    {
        SCOPED_TRACE(renderpathname(p.path));
        ASSERT_EQ(startgl(p.shaders, p.forceglsl, p.nocaps), p.path);
        shaderdef *s = defineshader(0, "envcolourbound", asmvs, envps);
        ASSERT_NE(s, nullptr);
        setglobalparam("colour", SHPARAM_PIXEL, 0, 1, 0.5f, 0, 1);
        useshader(s);
        ASSERT_EQ(curshader, s);
        // The second definition matters only for its side effect: it unbinds the shader that was
        // current.
        ASSERT_NE(defineshader(0, "envcolournext", asmvs, envps), nullptr);
        EXPECT_EQ(curshader, nullptr);
        // Green is the current colour for the fixed-function draw, and differs from the shader's
        // orange, so the pixel tells which of the two did the drawing.
        glColor3f(0, 1, 0);
        drawfullquad();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_TRUE(near(readpixel(32, 32), 0x00FF00)) << std::hex << readpixel(32, 32);
        // The parameter isn't set again, so the orange result also shows that its value outlived
        // the definition and the draw in between.
        useshader(s);
        drawfullquad();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_TRUE(near(readpixel(32, 32), 0xFF8000)) << std::hex << readpixel(32, 32);
        // The current colour is GL state that outlives the loop, so it goes back to white for
        // later draws.
        glColor3f(1, 1, 1);
    }
    startgl(-1, -1);
}
