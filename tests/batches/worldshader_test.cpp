// The world shader choice (glare, lit, shadowed and water-faded variants,
// role shaders a configuration lacks), the slot parameters it sends on the
// GLSL and assembly paths, and the depth-effects world pass.
#include "worldrecords.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/gl/glcapsimpl.h"
#include "engine/render/passesimpl.h"
#include "engine/surface/surface.h"

#include <cmath>

namespace
{
// The fixture starts a test on the GLSL path without slots. The glare and water flags, the visible
// list and the pending parameters are globals that change how shaders are chosen or made, so they
// are put back after the test.
struct worldshader : ::testing::Test
{
    void SetUp() override
    {
        NEEDGL();
        ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
        dropallslots();
    }
    void TearDown() override
    {
        glarepass = false;
        waterfading = false;
        // The list points at records owned by a local of the test body, which is gone by now, so
        // the pointer must not outlive the test.
        visiblelist = nullptr;
        pendingparams.clear();
        dropallslots();
        enddrawing();
    }
    static vslot &variant(int index) { return *vslots[index]; }
    static slot &slotof(int index) { return *vslots[index]->slot; }
};
}

TEST_F(worldshader, glarescene)
{
    shaderdef *base = colourshader("glarebase", 0xFF0000);
    ASSERT_NE(base, nullptr);
    int t = makeslot(base);
    geomstate state;
    glarepass = true;

    // Without the configuration's glare shaders the surface is drawn black by
    // the plain colour shader, not by whatever was bound; one error line says so.
    ASSERT_EQ(findshader("noglareworld"), nullptr);
    int mark = consolemark();
    // The second turn shows that the failed lookup is reported once and not for each surface
    // drawn.
    for(int i = 0; i < 2; i++)
    {
        // The default shader and white are set first, so the black and the other shader seen below
        // can have come from chooseworldshader alone.
        bindshader(defaultshader);
        glColor3f(1, 1, 1);
        chooseworldshader(state, base, slotof(t), variant(t), false);
        EXPECT_EQ(curshader, notextureshader->detail);
        float colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_TRUE(colour[0] == 0 && colour[1] == 0 && colour[2] == 0);
    }
    EXPECT_EQ(consolesince(mark), "no such shader: noglareworld\n");
    glColor3f(1, 1, 1);

    // Defining the shaders after the failed lookups also shows that a shader which was missing
    // before is found once it exists.
    shaderdef *plain = colourshader("noglareworld", 0), *alpha = colourshader("noglarealphaworld", 0),
              *blend = colourshader("noglareblendworld", 0);
    ASSERT_TRUE(plain && alpha && blend);
    // Blending is tested before the alpha level: with blending on and level 2 the blend shader is
    // wanted, not the alpha one. Levels 1 and 2 are treated alike.
    struct { bool blending; int alphalevel; shaderdef *want; } rows[] = {
        { false, 0, plain }, { false, 1, alpha }, { false, 2, alpha }, { true, 0, blend }, { true, 2, blend },
    };
    for(auto &row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.blending << " " << row.alphalevel);
        state.blending = row.blending;
        state.alphalevel = row.alphalevel;
        bindshader(defaultshader);
        chooseworldshader(state, base, slotof(t), variant(t), false);
        EXPECT_EQ(curshader, row.want);
    }

    // Row 4 replaces the fallback: variant 1 for blended batches, else 0.
    shaderdef *own = colourshader("glareown", 0xFF0000);
    ASSERT_NE(own, nullptr);
    shaderdef *g0 = colourshader("<glare0>glareown", 0), *g1 = colourshader("<glare1>glareown", 0, own, 4);
    ASSERT_TRUE(g0 && g1);
    // The row is filled by hand to fix its order: index 0 is g0 and index 1 is g1.
    own->variantrows[4].clear();
    own->variantrows[4].add(g0);
    own->variantrows[4].add(g1);
    int o = makeslot(own);
    state.alphalevel = 0;
    state.blending = false;
    chooseworldshader(state, own, slotof(o), variant(o), false);
    EXPECT_EQ(curshader, g0);
    state.blending = true;
    chooseworldshader(state, own, slotof(o), variant(o), false);
    EXPECT_EQ(curshader, g1);

    // A first variant of type bit 8 counts the dynamic lights instead.
    g0->type |= 8;
    state.blending = false;
    // Blending is off, which would mean variant 0, so getting g1 shows that the light count of 1
    // was used as the index.
    state.dynlightcount = 1;
    chooseworldshader(state, own, slotof(o), variant(o), false);
    EXPECT_EQ(curshader, g1);
    state.dynlightcount = 0;
    chooseworldshader(state, own, slotof(o), variant(o), false);
    EXPECT_EQ(curshader, g0);
    g0->type &= ~8;

    // No shader, or no shaders at all: nothing.
    bindshader(defaultshader);
    // A null shader must leave the current binding alone, so the default shader is still there
    // afterwards.
    chooseworldshader(state, nullptr, slotof(o), variant(o), false);
    EXPECT_EQ(curshader, defaultshader);
}

TEST_F(worldshader, litshadowedandwaterfadedvariants)
{
    shaderdef *base = colourshader("litbase", 0xFF0000);
    ASSERT_NE(base, nullptr);
    // Row 0 has no unlit entry because the base shader itself serves that case, so n lights mean
    // index n - 1. Rows 1 to 3, for shadow, water and both together, begin with their unlit
    // variant, so there n lights mean index n.
    shaderdef *l1 = colourshader("<dynlight 1>litbase", 0x010000, base, 0),
              *l2 = colourshader("<dynlight 2>litbase", 0x020000, base, 0),
              *s0 = colourshader("<shadowmap>litbase", 0x000100, base, 1),
              *s1 = colourshader("<shadowmap dynlight 1>litbase", 0x000200, base, 1),
              *w0 = colourshader("<water>litbase", 0x000001, base, 2),
              *w1 = colourshader("<water dynlight 1>litbase", 0x000002, base, 2),
              *ws0 = colourshader("<water shadowmap>litbase", 0x000003, base, 3);
    ASSERT_TRUE(l1 && l2 && s0 && s1 && w0 && w1 && ws0);
    // This shader has a single lit variant and no shadow row, for the cases where a wanted variant
    // does not exist.
    shaderdef *single = colourshader("litsingle", 0xFF0000);
    ASSERT_NE(single, nullptr);
    shaderdef *only = colourshader("<dynlight 1>litsingle", 0x010000, single, 0);
    ASSERT_NE(only, nullptr);
    int t = makeslot(base), u = makeslot(single);
    // Light counts beyond the end of a row take its last entry: 5 lights give l2, and 3 lights
    // with shadow give s1. Water fading counts just at alpha level 0, so the row with level 1
    // falls back to l2. A shader without a shadow row draws shadowed surfaces itself.
    struct { int texture, lights; bool shadowmapped, fading; int alphalevel; shaderdef *want; } rows[] = {
        { t, 0, false, false, 0, base },
        { t, 1, false, false, 0, l1 },
        { t, 2, false, false, 0, l2 },
        { t, 5, false, false, 0, l2 },
        { u, 2, false, false, 0, only },
        { t, 0, true, false, 0, s0 },
        { t, 1, true, false, 0, s1 },
        { t, 3, true, false, 0, s1 },
        { t, 1, false, true, 0, w1 },
        { t, 0, false, true, 0, w0 },
        { t, 2, true, true, 0, ws0 },
        { t, 2, false, true, 1, l2 },
        { u, 0, true, false, 0, single },
    };
    for(auto &row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.texture << " lights " << row.lights << " shadow " << row.shadowmapped
                                        << " fading " << row.fading << " alpha " << row.alphalevel);
        geomstate state;
        state.dynlightcount = row.lights;
        state.alphalevel = row.alphalevel;
        waterfading = row.fading;
        // A known other shader is bound first, so a call that did nothing could not pass by
        // keeping the shader of the row before.
        bindshader(defaultshader);
        chooseworldshader(state, slotof(row.texture).shader, slotof(row.texture), variant(row.texture), row.shadowmapped);
        EXPECT_EQ(curshader, row.want) << (curshader ? curshader->name : "none");
    }
}

TEST_F(worldshader, glslslotparameters)
{
    static const char vs[] = "void main(void)\n{\n    gl_Position = ftransform();\n}\n";
    static const char ps[] = "uniform vec4 tint;\nuniform vec3 glow;\n"
                             "void main(void)\n{\n    gl_FragColor = tint + vec4(glow, 0.0);\n}\n";
    pendingparams.clear();
    // Pending parameters become the defaults of the next shader defined, in this order: tint is
    // number 0 and glow number 1. Tint defaults to red and glow to nothing.
    addpendingparam("tint", SHPARAM_UNIFORM, -1, 1, 0, 0, 1);
    addpendingparam("glow", SHPARAM_UNIFORM, -1, 0, 0, 0, 0);
    shaderdef *s = defineshader(SHADER_GLSL, "paramworld", vs, ps);
    // Cleared at once, or a shader defined later would take over these defaults as well.
    pendingparams.clear();
    ASSERT_NE(s, nullptr);
    int t = makeslot(s);
    slot &sl = slotof(t);
    vslot &v = variant(t);
    sl.params.add(slotparam{ internparamname("tint"), SHPARAM_UNIFORM, -1, -1, { 0, 1, 0, 1 } });
    // Linking looks the name up among the shader's defaults and stores its position as location, 0
    // for tint. Parameters are matched by that number when they are sent.
    linkslotparams(sl, true);
    ASSERT_EQ(sl.params[0].location, 0);

    // The value is read back from the GL program itself, so the test sees what was really sent and
    // not the engine's own copy.
    auto tint = [&]() {
        float got[4] = {};
        glGetUniformfv(s->program, glGetUniformLocation(s->program, "tint"), got);
        return vec4(got[0], got[1], got[2], got[3]);
    };
    geomstate state;
    chooseworldshader(state, s, sl, v, false);
    EXPECT_EQ(curshader, s);
    EXPECT_EQ(tint(), vec4(0, 1, 0, 1)) << "the slot's value";

    // The variant's value wins over the slot's; back to the slot's without it.
    v.params.add(slotparam{ internparamname("tint"), SHPARAM_UNIFORM, -1, -1, { 0, 0, 1, 1 } });
    // The variant's parameter needs linking too before it can override the slot's value for the
    // same default.
    linkvslotparams(v, true);
    chooseworldshader(state, s, sl, v, false);
    EXPECT_EQ(tint(), vec4(0, 0, 1, 1));
    // glstatecalls counts GL state changes, so an equal count after choosing the same shader with
    // the same values means that nothing was sent twice.
    int calls = glstatecalls;
    chooseworldshader(state, s, sl, v, false);
    EXPECT_EQ(glstatecalls, calls) << "values already sent are not sent again";
    // Without the variant's value the slot's green has to be sent again, which shows that the
    // remembered value follows what is in the uniform.
    v.params.clear();
    chooseworldshader(state, s, sl, v, false);
    EXPECT_EQ(tint(), vec4(0, 1, 0, 1));

    // A parameter naming no default of the shader is ignored; unnamed defaults keep their own value.
    sl.params[0].location = 7;
    // The shader has two defaults, so location 7 matches neither and tint goes back to its own
    // red.
    chooseworldshader(state, s, sl, v, false);
    EXPECT_EQ(tint(), vec4(1, 0, 0, 1));

    begindrawing();
    chooseworldshader(state, s, sl, v, false);
    worldrecords r;
    vertexarray *va = r.add({ { t } });
    geomstate drawstate;
    setgeomvertexpointers(drawstate, PASS_LIGHTMAP, va);
    // One set is 12 indices over vertices 0 to 7. Tint is red and glow is zero here, so the
    // fragments come out as 0xFF0000.
    drawworldtris(12, va->indexstore, 0, 7);
    EXPECT_TRUE(closecolour(readpixel(10, 32), 0xFF0000)) << std::hex << readpixel(10, 32);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(worldshader, assemblyslotparameters)
{
    // Asking for no GLSL in the second argument gives the path on which the world shaders are
    // assembly programs.
    ASSERT_EQ(startgl(-1, 0), RENDER_ASMGLSL);
    static const char vs[] = "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, vertex.color;\nEND\n";
    static const char ps[] = "!!ARBfp1.0\nMOV result.color, program.env[18];\nEND\n";
    pendingparams.clear();
    // An assembly parameter is addressed by number and has no name: pixel parameter 2 is what the
    // program reads as env[18], an offset of 16.
    addpendingparam(nullptr, SHPARAM_PIXEL, 2, 1, 0, 0, 1);
    // A named uniform has no place in an assembly program; having one among the defaults must not
    // disturb the numbered one.
    addpendingparam("unused", SHPARAM_UNIFORM, -1, 5, 5, 5, 5);
    shaderdef *s = defineshader(0, "paramasm", vs, ps);
    pendingparams.clear();
    ASSERT_NE(s, nullptr);
    int t = makeslot(s);
    slot &sl = slotof(t);
    auto getenv = reinterpret_cast<PFNGLGETPROGRAMENVPARAMETERFVARBPROC>(glprocaddress("glGetProgramEnvParameterfvARB"));
    ASSERT_NE(getenv, nullptr);
    // Reads the environment parameter back from GL, to compare with what the engine believes it
    // sent.
    auto env = [&](int index) {
        float got[4] = {};
        getenv(GL_FRAGMENT_PROGRAM_ARB, GLuint(index), got);
        return vec4(got[0], got[1], got[2], got[3]);
    };
    geomstate state;
    chooseworldshader(state, s, sl, variant(t), false);
    EXPECT_EQ(curshader, s);
    EXPECT_EQ(env(18), vec4(1, 0, 0, 1)) << "pixel parameter 2 goes to environment parameter 18";

    sl.params.add(slotparam{ nullptr, SHPARAM_PIXEL, 2, -1, { 0, 1, 0, 1 } });
    linkslotparams(sl, true);
    chooseworldshader(state, s, sl, variant(t), false);
    EXPECT_EQ(env(18), vec4(0, 1, 0, 1));
    // The engine's record of the parameter must say that the value has been sent; the second
    // choice below then makes no GL call.
    EXPECT_EQ(pixelparams[18].state, int(GLOBAL_SENT));
    int calls = glstatecalls;
    chooseworldshader(state, s, sl, variant(t), false);
    EXPECT_EQ(glstatecalls, calls);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(depthfx, scalesandoffsets)
{
    const float offsets[4] = { 4, 8, 12, 16 };
    // A count n of 0 or more fills the first n scales with 1/2 and the offsets with -offsets[i]/2,
    // so 4 gives -2 and 8 gives -4; 0 itself gives four scales and no offsets. A negative n gives
    // -n scales, each 256 times the one before: 0.5, 128, 32768.
    struct { int n; float scale[4], offset[4]; } rows[] = {
        { -3, { 0.5f, 128, 32768, 0 }, { 0, 0, 0, 0 } },
        { -1, { 0.5f, 0, 0, 0 }, { 0, 0, 0, 0 } },
        { 0, { 0.5f, 0.5f, 0.5f, 0.5f }, { 0, 0, 0, 0 } },
        { 2, { 0.5f, 0.5f, 0, 0 }, { -2, -4, 0, 0 } },
        { 4, { 0.5f, 0.5f, 0.5f, 0.5f }, { -2, -4, -6, -8 } },
    };
    for(auto &row : rows)
    {
        SCOPED_TRACE(row.n);
        // The arrays are left unset on purpose, since the function has to write all four entries,
        // the unused ones as 0.
        float scale[4], offset[4];
        depthfxparams(2, offsets, row.n, scale, offset);
        for(int i = 0; i < 4; i++)
        {
            EXPECT_FLOAT_EQ(scale[i], row.scale[i]) << i;
            EXPECT_FLOAT_EQ(offset[i], row.offset[i]) << i;
        }
    }
}

TEST_F(worldshader, depthfxworlddrawsrecordsinthebox)
{
    shaderdef *w = colourshader("depthfxbase", 0xFF0000);
    ASSERT_NE(w, nullptr);
    int t = makeslot(w);
    worldrecords r;
    vertexarray *inside = r.add({ { t } }), *outside = r.add({ { t } }), *hidden = r.add({ { t } }),
                *withalpha = r.add({ { t }, { t } });
    // Records are 16 units wide, so this one spans x from 100 to 116 while the others span 0 to
    // 16.
    outside->o = ivec3(100, 0, 0);
    hidden->occluded = 1;
    // The second set counts as back-facing alpha: drawn in a call of its own.
    withalpha->numbatches = 1;
    // add counted both sets as opaque, 8 triangles; half of them are moved over to the back-facing
    // alpha counts so the totals still agree.
    withalpha->tris = 4;
    withalpha->numbackalpha = 1;
    withalpha->backalphatris = 4;
    // The pass follows next from visiblelist, so the chain is made by hand with the two records to
    // be skipped in the middle.
    inside->next = outside;
    outside->next = hidden;
    hidden->next = withalpha;
    visiblelist = inside;
    begindrawing();
    drawdepthfxworld(vec3(0, 0, 0), vec3(50, 50, 50), 64, nullptr, -2);
    // inside takes one call and withalpha two, one for its opaque and one for its alpha set. The
    // far record misses the box and the hidden one is occluded.
    EXPECT_EQ(framedrawcalls, 3);
    // The opaque calls add the 8 vertices of their record; the alpha call adds 3 for each of its 4
    // triangles, which is 12.
    EXPECT_EQ(extravaverts, 8 + 8 + 12);

    // A box reaching the far record takes it too; a box touching none draws nothing.
    resetframestats();
    // The box ends at x = 100, exactly where the far record begins, and touching counts as
    // overlap, so there is one call more.
    drawdepthfxworld(vec3(0, 0, 0), vec3(100, 10, 10), 64, nullptr, 0);
    EXPECT_EQ(framedrawcalls, 4);
    resetframestats();
    // From 17 to 99 the box lies in the gap between the records, which end at 16 and begin again
    // at 100.
    drawdepthfxworld(vec3(17, 0, 0), vec3(99, 10, 10), 64, nullptr, 0);
    EXPECT_EQ(framedrawcalls, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(worldshader, shadowreceiversleavetheglstateasfound)
{
    // The pass blends with the min/max equations, so the context must offer them for the checks on
    // the blend equation to mean anything.
    ASSERT_TRUE(glcaps.blendminmax);
    int t = makeslot(nullptr);
    worldrecords r;
    visiblelist = r.add({ { t } });
    // Without the configuration's shader the pass marks nothing, after one error line.
    int mark = consolemark();
    // Run twice, the pass must leave the bound shader alone both times but report the missing one
    // just once.
    for(int i = 0; i < 2; i++)
    {
        bindshader(defaultshader);
        drawshadowreceivers();
        EXPECT_EQ(curshader, defaultshader);
    }
    EXPECT_EQ(consolesince(mark), "no such shader: shadowmapreceiver\n");
    ASSERT_NE(colourshader("shadowmapreceiver", 0x0000FF), nullptr);
    begindrawing();
    // begindrawing turned both of these off; they are switched on here, as they would be in a real
    // frame, before the pass runs.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    drawshadowreceivers();
    EXPECT_EQ(framedrawcalls, 0) << "no record receives shadow without casters";
    // The values expected below are GL's defaults: depth function less, back faces culled, blend
    // equation add. Code that runs after this pass relies on them without setting them again.
    GLint func = 0, cull = 0, equation = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    glGetIntegerv(GL_CULL_FACE_MODE, &cull);
    glGetIntegerv(GL_BLEND_EQUATION, &equation);
    GLboolean mask[4], depthmask = GL_FALSE;
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthmask);
    EXPECT_EQ(func, GL_LESS);
    EXPECT_EQ(cull, GL_BACK);
    EXPECT_EQ(equation, GL_FUNC_ADD);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3] && depthmask);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    // No buffer may stay bound, since with one bound GL would read later client array pointers as
    // offsets into it.
    GLint buffer = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    EXPECT_EQ(buffer, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The fog pass without the configuration's fog shader: the records still take
// the fog colour (drawn by the plain colour shader), after one error line.
TEST_F(worldshader, fogpasswithoutitsshader)
{
    int t = makeslot(nullptr);
    worldrecords r;
    vertexarray *va = r.add({ { t } });
    shaderdef *before = colourshader("fogpassbefore", 0xFF0000);
    ASSERT_NE(before, nullptr);
    // The fixture does not restore the fog colour, so it is saved here and put back at the end.
    vec3 saved = fogcolourf;
    // Green differs from the black of the cleared window and from the red of the shader bound
    // beforehand, so a green pixel can only be the fog colour.
    fogcolourf = vec3(0, 1, 0);
    int mark = consolemark();
    for(int i = 0; i < 2; i++)
    {
        begindrawing();
        bindshader(before);
        // The record is put on the list directly, in the place of drawregion finding it fogged. It
        // has to be added in each turn because the draw empties the list.
        foggedlist.add(va);
        geomstate state;
        drawfoggedregions(state, false);
        // The comparison is exact, without closecolour, because 0 and 1 are stored in a
        // framebuffer channel without rounding.
        EXPECT_EQ(readpixel(10, 32), 0x00FF00u);
        EXPECT_EQ(readpixel(54, 32), 0x00FF00u);
        EXPECT_TRUE(foggedlist.empty());
    }
    EXPECT_EQ(consolesince(mark), "no such shader: fogworld\n");
    fogcolourf = saved;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
