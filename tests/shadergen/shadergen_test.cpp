// Shader variant texts made by the generators, the definition commands'
// rows and names, the blur kernel and the post-effect list. Definitions are
// made on the fixed-function path, where they are stored without a GL context.
#include "engine/gl/gl.h"
#include "engine/shader/shader.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
// Saves the renderer globals that the tests change and puts them back afterwards. The shaders a
// test defines are not removed here, and a second definition of a usable shader keeps the first,
// so each test needs shader names of its own.
struct shadergen : testing::Test
{
    // These initialisers run when gtest builds the fixture object, once per test and before SetUp,
    // so they hold the values from before the overrides.
    int savedpath = renderpath, savedtc = maxtexcoords, savedvaryings = maxvaryings;
    glcapabilities savedcaps = glcaps;
    void SetUp() override
    {
        // The limits below are only starting values. Several tests lower them partway through to
        // force a fallback, so the order of the statements in those tests matters.
        renderpath = RENDER_FIXED;
        maxtexcoords = 8;
        maxvaryings = 64;
        glcaps.framebuffers = true;
    }
    // gtest runs this even when an ASSERT has left the test body early, so a failed test does not
    // pass its lowered limits on to the next one.
    void TearDown() override
    {
        renderpath = savedpath;
        maxtexcoords = savedtc;
        maxvaryings = savedvaryings;
        glcaps = savedcaps;
    }
};

// A null text pointer must not reach std::string, so an unknown shader and one without a vertex
// text both give a readable marker that shows up in the failure output.
std::string vstext(const char *name)
{
    shaderdef *s = lookupshader(name);
    return s && s->vertextext ? s->vertextext : "<missing>";
}
std::string pstext(const char *name)
{
    shaderdef *s = lookupshader(name);
    return s && s->pixeltext ? s->pixeltext : "<missing>";
}

// Column 2 of the transposed matrix is the third row of the modelview matrix, so the dot product
// is the eye-space z. Negating it gives a distance that grows away from the viewer.
const char fogcoordline[] = "gl_FogFragCoord = -dot((FOG_COORD), gl_ModelViewMatrixTranspose[2]);\n";
// gl_Fog.scale is 1 / (end - start). With a start of 100 and an end of 200, a coordinate of 150
// gives 50 * 0.01 = 0.5, an even mix; at the end only the fog colour is left. Alpha keeps its
// value.
const char fogrgbline[] = "gl_FragColor.rgb = mix((FOG_COLOR).rgb, gl_FragColor.rgb, clamp((gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale, 0.0, 1.0));\n";
// This form mixes all four components, so alpha moves towards the alpha of the fog colour as well.
const char fogrgbaline[] = "gl_FragColor = mix((FOG_COLOR), gl_FragColor, clamp((gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale, 0.0, 1.0));\n";
}

// Each expected output is the input with its final brace taken off, the generated lines added and
// the brace put back.
TEST_F(shadergen, glslfog)
{
    const char *plainvs = "void main(void)\n{\n    gl_Position = ftransform();\n}\n";
    const char *body = "void main(void)\n{\n    gl_FragColor = vec4(1.0);\n}\n";
    struct
    {
        // coord and color are the expressions expected behind FOG_COORD and FOG_COLOR: the text
        // after the marker, or a default when the marker has none.
        const char *vs, *psmarker, *coord, *color, *line;
    } rows[] = {
        // Marker only in the pixel text: the vertex side fogs gl_Vertex.
        { plainvs, "#pragma VEXA2_fogrgba vec4(1.0, 0.0, 0.0, 0.5)\n", "gl_Vertex", "vec4(1.0, 0.0, 0.0, 0.5)", fogrgbaline },
        // A blank before rgba: RGB fog with rgba as the colour expression.
        { "#pragma VEXA2_fog vec4(gl_Vertex.xyz, 1.0)\nvoid main(void)\n{\n    gl_Position = ftransform();\n}\n",
          "#pragma VEXA2_fog rgba\n", "vec4(gl_Vertex.xyz, 1.0)", "rgba", fogrgbline },
        { plainvs, "#pragma VEXA2_fog\n", "gl_Vertex", "gl_Fog.color", fogrgbline },
    };
    for(auto &r : rows)
    {
        SCOPED_TRACE(r.psmarker);
        std::string ps = std::string(r.psmarker) + body;
        gentext vsout, psout;
        genglslfog(vsout, psout, r.vs, ps.c_str());
        std::string vs = r.vs, close = "}\n";
        // The last two characters of each input are the closing brace and its newline. Cutting
        // them there makes the fog code the last statements of main, after gl_FragColor has been
        // written.
        EXPECT_EQ(vsout.str(), vs.substr(0, vs.size() - 2) + "\n#define FOG_COORD " + r.coord + "\n" + fogcoordline + close);
        EXPECT_EQ(psout.str(), ps.substr(0, ps.size() - 2) + "\n#define FOG_COLOR " + r.color + "\n" + r.line + close);
    }
    // Without any marker both outputs stay empty.
    gentext vsout, psout;
    genglslfog(vsout, psout, plainvs, body);
    EXPECT_TRUE(vsout.empty() && psout.empty());
}

TEST_F(shadergen, arbfogemulation)
{
    // emulatearbfog edits both programs in place. The arguments 3 and 2 choose the texture
    // coordinate set and the component, so the fog coordinate travels in texcoord[3].z.
    gentext vs("!!ARBvp1.0\nMOV result.fogcoord.x, vertex.position.z;\nEND\n");
    gentext ps("!!ARBfp1.0\nOPTION ARB_fog_linear;\nMOV result.color, fragment.color;\nMOV result.color.a, fragment.fogcoord.x;\nEND\n");
    emulatearbfog(vs, ps, 3, 2);
    EXPECT_STREQ(vs.str(), "!!ARBvp1.0\nMOV result.texcoord[3].z, vertex.position.z;\nEND\n");
    // The replacements are padded to the length of what they overwrite: the TEMP line fills the 22
    // characters of the OPTION line, and the double blank after MOV makes up for the shorter
    // register name. The colour goes to a temporary so that LRP can blend it before END, while the
    // separate alpha write still goes straight to the result.
    EXPECT_STREQ(ps.str(), "!!ARBfp1.0\nTEMP emufogcolor;     \nMOV  emufogcolor, fragment.color;\nMOV result.color.a, fragment.texcoord[3].z;\n"
                           "TEMP emufog;\nSUB emufog.x, state.fog.params.z, fragment.texcoord[3].z;\n"
                           "MUL_SAT emufog.x, emufog.x, state.fog.params.w;\n"
                           "LRP result.color.rgb, emufog.x, emufogcolor, state.fog.color;\nEND\n");
    // No fog coordinate written: nothing changes in either program.
    gentext vs2("!!ARBvp1.0\nEND\n"), ps2("!!ARBfp1.0\nOPTION ARB_fog_linear;\nEND\n");
    // The OPTION line has to survive here, since the fixed fog stays in charge when there is no
    // coordinate to pass on.
    emulatearbfog(vs2, ps2, 1, 0);
    EXPECT_STREQ(vs2.str(), "!!ARBvp1.0\nEND\n");
    EXPECT_STREQ(ps2.str(), "!!ARBfp1.0\nOPTION ARB_fog_linear;\nEND\n");
}

TEST_F(shadergen, watervariants)
{
    const char *vs = "void main(void)\n{\n    gl_Position = ftransform();\n    #pragma VEXA2_water\n}\n";
    const char *ps = "void main(void)\n{\n    gl_FragColor = vec4(1.0);\n    #pragma VEXA2_water\n}\n";
    // defineshader is called directly because defineshadercmd drops GLSL shaders on the
    // fixed-function path.
    shaderdef *s = defineshader(SHADER_GLSL, "watertest", vs, ps);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(genwatervariant(s, "watertest", vs, ps, 2));
    ASSERT_EQ(s->variantrows[2].length(), 1);
    EXPECT_STREQ(s->variantrows[2][0]->name, "<water>watertest");
    // Declarations go in front of the whole text and statements directly after the marker line,
    // which itself stays. The fade is linear in the vertex height: x is the slope and y the
    // offset.
    EXPECT_EQ(vstext("<water>watertest"), "uniform vec4 waterfadeparams; varying float waterfade;\nvoid main(void)\n{\n"
                                          "    gl_Position = ftransform();\n    #pragma VEXA2_water\n"
                                          "waterfade = gl_Vertex.z*waterfadeparams.x + waterfadeparams.y;\n}\n");
    EXPECT_EQ(pstext("<water>watertest"), "uniform vec4 waterfadeparams; varying float waterfade;\nvoid main(void)\n{\n"
                                          "    gl_FragColor = vec4(1.0);\n    #pragma VEXA2_water\ngl_FragColor.a = waterfade;\n}\n");

    // ARB: the fade value goes to the first partly written set's free component.
    const char *avs = "!!ARBvp1.0\nMOV result.texcoord[0], vertex.texcoord[0];\nMOV result.texcoord[1].xy, vertex.texcoord[1];\n#pragma VEXA2_water\nEND\n";
    // The vertex program above writes set 0 whole but only xy of set 1, so z of set 1 is the first
    // component that can carry the fade.
    const char *aps = "!!ARBfp1.0\nMOV result.color, fragment.color;\n#pragma VEXA2_water\nEND\n";
    shaderdef *a = defineshader(0, "waterasm", avs, aps);
    ASSERT_TRUE(genwatervariant(a, "waterasm", avs, aps, 2));
    EXPECT_EQ(vstext("<water>waterasm"), "!!ARBvp1.0\nMOV result.texcoord[0], vertex.texcoord[0];\nMOV result.texcoord[1].xy, vertex.texcoord[1];\n"
                                         "#pragma VEXA2_water\nMAD result.texcoord[1].z, vertex.position.z, program.env[8].x, program.env[8].y;\nEND\n");
    EXPECT_EQ(pstext("<water>waterasm"), "!!ARBfp1.0\nMOV result.color, fragment.color;\n#pragma VEXA2_water\n"
                                         "MOV result.color.a, fragment.texcoord[1].z;\nEND\n");
    // Every set below the limit fully written: the fog coordinate feeds the fade.
    maxtexcoords = 1;
    // With the limit at 1 only set 0 counts, and it is written whole, so no component is free.
    const char *fullvs = "!!ARBvp1.0\nMOV result.texcoord[0], vertex.texcoord[0];\n#pragma VEXA2_water\nEND\n";
    shaderdef *f = defineshader(0, "waterfull", fullvs, aps);
    ASSERT_TRUE(genwatervariant(f, "waterfull", fullvs, aps, 2));
    // The vertex program stays as it was. The pixel program does the scaling itself, with z and w
    // of the parameter whose x and y serve the vertex version.
    EXPECT_EQ(vstext("<water>waterfull"), fullvs);
    EXPECT_EQ(pstext("<water>waterfull"), "!!ARBfp1.0\nMOV result.color, fragment.color;\n#pragma VEXA2_water\n"
                                          "MAD result.color.a, fragment.fogcoord.x, program.env[8].z, program.env[8].w;\nEND\n");
    // Without the pixel marker nothing is made.
    EXPECT_FALSE(genwatervariant(f, "waterfull2", fullvs, "!!ARBfp1.0\nEND\n", 2));
}

namespace
{
// Both texts carry all three markers, so any generator can work on them and on the variants made
// from them.
const char *const litvs = "void main(void)\n{\n    gl_Position = ftransform();\n    #pragma VEXA2_shadowmap\n    #pragma VEXA2_dynlight\n"
                          "    #pragma VEXA2_water\n}\n";
// The shadow and light markers name the variable that the generated code changes. The water marker
// comes after the write to gl_FragColor because its code replaces the alpha of that output.
const char *const litps = "void main(void)\n{\n    vec4 color = vec4(1.0);\n    #pragma VEXA2_shadowmap color\n"
                          "    #pragma VEXA2_dynlight color\n    gl_FragColor = color;\n    #pragma VEXA2_water\n}\n";
}

TEST_F(shadergen, nestedvariants)
{
    glcaps.framebuffers = false;
    shaderdef *s = defineshader(SHADER_GLSL, "nest", litvs, litps);
    ASSERT_NE(s, nullptr);
    // This one call fills row 1 with the shadow variant and its five lights, and row 3 with the
    // water variants of those six.
    EXPECT_TRUE(genshadowmapvariant(s, "nest", litvs, litps, 1));
    // The result counts the light variants only; the five water variants that land in row 2 are
    // not part of it.
    EXPECT_EQ(gendynlightvariants(s, "nest", litvs, litps, 0), 5);
    // Row 0 the plain light variants, row 1 the shadow map and its lights,
    // rows 2 and 3 their water variants.
    int counts[NUMVARIANTROWS] = { 5, 6, 5, 6, 0 };
    for(int row = 0; row < NUMVARIANTROWS; row++) EXPECT_EQ(s->variantrows[row].length(), counts[row]) << row;
    shaderdef *nested = lookupshader("<water><dynlight 2><shadowmap>nest");
    ASSERT_NE(nested, nullptr);
    // Index 0 of the row belongs to the shadow variant without lights, so the entry with two
    // lights sits at index 2.
    EXPECT_EQ(s->variantrows[3][2], nested);
    // However deep the nesting, the parent is the base shader and not the variant in between.
    EXPECT_EQ(nested->parent, s);

    // Without framebuffer objects the shadow test reads the y channel only.
    std::string smps = pstext("<shadowmap>nest");
    EXPECT_EQ(smps.find("smvals.w"), std::string::npos) << smps;
    // The subtraction takes a colour down to the ambient level and no further. With full shadow
    // and an ambient of 0.3, a value of 0.8 loses 0.5 and ends at 0.3, while 0.2 stays as it is.
    EXPECT_NE(smps.find("float shadowed = smtest < smvals.x && smtest > smvals.z ? smvals.y : 0.0;\n"
                        "color.rgb -= shadowed*clamp(color.rgb - shadowmapambient.rgb, 0.0, 1.0);\n"), std::string::npos) << smps;
    // Position 0 means that the declarations open the text, ahead of main.
    EXPECT_EQ(smps.find("varying vec3 shadowmaptc;\nuniform sampler2D shadowmap;\nuniform vec4 shadowmapambient;\nvoid main(void)"), 0u) << smps;
    // The marker's place in the variant is its place in the source moved by the length of the one
    // declaration put in front, so this also fails if anything else is prepended.
    EXPECT_EQ(vstext("<shadowmap>nest").find("    #pragma VEXA2_shadowmap\nshadowmaptc = vec3(gl_TextureMatrix[2] * gl_Vertex);\n"),
              std::string(litvs).find("    #pragma VEXA2_shadowmap") + strlen("varying vec3 shadowmaptc;\n"));
}

TEST_F(shadergen, maxvaryingslimitslights)
{
    // At this limit only light 0 gets a varying, yet all five variants are still made; the other
    // lights are worked out in the pixel shader.
    maxvaryings = 47;
    shaderdef *s = defineshader(SHADER_GLSL, "fewlights", litvs, litps);
    ASSERT_EQ(gendynlightvariants(s, "fewlights", litvs, litps, 0), 5);
    EXPECT_EQ(vstext("<dynlight 3>fewlights"),
              "uniform vec4 dynlight0pos;\nvarying vec3 dynlight0dir;\nvoid main(void)\n{\n    gl_Position = ftransform();\n"
              "    #pragma VEXA2_shadowmap\n    #pragma VEXA2_dynlight\ndynlight0dir = gl_Vertex.xyz*dynlight0pos.w + dynlight0pos.xyz;\n"
              "    #pragma VEXA2_water\n}\n");
    // The direction is already scaled by the light's size, so its squared length serves as
    // falloff: full colour at length 0 and none from length 1 on.
    std::string light0 = "color.rgb += dynlight0color.rgb * (1.0 - clamp(dot(dynlight0dir, dynlight0dir), 0.0, 1.0));\n";
    // Both directions are linear in the vertex position, so one follows from the other. If light 0
    // has scale 0.5 and position 1, and light 1 has 0.25 and 2, position 4 gives 3 for light 0. An
    // offset w of 0.5 and xyz of 1.5 then gives 3 * 0.5 + 1.5 = 3, the same as 4 * 0.25 + 2.
    std::string light1 = "vec3 dynlight1dir = dynlight0dir*dynlight1offset.w + dynlight1offset.xyz;\n"
                         "color.rgb += dynlight1color.rgb * (1.0 - clamp(dot(dynlight1dir, dynlight1dir), 0.0, 1.0));\n";
    std::string light2 = "vec3 dynlight2dir = dynlight0dir*dynlight2offset.w + dynlight2offset.xyz;\n"
                         "color.rgb += dynlight2color.rgb * (1.0 - clamp(dot(dynlight2dir, dynlight2dir), 0.0, 1.0));\n";
    // Offsets are declared from light 1 on, but colours for every light.
    EXPECT_EQ(pstext("<dynlight 3>fewlights"),
              "uniform vec4 dynlight1offset, dynlight2offset;\nuniform vec4 dynlight0color, dynlight1color, dynlight2color;\n"
              "varying vec3 dynlight0dir;\nvoid main(void)\n{\n    vec4 color = vec4(1.0);\n    #pragma VEXA2_shadowmap color\n"
              "    #pragma VEXA2_dynlight color\n" + light0 + light1 + light2 + "    gl_FragColor = color;\n    #pragma VEXA2_water\n}\n");

    // With enough varyings every light is direct and needs no offsets.
    maxvaryings = 64;
    shaderdef *m = defineshader(SHADER_GLSL, "manylights", litvs, litps);
    ASSERT_EQ(gendynlightvariants(m, "manylights", litvs, litps, 0), 5);
    EXPECT_EQ(vstext("<dynlight 3>manylights").find("uniform vec4 dynlight0pos, dynlight1pos, dynlight2pos;\n"
                                                    "varying vec3 dynlight0dir, dynlight1dir, dynlight2dir;\nvoid main"), 0u);
    // The variant with the most lights is checked, as it would be the first to run short of
    // varyings.
    EXPECT_EQ(pstext("<dynlight 5>manylights").find("offset"), std::string::npos);
}

TEST_F(shadergen, arbdynlights)
{
    // Sets 0 and 2 are taken: the lights use 1, 3, 4, 5 and 6 (at most five).
    const char *vs = "!!ARBvp1.0\nMOV result.texcoord[0], vertex.texcoord[0];\nMOV result.texcoord[2], vertex.texcoord[0];\n"
                     "#pragma VEXA2_dynlight\nEND\n";
    const char *ps = "!!ARBfp1.0\nTEMP color;\nMOV color, fragment.color;\n#pragma VEXA2_dynlight color\nMOV result.color, color;\nEND\n";
    shaderdef *s = defineshader(0, "asmlights", vs, ps);
    ASSERT_EQ(gendynlightvariants(s, "asmlights", vs, ps, 0), 5);
    // Free sets are handed out in ascending order, so light 0 takes set 1 and light 1 takes set 3.
    // The w of each set is written as 1 for the pixel program's DPH.
    EXPECT_EQ(vstext("<dynlight 2>asmlights"),
              "!!ARBvp1.0\nMOV result.texcoord[0], vertex.texcoord[0];\nMOV result.texcoord[2], vertex.texcoord[0];\n#pragma VEXA2_dynlight\n"
              "MAD result.texcoord[1].xyz, vertex.position, program.env[10].w, program.env[10];\nMOV result.texcoord[1].w, 1;\n"
              "MAD result.texcoord[3].xyz, vertex.position, program.env[11].w, program.env[11];\nMOV result.texcoord[3].w, 1;\nEND\n");
    // DPH adds the second operand's w to the three-component product. With a negated first operand
    // that is 1 minus the squared length, so a length of 0.5 gives 0.75 in one instruction. Vertex
    // and fragment programs have separate env parameters, so index 10 can hold a position in one
    // and a colour in the other.
    EXPECT_EQ(pstext("<dynlight 2>asmlights"),
              "!!ARBfp1.0\nTEMP color;\nMOV color, fragment.color;\n#pragma VEXA2_dynlight color\n"
              "TEMP dynlight;\nDPH_SAT dynlight.x, -fragment.texcoord[1], fragment.texcoord[1];\nMAD color.rgb, program.env[10], dynlight.x, color;\n"
              "DPH_SAT dynlight.x, -fragment.texcoord[3], fragment.texcoord[3];\nMAD color.rgb, program.env[11], dynlight.x, color;\n"
              "MOV result.color, color;\nEND\n");
    // Only one free set: lights 1 and on take their direction from light 0.
    maxtexcoords = 2;
    const char *onevs = "!!ARBvp1.0\nMOV result.texcoord[0], vertex.texcoord[0];\n#pragma VEXA2_dynlight\nEND\n";
    shaderdef *o = defineshader(0, "asmonelight", onevs, ps);
    ASSERT_EQ(gendynlightvariants(o, "asmonelight", onevs, ps, 0), 5);
    std::string two = pstext("<dynlight 2>asmonelight");
    // A direction derived in a temporary has no w of 1 to use, so the falloff takes DP3_SAT and a
    // subtraction instead of one DPH_SAT.
    EXPECT_NE(two.find("TEMP dynlightdir;\nMAD dynlightdir.xyz, fragment.texcoord[1], program.env[0].w, program.env[0];\n"
                       "DP3_SAT dynlight.x, dynlightdir, dynlightdir;\nSUB dynlight.x, 1, dynlight.x;\nMAD color.rgb, program.env[11], dynlight.x, color;\n"),
              std::string::npos) << two;
    // No free set at all: no variants.
    maxtexcoords = 1;
    shaderdef *n = defineshader(0, "asmnolight", onevs, ps);
    // The count of 0 is how a caller learns that the shader has no room for lights.
    EXPECT_EQ(gendynlightvariants(n, "asmnolight", onevs, ps, 0), 0);
}

TEST_F(shadergen, variantrowsandnames)
{
    const char *vs = "!!ARBvp1.0\nEND\n", *ps = "!!ARBfp1.0\nEND\n";
    defineshadercmd(0, "rowparent", vs, ps);
    shaderdef *p = lookupshader("rowparent");
    ASSERT_TRUE(p && p->detail);
    // The same call three times makes three entries, because the name is built from the next free
    // index in the row.
    for(int i = 0; i < 3; i++) definevariantcmd(0, "rowparent", 1, vs, ps);
    ASSERT_EQ(p->variantrows[1].length(), 3);
    // The two numbers are the index within the row, from 0, and then the row.
    EXPECT_STREQ(p->variantrows[1][2]->name, "<variant:2,1>rowparent");
    // Rows end at 4: a higher one is refused with a message and defines nothing.
    clearconsole();
    definevariantcmd(0, "rowparent", 5, vs, ps);
    // This is the name the refused variant would have had as the first entry of row 5.
    EXPECT_EQ(lookupshader("<variant:0,5>rowparent"), nullptr);
    ASSERT_GT(numconsolelines(), 0);
    EXPECT_STREQ(getconsoleline(0).text, "variant row 5 of rowparent is not 0..4");
    // A negative row is a plain shader and empties the pending parameters.
    addpendingparam("glowcolor", SHPARAM_LOOKUP, -1, 1, 1, 1, 0);
    definevariantcmd(0, "rowplain", -1, vs, ps);
    shaderdef *plain = lookupshader("rowplain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->parent, nullptr);
    // The parameter queued above has moved into the shader's defaults, and the queue must be empty
    // so that it cannot leak into the next definition.
    EXPECT_EQ(plain->defaults.length(), 1);
    EXPECT_EQ(pendingparams.length(), 0);
    // A second definition of a usable shader keeps the first.
    char *first = plain->vertextext;
    defineshadercmd(0, "rowplain", "!!ARBvp1.0\n# other\nEND\n", ps);
    // Comparing pointers shows that the stored text was neither freed nor rebuilt, which comparing
    // characters would not.
    EXPECT_EQ(plain->vertextext, first);
    // GLSL cannot run on this path: dropped, pending parameters emptied.
    addpendingparam("glowcolor", SHPARAM_LOOKUP, -1, 1, 1, 1, 0);
    defineshadercmd(SHADER_GLSL, "rowglsl", "void main(void) {}\n", "void main(void) {}\n");
    EXPECT_EQ(lookupshader("rowglsl"), nullptr);
    EXPECT_EQ(pendingparams.length(), 0);
}

TEST(blurkernel, values)
{
    float weights[8], offsets[8];
    // The filler 9 makes entries that blurkernel writes distinguishable from those it leaves
    // alone.
    for(int i = 0; i < 8; i++) weights[i] = offsets[i] = 9;
    blurkernel(1, 0.5f, weights, offsets);
    // The weights satisfy 0.2374 + 2 * 0.3813 = 1, as the outer one is used on both sides of the
    // centre.
    EXPECT_NEAR(weights[0], 0.2374f, 1e-4);
    EXPECT_NEAR(weights[1], 0.3813f, 1e-4);
    EXPECT_FLOAT_EQ(offsets[0], 0);
    // One linearly filtered fetch at 1.3775 reads texels 1 and 2 together, with about 62 percent
    // from texel 1 and 38 percent from texel 2.
    EXPECT_NEAR(offsets[1], 1.3775f, 1e-4);
    // Entries past the radius are cleared and not left as they were.
    for(int i = 2; i < 8; i++) EXPECT_EQ(weights[i] + offsets[i], 0) << i;
    for(int radius = 1; radius <= 7; radius++)
    {
        blurkernel(radius, 1.0f, weights, offsets);
        float sum = weights[0];
        for(int i = 1; i <= radius; i++)
        {
            sum += 2 * weights[i];
            // Each offset lies between the two texels it pairs.
            EXPECT_GT(offsets[i], 2 * i - 1);
            EXPECT_LT(offsets[i], 2 * i);
        }
        EXPECT_NEAR(sum, 1, 1e-5) << radius;
    }
    // Radii outside 1..7 leave both arrays untouched.
    for(int i = 0; i < 8; i++) weights[i] = offsets[i] = 9;
    blurkernel(8, 1, weights, offsets);
    blurkernel(0, 1, weights, offsets);
    for(int i = 0; i < 8; i++) EXPECT_EQ(weights[i] + offsets[i], 18);
}

TEST_F(shadergen, postfxlist)
{
    // Each digit sets its bit in inputs. After a plus sign the digits stay out of freeinputs, and
    // after a minus sign they count as free again, which is also the starting state. In "+12-3",
    // bits 1 and 2 are only inputs and bit 3 is both, so the masks are 0xE and 0x8. Other
    // characters are skipped, and a text without digits means input 0, freed.
    struct { const char *text; uint inputs, freeinputs; } rows[] = {
        { "0+1", 0x3, 0x1 }, { "", 0x1, 0x1 }, { "+12-3", 0xE, 0x8 }, { "x9", 0x200, 0x200 }, { "12", 0x6, 0x6 },
    };
    for(auto &r : rows)
    {
        uint inputs = 0, freeinputs = 0;
        parsepostfxinputs(r.text, inputs, freeinputs);
        EXPECT_EQ(inputs, r.inputs) << r.text;
        EXPECT_EQ(freeinputs, r.freeinputs) << r.text;
    }
    // Passes are only added with rectangle textures. TearDown restores the whole capability
    // struct, so this change needs no undoing here.
    glcaps.texrect = true;
    defineshadercmd(0, "pfxtest", "!!ARBvp1.0\nEND\n", "!!ARBfp1.0\nEND\n");
    evalint("clearpostfx");
    // The arguments are the shader, output binding, output scale, inputs and four parameters. The
    // 12 and the -1 lie outside the allowed ranges and come out as 9 and 0.
    evalint("addpostfx pfxtest 12 -1 \"0+1\" 1 2 3 4");
    evalint("addpostfx pfxtest 3 2 \"\" 0 0 0 0");
    ASSERT_EQ(postfxpasses.length(), 2);
    const postfxpass &p = postfxpasses[0];
    EXPECT_EQ(p.outputbind, 9);
    EXPECT_EQ(p.outputscale, 0);
    EXPECT_EQ(p.inputs, 0x3u);
    EXPECT_EQ(p.freeinputs, 0x1u);
    EXPECT_EQ(p.params[0], 1);
    EXPECT_EQ(p.params[3], 4);
    // Values within range pass through unchanged.
    EXPECT_EQ(postfxpasses[1].outputbind, 3);
    EXPECT_EQ(postfxpasses[1].outputscale, 2);
    // An unknown shader is reported and skipped; setpostfx replaces the list.
    clearconsole();
    evalint("addpostfx nosuchpfx 0 0 \"\" 0 0 0 0");
    EXPECT_EQ(postfxpasses.length(), 2);
    ASSERT_GT(numconsolelines(), 0);
    EXPECT_STREQ(getconsoleline(0).text, "no such postfx shader: nosuchpfx");
    evalint("setpostfx pfxtest 5 6 7 8");
    ASSERT_EQ(postfxpasses.length(), 1);
    // setpostfx takes no input list, so its pass gets the same masks as an empty one: input 0,
    // freed after use.
    EXPECT_EQ(postfxpasses[0].inputs, 1u);
    EXPECT_EQ(postfxpasses[0].freeinputs, 1u);
    EXPECT_EQ(postfxpasses[0].params[0], 5);
    // An empty name clears the list and adds nothing.
    evalint("setpostfx \"\" 0 0 0 0");
    EXPECT_EQ(postfxpasses.length(), 0);
    // Without rectangle textures no pass is added.
    glcaps.texrect = false;
    evalint("addpostfx pfxtest 0 0 \"\" 0 0 0 0");
    EXPECT_EQ(postfxpasses.length(), 0);
}

TEST_F(shadergen, uniformdecls)
{
    growarray<const char *> names;
    names.add("glowcolor");
    names.add("envscale");
    gentext vs, ps;
    genuniformdecls(vs, ps, "varying vec2 tc;\nvoid main(void) { }\n", "uniform sampler2D tex0; void main(void) { }\n", names);
    // Each name adds a newline, its declaration and another newline, which is where the blank line
    // between the two comes from. The block goes in at the start of the line that holds main.
    EXPECT_STREQ(vs.str(), "varying vec2 tc;\n\nuniform vec4 glowcolor;\n\nuniform vec4 envscale;\nvoid main(void) { }\n");
    // The main line starts after the last ';' before "main".
    EXPECT_STREQ(ps.str(), "uniform sampler2D tex0;\nuniform vec4 glowcolor;\n\nuniform vec4 envscale;\n void main(void) { }\n");
    gentext none1, none2;
    // Only the first text lacks main, but the second output stays empty too, so the two programs
    // cannot end up with different declarations.
    genuniformdecls(none1, none2, "no entry point", "void main(void) { }\n", names);
    EXPECT_TRUE(none1.empty() && none2.empty());
}

TEST_F(shadergen, lightwaterrowrefused)
{
    // Lights of a variant in row 3 would put their water variants in row 5.
    shaderdef *s = defineshader(SHADER_GLSL, "rowthree", litvs, litps);
    clearconsole();
    // The five lights themselves fit in row 3, so the count is full even though each of their
    // water variants is refused.
    EXPECT_EQ(gendynlightvariants(s, "rowthree", litvs, litps, 3), 5);
    EXPECT_EQ(s->variantrows[3].length(), 5);
    EXPECT_EQ(lookupshader("<water><dynlight 1>rowthree"), nullptr);
    ASSERT_GT(numconsolelines(), 0);
    EXPECT_STREQ(getconsoleline(0).text, "no variant row 5 for <water><dynlight 5>rowthree");
    // Rows past the table define nothing at all.
    EXPECT_FALSE(genwatervariant(s, "rowthree", litvs, litps, 5));
    EXPECT_FALSE(genshadowmapvariant(s, "rowthree", litvs, litps, 5));
}
