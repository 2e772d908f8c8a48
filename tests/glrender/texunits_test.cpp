// Fixed-function combiner strings: what each turns into, in the unit cache
// and in the GL texture environment, and the calls saved by the cache.
#include "glwindow.h"

namespace
{
// One pair of combiner strings with the state it should produce. A null alpha string is expected
// to give the default, modulate with the texture's alpha as first source.
struct combinerrow
{
    const char *rgb, *alpha;
    int mode, rgbfunc;
    int rgbsrc[4], rgbop[4];
    int alphafunc, alphasrc0, alphaop0;
    bool readback; // the GL state is standard ARB combiner state
};

// Reads the active texture unit, so the caller must select the unit first.
GLint envvalue(GLenum name)
{
    GLint v = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, name, &v);
    return v;
}
}

TEST(texunits, combinerstrings)
{
    NEEDGL();
    // The fixed-function path is required: on the shader paths the unit calls do nothing, as the
    // next test checks.
    ASSERT_EQ(startgl(0, -1), RENDER_FIXED);
    ASSERT_GE(maxtmus, 2);
    // Zero could not serve as this marker, because GL_ZERO is itself an expected source.
    const int keep = -2; // a source the string leaves as the cache had it
    // T is the unit's own texture, $n that of unit n, C the primary colour, P the previous result
    // and K the constant; a trailing a takes alpha and ~ inverts. The constant 1 is written as
    // GL_ZERO with a one-minus operand, so "T + 1" and "T . 0~" share their second source. In
    // "TCP14" the final 4 picks the four-source mode and the 1 before it is the fourth source.
    combinerrow rows[] = {
        { "$1 , $0 @ Ca", "= Ca", GL_COMBINE_ARB, GL_INTERPOLATE_ARB,
          { GL_TEXTURE1_ARB, GL_TEXTURE0_ARB, GL_PRIMARY_COLOR_ARB, keep }, { GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA, keep },
          GL_REPLACE, GL_PRIMARY_COLOR_ARB, GL_SRC_ALPHA, true },
        { "Ka * C~a", "Pa * Ta x 4", GL_COMBINE_ARB, GL_MODULATE,
          { GL_CONSTANT_ARB, GL_PRIMARY_COLOR_ARB, keep, keep }, { GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, keep, keep },
          GL_MODULATE, GL_PREVIOUS_ARB, GL_SRC_ALPHA, true },
        { "T - P", nullptr, GL_COMBINE_ARB, GL_SUBTRACT_ARB,
          { GL_TEXTURE, GL_PREVIOUS_ARB, keep, keep }, { GL_SRC_COLOR, GL_SRC_COLOR, keep, keep },
          GL_MODULATE, GL_TEXTURE, GL_SRC_ALPHA, true },
        { "T . 0~", nullptr, GL_COMBINE_ARB, GL_DOT3_RGB_ARB,
          { GL_TEXTURE, GL_ZERO, keep, keep }, { GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, keep, keep },
          GL_MODULATE, GL_TEXTURE, GL_SRC_ALPHA, true },
        { "T + 1", "Ta", GL_COMBINE_ARB, GL_ADD,
          { GL_TEXTURE, GL_ZERO, keep, keep }, { GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, keep, keep },
          GL_MODULATE, GL_TEXTURE, GL_SRC_ALPHA, true },
        { "TCP14", nullptr, GL_COMBINE4_NV, GL_ADD,
          { GL_TEXTURE, GL_PRIMARY_COLOR_ARB, GL_PREVIOUS_ARB, GL_ZERO },
          { GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR },
          GL_MODULATE, GL_TEXTURE, GL_SRC_ALPHA, false },
        { "T 3 P", nullptr, GL_COMBINE_ARB, GL_MODULATE_ADD_ATI,
          { GL_TEXTURE, GL_PREVIOUS_ARB, keep, keep }, { GL_SRC_COLOR, GL_SRC_COLOR, keep, keep },
          GL_MODULATE, GL_TEXTURE, GL_SRC_ALPHA, false },
    };
    for(const combinerrow &r : rows)
    {
        SCOPED_TRACE(r.rgb);
        // configtexunit is told the unit by number, but envvalue reads whichever one is active.
        glActiveTextureARB_(GL_TEXTURE1_ARB);
        configtexunit(1, r.rgb, r.alpha);
        // In the cache, entry 0 is the function, 1 to 4 the sources, 5 to 8 the operands and 9 the
        // scale, for rgb and alpha alike.
        const texunitstate &t = texunitcache(1);
        EXPECT_EQ(t.mode, r.mode);
        EXPECT_EQ(t.rgb[0], r.rgbfunc);
        for(int i = 0; i < 4; i++)
        {
            if(r.rgbsrc[i] != keep) { EXPECT_EQ(t.rgb[1 + i], r.rgbsrc[i]) << "source " << i; }
            if(r.rgbop[i] != keep) { EXPECT_EQ(t.rgb[5 + i], r.rgbop[i]) << "operand " << i; }
        }
        EXPECT_EQ(t.alpha[0], r.alphafunc);
        EXPECT_EQ(t.alpha[1], r.alphasrc0);
        EXPECT_EQ(t.alpha[5], r.alphaop0);
        // The NV and ATI modes may be refused by the driver, so for those rows the cache alone is
        // checked.
        if(r.readback)
        {
            EXPECT_EQ(envvalue(GL_TEXTURE_ENV_MODE), r.mode);
            EXPECT_EQ(envvalue(GL_COMBINE_RGB_ARB), r.rgbfunc);
            EXPECT_EQ(envvalue(GL_SOURCE0_RGB_ARB), r.rgbsrc[0]);
            EXPECT_EQ(envvalue(GL_OPERAND0_RGB_ARB), r.rgbop[0]);
            EXPECT_EQ(envvalue(GL_SOURCE1_RGB_ARB), r.rgbsrc[1]);
            EXPECT_EQ(envvalue(GL_OPERAND1_RGB_ARB), r.rgbop[1]);
            EXPECT_EQ(envvalue(GL_COMBINE_ALPHA_ARB), r.alphafunc);
            EXPECT_EQ(envvalue(GL_SOURCE0_ALPHA_ARB), r.alphasrc0);
            EXPECT_EQ(envvalue(GL_OPERAND0_ALPHA_ARB), r.alphaop0);
        }
        // The same configuration again sends nothing.
        int calls = glstatecalls;
        configtexunit(1, r.rgb, r.alpha);
        EXPECT_EQ(glstatecalls, calls);
        while(glGetError() != GL_NO_ERROR) {} // drivers without combine3/combine4
    }
    // Later tests expect unit 0 active and the default render path.
    glActiveTextureARB_(GL_TEXTURE0_ARB);
    startgl(-1, -1);
}

TEST(texunits, scalesandcolour)
{
    NEEDGL();
    ASSERT_EQ(startgl(0, -1), RENDER_FIXED);
    configtexunit(0, "P * T x 2", "Pa * Ta x 4");
    EXPECT_EQ(texunitcache(0).rgb[9], 2);
    EXPECT_EQ(texunitcache(0).alpha[9], 4);
    GLfloat scale = 0;
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, &scale);
    EXPECT_EQ(scale, 2);
    // Changes the sources, P giving way to C, but names no scale, so the 2 from the string before
    // must survive.
    configtexunit(0, "C * T", "Ca * Ta");
    EXPECT_EQ(texunitcache(0).rgb[9], 2) << "a string without x keeps the scale";
    EXPECT_EQ(texunitcache(0).rgb[1], GL_PRIMARY_COLOR_ARB);

    int calls = glstatecalls;
    // The rgb scale is already 2 and 0 means leave alpha alone, so nothing is sent. The next call
    // changes rgb to 1 and costs a single GL call.
    settexunitscale(0, 2, 0);
    EXPECT_EQ(glstatecalls, calls);
    settexunitscale(0, 1, 0);
    EXPECT_EQ(glstatecalls, calls + 1);
    EXPECT_EQ(texunitcache(0).alpha[9], 4) << "0 leaves the alpha scale alone";
    settexunitcolor(0, 1, 0.5f, 0, 1);
    // Repeats the colour just set. The total of calls + 2 is one for the scale change and one for
    // the first colour; the repeat adds none.
    settexunitcolor(0, 1, 0.5f, 0, 1);
    EXPECT_EQ(glstatecalls, calls + 2);
    GLfloat colour[4] = {};
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    EXPECT_EQ(colour[1], 0.5f);
    // Also takes the alpha scale from 4 back to 1, which the strings above would have left alone.
    // A second call finds the cache already at the defaults and sends nothing.
    defaulttexunit(0);
    EXPECT_EQ(texunitcache(0).mode, GL_MODULATE);
    EXPECT_EQ(texunitcache(0).alpha[9], 1);
    calls = glstatecalls;
    defaulttexunit(0);
    EXPECT_EQ(glstatecalls, calls);
    // Null strings are not ignored: they configure modulate at scale 1 with ordinary alpha
    // operands.
    configtexunit(0, nullptr, nullptr);
    EXPECT_EQ(texunitcache(0).rgb[0], GL_MODULATE);
    EXPECT_EQ(texunitcache(0).rgb[9], 1);
    EXPECT_EQ(texunitcache(0).alpha[5], GL_SRC_ALPHA);

    // On the shader paths every call is ignored.
    startgl(-1, -1);
    calls = glstatecalls;
    // Copied after startgl, so the comparison covers the three calls below and nothing the restart
    // did.
    texunitstate before = texunitcache(0);
    configtexunit(0, "T + P x 4", nullptr);
    settexunitscale(0, 2, 2);
    settexunitcolor(0, 0, 0, 0, 0);
    EXPECT_EQ(glstatecalls, calls);
    EXPECT_EQ(memcmp(&before, &texunitcache(0), sizeof(before)), 0);
}
