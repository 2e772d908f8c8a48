#!/usr/bin/env python3
"""Writes the shader configuration files data/glsl.cfg (GLSL path) and
data/stdshader.cfg (assembly and fixed-function paths).

Usage: makeshaders.py [SOURCEDIR]

Each shader is written once per language below; the program derives its fog,
water, shadow-map and dynamic-light variants from the "#pragma VEXA2_" lines.
Shaders the start-up needs are defined at once, the rest are deferred until
first use.
"""
import os

from generated import commandline

GLSL, ARB = 4, 0

# --- GLSL building blocks ---------------------------------------------------------

VS_TEX = """void main(void)
{
    gl_Position = ftransform();
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_FrontColor = gl_Color;
}"""
VS_FOGTEX = "#pragma VEXA2_fog\n" + VS_TEX
VS_COLOR = """void main(void)
{
    gl_Position = ftransform();
    gl_FrontColor = gl_Color;
}"""
VS_FOGCOLOR = "#pragma VEXA2_fog\n" + VS_COLOR
VS_SCREEN = """void main(void)
{
    gl_Position = gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
}"""
PS_TEX = """uniform sampler2D tex0;
void main(void)
{
    gl_FragColor = gl_Color * texture2D(tex0, gl_TexCoord[0].xy);
}"""
PS_COLOR = """void main(void)
{
    gl_FragColor = gl_Color;
}"""
RECT = "#extension GL_ARB_texture_rectangle : enable\n"


def glslworld(pixelbody, vertexextra="", water=True, variants=True):
    """A world shader: diffuse coordinates scrolled by texgenscroll, lightmap
    coordinates from shorts. pixelbody computes `color`."""
    vs = """#pragma VEXA2_fog
uniform vec4 texgenscroll;
void main(void)
{
    gl_Position = ftransform();
    gl_TexCoord[0].xy = gl_MultiTexCoord0.xy + texgenscroll.xy;
    gl_TexCoord[1].xy = gl_MultiTexCoord1.xy * (1.0/32767.0);
%s%s%s}""" % (vertexextra,
              "    #pragma VEXA2_shadowmap\n    #pragma VEXA2_dynlight\n" if variants else "",
              "    #pragma VEXA2_water\n" if water else "")
    ps = """#pragma VEXA2_fog
uniform vec4 colorparams, ambient;
uniform sampler2D tex0, tex1;
void main(void)
{
    vec4 diffuse = texture2D(tex0, gl_TexCoord[0].xy);
    vec4 light = texture2D(tex1, gl_TexCoord[1].xy);
    light.rgb = max(light.rgb, ambient.rgb);
%s%s    vec4 color;
%s%s}""" % ("    #pragma VEXA2_shadowmap light\n" if variants else "",
            "    #pragma VEXA2_dynlight light\n" if variants else "",
            pixelbody,
            "    #pragma VEXA2_water\n" if water else "")
    return vs, ps


# --- ARB building blocks -------------------------------------------------------------

AVS_TEX = """!!ARBvp1.0
OPTION ARB_position_invariant;
MOV result.color, vertex.color;
MOV result.texcoord[0], vertex.texcoord[0];
END"""
AVS_COLOR = """!!ARBvp1.0
OPTION ARB_position_invariant;
MOV result.color, vertex.color;
END"""
FOGCOORD = """TEMP fogz;
DP4 fogz.x, state.matrix.modelview.row[2], vertex.position;
MOV result.fogcoord.x, -fogz.x;
"""
AVS_FOGTEX = AVS_TEX.replace("END", FOGCOORD + "END")
AVS_FOGCOLOR = AVS_COLOR.replace("END", FOGCOORD + "END")
AVS_SCREEN = """!!ARBvp1.0
MOV result.position, vertex.position;
MOV result.texcoord[0], vertex.texcoord[0];
END"""
APS_TEX = """!!ARBfp1.0
TEMP color;
TEX color, fragment.texcoord[0], texture[0], 2D;
MUL result.color, fragment.color, color;
END"""
APS_COLOR = """!!ARBfp1.0
MOV result.color, fragment.color;
END"""


def fogged(ps):
    return ps.replace("!!ARBfp1.0\n", "!!ARBfp1.0\nOPTION ARB_fog_linear;\n")


def arbworld(pixelbody, water=True, variants=True):
    vs = """!!ARBvp1.0
OPTION ARB_position_invariant;
#pragma VEXA2_fog
ADD result.texcoord[0], vertex.texcoord[0], program.env[0];
MUL result.texcoord[1], vertex.texcoord[1], 0.000030518509475997192;
%s%s%sEND""" % (FOGCOORD,
                "#pragma VEXA2_shadowmap\n#pragma VEXA2_dynlight\n" if variants else "",
                "#pragma VEXA2_water\n" if water else "")
    ps = """!!ARBfp1.0
OPTION ARB_fog_linear;
#pragma VEXA2_fog
TEMP diffuse, light, color;
TEX diffuse, fragment.texcoord[0], texture[0], 2D;
TEX light, fragment.texcoord[1], texture[1], 2D;
MAX light.rgb, light, program.env[5];
%s%s%s%sEND""" % ("#pragma VEXA2_shadowmap light\n" if variants else "",
                  "#pragma VEXA2_dynlight light\n" if variants else "",
                  pixelbody,
                  "#pragma VEXA2_water\n" if water else "")
    return vs, ps


# --- The shaders ---------------------------------------------------------------------
# Each entry: name, (glsl vs, glsl ps) or None, (arb vs, arb ps) or None,
# deferred, extra type bits, lines run before it (parameter defaults).

SHADERS = []


def add(name, glsl, arb, deferred=True, typebits=0, before="", variants=None):
    """variants(language, vs, ps) gives (row, vs, ps) triples defined after the shader."""
    SHADERS.append((name, glsl, arb, deferred, typebits, before, variants))


# Plain drawing.
add("default", (VS_TEX, PS_TEX), (AVS_TEX, APS_TEX), deferred=False)
add("rect", (VS_TEX, RECT + PS_TEX.replace("sampler2D", "sampler2DRect").replace("texture2D", "texture2DRect")),
    (AVS_TEX, APS_TEX.replace("2D;", "RECT;")), deferred=False)
add("cubemap", (VS_TEX, PS_TEX.replace("sampler2D", "samplerCube").replace("texture2D", "textureCube").replace(".xy)", ".xyz)")),
    (AVS_TEX, APS_TEX.replace("2D;", "CUBE;")), deferred=False)
add("notexture", (VS_COLOR, PS_COLOR), (AVS_COLOR, APS_COLOR), deferred=False)
add("nocolor", ("void main(void)\n{\n    gl_Position = ftransform();\n}", "void main(void)\n{\n    gl_FragColor = vec4(1.0);\n}"),
    ("!!ARBvp1.0\nOPTION ARB_position_invariant;\nEND", "!!ARBfp1.0\nMOV result.color, 1;\nEND"), deferred=False)
add("fogged", (VS_FOGTEX, "#pragma VEXA2_fog\n" + PS_TEX), (AVS_FOGTEX, fogged(APS_TEX)), deferred=False)
add("foggednotexture", (VS_FOGCOLOR, "#pragma VEXA2_fog\n" + PS_COLOR), (AVS_FOGCOLOR, fogged(APS_COLOR)), deferred=False)
# GLSL stand-ins of line and occlusion shaders for drivers whose assembly path draws lines badly.
add("notextureglsl", (VS_COLOR, PS_COLOR), None, deferred=False)
add("foggednotextureglsl", (VS_FOGCOLOR, "#pragma VEXA2_fog\n" + PS_COLOR), None, deferred=False)
add("nocolorglsl", ("void main(void)\n{\n    gl_Position = ftransform();\n}", "void main(void)\n{\n    gl_FragColor = vec4(1.0);\n}"),
    None, deferred=False)
add("rgbonly", (VS_TEX, """uniform sampler2D tex0;
void main(void)
{
    gl_FragColor = vec4(gl_Color.rgb * texture2D(tex0, gl_TexCoord[0].xy).rgb, gl_Color.a);
}"""), (AVS_TEX, """!!ARBfp1.0
TEMP color;
TEX color, fragment.texcoord[0], texture[0], 2D;
MUL result.color.rgb, fragment.color, color;
MOV result.color.a, fragment.color.a;
END"""))

# World geometry: lightmapped diffuse scaled by colorparams.
# The lightmap's alpha is the blend layer's mask (1 where a map has none).
add("stdworld", glslworld("    color = diffuse * colorparams;\n    color.rgb *= light.rgb;\n    color.a *= light.a;\n"
                          "    gl_FragColor = color;\n"),
    arbworld("MUL color, diffuse, program.env[6];\nMUL result.color.rgb, color, light;\nMUL result.color.a, color.a, light.a;\n"),
    deferred=False)
add("fogworld", glslworld("    color = vec4(gl_Fog.color.rgb, colorparams.a);\n    gl_FragColor = color;\n", variants=False),
    arbworld("MOV result.color.rgb, state.fog.color;\nMOV result.color.a, program.env[6].a;\n", variants=False))
add("noglareworld", glslworld("    color = vec4(0.0, 0.0, 0.0, 1.0);\n    gl_FragColor = color;\n", water=False, variants=False),
    arbworld("MOV result.color, {0, 0, 0, 1};\n", water=False, variants=False))
add("noglarealphaworld", glslworld("    color = vec4(0.0, 0.0, 0.0, colorparams.a);\n    gl_FragColor = color;\n", water=False, variants=False),
    arbworld("MOV result.color.rgb, 0;\nMOV result.color.a, program.env[6].a;\n", water=False, variants=False))
add("noglareblendworld", glslworld("    color = vec4(0.0, 0.0, 0.0, diffuse.a * colorparams.a);\n    gl_FragColor = color;\n",
                                   water=False, variants=False),
    arbworld("MOV result.color.rgb, 0;\nMUL result.color.a, diffuse.a, program.env[6].a;\n", water=False, variants=False))

# Depth of the world for the depth effects: eye distance scaled into the colour.
DEPTHVS = """uniform vec4 depthscale, depthoffsets;
varying float depth;
void main(void)
{
    gl_Position = ftransform();
    depth = -(gl_ModelViewMatrix * gl_Vertex).z;
}"""
add("depthfxworld", (DEPTHVS, """uniform vec4 depthscale, depthoffsets;
varying float depth;
void main(void)
{
    gl_FragColor = depth * depthscale + depthoffsets;
}"""), ("""!!ARBvp1.0
OPTION ARB_position_invariant;
TEMP z;
DP4 z.x, state.matrix.modelview.row[2], vertex.position;
MOV result.texcoord[0].x, -z.x;
END""", """!!ARBfp1.0
MAD result.color, fragment.texcoord[0].x, program.env[0], program.env[1];
END"""))
add("depthfxsplitworld", (DEPTHVS, """uniform vec4 depthscale, depthoffsets;
varying float depth;
void main(void)
{
    vec4 d = depth * depthscale + depthoffsets;
    gl_FragColor = vec4(d.x, fract(d.y * 256.0), fract(d.z * 65536.0), 1.0);
}"""), ("""!!ARBvp1.0
OPTION ARB_position_invariant;
TEMP z;
DP4 z.x, state.matrix.modelview.row[2], vertex.position;
MOV result.texcoord[0].x, -z.x;
END""", """!!ARBfp1.0
TEMP d;
MAD d, fragment.texcoord[0].x, program.env[0], program.env[1];
MUL d.yz, d, {0, 256, 65536, 0};
FRC d.yz, d;
MOV d.w, 1;
MOV result.color, d;
END"""))

# Shadow map: casters write their depth into red and the receivers' depth
# peel into blue, as the receivers' texture coordinate measures depth (1 less
# the map's depth, less the bias over its range: shadowmapbias.x for the
# casters, shadowmapbias.y, which holds the peel's bias too, for the peel).
# Green is the scale of that coordinate, alpha how much shadow falls; the
# blur softens both.
add("shadowmapcaster", ("""uniform vec4 shadowmapbias;
varying float depth;
void main(void)
{
    gl_Position = ftransform();
    depth = 1.0 + shadowmapbias.x - gl_Position.z / gl_Position.w;
}""", """varying float depth;
void main(void)
{
    gl_FragColor = vec4(depth, 1.0, 0.0, 1.0);
}"""), ("""!!ARBvp1.0
OPTION ARB_position_invariant;
TEMP p;
DP4 p.z, state.matrix.mvp.row[2], vertex.position;
DP4 p.w, state.matrix.mvp.row[3], vertex.position;
RCP p.w, p.w;
MUL p.z, p.z, p.w;
ADD p.x, program.env[0].x, 1;
SUB result.texcoord[0].x, p.x, p.z;
END""", """!!ARBfp1.0
MOV result.color, {0, 1, 0, 1};
MOV result.color.x, fragment.texcoord[0].x;
END"""))
add("shadowmapreceiver", ("""uniform vec4 shadowmapbias;
varying float depth;
void main(void)
{
    gl_Position = ftransform();
    depth = shadowmapbias.y - gl_Position.z / gl_Position.w;
}""", """varying float depth;
void main(void)
{
    gl_FragColor = vec4(0.0, 0.0, depth, 1.0);
}"""), ("""!!ARBvp1.0
OPTION ARB_position_invariant;
TEMP p;
DP4 p.z, state.matrix.mvp.row[2], vertex.position;
DP4 p.w, state.matrix.mvp.row[3], vertex.position;
RCP p.w, p.w;
MUL p.z, p.z, p.w;
SUB result.texcoord[0].x, program.env[0].y, p.z;
END""", """!!ARBfp1.0
MOV result.color, {0, 0, 0, 1};
MOV result.color.z, fragment.texcoord[0].x;
END"""))

# Caustics: two animation frames blended by frameoffset on planar coordinates.
add("caustic", ("""uniform vec4 texgenS, texgenT;
void main(void)
{
    gl_Position = ftransform();
    gl_TexCoord[0].xy = vec2(dot(gl_Vertex, texgenS), dot(gl_Vertex, texgenT));
}""", """uniform vec4 frameoffset;
uniform sampler2D tex0, tex1;
void main(void)
{
    vec4 a = texture2D(tex0, gl_TexCoord[0].xy), b = texture2D(tex1, gl_TexCoord[0].xy);
    gl_FragColor = vec4((a.rgb * frameoffset.x + b.rgb * frameoffset.y), 1.0);
}"""), ("""!!ARBvp1.0
OPTION ARB_position_invariant;
DP4 result.texcoord[0].x, vertex.position, program.env[0];
DP4 result.texcoord[0].y, vertex.position, program.env[1];
END""", """!!ARBfp1.0
TEMP a, b;
TEX a, fragment.texcoord[0], texture[0], 2D;
TEX b, fragment.texcoord[0], texture[1], 2D;
MUL a.rgb, a, program.env[0].x;
MAD result.color.rgb, b, program.env[0].y, a;
MOV result.color.a, 1;
END"""))

# Blend brush: the brush image projected by planar coordinates, tinted.
add("blendbrush", ("""uniform vec4 texgenS, texgenT;
void main(void)
{
    gl_Position = ftransform();
    gl_TexCoord[0].xy = vec2(dot(gl_Vertex, texgenS), dot(gl_Vertex, texgenT));
    gl_FrontColor = gl_Color;
}""", """uniform sampler2D tex0;
void main(void)
{
    gl_FragColor = vec4(gl_Color.rgb, gl_Color.a * texture2D(tex0, gl_TexCoord[0].xy).r);
}"""), ("""!!ARBvp1.0
OPTION ARB_position_invariant;
MOV result.color, vertex.color;
DP4 result.texcoord[0].x, vertex.position, program.env[0];
DP4 result.texcoord[0].y, vertex.position, program.env[1];
END""", """!!ARBfp1.0
TEMP brush;
TEX brush, fragment.texcoord[0], texture[0], 2D;
MOV result.color.rgb, fragment.color;
MUL result.color.a, fragment.color.a, brush.r;
END"""))

# Glare: the glare image added on top; the glare scene draws bright parts only.
# The quad's corners are window corners (-1..1) whatever the matrices hold;
# glarescale brightens the added image.
add("glare", ("""void main(void)
{
    gl_Position = gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
}""", """uniform sampler2D tex0;
uniform vec4 glarescale;
void main(void)
{
    gl_FragColor = texture2D(tex0, gl_TexCoord[0].xy) * glarescale;
}"""), ("""!!ARBvp1.0
MOV result.position, vertex.position;
MOV result.texcoord[0], vertex.texcoord[0];
END""", """!!ARBfp1.0
TEMP color;
TEX color, fragment.texcoord[0], texture[0], 2D;
MUL result.color, color, program.env[0];
END"""))
add("skyboxglare", (VS_TEX, """uniform sampler2D tex0;
void main(void)
{
    vec4 color = texture2D(tex0, gl_TexCoord[0].xy);
    gl_FragColor = vec4(max(color.rgb - 0.75, 0.0) * 4.0 * gl_Color.rgb, 1.0);
}"""), (AVS_TEX, """!!ARBfp1.0
TEMP color;
TEX color, fragment.texcoord[0], texture[0], 2D;
SUB_SAT color.rgb, color, 0.75;
MUL color.rgb, color, 4;
MUL result.color.rgb, color, fragment.color;
MOV result.color.a, 1;
END"""))

# Lava: its texture times the glow the material pass sets as the colour; in
# the glare pass only what glows beyond three quarters of full brightness.
LAVAPS = """#pragma VEXA2_fog
uniform sampler2D tex0;
void main(void)
{
    vec4 surface = texture2D(tex0, gl_TexCoord[0].xy);
    gl_FragColor = vec4(surface.rgb * gl_Color.rgb, 1.0);
}"""
ALAVAPS = """!!ARBfp1.0
OPTION ARB_fog_linear;
TEMP surface;
TEX surface, fragment.texcoord[0], texture[0], 2D;
MUL result.color.rgb, surface, fragment.color;
MOV result.color.a, 1;
END"""
LAVAGLAREPS = """#pragma VEXA2_fog
uniform sampler2D tex0;
void main(void)
{
    vec3 glow = texture2D(tex0, gl_TexCoord[0].xy).rgb * gl_Color.rgb;
    gl_FragColor = vec4(max(glow - 0.25, 0.0) * 1.333, 1.0);
}"""
ALAVAGLAREPS = """!!ARBfp1.0
OPTION ARB_fog_linear;
TEMP glow;
TEX glow, fragment.texcoord[0], texture[0], 2D;
MUL glow.rgb, glow, fragment.color;
SUB_SAT glow.rgb, glow, 0.25;
MUL result.color.rgb, glow, 1.333;
MOV result.color.a, 1;
END"""
add("lava", (VS_FOGTEX, LAVAPS), (AVS_FOGTEX, ALAVAPS))
add("lavaglare", (VS_FOGTEX, LAVAGLAREPS), (AVS_FOGTEX, ALAVAGLAREPS))

# Glass: the environment cube map looked up along the reflected view
# direction (texture coordinate 0), drawn with the blend (ONE, SRC_ALPHA):
# the glass colour and a share of the reflection are added to what lies
# behind, which keeps three quarters of its light.
GLASSPS = """#pragma VEXA2_fog
uniform samplerCube tex0;
void main(void)
{
    vec3 reflected = textureCube(tex0, gl_TexCoord[0].xyz).rgb;
    gl_FragColor = vec4(gl_Color.rgb * 0.2 + reflected * 0.25, 0.75);
}"""
AGLASSPS = """!!ARBfp1.0
OPTION ARB_fog_linear;
TEMP reflected, tint;
TEX reflected, fragment.texcoord[0], texture[0], CUBE;
MUL tint.rgb, fragment.color, 0.2;
MAD result.color.rgb, reflected, 0.25, tint;
MOV result.color.a, 0.75;
END"""
add("glass", (VS_FOGTEX, GLASSPS), (AVS_FOGTEX, AGLASSPS))

# Water tops. Vertex parameters: camera (0), millis (1: seconds), lightpos
# (2), waterheight (7); pixel parameters: lightcolor (3: colour times the
# specular strength), lightradius (4), depth (5: opacity a and 1 - a).
# Units: 0 the reflection (projected by texture matrix 0) or the
# environment cube map, 1 the normal map, 2 the du/dv map, 3 the refraction
# (projected by the same matrix). The normal and du/dv maps scroll with the
# time; the du/dv map bends the normal and shifts the projected lookups.
# reflect: "proj" (the reflection texture), "env" (the cube map) or None;
# refract: None, "opaque" or "fade" (the refraction's alpha grows with how
# far the world lies beyond the surface: the water turns clear at its edges);
# under: seen from below; glare: the highlights alone.
WATERVS = """#pragma VEXA2_fog
uniform vec4 camera, millis, lightpos;
varying vec3 tocamera, tolight;
varying vec4 projected;
void main(void)
{
    gl_Position = ftransform();
    projected = gl_TextureMatrix[0] * gl_Vertex;
    gl_TexCoord[1].xy = gl_MultiTexCoord0.xy + millis.x * vec2(0.05, 0.03);
    gl_TexCoord[2].xy = gl_MultiTexCoord0.xy * 0.5 - millis.x * vec2(0.04, 0.02);
    tocamera = camera.xyz - gl_Vertex.xyz;
    tolight = lightpos.xyz - gl_Vertex.xyz;
    gl_FrontColor = gl_Color;
}"""


def glslwater(reflect, refract, under=False, glare=False):
    ps = ["#pragma VEXA2_fog", "uniform vec4 lightcolor, lightradius, depth;", "uniform sampler2D tex1, tex2;"]
    if reflect == "env":
        ps.append("uniform samplerCube tex0;")
    elif reflect:
        ps.append("uniform sampler2D tex0;")
    if refract:
        ps.append("uniform sampler2D tex3;")
    ps += ["varying vec3 tocamera, tolight;", "varying vec4 projected;", "void main(void)", "{",
           "    vec2 dudv = texture2D(tex2, gl_TexCoord[2].xy).xy * 2.0 - 1.0;",
           "    vec3 bump = texture2D(tex1, gl_TexCoord[1].xy + dudv * 0.02).xyz * 2.0 - 1.0;",
           "    vec3 n = normalize(vec3(bump.xy * 0.25, %s));" % ("-1.0" if under else "1.0"),
           "    vec3 v = normalize(tocamera), l = normalize(tolight);",
           "    float atten = clamp(1.0 - length(tolight) / lightradius.x, 0.0, 1.0);",
           "    vec3 shine = lightcolor.rgb * pow(clamp(dot(n, normalize(l + v)), 0.0, 1.0), 64.0) * atten;",
           "    float fresnel = 1.0 - clamp(dot(v, n), 0.0, 1.0);",
           "    vec4 shifted = projected + vec4(dudv * 0.04 * projected.w, 0.0, 0.0);"]
    if glare:
        ps.append("    gl_FragColor = vec4(shine, 1.0);")
    else:
        if reflect == "env":
            ps.append("    vec3 reflected = textureCube(tex0, reflect(-v, n)).rgb;")
        elif reflect:
            ps.append("    vec3 reflected = texture2DProj(tex0, shifted).rgb;")
        if refract:
            ps.append("    vec4 refracted = texture2DProj(tex3, shifted);")
        if under:
            if refract:
                ps.append("    vec3 color = mix(refracted.rgb, gl_Color.rgb, 0.3) + shine;")
            else:
                ps.append("    vec3 color = gl_Color.rgb * depth.x + shine;")
        elif refract:
            ps.append("    vec3 color = mix(refracted.rgb, reflected, 0.5 + 0.5 * fresnel) + shine;")
        elif reflect:
            ps.append("    vec3 color = mix(gl_Color.rgb, reflected, 0.5 + 0.5 * fresnel) * depth.x + shine;")
        else:
            ps.append("    vec3 color = gl_Color.rgb * depth.x + shine;")
        if refract == "fade":
            ps.append("    gl_FragColor = vec4(color, texture2DProj(tex3, projected).a);")
        elif refract:
            ps.append("    gl_FragColor = vec4(color, 1.0);")
        else:
            ps.append("    gl_FragColor = vec4(color, depth.y);")
    ps.append("}")
    return WATERVS, "\n".join(ps)


AWATERVS = """!!ARBvp1.0
OPTION ARB_position_invariant;
PARAM tm[4] = { state.matrix.texture[0] };
TEMP t;
DP4 result.texcoord[0].x, tm[0], vertex.position;
DP4 result.texcoord[0].y, tm[1], vertex.position;
DP4 result.texcoord[0].z, tm[2], vertex.position;
DP4 result.texcoord[0].w, tm[3], vertex.position;
MAD result.texcoord[1].xy, program.env[1].x, {0.05, 0.03, 0, 0}, vertex.texcoord[0];
MUL t, program.env[1].x, {0.04, 0.02, 0, 0};
MAD result.texcoord[2].xy, vertex.texcoord[0], 0.5, -t;
SUB result.texcoord[3].xyz, program.env[0], vertex.position;
SUB result.texcoord[4].xyz, program.env[2], vertex.position;
MOV result.color, vertex.color;
""" + FOGCOORD + "END"


def arbwater(reflect, refract, under=False, glare=False):
    ps = ["!!ARBfp1.0", "OPTION ARB_fog_linear;", "TEMP dudv, n, v, l, h, shine, t, shifted, reflected, refracted, color;",
          "TEX dudv, fragment.texcoord[2], texture[2], 2D;",
          "MAD dudv, dudv, 2, -1;",
          "MAD t.xy, dudv, 0.02, fragment.texcoord[1];",
          "TEX n, t, texture[1], 2D;",
          "MAD n, n, 2, -1;",
          "MUL n.xy, n, 0.25;",
          "MOV n.z, %s;" % ("-1" if under else "1"),
          "DP3 n.w, n, n;", "RSQ n.w, n.w;", "MUL n.xyz, n, n.w;",
          "DP3 v.w, fragment.texcoord[3], fragment.texcoord[3];", "RSQ v.w, v.w;", "MUL v.xyz, fragment.texcoord[3], v.w;",
          "DP3 l.w, fragment.texcoord[4], fragment.texcoord[4];", "RSQ l.w, l.w;", "MUL l.xyz, fragment.texcoord[4], l.w;",
          "RCP t.x, l.w;", "RCP t.y, program.env[4].x;", "MAD_SAT t.x, -t.x, t.y, 1;",
          "ADD h.xyz, l, v;", "DP3 h.w, h, h;", "RSQ h.w, h.w;", "MUL h.xyz, h, h.w;",
          "DP3_SAT shine.w, n, h;", "POW shine.w, shine.w, {64, 0, 0, 0}.x;", "MUL shine.w, shine.w, t.x;",
          "MUL shine.rgb, program.env[3], shine.w;",
          "DP3_SAT t.z, v, n;", "MAD t.z, t.z, -0.5, 1;",
          "MUL t.xy, dudv, fragment.texcoord[0].w;",
          "MAD shifted.xy, t, 0.04, fragment.texcoord[0];", "MOV shifted.zw, fragment.texcoord[0];"]
    if glare:
        ps += ["MOV result.color.rgb, shine;", "MOV result.color.a, 1;"]
    else:
        if reflect == "env":
            ps += ["DP3 t.w, v, n;", "MUL t.w, t.w, 2;", "MAD reflected.xyz, n, t.w, -v;", "TEX reflected, reflected, texture[0], CUBE;"]
        elif reflect:
            ps.append("TXP reflected, shifted, texture[0], 2D;")
        if refract:
            ps.append("TXP refracted, shifted, texture[3], 2D;")
        if under:
            if refract:
                ps += ["LRP color.rgb, 0.3, fragment.color, refracted;", "ADD color.rgb, color, shine;"]
            else:
                ps += ["MAD color.rgb, fragment.color, program.env[5].x, shine;"]
        elif refract:
            ps += ["LRP color.rgb, t.z, reflected, refracted;", "ADD color.rgb, color, shine;"]
        elif reflect:
            ps += ["LRP color.rgb, t.z, reflected, fragment.color;", "MAD color.rgb, color, program.env[5].x, shine;"]
        else:
            ps += ["MAD color.rgb, fragment.color, program.env[5].x, shine;"]
        if refract == "fade":
            ps += ["TXP refracted, fragment.texcoord[0], texture[3], 2D;", "MOV color.a, refracted.a;"]
        elif refract:
            ps.append("MOV color.a, 1;")
        else:
            ps.append("MOV color.a, program.env[5].y;")
        ps.append("MOV result.color, color;")
    ps.append("END")
    return AWATERVS, "\n".join(ps)


for name, reflect, refract, under, glare in [
        ("water", None, None, False, False), ("waterreflect", "proj", None, False, False),
        ("waterrefract", "proj", "opaque", False, False), ("waterfade", "proj", "fade", False, False),
        ("waterenv", "env", None, False, False), ("waterenvrefract", "env", "opaque", False, False),
        ("waterenvfade", "env", "fade", False, False), ("underwater", None, None, True, False),
        ("underwaterrefract", None, "opaque", True, False), ("underwaterfade", None, "fade", True, False),
        ("waterglare", None, None, False, True)]:
    add(name, glslwater(reflect, refract, under, glare), arbwater(reflect, refract, under, glare))

# Waterfalls. Vertex parameter camera (0), pixel parameter dudvoffset (1:
# the scroll of the fall's maps). Units: 1 the fall's normal map, 2 its du/dv
# map, 3 the environment cube map, 4 the waterfalls' refraction, projected by
# texture matrix 0. The normal comes with the vertices where a cube map is used.
FALLVS = """#pragma VEXA2_fog
uniform vec4 camera;
varying vec3 tocamera, normal;
varying vec4 projected;
void main(void)
{
    gl_Position = ftransform();
    projected = gl_TextureMatrix[0] * gl_Vertex;
    gl_TexCoord[0].xy = gl_MultiTexCoord0.xy;
    tocamera = camera.xyz - gl_Vertex.xyz;
    normal = gl_Normal;
    gl_FrontColor = gl_Color;
}"""


def glslfall(env, refract):
    ps = ["#pragma VEXA2_fog", "uniform vec4 dudvoffset;", "uniform sampler2D tex1, tex2%s;" % (", tex4" if refract else "")]
    if env:
        ps.append("uniform samplerCube tex3;")
    ps += ["varying vec3 tocamera, normal;", "varying vec4 projected;", "void main(void)", "{",
           "    vec2 dudv = texture2D(tex2, gl_TexCoord[0].xy + dudvoffset.xy).xy * 2.0 - 1.0;",
           "    vec3 bump = texture2D(tex1, gl_TexCoord[0].xy + dudvoffset.xy + dudv * 0.02).xyz * 2.0 - 1.0;",
           "    vec3 color = gl_Color.rgb;", "    float alpha = 1.0;"]
    if refract:
        ps += ["    vec4 shifted = projected + vec4(dudv * 0.04 * projected.w, 0.0, 0.0);",
               "    color = mix(texture2DProj(tex4, shifted).rgb, gl_Color.rgb, 0.3);"]
    if env:
        ps += ["    vec3 n = normalize(normal + bump * 0.25), v = normalize(tocamera);",
               "    color = mix(color, textureCube(tex3, reflect(-v, n)).rgb, 0.4);"]
        if not refract:
            ps.append("    alpha = 0.75;")
    ps += ["    gl_FragColor = vec4(color, alpha);", "}"]
    return FALLVS, "\n".join(ps)


AFALLVS = """!!ARBvp1.0
OPTION ARB_position_invariant;
PARAM tm[4] = { state.matrix.texture[0] };
DP4 result.texcoord[4].x, tm[0], vertex.position;
DP4 result.texcoord[4].y, tm[1], vertex.position;
DP4 result.texcoord[4].z, tm[2], vertex.position;
DP4 result.texcoord[4].w, tm[3], vertex.position;
MOV result.texcoord[0], vertex.texcoord[0];
SUB result.texcoord[1].xyz, program.env[0], vertex.position;
MOV result.texcoord[2].xyz, vertex.normal;
MOV result.color, vertex.color;
""" + FOGCOORD + "END"


def arbfall(env, refract):
    ps = ["!!ARBfp1.0", "OPTION ARB_fog_linear;", "TEMP dudv, bump, t, n, v, color, shifted, seen;",
          "ADD t.xy, fragment.texcoord[0], program.env[1];",
          "TEX dudv, t, texture[2], 2D;", "MAD dudv, dudv, 2, -1;",
          "MAD t.xy, dudv, 0.02, t;", "TEX bump, t, texture[1], 2D;", "MAD bump, bump, 2, -1;",
          "MOV color, fragment.color;", "MOV color.a, 1;"]
    if refract:
        ps += ["MUL t.xy, dudv, fragment.texcoord[4].w;", "MAD shifted.xy, t, 0.04, fragment.texcoord[4];",
               "MOV shifted.zw, fragment.texcoord[4];", "TXP seen, shifted, texture[4], 2D;",
               "LRP color.rgb, 0.3, fragment.color, seen;"]
    if env:
        ps += ["MAD n.xyz, bump, 0.25, fragment.texcoord[2];", "DP3 n.w, n, n;", "RSQ n.w, n.w;", "MUL n.xyz, n, n.w;",
               "DP3 v.w, fragment.texcoord[1], fragment.texcoord[1];", "RSQ v.w, v.w;", "MUL v.xyz, fragment.texcoord[1], v.w;",
               "DP3 t.w, v, n;", "MUL t.w, t.w, 2;", "MAD t.xyz, n, t.w, -v;", "TEX seen, t, texture[3], CUBE;",
               "LRP color.rgb, 0.4, seen, color;"]
        if not refract:
            ps.append("MOV color.a, 0.75;")
    ps += ["MOV result.color, color;", "END"]
    return AFALLVS, "\n".join(ps)


for name, env, refract in [("waterfallrefract", False, True), ("waterfallenvrefract", True, True), ("waterfallenv", True, False)]:
    add(name, glslfall(env, refract), arbfall(env, refract))

# Grass: blades of a premultiplied texture lit by the ground's lightmap on
# unit 1 (twice its value), faded by the vertex alpha (blended with one,
# one minus source alpha). The fog colour is premultiplied too, so the clear
# parts of a blade's quad stay clear in the fog (the assembly program fogs
# by itself).
add("grass", ("""#pragma VEXA2_fog
void main(void)
{
    gl_Position = ftransform();
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_TexCoord[1] = gl_MultiTexCoord1;
    gl_FrontColor = gl_Color;
}""", """#pragma VEXA2_fog gl_Fog.color * gl_FragColor.a
uniform sampler2D tex0, tex1;
void main(void)
{
    vec4 blade = texture2D(tex0, gl_TexCoord[0].xy);
    vec3 light = texture2D(tex1, gl_TexCoord[1].xy).rgb * 2.0;
    gl_FragColor = vec4(blade.rgb * light * gl_Color.rgb * gl_Color.a, blade.a * gl_Color.a);
}"""), ("""!!ARBvp1.0
OPTION ARB_position_invariant;
MOV result.color, vertex.color;
MOV result.texcoord[0], vertex.texcoord[0];
MOV result.texcoord[1], vertex.texcoord[1];
""" + FOGCOORD + "END", """!!ARBfp1.0
TEMP blade, light, fog, fogcolor;
TEX blade, fragment.texcoord[0], texture[0], 2D;
TEX light, fragment.texcoord[1], texture[1], 2D;
MUL light.rgb, light, 2;
MUL blade.rgb, blade, light;
MUL blade, blade, fragment.color;
MUL blade.rgb, blade, fragment.color.a;
SUB fog.x, state.fog.params.z, fragment.fogcoord.x;
MUL_SAT fog.x, fog.x, state.fog.params.w;
MUL fogcolor.rgb, state.fog.color, blade.a;
LRP result.color.rgb, fog.x, blade, fogcolor;
MOV result.color.a, blade.a;
END"""))

# Particles and decals.
add("particle", (VS_FOGTEX, "#pragma VEXA2_fog\n" + PS_TEX), (AVS_FOGTEX, fogged(APS_TEX)))
add("particlenotexture", (VS_FOGCOLOR, "#pragma VEXA2_fog\n" + PS_COLOR), (AVS_FOGCOLOR, fogged(APS_COLOR)))
# Soft particles fade where they meet the world's depth in the depth-effects
# texture (unit 2). depthfxview maps the screen onto the part of that texture
# drawn; depthfxparams holds 1 / the fade distance (x), the range's offset over
# it (y: -1 marks a draw without a range), the float depth's scale (z) and
# the alpha (w); depthfxselect weighs the 8-bit channels (a range's channel,
# or the three channels of emulated precision).
SOFTVS = """#pragma VEXA2_fog
uniform vec4 depthfxview;
varying float depth;
varying vec3 scenepos;
void main(void)
{
    vec4 p = ftransform();
    gl_Position = p;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_FrontColor = gl_Color;
    depth = -(gl_ModelViewMatrix * gl_Vertex).z;
    scenepos = vec3((p.xy + p.w) * depthfxview.xy, p.w);
}"""
SOFTPS = """#pragma VEXA2_fog
%suniform vec4 depthfxparams, depthfxselect;
uniform sampler2D tex0;
uniform %s tex2;
varying float depth;
varying vec3 scenepos;
void main(void)
{
    vec4 scene = %s(tex2, scenepos.xy / scenepos.z);
    float behind = %s;
    vec4 color = gl_Color * texture2D(tex0, gl_TexCoord[0].xy);
    color.a *= clamp(behind - depth * depthfxparams.x - depthfxparams.y, 0.0, 1.0);
    gl_FragColor = color;
}"""
# The plain shaders read float depth, the "8" ones 8-bit channels.
FLOATBEHIND = "scene.r * depthfxparams.z"
PACKEDBEHIND = "dot(scene, depthfxselect)"
for name, rect, packed in [("particlesoft", False, False), ("particlesoft8", False, True), ("particlesoftrect", True, False),
                           ("particlesoft8rect", True, True)]:
    add(name, (SOFTVS, SOFTPS % (RECT if rect else "", "sampler2DRect" if rect else "sampler2D",
                                  "texture2DRect" if rect else "texture2D", PACKEDBEHIND if packed else FLOATBEHIND)), None)
# Fireballs: a unit sphere or dome that the modelview matrix places at the
# fireball's center, spun and scaled to its radius (animstate.y), textured
# through the spinning planes texgenS and texgenT of the unit position.
EXPLOSIONVS = """#pragma VEXA2_fog
uniform vec4 center, animstate, texgenS, texgenT, depthfxview;
varying float depth;
varying vec3 scenepos;
void main(void)
{
    vec4 p = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_Position = p;
    gl_TexCoord[0].xy = vec2(dot(gl_Vertex.xyz, texgenS.xyz) + texgenS.w, dot(gl_Vertex.xyz, texgenT.xyz) + texgenT.w);
    gl_FrontColor = gl_Color;
    depth = -(gl_ModelViewMatrix * gl_Vertex).z;
    scenepos = vec3((p.xy + p.w) * depthfxview.xy, p.w);
}"""
EXPLOSIONPS = """#pragma VEXA2_fog
%suniform vec4 depthfxparams, depthfxselect;
uniform sampler2D tex0;
%svarying float depth;
varying vec3 scenepos;
void main(void)
{
    vec4 color = gl_Color * texture2D(tex0, gl_TexCoord[0].xy);
%s    gl_FragColor = color;
}"""
AEXPLOSIONVS = """!!ARBvp1.0
#pragma VEXA2_fog
TEMP fogz;
DP4 result.position.x, state.matrix.mvp.row[0], vertex.position;
DP4 result.position.y, state.matrix.mvp.row[1], vertex.position;
DP4 result.position.z, state.matrix.mvp.row[2], vertex.position;
DP4 result.position.w, state.matrix.mvp.row[3], vertex.position;
DPH result.texcoord[0].x, vertex.position, program.env[2];
DPH result.texcoord[0].y, vertex.position, program.env[3];
MOV result.color, vertex.color;
DP4 fogz.x, state.matrix.modelview.row[2], vertex.position;
MOV result.fogcoord.x, -fogz.x;
END"""
for shape in ("2d", "3d"):
    name = "explosion" + shape
    add(name, (EXPLOSIONVS, EXPLOSIONPS % ("", "", "")), (AEXPLOSIONVS, fogged(APS_TEX)))
    add(name + "glare", (EXPLOSIONVS, EXPLOSIONPS % ("", "", "    color.rgb *= color.a;\n")), (AEXPLOSIONVS, fogged("""!!ARBfp1.0
TEMP color;
TEX color, fragment.texcoord[0], texture[0], 2D;
MUL color, color, fragment.color;
MUL result.color.rgb, color, color.a;
MOV result.color.a, color.a;
END""")))
    for soft, rect, packed in [("soft", False, False), ("soft8", False, True), ("softrect", True, False), ("soft8rect", True, True)]:
        scene = "%s(tex2, scenepos.xy / scenepos.z)" % ("texture2DRect" if rect else "texture2D")
        behind = ("dot(%s, depthfxselect)" if packed else "%s.r * depthfxparams.z") % scene
        fade = "    color.a *= clamp(%s - depth * depthfxparams.x - depthfxparams.y, 0.0, 1.0);\n" % behind
        add(name + soft, (EXPLOSIONVS, EXPLOSIONPS % (RECT if rect else "", "uniform %s tex2;\n" % ("sampler2DRect" if rect else "sampler2D"),
                                                      fade)), None)
# Bullet holes, blended as destination x source x 2: the texture's neutral
# grey (one half) leaves the world as it is. As the decal fades (its alpha
# falls) the colour goes from the texture to the vertex colour, grey too.
add("overbrightdecal", (VS_FOGTEX, """#pragma VEXA2_fog
uniform sampler2D tex0;
void main(void)
{
    vec4 color = texture2D(tex0, gl_TexCoord[0].xy);
    gl_FragColor = vec4(mix(gl_Color.rgb, color.rgb, gl_Color.a), color.a * gl_Color.a);
}"""), (AVS_FOGTEX, fogged("""!!ARBfp1.0
TEMP color;
TEX color, fragment.texcoord[0], texture[0], 2D;
LRP result.color.rgb, fragment.color.a, color, fragment.color;
MUL result.color.a, color.a, fragment.color.a;
END""")))


# --- Skeletal skinning variants ------------------------------------------------------
# Rows 0 to 3 of a model shader: matrix skinning, dual-quaternion skinning,
# and the same two for the glare pass; in each row the variant at index k
# blends k + 1 weights. Weights come at attribute 6 (bytes summing to 255),
# the bones at attribute 7 as the first constant of their transforms; the
# transforms are the first uniform array (192 vec4) on the GLSL path and
# the vertex environment from parameter 10 on the assembly path. A vertex
# whose weights fall short of 1 keeps that share of its bind pose: drawn
# without bone arrays (weights read as 0) it stays where it is, so the
# first glare variant also serves unskinned meshes.
MAXSKELANIMDATA = 192
COMPONENTS = "xyzw"


def glslskin(vs, weights, dualquat):
    lines = ["    int bone = int(vbones.x);"]
    parts = ("dr", "dd") if dualquat else ("ma", "mb", "mc")
    for k, p in enumerate(parts):
        lines.append("    vec4 %s = animdata[bone%s] * vweights.x;" % (p, " + %d" % k if k else ""))
    for w in range(1, weights):
        c = COMPONENTS[w]
        lines.append("    bone = int(vbones.%s);" % c)
        for k, p in enumerate(parts):
            lines.append("    %s += animdata[bone%s] * vweights.%s;" % (p, " + %d" % k if k else "", c))
    lines.append("    float rest = 1.0 - (%s);" % " + ".join("vweights." + COMPONENTS[w] for w in range(weights)))
    if dualquat:
        lines += ["    dr.w += rest;",
                  "    float len = length(dr);",
                  "    dr /= len;",
                  "    dd /= len;",
                  "    vec3 p = gl_Vertex.xyz;",
                  "    vec4 spos = vec4(p + 2.0 * cross(dr.xyz, cross(dr.xyz, p) + dr.w * p + dd.xyz) + "
                  "2.0 * (dd.xyz * dr.w - dr.xyz * dd.w), gl_Vertex.w);",
                  "    vec3 snorm = gl_Normal + 2.0 * cross(dr.xyz, cross(dr.xyz, gl_Normal) + dr.w * gl_Normal);"]
    else:
        lines += ["    ma.x += rest;",
                  "    mb.y += rest;",
                  "    mc.z += rest;",
                  "    vec4 spos = vec4(dot(ma, gl_Vertex), dot(mb, gl_Vertex), dot(mc, gl_Vertex), gl_Vertex.w);",
                  "    vec3 snorm = vec3(dot(ma.xyz, gl_Normal), dot(mb.xyz, gl_Normal), dot(mc.xyz, gl_Normal));"]
    head, body = vs.split("void main(void)\n{\n", 1)
    body = body.replace("ftransform()", "(gl_ModelViewProjectionMatrix * spos)")
    body = body.replace("gl_Vertex", "spos").replace("gl_Normal", "snorm")
    head = head.replace("#pragma VEXA2_fog\n", "#pragma VEXA2_fog spos\n")
    decls = ["#pragma VEXA2_uniform animdata", "#pragma VEXA2_attrib vweights 6", "#pragma VEXA2_attrib vbones 7",
             "uniform vec4 animdata[%d];" % MAXSKELANIMDATA, "attribute vec4 vweights, vbones;"]
    return head + "\n".join(decls) + "\nvoid main(void)\n{\n" + "\n".join(lines) + "\n" + body


def arbskin(vs, weights, dualquat):
    lines = ["ATTRIB vweights = vertex.attrib[6];", "ATTRIB vbones = vertex.attrib[7];",
             "PARAM animdata[%d] = { program.env[10..%d] };" % (MAXSKELANIMDATA, 9 + MAXSKELANIMDATA),
             "PARAM mvp[4] = { state.matrix.mvp };", "ADDRESS bone;"]
    parts = ("dr", "dd") if dualquat else ("ma", "mb", "mc")
    lines.append("TEMP %s, rest, spos, snorm%s;" % (", ".join(parts), ", t, u, len" if dualquat else ""))
    for w in range(weights):
        c = COMPONENTS[w]
        lines.append("ARL bone.x, vbones.%s;" % c)
        for k, p in enumerate(parts):
            ref = "animdata[bone.x%s]" % (" + %d" % k if k else "")
            lines.append("MUL %s, %s, vweights.x;" % (p, ref) if w == 0 else "MAD %s, %s, vweights.%s, %s;" % (p, ref, c, p))
    lines.append("MOV rest.x, vweights.x;")
    for w in range(1, weights):
        lines.append("ADD rest.x, rest.x, vweights.%s;" % COMPONENTS[w])
    lines.append("SUB rest.x, 1, rest.x;")
    if dualquat:
        lines += ["ADD dr.w, dr.w, rest.x;",
                  "DP4 len.x, dr, dr;",
                  "RSQ len.x, len.x;",
                  "MUL dr, dr, len.x;",
                  "MUL dd, dd, len.x;",
                  "XPD t, dr, vertex.position;",
                  "MAD t, vertex.position, dr.w, t;",
                  "ADD t, t, dd;",
                  "XPD u, dr, t;",
                  "MUL t, dd, dr.w;",
                  "MAD t, -dr, dd.w, t;",
                  "ADD t, t, u;",
                  "MAD spos.xyz, t, 2, vertex.position;",
                  "MOV spos.w, vertex.position.w;",
                  "XPD t, dr, vertex.normal;",
                  "MAD t, vertex.normal, dr.w, t;",
                  "XPD u, dr, t;",
                  "MAD snorm.xyz, u, 2, vertex.normal;"]
    else:
        lines += ["ADD ma.x, ma.x, rest.x;", "ADD mb.y, mb.y, rest.x;", "ADD mc.z, mc.z, rest.x;",
                  "DP4 spos.x, ma, vertex.position;", "DP4 spos.y, mb, vertex.position;",
                  "DP4 spos.z, mc, vertex.position;", "MOV spos.w, vertex.position.w;",
                  "DP3 snorm.x, ma, vertex.normal;", "DP3 snorm.y, mb, vertex.normal;", "DP3 snorm.z, mc, vertex.normal;"]
    lines += ["DP4 result.position.%s, mvp[%d], spos;" % (COMPONENTS[k], k) for k in range(4)]
    head, body = vs.split("\n", 1)
    body = body.replace("OPTION ARB_position_invariant;\n", "")
    body = body.replace("vertex.position", "spos").replace("vertex.normal", "snorm")
    return head + "\n" + "\n".join(lines) + "\n" + body


def skinvariants(glareps):
    """The skinning rows of a model shader; glareps(language) is the glare pixel shader."""
    def variants(language, vs, ps):
        out = []
        for row in range(4):
            dualquat, glare = row % 2 == 1, row >= 2
            for weights in range(1, 5):
                skinned = (glslskin if language == GLSL else arbskin)(vs, weights, dualquat)
                out.append((row, skinned, glareps(language) if glare else ps))
        return out
    return variants


def glsllglare(masks):
    if not masks:
        return "#pragma VEXA2_fog\n" + PS_COLOR.replace("gl_Color;", "vec4(0.0, 0.0, 0.0, gl_Color.a);")
    return """#pragma VEXA2_fog
uniform vec4 maskscale;
uniform sampler2D tex0, tex1;
void main(void)
{
    vec4 diffuse = texture2D(tex0, gl_TexCoord[0].xy);
    vec4 m = texture2D(tex1, gl_TexCoord[0].xy);
    gl_FragColor = vec4(diffuse.rgb * clamp(m.g * maskscale.y, 0.0, 1.0), diffuse.a * gl_Color.a);
}"""


def arbglare(masks):
    if not masks:
        return fogged("!!ARBfp1.0\nMOV result.color.rgb, 0;\nMOV result.color.a, fragment.color.a;\nEND")
    return fogged("""!!ARBfp1.0
TEMP diffuse, m;
TEX diffuse, fragment.texcoord[0], texture[0], 2D;
TEX m, fragment.texcoord[0], texture[1], 2D;
MUL_SAT m.g, m.g, program.env[4].y;
MUL result.color.rgb, diffuse, m.g;
MUL result.color.a, diffuse.a, fragment.color.a;
END""")


def modelglare(masks):
    """The glare pass shows what the masks make glow, on black."""
    return lambda language: glsllglare(masks) if language == GLSL else arbglare(masks)


# Models: lit by lightdir with lightscale, masks give specular (r) and glow (g).
def glslmodel(specular, masks, envmap, bump):
    vs = """#pragma VEXA2_fog
uniform vec4 lightdir, camera, lightscale, texscroll%s;
varying vec3 normal, tocamera;
void main(void)
{
    gl_Position = ftransform();
    gl_TexCoord[0].xy = gl_MultiTexCoord0.xy + texscroll.yz;
    normal = gl_Normal;
    tocamera = camera.xyz - gl_Vertex.xyz;
    gl_FrontColor = gl_Color;
}""" % (", envmapscale" if envmap and not bump else "")
    ps = ["#pragma VEXA2_fog", "uniform vec4 lightdir, lightscale, maskscale;", "uniform sampler2D tex0, tex1%s;" % (", tex3" if bump else "")]
    if envmap:
        ps += ["uniform vec4 lightdirworld;", "uniform samplerCube tex2;"]
    ps += ["varying vec3 normal, tocamera;", "void main(void)", "{",
           "    vec4 diffuse = texture2D(tex0, gl_TexCoord[0].xy);",
           "    vec3 n = normalize(normal);"]
    if bump:
        ps.append("    n = normalize(n + (texture2D(tex3, gl_TexCoord[0].xy).rgb * 2.0 - 1.0) * 0.25);")
    ps += ["    float facing = dot(n, lightdir.xyz);",
           "    vec3 color = diffuse.rgb * gl_Color.rgb * (facing * lightscale.x + lightscale.z);"]
    if masks:
        ps.append("    vec4 m = texture2D(tex1, gl_TexCoord[0].xy);")
    else:
        ps.append("    vec4 m = vec4(1.0, 0.0, 0.0, 0.0);")
    if specular:
        ps += ["    vec3 halfway = normalize(normalize(tocamera) + lightdir.xyz);",
               "    color += gl_Color.rgb * pow(max(dot(n, halfway), 0.0), 16.0) * m.r * maskscale.x;"]
    if envmap:
        # The reflection shines where it looks towards the light of the world.
        ps += ["    vec3 r = reflect(-normalize(tocamera), n);",
               "    vec3 reflected = textureCube(tex2, r).rgb * (0.75 + 0.25 * max(dot(r, lightdirworld.xyz), 0.0));",
               "    color = mix(color, reflected, m.b * 0.5);"]
    if masks:
        ps.append("    color = mix(color, diffuse.rgb, clamp(m.g * maskscale.y, 0.0, 1.0));")
    ps += ["    gl_FragColor = vec4(color, diffuse.a * gl_Color.a);", "}"]
    return vs, "\n".join(ps)


AMODELVS = """!!ARBvp1.0
OPTION ARB_position_invariant;
#pragma VEXA2_fog
ADD result.texcoord[0].xy, vertex.texcoord[0], program.env[5].yzww;
MOV result.texcoord[1], vertex.normal;
MOV result.color, vertex.color;
""" + FOGCOORD + "END"


def arbmodel(masks):
    return AMODELVS, """!!ARBfp1.0
OPTION ARB_fog_linear;
TEMP diffuse, n, facing, m;
TEX diffuse, fragment.texcoord[0], texture[0], 2D;
DP3 n.w, fragment.texcoord[1], fragment.texcoord[1];
RSQ n.w, n.w;
MUL n.xyz, fragment.texcoord[1], n.w;
DP3 facing.x, n, program.env[0];
MAD facing.x, facing.x, program.env[2].x, program.env[2].z;
MUL n.rgb, diffuse, fragment.color;
MUL n.rgb, n, facing.x;
%sMOV result.color.rgb, n;
MUL result.color.a, diffuse.a, fragment.color.a;
END""" % ("""TEX m, fragment.texcoord[0], texture[1], 2D;
MUL_SAT m.g, m.g, program.env[4].y;
LRP n.rgb, m.g, diffuse, n;
""" if masks else "")


for bump in (False, True):
    for name, specular, masks, envmap in [("envmapmodel", True, True, True), ("envmapnospecmodel", False, True, True),
                                      ("masksmodel", True, True, False), ("masksnospecmodel", False, True, False),
                                      ("stdmodel", True, False, False), ("nospecmodel", False, False, False)]:
        # The bump-mapped standard model is plain "bumpmodel".
        fullname = "bumpmodel" if bump and name == "stdmodel" else ("bump" if bump else "") + name
        add(fullname, glslmodel(specular, masks, envmap, bump), arbmodel(masks), variants=skinvariants(modelglare(masks)))
add("notexturemodel", ("""#pragma VEXA2_fog
uniform vec4 lightdir, lightscale;
void main(void)
{
    gl_Position = ftransform();
    float facing = dot(gl_Normal, lightdir.xyz);
    gl_FrontColor = vec4(gl_Color.rgb * (facing * lightscale.x + lightscale.z), gl_Color.a);
}""", "#pragma VEXA2_fog\n" + PS_COLOR), ("""!!ARBvp1.0
OPTION ARB_position_invariant;
TEMP facing;
DP3 facing.x, vertex.normal, program.env[0];
MAD facing.x, facing.x, program.env[2].x, program.env[2].z;
MUL result.color.xyz, vertex.color, facing.x;
MOV result.color.w, vertex.color.w;
""" + FOGCOORD + "END", fogged(APS_COLOR)), variants=skinvariants(modelglare(False)))


# Separable blurs: taps at +-offsets along one axis, weighted.
def glslblur(axis, radius, rect):
    comp = "x" if axis == "x" else "y"
    vs = ["uniform vec4 offsets;", "void main(void)", "{", "    gl_Position = gl_Vertex;",
          "    vec2 tc = gl_MultiTexCoord0.xy;", "    gl_TexCoord[0].xy = tc;",
          "    float step1 = offsets.%s;" % comp]
    steps = ["step1", "(step1 + offsets.z)", "(step1 + offsets.z + offsets.w)"]
    for i in range(min(radius, 3)):
        vec = "vec2(%s, 0.0)" % steps[i] if axis == "x" else "vec2(0.0, %s)" % steps[i]
        vs.append("    gl_TexCoord[%d].xy = tc + %s;" % (2 * i + 1, vec))
        vs.append("    gl_TexCoord[%d].xy = tc - %s;" % (2 * i + 2, vec))
    vs.append("}")
    sampler, fetch = ("sampler2DRect", "texture2DRect") if rect else ("sampler2D", "texture2D")
    ps = [RECT.strip()] if rect else []
    ps += ["uniform vec4 weights, weights2%s;" % "".join(", offset%d" % k for k in range(4, radius + 1)),
           "uniform %s tex0;" % sampler, "void main(void)", "{",
           "    vec4 sum = %s(tex0, gl_TexCoord[0].xy) * weights.x;" % fetch]
    wnames = ["weights.y", "weights.z", "weights.w", "weights2.x", "weights2.y", "weights2.z", "weights2.w"]
    for i in range(radius):
        if i < 3:
            a, b = "gl_TexCoord[%d].xy" % (2 * i + 1), "gl_TexCoord[%d].xy" % (2 * i + 2)
        else:
            a, b = "gl_TexCoord[0].xy + offset%d.xy" % (i + 1), "gl_TexCoord[0].xy - offset%d.xy" % (i + 1)
        ps.append("    sum += (%s(tex0, %s) + %s(tex0, %s)) * %s;" % (fetch, a, fetch, b, wnames[i]))
    ps += ["    gl_FragColor = sum;", "}"]
    return "\n".join(vs), "\n".join(ps)


def arbblur(axis, radius, rect):
    comp = "x" if axis == "x" else "y"
    target = "RECT" if rect else "2D"
    vs = ["!!ARBvp1.0", "TEMP step;", "MOV result.position, vertex.position;", "MOV result.texcoord[0], vertex.texcoord[0];",
          "MOV step, 0;", "MOV step.%s, program.env[1].%s;" % (comp, comp)]
    for i in range(min(radius, 3)):
        if i:
            vs.append("ADD step.%s, step.%s, program.env[1].%s;" % (comp, comp, "z" if i == 1 else "w"))
        vs.append("ADD result.texcoord[%d], vertex.texcoord[0], step;" % (2 * i + 1))
        vs.append("SUB result.texcoord[%d], vertex.texcoord[0], step;" % (2 * i + 2))
    vs.append("END")
    ps = ["!!ARBfp1.0", "TEMP sum, a, b, tc;", "TEX sum, fragment.texcoord[0], texture[0], %s;" % target,
          "MUL sum, sum, program.env[0].x;"]
    wnames = ["program.env[0].y", "program.env[0].z", "program.env[0].w", "program.env[2].x", "program.env[2].y",
              "program.env[2].z", "program.env[2].w"]
    for i in range(radius):
        if i < 3:
            ps.append("TEX a, fragment.texcoord[%d], texture[0], %s;" % (2 * i + 1, target))
            ps.append("TEX b, fragment.texcoord[%d], texture[0], %s;" % (2 * i + 2, target))
        else:
            ps.append("ADD tc, fragment.texcoord[0], program.env[%d];" % i)
            ps.append("TEX a, tc, texture[0], %s;" % target)
            ps.append("SUB tc, fragment.texcoord[0], program.env[%d];" % i)
            ps.append("TEX b, tc, texture[0], %s;" % target)
        ps.append("ADD a, a, b;")
        ps.append("MAD sum, a, %s, sum;" % wnames[i])
    ps += ["MOV result.color, sum;", "END"]
    return "\n".join(vs), "\n".join(ps)


for rect in (False, True):
    for radius in range(1, 8):
        for axis in "xy":
            # Blurs are looked up without being claimed: defined at once.
            add("blur%s%d%s" % (axis, radius, "rect" if rect else ""), glslblur(axis, radius, rect), arbblur(axis, radius, rect),
                deferred=False)


# Post effects over the frame (rectangle textures in texel coordinates).
def glslpost(body):
    return VS_SCREEN, RECT + """uniform vec4 params;
uniform sampler2DRect tex0;
void main(void)
{
    vec4 color = texture2DRect(tex0, gl_TexCoord[0].xy);
%s
}""" % body


def arbpost(body):
    return AVS_SCREEN, """!!ARBfp1.0
TEMP color;
TEX color, fragment.texcoord[0], texture[0], RECT;
%s
END""" % body


add("invert", glslpost("    gl_FragColor = vec4(1.0 - color.rgb, 1.0);"),
    arbpost("SUB result.color.rgb, 1, color;\nMOV result.color.a, 1;"))
add("gbr", glslpost("    gl_FragColor = vec4(color.gbr, 1.0);"), arbpost("MOV result.color.rgb, color.gbrr;\nMOV result.color.a, 1;"))
add("grey", glslpost("    gl_FragColor = vec4(vec3(dot(color.rgb, vec3(0.299, 0.587, 0.114))), 1.0);"),
    arbpost("DP3 result.color.rgb, color, {0.299, 0.587, 0.114};\nMOV result.color.a, 1;"))
add("sobel", glslpost("""    vec4 l = texture2DRect(tex0, gl_TexCoord[0].xy - vec2(1.0, 0.0)), r = texture2DRect(tex0, gl_TexCoord[0].xy + vec2(1.0, 0.0));
    vec4 d = texture2DRect(tex0, gl_TexCoord[0].xy - vec2(0.0, 1.0)), u = texture2DRect(tex0, gl_TexCoord[0].xy + vec2(0.0, 1.0));
    gl_FragColor = vec4(abs(r.rgb - l.rgb) + abs(u.rgb - d.rgb), 1.0);"""), None)
add("bloom_scale", glslpost("    gl_FragColor = vec4(color.rgb, 1.0);"), arbpost("MOV result.color, color;"))
add("bloom_init", glslpost("    gl_FragColor = vec4(max(color.rgb - params.x, 0.0) * params.y, 1.0);"), None)
add("bloom", (VS_SCREEN, RECT + """uniform vec4 params;
uniform sampler2DRect tex0, tex1;
void main(void)
{
    vec4 frame = texture2DRect(tex0, gl_TexCoord[0].xy);
    vec4 glow = texture2DRect(tex1, gl_TexCoord[0].xy * 0.25);
    gl_FragColor = vec4(frame.rgb + glow.rgb * params.x, 1.0);
}"""), None)


# Movie recording: halving copies and the conversion to Y, U and V planes.
add("moviergb", (VS_TEX, RECT + """uniform sampler2DRect tex0;
void main(void)
{
    gl_FragColor = texture2DRect(tex0, gl_TexCoord[0].xy);
}"""), (AVS_TEX, "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], RECT;\nEND"))
YUV = {"y": ("vec3(0.257, 0.504, 0.098)", "0.0625"), "u": ("vec3(-0.148, -0.291, 0.439)", "0.5"),
       "v": ("vec3(0.439, -0.368, -0.071)", "0.5")}
add("movieyuv", (VS_TEX, RECT + """uniform sampler2DRect tex0;
void main(void)
{
    vec3 c = texture2DRect(tex0, gl_TexCoord[0].xy).rgb;
    gl_FragColor = vec4(dot(c, %s) + %s, dot(c, %s) + %s, dot(c, %s) + %s, 1.0);
}""" % (YUV["y"] + YUV["u"] + YUV["v"])), (AVS_TEX, """!!ARBfp1.0
TEMP c, o;
TEX c, fragment.texcoord[0], texture[0], RECT;
DP3 o.x, c, {0.257, 0.504, 0.098};
DP3 o.y, c, {-0.148, -0.291, 0.439};
DP3 o.z, c, {0.439, -0.368, -0.071};
ADD result.color.xyz, o, {0.0625, 0.5, 0.5};
MOV result.color.w, 1;
END"""))
for plane, spacing in [("y", 1.0), ("u", 2.0), ("v", 2.0)]:
    coeffs, bias = YUV[plane]
    taps = ", ".join("dot(texture2DRect(tex0, tc + vec2(%.1f, 0.0)).rgb, %s)" % ((i - 1.5) * spacing, coeffs) for i in range(4))
    add("movie" + plane, (VS_TEX, RECT + """uniform sampler2DRect tex0;
void main(void)
{
    vec2 tc = gl_TexCoord[0].xy;
    gl_FragColor = vec4(%s) + %s;
}""" % (taps, bias)), None)


# --- Output -------------------------------------------------------------------------------

def block(text, indent="    "):
    return "[\n" + "\n".join(indent + line if line else "" for line in text.split("\n")) + "\n]"


def definition(kind, name, vs, ps, deferred, typebits, before, variants=None):
    text = "%sshader %d \"%s\" %s %s" % (before, kind | typebits, name, block(vs), block(ps))
    for row, vvs, vps in (variants(kind, vs, ps) if variants else []):
        text += "\nvariantshader %d \"%s\" %d %s %s" % (kind | typebits, name, row, block(vvs), block(vps))
    if deferred:
        inner = text.replace("\n", "\n    ")
        return "defershader %d \"%s\" [\n    %s\n]\n" % (kind | typebits, name, inner)
    return text + "\n"


HEADER = """// Written by tools/makeshaders.py: change the generator, not this file.
// %s
"""


def write(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def main(src=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")):
    glsl = [HEADER % "The shaders of the GLSL render path."]
    std = [HEADER % "The shaders of the assembly render paths (GLSL ones only where both run) and the fixed-function path."]
    for name, g, a, deferred, typebits, before, variants in SHADERS:
        if g:
            glsl.append(definition(GLSL, name, g[0], g[1], deferred, typebits, before, variants))
        if a:
            std.append(definition(ARB, name, a[0], a[1], deferred, typebits, before, variants))
        elif g:
            std.append(definition(GLSL, name, g[0], g[1], deferred, typebits, before, variants))
    os.makedirs(os.path.join(src, "data"), exist_ok=True)
    write(os.path.join(src, "data", "glsl.cfg"), "\n".join(glsl))
    write(os.path.join(src, "data", "stdshader.cfg"), "\n".join(std))


if __name__ == "__main__":
    main(*commandline("makeshaders.py [SOURCEDIR]", 1))
